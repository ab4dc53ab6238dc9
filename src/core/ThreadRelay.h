#pragma once

#include <QMetaObject>

#include <functional>
#include <mutex>

namespace zd {

// Hands work from worker threads to a QObject's own thread, in call order, without waiting.
// Workers hold the relay by shared pointer and may outlive the object: the object detaches the
// relay when it goes (its destructor), and what is handed over afterwards is dropped, as are
// calls still queued for it.
template <typename T> class ThreadRelay {
public:
    explicit ThreadRelay(T *target) : target_(target) {}

    void post(std::function<void(T &)> fn)
    {
        std::lock_guard lock(mutex_);
        if (!target_)
            return;
        T *target = target_;
        QMetaObject::invokeMethod(
            target, [target, fn = std::move(fn)] { fn(*target); }, Qt::QueuedConnection);
    }

    void detach()
    {
        std::lock_guard lock(mutex_);
        target_ = nullptr;
    }

private:
    std::mutex mutex_;
    T *target_;
};

} // namespace zd
