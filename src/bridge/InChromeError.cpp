/*
 * Builds the bridge's error values. Each factory fixes a Case, whose numeric value becomes the
 * error code in domain "InChromeError", composes a user-facing message, and stores the fields that
 * describe() later reports.
 */
#include "bridge/InChromeError.h"

namespace zd {

InChromeError::InChromeError(Case errorCase, QString description)
    : Error(QStringLiteral("InChromeError"), static_cast<int>(errorCase), std::move(description))
{
}

// The underlying HTTP error is kept so that describe() can include its own description.
InChromeError InChromeError::daemonUnreachable(HttpError underlying)
{
    InChromeError error(Case::DaemonUnreachable, QStringLiteral("zadodeduv-in-chrome 守护进程未运行"));
    error.underlying_ = std::move(underlying);
    return error;
}

InChromeError InChromeError::rpcFailed(const QString &method, const QString &message)
{
    // The message is the method name, a fixed text and the server's message. The method and the
    // message are also stored separately for describe().
    InChromeError error(Case::RpcFailed, method + QStringLiteral(" 调用失败：") + message);
    error.method_ = method;
    error.message_ = message;
    return error;
}

InChromeError InChromeError::decodeFailed(const QString &body)
{
    // The whole reply body is kept twice: once inside the shown text and once as the field that
    // describe() reports.
    InChromeError error(Case::DecodeFailed, QStringLiteral("返回数据解析失败：") + body);
    error.message_ = body;
    return error;
}

InChromeError InChromeError::tokenMissing()
{
    return InChromeError(Case::TokenMissing, QStringLiteral("找不到令牌 ~/.zadodeduv-in-chrome/token"));
}

InChromeError InChromeError::unauthorized()
{
    return InChromeError(Case::Unauthorized, QStringLiteral("令牌无效（401）"));
}

QString InChromeError::describe() const
{
    // Each case is named along with its stored fields; tokenMissing and unauthorized carry no
    // fields.
    switch (errorCase()) {
    case Case::DaemonUnreachable:
        return describeCase(QStringLiteral("daemonUnreachable"),
                            {{QStringLiteral("underlying"), underlying_ ? underlying_->describe() : QString()}});
    case Case::RpcFailed:
        return describeCase(QStringLiteral("rpcFailed"),
                            {{QStringLiteral("method"), method_}, {QStringLiteral("message"), message_}});
    case Case::DecodeFailed:
        return describeCase(QStringLiteral("decodeFailed"), {{QString(), message_}});
    case Case::TokenMissing:
        return QStringLiteral("tokenMissing");
    case Case::Unauthorized:
        return QStringLiteral("unauthorized");
    }
    // Reached only when the case holds a value outside the enum; it falls back to the base Error
    // description.
    return Error::describe();
}

} // namespace zd
