#pragma once

#include "core/Error.h"
#include "core/net/HttpClient.h"

#include <QString>

#include <optional>

namespace zd {

// Every failure of a bridge call (InChromeClient), with the fixed Chinese text the user sees as
// its description. The transport error behind daemonUnreachable travels along for diagnostics
// but is never shown.
class InChromeError : public Error {
public:
    enum class Case { DaemonUnreachable = 1, RpcFailed, DecodeFailed, TokenMissing, Unauthorized };

    // The bridge server did not answer: refused, lost, timed out or any other transport failure.
    static InChromeError daemonUnreachable(HttpError underlying);
    // The server (or the extension behind it) answered that the call failed.
    static InChromeError rpcFailed(const QString &method, const QString &message);
    // The reply was no envelope of the method's result; `body` is the reply as text.
    static InChromeError decodeFailed(const QString &body);
    // No bridge token is known (setting blank, token file missing or empty).
    static InChromeError tokenMissing();
    // The server refused the token (HTTP 401).
    static InChromeError unauthorized();

    Case errorCase() const noexcept { return static_cast<Case>(code()); }
    // daemonUnreachable: the transport error.
    const std::optional<HttpError> &underlying() const noexcept { return underlying_; }
    // rpcFailed: the method and the server's message.
    const QString &method() const noexcept { return method_; }
    const QString &message() const noexcept { return message_; }
    // decodeFailed: the reply body.
    const QString &body() const noexcept { return message_; }

    // The case and its values: rpcFailed(method: "eval", message: "..."),
    // daemonUnreachable(underlying: "HttpClient.transportFailure(code: 2): ...").
    QString describe() const override;

private:
    InChromeError(Case errorCase, QString description);

    std::optional<HttpError> underlying_;
    QString method_;
    QString message_;
};

} // namespace zd
