#include "gui/signin/LoginView.h"

#include "core/Error.h"
#include "core/WhenReady.h"
#include "core/account/APIClient.h"
#include "core/account/AuthService.h"
#include "core/account/RorivuOAuthService.h"
#include "core/l10n/L10n.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Spinner.h"
#include "gui/widgets/Style.h"
#include "platform/WebAuthSessionError.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace {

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
    auto *title = centred(Style::label(QStringLiteral("Zadodeduv"), Style::Text::Body));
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
    auto *label = new QHBoxLayout(button_);
    label->setContentsMargins(12, 4, 12, 4);
    label->setSpacing(10);
    label->addStretch(1);
    buttonSpinner_ = new Spinner(16);
    buttonIcon_ = new QLabel;
    buttonIcon_->setPixmap(
        Icons::symbol(QStringLiteral("link.circle.fill"), Style::color(Style::Color::Green)).pixmap(QSize(18, 18)));
    auto *text = new QLabel(QStringLiteral("Continue with Rorivu"));
    text->setFont(Style::systemFont(16, QFont::DemiBold));
    for (QWidget *part :
         {static_cast<QWidget *>(buttonSpinner_), static_cast<QWidget *>(buttonIcon_), static_cast<QWidget *>(text)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(part);
    }
    label->addStretch(1);
    connect(button_, &QPushButton::clicked, this, &LoginView::signIn);
    action->addWidget(button_, 0, Qt::AlignHCenter);

    action->addWidget(centred(Style::label(QStringLiteral("Rorivu partners get Zadodeduv Pro free of charge."),
                                           Style::Text::Caption, Style::Color::Secondary)));

    cancel_ = new QPushButton(QStringLiteral("Cancel"));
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
    layout->addWidget(centred(Style::label(QStringLiteral("Don't have a Rorivu account? Visit ") +
                                               QLatin1String(RorivuOAuthService::kPartnerHost),
                                           Style::Text::Caption, Style::Color::Tertiary)));

    connect(&env_.oauth, &RorivuOAuthService::isLoadingChanged, this, &LoginView::render);
    connect(&env_.l10n, &L10n::langChanged, this, &LoginView::render);
    render();
}

void LoginView::render()
{
    subtitle_->setText(env_.l10n.t(QStringLiteral("login.subtitle")));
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
    if (env_.oauth.isLoading())
        return;
    setError(std::nullopt);
    loginWithRorivu();
}

void LoginView::cancelSignIn()
{
    env_.oauth.cancel();
}

void LoginView::loginWithRorivu()
{
    RorivuOAuthService *oauth = &env_.oauth;
    APIClient *client = &oauth->client();
    oauth->setLoading(true);

    // The token goes into the client (and the secret store, a file) on a worker, before the
    // user is set.
    QFuture<AuthResponse> signedIn =
        oauth->login().then(QtFuture::Launch::Async, [client](const AuthResponse &response) {
            client->setToken(response.access_token);
            return response;
        });

    // The outcome is applied even when this screen is gone by then (the gate may have switched
    // to a guest user meanwhile): the long-lived sign-in service receives it, and only the
    // error text needs this screen.
    whenFinished(signedIn, oauth,
                 [self = QPointer<LoginView>(this), oauth,
                  auth = QPointer<AuthService>(&env_.auth)](QFuture<AuthResponse> outcome) {
                     std::optional<QString> error;
                     try {
                         outcome.waitForFinished(); // rethrows the sign-in's failure
                         // No result and no failure: the sign-in was dropped, as if cancelled.
                         if (outcome.resultCount() > 0 && auth)
                             auth->setUser(outcome.result().user);
                     } catch (const WebAuthSessionError &e) {
                         if (e.code() != WebAuthSessionError::CanceledLogin)
                             error = e.description();
                     } catch (const Cancelled &) {
                         // Cancelled during the exchange: like a cancelled sheet, nothing shown.
                     } catch (const std::exception &e) {
                         error = userText(e);
                     }
                     if (self && error)
                         self->setError(error);
                     oauth->setLoading(false);
                 });
}

} // namespace zd
