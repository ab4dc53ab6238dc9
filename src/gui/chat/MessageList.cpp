/*
 * A virtualized list of chat messages: rows_ holds one Row per message, whose height is estimated
 * from its text until a bubble measures it, and tops_ caches the rows' running top positions,
 * rebuilt lazily when topsDirty_ is set. Every public change and every resize, show or scroll
 * funnels into layoutRows. It sets the scroll range, makes bubbles for the rows within kOverscan
 * of the visible area, measures them and repeats while heights change, keeping the top visible row
 * steady. Finally it drops bubbles that fell out of range and positions the rest. bubbles_ maps
 * message ids to bubbles, and dropBubble hides and deletes them later.
 */
#include "gui/chat/MessageList.h"

#include "agent/ConversationStore.h"
#include "gui/chat/MessageBubble.h"
#include "gui/widgets/Style.h"

#include <QFontMetrics>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace zd {

MessageList::MessageList(ConversationStore &store, Telemetry &telemetry, L10n &l10n, QWidget *parent)
    : QAbstractScrollArea(parent), store_(store), telemetry_(telemetry), l10n_(l10n)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(20);
    viewport()->setAutoFillBackground(false);
    const QFontMetrics metrics(Style::font(Style::Text::Body));
    lineHeight_ = metrics.lineSpacing();
    // At least 1, so estimateHeight never divides by zero.
    charWidth_ = std::max(1, metrics.averageCharWidth());
    // An assumed vote row height (4 of spacing plus 22), used only by estimates until a bubble
    // reports its real height.
    voteRowHeight_ = 4 + 22;
}

void MessageList::showConversation(const std::optional<QString> &conversationId)
{
    // A different conversation drops all rows and bubbles, so setRows cannot keep a row from the
    // old one; the same id only reloads.
    if (conversationId != conversationId_) {
        // keys() returns a copy, so dropBubble may remove entries from the hash during this loop.
        for (const QString &id : bubbles_.keys())
            dropBubble(id);
        rows_.clear();
        conversationId_ = conversationId;
    }
    reload();
}

void MessageList::reload()
{
    const LocalConversation *conversation = conversationId_ ? store_.conversation(*conversationId_) : nullptr;
    setRows(conversation ? conversation->messages : QList<LocalMessage>());
    layoutRows();
}

void MessageList::setRows(const QList<LocalMessage> &messages)
{
    // Rows of the messages that stay in place keep what was measured of them (a text that
    // changed has come through updateMessage).
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(messages.size()));
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const LocalMessage &m = messages[i];
        const size_t at = static_cast<size_t>(i);
        // A row is kept only when the same id sits at the same index; a message inserted earlier
        // shifts the later ones, and those are re-estimated.
        if (at < rows_.size() && rows_[at].id == m.id) {
            rows.push_back(std::move(rows_[at]));
            continue;
        }
        Row row{m.id, m.role, m.content};
        row.height = estimateHeight(row);
        rows.push_back(std::move(row));
    }
    rows_ = std::move(rows);
    // Bubbles of messages that are gone are dropped; the rest stay and are repositioned by
    // layoutRows.
    for (const QString &id : bubbles_.keys()) {
        const bool kept = std::any_of(rows_.begin(), rows_.end(), [&](const Row &r) { return r.id == id; });
        if (!kept)
            dropBubble(id);
    }
    topsDirty_ = true;
}

int MessageList::estimateHeight(const Row &row) const
{
    // Lines of the text at the bubble's widest: each paragraph wraps by its length.
    const int width = measuredWidth_ > 0 ? measuredWidth_ : 600;
    const double perLine =
        std::max(1.0, (std::min(width, MessageBubble::kMaxBubbleWidth) - 2 * MessageBubble::kPadding) / charWidth_);
    const QString &text = row.content;
    qsizetype lines = 0;
    qsizetype start = 0;
    for (;;) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype length = (end < 0 ? text.size() : end) - start;
        lines += std::max<qsizetype>(1, static_cast<qsizetype>(std::ceil(static_cast<double>(length) / perLine)));
        if (end < 0)
            break;
        start = end + 1;
    }
    const bool votes = row.role != QLatin1String("user") && !row.id.trimmed().isEmpty();
    // The line total is capped at 2^24 pixels so a huge text cannot overflow the int.
    return static_cast<int>(std::min<qsizetype>(lines * lineHeight_, 1 << 24)) + 2 * MessageBubble::kPadding +
           (votes ? voteRowHeight_ : 0);
}

