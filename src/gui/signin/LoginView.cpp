/*
 * Builds the sign-in screen: the program name, a fixed-width button that starts the partner
 * sign-in, a cancel link, an error line and a note with the partner's host. Every changing part is
 * set in render(), which runs after construction, on each language change, when an error is set
 * and whenever the OAuth service starts or stops loading. signIn keeps the attempt's future;
 * loadingChanged takes its result as the error state once the service has stopped. While loading,
 * the button is disabled and shows the spinner instead of its icon, and only then is cancel
 * visible.
 */
#include "gui/signin/LoginView.h"

#include "core/account/AuthService.h"
#include "core/account/RorivuOAuthService.h"
#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Spinner.h"
#include "gui/widgets/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// Width of both the button, pinned at exactly this size, and the error line.
constexpr int kMaxWidth = 320;

QLabel *centred(QLabel *label)
{
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

LoginView::LoginView(GuiEnvironment env, QWidget *parent) : QWidget(parent), env_(std::move(env))
{
    setMinimumSize(400, 440);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(32);
    layout->addStretch(1);

    auto *heading = new QVBoxLayout;
    heading->setSpacing(10);
    auto *title = centred(Style::label(FixedTexts::kProgramName, Style::Text::Body));
    title->setFont(Style::systemFont(40, QFont::Bold));
    heading->addWidget(title);
    subtitle_ = centred(Style::label(QString(), Style::Text::Body, Style::Color::Secondary));
    subtitle_->setWordWrap(true);
    heading->addWidget(subtitle_);
    layout->addLayout(heading);

    auto *action = new QVBoxLayout;
    action->setSpacing(10);
    action->setAlignment(Qt::AlignHCenter);
    button_ = new QPushButton;
    button_->setObjectName(QStringLiteral("signIn"));
    button_->setMaximumWidth(kMaxWidth);
    button_->setMinimumWidth(kMaxWidth);
    button_->setMinimumHeight(44);
    // The button's face is its own layout of spinner, icon and text centred between stretches.
    auto *label = new QHBoxLayout(button_);
    label->setContentsMargins(12, 4, 12, 4);
    label->setSpacing(10);
    label->addStretch(1);
    buttonSpinner_ = new Spinner(16);
    buttonIcon_ = new QLabel;
    buttonIcon_->setPixmap(
        Icons::symbol(QStringLiteral("link.circle.fill"), Style::color(Style::Color::Green)).pixmap(QSize(18, 18)));
    auto *text = new QLabel(FixedTexts::kContinueWithPartner);
    text->setFont(Style::systemFont(16, QFont::DemiBold));
    for (QWidget *part :
         {static_cast<QWidget *>(buttonSpinner_), static_cast<QWidget *>(buttonIcon_), static_cast<QWidget *>(text)}) {
        // Clicks on the inner widgets pass through to the button.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(part);
    }
    label->addStretch(1);
    connect(button_, &QPushButton::clicked, this, &LoginView::signIn);
    action->addWidget(button_, 0, Qt::AlignHCenter);

    action->addWidget(centred(Style::label(FixedTexts::kPartnerOffer, Style::Text::Caption, Style::Color::Secondary)));

    cancel_ = new QPushButton;
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setFlat(true);
    cancel_->setCursor(Qt::PointingHandCursor);
    Style::setTextColor(cancel_, Style::color(Style::Color::Blue));
    cancel_->setFont(Style::font(Style::Text::Caption));
    connect(cancel_, &QPushButton::clicked, this, &LoginView::cancelSignIn);
    action->addWidget(cancel_, 0, Qt::AlignHCenter);
    layout->addLayout(action);

    error_ = centred(Style::label(QString(), Style::Text::Caption, Style::Color::Red));
    error_->setObjectName(QStringLiteral("error"));
    error_->setWordWrap(true);
    error_->setMaximumWidth(kMaxWidth);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(error_, 0, Qt::AlignHCenter);

    layout->addStretch(1);
    // The partner host is filled into the fixed no-account text.
    layout->addWidget(centred(Style::label(
        FixedTexts::fill(FixedTexts::kNoPartnerAccount, QString::fromLatin1(RorivuOAuthService::kPartnerHost)),
        Style::Text::Caption, Style::Color::Tertiary)));

    connect(&env_.oauth, &RorivuOAuthService::isLoadingChanged, this, &LoginView::loadingChanged);
    connect(&env_.l10n, &L10n::langChanged, this, &LoginView::render);
    render();
}

void LoginView::render()
{
    subtitle_->setText(env_.l10n.t(QStringLiteral("login.subtitle")));
    cancel_->setText(env_.l10n.t(QStringLiteral("login.cancel")));
    const bool loading = env_.oauth.isLoading();
    button_->setEnabled(!loading);
    buttonSpinner_->setVisible(loading);
    buttonIcon_->setVisible(!loading);
    cancel_->setVisible(loading);
    error_->setVisible(oauthError_.has_value());
    error_->setText(oauthError_.value_or(QString()));
}

void LoginView::setError(std::optional<QString> error)
{
    oauthError_ = std::move(error);
    render();
}

void LoginView::signIn()
{
    // Ignored while an attempt is running, so a second one cannot replace attempt_.
    if (env_.oauth.isLoading())
        return;
    // The last error goes away as soon as a new attempt starts.
    setError(std::nullopt);
    attempt_ = env_.oauth.loginWithRorivu(env_.auth);
}

void LoginView::loadingChanged()
{
    // The attempt's outcome is there by the time the service stops loading.
    if (!env_.oauth.isLoading() && attempt_.isFinished() && attempt_.resultCount() > 0) {
        // The result becomes the error state; resetting attempt_ keeps a later loading change from
        // taking the same result again.
        oauthError_ = attempt_.result();
        attempt_ = {};
    }
    render();
}

void LoginView::cancelSignIn()
{
    // Nothing changes on screen here: the view follows the service through isLoadingChanged.
    env_.oauth.cancel();
}

} // namespace zd
