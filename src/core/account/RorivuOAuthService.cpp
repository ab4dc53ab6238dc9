#include "core/account/RorivuOAuthService.h"

#include "core/Error.h"
#include "core/WhenReady.h"
#include "core/account/APIClient.h"
#include "core/account/AuthService.h"
#include "core/account/RorivuOAuthError.h"
#include "core/json/DecodingError.h"
#include "core/json/Json.h"
#include "core/net/HttpClient.h"
#include "core/text/Text.h"
#include "platform/WebAuthSessionError.h"

#include <QJsonObject>
#include <QPointer>
#include <QPromise>
#include <QUnhandledException>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace zd {

namespace {

// The decoded value of the first query item called exactly `name` that has a value ("name="
// has the empty value; a bare "name" has none). The query is split by hand because QUrlQuery
// cannot tell those two apart.
std::optional<QString> queryValue(const QUrl &url, QLatin1String name)
{
    if (!url.hasQuery())
        return std::nullopt;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QStringView item : QStringView(query).split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        if (QUrl::fromPercentEncoding(item.left(equals).toUtf8()) != name)
            continue;
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

// What the sign-in screen shows for a failed attempt: nothing for a cancelled one, else the
// failure's text (the original's when QtConcurrent wrapped it).
std::optional<QString> shownError(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException &wrapped) {
        if (wrapped.exception())
            return shownError(wrapped.exception());
        return userText(wrapped);
    } catch (const WebAuthSessionError &e) {
        if (e.code() == WebAuthSessionError::CanceledLogin)
            return std::nullopt;
        return e.description();
    } catch (const Cancelled &) {
        return std::nullopt; // stopped during the exchange: like a cancelled sign-in
    } catch (const std::exception &e) {
        return userText(e);
    }
}

} // namespace

RorivuOAuthService::RorivuOAuthService(APIClient &client, QString partnerURL, WebAuthSession::UrlOpener opener,
                                       std::chrono::milliseconds callbackTimeout, QObject *parent)
    : QObject(parent), client_(client), partnerURL_(std::move(partnerURL)), opener_(std::move(opener)),
      callbackTimeout_(callbackTimeout)
{
}

RorivuOAuthService &RorivuOAuthService::shared()
{
    static RorivuOAuthService *service = new RorivuOAuthService(APIClient::shared());
    return *service;
}

void RorivuOAuthService::setLoading(bool loading)
{
    if (isLoading_ == loading)
        return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

QFuture<std::optional<QString>> RorivuOAuthService::loginWithRorivu(AuthService &auth)
{
    if (isLoading_)
        return QtFuture::makeReadyFuture(std::optional<QString>());
    setLoading(true);
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    // The outcome is in the future before isLoading turns false, so an observer of the flag
    // finds it there.
    auto finish = [this, promise](std::optional<QString> error) {
        promise->addResult(std::move(error));
        promise->finish();
        setLoading(false);
    };
    // Both steps report to this long-lived service, not to the screen that asked.
    whenFinished(login(), this, [this, finish, auth = QPointer<AuthService>(&auth)](QFuture<AuthResponse> signedIn) {
        try {
            signedIn.waitForFinished(); // rethrows the sign-in's failure
        } catch (...) {
            return finish(shownError(std::current_exception()));
        }
        // No result and no failure: the sign-in was dropped, as if cancelled.
        if (signedIn.resultCount() == 0 || !auth)
            return finish(std::nullopt);
        whenFinished(auth->signIn(signedIn.result()), this, [finish](QFuture<void> stored) {
            try {
                stored.waitForFinished();
            } catch (...) {
                return finish(shownError(std::current_exception()));
            }
            finish(std::nullopt);
        });
    });
    return promise->future();
}

QUrl RorivuOAuthService::authorizeURL(const QString &partnerURL, const QString &state)
{
    QUrl url(partnerURL + QStringLiteral("/en/auth/oauth/authorize"), QUrl::StrictMode);
    if (!APIClient::isUsableURL(url.toString()))
        return QUrl();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), QString::fromLatin1(kClientID));
    query.addQueryItem(QStringLiteral("redirect_uri"), QString::fromLatin1(kRedirectURI));
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("scope"), QString::fromLatin1(kScope));
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    return url;
}