void MessageList::updateMessage(const QString &messageId)
{
    const LocalConversation *conversation = conversationId_ ? store_.conversation(*conversationId_) : nullptr;
    if (!conversation)
        return;
    // Streaming writes the last message, so both searches start at the end.
    auto row = std::find_if(rows_.rbegin(), rows_.rend(), [&](const Row &r) { return r.id == messageId; });
    const auto &messages = conversation->messages;
    auto message =
        std::find_if(messages.rbegin(), messages.rend(), [&](const LocalMessage &m) { return m.id == messageId; });
    // A message unknown to either the rows or the store is ignored.
    if (row == rows_.rend() || message == messages.rend())
        return;
    row->content = message->content;
    // A visible message is redrawn and marked for measuring by layoutRows; an off-screen one only
    // gets a new estimate.
    if (MessageBubble *b = bubbles_.value(messageId)) {
        b->setContent(row->content);
        row->measured = false;
    } else {
        row->height = estimateHeight(*row);
    }
    topsDirty_ = true;
    layoutRows();
}

void MessageList::scrollToBottom()
{
    // The flag outlives an early return from layoutRows (hidden, or no width yet), so the scroll
    // happens at the next layout from showEvent or resizeEvent.
    bottomPending_ = true;
    layoutRows();
}

void MessageList::retranslate()
{
    for (MessageBubble *b : std::as_const(bubbles_))
        b->retranslate();
    for (Row &row : rows_)
        row.measured = row.measured && !row.content.trimmed().isEmpty();
    topsDirty_ = true;
    layoutRows();
}

QList<MessageBubble *> MessageList::bubbles() const
{
    QList<MessageBubble *> out;
    // Walks the rows rather than the hash, so the bubbles come out in message order.
    for (const Row &row : rows_)
        if (MessageBubble *b = bubbles_.value(row.id))
            out << b;
    return out;
}

void MessageList::ensureTops() const
{
    if (!topsDirty_)
        return;
    tops_.resize(rows_.size());
    // With heights 50 and 80, the tops are 16 and 16 + 50 + 12 = 78.
    int y = kPadding;
    for (size_t i = 0; i < rows_.size(); ++i) {
        tops_[i] = y;
        y += rows_[i].height + kSpacing;
    }
    topsDirty_ = false;
}

int MessageList::contentHeight() const
{
    ensureTops();
    if (rows_.empty())
        return 0;
    // Continuing that example, 78 + 80 + 16 = 174.
    return tops_.back() + rows_.back().height + kPadding;
}

void MessageList::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int visible = viewport()->height();
    bar->setPageStep(visible);
    // When the content fits in the viewport, the range is 0 to 0.
    bar->setRange(0, std::max(0, contentHeight() - visible));
}

std::pair<int, int> MessageList::rowsBetween(int from, int to) const
{
    ensureTops();
    // The first row that ends after `from`, and the last that starts before `to`.
    auto first = std::upper_bound(tops_.begin(), tops_.end(), from);
    int firstIndex = static_cast<int>(first - tops_.begin()) - 1;
    firstIndex = std::max(0, firstIndex);
    // lower_bound finds the first row starting at or after `to`; with to 170 the last row is 1.
    // With no rows this gives -1, an empty range.
    auto last = std::lower_bound(tops_.begin(), tops_.end(), to);
    const int lastIndex = static_cast<int>(last - tops_.begin()) - 1;
    return {firstIndex, lastIndex};
}

MessageBubble *MessageList::makeBubble(const Row &row, const QHash<QString, Telemetry::Vote> &votes)
{
    auto *b = new MessageBubble(row.role, row.content, row.id, telemetry_, l10n_, viewport());
    connect(b, &MessageBubble::linkActivated, this, &MessageList::linkActivated);
    b->showVote(votes);
    bubbles_.insert(row.id, b);
    return b;
}

void MessageList::dropBubble(const QString &id)
{
    if (MessageBubble *b = bubbles_.take(id)) {
        // Hidden at once so it stops drawing; deleteLater defers the deletion to the event loop.
        b->hide();
        b->deleteLater();
    }
}

