/*
 * Builds the Status screen's bridge card from an InChromeClient and redraws it from the client's
 * state. The constructor lays out the header, status line, token row and error label, connects the
 * client's changed signal to render, and renders once. render reads health, token and last error
 * afresh each time, so the card keeps no copy of the client's state beyond the copied_ flag.
 * Showing the card starts the client's polling; hiding or destroying it stops the polling through
 * leaveScreen, which the onScreen_ flag limits to once per showing.
 */
#include "gui/status/InChromeStatusCard.h"

#include "bridge/InChromeClient.h"
#include "core/text/Text.h"
#include "gui/FixedTexts.h"
#include "gui/widgets/ColorDot.h"
#include "gui/widgets/Icons.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

namespace {

// One line of text, shortened in the middle when it does not fit.
class MiddleElidedLabel : public QLabel {
public:
    // The whole text is kept so that each later resize elides again from the original, not from an
    // already shortened text.
    void setFullText(const QString &text)
    {
        full_ = text;
        elide();
    }
    // Four ellipsis widths as the minimum lets layouts squeeze the label far below its text's
    // width; the height comes from QLabel.
    QSize minimumSizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, QLabel::minimumSizeHint().height());
    }
    // The preferred width is the full text's advance, so a layout with room shows the whole text
    // unshortened.
    QSize sizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(full_), QLabel::sizeHint().height());
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Middle elision keeps both ends visible, which is where a masked token's prefix and suffix
    // are.
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width())); }
    QString full_;
};

} // namespace

// Default Options: a 5 second poll and 1500 ms of "Copied".
InChromeStatusCard::InChromeStatusCard(InChromeClient &client, QWidget *parent)
    : InChromeStatusCard(client, Options(), parent)
{
}

