#pragma once

#include <QtGlobal>

namespace zd::test {

// A TCP socket of the test's own on 127.0.0.1, on a port the system picks, closed when it goes
// out of scope. Bound only, its port stays taken but refuses connections; listening, a
// hand-made server accepts connections on it.
class LoopbackSocket {
public:
    enum Mode { BoundOnly, Listening };

    explicit LoopbackSocket(Mode mode);
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket &) = delete;
    LoopbackSocket &operator=(const LoopbackSocket &) = delete;

    // False when the socket could not be made, bound or set listening.
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    quint16 port() const { return port_; }
    // Closes the socket now (the port keeps its number for the test to use).
    void close();

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

// A loopback port nothing listens on right now (the system picked it, and it is free again).
quint16 freeLoopbackPort();

} // namespace zd::test
