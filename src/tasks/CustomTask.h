#pragma once

#include "tasks/LocalTaskDef.h"
#include "tasks/TaskOptionDef.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace zd {

// A task the user defined: an own script in one of the task projects. Kept in
// ~/.zadodeduv/custom-tasks.json; JSON keys are the field names, all required.
struct CustomTask {
    QString id; // an upper-case UUID text when the program makes the task
    QString name;
    QString description;
    QString script;
    QString projectDir;
    QList<TaskOptionDef> options;

    static CustomTask fromJson(const QJsonValue &json, const QString &context = QString());
    QJsonObject toJson() const;

    // The runnable form: platform = the project folder (so only the database password is
    // checked for "1688_scrapper"), description as given.
    LocalTaskDef toLocalTaskDef() const;

    friend bool operator==(const CustomTask &, const CustomTask &) = default;
};

} // namespace zd