QFuture<AuthResponse> RorivuOAuthService::login()
{
    const QString state = text::newUuid();
    const QUrl url = authorizeURL(partnerURL_, state);
    if (!url.isValid())
        return QtFuture::makeExceptionalFuture<AuthResponse>(std::make_exception_ptr(RorivuOAuthError::badURL()));

    auto promise = std::make_shared<QPromise<AuthResponse>>();
    promise->start();
    QFuture<AuthResponse> future = promise->future();
    auto fail = [promise](std::exception_ptr error) {
        promise->setException(error);
        promise->finish();
    };

    stop_ = std::stop_source();
    const std::stop_token stop = stop_.get_token();
    APIClient *client = &client_;
    auto completion = [fail, promise, state, stop, client](std::optional<QUrl> callback,
                                                           std::optional<WebAuthSessionError> error) {
        if (error)
            return fail(std::make_exception_ptr(*error));
        if (!callback)
            return fail(std::make_exception_ptr(RorivuOAuthError::noCallback()));
        QString code;
        try {
            code = codeFromCallback(*callback, state);
        } catch (...) {
            return fail(std::current_exception());
        }
        const QString baseURL = client->baseURL();
        QtConcurrent::run([baseURL, code, stop] {
            return exchangeCode(baseURL, code, stop);
        }).then([promise](QFuture<AuthResponse> exchanged) {
            try {
                promise->addResult(exchanged.result());
            } catch (const QUnhandledException &wrapped) {
                // QtConcurrent wraps every exception that is no QException: hand on the
                // original, so the caller sees HttpError, DecodingError, ... as thrown.
                promise->setException(wrapped.exception() ? wrapped.exception() : std::current_exception());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    };

    if (session_) {
        // A sign-in still waiting ends as cancelled, so its caller hears of it.
        session_->cancel();
        session_->deleteLater();
    }
    session_ = new WebAuthSession(url, QString::fromLatin1(kCallbackScheme), std::move(completion), opener_,
                                  callbackTimeout_, this);
    session_->setCallbackFilter(
        [state](const QUrl &callback) { return queryValue(callback, QLatin1String("state")) == state; });
    session_->start();
    return future;
}

void RorivuOAuthService::cancel()
{
    stop_.request_stop();
    if (session_)
        session_->cancel();
}

QString RorivuOAuthService::codeFromCallback(const QUrl &callback, const QString &state)
{
    // The session takes only callbacks with our state; checked again here so that nothing
    // but that check decides whether a code is redeemed.
    if (queryValue(callback, QLatin1String("state")) != state)
        throw RorivuOAuthError::noCode();
    // A partner that reports an error instead of a code lands here too.
    const std::optional<QString> code = queryValue(callback, QLatin1String("code"));
    if (!code)
        throw RorivuOAuthError::noCode();
    return *code;
}

AuthResponse RorivuOAuthService::exchangeCode(const QString &baseURL, const QString &code, std::stop_token stop)
{
    HttpRequest request;
    request.method = "POST";
    request.url = baseURL + QStringLiteral("/auth/rorivu/exchange");
    if (!APIClient::isUsableURL(request.url))
        throw RorivuOAuthError::badURL();
    request.timeout = kExchangeTimeout;
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body = json::compact(QJsonObject{{QStringLiteral("code"), code},
                                             {QStringLiteral("redirect_uri"), QString::fromLatin1(kRedirectURI)}});

    const HttpResponse response = HttpClient::send(request, std::move(stop));
    if (response.status < 200 || response.status > 299) {
        throw RorivuOAuthError::exchangeFailed(
            text::decodeUtf8(response.body).value_or(QStringLiteral("Unknown error")));
    }
    return AuthResponse::fromJson(json::decodeDocument(response.body));
}

} // namespace zd
