#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace zd {

class L10n;
class TodoStore;

// The agent's to-do list under the messages: a header with the completed and total counts, and
// one row per item with its status symbol (green check: "completed", blue arrows:
// "in_progress", an empty circle otherwise) and its text, struck through once completed. Shown
// while the store is visible and holds items.
class TodoPanel : public QWidget {
    Q_OBJECT
public:
    TodoPanel(TodoStore &todos, L10n &l10n, QWidget *parent = nullptr);

    // "<completed>/<all>".
    QString progress() const;
    // The item rows, in list order: each holds the symbol label and the text label.
    QList<QWidget *> rows() const { return rows_; }
    // The symbol a status is shown with, and its colour.
    static QString symbolName(const QString &status);
    static QColor symbolColor(const QString &status);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    TodoStore &todos_;
    L10n &l10n_;
    QWidget *box_ = nullptr;
    QVBoxLayout *items_ = nullptr;
    QLabel *header_ = nullptr;
    QLabel *progress_ = nullptr;
    QList<QWidget *> rows_;
};

} // namespace zd
