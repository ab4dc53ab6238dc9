#pragma once

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zd::test {

// The environment variable that hands a program under test the gate of a HeldFile.
inline constexpr const char *kHeldGateVariable = "ZD_TEST_HELD_GATE";

// Waits at the gate, a named pipe: until nobody holds it open for writing any more. Returns at
// once when there is no gate, or nobody holds it.
inline void waitAtHeldGate(const QByteArray &gate)
{
    // Without waiting for a writer: a gate already let go has none and never will.
    const int fd = ::open(gate.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        for (;;) {
            char byte;
            const ssize_t n = ::read(fd, &byte, 1);
            if (n > 0 || (n < 0 && errno == EINTR))
                continue;
            break; // the end: the holder let go
        }
    }
    ::close(fd);
}

} // namespace zd::test
