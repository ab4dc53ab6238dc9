/*
 * Decodes and encodes AuthResponse, passing a context path down so that decoding errors name where
 * they occurred.
 */
#include "core/account/AuthResponse.h"

#include "core/json/DecodingError.h"

namespace zd {

AuthResponse AuthResponse::fromJson(const QJsonValue &json, const QString &context)
{
    const QJsonObject o = json::requireObject(json, context);
    AuthResponse response;
    response.access_token = json::requireString(o, QStringLiteral("access_token"), context);
    // Extends the caller's context: "data" gives "data.user" and an empty context gives "user", so
    // errors inside the user object point at it.
    const QString userPath = context.isEmpty() ? QStringLiteral("user") : context + QStringLiteral(".user");
    // Checked here so a missing key is reported as KeyNotFound at the user path, rather than
    // leaving User::fromJson to meet an undefined value.
    if (!o.contains(QStringLiteral("user")))
        throw DecodingError(DecodingError::KeyNotFound, userPath, QStringLiteral("no such key"));
    response.user = User::fromJson(o.value(QStringLiteral("user")), userPath);
    return response;
}

QJsonObject AuthResponse::toJson() const
{
    return QJsonObject{{QStringLiteral("access_token"), access_token}, {QStringLiteral("user"), user.toJson()}};
}

} // namespace zd
