/*
 * Builds a chat bubble's text as a QTextBrowser document of plain runs and link runs found by
 * MessageText, then measures a cloned copy of that document to get the text's natural width and
 * its height at any given width. render fills the document and stores the natural width. measure,
 * heightForWidth, sizeHint and place all read the probe copy. place puts the bubble rectangle
 * (right-aligned for the user) and the vote row beneath it. The selected vote lives in vote_, set
 * from the log by showVote or by pressVote, and renderVotes redraws both buttons' icons from it.
 */
#include "gui/chat/MessageBubble.h"

#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/chat/MessageText.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextCursor>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>

namespace zd {

namespace {

// The bubble's text: selectable, links clickable, no scrolling of its own (the wheel scrolls
// the message list).
class BubbleText : public QTextBrowser {
public:
    explicit BubbleText(QWidget *parent) : QTextBrowser(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // With links not followed, a click only emits anchorClicked, and the bubble's handler
        // decides whether to pass it on.
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setUndoRedoEnabled(false);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // A zero margin makes the document's measured size equal the text area place() gives it
        // inside kPadding.
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setFont(Style::font(Style::Text::Body));
    }

protected:
    // Ignoring the event lets it propagate to the parent, so the message list scrolls instead of
    // this text.
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }
};

constexpr int kVoteIconSize = 14;
constexpr int kColumnSpacing = 4;
constexpr double kVoteRowOpacity = 0.7;

QColor windowColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::Window);
}

} // namespace

MessageBubble::MessageBubble(QString role, const QString &content, QString turnId, Telemetry &telemetry, L10n &l10n,
                             QWidget *parent)
    : QWidget(parent), role_(std::move(role)), content_(content), turnId_(std::move(turnId)), telemetry_(telemetry),
      l10n_(l10n)
{
    text_ = new BubbleText(this);
    QPalette palette = text_->palette();
    // A user bubble's blue fill needs white text; other bubbles keep the palette's window text
    // colour.
    const QColor textColor = isUser() ? Style::color(Style::Color::White) : palette.color(QPalette::WindowText);
    palette.setColor(QPalette::Text, textColor);
    // A transparent base lets the bubble painted in paintEvent show through the text view.
    palette.setColor(QPalette::Base, Qt::transparent);
    text_->setPalette(palette);
    connect(text_, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        // Only links that pass isOpenableLink (http or https with a host, or mailto with an
        // address) are passed on.
        if (MessageText::isOpenableLink(url))
            emit linkActivated(url);
    });

    // Only a non-user message with a non-blank turn id gets a vote row; otherwise voteRow_, up_
    // and down_ stay null, which hasVoteRow, showVote and pressVote check before touching the
    // buttons.
    if (!isUser() && !turnId_.trimmed().isEmpty()) {
        voteRow_ = new QWidget(this);
        auto *row = new QHBoxLayout(voteRow_);
        row->setContentsMargins(4, 0, 0, 0);
        row->setSpacing(8);
        const auto button = [this, row](Telemetry::Vote vote, const QString &tooltip) {
            auto *b = new QToolButton(voteRow_);
            b->setAutoRaise(true);
            b->setIconSize(QSize(kVoteIconSize, kVoteIconSize));
            b->setToolTip(tooltip);
            connect(b, &QToolButton::clicked, this, [this, vote] { pressVote(vote); });
            row->addWidget(b);
            return b;
        };
        up_ = button(Telemetry::Vote::Up, FixedTexts::kHelpfulTooltip);
        down_ = button(Telemetry::Vote::Down, FixedTexts::kNotHelpfulTooltip);
        row->addStretch(1);
        // Draws both buttons unselected, since vote_ is still empty here.
        renderVotes();
    }
    render();
}

void MessageBubble::setContent(const QString &content)
{
    // Streaming often repeats the same text; skipping it avoids a full relayout.
    if (content == content_)
        return;
    content_ = content;
    render();
}

void MessageBubble::retranslate()
{
    // Only a blank message shows the translated thinking text, so only then does a language change
    // alter what is drawn.
    if (content_.trimmed().isEmpty())
        render();
}

void MessageBubble::render()
{
    const QString shown = MessageText::displayContent(content_, l10n_.t(QStringLiteral("chat.thinking")));
    QTextDocument *doc = text_->document();
    doc->clear();
    QTextCursor cursor(doc);
    const QTextCharFormat plain;
    QTextCharFormat link;
    link.setAnchor(true);
    link.setForeground(isUser() ? Style::color(Style::Color::White) : Style::color(Style::Color::Blue));
    link.setFontUnderline(true);
    qsizetype at = 0;
    for (const MessageText::Link &found : MessageText::findLinks(shown)) {
        cursor.insertText(shown.mid(at, found.start - at), plain);
        // The href is the fully encoded URL, which anchorClicked hands back as a QUrl.
        link.setAnchorHref(found.url.toString(QUrl::FullyEncoded));
        cursor.insertText(shown.mid(found.start, found.length), link);
        at = found.start + found.length;
    }
    cursor.insertText(shown.mid(at), plain);

    // Sizes are measured on a copy: the text view lays its own document out at its width.
    probe_.reset(doc->clone());
    // A width of -1 turns wrapping off, so idealWidth is the widest paragraph on one line.
    probe_->setTextWidth(-1);
    naturalWidth_ = static_cast<int>(std::ceil(probe_->idealWidth()));
    // The size hint depends on naturalWidth_, so the parent layout must be told it changed.
    updateGeometry();
    place();
    update();
}

