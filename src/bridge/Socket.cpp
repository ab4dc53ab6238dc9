#include "bridge/Socket.h"

#include "core/Error.h"

#include <QString>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zd {

namespace {

[[noreturn]] void throwSocketError(const char *what, int error)
{
    // The message reads "what: strerror text", and the code is the raw errno.
    throw Error(QStringLiteral("Socket"), error,
                QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
}

sockaddr_in loopbackAddress(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

Socket::~Socket()
{
    close();
}

Socket::Socket(Socket &&other) noexcept : fd_(other.fd_)
{
    // Emptying the source keeps its destructor from closing the descriptor now owned here.
    other.fd_ = -1;
}

Socket &Socket::operator=(Socket &&other) noexcept
{
    // Without the self check, close() would shut this descriptor and the copy that follows would
    // then fetch -1 from itself.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Socket Socket::listenLoopback(quint16 port, int backlog)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throwSocketError("bind", errno);
    // Wrapping the descriptor at once means a throw from bind or listen closes it through the
    // destructor.
    Socket socket(fd);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in address = loopbackAddress(port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        throwSocketError("bind", errno);
    if (::listen(fd, backlog) != 0)
        throwSocketError("listen", errno);
    return socket;
}

Socket Socket::connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throwSocketError("socket", errno);
    Socket socket(fd);
    const sockaddr_in address = loopbackAddress(port);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        throwSocketError("connect", errno);
    return socket;
}

std::optional<Socket> Socket::accept() const
{
    for (;;) {
        // accept4 with SOCK_CLOEXEC sets close-on-exec atomically, with no window in which another
        // thread's exec could inherit the descriptor.
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            return Socket(fd);
        // A connection that was reset before it was taken is not the listener's failure.
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
            continue;
        // Any other error, such as a listener that was shut down or closed, or too many open
        // descriptors, ends with nothing, and errno still describes it.
        return std::nullopt;
    }
}

quint16 Socket::localPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // Returns 0 when the address cannot be read; an unbound socket also reports 0.
    if (::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

ssize_t Socket::receive(char *into, size_t max) const
{
    for (;;) {
        // The result is recv's: a byte count, 0 when the peer closed, or -1 with errno set, which
        // includes a receive timeout from SO_RCVTIMEO.
        const ssize_t n = ::recv(fd_, into, max, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

bool Socket::sendAll(QByteArrayView bytes, int *error) const
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error rather than a SIGPIPE
        // that would end the process. Short sends are continued: 10000 bytes accepted as 6000
        // leave 4000 for the next call.
        const ssize_t n = ::send(fd_, data, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = errno;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// Never waits. It stops at the first EAGAIN or error and returns how much went out, which may be
// less than the size, or 0.
qsizetype Socket::sendNow(QByteArrayView bytes) const
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd_, bytes.data() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        sent += n;
    }
    return sent;
}

bool Socket::hasPendingInput() const
{
    char byte;
    // MSG_PEEK leaves the byte in the socket for a later receive. A closed peer (0) and no data or
    // an error (-1) both give false.
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0;
}

void Socket::shutdown() const
{
    // Ends both directions but keeps the descriptor open until close().
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

void Socket::shutdownWrite() const
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_WR);
}

void Socket::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Half-closes the write side so the peer sees the end of the reply, then reads and discards
// whatever the peer still sends. This stops when the peer closes, on an error, or at the deadline,
// and only then closes the socket. Closing with unread input pending would make the kernel send a
// reset, which can discard the reply before the peer reads it.
void Socket::lingeringClose(std::chrono::milliseconds linger)
{
    if (fd_ < 0)
        return;
    shutdownWrite();
    const auto deadline = std::chrono::steady_clock::now() + linger;
    char scratch[16384];
    for (;;) {
        // The remaining time is recomputed on each pass, so repeated reads and EINTR never stretch
        // the wait past the deadline. For example, with a 2000 ms linger and 1500 ms spent, poll
        // waits at most 500 ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // 0 means the wait ran out, and below 0 means poll failed.
        if (ready <= 0)
            break;
        // Reaching 0 means the peer has finished sending, so the close can proceed without losing
        // the reply.
        if (receive(scratch, sizeof scratch) <= 0)
            break;
    }
    close();
}

namespace {

void setTimeout(int fd, int option, std::chrono::milliseconds timeout)
{
    // For example, 2500 ms becomes tv_sec 2 and tv_usec 500000. A timeout of 0 means a call waits
    // without limit.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

} // namespace

void Socket::setSendTimeout(std::chrono::milliseconds timeout) const
{
    setTimeout(fd_, SO_SNDTIMEO, timeout);
}

void Socket::setReceiveTimeout(std::chrono::milliseconds timeout) const
{
    setTimeout(fd_, SO_RCVTIMEO, timeout);
}

void Socket::setNoDelay() const
{
    // Disables Nagle's algorithm, so small writes such as short frames go out at once instead of
    // waiting to be combined.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace zd
