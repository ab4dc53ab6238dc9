#pragma once

#include "tasks/TaskMacro.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zd {

// Task id to macro. Filled once at start-up; safe to use from any thread.
class TaskRegistry {
public:
    static TaskRegistry &shared();

    // Stores the macro under its id, replacing any macro stored under that id.
    void registerMacro(std::shared_ptr<const TaskMacro> macro);
    template <typename M>
    void registerMacro()
    {
        registerMacro(std::make_shared<const M>());
    }
    // Exact, case-sensitive lookup.
    std::shared_ptr<const TaskMacro> get(const QString &id) const;
    // (id, description) of every macro, sorted by id.
    std::vector<std::pair<QString, QString>> all() const;
    // Every id, in the order it was first registered.
    std::vector<QString> ids() const;
    int count() const;

private:
    mutable std::mutex mutex_;
    std::map<QString, std::shared_ptr<const TaskMacro>> macros_;
    std::vector<QString> order_;
};

} // namespace zd
