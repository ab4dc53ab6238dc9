/*
 * Tests for the loopback HTTP bridge server and its event log. The fixture starts an
 * InChromeServer and keeps its port and token, then sends requests through small helpers. The
 * tests check status codes, JSON bodies and headers for health, pairing, routing, origin and host
 * checks, body limits, timeouts, connection caps, restarts and port choice. A derived fixture runs
 * a fake cloud HTTP server whose next answer can be swapped, so that "/auth" can be tested against
 * account records. The last group calls InChromeServer::flog directly under a ScopedTempHome and
 * checks that lines stay whole, control characters are escaped, the file mode is set and the log
 * rolls over to one older copy.
 */
#include "support/BridgeServerSupport.h"
#include "BridgeTestSupport.h"

#include "bridge/BridgeFiles.h"
#include "bridge/ExtensionHub.h"
#include "bridge/InChromeEventLog.h"
#include "bridge/InChromeHealth.h"
#include "bridge/InChromeServer.h"
#include "bridge/RpcMethods.h"
#include "bridge/Socket.h"
#include "core/UserDefaults.h"
#include "core/account/CloudBaseURL.h"
#include "support/FakeHttpServer.h"
#include "support/LoopbackSocket.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zd;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

class BridgeServerTest : public TempHomeTest {
protected:
    // Copies the port and token only after start(), so every later request and bearer header goes
    // to this instance. A test that restarts the server has to refresh port_ itself, as
    // StartTwiceStopAndStartAgain does.
    void startServer(InChromeServerConfig config = anyPortConfig())
    {
        server_ = std::make_unique<InChromeServer>(config);
        server_->start();
        ASSERT_TRUE(server_->isRunning());
        port_ = server_->port();
        token_ = server_->token();
    }

    // Needs startServer() to have set port_ first; before that the request goes to port 0.
    HttpResponse request(const QByteArray &method, const QString &path, const HttpHeaders &headers = {},
                         const QByteArray &body = QByteArray())
    {
        return bridgeRequest(port_, method, path, headers, body);
    }
    // Builds the Authorization value with the exact "Bearer " scheme. RouteTable shows that a
    // lowercase "bearer" is refused.
    HttpHeaders bearer(const QString &token) const { return {{"Authorization", "Bearer " + token.toUtf8()}}; }

    // Sends raw bytes and reads the whole reply (the server closes after it).
    QByteArray exchange(const QByteArray &bytes)
    {
        // Writes raw bytes instead of going through the HTTP client helper, so malformed or
        // odd-case request lines reach the server exactly as written.
        Socket socket = Socket::connectLoopback(port_);
        socket.sendAll(bytes);
        return readUntilClosed(socket);
    }

    // Reads the whole log file, which sits under the temporary home the fixture base provides.
    QString eventLog() const { return QString::fromUtf8(readFile(InChromeEventLog::path())); }

    // Owned here, so the server is destroyed with the fixture at the end of each test.
    std::unique_ptr<InChromeServer> server_;
    quint16 port_ = 0;
    QString token_;
};

TEST_F(BridgeServerTest, HealthWithoutAnExtension)
{
    startServer();
    const HttpResponse response = request("GET", "/health");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(response.header("Connection"), "close");
    const QJsonObject body = replyObject(response);
    EXPECT_EQ(body.value("extension").toObject(), (QJsonObject{{"connected", false},
                                                               {"connectedSinceMs", QJsonValue::Null},
                                                               {"pendingCalls", 0},
                                                               {"peers", 0},
                                                               {"livePeers", 0}}));
    // Parses the same raw body with the client-side reader, so the reader and the server's reply
    // are checked against each other.
    const InChromeHealth health = InChromeHealth::read(response.body);
    EXPECT_TRUE(health.ok);
    EXPECT_EQ(health.daemonVersion, "0.1.0");
    EXPECT_EQ(health.methods, RpcMethods::all());
}

