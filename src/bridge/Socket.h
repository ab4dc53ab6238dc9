#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <optional>

#include <sys/types.h>

namespace zd {

// One TCP socket on the loopback interface, owned by this object and closed when it goes away.
//
// Threads: `shutdown()` and `sendAll()` may be called from any thread while the object lives
// (a shutdown wakes a thread blocked in a receive or a send on the same socket); `close()` and
// the destructor belong to the one owner, after every other user is done.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket();
    Socket(Socket &&other) noexcept;
    Socket &operator=(Socket &&other) noexcept;
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

    // A listening socket on 127.0.0.1:port (0: any free port) with SO_REUSEADDR, so that a
    // restart is not kept off its port by connections of the previous run still in TIME_WAIT.
    // Throws zd::Error (domain "Socket") with the system's text.
    static Socket listenLoopback(quint16 port, int backlog = 128);
    // A connected socket to 127.0.0.1:port; throws zd::Error (domain "Socket").
    static Socket connectLoopback(quint16 port);

    // Waits for the next connection on a listening socket; nothing when the listener was shut
    // down or failed.
    std::optional<Socket> accept() const;
    // The local port the socket is bound to; 0 when unknown.
    quint16 localPort() const;

    // One receive of at most `max` bytes, retried on EINTR: the count, 0 at the end of the
    // stream, -1 on an error (errno kept).
    ssize_t receive(char *into, size_t max) const;
    // Sends every byte (MSG_NOSIGNAL: a vanished peer gives EPIPE, never a signal). False on
    // failure, with the errno value in `error` when given.
    bool sendAll(QByteArrayView bytes, int *error = nullptr) const;

    // Sends what the kernel takes right now, without waiting for room (MSG_DONTWAIT, and
    // MSG_NOSIGNAL): the number of bytes sent, which is short of the whole on a full buffer or
    // a failure. Safe beside a blocked receive on another thread.
    qsizetype sendNow(QByteArrayView bytes) const;

    // Whether bytes sent by the peer wait in the kernel's receive buffer.
    bool hasPendingInput() const;

    // Ends both directions without releasing the descriptor: blocked receives return the end
    // of the stream, later sends fail. Safe from any thread.
    void shutdown() const;
    // Ends the sending direction only (the peer reads the end of the stream).
    void shutdownWrite() const;

    // Closes the descriptor now.
    void close();
    // A close for a reply written while the peer may still be sending: stop sending, read and
    // drop what arrives until the peer closes or `linger` has passed, then close. Closing at
    // once with unread bytes would make the kernel answer with a reset, and the peer could lose
    // the reply it has not read yet.
    void lingeringClose(std::chrono::milliseconds linger);

    // Bounds a blocking send (SO_SNDTIMEO), so a peer that stops reading cannot hold a sender
    // for ever.
    void setSendTimeout(std::chrono::milliseconds timeout) const;
    // Bounds a blocking receive or accept (SO_RCVTIMEO), which then fails with EAGAIN; 0 waits
    // without a limit. Accepted sockets inherit the listener's value.
    void setReceiveTimeout(std::chrono::milliseconds timeout) const;

    // Sends small writes at once instead of holding them back for the peer's acknowledgement
    // (TCP_NODELAY): a WebSocket carries many small messages each way.
    void setNoDelay() const;

private:
    int fd_ = -1;
};

} // namespace zd
