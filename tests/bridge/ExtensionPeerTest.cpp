// The bridge server with the Node.js stand-in for the browser extension, over real sockets.
#include "support/BridgeServerSupport.h"
#include "BridgeTestSupport.h"

#include "bridge/ExtensionHub.h"
#include "bridge/InChromeEventLog.h"
#include "bridge/InChromeServer.h"
#include "bridge/RpcEnvelope.h"
#include "bridge/RpcResults.h"
#include "bridge/Socket.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace zd;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

// QJsonObject::insert replaces any "name" already in the fields; NodePeerHost routes the command
// to the connection with that name.
QJsonObject cmd(const QString &name, QJsonObject fields)
{
    fields.insert("name", name);
    return fields;
}

// Tests change config_ before calling start(), which passes it to the server's constructor.
class ExtensionPeerTest : public TempHomeTest {
protected:
    // Starts the server with config_ and a peer host that has paired.
    void start()
    {
        // The server must be running before the peer host is built, since the host is given the
        // port the server reported.
        server_ = std::make_unique<InChromeServer>(config_);
        server_->start();
        ASSERT_TRUE(server_->isRunning());
        port_ = server_->port();
        token_ = server_->token();
        peers_ = std::make_unique<NodePeerHost>(ZD_SOURCE_DIR, port_);
        ASSERT_TRUE(peers_->ready()) << peers_->problem().toStdString();
        ASSERT_TRUE(peers_->pair());
    }

    QJsonObject health() const
    {
        // The "extension" member of the /health reply carries the roster counters the tests check.
        return replyObject(bridgeRequest(port_, "GET", "/health")).value("extension").toObject();
    }
    // Waits until the status object shows the expected value for the key.
    bool healthShows(const QString &key, int value)
    {
        // Repeats the /health request through waitUntil, because roster changes land after the
        // peer-side event that caused them.
        return waitUntil([&] { return health().value(key).toInt() == value; });
    }
    // One call through "/rpc"; the reply body as an object.
    QJsonObject call(const QString &method, const QJsonValue &params = QJsonObject())
    {
        // A 60 s limit on the HTTP exchange, longer than any call timeout these tests set.
        return replyObject(rpcRequest(port_, token_, method, params, 60s));
    }
    std::future<QJsonObject> callLater(const QString &method, const QJsonValue &params = QJsonObject())
    {
        // std::launch::async runs the call on its own thread so the test can drive peers while it
        // waits; the returned future's destructor waits for the call to finish.
        return std::async(std::launch::async, [this, method, params] { return call(method, params); });
    }
    // Which connection answered an eval.
    QString answeredBy(const QJsonObject &reply) { return reply.value("result").toObject().value("peer").toString(); }
    // Makes a connection live: any frame after the greeting counts.
    void speak(const QString &name)
    {
        // Any frame after the greeting makes a connection live; a status message is used here.
        ASSERT_TRUE(peers_->run(cmd(name, {{"cmd", "send"}, {"json", QJsonObject{{"type", "status"}}}})));
    }
    QString eventLog() const { return QString::fromUtf8(readFile(InChromeEventLog::path())); }
    // Waits until the event log holds the text: a line may be written just after the change that
    // a test waited for (the roster shrinks before "peer left" is logged).
    bool logShows(const QString &text)
    {
        return waitUntil([&] { return eventLog().contains(text); });
    }

    InChromeServerConfig config_ = anyPortConfig();
    std::unique_ptr<InChromeServer> server_;
    std::unique_ptr<NodePeerHost> peers_;
    quint16 port_ = 0;
    QString token_;
};