InChromeStatusCard::InChromeStatusCard(InChromeClient &client, Options options, QWidget *parent)
    : QWidget(parent), client_(client), options_(options)
{
    setObjectName(QStringLiteral("InChromeStatusCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    indicator_ = new ColorDot(10);
    header->addWidget(indicator_, 0, Qt::AlignVCenter);
    header->addWidget(Style::label(FixedTexts::kBridgeCardTitle, Style::Text::Headline), 0, Qt::AlignVCenter);
    header->addStretch(1);
    version_ = Style::label(QString(), Style::Text::Caption, Style::Color::Secondary);
    header->addWidget(version_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    status_ = Style::label(QString(), Style::Text::Subheadline, Style::Color::Secondary);
    status_->setWordWrap(true);
    column->addWidget(status_);

    // The token and its copy button sit in one container so that render can hide the whole row
    // with a single call.
    tokenRow_ = new QWidget;
    auto *tokenLayout = new QHBoxLayout(tokenRow_);
    tokenLayout->setContentsMargins(0, 0, 0, 0);
    tokenLayout->setSpacing(8);
    auto *token = new MiddleElidedLabel;
    token->setFont(Style::font(Style::Text::CaptionMono));
    // The label is not selectable; copying goes through the button, which copies the whole token
    // rather than the shortened text.
    token->setTextInteractionFlags(Qt::NoTextInteraction);
    token_ = token;
    tokenLayout->addWidget(token_, 1, Qt::AlignVCenter);
    copy_ = new QPushButton;
    copy_->setFont(Style::font(Style::Text::Caption));
    copy_->setIconSize(QSize(12, 12));
    copy_->setCursor(Qt::PointingHandCursor);
    tokenLayout->addWidget(copy_, 0, Qt::AlignVCenter);
    column->addWidget(tokenRow_);
    // The client's changed signal drives render; the direct call below draws the state the client
    // already holds before any signal arrives.
    connect(copy_, &QPushButton::clicked, this, &InChromeStatusCard::copyToken);

    error_ = Style::label(QString(), Style::Text::Caption, Style::Color::Red);
    error_->setWordWrap(true);
    column->addWidget(error_);

    connect(&client_, &InChromeClient::changed, this, &InChromeStatusCard::render);
    render();
}

InChromeStatusCard::~InChromeStatusCard()
{
    // A screen that goes away takes its card along without hiding it first.
    leaveScreen();
}

// Integer division rounds down: 42000 ms gives "42s", 59999 gives "59s", 60000 gives "1m", 3599999
// gives "59m", and 7500000 gives s=7500, so 7500/3600=2 and (7500%3600)/60=5, "2h 5m". Hours have
// no upper cap, so 90000000 gives "25h 0m".
QString InChromeStatusCard::formatDuration(qint64 milliseconds)
{
    const qint64 s = milliseconds / 1000;
    if (milliseconds < 60000)
        return QString::number(s) + QLatin1Char('s');
    if (milliseconds < 3600000)
        return QString::number(s / 60) + QLatin1Char('m');
    return QString::number(s / 3600) + QStringLiteral("h ") + QString::number((s % 3600) / 60) + QLatin1Char('m');
}

// Lengths count graphemes, not UTF-16 units, so a combined character counts as one. A 12-grapheme
// token comes back whole; a 20-character token "abcdefghijklmnopqrst" gives "abcdef…qrst".
QString InChromeStatusCard::maskedToken(const QString &token)
{
    if (text::graphemeCount(token) < 13)
        return token;
    return text::graphemePrefix(token, 6) + QStringLiteral("…") + text::graphemeSuffix(token, 4);
}

// The checks run in order: an extension connection beats a health answer, and only with no answer
// does the starting state choose grey over red.
Style::Color InChromeStatusCard::indicatorColor() const
{
    if (client_.isExtensionConnected())
        return Style::Color::Green;
    if (client_.health())
        return Style::Color::Orange;
    // No answer yet from a server that is still starting is no failure.
    return client_.isServerStarting() ? Style::Color::Gray : Style::Color::Red;
}

// The text depends on health alone; connectedSinceMs is passed unchanged to formatDuration.
QString InChromeStatusCard::statusLine() const
{
    const std::optional<InChromeHealth> health = client_.health();
    if (health && health->extensionStatus.connected) {
        if (health->extensionStatus.connectedSinceMs)
            return FixedTexts::fill(FixedTexts::kExtensionConnectedFor,
                                    formatDuration(*health->extensionStatus.connectedSinceMs));
        return FixedTexts::kExtensionConnected;
    }
    if (health)
        return FixedTexts::kDaemonWithoutExtension;
    return client_.isServerStarting() ? FixedTexts::kDaemonStarting : FixedTexts::kDaemonNotRunning;
}

void InChromeStatusCard::render()
{
    const std::optional<InChromeHealth> health = client_.health();
    const std::optional<QString> token = client_.token();
    const bool connected = health && health->extensionStatus.connected;

    indicator_->setColor(Style::color(indicatorColor()));
    version_->setText(health ? FixedTexts::fill(FixedTexts::kBridgeVersion, health->daemonVersion) : QString());
    version_->setVisible(health.has_value());
    status_->setText(statusLine());

    // The token row shows only while the server answers, no extension is connected, and the client
    // has a token.
    const bool showToken = health && !connected && token;
    tokenRow_->setVisible(showToken);
    // The cast holds because the constructor created token_ as a MiddleElidedLabel; the text is
    // emptied whenever the row is hidden.
    static_cast<MiddleElidedLabel *>(token_)->setFullText(showToken ? maskedToken(*token) : QString());
    copy_->setText(copied_ ? FixedTexts::kCopied : FixedTexts::kCopyToken);
    copy_->setIcon(Icons::symbol(copied_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                                 palette().color(QPalette::ButtonText)));

    // With no last error the label is hidden, so it takes up no space in the column.
    const std::optional<InChromeError> error = client_.lastError();
    error_->setText(error ? error->description() : QString());
    error_->setVisible(error.has_value());
}

void InChromeStatusCard::copyToken()
{
    const std::optional<QString> token = client_.token();
    // Without a token nothing is copied and copied_ stays as it was.
    if (!token)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*token);
    copied_ = true;
    render();
    // Every press starts its own reset: the label returns after the first press's wait.
    QTimer::singleShot(options_.copiedFor, this, [this] {
        copied_ = false;
        render();
    });
}

void InChromeStatusCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag is set before polling starts so that a later hide or the destructor stops it; every
    // showing restarts the poll.
    onScreen_ = true;
    client_.start(options_.pollIntervalSeconds);
}

void InChromeStatusCard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    leaveScreen();
}

void InChromeStatusCard::leaveScreen()
{
    // A hide followed by destruction reaches here twice, and the second call does nothing; a card
    // that was never shown never stops a poll.
    if (!onScreen_)
        return;
    onScreen_ = false;
    client_.stopPolling();
}

void InChromeStatusCard::paintEvent(QPaintEvent *)
{
    // A shade set off from the screen's background, with rounded corners.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Style::blend(palette().color(QPalette::Window), palette().color(QPalette::WindowText), 0.94));
    // The pen is turned off, so the rounded shape has a fill and no outline.
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace zd
