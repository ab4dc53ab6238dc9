#pragma once

#include "tasks/TaskOption.h"

#include <QList>

namespace zd {

// One option of a cloud or custom task: the JSON twin of TaskOption, with the same fields,
// meaning and JSON form.
struct TaskOptionDef {
    QString name;
    QString flag;
    QString type;
    QString description;

    static TaskOptionDef fromJson(const QJsonValue &json, const QString &context = QString());
    QJsonObject toJson() const;
    TaskOption toTaskOption() const { return {name, flag, type, description}; }
    // Each option copied field by field, in order.
    static QList<TaskOption> toTaskOptions(const QList<TaskOptionDef> &options);

    friend bool operator==(const TaskOptionDef &, const TaskOptionDef &) = default;
};

} // namespace zd
