#include "bridge/PeriodicTask.h"

namespace zd {

PeriodicTask::PeriodicTask(std::chrono::milliseconds interval, std::function<void()> fn)
{
    thread_ = std::jthread([this, interval, fn = std::move(fn)](std::stop_token stop) {
        auto next = std::chrono::steady_clock::now() + interval;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait_until(lock, stop, next, [] { return false; });
                if (stop.stop_requested())
                    return;
            }
            fn();
            next += interval;
            // A run that took longer than the interval is not made up for with a burst.
            const auto now = std::chrono::steady_clock::now();
            if (next < now)
                next = now + interval;
        }
    });
}

PeriodicTask::~PeriodicTask()
{
    thread_.request_stop();
    thread_.join();
}

} // namespace zd
