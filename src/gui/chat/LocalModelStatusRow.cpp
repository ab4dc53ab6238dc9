/*
 * Shows the local model runner's state as a one-row strip, or hides the strip. localModelRowLook
 * turns a runner status and message into a LocalModelRowLook, or into nothing when no row is
 * needed. A look holds a leading progress bar, spinner or symbol, plus the text, colours, line
 * limit and control. redraw rebuilds the look whenever the runner's status, its message, the
 * language or setBuiltInShown changes, then applies it to the child widgets. look_ keeps the
 * result for isPresent.
 */
#include "gui/chat/LocalModelStatusRow.h"

#include "core/l10n/L10n.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/LinesLabel.h"
#include "gui/widgets/Spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

namespace zd {

namespace {

using Kind = LocalLLMRunner::Status::Kind;
using Look = LocalModelRowLook;

// Progress from 0 to 1 maps onto 0 to 1000 steps. Example: 0.4567 becomes lround(456.7) = 457.
constexpr int kProgressSteps = 1000;

} // namespace

std::optional<LocalModelRowLook> localModelRowLook(const LocalLLMRunner::Status &status, const QString &message,
                                                   const L10n &l10n, const QDateTime &serverLookedAt)
{
    // Ready needs no row, so the strip disappears once the model runs.
    switch (status.kind) {
    case Kind::Ready:
        return std::nullopt;
    case Kind::Downloading:
        return Look{
            .leading = Look::Leading::Progress, .progress = std::clamp(status.progress, 0.0, 1.0), .text = message};
    case Kind::Starting:
        return Look{.leading = Look::Leading::Spinner, .text = message};
    case Kind::Crashed:
    case Kind::MissingBinary:
    case Kind::MissingModel:
        // The three failures share one look with a Retry control. Only MissingBinary with a valid
        // serverLookedAt puts the check time in front of the message, formatted as HH:mm:ss
        // through chat.local_checked_at.
        return Look{.symbol = QStringLiteral("exclamationmark.triangle.fill"),
                    .symbolColor = Style::Color::Orange,
                    .text = status.kind == Kind::MissingBinary && serverLookedAt.isValid()
                                ? l10n.t(QStringLiteral("chat.local_checked_at"))
                                      .arg(serverLookedAt.toString(QStringLiteral("HH:mm:ss")), message)
                                : message,
                    .textColor = Style::Color::Orange,
                    .control = Look::Control::Retry};
    case Kind::InsufficientMemory:
        // Insufficient memory gets no control, and its text may wrap to three lines instead of
        // two.
        return Look{.symbol = QStringLiteral("memorychip.fill"),
                    .symbolColor = Style::Color::Red,
                    .text = message,
                    .textColor = Style::Color::Red,
                    .maxLines = 3};
    case Kind::NotStarted:
    case Kind::Stopped:
        // Not started and stopped both ignore the runner's message, showing a fixed translated
        // text with a Start control.
        return Look{.symbol = QStringLiteral("moon.zzz.fill"),
                    .symbolColor = Style::Color::Secondary,
                    .text = l10n.t(QStringLiteral("chat.local_not_started")),
                    .control = Look::Control::Start};
    }
    // Reached only for a kind value that none of the cases name, and then no row is shown.
    return std::nullopt;
}

LocalModelStatusRow::LocalModelStatusRow(LocalLLMRunner &runner, L10n &l10n, QWidget *parent)
    : QWidget(parent), runner_(runner), l10n_(l10n)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);

    progress_ = new QProgressBar(this);
    progress_->setRange(0, kProgressSteps);
    progress_->setTextVisible(false);
    progress_->setFixedSize(100, 6);
    row->addWidget(progress_);

    // The spinner at half its size, centred in a 16 × 16 frame.
    spinnerFrame_ = new QWidget(this);
    spinnerFrame_->setFixedSize(16, 16);
    auto *frameLayout = new QHBoxLayout(spinnerFrame_);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    spinner_ = new Spinner(8, spinnerFrame_);
    frameLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    row->addWidget(spinnerFrame_);

    symbol_ = new QLabel(this);
    row->addWidget(symbol_);

    // Two lines by default; redraw applies each look's own maxLines.
    message_ = new LinesLabel(2, this);
    message_->setFont(Style::font(Style::Text::Caption2));
    row->addWidget(message_, 1);

    control_ = new QPushButton(this);
    control_->setFlat(true);
    control_->setCursor(Qt::PointingHandCursor);
    control_->setFont(Style::font(Style::Text::Caption2));
    Style::setTextColor(control_, Style::color(Style::Color::Blue));
    // Retry and Start both call ensureRunning; only the button's text tells them apart.
    connect(control_, &QPushButton::clicked, this, [this] { runner_.ensureRunning(); });
    row->addWidget(control_);
    row->addStretch(0);

    connect(&runner_, &LocalLLMRunner::statusChanged, this, &LocalModelStatusRow::redraw);
    connect(&runner_, &LocalLLMRunner::statusMessageChanged, this, &LocalModelStatusRow::redraw);
    connect(&l10n_, &L10n::langChanged, this, &LocalModelStatusRow::redraw);
    redraw();
}

void LocalModelStatusRow::setBuiltInShown(bool shown)
{
    // An unchanged flag skips the redraw.
    if (shown == builtInShown_)
        return;
    builtInShown_ = shown;
    redraw();
}

bool LocalModelStatusRow::isPresent() const
{
    return look_.has_value();
}

void LocalModelStatusRow::redraw()
{
    // While the built-in provider is not shown, the look is nothing whatever the runner reports,
    // so the row hides.
    look_ = builtInShown_
                ? localModelRowLook(runner_.status(), runner_.statusMessage(), l10n_, runner_.serverLookedAt())
                : std::nullopt;
    setVisible(look_.has_value());
    if (!look_)
        return;
    const Look &look = *look_;
    progress_->setVisible(look.leading == Look::Leading::Progress);
    progress_->setValue(int(std::lround(look.progress * kProgressSteps)));
    spinnerFrame_->setVisible(look.leading == Look::Leading::Spinner);
    symbol_->setVisible(look.leading == Look::Leading::Symbol);
    if (look.leading == Look::Leading::Symbol) {
        // The symbol is sized to the Caption2 line height, so it matches the height of the message
        // text.
        const int size = QFontMetrics(Style::font(Style::Text::Caption2)).height();
        symbol_->setPixmap(Icons::symbol(look.symbol, Style::color(look.symbolColor)).pixmap(size, size));
    }
    message_->setText(look.text);
    message_->setMaxLines(look.maxLines);
    Style::setTextColor(message_,
                        look.textColor ? Style::color(*look.textColor) : palette().color(QPalette::WindowText));
    control_->setVisible(look.control != Look::Control::None);
    if (look.control != Look::Control::None)
        control_->setText(l10n_.t(look.control == Look::Control::Retry ? QStringLiteral("chat.retry")
                                                                       : QStringLiteral("chat.start")));
}

void LocalModelStatusRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor base = palette().color(QPalette::Window);
    // For every state, the background is a 0.08 blend of orange with the window colour. A
    // half-pixel gray line at 30% opacity runs along the bottom edge.
    painter.fillRect(rect(), Style::blend(Style::color(Style::Color::Orange), base, 0.08));
    QColor line = Style::color(Style::Color::Gray);
    line.setAlphaF(0.3);
    painter.fillRect(QRectF(0, height() - 0.5, width(), 0.5), line);
}

} // namespace zd
