/*
 * Keeps the process-wide map from macro id to macro behind one mutex, so registration and lookups
 * can come from any thread. A side vector records ids in first-registration order, while the map
 * itself yields them sorted.
 */
#include "tasks/TaskRegistry.h"

namespace zd {

TaskRegistry &TaskRegistry::shared()
{
    // Created once and never destroyed, so no teardown order at exit can leave a caller holding a
    // dead registry.
    static TaskRegistry *registry = new TaskRegistry();
    return *registry;
}

void TaskRegistry::registerMacro(std::shared_ptr<const TaskMacro> macro)
{
    // The id is read before locking, so the macro's own code runs outside the mutex.
    const QString id = macro->id();
    std::lock_guard lock(mutex_);
    auto &slot = macros_[id];
    // An empty slot means a new id. Re-registering an id replaces its macro but keeps its first
    // place in order_, so ids() never lists an id twice.
    if (!slot)
        order_.push_back(id);
    slot = std::move(macro);
}

std::shared_ptr<const TaskMacro> TaskRegistry::get(const QString &id) const
{
    std::lock_guard lock(mutex_);
    auto it = macros_.find(id);
    return it == macros_.end() ? nullptr : it->second;
}

std::vector<std::pair<QString, QString>> TaskRegistry::all() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::pair<QString, QString>> out;
    out.reserve(macros_.size());
    for (const auto &[id, macro] : macros_) // std::map keeps ids in ascending order
        out.emplace_back(id, macro->description());
    return out;
}

std::vector<QString> TaskRegistry::ids() const
{
    std::lock_guard lock(mutex_);
    return order_;
}

int TaskRegistry::count() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(macros_.size());
}

} // namespace zd
