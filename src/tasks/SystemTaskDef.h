#pragma once

#include "tasks/LocalTaskDef.h"
#include "tasks/TaskOptionDef.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace zd {

// A task defined by the cloud (GET /skills/tasks, key "tasks"). JSON keys are the field names;
// every key is required and of its type, else the task (and the list holding it) fails.
struct SystemTaskDef {
    QString name;     // matched by pipeline steps; the taskName of its runs
    QString type;     // the cloud's own text, carried along
    QString category; // "source_pipeline", "platform_export" or "utility" (others are kept, listed nowhere)
    QString displayName;
    QString description;
    QString script;
    QString projectDir;
    qint64 order = 0; // position within its category, ascending
    QList<TaskOptionDef> options;

    static SystemTaskDef fromJson(const QJsonValue &json, const QString &context = QString());
    QJsonObject toJson() const;

    // The runnable form: platform "1688" for the "source_pipeline" category, else the project
    // folder (which names the platform of an export: "aliexpress", "etsy", ...); description
    // = displayName.
    LocalTaskDef toLocalTaskDef() const;

    friend bool operator==(const SystemTaskDef &, const SystemTaskDef &) = default;
};

} // namespace zd
