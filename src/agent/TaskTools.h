#pragma once

#include "agent/ToolTable.h"

#include <chrono>
#include <functional>

namespace zd {

class CustomTaskStore;
class TaskRegistry;
class TaskRunner;

// What the task tools use: the registry of task macros, the script runner and the task and
// pipeline store, and how long run_task watches a script it started before it answers. The
// runner and the store are GUI-thread objects: they are asked for on the application's thread
// (where the program's are made on first use) and used through blockingCallOn.
struct TaskToolServices {
    const TaskRegistry *registry = nullptr;
    std::function<TaskRunner &()> runner;
    std::function<CustomTaskStore &()> store;
    std::chrono::milliseconds scriptPeek{3000};

    static TaskToolServices standard();
};

// run_task, manage_custom_task and manage_pipeline.
//
// run_task runs a registered macro to its end on the tool's thread (no time limit, no stop), or
// else starts the built-in script of that name and answers with its log once it ended or the
// peek is over (earlier when the call is stopped); the script goes on in the Tasks screen.
// The manage tools change the store's lists before they answer (the store writes its files
// atomically), so the next call sees the change.
void addTaskTools(ToolTable &table, TaskToolServices services);

} // namespace zd
