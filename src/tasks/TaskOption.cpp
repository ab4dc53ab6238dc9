/*
 * Converts a task script's command-line option to and from a JSON object with the four required
 * text keys name, flag, type and description; decoding fails on a non-object or on any key that is
 * missing or not a text.
 */
#include "tasks/TaskOption.h"

#include "core/json/DecodingError.h"

namespace zd {

TaskOption TaskOption::fromJson(const QJsonValue &json, const QString &context)
{
    const QJsonObject o = json::requireObject(json, context);
    return {json::requireString(o, QStringLiteral("name"), context),
            json::requireString(o, QStringLiteral("flag"), context),
            json::requireString(o, QStringLiteral("type"), context),
            json::requireString(o, QStringLiteral("description"), context)};
}

QJsonObject TaskOption::toJson() const
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("flag"), flag},
            {QStringLiteral("type"), type},
            {QStringLiteral("description"), description}};
}

} // namespace zd
