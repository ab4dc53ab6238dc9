#pragma once

#include "core/telemetry/Telemetry.h"

#include <QHash>
#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class QToolButton;

namespace zd {

class L10n;

// One chat message: the user's on the right in a blue bubble, every other on the left in a grey
// one, as plain selectable text in which web and mail addresses are links (white in a user
// bubble, blue elsewhere, underlined). Nothing in the text is read as markup. Under an answer
// with a turn id, two vote buttons record the user's vote in the turn log; pressing the
// selected one takes the vote back. The bubble is at most 600 wide and otherwise as wide as its
// text; the message list sizes it with heightForWidth and lays out its width.
class MessageBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxBubbleWidth = 600;
    static constexpr int kPadding = 12;

    MessageBubble(QString role, const QString &content, QString turnId, Telemetry &telemetry, L10n &l10n,
                  QWidget *parent = nullptr);

    const QString &role() const { return role_; }
    const QString &turnId() const { return turnId_; }
    bool isUser() const { return role_ == QLatin1String("user"); }
    // Replaces the message text (text streaming in).
    void setContent(const QString &content);
    // Redraws texts that follow the interface language (the thinking text).
    void retranslate();
    // The text as shown, links included.
    QTextDocument *document() const { return text_->document(); }
    QTextBrowser *textView() const { return text_; }
    // The bubble's own rectangle (without the vote row).
    QRect bubbleRect() const { return bubbleRect_; }

    bool hasVoteRow() const;
    QToolButton *voteButton(Telemetry::Vote vote) const;
    const std::optional<Telemetry::Vote> &vote() const { return vote_; }
    // The vote as the log has it, when the bubble comes into view.
    void showVote(const QHash<QString, Telemetry::Vote> &votes);
    // A vote button's action: selects the vote and records it, or takes the selected vote back.
    void pressVote(Telemetry::Vote vote);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    // A link with an address that may be opened was clicked.
    void linkActivated(const QUrl &url);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Geometry {
        int bubbleWidth = 0;
        int textHeight = 0;
    };
    Geometry measure(int width) const;
    void render();
    void renderVotes();
    void place();

    QString role_;
    QString content_;
    QString turnId_;
    Telemetry &telemetry_;
    L10n &l10n_;
    std::optional<Telemetry::Vote> vote_;

    QTextBrowser *text_ = nullptr;
    QWidget *voteRow_ = nullptr;
    QToolButton *up_ = nullptr;
    QToolButton *down_ = nullptr;
    std::unique_ptr<QTextDocument> probe_; // a copy of the shown text, for measuring
    int naturalWidth_ = 0;                 // of the shown text on one line per paragraph
    QRect bubbleRect_;
};

} // namespace zd