TEST_F(ExtensionPeerTest, PairsGreetsAndAnswersAForwardedEval)
{
    start();
    ASSERT_TRUE(peers_->run(cmd("a", {{"cmd", "connect"}, {"chromeVersion", "126.0.6478.126"}})));
    const std::optional<QJsonObject> ack = peers_->waitEvent("hello-ack", "a", 1s);
    ASSERT_TRUE(ack);
    // The acknowledgement must match these exact bytes, key order included.
    EXPECT_EQ(ack->value("raw").toString(), R"({"type":"hello-ack","daemonVersion":"0.1.0"})");

    QJsonObject status = health();
    EXPECT_EQ(status.value("connected"), true);
    EXPECT_EQ(status.value("peers"), 1);
    // Greeting alone does not make a peer live.
    EXPECT_EQ(status.value("livePeers"), 0);
    EXPECT_GE(status.value("connectedSinceMs").toInteger(-1), 0);

    const HttpResponse response =
        rpcRequest(port_, token_, "eval", QJsonObject{{"tabId", 3}, {"expression", "document.title"}});
    EXPECT_EQ(response.status, 200);
    const auto envelope = InChromeRpcEnvelope<inchrome::EvalResult>::read(response.body);
    EXPECT_TRUE(envelope.ok);
    ASSERT_TRUE(envelope.result);
    EXPECT_EQ(envelope.result->value.toString(), "document.title");

    const std::optional<QJsonObject> request = peers_->waitEvent("request", "a", 1s);
    ASSERT_TRUE(request);
    // The request id is 32 lowercase hex digits; params keys come out sorted, so "expression"
    // precedes "tabId".
    static const QRegularExpression wire(
        R"(^\{"type":"rpc-request","id":"[0-9a-f]{32}","method":"eval","params":\{"expression":"document\.title","tabId":3\}\}$)");
    EXPECT_TRUE(wire.match(request->value("raw").toString()).hasMatch())
        << request->value("raw").toString().toStdString();

    EXPECT_EQ(health().value("livePeers"), 1); // the answer was a frame
    const QString log = eventLog();
    EXPECT_TRUE(log.contains(" HELLO accepted chrome=126.0.6478.126 peers=1\n"));
    EXPECT_TRUE(log.contains(" rpc eval\n"));

    ASSERT_TRUE(peers_->run(cmd("a", {{"cmd", "close"}})));
    ASSERT_TRUE(healthShows("peers", 0));
    // logShows waits, since the roster shrinks before the line is written.
    EXPECT_TRUE(logShows(" peer left\n"));
}

// Eight greeted peers fill the roster here; p3 and p5 stay mute.
TEST_F(ExtensionPeerTest, AFullRosterEvictsTheStalestMutePeer)
{
    start();
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(peers_->connectAndGreet(QString("p%1").arg(i)));
    for (int i : {0, 1, 2, 4, 6, 7})
        speak(QString("p%1").arg(i));
    ASSERT_TRUE(healthShows("livePeers", 6));

    // A ninth peer evicts a mute peer; of p3 and p5 it must be p3, which greeted first.
    ASSERT_TRUE(peers_->connectAndGreet("p8"));
    EXPECT_TRUE(peers_->waitEvent("closed", "p3", 5s)); // the mute one greeted earlier
    EXPECT_TRUE(healthShows("peers", 8));
    // The other mute peer survives and the roster stays at eight.
    EXPECT_FALSE(peers_->sees("closed", "p5", 300ms));
    EXPECT_TRUE(eventLog().contains(" evicted stalest mute peer (roster full)\n"));
}

// When every one of the eight is live, nothing is evicted and a ninth peer is simply added.
TEST_F(ExtensionPeerTest, WithEightLivePeersTheRosterGrows)
{
    start();
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(peers_->connectAndGreet(QString("p%1").arg(i)));
        speak(QString("p%1").arg(i));
    }
    ASSERT_TRUE(healthShows("livePeers", 8));
    ASSERT_TRUE(peers_->connectAndGreet("p8"));
    EXPECT_TRUE(healthShows("peers", 9));
    EXPECT_FALSE(peers_->sees("closed", QString(), 300ms));
    EXPECT_FALSE(eventLog().contains("evicted"));
}

