#pragma once

#include "core/account/CloudBaseURL.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <chrono>
#include <concepts>
#include <mutex>
#include <optional>
#include <stop_token>

namespace zd {

// A record the client can decode a reply into: `static T fromJson(const QJsonValue &)`, which
// throws DecodingError when the value does not fit.
template <typename T>
concept DecodableRecord = requires(const QJsonValue &json)
{
    {
        T::fromJson(json)
        } -> std::convertible_to<T>;
};

// The client of the maker's cloud account API: JSON over HTTP(S) under one base address,
// authorised by the bearer token of the sign-in, which it also keeps in the secret store under
// "auth_token".
//
// Requests are blocking (over zd::HttpClient): call them from worker threads, never the GUI
// thread. Any number may be in flight at once; each reads the base address and token when it
// is built. The setters are safe from any thread.
//
// Failures reach the caller unchanged in kind:
// - APIError("无效的 URL") when base address + path is no valid http(s) address;
// - HttpError (transport failure, time-out after `timeout` without data) and zd::Cancelled;
// - APIError with the translated server text for a status outside 200-299 whose body is a
//   JSON error object ("message", else "error", else "未知错误"); without such a body,
//   "登录已过期，请重新登录" for 401 and "服务器错误 (<status>)" otherwise;
// - DecodingError for a 2xx body that is not JSON or does not fit the record.
// A 401 forgets the token and deletes auth_token before the error is thrown (only while the
// token is still the one the request carried, so a stale answer cannot undo a new sign-in).
class APIClient {
public:
    static constexpr std::chrono::seconds kRequestTimeout{60};

    explicit APIClient(QString baseURL = CloudBaseURL::value(), std::chrono::milliseconds timeout = kRequestTimeout);
    APIClient(const APIClient &) = delete;
    APIClient &operator=(const APIClient &) = delete;

    // The program's client, starting from CloudBaseURL::value() with no token.
    static APIClient &shared();

    QString baseURL() const;
    // Replaces the base address for the rest of the process (nothing persists it).
    void setBaseURL(const QString &url);

    bool hasToken() const;
    // Sets the token and keeps the secret store in step: a text is saved under auth_token,
    // no token deletes auth_token. The store is written first: when that fails, the error
    // (zd::Error, domain "File") is thrown and the client keeps its earlier token.
    void setToken(const std::optional<QString> &token);
    // Takes the token from the secret store's auth_token (nothing when absent).
    void loadToken();

    // One request: `method` on base address + `path` (plain concatenation; the path starts
    // with "/" and may carry a query), with `body` as compact JSON when given. Returns the
    // 2xx reply as a JSON object or array.
    QJsonValue request(const QByteArray &method, const QString &path,
                       const std::optional<QJsonValue> &body = std::nullopt, std::stop_token stop = {});
    // The same request for callers that rely on nothing in a 2xx reply: its body is not read,
    // so any body counts. Failures are those of request() but for DecodingError.
    void send(const QByteArray &method, const QString &path, const std::optional<QJsonValue> &body = std::nullopt,
              std::stop_token stop = {});

    template <DecodableRecord T> T get(const QString &path, std::stop_token stop = {})
    {
        return T::fromJson(request("GET", path, std::nullopt, std::move(stop)));
    }
    template <DecodableRecord T>
    T post(const QString &path, const std::optional<QJsonValue> &body, std::stop_token stop = {})
    {
        return T::fromJson(request("POST", path, body, std::move(stop)));
    }
    template <DecodableRecord T>
    T put(const QString &path, const std::optional<QJsonValue> &body, std::stop_token stop = {})
    {
        return T::fromJson(request("PUT", path, body, std::move(stop)));
    }
    // DELETE without a body ("delete" itself is a keyword).
    template <DecodableRecord T> T del(const QString &path, std::stop_token stop = {})
    {
        return T::fromJson(request("DELETE", path, std::nullopt, std::move(stop)));
    }

    // Whether `text` is a valid http(s) address with a host: what every cloud request needs.
    static bool isUsableURL(const QString &text);

    // The user's text for a server error text (exact matches, then "No LLM API key" inside).
    static QString translateError(const QString &serverText);

private:
    // request() up to the status check: the 2xx reply's body.
    QByteArray exchange(const QByteArray &method, const QString &path, const std::optional<QJsonValue> &body,
                        std::stop_token stop);
    void checkResponse(int status, const QByteArray &body, const std::optional<QString> &sentToken);
    void signOutAfter401(const std::optional<QString> &sentToken);

    mutable std::mutex mutex_; // baseURL_ and token_; held through the secret store's write
    QString baseURL_;
    std::optional<QString> token_;
    std::chrono::milliseconds timeout_;
};

} // namespace zd
