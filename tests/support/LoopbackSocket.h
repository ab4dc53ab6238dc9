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

// A loopback port p such that p and the `count - 1` ports after it can be bound right now, picked
// at random below the kernel's ephemeral range (32768 and up): ports the system hands out to
// other sockets meanwhile (fake servers, clients) never land on it. A test failure and 0 when
// none is found.
quint16 freeLoopbackPort(int count = 1);

} // namespace zd::test
