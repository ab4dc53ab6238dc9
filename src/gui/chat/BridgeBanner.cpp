/*
 * Builds the chat's bridge warning strip and keeps it current: an icon, a bold headline, a
 * one-line diagnostic cut to the available width, and a Retry button that asks the bridge client
 * for a fresh health check. The constructor lays out the widgets, connects render to the client's
 * changed signal and to the language change, and renders once, so the text, visibility and icon
 * follow those two sources. render chooses between the starting note and the warning and records
 * the choice in starting_, which paintEvent reads to pick a grey or orange tint.
 */
#include "gui/chat/BridgeBanner.h"

#include "bridge/InChromeClient.h"
#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// A one-line label that cuts its text at the end with an ellipsis when it is too wide.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        // The ignored horizontal policy lets the layout shrink the label below its text width, so
        // elide receives the narrower width instead of the label pushing the banner wider.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    void setFullText(const QString &text)
    {
        // Newlines become spaces so a multi-line diagnostic stays on the single line the elision
        // measures.
        full_ = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
        elide();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Elision always starts from full_, never from the current text, so widening the label
    // restores text cut earlier; max guards against a negative width.
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()))); }

    QString full_;
};

} // namespace

BridgeBanner::BridgeBanner(InChromeClient &bridge, L10n &l10n, QWidget *parent)
    : QWidget(parent), bridge_(bridge), l10n_(l10n)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 7); // the bottom line below
    row->setSpacing(8);
    icon_ = new QLabel(this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QFont headlineFont = Style::font(Style::Text::Caption);
    headlineFont.setWeight(QFont::DemiBold);
    headline_ = new QLabel(this);
    headline_->setFont(headlineFont);
    diagnosticLabel_ = new ElidedLabel(this);
    diagnosticLabel_->setFont(Style::font(Style::Text::Caption2));
    Style::setTextColor(diagnosticLabel_, Style::color(Style::Color::Secondary));
    texts->addWidget(headline_);
    texts->addWidget(diagnosticLabel_);
    row->addLayout(texts, 1);

    retry_ = new QPushButton(this);
    retry_->setFlat(true);
    retry_->setFont(Style::font(Style::Text::Caption));
    // Retry only starts a check; its outcome comes back through the changed signal, which calls
    // render.
    connect(retry_, &QPushButton::clicked, this, [this] { bridge_.refreshHealthAsync(); });
    row->addWidget(retry_, 0, Qt::AlignVCenter);

    connect(&bridge_, &InChromeClient::changed, this, &BridgeBanner::render);
    connect(&l10n_, &L10n::langChanged, this, &BridgeBanner::render);
    render();
}

QString BridgeBanner::headline() const
{
    return headline_->text();
}

void BridgeBanner::render()
{
    const bool healthy = bridge_.health().has_value();
    const bool wasStarting = starting_;
    // The banner counts as starting only while no health record exists; once the server answers,
    // it shows the ordinary headlines.
    starting_ = bridge_.isServerStarting() && !healthy;
    // The banner is hidden only when health is known and an extension is connected. For example, a
    // healthy record without an extension shows the extension headline.
    setVisible(!(healthy && bridge_.isExtensionConnected()));
    const QString &lang = l10n_.lang();
    if (starting_) {
        headline_->setText(l10n_.t(QStringLiteral("chat.bridge_starting")));
        diagnostic_.clear();
        // The cast holds because the constructor creates diagnosticLabel_ as an ElidedLabel.
        static_cast<ElidedLabel *>(diagnosticLabel_)->setFullText(l10n_.t(QStringLiteral("chat.bridge_starting_detail")));
    } else {
        headline_->setText(healthy ? FixedTexts::kExtensionNotConnectedHeadline.in(lang)
                                   : FixedTexts::kDaemonNotRunningHeadline.in(lang));
        diagnostic_ = bridge_.lastHealthDiagnostic();
        static_cast<ElidedLabel *>(diagnosticLabel_)->setFullText(diagnostic_);
    }
    retry_->setText(FixedTexts::kRetry.in(lang));
    retry_->setVisible(!starting_);
    // The icon is rebuilt only on the first render or when the starting state flips; update
    // repaints the background, whose tint also depends on starting_.
    if (icon_->pixmap().isNull() || wasStarting != starting_) {
        icon_->setPixmap(Icons::symbol(starting_ ? QStringLiteral("hourglass")
                                                 : QStringLiteral("exclamationmark.triangle.fill"),
                                       Style::color(starting_ ? Style::Color::Secondary : Style::Color::Orange))
                             .pixmap(16, 16));
        update();
    }
}

void BridgeBanner::paintEvent(QPaintEvent *)
{
    // A warning is orange; the starting note is a neutral grey.
    const Style::Color tint = starting_ ? Style::Color::Gray : Style::Color::Orange;
    QPainter painter(this);
    // A 12% tint fills the whole banner, then a 30% line covers the bottom pixel row, where the
    // layout's larger bottom margin leaves room.
    painter.fillRect(rect(), Style::color(tint, 0.12));
    painter.fillRect(QRect(0, height() - 1, width(), 1), Style::color(tint, 0.3));
}

} // namespace zd
