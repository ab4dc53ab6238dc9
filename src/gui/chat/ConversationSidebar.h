#pragma once

#include <QString>
#include <QWidget>

class QListWidget;
class QPushButton;

namespace zd {

class ConversationStore;
class L10n;

// The chat's conversation list, 200 wide: the new-chat button, then one row per conversation
// (newest first) with its title and message count, which opens it, and a delete button, which
// removes it at once. The open conversation's row is drawn bold and in the text colour.
class ConversationSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;

    ConversationSidebar(ConversationStore &store, L10n &l10n, QWidget *parent = nullptr);

    QPushButton *newChatButton() const { return newChat_; }
    QListWidget *list() const { return list_; }
    // The select and delete buttons of the row at `index`.
    QPushButton *selectButton(int index) const;
    QPushButton *deleteButton(int index) const;

    // Brings the rows up to date with the store (rebuilt only when the conversations changed).
    void render();

private:
    void retranslate();
    QWidget *makeRow(const QString &id);
    void renderRow(int index);

    ConversationStore &store_;
    L10n &l10n_;
    QPushButton *newChat_ = nullptr;
    QListWidget *list_ = nullptr;
    QStringList shownIds_;
};

} // namespace zd
