/*
 * Implements the cloud client's request path. exchange builds an HTTP request from the base
 * address and token it reads under the mutex, sends it through HttpClient, and passes the status
 * and body to checkResponse, which either returns or throws APIError. request then decodes the
 * returned body as JSON, while send discards it. The same mutex is held while the secret store is
 * written, so the stored token and token_ change together. signOutAfter401 compares against the
 * token the request carried before clearing anything.
 */
#include "core/account/APIClient.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/account/APIError.h"
#include "core/json/DecodingError.h"
#include "core/json/Json.h"
#include "core/net/HttpClient.h"
#include "core/secrets/KeychainHelper.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace zd {

namespace {

// setToken, loadToken and signOutAfter401 must all use this one key, or a saved sign-in would not
// be found at the next start.
const QString kTokenKey = QStringLiteral("auth_token");

// The cloud's error body: every member optional, but a present one must have its type, as a
// strict decoder would insist. Nothing when the body is no such object.
struct APIErrorResponse {
    std::optional<QString> message;
    std::optional<QString> error;
    std::optional<qint64> statusCode; // decoded, not used

    // Any DecodingError from the document, the object check or a mistyped member yields nothing,
    // so checkResponse falls back to its status-based texts; for example {"message": 5} gives no
    // reply at all rather than a partial one.
    static std::optional<APIErrorResponse> decode(const QByteArray &body)
    {
        try {
            const QJsonObject o = json::requireObject(json::decodeDocument(body));
            return APIErrorResponse{json::optionalString(o, QStringLiteral("message")),
                                    json::optionalString(o, QStringLiteral("error")),
                                    json::optionalInteger(o, QStringLiteral("statusCode"))};
        } catch (const DecodingError &) {
            return std::nullopt;
        }
    }
};

} // namespace

bool APIClient::isUsableURL(const QString &text)
{
    // StrictMode makes QUrl reject malformed text instead of correcting it; a bare path such as
    // "/auth/me" parses but has an empty host and is refused, and the lowercased scheme lets
    // "HTTPS" pass.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

APIClient::APIClient(QString baseURL, std::chrono::milliseconds timeout)
    : baseURL_(std::move(baseURL)), timeout_(timeout)
{
}

APIClient &APIClient::shared()
{
    // A function-local static, built once on first use with the default base address and no token
    // until loadToken or setToken runs.
    static APIClient client;
    return client;
}

QString APIClient::baseURL() const
{
    const std::lock_guard lock(mutex_);
    return baseURL_;
}

void APIClient::setBaseURL(const QString &url)
{
    const std::lock_guard lock(mutex_);
    baseURL_ = url;
}

bool APIClient::hasToken() const
{
    const std::lock_guard lock(mutex_);
    return token_.has_value();
}

void APIClient::setToken(const std::optional<QString> &token)
{
    const std::lock_guard lock(mutex_);
    // The store is written under the lock and before token_ changes, so a throwing save or remove
    // leaves token_ unchanged, and concurrent requests wait until both agree.
    if (token)
        KeychainHelper::save(kTokenKey, *token);
    else
        KeychainHelper::remove(kTokenKey);
    token_ = token;
}

void APIClient::loadToken()
{
    const std::lock_guard lock(mutex_);
    token_ = KeychainHelper::load(kTokenKey);
}

QString APIClient::translateError(const QString &serverText)
{
    // Exact comparisons come first; only the last check is a substring match, so a text containing
    // "No LLM API key" maps to the key message, while "invalid credentials" in lower case is
    // returned unchanged.
    if (serverText == QLatin1String("Email already registered"))
        return QStringLiteral("该邮箱已注册");
    if (serverText == QLatin1String("Invalid credentials"))
        return QStringLiteral("邮箱或密码错误");
    if (serverText == QLatin1String("Unauthorized"))
        return QStringLiteral("登录已过期，请重新登录");
    if (serverText.contains(QLatin1String("No LLM API key")))
        return QStringLiteral("未配置大模型 API 密钥，请在设置中添加");
    return serverText;
}

QJsonValue APIClient::request(const QByteArray &method, const QString &path, const std::optional<QJsonValue> &body,
                              std::stop_token stop)
{
    // exchange has already thrown for any status outside 2xx; decodeDocument then throws
    // DecodingError for a body that is not JSON.
    return json::decodeDocument(exchange(method, path, body, std::move(stop)));
}

void APIClient::send(const QByteArray &method, const QString &path, const std::optional<QJsonValue> &body,
                     std::stop_token stop)
{
    // The body is dropped unparsed, so only exchange's failures can escape.
    exchange(method, path, body, std::move(stop));
}

QByteArray APIClient::exchange(const QByteArray &method, const QString &path, const std::optional<QJsonValue> &body,
                               std::stop_token stop)
{
    HttpRequest http;
    // The base address and token are copied under one lock, so a concurrent setter cannot mix
    // them; sentToken is also kept for the 401 comparison.
    std::optional<QString> sentToken;
    {
        const std::lock_guard lock(mutex_);
        http.url = baseURL_ + path;
        sentToken = token_;
    }
    // Checked after concatenation: an empty base address leaves just the path, which has no host,
    // and throws before anything is sent.
    if (!isUsableURL(http.url))
        throw APIError(QStringLiteral("无效的 URL"));
    http.method = method;
    http.timeout = timeout_;
    http.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    // Without a token no Authorization header is added, and the request goes out unauthenticated.
    if (sentToken)
        http.headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + sentToken->toUtf8()));
    if (body)
        http.body = json::compact(*body);

    // HttpError and Cancelled thrown here pass through unchanged, since checkResponse is never
    // reached.
    const HttpResponse response = HttpClient::send(http, std::move(stop));
    checkResponse(response.status, response.body, sentToken);
    return response.body;
}

void APIClient::checkResponse(int status, const QByteArray &body, const std::optional<QString> &sentToken)
{
    // No status at all, or a success: accepted.
    if (status == 0 || (status >= 200 && status <= 299))
        return;
    // An empty body skips decoding; a body that decodes as an error object wins over the status
    // texts even for 401, so a 401 with {"message":"Unauthorized"} signs out and throws the
    // translated text.
    if (const auto reply = body.isEmpty() ? std::nullopt : APIErrorResponse::decode(body)) {
        // "message" takes precedence over "error"; with neither present the generic unknown-error
        // text is used.
        const QString serverText = reply->message.value_or(reply->error.value_or(QStringLiteral("未知错误")));
        const QString text = translateError(serverText);
        // The sign-out runs before the throw, so the caller already sees the token gone.
        if (status == 401)
            signOutAfter401(sentToken);
        throw APIError(text);
    }
    if (status == 401) {
        signOutAfter401(sentToken);
        throw APIError(QStringLiteral("登录已过期，请重新登录"));
    }
    // Any other status without a usable body, e.g. 503, gives the server-error text with "(503)".
    throw APIError(QStringLiteral("服务器错误 (") + QString::number(status) + QLatin1Char(')'));
}

void APIClient::signOutAfter401(const std::optional<QString> &sentToken)
{
    const std::lock_guard lock(mutex_);
    if (token_ != sentToken)
        return; // signed in again meanwhile: the answer was about the old token
    // token_ is cleared before the store removal, so this process stops sending the rejected token
    // even when the removal throws.
    token_.reset();
    try {
        KeychainHelper::remove(kTokenKey);
    } catch (const Error &e) {
        // The token is dead either way: the next start that reads it is refused again.
        consoleLine(QStringLiteral("[APIClient] cannot delete the rejected token: ") + e.description());
    }
}

} // namespace zd