MessageBubble::Geometry MessageBubble::measure(int width) const
{
    Geometry g;
    // The bubble takes the smallest of its text width plus padding, 600 and the offered width, but
    // at least 25 so the text keeps at least 1 pixel; natural 100 in 800 gives 124, natural 900 in
    // 500 gives 500.
    g.bubbleWidth = std::max(2 * kPadding + 1, std::min({naturalWidth_ + 2 * kPadding, kMaxBubbleWidth, width}));
    // measure is const, yet it rewraps the probe on every call, so the probe's width is always the
    // last measured one.
    probe_->setTextWidth(g.bubbleWidth - 2 * kPadding);
    g.textHeight = static_cast<int>(std::ceil(probe_->size().height()));
    return g;
}

bool MessageBubble::hasVoteRow() const
{
    return voteRow_ != nullptr;
}

int MessageBubble::heightForWidth(int width) const
{
    const int votes = voteRow_ ? kColumnSpacing + voteRow_->sizeHint().height() : 0;
    return measure(width).textHeight + 2 * kPadding + votes;
}

QSize MessageBubble::sizeHint() const
{
    // The width is not bounded by any offered width; the height is the one at that width.
    const int width = std::min(naturalWidth_ + 2 * kPadding, kMaxBubbleWidth);
    return {width, heightForWidth(width)};
}

void MessageBubble::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void MessageBubble::place()
{
    const Geometry g = measure(width());
    const int x = isUser() ? width() - g.bubbleWidth : 0;
    bubbleRect_ = QRect(x, 0, g.bubbleWidth, g.textHeight + 2 * kPadding);
    text_->setGeometry(x + kPadding, kPadding, g.bubbleWidth - 2 * kPadding, g.textHeight);
    if (voteRow_) {
        const QSize row = voteRow_->sizeHint();
        // QRect::bottom() is top + height - 1, so the vote row starts exactly kColumnSpacing below
        // the bubble.
        voteRow_->setGeometry(0, bubbleRect_.bottom() + 1 + kColumnSpacing, row.width(), row.height());
    }
}

void MessageBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = isUser() ? Style::color(Style::Color::Blue) : Style::color(Style::Color::Gray);
    // The grey of a non-user bubble is drawn at 20% opacity over the window.
    if (!isUser())
        fill.setAlphaF(0.2);
    QPainterPath path;
    path.addRoundedRect(QRectF(bubbleRect_), kPadding, kPadding);
    painter.fillPath(path, fill);
}

QToolButton *MessageBubble::voteButton(Telemetry::Vote vote) const
{
    // Any vote other than Up gives the down button; both are null without a vote row.
    return vote == Telemetry::Vote::Up ? up_ : down_;
}

void MessageBubble::showVote(const QHash<QString, Telemetry::Vote> &votes)
{
    if (!voteRow_)
        return;
    const auto it = votes.constFind(turnId_);
    // A turn the log has no vote for shows neither button selected.
    vote_ = it == votes.constEnd() ? std::nullopt : std::optional(*it);
    renderVotes();
}

void MessageBubble::pressVote(Telemetry::Vote vote)
{
    if (!voteRow_)
        return;
    if (vote_ == vote) {
        // Taking the vote back: the log keeps every record, so this one says so.
        vote_.reset();
        // The withdrawal is written as the opposite vote tagged "cleared": taking back Up records
        // Down.
        const Telemetry::Vote opposite = vote == Telemetry::Vote::Up ? Telemetry::Vote::Down : Telemetry::Vote::Up;
        telemetry_.recordVote(turnId_, opposite, QStringLiteral("cleared"));
    } else {
        vote_ = vote;
        telemetry_.recordVote(turnId_, vote);
    }
    renderVotes();
}

void MessageBubble::renderVotes()
{
    // A selected button gets the ".fill" icon in green or red, an unselected one the outline in
    // the secondary colour; either colour is blended 70% toward the window colour.
    const auto paint = [this](QToolButton *button, Telemetry::Vote vote, const char *symbol, Style::Color selected) {
        const bool on = vote_ == vote;
        const QColor color = on ? Style::color(selected) : Style::color(Style::Color::Secondary);
        const QString name = QLatin1String(symbol) + (on ? QStringLiteral(".fill") : QString());
        button->setIcon(Icons::symbol(name, Style::blend(color, windowColor(this), kVoteRowOpacity)));
    };
    paint(up_, Telemetry::Vote::Up, "hand.thumbsup", Style::Color::Green);
    paint(down_, Telemetry::Vote::Down, "hand.thumbsdown", Style::Color::Red);
}

} // namespace zd
