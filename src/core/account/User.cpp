/*
 * Converts the cloud account record to and from JSON: the four identity members are required, the
 * four plan and model members are optional, and a fixed id, role and email mark the local guest.
 */
#include "core/account/User.h"

#include "core/json/DecodingError.h"

namespace zd {

User User::fromJson(const QJsonValue &json, const QString &context)
{
    const QJsonObject o = json::requireObject(json, context);
    User user;
    user.id = json::requireInteger(o, QStringLiteral("id"), context);
    user.email = json::requireString(o, QStringLiteral("email"), context);
    user.name = json::requireString(o, QStringLiteral("name"), context);
    user.role = json::requireString(o, QStringLiteral("role"), context);
    user.llm_provider = json::optionalString(o, QStringLiteral("llm_provider"), context);
    user.has_llm_key = json::optionalBool(o, QStringLiteral("has_llm_key"), context);
    user.plan = json::optionalString(o, QStringLiteral("plan"), context);
    user.plan_source = json::optionalString(o, QStringLiteral("plan_source"), context);
    return user;
}

QJsonObject User::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("email"), email},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("role"), role}};
    // Empty optionals are left out rather than written as null; fromJson treats an absent key and
    // a null one alike.
    if (llm_provider)
        o.insert(QStringLiteral("llm_provider"), *llm_provider);
    if (has_llm_key)
        o.insert(QStringLiteral("has_llm_key"), *has_llm_key);
    if (plan)
        o.insert(QStringLiteral("plan"), *plan);
    if (plan_source)
        o.insert(QStringLiteral("plan_source"), *plan_source);
    return o;
}

bool User::isLocalGuest() const
{
    // All three must hold, so a cloud account with id 0 alone, or with role guest alone, is not
    // taken for the guest.
    return id == 0 && role == QLatin1String("guest") && email == QLatin1String("guest@localhost");
}

} // namespace zd
