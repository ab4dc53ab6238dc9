#pragma once

#include "bridge/Socket.h"

#include <QByteArray>

#include <memory>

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
