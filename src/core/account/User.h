#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zd {

// The signed-in cloud account, as /auth/me and /auth/settings answer it. JSON keys equal the
// field names.
struct User {
    qint64 id = 0;
    QString email;
    QString name;
    QString role;
    std::optional<QString> llm_provider; // the account's preferred chat model provider id
    std::optional<bool> has_llm_key;     // whether the cloud holds a model API key for it
    std::optional<QString> plan;
    std::optional<QString> plan_source;

    // Strict: a missing or mistyped required member, or a mistyped optional one, throws
    // DecodingError; a missing or null optional member gives nothing.
    static User fromJson(const QJsonValue &json, const QString &context = QString());
    // Optional members only when they hold a value.
    QJsonObject toJson() const;
    // The local guest (AuthService::guestUser): signed in without a token, so it has no cloud
    // account and nothing may be asked of the cloud on its behalf.
    bool isLocalGuest() const;

    friend bool operator==(const User &, const User &) = default;
};

} // namespace zd
