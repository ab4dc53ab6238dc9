/*
 * Decodes a cloud task definition from a JSON object, encodes it back under the same keys, and
 * turns it into the LocalTaskDef the runner starts. fromJson and toJson mirror each other key for
 * key, so a decoded task re-encodes to an object with the same nine keys.
 */
#include "tasks/SystemTaskDef.h"

#include "core/json/DecodingError.h"

namespace zd {

SystemTaskDef SystemTaskDef::fromJson(const QJsonValue &json, const QString &context)
{
    // Each require call reads one key; a missing key or one of the wrong type fails the whole
    // task, not just that field.
    const QJsonObject o = json::requireObject(json, context);
    SystemTaskDef task;
    task.name = json::requireString(o, QStringLiteral("name"), context);
    task.type = json::requireString(o, QStringLiteral("type"), context);
    task.category = json::requireString(o, QStringLiteral("category"), context);
    task.displayName = json::requireString(o, QStringLiteral("displayName"), context);
    task.description = json::requireString(o, QStringLiteral("description"), context);
    task.script = json::requireString(o, QStringLiteral("script"), context);
    task.projectDir = json::requireString(o, QStringLiteral("projectDir"), context);
    task.order = json::requireInteger(o, QStringLiteral("order"), context);
    task.options = json::requireList<TaskOptionDef>(o, QStringLiteral("options"), context);
    return task;
}

QJsonObject SystemTaskDef::toJson() const
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("type"), type},
            {QStringLiteral("category"), category},
            {QStringLiteral("displayName"), displayName},
            {QStringLiteral("description"), description},
            {QStringLiteral("script"), script},
            {QStringLiteral("projectDir"), projectDir},
            {QStringLiteral("order"), order},
            {QStringLiteral("options"), json::encodeList(options)}};
}

LocalTaskDef SystemTaskDef::toLocalTaskDef() const
{
    // Example: category "source_pipeline" gives platform "1688" whatever projectDir says, while
    // category "platform_export" with projectDir "etsy" gives platform "etsy". checkCredentials
    // then uses that platform to choose which account key must be set.
    const QString platform = category == QLatin1String("source_pipeline") ? QStringLiteral("1688") : projectDir;
    return {name, platform, displayName, script, projectDir, TaskOptionDef::toTaskOptions(options)};
}

} // namespace zd
