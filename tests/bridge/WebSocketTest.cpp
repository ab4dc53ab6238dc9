/*
 * Checks the bridge's WebSocket layer. It covers the handshake reply, the frame writer's length
 * forms and the frame reader over real socket pairs. It also covers WSPeer: sending from many
 * threads, its hook before a blocking send, closing, and failure reporting. Frames come from
 * clientFrame, which can mask a payload and force a length form, and are read back through
 * readerOn, optionally with a message size limit. Each reader test writes its whole stream and
 * shuts down writing, so a final readFrame that returns empty marks a clean end.
 */
#include "BridgeTestSupport.h"

#include "bridge/WSPeer.h"
#include "bridge/WebSocket.h"

#include <QList>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace zd;
using namespace zd::test;

namespace {

// A fixed mask keeps masked frames the same on every run.
constexpr std::array<quint8, 4> kMask{0x37, 0xfa, 0x21, 0x3d};

// Bytes follow the index, for example 7 at index 0 and 38 at index 1, so a shifted or lost byte
// fails the comparison.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return bytes;
}

TEST(WebSocketHandshake, AcceptKeyOfTheProtocolSample)
{
    EXPECT_EQ(ws::acceptKey(QStringLiteral("dGhlIHNhbXBsZSBub25jZQ==")), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // The reply places the same accept key into fixed 101 header lines and ends with an empty
    // line.
    EXPECT_EQ(ws::handshakeReply(QStringLiteral("dGhlIHNhbXBsZSBub25jZQ==")),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

struct HeaderCase {
    qsizetype length;
    QByteArray header;
};

TEST(WebSocketFrameWriter, LengthFormsAtTheirBoundaries)
{
    // Payloads of up to 125 bytes keep their length in the second byte; 126 to 65535 use the
    // marker 126 plus two bytes; 65536 and above use 127 plus eight bytes.
    const QList<HeaderCase> cases = {
        {0, QByteArray::fromHex("8100")},
        {125, QByteArray::fromHex("817d")},
        {126, QByteArray::fromHex("817e007e")},
        {65535, QByteArray::fromHex("817effff")},
        {65536, QByteArray::fromHex("817f0000000000010000")},
    };
    for (const HeaderCase &c : cases) {
        const QByteArray payload = patterned(c.length);
        const QByteArray frame = ws::encodeFrame(ws::kText, payload);
        EXPECT_EQ(frame.left(c.header.size()), c.header) << c.length;
        // The size check shows these server frames carry no mask: the header is followed directly
        // by the payload.
        EXPECT_EQ(frame.size(), c.header.size() + c.length);
        EXPECT_TRUE(frame.endsWith(payload));
    }
    EXPECT_EQ(ws::encodeFrame(ws::kPong, "hi"), QByteArray::fromHex("8a026869"));
}

struct FrameCase {
    const char *name;
    QByteArray payload;
    bool masked;
    int lengthForm; // 0: smallest, 126, 127
};

// Masked and unmasked frames with 7-, 16- and 64-bit lengths read back to the same payload,
// here through a real socket pair with a writer thread (the larger ones exceed its buffer).
TEST(WebSocketFrameReader, MaskedAndUnmaskedFramesOfEveryLengthForm)
{
    const QList<FrameCase> cases = {
        {"short unmasked", "hello", false, 0},
        {"short masked", "hello", true, 0},
        {"empty masked", "", true, 0},
        {"16-bit unmasked", patterned(300), false, 0},
        {"16-bit masked", patterned(65535), true, 0},
        {"64-bit masked", patterned(70000), true, 0},
        {"64-bit unmasked", patterned(200000), false, 0},
        {"short payload in a 64-bit length", "tiny", true, 127},
        {"short payload in a 16-bit length", "tiny", false, 126},
    };
    for (const FrameCase &c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair = makeSocketPair();
        // The larger frames exceed the socket buffer, so sendAll has to run beside the reader or
        // it would block forever.
        std::thread writer([&] {
            const auto mask = c.masked ? std::optional(kMask) : std::nullopt;
            pair.far->sendAll(clientFrame(ws::kBinary, c.payload, true, mask, c.lengthForm));
            pair.far->shutdownWrite();
        });
        auto reader = readerOn(pair.near);
        const std::optional<ws::Message> message = reader->readFrame();
        writer.join();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->opcode, ws::kBinary);
        EXPECT_TRUE(message->payload == c.payload);
        // After the one frame and the shutdown, a second read returns empty.
        EXPECT_FALSE(reader->readFrame());
    }
}

TEST(WebSocketFrameReader, ControlFrameBetweenFragmentsComesOutFirst)
{
    SocketPair pair = makeSocketPair();
    // The ping arrives between fragments of a text message and is returned at once. The fragments
    // are held and joined when the final continuation arrives. The unmasked fourth fragment shows
    // the reader does not insist on a mask.
    const QByteArray stream = clientFrame(ws::kText, "one ", false, kMask) + clientFrame(ws::kPing, "p", true, kMask) +
                              clientFrame(ws::kContinuation, "two ", false, kMask) +
                              clientFrame(ws::kContinuation, "three", true) + clientFrame(ws::kClose, "", true, kMask);
    ASSERT_TRUE(pair.far->sendAll(stream));
    pair.far->shutdownWrite();
    auto reader = readerOn(pair.near);

    std::optional<ws::Message> m = reader->readFrame();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->opcode, ws::kPing);
    EXPECT_EQ(m->payload, "p");
    m = reader->readFrame();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->opcode, ws::kText);
    EXPECT_EQ(m->payload, "one two three");
    m = reader->readFrame();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->opcode, ws::kClose);
    EXPECT_FALSE(reader->readFrame());
}

