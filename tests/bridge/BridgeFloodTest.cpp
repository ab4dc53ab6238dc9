// The bridge server under local abuse: connections that hold places without making a request
// must not keep the program's own calls, or the extension, out.
#include "support/BridgeFlood.h"
#include "support/BridgeServerSupport.h"
#include "support/TempHome.h"

#include "bridge/InChromeServer.h"
#include "bridge/RpcMethods.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

struct FloodCase {
    const char *name;
    BridgeFlood::Kind kind;
    friend void PrintTo(const FloodCase &c, std::ostream *os) { *os << c.name; }
};

class BridgeFloodTest : public TempHomeTest, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(BridgeFloodTest, CallsAndTheExtensionKeepBeingServedWhileTheFloodHoldsEveryPlace)
{
    // The program's limits; the clocks shortened so that the flood's connections come and go.
    InChromeServerConfig config = anyPortConfig();
    config.firstByteTimeout = 500ms;
    config.headTimeout = 2s;
    config.bodyTimeout = 2s;
    InChromeServer server(config);
    server.start();
    ASSERT_TRUE(server.isRunning());
    const quint16 port = server.port();

    // As many connections as there are places for requests still being sent, one body byte
    // every second (never long enough without data for the idle limit).
    BridgeFlood flood(port, GetParam().kind, config.maxReading, 1s);
    while (flood.opened() < config.maxReading)
        std::this_thread::yield();

    // The calls' limit only ends a hung test: on a loaded machine a call may wait seconds for
    // its place.
    for (int call = 0; call < 40; ++call) {
        const auto sent = std::chrono::steady_clock::now();
        const HttpResponse response = rpcRequest(port, server.token(), RpcMethods::kDaemonStatus, {}, 2min);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        ASSERT_EQ(response.status, 200) << "call " << call << " after " << took.count() << " ms";
        ASSERT_TRUE(replyObject(response).value(QStringLiteral("ok")).toBool()) << "call " << call;
    }

    // The extension pairs and greets in the middle of it.
    NodePeerHost peers(ZD_SOURCE_DIR, port);
    ASSERT_TRUE(peers.ready()) << peers.problem().toStdString();
    EXPECT_TRUE(peers.pair());
    EXPECT_TRUE(peers.connectAndGreet(QStringLiteral("ext")));
    EXPECT_TRUE(server.statusDict().value(QStringLiteral("connected")).toBool());
    const HttpResponse after = rpcRequest(port, server.token(), RpcMethods::kDaemonStatus, {}, 2min);
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(replyObject(after).value(QStringLiteral("result")).toObject().value(QStringLiteral("peers")).toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Floods, BridgeFloodTest,
                         ::testing::Values(FloodCase{"IdleConnections", BridgeFlood::Kind::Idle},
                                           FloodCase{"SlowBodies", BridgeFlood::Kind::SlowBody}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
