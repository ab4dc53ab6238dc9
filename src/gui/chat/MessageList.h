#pragma once

#include "core/telemetry/Telemetry.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace zd {

class ConversationStore;
class L10n;
class MessageBubble;
struct LocalMessage;

// The chat's message list: one MessageBubble per message of the shown conversation, top to
// bottom, 12 apart. Bubbles exist only for the messages in and near the visible area; the
// others have an estimated height until they are first shown, and the list keeps the first
// visible message where it is when heights turn out different. So a long conversation opens
// and streams as fast as a short one. Each bubble reads its vote from the turn log when it is
// made (it comes into view).
class MessageList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kSpacing = 12;
    static constexpr int kPadding = 16;
    // How far beyond the visible area bubbles are made.
    static constexpr int kOverscan = 400;

    MessageList(ConversationStore &store, Telemetry &telemetry, L10n &l10n, QWidget *parent = nullptr);

    // Shows that conversation's messages (none: an empty list). The scroll position stays, as
    // far as the new messages reach.
    void showConversation(const std::optional<QString> &conversationId);
    // The shown conversation's messages were added or removed.
    void reload();
    // One message's text changed (streaming): redraws that message only.
    void updateMessage(const QString &messageId);
    // Scrolls, without animation, until the last message's bubble is at the bottom of the
    // visible area (once the list has a size, if it has none yet).
    void scrollToBottom();
    void retranslate();

    const std::optional<QString> &conversationId() const { return conversationId_; }
    int messageCount() const { return static_cast<int>(rows_.size()); }
    // The bubbles that exist now, top to bottom.
    QList<MessageBubble *> bubbles() const;
    MessageBubble *bubble(const QString &messageId) const { return bubbles_.value(messageId); }

signals:
    // A link in a bubble that may be opened was clicked.
    void linkActivated(const QUrl &url);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Row {
        QString id;
        QString role;
        QString content;
        int height = 0;
        bool measured = false; // height is the bubble's at the measured width, not an estimate
    };

    void setRows(const QList<LocalMessage> &messages);
    int estimateHeight(const Row &row) const;
    void ensureTops() const;
    int contentHeight() const;
    void updateScrollRange();
    // The rows overlapping [from, to) in content coordinates.
    std::pair<int, int> rowsBetween(int from, int to) const;
    // Makes, measures and places the bubbles around the visible area.
    void layoutRows();
    MessageBubble *makeBubble(const Row &row, const QHash<QString, Telemetry::Vote> &votes);
    void dropBubble(const QString &id);

    ConversationStore &store_;
    Telemetry &telemetry_;
    L10n &l10n_;
    std::optional<QString> conversationId_;
    std::vector<Row> rows_;
    mutable std::vector<int> tops_; // content y of each row
    mutable bool topsDirty_ = true;
    QHash<QString, MessageBubble *> bubbles_;
    int measuredWidth_ = -1;
    int lineHeight_ = 0;
    double charWidth_ = 0;
    int voteRowHeight_ = 0;
    bool bottomPending_ = false;
    bool laying_ = false;
};

} // namespace zd
