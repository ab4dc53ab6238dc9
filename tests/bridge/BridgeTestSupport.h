#pragma once

#include "bridge/ByteSource.h"
#include "bridge/Reader.h"
#include "bridge/Socket.h"

#include <QByteArray>

#include <array>
#include <memory>
#include <optional>

namespace zd::test {

// Two connected stream sockets (a socketpair): what one sends, the other receives.
struct SocketPair {
    std::shared_ptr<Socket> near;
    std::shared_ptr<Socket> far;
};
SocketPair makeSocketPair();

// A source over a real socket whose first receive returns at most `first` bytes and every later
// one at most `later`: makes a reader see the input cut at a chosen place.
class SplitSource : public ByteSource {
public:
    SplitSource(std::shared_ptr<const Socket> socket, qsizetype first, qsizetype later)
        : socket_(std::move(socket)), first_(first), later_(later)
    {
    }
    qsizetype receive(char *into, qsizetype max) override;

private:
    std::shared_ptr<const Socket> socket_;
    qsizetype first_;
    qsizetype later_;
    bool started_ = false;
};

// A reader over the socket, receiving as the kernel delivers.
std::unique_ptr<Reader> readerOn(std::shared_ptr<const Socket> socket,
                                 qint64 maxMessageBytes = Reader::kDefaultMaxMessageBytes);

// A frame as a client writes it: masked when a key is given, FIN as chosen, the smallest length
// form unless `forceLength` asks for 126 (16-bit) or 127 (64-bit).
QByteArray clientFrame(quint8 opcode, const QByteArray &payload, bool fin = true,
                       std::optional<std::array<quint8, 4>> mask = std::nullopt, int forceLength = 0);

// Reads everything the socket delivers until the peer closes it.
QByteArray readUntilClosed(const Socket &socket);

} // namespace zd::test
