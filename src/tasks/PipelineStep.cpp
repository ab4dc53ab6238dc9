/*
 * Converts one pipeline step to and from a JSON object with the keys id, task and args, where args
 * holds only string values.
 */
#include "tasks/PipelineStep.h"

#include "core/json/DecodingError.h"

namespace zd {

PipelineStep PipelineStep::fromJson(const QJsonValue &json, const QString &context)
{
    const QJsonObject o = json::requireObject(json, context);
    return {json::requireString(o, QStringLiteral("id"), context),
            json::requireString(o, QStringLiteral("task"), context),
            json::requireStringMap(o, QStringLiteral("args"), context)};
}

QJsonObject PipelineStep::toJson() const
{
    // QMap iterates in key order, so args are written sorted by option name.
    QJsonObject argsObject;
    for (auto it = args.constBegin(); it != args.constEnd(); ++it)
        argsObject.insert(it.key(), it.value());
    return {{QStringLiteral("id"), id}, {QStringLiteral("task"), task}, {QStringLiteral("args"), argsObject}};
}

} // namespace zd