// "/pair" needs no token. The token it hands out must equal the one stored in the token file, and
// "user" stays null until a pair file exists.
TEST_F(BridgeServerTest, PairHandsOutTheTokenAndThePairedUser)
{
    startServer();
    QJsonObject body = replyObject(request("GET", "/pair"));
    EXPECT_EQ(body.value("ok"), true);
    EXPECT_EQ(body.value("bridgeToken").toString(), token_);
    EXPECT_EQ(QString::fromUtf8(readFile(BridgeFiles::tokenFile())).trimmed(), token_);
    EXPECT_TRUE(body.value("user").isNull());
    EXPECT_EQ(body.value("daemonVersion"), "0.1.0");

    // Written after the server started. The next reply shows the id, so the pair file is read
    // again on every "/pair" call.
    writeFile(BridgeFiles::pairFile(), R"({"id": 7, "email": "s@example.com"})");
    body = replyObject(request("GET", "/pair"));
    EXPECT_EQ(body.value("user").toObject().value("id").toInt(), 7);
}

TEST_F(BridgeServerTest, RouteTable)
{
    startServer();
    const HttpHeaders good = bearer(token_);
    // Flips the first character between '0' and '1'. The result has the same length and differs in
    // exactly one place, e.g. "0ab" becomes "1ab" and "7ab" becomes "0ab".
    const QString wrong = (token_.startsWith('0') ? "1" : "0") + token_.mid(1);
    // Read across the rows: the token is checked before the route. For example, GET /rpc gives 401
    // without a token but 404 with one. A doubled space and trailing whitespace after "Bearer"
    // still pass, because the 400 "missing method" reply comes only after authorisation. A query
    // string does not stop /health from matching.
    const struct {
        QByteArray method;
        QString path;
        HttpHeaders headers;
        int status;
        QString error; // empty: no error expected
    } cases[] = {
        {"GET", "/rpc", good, 404, "not found"},
        {"GET", "/rpc", {}, 401, "unauthorized"},
        {"POST", "/health", {}, 401, "unauthorized"},
        {"POST", "/health", good, 404, "not found"},
        {"POST", "/rpc", {}, 401, "unauthorized"},
        {"POST", "/rpc", bearer(wrong), 401, "unauthorized"},
        {"POST", "/rpc", {{"Authorization", "bearer " + token_.toUtf8()}}, 401, "unauthorized"},
        {"POST", "/rpc", {{"Authorization", "Bearer  " + token_.toUtf8() + " \t"}}, 400, "missing method"},
        {"POST", "/rpc", good, 400, "missing method"},
        {"GET", "/health?x=1", {}, 200, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.method + " " + c.path.toUtf8()).toStdString());
        const HttpResponse response = request(c.method, c.path, c.headers);
        EXPECT_EQ(response.status, c.status);
        const QJsonObject body = replyObject(response);
        // "ok" must be true exactly when the row expects no error.
        EXPECT_EQ(body.value("ok").toBool(), c.error.isEmpty());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(body.value("error").toString(), c.error);
        }
    }

    // A preflight OPTIONS request without a token gets 204 with an empty body and the CORS
    // headers.
    const HttpResponse options = request("OPTIONS", "/rpc");
    EXPECT_EQ(options.status, 204);
    EXPECT_TRUE(options.body.isEmpty());
    EXPECT_EQ(options.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(options.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");

    // A line that cannot be parsed as a request gets a plain 400. The lowercase "get" does not
    // match the open GET /health route, so it falls through to the token check and gets 401.
    EXPECT_TRUE(exchange("GARBAGE\r\n\r\n").startsWith("HTTP/1.1 400 Bad Request\r\n"));
    // Methods are compared with their case.
    EXPECT_TRUE(exchange("get /health HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port_) + "\r\n\r\n")
                    .startsWith("HTTP/1.1 401 Unauthorized\r\n"));
}

// daemon_status is answered locally even with no extension. An unknown method still gets HTTP 200
// with ok false. eval goes to the hub, which reports kNotConnected.
TEST_F(BridgeServerTest, RpcRouteWithoutAnExtension)
{
    startServer();
    QJsonObject body = replyObject(rpcRequest(port_, token_, "daemon_status"));
    EXPECT_EQ(body.value("ok"), true);
    EXPECT_EQ(body.value("result").toObject().value("connected"), false);
    EXPECT_EQ(body.value("result").toObject().value("peers"), 0);

    const HttpResponse unknown = rpcRequest(port_, token_, "navigate");
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(replyObject(unknown), (QJsonObject{{"ok", false}, {"error", "unknown method: navigate"}}));

    const HttpResponse eval = rpcRequest(port_, token_, "eval", QJsonObject{{"tabId", 1}, {"expression", "1+1"}});
    EXPECT_EQ(eval.status, 200);
    EXPECT_EQ(replyObject(eval).value("error").toString(), ExtensionHub::kNotConnected);

    // An empty method name is refused with 400.
    const HttpResponse emptyMethod = bridgeRequest(port_, "POST", "/rpc", bearer(token_), R"({"method": ""})");
    EXPECT_EQ(emptyMethod.status, 400);

    // Exactly three lines: the three named calls are logged, and the empty-method request adds no
    // line.
    const QStringList lines = eventLog().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    // Each line must start with an ISO 8601 UTC stamp to the second, ending in "Z" and followed by
    // one space.
    static const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ ");
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
    const QDateTime loggedAt = QDateTime::fromString(lines[0].section(' ', 0, 0), Qt::ISODate);
    EXPECT_EQ(loggedAt.timeSpec(), Qt::UTC);
    // Allows five seconds between the server writing the line and this check.
    EXPECT_LE(std::abs(loggedAt.secsTo(QDateTime::currentDateTimeUtc())), 5); // the time now, in UTC
    EXPECT_TRUE(lines[0].endsWith(" rpc daemon_status"));
    EXPECT_TRUE(lines[1].endsWith(" rpc navigate"));
    EXPECT_TRUE(lines[2].endsWith(" rpc eval"));
}

// Any non-extension Origin is refused with 403 on every route, including a WebSocket upgrade and a
// preflight. The literal "null" origin is refused too. A chrome-extension origin is allowed. Host
// must name loopback with the server's exact port: a missing port, the next port or a foreign name
// is refused, while the host name is matched without regard to case.
TEST_F(BridgeServerTest, WebPagesAndForeignHostsAreRefused)
{
    startServer();
    const QByteArray foreign = "http://example.com";
    const QByteArray forbiddenOrigin = R"({"error":"forbidden origin","ok":false})";
    const QByteArray host = "127.0.0.1:" + QByteArray::number(port_);
    const struct {
        QByteArray method;
        QString path;
        HttpHeaders headers;
        int status;
    } cases[] = {
        {"GET", "/pair", {{"Origin", foreign}}, 403},
        {"POST", "/rpc", {{"Origin", foreign}, {"Authorization", "Bearer " + token_.toUtf8()}}, 403},
        {"GET",
         "/ws",
         {{"Origin", foreign}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}},
         403},
        {"OPTIONS", "/rpc", {{"Origin", foreign}}, 403},
        {"GET", "/health", {{"Origin", "null"}}, 403},
        {"GET", "/pair", {{"Origin", "chrome-extension://abcdefghijklmnop"}}, 200},
        {"GET", "/health", {{"Host", "evil.example:" + QByteArray::number(port_)}}, 403},
        {"GET", "/health", {{"Host", "127.0.0.1"}}, 403},
        {"GET", "/health", {{"Host", "127.0.0.1:" + QByteArray::number(port_ + 1)}}, 403},
        {"GET", "/health", {{"Host", "LocalHost:" + QByteArray::number(port_)}}, 200},
        {"GET", "/health", {{"Host", host}}, 200},
    };
    for (const auto &c : cases) {
        // Each row lists the header under test first, so the trace shows its value.
        SCOPED_TRACE((c.method + " " + c.path.toUtf8() + " " + c.headers.first().second).toStdString());
        const HttpResponse response = request(c.method, c.path, c.headers);
        EXPECT_EQ(response.status, c.status);
        // Only Origin refusals are checked for the JSON body; Host refusals are checked by status
        // alone.
        if (c.status == 403 && c.headers.first().first == "Origin") {
            EXPECT_EQ(response.body, forbiddenOrigin);
        }
    }
    // A request without Host at all is refused too, and so is an empty Origin.
    EXPECT_TRUE(exchange("GET /health HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 403 Forbidden\r\n"));
    // An "Origin:" header with an empty value is refused, the same as a foreign one.
    EXPECT_TRUE(exchange("GET /health HTTP/1.1\r\nHost: " + host + "\r\nOrigin:\r\n\r\n")
                    .startsWith("HTTP/1.1 403 Forbidden\r\n"));
}

TEST_F(BridgeServerTest, BodyLimitsAndTheTokenBeforeTheBody)
{
    InChromeServerConfig config = anyPortConfig();
    // With rpcBodyBytes at 3,000,000, a 1,500,000-character expression plus its JSON wrapper fits.
    // Doubled to 3,000,000 characters plus the wrapper, it passes the limit and gets 413.
    config.rpcBodyBytes = 3'000'000;
    startServer(config);

    // An authorised call may be larger than the other routes' limit.
    const QString big(1'500'000, QLatin1Char('x'));
    const HttpResponse large = rpcRequest(port_, token_, "eval", QJsonObject{{"expression", big}});
    EXPECT_EQ(large.status, 200);
    EXPECT_EQ(replyObject(large).value("error").toString(), ExtensionHub::kNotConnected);

    const HttpResponse tooLarge = rpcRequest(port_, token_, "eval", QJsonObject{{"expression", big + big}});
    EXPECT_EQ(tooLarge.status, 413);

    // The same 1,500,000 bytes sent to "/auth" get 413, because only the authorised "/rpc" route
    // has the raised limit.
    const HttpResponse authTooLarge =
        request("POST", "/auth", {}, QJsonDocument(QJsonObject{{"jwt", big}}).toJson(QJsonDocument::Compact));
    EXPECT_EQ(authTooLarge.status, 413);

    // Without the token the answer comes before any body byte is sent.
    Socket socket = Socket::connectLoopback(port_);
    // Announces 100,000,000 body bytes and sends none. A 401 here proves the server decides from
    // the head alone and never waits for the body.
    socket.sendAll("POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port_) +
                   "\r\nContent-Length: 100000000\r\n\r\n");
    EXPECT_TRUE(readUntilClosed(socket).startsWith("HTTP/1.1 401 Unauthorized\r\n"));
}

TEST_F(BridgeServerTest, SlowHeadsAndStalledBodiesAreCutOff)
{
    InChromeServerConfig config = anyPortConfig();
    // Both limits are 300ms. The five-second bound only proves the connection is cut, without
    // tying the test to exact timing.
    config.headTimeout = 300ms;
    config.bodyIdleTimeout = 300ms;
    startServer(config);
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port_) + "\r\n";

    // A head that never ends: closed without a reply.
    Socket slow = Socket::connectLoopback(port_);
    // The head lacks its closing blank line, so it never completes and the server closes without a
    // reply.
    slow.sendAll("GET /health HTTP/1.1\r\n" + host);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readUntilClosed(slow), QByteArray());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // A body that stops arriving: read as missing.
    Socket stalled = Socket::connectLoopback(port_);
    // Sends 6 of the 50 promised bytes. After bodyIdleTimeout the body counts as missing, and
    // "/auth" answers 400 "missing jwt".
    stalled.sendAll("POST /auth HTTP/1.1\r\n" + host + "Content-Length: 50\r\n\r\n{\"jwt\"");
    const QByteArray reply = readUntilClosed(stalled);
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 400 Bad Request\r\n")) << reply.toStdString();
    EXPECT_TRUE(reply.endsWith(R"({"error":"missing jwt","ok":false})"));
}