void MessageList::layoutRows()
{
    // laying_ stops re-entry: setting the scroll bar's value calls scrollContentsBy, which calls
    // back here.
    if (laying_ || !isVisible())
        return;
    const int width = viewport()->width() - 2 * kPadding;
    // Without a width nothing is laid out, and pending state such as bottomPending_ waits for the
    // next call.
    if (width <= 0)
        return;
    const QScopedValueRollback guard(laying_, true);
    // A new width invalidates every measurement; the old heights serve as estimates until
    // remeasured.
    if (width != measuredWidth_) {
        measuredWidth_ = width;
        for (Row &row : rows_)
            row.measured = false;
    }
    QScrollBar *bar = verticalScrollBar();
    const int visible = viewport()->height();
    // The vote log is read at most once per layout, and only if a bubble has to be made.
    std::optional<QHash<QString, Telemetry::Vote>> votes; // read once, when a bubble is made
    std::pair<int, int> range{0, -1};
    // Measuring the bubbles around the visible area changes the heights, which can bring
    // other rows into view: repeat until nothing changes (a few rounds at most).
    for (int round = 0; round < 16; ++round) {
        updateScrollRange();
        // Heights change the maximum each round, so the bar is pinned to it again every round.
        if (bottomPending_)
            bar->setValue(bar->maximum());
        const int offset = bar->value();
        ensureTops();
        // The row at the top of the visible area stays where it is.
        const int anchor = rows_.empty() ? -1 : rowsBetween(offset, offset + 1).first;
        // How far into the anchor row the view starts, e.g. offset 100 with the anchor's top at 78
        // gives 22, restored after heights change.
        const int anchorDelta = anchor < 0 ? 0 : offset - tops_[static_cast<size_t>(anchor)];
        // Bubbles are made and measured for rows up to kOverscan pixels above and below the
        // visible area.
        range = rowsBetween(offset - kOverscan, offset + visible + kOverscan);
        bool changed = false;
        for (int i = range.first; i <= range.second; ++i) {
            Row &row = rows_[static_cast<size_t>(i)];
            MessageBubble *b = bubbles_.value(row.id);
            if (!b) {
                if (!votes)
                    votes = telemetry_.votesByTurnId();
                b = makeBubble(row, *votes);
            }
            if (row.measured)
                continue;
            row.measured = true;
            // The bubble is measured at the full list width; its own rectangle sits inside that.
            const int height = b->heightForWidth(width);
            if (height != row.height) {
                row.height = height;
                changed = true;
            }
        }
        if (!changed)
            break;
        topsDirty_ = true;
        // Unless the bottom is being pinned, the view is scrolled so the anchor row's top stays
        // the same distance above the view's top.
        if (!bottomPending_ && anchor >= 0) {
            ensureTops();
            updateScrollRange();
            bar->setValue(tops_[static_cast<size_t>(anchor)] + anchorDelta);
        }
    }
    bottomPending_ = false;

    ensureTops();
    const int offset = bar->value();
    for (const QString &id : bubbles_.keys()) {
        // The max calls give an empty search span when the range is empty (0 to -1), so every
        // bubble is then dropped.
        const auto at = std::find_if(rows_.begin() + std::max(0, range.first),
                                     rows_.begin() + std::max(range.first, range.second + 1),
                                     [&](const Row &r) { return r.id == id; });
        if (at == rows_.begin() + std::max(range.first, range.second + 1))
            dropBubble(id);
    }
    for (int i = range.first; i <= range.second; ++i) {
        const Row &row = rows_[static_cast<size_t>(i)];
        MessageBubble *b = bubbles_.value(row.id);
        // Content y minus the scroll offset gives the bubble's position in the viewport.
        b->setGeometry(kPadding, tops_[static_cast<size_t>(i)] - offset, width, row.height);
        b->show();
    }
}

void MessageList::resizeEvent(QResizeEvent *event)
{
    // A list scrolled to its end stays there when the pane grows or shrinks.
    const QScrollBar *bar = verticalScrollBar();
    // A list pinned to its end stays there; a list whose content fits has maximum 0 and is not
    // pinned.
    if (!rows_.empty() && bar->maximum() > 0 && bar->value() == bar->maximum())
        bottomPending_ = true;
    QAbstractScrollArea::resizeEvent(event);
    layoutRows();
}

void MessageList::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    layoutRows();
}

void MessageList::scrollContentsBy(int, int)
{
    // The bubbles are placed by hand, not moved with the viewport's pixels.
    layoutRows();
}

} // namespace zd
