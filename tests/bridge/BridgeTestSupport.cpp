/*
 * Provides helpers for the bridge wire tests: connected socket pairs, a byte source that caps how
 * much each receive returns, a Reader over a socket, hand-built client WebSocket frames, and a
 * drain that reads a socket until end of stream. A test writes bytes into one end of a pair, wraps
 * the other end in SplitSource or readerOn, and then drives the Reader.
 */
#include "BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/socket.h>

namespace zd::test {

SocketPair makeSocketPair()
{
    int fds[2];
    // SOCK_STREAM keeps bytes in order and reports end of stream after the peer shuts down
    // writing, which the reader tests rely on.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return {std::make_shared<Socket>(fds[0]), std::make_shared<Socket>(fds[1])};
}

qsizetype SplitSource::receive(char *into, qsizetype max)
{
    // Example: first 3, later 5, max 4096 gives receives of at most 3, then 5, 5, and so on; a max
    // of 2 lowers the cap to 2. The outer max keeps the request at one byte or more even when a
    // cap or max is zero.
    const qsizetype limit = std::max<qsizetype>(1, std::min(max, started_ ? later_ : first_));
    started_ = true;
    return socket_->receive(into, static_cast<size_t>(limit));
}

std::unique_ptr<Reader> readerOn(std::shared_ptr<const Socket> socket, qint64 maxMessageBytes)
{
    return std::make_unique<Reader>(std::make_unique<SocketSource>(std::move(socket)), maxMessageBytes);
}

QByteArray clientFrame(quint8 opcode, const QByteArray &payload, bool fin, std::optional<std::array<quint8, 4>> mask,
                       int forceLength)
{
    QByteArray frame;
    frame.append(static_cast<char>((fin ? 0x80 : 0) | opcode));
    const quint64 n = static_cast<quint64>(payload.size());
    const quint8 maskBit = mask ? 0x80 : 0;
    // Smallest form by default: under 126 in the 7-bit field, 126 to 65535 as 126 plus two
    // big-endian bytes, otherwise 127 plus eight. A 300-byte payload gives 126, then 0x01 0x2C.
    if (forceLength == 127 || (forceLength == 0 && n >= 65536)) {
        frame.append(static_cast<char>(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(static_cast<char>((n >> shift) & 0xFF));
    } else if (forceLength == 126 || (forceLength == 0 && n >= 126)) {
        frame.append(static_cast<char>(maskBit | 126));
        frame.append(static_cast<char>((n >> 8) & 0xFF));
        frame.append(static_cast<char>(n & 0xFF));
    } else {
        frame.append(static_cast<char>(maskBit | n));
    }
    if (mask) {
        for (quint8 m : *mask)
            frame.append(static_cast<char>(m));
        // Each payload byte is XORed with key byte i % 4, so with key {1,2,3,4} byte 4 uses 1
        // again.
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame.append(static_cast<char>(payload[i] ^ (*mask)[i % 4]));
    } else {
        frame.append(payload);
    }
    return frame;
}

QByteArray readUntilClosed(const Socket &socket)
{
    QByteArray all;
    char buffer[65536];
    for (;;) {
        const ssize_t n = socket.receive(buffer, sizeof buffer);
        // Zero (peer closed) or a negative error both end the loop and return what was gathered so
        // far.
        if (n <= 0)
            return all;
        all.append(buffer, n);
    }
}

} // namespace zd::test