TEST_F(BridgeServerTest, SilentAndTricklingClientsAreCutOffByTotalDeadlines)
{
    InChromeServerConfig config = anyPortConfig();
    // firstByteTimeout ends the silent client. headTimeout and bodyTimeout are total limits of
    // 600ms, which a space sent every 50ms cannot dodge, since each gap is far below the 60s idle
    // limit.
    config.firstByteTimeout = 300ms;
    config.headTimeout = 600ms;
    config.bodyTimeout = 600ms;
    config.bodyIdleTimeout = 60s; // a trickle never pauses for long: only the totals can end it
    startServer(config);
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port_) + "\r\n";

    // Nothing at all: closed at the first-byte limit, without a reply.
    Socket silent = Socket::connectLoopback(port_);
    EXPECT_EQ(readUntilClosed(silent), QByteArray());

    const struct {
        const char *name;
        QByteArray start;
        QByteArray reply; // its beginning; none at all when empty
    } cases[] = {
        {"head", "GET /health HTTP/1.1\r\n" + host + "X-Slow: ", QByteArray()},
        {"body", "POST /auth HTTP/1.1\r\n" + host + "Content-Length: 100000\r\n\r\n{\"jwt\"",
         "HTTP/1.1 400 Bad Request\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Socket slow = Socket::connectLoopback(port_);
        slow.sendAll(c.start);
        // The reader sets cut once the server has closed. sendAll failing on a closed socket also
        // ends the loop. join() runs before the next row so the thread's references to slow and
        // cut never outlive them.
        std::atomic<bool> cut{false};
        std::thread trickle([&] {
            while (!cut && slow.sendAll(" "))
                std::this_thread::sleep_for(50ms);
        });
        const QByteArray reply = readUntilClosed(slow);
        cut = true;
        trickle.join();
        EXPECT_TRUE(c.reply.isEmpty() ? reply.isEmpty() : reply.startsWith(c.reply)) << reply.toStdString();
    }
}

