/*
 * Keeps one mutex-guarded record of the running tool's work. begin() stores a fresh id, name and
 * terminate callback; finish() clears the record only for its own id; cancel() takes the callback
 * out under the lock and calls it outside. Each change ends in notifyChanged().
 */
#include "agent/ProcessTracker.h"

#include "core/AppThread.h"

#include <QThread>

namespace zd {

ProcessTracker::ProcessTracker(QObject *parent) : QObject(parent) {}

ProcessTracker &ProcessTracker::shared()
{
    // Tools may ask first, from a worker: the tracker still belongs to the application's thread,
    // where the chat screen listens.
    static ProcessTracker *instance = onApplicationThread(new ProcessTracker);
    return *instance;
}

bool ProcessTracker::isRunning() const
{
    std::lock_guard lock(mutex_);
    // An entry begun with an empty callback reads as not running, though currentToolName() still
    // names it.
    return current_ != 0 && static_cast<bool>(terminate_);
}

QString ProcessTracker::currentToolName() const
{
    std::lock_guard lock(mutex_);
    return toolName_;
}

void ProcessTracker::cancel()
{
    std::function<void()> terminate;
    {
        std::lock_guard lock(mutex_);
        if (current_ == 0)
            return;
        // The callback runs after the lock is released, so a terminate that calls back into the
        // tracker does not block on mutex_.
        terminate = std::move(terminate_);
        terminate_ = nullptr;
        toolName_.clear();
        current_ = 0;
    }
    if (terminate)
        terminate();
    notifyChanged();
}

quint64 ProcessTracker::begin(const QString &toolName, std::function<void()> terminate)
{
    quint64 entry = 0;
    {
        std::lock_guard lock(mutex_);
        // Ids start at 1, leaving 0 for idle, so finish(0) never clears anything.
        entry = ++lastEntry_;
        current_ = entry;
        toolName_ = toolName;
        terminate_ = std::move(terminate);
    }
    notifyChanged();
    return entry;
}

void ProcessTracker::finish(quint64 entry)
{
    {
        std::lock_guard lock(mutex_);
        // For example, entry 1 replaced by begin() returning 2: finish(1) returns here and entry 2
        // stays.
        if (entry == 0 || entry != current_)
            return;
        current_ = 0;
        toolName_.clear();
        terminate_ = nullptr;
    }
    notifyChanged();
}

void ProcessTracker::notifyChanged()
{
    // Off the tracker's thread the emit is queued to that thread's event loop.
    if (QThread::currentThread() == thread())
        emit changed();
    else
        QMetaObject::invokeMethod(
            this, [this] { emit changed(); }, Qt::QueuedConnection);
}

} // namespace zd
