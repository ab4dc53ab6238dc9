#pragma once

#include "core/account/User.h"

namespace zd {

// The cloud's answer to a sign-in (the partner code exchange): the program's bearer token and
// the signed-in account.
struct AuthResponse {
    QString access_token;
    User user;

    // Strict, like User::fromJson.
    static AuthResponse fromJson(const QJsonValue &json, const QString &context = QString());
    QJsonObject toJson() const;

    friend bool operator==(const AuthResponse &, const AuthResponse &) = default;
};

} // namespace zd
