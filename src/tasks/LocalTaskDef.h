#pragma once

#include "tasks/TaskOption.h"

#include <QList>
#include <QString>

#include <optional>

namespace zd {

// One runnable task script: the form in which every task (built-in, cloud, custom) is handed
// to the TaskRunner.
struct LocalTaskDef {
    QString name;              // the task's id (kebab-case)
    QString platform;          // whose credentials the runner demands: "1688", "aliexpress", "etsy", ...
    QString description;       // the label shown for the task and its runs
    QString script;            // relative to the project folder
    QString projectDir;        // the project folder's name inside the install directory
    QList<TaskOption> options; // in the order their flags go on the command line

    friend bool operator==(const LocalTaskDef &, const LocalTaskDef &) = default;
};

// The seventeen task scripts that ship with the task projects, in their fixed order.
const QList<LocalTaskDef> &LOCAL_TASKS();
// The first row of LOCAL_TASKS whose name is exactly `name`.
std::optional<LocalTaskDef> findLocalTask(const QString &name);

} // namespace zd
