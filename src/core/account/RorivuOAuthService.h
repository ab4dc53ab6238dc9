#pragma once

#include "core/account/AuthResponse.h"
#include "platform/WebAuthSession.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <stop_token>

namespace zd {

class APIClient;
class AuthService;

// Sign-in with an account of the partner Rorivu: the OAuth 2.0 authorization-code flow in the
// user's browser (WebAuthSession), then the code handed to the cloud account service, which
// redeems it and answers with the program's own token and user (AuthResponse). The program
// holds no client secret. login() is the bare flow; loginWithRorivu() is the sign-in screen's
// whole attempt, which also stores the token and sets the user.
//
// A callback is taken only while a sign-in waits for it, once, and only when it carries the
// `state` value that sign-in sent; any other is ignored and the sign-in keeps waiting. A
// sign-in with no callback within the time-out ends with "No callback received".
//
// GUI thread; the code exchange runs on a worker thread.
class RorivuOAuthService : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kPartnerURL = "https://www.rorivu.com";
    static constexpr const char *kPartnerHost = "rorivu.com";
    static constexpr const char *kClientID = "zadodeduv";
    static constexpr const char *kRedirectURI = "zadodeduv://oauth/callback";
    static constexpr const char *kScope = "profile";
    static constexpr const char *kCallbackScheme = "zadodeduv";
    static constexpr std::chrono::minutes kCallbackTimeout{5};
    static constexpr std::chrono::seconds kExchangeTimeout{60};

    // `partnerURL`: the partner's web base address (https, no trailing slash); `client`: the
    // cloud client whose base address receives the code exchange; `opener`: how the authorize
    // address is opened (empty: the default browser).
    explicit RorivuOAuthService(APIClient &client, QString partnerURL = QString::fromLatin1(kPartnerURL),
                                WebAuthSession::UrlOpener opener = {},
                                std::chrono::milliseconds callbackTimeout = kCallbackTimeout,
                                QObject *parent = nullptr);

    // The program's service over APIClient::shared().
    static RorivuOAuthService &shared();

    const QString &rorivuAppURL() const { return partnerURL_; }
    APIClient &client() const { return client_; }

    // True while loginWithRorivu() runs.
    bool isLoading() const { return isLoading_; }
    void setLoading(bool loading);

    // One complete sign-in attempt with its effects: isLoading for its duration, login(), then
    // `auth.signIn` with the answer (the token stored, then the user set). The future gives the
    // text the sign-in screen shows afterwards: nothing after a success or a cancelled sign-in,
    // else the failure's description (RorivuOAuthError's texts, the browser's, the network's).
    // It never fails and finishes before isLoading turns false; the outcome is applied even
    // when the screen is gone by then. A call while an attempt runs starts nothing and gives
    // nothing.
    QFuture<std::optional<QString>> loginWithRorivu(AuthService &auth);

    // One complete sign-in: the browser, the callback, the code exchange. The future fails with
    // RorivuOAuthError, WebAuthSessionError (CanceledLogin after cancel(), PresentationFailed),
    // HttpError, DecodingError, or zd::Cancelled when cancel() stopped the exchange.
    QFuture<AuthResponse> login();
    // Ends the sign-in in progress as cancelled by the user: a wait for the callback ends with
    // WebAuthSessionError::CanceledLogin, a running exchange with zd::Cancelled.
    void cancel();
    bool isWaitingForCallback() const { return session_ && session_->isWaiting(); }

    // The authorize address for `state`; an invalid one when `partnerURL` gives none.
    static QUrl authorizeURL(const QString &partnerURL, const QString &state);

signals:
    void isLoadingChanged();

private:
    static QString codeFromCallback(const QUrl &callback, const QString &state);
    static AuthResponse exchangeCode(const QString &baseURL, const QString &code, std::stop_token stop);

    APIClient &client_;
    QString partnerURL_;
    WebAuthSession::UrlOpener opener_;
    std::chrono::milliseconds callbackTimeout_;
    bool isLoading_ = false;
    QPointer<WebAuthSession> session_;
    std::stop_source stop_;
};

} // namespace zd