// Whether the peer has closed the connection (reading gives its end), without waiting.
bool closedByPeer(const Socket &socket)
{
    // With MSG_DONTWAIT, recv returns 0 only at an orderly end of stream. When nothing is pending
    // it returns -1, so false means the connection is still open.
    char byte;
    return ::recv(socket.fd(), &byte, 1, MSG_DONTWAIT) == 0;
}

TEST_F(BridgeServerTest, ConnectionsThatSendNothingGiveWayInTheOrderTheyCame)
{
    InChromeServerConfig config = anyPortConfig();
    // Three reading slots and no grace period. The three idle connections fill every slot; the
    // first-byte and head limits are long enough that they never close them here.
    config.maxReading = 3;
    config.readingGrace = 0ms;
    config.firstByteTimeout = 60s; // only the limit closes them here
    config.headTimeout = 60s;
    startServer(config);
    std::vector<Socket> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(Socket::connectLoopback(port_));

    // A request that comes whole takes the place of the connection accepted first.
    const QByteArray health = "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port_) + "\r\n\r\n";
    // This complete request needs a slot. The oldest idle connection, idle[0], gives way and is
    // closed without a reply, while idle[1] and idle[2] stay open.
    EXPECT_TRUE(exchange(health).startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(readUntilClosed(idle[0]), QByteArray()); // closed without a reply
    EXPECT_FALSE(closedByPeer(idle[1]));
    EXPECT_FALSE(closedByPeer(idle[2]));

    // Once that request is done there is room again; the next one to come fills it, and the
    // request after it takes the place of the earliest one left.
    idle.push_back(Socket::connectLoopback(port_));
    EXPECT_TRUE(exchange(health).startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(readUntilClosed(idle[1]), QByteArray());
    EXPECT_FALSE(closedByPeer(idle[2]));
    EXPECT_FALSE(closedByPeer(idle[3]));
}

TEST_F(BridgeServerTest, RequestsBeyondTheLimitGet503)
{
    // A cloud that accepts the account check and never answers: "/auth" waits for it.
    Socket cloud = Socket::listenLoopback(0);
    cloud.setReceiveTimeout(60s);
    UserDefaults::standard().set("backend_base_url", "http://127.0.0.1:" + QString::number(cloud.localPort()));
    InChromeServerConfig config = anyPortConfig();
    // Two connections allowed. Both are taken by "/auth" calls stuck on the cloud, so a third
    // connection is turned away.
    config.maxConnections = 2;
    config.authWait = 60s;
    startServer(config);
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port_) + "\r\n";
    const QByteArray authBody = R"({"jwt":"a.b.c"})";
    std::vector<Socket> waiting;
    std::vector<Socket> asked;
    for (int i = 0; i < 2; ++i) {
        waiting.push_back(Socket::connectLoopback(port_));
        waiting.back().sendAll("POST /auth HTTP/1.1\r\n" + host +
                               "Content-Length: " + QByteArray::number(authBody.size()) + "\r\n\r\n" + authBody);
        // Waits until the server has opened its check connection to the cloud. Both "/auth"
        // requests are then known to be in progress before /health is sent.
        std::optional<Socket> check = cloud.accept();
        ASSERT_TRUE(check);
        asked.push_back(std::move(*check));
    }

    const QByteArray health = "GET /health HTTP/1.1\r\n" + host + "\r\n";
    const QByteArray refused = exchange(health);
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 503 Service Unavailable\r\n")) << refused.toStdString();
    EXPECT_TRUE(refused.endsWith(R"({"error":"too many connections","ok":false})"));

    // An answered request makes room again.
    asked.front().close();
    const QByteArray answered = readUntilClosed(waiting.front());
    EXPECT_TRUE(answered.startsWith("HTTP/1.1 401 Unauthorized\r\n")) << answered.toStdString();
    EXPECT_TRUE(exchange(health).startsWith("HTTP/1.1 200 OK\r\n"));
}

TEST_F(BridgeServerTest, StartTwiceStopAndStartAgain)
{
    startServer();
    // A second start() on a running server keeps the same port, and the port file records it.
    server_->start();
    EXPECT_EQ(server_->port(), port_);
    EXPECT_EQ(QString::fromUtf8(readFile(BridgeFiles::portFile())), QString::number(port_));
    EXPECT_EQ(request("GET", "/health").status, 200);

    server_->stop();
    EXPECT_FALSE(server_->isRunning());
    // After stop() nothing listens on the old port, so connecting throws. The port and token files
    // remain.
    EXPECT_THROW(Socket::connectLoopback(port_), Error);
    EXPECT_EQ(QString::fromUtf8(readFile(BridgeFiles::portFile())), QString::number(port_)); // files stay

    server_->start();
    ASSERT_TRUE(server_->isRunning());
    // A restart may bind a different port. The token stays the same because it is read back from
    // its file.
    port_ = server_->port();
    EXPECT_EQ(server_->token(), token_); // read again from its file
    EXPECT_EQ(request("GET", "/health").status, 200);
}

TEST_F(BridgeServerTest, StartsOnTheWantedPortOrTheNextFree)
{
    // The wanted port from the settings, held by a socket that is bound without listening (so
    // nothing answers there like a bridge): the server takes a later port of the window.
    const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(blocker, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const quint16 taken = ntohs(address.sin_port);
    UserDefaults::standard().set("inchrome_port", taken);
    {
        InChromeServer server;
        server.start();
        // The server may look up to 13 ports past the wanted one. The range is checked only when
        // the whole window fits below 65535, i.e. taken <= 65521.
        if (taken <= 65535 - 14) {
            ASSERT_TRUE(server.isRunning());
            EXPECT_GT(server.port(), taken);
            EXPECT_LT(server.port(), taken + 14);
        }
    }
    ::close(blocker);
}

// The cloud's account check behind "/auth".
class BridgeAuthTest : public BridgeServerTest {
protected:
    // Every check reaching the fake cloud records its Authorization header and returns whatever
    // answer() last stored. The mutex guards both fields between the handler and the test.
    // authWait is 500ms, so the stalled answer in MissingJwtSlowCloudAndBadAddresses times out
    // quickly.
    void SetUp() override
    {
        cloud_.on("GET", "/api/auth/me", [this](const FakeRequest &r) {
            const std::lock_guard lock(mutex_);
            seenAuthorization_ = r.header("authorization");
            return next_;
        });
        UserDefaults::standard().set("backend_base_url", cloud_.url());
        InChromeServerConfig config = anyPortConfig();
        config.authWait = 500ms;
        startServer(config);
    }
    void answer(FakeResponse response)
    {
        const std::lock_guard lock(mutex_);
        next_ = std::move(response);
    }
    HttpResponse auth(const QByteArray &body) { return request("POST", "/auth", {}, body); }

    FakeHttpServer cloud_;
    std::mutex mutex_;
    FakeResponse next_;
    QByteArray seenAuthorization_;
};

// Pairing succeeds only for a successful JSON reply with an integer "id". A fractional or string
// id, a missing id, a non-JSON body, a 401, or a 403 that does carry an id all give the same 401
// message.
TEST_F(BridgeAuthTest, PairsOnlyOnAnAccountRecord)
{
    const struct {
        FakeResponse cloud;
        int status;
    } cases[] = {
        {FakeResponse::json(R"({"id": 42, "email": "s@example.com", "name": "S", "role": "user"})"), 200},
        {FakeResponse::json(R"({"id": 42.5})"), 401},
        {FakeResponse::json(R"({"id": "42"})"), 401},
        {FakeResponse::json(R"({"ok": true})"), 401},
        {FakeResponse::text("<html>welcome</html>"), 401},
        {FakeResponse::json(R"({"error": "expired"})", 401), 401},
        {FakeResponse::json(R"({"id": 42})", 403), 401},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cloud.body.toStdString());
        answer(c.cloud);
        const HttpResponse response = auth(R"({"jwt": "the.jwt"})");
        EXPECT_EQ(response.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(replyObject(response), (QJsonObject{{"ok", true}, {"token", token_}}));
        } else {
            EXPECT_EQ(replyObject(response).value("error"), "Invalid or expired token. Please sign in again.");
        }
    }
    // Whatever the outcome, the client's jwt is forwarded to the cloud as a bearer token.
    EXPECT_EQ(seenAuthorization_, "Bearer the.jwt");
}

TEST_F(BridgeAuthTest, MissingJwtSlowCloudAndBadAddresses)
{
    // An empty body, a non-object, an empty string or a non-string "jwt" all get 400. The zero
    // request count shows none of them reach the cloud.
    for (const QByteArray &body :
         {QByteArray(), QByteArray("[]"), QByteArray(R"({"jwt": ""})"), QByteArray(R"({"jwt": 5})")}) {
        const HttpResponse response = auth(body);
        EXPECT_EQ(response.status, 400) << body.toStdString();
        EXPECT_EQ(replyObject(response).value("error"), "missing jwt");
    }
    EXPECT_EQ(cloud_.requestCount(), 0);

    FakeResponse slow = FakeResponse::json(R"({"id": 1})");
    // The three-second stall exceeds the 500ms authWait, and the server answers 502.
    slow.stallBefore = 3s;
    answer(slow);
    HttpResponse response = auth(R"({"jwt": "j"})");
    EXPECT_EQ(response.status, 502);
    EXPECT_EQ(replyObject(response).value("error"), "Could not reach Zadodeduv backend");

    // A base that does not parse as a URL also gives 502, but with its own error text.
    UserDefaults::standard().set("backend_base_url", "not a url");
    response = auth(R"({"jwt": "j"})");
    EXPECT_EQ(response.status, 502);
    EXPECT_EQ(replyObject(response).value("error"), "bad backend url");

    // Nothing listening: the check fails at once.
    UserDefaults::standard().set("backend_base_url", "http://127.0.0.1:" + QString::number(freeLoopbackPort()));
    EXPECT_EQ(auth(R"({"jwt": "j"})").status, 401);
}

TEST_F(BridgeAuthTest, WithoutAnOverrideTheCloudRootIsAsked)
{
    // With the settings key removed, the server falls back to CloudBaseURL. That base already ends
    // in "/api" and must still reach the same "/api/auth/me" handler, so the two bases are joined
    // differently.
    UserDefaults::standard().remove("backend_base_url");
    CloudBaseURL::overrideForTesting(cloud_.url("/api"));
    answer(FakeResponse::json(R"({"id": 9})"));
    const HttpResponse response = auth(R"({"jwt": "j"})");
    // Cleared right after the call, so later tests see no override.
    CloudBaseURL::overrideForTesting(QString());
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(cloud_.requestCount(), 1);
}

} // namespace

