#pragma once

#include <QtGlobal>

namespace zd::test {

// Whether the process has ended: gone, or a zombie nobody has reaped yet (either way it runs
// no more and holds no port or file).
bool processIsGone(qint64 pid);

// Waits for the process to end without running the event loop (as when the program that was
// to end it is gone): true once it has (see processIsGone), false when `timeoutMs` ran out.
bool waitForProcessEnd(qint64 pid, int timeoutMs = 30000);

// The process group the process belongs to; 0 when it is gone.
qint64 processGroupOf(qint64 pid);

} // namespace zd::test
