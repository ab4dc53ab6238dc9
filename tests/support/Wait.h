#pragma once

#include <QFuture>

#include <functional>

namespace zd::test {

// Runs the event loop until `done` holds, checking it after every pass. A wait that runs out
// records a test failure and answers false, so a caller may also stop the test with
// ASSERT_TRUE(waitUntil(...)). The limit is generous: it only matters when something is broken.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 30000);

// Waits until the future has finished (see waitUntil).
template <typename T> bool await(const QFuture<T> &future, int timeoutMs = 30000)
{
    return waitUntil([&] { return future.isFinished(); }, timeoutMs);
}

} // namespace zd::test
