// What the bridge server relies on from its loopback sockets.
#include "BridgeTestSupport.h"

#include "bridge/Socket.h"

#include <gtest/gtest.h>

#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

using namespace zd;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

// Reads the option back from the kernel and converts the timeval to milliseconds. If getsockopt
// fails, the test records a failure, but the zeroed value is still returned.
std::chrono::milliseconds timeoutOf(const Socket &socket, int option)
{
    timeval tv{};
    socklen_t length = sizeof tv;
    EXPECT_EQ(::getsockopt(socket.fd(), SOL_SOCKET, option, &tv, &length), 0);
    return std::chrono::milliseconds(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

bool noDelay(const Socket &socket)
{
    int value = 0;
    socklen_t length = sizeof value;
    EXPECT_EQ(::getsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
    // Any nonzero value means TCP_NODELAY is on.
    return value != 0;
}

// The server sets these once on its listener instead of on every connection.
TEST(LoopbackSocket, AcceptedConnectionsTakeTheListenersOptions)
{
    Socket listener = Socket::listenLoopback(0);
    listener.setSendTimeout(30s);
    listener.setNoDelay();
    listener.setReceiveTimeout(1500ms);
    Socket client = Socket::connectLoopback(listener.localPort());
    // Only the accepted socket is checked, so these pass only if accept carried the listener's
    // options over.
    std::optional<Socket> accepted = listener.accept();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(timeoutOf(*accepted, SO_SNDTIMEO), 30s);
    EXPECT_TRUE(noDelay(*accepted));
    EXPECT_EQ(timeoutOf(*accepted, SO_RCVTIMEO), 1500ms);
    // A zero timeout reads back as 0, which the test relies on to mean waiting without limit.
    accepted->setReceiveTimeout(0ms);
    EXPECT_EQ(timeoutOf(*accepted, SO_RCVTIMEO), 0ms);
}

TEST(LoopbackSocket, AReceiveTimeoutEndsAWaitForAConnection)
{
    Socket listener = Socket::listenLoopback(0);
    listener.setReceiveTimeout(100ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(listener.accept());
    // An empty result with errno EAGAIN marks the timeout rather than an error.
    EXPECT_EQ(errno, EAGAIN);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The 90 ms floor allows for timer granularity; the 5 s ceiling only catches an accept that
    // blocked.
    EXPECT_GE(waited, 90ms);
    EXPECT_LT(waited, 5s);
}

// sendNow() never waits: it sends what the buffers take, and the rest can follow later.
TEST(LoopbackSocket, SendNowTakesWhatFitsAndTheRestFollowsInOrder)
{
    Socket listener = Socket::listenLoopback(0);
    Socket client = Socket::connectLoopback(listener.localPort());
    std::optional<Socket> accepted = listener.accept();
    ASSERT_TRUE(accepted);
    // 16 MiB is far more than the loopback buffers hold, so sendNow must stop short. The
    // index-based pattern makes any reordered or lost byte show up in the final comparison.
    QByteArray bytes(16 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 / 3);

    const auto start = std::chrono::steady_clock::now();
    const qsizetype sent = accepted->sendNow(bytes); // nobody reads yet
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, bytes.size());

    // sendAll blocks until the client drains the buffers, so it runs on another thread;
    // shutdownWrite gives readUntilClosed its end.
    std::thread rest([&] {
        EXPECT_TRUE(accepted->sendAll(QByteArrayView(bytes).sliced(sent)));
        accepted->shutdownWrite();
    });
    const QByteArray received = readUntilClosed(client);
    rest.join();
    EXPECT_TRUE(received == bytes);
}

} // namespace