TEST(WebSocketFrameReader, NewMessageReplacesAnUnfinishedOne)
{
    SocketPair pair = makeSocketPair();
    ASSERT_TRUE(pair.far->sendAll(clientFrame(ws::kText, "lost", false) + clientFrame(ws::kText, "kept", true) +
                                  clientFrame(ws::kContinuation, "orphan", true)));
    pair.far->shutdownWrite();
    auto reader = readerOn(pair.near);
    std::optional<ws::Message> m = reader->readFrame();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->payload, "kept");
    m = reader->readFrame();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->opcode, ws::kContinuation); // a continuation without a start comes out as opcode 0
    EXPECT_EQ(m->payload, "orphan");
}

struct BadStreamCase {
    const char *name;
    QByteArray bytes;
};

TEST(WebSocketFrameReader, InvalidOrCutFramesEndTheReading)
{
    // The reader is limited to 1024 bytes. A single 1025-byte frame exceeds it, and so do two
    // 600-byte fragments joined into 1200, which shows the limit applies to the whole message.
    // Each stream must end with eof set.
    const QList<BadStreamCase> cases = {
        {"64-bit length with its top bit set", QByteArray::fromHex("827f8000000000000001") + "x"},
        {"stream ends inside the length", QByteArray::fromHex("827e00")},
        {"stream ends inside the mask", QByteArray::fromHex("8185aabb")},
        {"stream ends inside the payload", QByteArray::fromHex("8105") + "abc"},
        {"one byte only", QByteArray::fromHex("81")},
        {"message over the size limit", QByteArray::fromHex("827e0401") + QByteArray(1025, 'x')},
        {"fragments over the size limit",
         clientFrame(ws::kText, QByteArray(600, 'a'), false) + clientFrame(ws::kContinuation, QByteArray(600, 'b'))},
    };
    for (const BadStreamCase &c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair = makeSocketPair();
        ASSERT_TRUE(pair.far->sendAll(c.bytes));
        pair.far->shutdownWrite();
        auto reader = readerOn(pair.near, 1024);
        EXPECT_FALSE(reader->readFrame());
        EXPECT_TRUE(reader->eof());
    }
}