// Fifteen pings at 100 ms take well over the one-second ungreeted lifetime, so the greeted
// connection outliving them shows that limit does not touch it.
TEST_F(ExtensionPeerTest, ASilentPeerHearsTheHeartbeatAndStays)
{
    config_.heartbeatInterval = 100ms;
    config_.ungreetedLifetime = 1s; // no bearing on a greeted connection
    start();
    ASSERT_TRUE(peers_->connectAndGreet("quiet"));
    for (int i = 0; i < 15; ++i) {
        const std::optional<QJsonObject> ping = peers_->waitEvent("ping", "quiet", 2s);
        ASSERT_TRUE(ping);
        EXPECT_EQ(ping->value("raw").toString(), R"({"type":"ping"})");
    }
    const QJsonObject status = health();
    EXPECT_EQ(status.value("peers"), 1);
    // Receiving pings without sending anything leaves the peer mute.
    EXPECT_EQ(status.value("livePeers"), 0);
    EXPECT_FALSE(peers_->sees("closed", "quiet", 100ms));
}

// A live peer is preferred over a mute one even if the mute one greeted later; among live peers,
// the one heard from most recently wins.
TEST_F(ExtensionPeerTest, CallsGoToLivePeersThenToTheOneHeardFromLast)
{
    start();
    ASSERT_TRUE(peers_->connectAndGreet("early"));
    speak("early");
    ASSERT_TRUE(healthShows("livePeers", 1));
    ASSERT_TRUE(peers_->connectAndGreet("late")); // mute, though greeted later
    // late is mute, so the only live peer, early, answers.
    EXPECT_EQ(answeredBy(call("eval", QJsonObject{{"expression", "1"}})), "early");

    speak("late"); // both live; late heard from last
    ASSERT_TRUE(healthShows("livePeers", 2));
    EXPECT_EQ(answeredBy(call("eval", QJsonObject{{"expression", "2"}})), "late");

    speak("early");
    // The server reads a connection's frames in order: once it answers a ping sent after the
    // status frame, it has read that frame too.
    ASSERT_TRUE(peers_->run(cmd("early", {{"cmd", "pingFrame"}, {"data", "after-status"}})));
    ASSERT_TRUE(peers_->waitFor([](const QJsonObject &e) {
        return e.value("event") == "pong-frame" && e.value("name") == "early" && e.value("data") == "after-status";
    }));
    EXPECT_EQ(answeredBy(call("eval", QJsonObject{{"expression", "3"}})), "early");
}

TEST_F(ExtensionPeerTest, TimeOutTextAndALateAnswerIgnored)
{
    config_.callTimeout = 300ms;
    start();
    ASSERT_TRUE(peers_->connectAndGreet("slow", {{"respond", "late"}, {"delayMs", 700}}));
    const QJsonObject reply = call("eval", QJsonObject{{"expression", "x"}});
    // The error text names the method and the configured timeout.
    EXPECT_EQ(reply, (QJsonObject{{"ok", false}, {"error", "eval timed out after 300ms"}}));
    // The timed-out call is already removed from the pending table.
    EXPECT_EQ(health().value("pendingCalls"), 0);

    // The answer arrives after the caller gave up: dropped, the connection carries on.
    ASSERT_TRUE(peers_->waitEvent("answered", "slow"));
    // Back to automatic answers: the next call succeeds on the same connection.
    ASSERT_TRUE(peers_->run(cmd("slow", {{"cmd", "mode"}, {"respond", "auto"}})));
    EXPECT_EQ(call("eval", QJsonObject{{"expression", "y"}}).value("ok"), true);
    EXPECT_FALSE(peers_->sees("closed", "slow", 100ms));
}

