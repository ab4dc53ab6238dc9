#include "support/LoopbackSocket.h"

#include "core/net/LoopbackPort.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zd::test {

LoopbackSocket::LoopbackSocket(Mode mode)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0 from the value-initialisation, so bind takes a port the system chooses;
    // getsockname then reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        (mode == Listening && ::listen(fd_, 16) != 0) ||
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // Any failing step closes the socket, leaving isOpen() false and port 0.
        close();
        return;
    }
    port_ = ntohs(address.sin_port);
}

LoopbackSocket::~LoopbackSocket()
{
    close();
}

void LoopbackSocket::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

quint16 freeLoopbackPort(int count)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        // The first port is in 20000 to 31999; with count above 1, the run can go past that, e.g.
        // first 31999 and count 3 checks up to 32001.
        const auto first = static_cast<quint16>(20000 + QRandomGenerator::global()->bounded(12000));
        bool free = true;
        for (int i = 0; i < count && free; ++i)
            free = loopbackPortIsFree(static_cast<quint16>(first + i)).value_or(false);
        if (free)
            return first;
    }
    ADD_FAILURE() << "no free loopback port found";
    return 0;
}

} // namespace zd::test