namespace {

// 8 writers × 200 lines = 1600 lines. Each line ends in 100 copies of one letter chosen by its
// writer, so any interleaving would break the line count, the pattern or the writer/letter match.
TEST(InChromeEventLog, ConcurrentLinesStayWhole)
{
    ScopedTempHome home;
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                InChromeServer::flog(QString("writer %1 line %2 ").arg(t).arg(i) + QString(100, QChar('a' + t)));
        });
    }
    for (std::thread &writer : writers)
        writer.join();
    const QStringList lines = QString::fromUtf8(readFile(InChromeEventLog::path())).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1600);
    // The backreference \2{99} requires the captured letter to repeat exactly 99 more times.
    static const QRegularExpression whole("^\\S+Z writer (\\d) line \\d+ ([a-h])\\2{99}$");
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = whole.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        EXPECT_EQ(match.captured(2).at(0), QChar('a' + match.captured(1).toInt()));
    }
}

TEST(InChromeEventLog, NamesCannotForgeLinesAndTheFileIsPrivate)
{
    ScopedTempHome home;
    // The embedded newline must come out as the two characters "\n", so text passed to flog cannot
    // start a line of its own.
    InChromeServer::flog(QStringLiteral("rpc open_url\n2024-01-01T00:00:00Z HELLO accepted chrome=evil peers=1"));
    InChromeServer::flog(QStringLiteral("rpc a\rb\tc\\n") + QChar(0) + QChar(0x1b) + QChar(0x85) + QChar(0x2028) +
                         QStringLiteral("中"));
    const QStringList lines = QString::fromUtf8(readFile(InChromeEventLog::path())).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(
        lines[0].endsWith(QStringLiteral(" rpc open_url\\n2024-01-01T00:00:00Z HELLO accepted chrome=evil peers=1")))
        << lines[0].toStdString();
    // CR, tab, NUL, ESC, U+0085 and U+2028 are escaped, and a literal backslash is doubled so it
    // cannot be confused with an escape. The CJK character is kept as is.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" rpc a\\rb\\tc\\\\n\\u0000\\u001b\\u0085\\u2028中")))
        << lines[1].toStdString();
    EXPECT_EQ(fileMode(InChromeEventLog::path()), 0600u);

    // A log an earlier version left readable by others is narrowed at the next line.
    ASSERT_EQ(::chmod(QFile::encodeName(InChromeEventLog::path()).constData(), 0644), 0);
    InChromeServer::flog(QStringLiteral("peer left"));
    EXPECT_EQ(fileMode(InChromeEventLog::path()), 0600u);
}

