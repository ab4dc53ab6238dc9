/*
 * Each factory pairs one Kind with its English text and files it under the name
 * RorivuOAuthService; kind() later reads the Kind back from the error's code.
 */
#include "core/account/RorivuOAuthError.h"

namespace zd {

RorivuOAuthError::RorivuOAuthError(Kind kind, QString description)
    : Error(QStringLiteral("RorivuOAuthService"), kind, std::move(description))
{
}

RorivuOAuthError RorivuOAuthError::exchangeFailed(const QString &detail)
{
    // The detail is appended as given, so the cloud's whole reply may appear in the text the
    // screen shows.
    return RorivuOAuthError(ExchangeFailed, QStringLiteral("Token exchange failed: ") + detail);
}

RorivuOAuthError RorivuOAuthError::badURL()
{
    return RorivuOAuthError(BadURL, QStringLiteral("Invalid OAuth URL"));
}

RorivuOAuthError RorivuOAuthError::noCallback()
{
    return RorivuOAuthError(NoCallback, QStringLiteral("No callback received"));
}

RorivuOAuthError RorivuOAuthError::noCode()
{
    return RorivuOAuthError(NoCode, QStringLiteral("No authorization code in callback"));
}

} // namespace zd
