#pragma once

#include <mutex>
#include <stop_token>

namespace zd {

// Waits for a process-wide run lock, so that runs of a macro follow one another; a stop
// requested while waiting ends the wait with zd::Cancelled.
std::unique_lock<std::timed_mutex> waitForRunLock(std::timed_mutex &lock, const std::stop_token &stop);

// The run lock of `Macro`: one per macro type in the process.
template <typename Macro> std::unique_lock<std::timed_mutex> waitForRunOf(const std::stop_token &stop)
{
    static std::timed_mutex lock;
    return waitForRunLock(lock, stop);
}

} // namespace zd
