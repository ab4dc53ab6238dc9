/*
 * Converts a user-defined task between its JSON form, one key per field, and the LocalTaskDef that
 * the task runner takes.
 */
#include "tasks/CustomTask.h"

#include "core/json/DecodingError.h"

namespace zd {

// Every key goes through a require* helper with the caller's context, in field order; toJson
// writes the same six keys, so its output reads back here.
CustomTask CustomTask::fromJson(const QJsonValue &json, const QString &context)
{
    const QJsonObject o = json::requireObject(json, context);
    CustomTask task;
    task.id = json::requireString(o, QStringLiteral("id"), context);
    task.name = json::requireString(o, QStringLiteral("name"), context);
    task.description = json::requireString(o, QStringLiteral("description"), context);
    task.script = json::requireString(o, QStringLiteral("script"), context);
    task.projectDir = json::requireString(o, QStringLiteral("projectDir"), context);
    task.options = json::requireList<TaskOptionDef>(o, QStringLiteral("options"), context);
    return task;
}

QJsonObject CustomTask::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("description"), description},
            {QStringLiteral("script"), script},
            {QStringLiteral("projectDir"), projectDir},
            {QStringLiteral("options"), json::encodeList(options)}};
}

LocalTaskDef CustomTask::toLocalTaskDef() const
{
    // projectDir fills two positions, the platform and the project folder; the options go through
    // TaskOptionDef::toTaskOptions.
    return {name, projectDir, description, script, projectDir, TaskOptionDef::toTaskOptions(options)};
}

} // namespace zd