// chosen is the only live peer and never answers; other stays mute and connected.
TEST_F(ExtensionPeerTest, AVanishedPeerFailsItsCallsAtOnce)
{
    start();
    ASSERT_TRUE(peers_->connectAndGreet("chosen", {{"respond", "never"}}));
    speak("chosen");
    ASSERT_TRUE(peers_->connectAndGreet("other")); // stays connected
    ASSERT_TRUE(healthShows("livePeers", 1));

    // Timing starts before the call so the whole wait is measured.
    const auto started = std::chrono::steady_clock::now();
    std::future<QJsonObject> pending = callLater("eval", QJsonObject{{"expression", "x"}});
    ASSERT_TRUE(peers_->waitEvent("request", "chosen", 5s));
    ASSERT_TRUE(peers_->run(cmd("chosen", {{"cmd", "terminate"}})));
    // The pending call fails with the disconnect error as soon as its peer goes away.
    EXPECT_EQ(pending.get(), (QJsonObject{{"ok", false}, {"error", ExtensionHub::kDisconnected}}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s); // not the 60 s wait
    // Only chosen left; other remains.
    EXPECT_EQ(health().value("peers"), 1);
}

// An answer is accepted only from the connection the request was sent to.
TEST_F(ExtensionPeerTest, OnlyTheAskedPeerMayAnswer)
{
    start();
    ASSERT_TRUE(peers_->connectAndGreet("asked", {{"respond", "never"}}));
    speak("asked");
    ASSERT_TRUE(peers_->connectAndGreet("intruder"));
    ASSERT_TRUE(healthShows("livePeers", 1));

    std::future<QJsonObject> pending = callLater("eval", QJsonObject{{"expression", "x"}});
    const std::optional<QJsonObject> request = peers_->waitEvent("request", "asked", 5s);
    ASSERT_TRUE(request);
    const QString id = request->value("id").toString();
    // A different connection answers with the right id.
    ASSERT_TRUE(peers_->run(cmd("intruder", {{"cmd", "answer"}, {"id", id}, {"ok", true}, {"result", "forged"}})));
    // The forged answer leaves the call waiting.
    EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout);
    ASSERT_TRUE(peers_->run(cmd("asked", {{"cmd", "answer"}, {"id", id}, {"ok", true}, {"result", "genuine"}})));
    EXPECT_EQ(pending.get(), (QJsonObject{{"ok", true}, {"result", "genuine"}}));
}

// Stopping the server fails a waiting call with the shutting-down error and closes the peer.
TEST_F(ExtensionPeerTest, StoppingFailsWaitingCalls)
{
    start();
    ASSERT_TRUE(peers_->connectAndGreet("a", {{"respond", "never"}}));
    std::future<QJsonObject> pending = callLater("eval", QJsonObject{{"expression", "x"}});
    ASSERT_TRUE(peers_->waitEvent("request", "a", 5s));
    server_->stop();
    EXPECT_EQ(pending.get(), (QJsonObject{{"ok", false}, {"error", ExtensionHub::kShuttingDown}}));
    EXPECT_TRUE(peers_->waitEvent("closed", "a", 5s));
}

TEST_F(ExtensionPeerTest, AnswersAsTheCallerSeesThem)
{
    start();
    ASSERT_TRUE(peers_->connectAndGreet("a", {{"respond", "raw"}}));
    const struct {
        QJsonObject raw;
        QByteArray body;
    } cases[] = {
        {{{"ok", true}, {"result", "abc"}}, R"({"ok":true,"result":"abc"})"},
        {{{"ok", true}}, R"({"ok":true,"result":null})"},
        {{{"ok", true}, {"result", QJsonValue::Null}}, R"({"ok":true,"result":null})"},
        {{{"ok", true}, {"result", QJsonArray{1, "two"}}}, R"({"ok":true,"result":[1,"two"]})"},
        {{{"ok", false}}, R"({"error":"eval failed","ok":false})"},
        {{{"ok", "true"}, {"result", 1}}, R"({"error":"eval failed","ok":false})"},
        {{{"ok", false}, {"error", "no such tab"}}, R"({"error":"no such tab","ok":false})"},
    };
    // Bodies list keys in sorted order, so "error" comes before "ok".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        ASSERT_TRUE(peers_->run(cmd("a", {{"cmd", "mode"}, {"raw", c.raw}})));
        EXPECT_EQ(rpcRequest(port_, token_, "eval", QJsonObject{{"expression", "x"}}).body, c.body);
    }
}

