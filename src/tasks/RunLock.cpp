#include "tasks/RunLock.h"

#include "core/Error.h"

#include <chrono>

namespace zd {

// The lock is tried in 50 ms slices, with a cancellation check after each failed try, so a stop
// request ends the wait within about one slice.
std::unique_lock<std::timed_mutex> waitForRunLock(std::timed_mutex &lock, const std::stop_token &stop)
{
    std::unique_lock<std::timed_mutex> held(lock, std::defer_lock);
    while (!held.try_lock_for(std::chrono::milliseconds(50)))
        throwIfCancelled(stop);
    return held;
}

} // namespace zd