// Four threads each send 150 frames of growing size. The reader tells senders apart by fill
// character and expects lengths of 100, 103, 106 and so on from each, so interleaved bytes or
// reordering within one sender fail the test.
TEST(WSPeer, FramesOfConcurrentSendersArriveWhole)
{
    SocketPair pair = makeSocketPair();
    auto peer = std::make_shared<WSPeer>(pair.near);
    constexpr int kThreads = 4;
    constexpr int kFrames = 150;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&peer, t] {
            for (int i = 0; i < kFrames; ++i)
                peer->sendFrame(ws::kText, QByteArray(100 + i * 3, static_cast<char>('a' + t)));
        });
    }
    auto reader = readerOn(pair.far);
    std::map<char, int> counts;
    for (int n = 0; n < kThreads * kFrames; ++n) {
        const std::optional<ws::Message> m = reader->readFrame();
        ASSERT_TRUE(m);
        ASSERT_EQ(m->opcode, ws::kText);
        const char c = m->payload.at(0);
        // For example, the third frame seen from thread 1 must be 106 bytes of b.
        EXPECT_EQ(m->payload, QByteArray(100 + counts[c] * 3, c)); // whole, in each sender's order
        ++counts[c];
    }
    for (std::thread &t : senders)
        t.join();
}

// The hook before a wait runs only when the frame cannot leave at once: a frame the buffer
// takes goes without it; one that a peer that stops reading leaves waiting runs it once first
// (the send then ends at the send time-out and is reported).
TEST(WSPeer, TheHookBeforeAWaitRunsOnlyWhenTheSendWouldWait)
{
    SocketPair pair = makeSocketPair();
    // The 200 ms send timeout bounds the large send below, which the far side never reads.
    pair.near->setSendTimeout(std::chrono::milliseconds(200));
    std::vector<QString> lines;
    WSPeer peer(pair.near, [&](const QString &line) { lines.push_back(line); });
    int hooks = 0;
    peer.sendFrame(ws::kText, "fits", [&] { ++hooks; });
    EXPECT_EQ(hooks, 0);
    EXPECT_EQ(readerOn(pair.far)->readFrame()->payload, "fits");

    // 8 << 20 is 8388608 bytes, the size the log line reports next to op=2, the binary opcode.
    peer.sendFrame(ws::kBinary, patterned(8 << 20), [&] { ++hooks; }); // far more than the buffers hold
    EXPECT_EQ(hooks, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("send FAILED (op=2, 8388608B): ")))
        << lines.front().toStdString();
}

TEST(WSPeer, ClosedPeerSendsAndLogsNothingAndEndsTheReader)
{
    SocketPair pair = makeSocketPair();
    std::vector<QString> lines;
    WSPeer peer(pair.near, [&](const QString &line) { lines.push_back(line); });
    auto nearReader = readerOn(pair.near);
    // close() must wake this reader, which is blocked on the same socket.
    std::thread reading([&] { EXPECT_FALSE(nearReader->readFrame()); }); // woken by close()
    peer.close();
    reading.join();
    peer.sendFrame(ws::kText, "after close");
    // A send and a second close after closing do nothing and log nothing, and the far side sees
    // only the end of the stream.
    peer.close();
    EXPECT_TRUE(peer.isClosed());
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(readUntilClosed(*pair.far).isEmpty());
}

TEST(WSPeer, FailedSendIsReportedAndThePeerStaysOpen)
{
    SocketPair pair = makeSocketPair();
    std::vector<QString> lines;
    WSPeer peer(pair.near, [&](const QString &line) { lines.push_back(line); });
    pair.far->close();
    // With the far end closed, the send fails and logs op=1, 5B and an error text after the
    // prefix, yet the peer is not marked closed.
    peer.sendFrame(ws::kText, "hello");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("send FAILED (op=1, 5B): "))) << lines[0].toStdString();
    EXPECT_GT(lines[0].size(), QStringLiteral("send FAILED (op=1, 5B): ").size());
    EXPECT_FALSE(peer.isClosed());
}

} // namespace