// Params that are neither object nor array reach the peer as {}; arrays and objects pass
// unchanged.
TEST_F(ExtensionPeerTest, ParametersAsForwarded)
{
    start();
    ASSERT_TRUE(peers_->connectAndGreet("a"));
    const struct {
        QJsonValue params;
        QString wire;
    } cases[] = {
        {QJsonValue::Null, "{}"},
        {"text", "{}"},
        {5, "{}"},
        {true, "{}"},
        {QJsonArray{1, 2}, "[1,2]"},
        {QJsonObject{{"url", "https://example.com/"}}, R"({"url":"https://example.com/"})"},
    };
    for (const auto &c : cases) {
        // The reply is ignored; only the forwarded wire text is checked.
        call("open_url", c.params);
        const std::optional<QJsonObject> request = peers_->waitEvent("request", "a", 2s);
        ASSERT_TRUE(request);
        EXPECT_TRUE(request->value("raw").toString().endsWith("\"params\":" + c.wire + "}"))
            << request->value("raw").toString().toStdString();
    }
}

// Each connection opens without a greeting, then sends a first message that must close it.
TEST_F(ExtensionPeerTest, GreetingsThatCloseTheConnection)
{
    start();
    const struct {
        const char *name;
        QJsonObject first;
    } cases[] = {
        {"wrong-token", {{"type", "hello"}, {"token", "nope"}}},
        {"no-token", {{"type", "hello"}}},
        {"number-token", {{"type", "hello"}, {"token", 5}}},
        {"ping-first", {{"type", "ping"}}},
        {"answer-first", {{"type", "rpc-response"}, {"id", "x"}, {"ok", true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(peers_->run(cmd(c.name, {{"cmd", "connect"}, {"hello", false}})));
        ASSERT_TRUE(peers_->run(cmd(c.name, {{"cmd", "send"}, {"json", c.first}})));
        EXPECT_TRUE(peers_->waitEvent("closed", c.name, 5s));
    }
    // None of them got an acknowledgement, none is on the roster, and none is logged.
    EXPECT_FALSE(peers_->sees("hello-ack", QString(), 100ms));
    EXPECT_EQ(health().value("peers"), 0);
    EXPECT_EQ(eventLog(), QString()); // nothing is logged
}

// Before the greeting, non-JSON text, an object without "type" and a binary frame are dropped
// without closing the connection.
TEST_F(ExtensionPeerTest, BeforeTheGreetingNoiseIsIgnoredAndPingsAnswered)
{
    start();
    ASSERT_TRUE(peers_->run(cmd("a", {{"cmd", "connect"}, {"hello", false}})));
    ASSERT_TRUE(peers_->run(cmd("a", {{"cmd", "sendText"}, {"text", "not json"}})));
    ASSERT_TRUE(peers_->run(cmd("a", {{"cmd", "send"}, {"json", QJsonObject{{"kind", "hello"}}}})));
    ASSERT_TRUE(peers_->run(cmd("a", {{"cmd", "sendBinary"}, {"text", "{\"type\":\"ping\"}"}})));
    // A WebSocket ping control frame is answered with a pong carrying the same data even before
    // the greeting.
    ASSERT_TRUE(peers_->run(cmd("a", {{"cmd", "pingFrame"}, {"data", "are you there"}})));
    const std::optional<QJsonObject> pong = peers_->waitEvent("pong-frame", "a", 5s);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->value("data"), "are you there");
    // The same connection can still greet after the noise.
    ASSERT_TRUE(peers_->run(cmd("a", {{"cmd", "hello"}})));
    EXPECT_TRUE(peers_->waitEvent("hello-ack", "a", 5s));

    // After it, a "ping" message is answered with a "pong" message.
    ASSERT_TRUE(peers_->run(cmd("a", {{"cmd", "send"}, {"json", QJsonObject{{"type", "ping"}}}})));
    const std::optional<QJsonObject> reply = peers_->waitEvent("message", "a", 5s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value("data").toObject(), (QJsonObject{{"type", "pong"}}));
}

// At most two ungreeted connections, each for two seconds.
TEST_F(ExtensionPeerTest, UngreetedConnectionsAreLimitedInNumberAndTime)
{
    config_.maxUngreeted = 2;
    config_.ungreetedLifetime = 2s;
    start();
    // Greeted as it opens: neither limit applies to it, however slow the machine.
    ASSERT_TRUE(peers_->connectAndGreet("greeted"));
    for (const char *name : {"u1", "u2", "u3"})
        ASSERT_TRUE(peers_->run(cmd(name, {{"cmd", "connect"}, {"hello", false}})));
    // A third ungreeted connection closes the oldest one, u1.
    EXPECT_TRUE(peers_->waitEvent("closed", "u1", 5s)); // the oldest makes room

    // u2 and u3 never greet: closed when their time is up; the greeted one stays.
    EXPECT_TRUE(peers_->waitEvent("closed", "u2", 10s));
    // The 10 s waits leave room beyond the 2 s lifetime.
    EXPECT_TRUE(peers_->waitEvent("closed", "u3", 10s));
    EXPECT_FALSE(peers_->sees("closed", "greeted", 200ms));
}

// 70 KiB of text before the greeting closes the connection; after it, a 1 MB expression travels
// both ways.
TEST_F(ExtensionPeerTest, MessageSizeLimitsBeforeAndAfterTheGreeting)
{
    start();
    ASSERT_TRUE(peers_->run(cmd("big", {{"cmd", "connect"}, {"hello", false}})));
    ASSERT_TRUE(peers_->run(cmd("big", {{"cmd", "sendText"}, {"text", QString(70 * 1024, 'x')}})));
    EXPECT_TRUE(peers_->waitEvent("closed", "big", 5s));

    // Once greeted, large answers travel: the eval's answer echoes a 1 MB expression.
    ASSERT_TRUE(peers_->connectAndGreet("a"));
    const QString expression(1'000'000, 'e');
    const QJsonObject reply = call("eval", QJsonObject{{"expression", expression}});
    EXPECT_EQ(reply.value("result").toObject().value("value").toString(), expression);
}

// The reply to a forwarded call starts out on the thread that reads the extension's answer and
// takes what the socket accepts without waiting; a client that does not read yet gets the rest
// from the connection's own thread, in order and whole.
TEST_F(ExtensionPeerTest, ALargeAnswerReachesAClientThatReadsLate)
{
    // Moving 6 MB through the stand-in and back can take long on a loaded machine; the call's
    // own limit is not what this test is about.
    config_.callTimeout = 10min;
    start();
    ASSERT_TRUE(peers_->connectAndGreet("a"));
    const QString expression(6'000'000, 'e'); // far more than the socket buffers hold
    const QByteArray body =
        QJsonDocument(QJsonObject{{"method", "eval"}, {"params", QJsonObject{{"expression", expression}}}})
            .toJson(QJsonDocument::Compact);
    // A raw socket lets the test send the whole request and then wait before reading any of the
    // reply.
    Socket client = Socket::connectLoopback(port_);
    ASSERT_TRUE(client.sendAll("POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port_) +
                               "\r\nAuthorization: Bearer " + token_.toUtf8() +
                               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body));
    ASSERT_TRUE(peers_->waitEvent("request", "a", 5min));
    ASSERT_TRUE(peers_->waitEvent("answered", "a", 5min)); // the answer is on its way; nothing read yet

    // Reads until the server closes, which comes only after the whole reply has been sent.
    const QByteArray reply = readUntilClosed(client);
    const qsizetype headEnd = reply.indexOf("\r\n\r\n");
    ASSERT_GT(headEnd, 0);
    const QByteArray head = reply.left(headEnd);
    const QByteArray content = reply.mid(headEnd + 4);
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK\r\n"));
    // Content-Length must equal the bytes received after the head, so the reply arrived whole.
    EXPECT_TRUE(head.contains("\r\nContent-Length: " + QByteArray::number(content.size()) + "\r\n"));
    const QJsonObject object = QJsonDocument::fromJson(content).object();
    EXPECT_EQ(object.value("ok"), true);
    EXPECT_EQ(object.value("result").toObject().value("value").toString(), expression);
}

// A WebSocket connection from a web page origin is refused with 403, while one from a
// chrome-extension origin connects and greets.
TEST_F(ExtensionPeerTest, ExtensionOriginsMayConnectWebPagesMayNot)
{
    start();
    ASSERT_TRUE(peers_->run(cmd("page", {{"cmd", "connect"}, {"origin", "http://example.com"}})));
    const std::optional<QJsonObject> refused = peers_->waitEvent("refused", "page", 1s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->value("status"), 403);
    EXPECT_TRUE(peers_->connectAndGreet("ext", {{"origin", "chrome-extension://abcdefghijklmnopabcdefghijklmnop"}}));
}

} // namespace
