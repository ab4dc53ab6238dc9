#pragma once

#include <mutex>
#include <stop_token>

namespace zd {

// Waits for a macro's process-wide run lock, so that runs of the macro follow one another; a
// stop requested while waiting ends the wait with zd::Cancelled.
std::unique_lock<std::timed_mutex> waitForRunLock(std::timed_mutex &lock, const std::stop_token &stop);

} // namespace zd
