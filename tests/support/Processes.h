#pragma once

#include <QtGlobal>

namespace zd::test {

// Whether the process has ended: gone, or a zombie nobody has reaped yet (either way it runs
// no more and holds no port or file).
bool processIsGone(qint64 pid);

} // namespace zd::test
