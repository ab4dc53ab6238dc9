/*
 * Bridges the JSON-facing option type to TaskOption by copying fields, and reuses TaskOption's
 * decoding and encoding so both types accept and produce the same JSON.
 */
#include "tasks/TaskOptionDef.h"

namespace zd {

TaskOptionDef TaskOptionDef::fromJson(const QJsonValue &json, const QString &context)
{
    const TaskOption o = TaskOption::fromJson(json, context);
    return {o.name, o.flag, o.type, o.description};
}

QJsonObject TaskOptionDef::toJson() const
{
    return toTaskOption().toJson();
}

QList<TaskOption> TaskOptionDef::toTaskOptions(const QList<TaskOptionDef> &options)
{
    QList<TaskOption> out;
    // The output has the input's length and order, so reserving the input's size up front is
    // enough.
    out.reserve(options.size());
    for (const TaskOptionDef &option : options)
        out.append(option.toTaskOption());
    return out;
}

} // namespace zd
