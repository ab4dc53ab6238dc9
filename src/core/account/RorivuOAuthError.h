#pragma once

#include "core/Error.h"

namespace zd {

// The failures of the partner sign-in itself (network, browser and decoding failures reach the
// caller as their own kinds). The description is the English text the sign-in screen shows.
class RorivuOAuthError : public Error {
public:
    enum Kind { ExchangeFailed = 1, BadURL = 2, NoCallback = 3, NoCode = 4 };

    // "Token exchange failed: " followed by `detail` (the cloud's reply as received).
    static RorivuOAuthError exchangeFailed(const QString &detail);
    static RorivuOAuthError badURL();     // "Invalid OAuth URL"
    static RorivuOAuthError noCallback(); // "No callback received"
    static RorivuOAuthError noCode();     // "No authorization code in callback"

    Kind kind() const noexcept { return static_cast<Kind>(code()); }

private:
    RorivuOAuthError(Kind kind, QString description);
};

} // namespace zd
