#pragma once

#include "bridge/Socket.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

// Where a Reader gets its bytes from: one blocking receive at a time.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Waits for bytes and copies at most `max` of them into `into`: the count, 0 at the end of
    // the stream, a negative value on an error (both end the reading for good).
    virtual qsizetype receive(char *into, qsizetype max) = 0;
};

// Receives from a connected socket, which it shares with the connection's writers.
class SocketSource : public ByteSource {
public:
    explicit SocketSource(std::shared_ptr<const Socket> socket) : socket_(std::move(socket)) {}
    qsizetype receive(char *into, qsizetype max) override;

private:
    std::shared_ptr<const Socket> socket_;
};

// Receives from a connected socket within time limits: a deadline for everything still to come
// (the whole request head or body, the greeting of a WebSocket peer), an earlier deadline for
// the first byte of all, and an idle limit for each receive (a request body). A limit that
// passes ends the stream like an error.
// The limits may be changed between receives by the reading thread; a shutdown of the socket
// from another thread still wakes a waiting receive.
class TimedSocketSource : public ByteSource {
public:
    using Clock = std::chrono::steady_clock;

    explicit TimedSocketSource(std::shared_ptr<const Socket> socket) : socket_(std::move(socket)) {}
    qsizetype receive(char *into, qsizetype max) override;

    void setDeadline(Clock::time_point deadline) { deadline_ = deadline; }
    // While no byte has arrived yet, the stream ends at this point already.
    void setFirstByteDeadline(Clock::time_point deadline) { firstByte_ = deadline; }
    void setIdleLimit(std::chrono::milliseconds idle) { idle_ = idle; }
    // Runs once, before the first receive that has to wait for bytes (not when they are there).
    void setBeforeWait(std::function<void()> beforeWait) { beforeWait_ = std::move(beforeWait); }
    // No limit any more: receives wait until bytes come or the socket ends.
    void clearLimits()
    {
        deadline_.reset();
        firstByte_.reset();
        idle_.reset();
    }

private:
    // The deadline in force: the first byte's while none has come, else the general one.
    std::optional<Clock::time_point> deadline() const;
    qsizetype receiveWithin(char *into, qsizetype max);

    std::shared_ptr<const Socket> socket_;
    std::optional<Clock::time_point> deadline_;
    std::optional<Clock::time_point> firstByte_;
    std::optional<std::chrono::milliseconds> idle_;
    std::function<void()> beforeWait_;
    bool received_ = false;
};

// Serves fixed bytes in receives of at most `chunk` bytes, then the end of the stream: lets the
// fuzz targets cut input at arbitrary places without a socket.
class MemorySource : public ByteSource {
public:
    MemorySource(QByteArray bytes, qsizetype chunk) : bytes_(std::move(bytes)), chunk_(chunk > 0 ? chunk : 1) {}
    qsizetype receive(char *into, qsizetype max) override;

private:
    QByteArray bytes_;
    qsizetype chunk_;
    qsizetype offset_ = 0;
};

} // namespace zd
