#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <stop_token>

namespace zd {

// (0, 0, text) announces a phase; (i, n, text) reports item i of n.
struct TaskProgress {
    qint64 current = 0;
    qint64 total = 0;
    QString message;
};

// Callable from any thread; a user-interface receiver hops to the GUI thread itself.
using TaskProgressFn = std::function<void(const TaskProgress &)>;

// Reports through `progress` unless the caller passed none.
inline void reportProgress(const TaskProgressFn &progress, qint64 current, qint64 total, const QString &message)
{
    if (progress)
        progress(TaskProgress{current, total, message});
}

struct TaskResult {
    qint64 succeeded = 0;
    qint64 failed = 0;
    QString summary; // one English paragraph for the user or the model
    QVariantMap metrics; // snake_case keys
};

// An in-process task: a blocking function run on a worker thread, with an argument map, a
// progress callback and a stop token. A run that finds nothing to do, or gets an option value
// it does not accept, says so in its result; it throws (TaskError, a store error) only when
// the store, a service or a credential fails, and zd::Cancelled when stopped.
//
// Arguments: snake_case keys; JSON numbers that are integral arrive as qlonglong (25.0
// included), others as double; read them with the helpers of tasks/TaskArgs.h.
//
// A macro holds no state: every run starts from its arguments.
class TaskMacro {
public:
    virtual ~TaskMacro() = default;
    virtual QString id() const = 0; // kebab-case, the registry key
    virtual QString description() const = 0; // one or two English sentences
    virtual TaskResult run(const QVariantMap &args, const TaskProgressFn &progress,
                           std::stop_token stop) const = 0;
};

// Implements id() and description() from the macro's static kId and kDescription, so the
// constants can also be used without an instance (the composite pipeline calls stages by type).
template <typename Derived>
class TaskMacroBase : public TaskMacro {
public:
    QString id() const override { return QString::fromUtf8(Derived::kId); }
    QString description() const override { return QString::fromUtf8(Derived::kDescription); }
};

} // namespace zd