TEST(InChromeEventLog, AFullLogRollsOverToOneOlderCopy)
{
    ScopedTempHome home;
    InChromeServer::flog(QStringLiteral("first"));
    const auto fill = [] {
        QFile log(InChromeEventLog::path());
        // resize() pads the log to exactly kMaxBytes, so the next flog finds it full.
        ASSERT_TRUE(log.resize(InChromeEventLog::kMaxBytes));
    };
    fill();
    InChromeServer::flog(QStringLiteral("second"));
    // The full file moves whole to previousPath, and the new log holds just the one new line,
    // still with mode 0600.
    EXPECT_EQ(QFileInfo(InChromeEventLog::previousPath()).size(), InChromeEventLog::kMaxBytes);
    EXPECT_TRUE(readFile(InChromeEventLog::previousPath()).contains(" first\n"));
    EXPECT_TRUE(readFile(InChromeEventLog::path()).endsWith(" second\n"));
    EXPECT_EQ(readFile(InChromeEventLog::path()).count('\n'), 1);
    EXPECT_EQ(fileMode(InChromeEventLog::path()), 0600u);

    // Only one older copy: the next rollover replaces it.
    fill();
    InChromeServer::flog(QStringLiteral("third"));
    EXPECT_TRUE(readFile(InChromeEventLog::previousPath()).contains(" second\n"));
    EXPECT_FALSE(readFile(InChromeEventLog::previousPath()).contains(" first\n"));
    EXPECT_TRUE(readFile(InChromeEventLog::path()).endsWith(" third\n"));
    EXPECT_FALSE(QFile::exists(InChromeEventLog::previousPath() + QStringLiteral(".1")));
}

} // namespace
