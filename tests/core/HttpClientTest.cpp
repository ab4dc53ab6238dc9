/*
 * Exercises HttpClient::send against in-process fake servers and raw loopback sockets. It covers
 * reply status, headers and body, scheme and redirect limits, idle and total timeouts, and
 * streaming to a chunk handler. It also covers cancellation through a stop token, size caps, how
 * failures are classified, isolation between requests, address refusals, and the English and
 * Chinese failure texts. The helpers get, kindOf and failureOf build a request and reduce a send
 * to the HttpError it throws, recording a test failure when none is thrown.
 */
#include "core/UserDefaults.h"
#include "core/net/HttpClient.h"
#include "support/FakeHttpServer.h"
#include "support/LoopbackSocket.h"
#include "support/TempHome.h"
#include "support/TestCertificate.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using zd::HttpClient;
using zd::HttpError;
using zd::HttpRequest;
using zd::test::FakeHttpServer;
using zd::test::FakeResponse;
using zd::test::LoopbackSocket;

namespace {
// Fills only the URL and idle timeout; every other field keeps HttpRequest's defaults, which the
// tests below treat as a bodiless GET.
HttpRequest get(const QString &url, std::chrono::milliseconds timeout = 5s)
{
    HttpRequest r;
    r.url = url;
    r.timeout = timeout;
    return r;
}

// Returns only the error's kind. A send that succeeds is recorded as a test failure, and Transport
// is returned just so the function has a value.
HttpError::Kind kindOf(const HttpRequest &request)
{
    try {
        HttpClient::send(request);
    } catch (const HttpError &e) {
        return e.kind();
    }
    ADD_FAILURE() << "no HttpError";
    return HttpError::Transport;
}
} // namespace

TEST(HttpClient, PostsBodyAndReadsStatusHeadersBody)
{
    FakeHttpServer server;
    server.on("POST", "/echo", [](const zd::test::FakeRequest &req) {
        // The reply echoes the request body inside JSON with a non-default status, showing both
        // that the body arrived and that the status came back as sent.
        FakeResponse r = FakeResponse::json("{\"got\":\"" + req.body + "\"}", 201);
        r.headers.emplace_back("X-Reply", "yes");
        return r;
    });
    HttpRequest req = get(server.url(QStringLiteral("/echo")));
    req.method = "POST";
    req.body = "hello";
    req.headers.emplace_back("Authorization", "Bearer secret");
    const auto response = HttpClient::send(req);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, QByteArray("{\"got\":\"hello\"}"));
    // The lowercase name finds the server's "X-Reply" header, so response header lookup does not
    // depend on case.
    EXPECT_EQ(response.header("x-reply"), QByteArray("yes"));
    ASSERT_EQ(server.requestCount(), 1);
    // The fake server records each request, letting the test confirm the Authorization header was
    // really sent.
    EXPECT_EQ(server.requests()[0].header("authorization"), QByteArray("Bearer secret"));
}

TEST(HttpClient, ErrorStatusesAreResponsesNotErrors)
{
    FakeHttpServer server;
    server.reply("GET", "/gone", FakeResponse::text("nope", 500));
    // A 500 from a route and the fake server's 404 for an unregistered path both come back as
    // ordinary responses rather than exceptions.
    EXPECT_EQ(HttpClient::send(get(server.url(QStringLiteral("/gone")))).status, 500);
    EXPECT_EQ(HttpClient::send(get(server.url(QStringLiteral("/unknown")))).status, 404);
}

TEST(HttpClient, RefusesSchemesOtherThanHttp)
{
    for (const char *url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://x", "not a url", ""})
        EXPECT_EQ(kindOf(get(QString::fromLatin1(url))), HttpError::InvalidUrl) << url;
}

TEST(HttpClient, RefusesRedirectToFileScheme)
{
    FakeHttpServer server;
    // The redirect target is checked as well as the first URL, so a server cannot lead the client
    // to a local file.
    server.reply("GET", "/r", FakeResponse::redirect("file:///etc/passwd"));
    EXPECT_EQ(kindOf(get(server.url(QStringLiteral("/r")))), HttpError::InvalidUrl);
}

TEST(HttpClient, FollowsAtMostFiveRedirects)
{
    FakeHttpServer server;
    // /hop0 through /hop6 each redirect to the next; the later reply for /hop5 then takes the
    // place of its redirect.
    for (int i = 0; i < 7; ++i)
        server.reply("GET", "/hop" + QByteArray::number(i), FakeResponse::redirect("/hop" + QByteArray::number(i + 1)));
    server.reply("GET", "/hop5", FakeResponse::text("arrived"));
    // 0 -> 5 takes five redirects: allowed.
    const auto ok = HttpClient::send(get(server.url(QStringLiteral("/hop0"))));
    EXPECT_EQ(ok.body, QByteArray("arrived"));
    // finalUrl reports where the redirects ended, not the URL that was asked for.
    EXPECT_TRUE(ok.finalUrl.endsWith(QStringLiteral("/hop5")));
    // 0 -> 6 would take six.
    server.reply("GET", "/hop5", FakeResponse::redirect("/hop6"));
    server.reply("GET", "/hop6", FakeResponse::text("too far"));
    EXPECT_EQ(kindOf(get(server.url(QStringLiteral("/hop0")))), HttpError::Transport);
}

TEST(HttpClient, IdleTimeoutFiresWhenNoDataFlows)
{
    FakeHttpServer server;
    FakeResponse stall = FakeResponse::text("late");
    // Nothing is sent for ten seconds, far past the 600 ms idle timeout.
    stall.stallBefore = 10s;
    server.reply("GET", "/stall", stall);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(kindOf(get(server.url(QStringLiteral("/stall")), 600ms)), HttpError::TimedOut);
    // The failure must come well before the stall ends, so the client enforces the timeout itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(HttpClient, SlowButSteadyStreamIsNotATimeout)
{
    FakeHttpServer server;
    FakeResponse slow;
    slow.chunks = {"a", "b", "c", "d", "e", "f"};
    slow.chunkDelay = 250ms; // 1.5 s in all, never 600 ms without data
    server.reply("GET", "/slow", slow);
    QByteArray streamed;
    // With a handler, each piece goes to it together with the response head, and the returned body
    // stays empty because the data is not also buffered.
    const auto response = HttpClient::send(get(server.url(QStringLiteral("/slow")), 600ms), {},
                                           [&](const zd::HttpResponseHead &head, QByteArrayView chunk) {
                                               EXPECT_EQ(head.status, 200);
                                               streamed.append(chunk);
                                           });
    EXPECT_EQ(streamed, QByteArray("abcdef"));
    EXPECT_TRUE(response.body.isEmpty());
}

TEST(HttpClient, TotalCapEndsASteadyStream)
{
    FakeHttpServer server;
    FakeResponse slow;
    // Forty chunks 100 ms apart take about four seconds and never pause near the 5 s idle timeout,
    // so only the 500 ms total cap can end the transfer.
    slow.chunks = std::vector<QByteArray>(40, "x");
    slow.chunkDelay = 100ms;
    server.reply("GET", "/slow", slow);
    HttpRequest req = get(server.url(QStringLiteral("/slow")));
    req.totalTimeout = 500ms;
    EXPECT_EQ(kindOf(req), HttpError::TimedOut);
}

TEST(HttpClient, CancelMidStreamThrowsCancelledPromptly)
{
    FakeHttpServer server;
    FakeResponse endless;
    endless.chunks = std::vector<QByteArray>(1000, "chunk");
    endless.chunkDelay = 20ms;
    server.reply("GET", "/stream", endless);
    // The stop is requested from another thread after the third chunk, so send must notice the
    // token while the transfer runs.
    std::stop_source stop;
    int chunks = 0;
    std::chrono::steady_clock::time_point cancelledAt;
    try {
        HttpClient::send(get(server.url(QStringLiteral("/stream"))), stop.get_token(),
                         [&](const zd::HttpResponseHead &, QByteArrayView) {
                             if (++chunks == 3) {
                                 cancelledAt = std::chrono::steady_clock::now();
                                 std::thread([&stop] { stop.request_stop(); }).detach();
                             }
                         });
        FAIL() << "expected Cancelled";
    } catch (const zd::Cancelled &) {
        // Cancelled is caught apart from HttpError, and it must arrive within a second of the stop
        // request.
        EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 1s);
    }
    // Far fewer than the 1000 chunks arrived, so the transfer stopped instead of running to its
    // end first.
    EXPECT_LT(chunks, 100);
}

TEST(HttpClient, HandlerExceptionStopsTransferAndReachesCaller)
{
    FakeHttpServer server;
    FakeResponse endless;
    endless.chunks = std::vector<QByteArray>(100, "chunk");
    endless.chunkDelay = 10ms;
    server.reply("GET", "/stream", endless);
    // The handler's own exception type comes out of send unchanged.
    EXPECT_THROW(
        HttpClient::send(get(server.url(QStringLiteral("/stream"))), {},
                         [](const zd::HttpResponseHead &, QByteArrayView) { throw std::runtime_error("stop"); }),
        std::runtime_error);
}

TEST(HttpClient, MaxBytesRefusesOversizeBody)
{
    FakeHttpServer server;
    // A 100000-byte body against a cap of 1000 is TooLarge; with the cap equal to the size the
    // same request succeeds, so the limit is inclusive.
    server.reply("GET", "/big", FakeResponse::text(QByteArray(100000, 'x')));
    HttpRequest req = get(server.url(QStringLiteral("/big")));
    req.maxBytes = 1000;
    EXPECT_EQ(kindOf(req), HttpError::TooLarge);
    req.maxBytes = 100000;
    EXPECT_EQ(HttpClient::send(req).body.size(), 100000);
}

TEST(HttpClient, RefusedConnectionIsTransportFailure)
{
    // The server is destroyed at the end of the block, leaving a known port with nothing
    // listening, so the connect is refused.
    int port = 0;
    {
        FakeHttpServer server;
        port = server.port();
    }
    EXPECT_EQ(kindOf(get(QStringLiteral("http://127.0.0.1:%1/").arg(port))), HttpError::Transport);
    try {
        HttpClient::send(get(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        ADD_FAILURE() << "no HttpError";
    } catch (const HttpError &e) {
        EXPECT_EQ(e.connection(), HttpError::Connection::Refused);
        EXPECT_EQ(e.curlCode(), 7); // CURLE_COULDNT_CONNECT, the code users are shown
    }
}

TEST(HttpClient, AConnectionClosedBeforeTheReplyIsLost)
{
    // A listener that takes the request and hangs up without a word.
    const LoopbackSocket listener(LoopbackSocket::Listening);
    ASSERT_TRUE(listener.isOpen());
    const quint16 port = listener.port();
    // Accepts one connection, reads the request and closes without replying; the client then sees
    // the connection end before any reply, which is Lost rather than Refused.
    std::thread hangUp([fd = listener.fd()] {
        const int connection = ::accept(fd, nullptr, nullptr);
        char buffer[4096];
        (void)::recv(connection, buffer, sizeof buffer, 0);
        ::close(connection);
    });
    try {
        HttpClient::send(get(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        ADD_FAILURE() << "no HttpError";
    } catch (const HttpError &e) {
        EXPECT_EQ(e.kind(), HttpError::Transport);
        EXPECT_EQ(e.connection(), HttpError::Connection::Lost) << e.describe().toStdString();
    }
    hangUp.join();
}

// Each thread keeps its HTTP handles between requests; nothing else carries over.
TEST(HttpClient, EveryRequestHasAConnectionOfItsOwn)
{
    // A server that would keep each connection open for more requests, and counts them.
    const LoopbackSocket listener(LoopbackSocket::Listening);
    ASSERT_TRUE(listener.isOpen());
    constexpr int kRequests = 3;
    int closedByClient = 0;
    std::thread server([fd = listener.fd(), &closedByClient] {
        for (int i = 0; i < kRequests; ++i) {
            const int connection = ::accept(fd, nullptr, nullptr);
            QByteArray head;
            char buffer[4096];
            while (!head.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                head.append(buffer, n);
            }
            // Content-Length lets the client finish the body without the server closing, so any
            // close that follows is the client's own.
            const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            (void)::send(connection, reply.constData(), reply.size(), MSG_NOSIGNAL);
            // If the client kept the connection for reuse, recv would give up after five seconds
            // and return -1 instead of 0, leaving the count short.
            timeval wait{5, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            if (::recv(connection, buffer, sizeof buffer, 0) == 0) // the client's end of the connection
                ++closedByClient;
            ::close(connection);
        }
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(listener.port());
    for (int i = 0; i < kRequests; ++i)
        EXPECT_EQ(HttpClient::send(get(url)).body, QByteArray("ok"));
    server.join();
    // Every request closed its own connection, so none is reused between sends even on the same
    // thread.
    EXPECT_EQ(closedByClient, kRequests);
}

TEST(HttpClient, NothingOfARequestCarriesOverToTheNext)
{
    FakeHttpServer server;
    server.reply("PUT", "/first", FakeResponse::text(QByteArray(5000, 'x')));
    server.reply("GET", "/second", FakeResponse::text(QByteArray(5000, 'y')));
    HttpRequest first = get(server.url(QStringLiteral("/first")));
    first.method = "PUT";
    first.body = "payload";
    first.headers.emplace_back("X-Secret", "1");
    // The first request sets a method, body, header and a 100-byte cap against a 5000-byte reply.
    // The second request checks that none of these leaked into it.
    first.maxBytes = 100;
    EXPECT_EQ(kindOf(first), HttpError::TooLarge);

    const auto second = HttpClient::send(get(server.url(QStringLiteral("/second"))));
    EXPECT_EQ(second.body, QByteArray(5000, 'y')); // no size cap left over
    ASSERT_EQ(server.requestCount(), 2);
    const zd::test::FakeRequest seen = server.requests()[1];
    EXPECT_EQ(seen.method, QByteArray("GET"));
    EXPECT_TRUE(seen.body.isEmpty());
    EXPECT_TRUE(seen.header("x-secret").isEmpty());
}

TEST(HttpClient, ARequestFromInsideAChunkHandlerRunsOnItsOwn)
{
    FakeHttpServer server;
    FakeResponse outer;
    outer.chunks = {"a", "b", "c"};
    outer.chunkDelay = 20ms;
    server.reply("GET", "/outer", outer);
    server.reply("GET", "/inner", FakeResponse::text("inner"));
    QByteArray streamed;
    QByteArray inner;
    HttpClient::send(get(server.url(QStringLiteral("/outer"))), {},
                     [&](const zd::HttpResponseHead &, QByteArrayView chunk) {
                         streamed.append(chunk);
                         // Each of the three chunks triggers one nested send while the outer
                         // transfer is still open, giving three copies of "inner".
                         inner += HttpClient::send(get(server.url(QStringLiteral("/inner")))).body;
                     });
    EXPECT_EQ(streamed, QByteArray("abc"));
    EXPECT_EQ(inner, QByteArray("innerinnerinner"));
}

// Each address, with the limit set, fails before anything is sent for its address.
static void expectRefusedAddresses(const QStringList &urls, const std::function<void(HttpRequest &)> &limit)
{
    // limit sets the refusal on each request; every URL must fail as Transport with the NotPublic
    // connection kind.
    for (const QString &url : urls) {
        HttpRequest request = get(url);
        limit(request);
        try {
            HttpClient::send(request);
            ADD_FAILURE() << "sent to " << url.toStdString();
        } catch (const HttpError &e) {
            EXPECT_EQ(e.kind(), HttpError::Transport) << url.toStdString();
            EXPECT_EQ(e.connection(), HttpError::Connection::NotPublic) << url.toStdString();
        }
    }
}

TEST(HttpClient, ClosedLoopbackPortsAreRefusedByAddressNameAndRedirect)
{
    FakeHttpServer closed;
    closed.reply("GET", "/pair", FakeResponse::text("token"));
    FakeHttpServer open;
    open.reply("GET", "/page", FakeResponse::text("page"));
    // This redirect points at the closed port, so the refusal must apply to each hop and not only
    // to the first URL.
    open.reply("GET", "/hop", FakeResponse::redirect(closed.url(QStringLiteral("/pair")).toUtf8()));
    const QString port = QString::number(closed.port());
    expectRefusedAddresses({closed.url(QStringLiteral("/pair")), "http://localhost:" + port + "/pair",
                            "http://0.0.0.0:" + port + "/pair", open.url(QStringLiteral("/hop"))},
                           [&](HttpRequest &request) { request.closedLoopbackPorts = {quint16(closed.port())}; });
    // No request reached the closed server, so each refusal happened before anything was sent
    // there.
    EXPECT_EQ(closed.requestCount(), 0);

    // Other ports of this machine stay open.
    HttpRequest request = get(open.url(QStringLiteral("/page")));
    request.closedLoopbackPorts = {quint16(closed.port())};
    EXPECT_EQ(HttpClient::send(request).body, QByteArray("page"));
}

TEST(HttpClient, PublicAddressesOnlyRefusesThisMachineByAddressAndByName)
{
    FakeHttpServer server;
    server.reply("GET", "/pic", FakeResponse::text("secret"));
    const QString port = QString::number(server.port());
    // The IPv4 loopback address, the name localhost and the IPv6 loopback address are all refused
    // when only public addresses are allowed.
    expectRefusedAddresses(
        {server.url(QStringLiteral("/pic")), "http://localhost:" + port + "/pic", "http://[::1]:" + port + "/pic"},
        [](HttpRequest &request) { request.publicAddressesOnly = true; });
    EXPECT_EQ(server.requestCount(), 0);

    // Off by default, and nothing of the refusal stays with the thread's kept handles.
    EXPECT_EQ(HttpClient::send(get(server.url(QStringLiteral("/pic")))).body, QByteArray("secret"));
}

namespace {

// Returns the thrown HttpError itself so its reason and texts can be checked; the fallback error
// only gives a value after a recorded failure.
HttpError failureOf(const HttpRequest &request)
{
    try {
        HttpClient::send(request);
    } catch (const HttpError &e) {
        return e;
    }
    ADD_FAILURE() << "no HttpError for " << request.url.toStdString();
    return HttpError(HttpError::Transport, QString());
}

} // namespace

// Each way a transfer fails has its reason, and the user reads it in the interface language;
// libcurl's own words stay in the description for the logs.
TEST(HttpClient, FailuresAreToldByTheirReasonInTheInterfaceLanguage)
{
    // The temporary home holds the app_language setting stored below, so the test's settings start
    // empty.
    zd::test::ScopedTempHome home;
    // A socket that is bound but not listening gives a port where a connect is refused.
    const LoopbackSocket unused(LoopbackSocket::BoundOnly);
    ASSERT_TRUE(unused.isOpen());
    FakeHttpServer slow;
    FakeResponse stall = FakeResponse::text("late");
    stall.stallBefore = 10s;
    slow.reply("GET", "/stall", stall);
    // A certificate this machine does not trust.
    FakeHttpServer untrusted(FakeHttpServer::Tls{zd::test::TestCertificate::shared().certificateFile(),
                                                 zd::test::TestCertificate::shared().keyFile()});
    untrusted.reply("GET", "/", FakeResponse::text("hello"));
    const LoopbackSocket listener(LoopbackSocket::Listening);
    ASSERT_TRUE(listener.isOpen());
    std::thread hangUp([fd = listener.fd()] {
        const int connection = ::accept(fd, nullptr, nullptr);
        char buffer[4096];
        (void)::recv(connection, buffer, sizeof buffer, 0);
        ::close(connection);
    });

    using Reason = HttpError::Reason;
    // The lost failure is taken, and the hang-up thread joined, before the table is built.
    const HttpError lost = failureOf(get(QStringLiteral("http://127.0.0.1:%1/").arg(listener.port())));
    hangUp.join();
    // Each case pairs a failure with its expected reason and the English and Chinese texts. Host
    // not found is built directly from a description and curl code rather than a real lookup. The
    // invalid URL has no reason, so its text is the description alone.
    const struct {
        const char *name;
        HttpError error;
        std::optional<Reason> reason;
        QString en, zh; // "%1": the description
    } cases[] = {
        {"host not found",
         HttpError(HttpError::Transport, "Could not resolve host: shop.invalid", HttpError::Connection::Other, 6),
         Reason::HostNotFound, "Couldn't resolve host name", "无法解析主机名（找不到该服务器）"},
        {"refused", failureOf(get(QStringLiteral("http://127.0.0.1:%1/").arg(unused.port()))), Reason::Refused,
         "Couldn't connect to server", "无法连接服务器（连接被拒绝）"},
        {"timed out", failureOf(get(slow.url(QStringLiteral("/stall")), 300ms)), Reason::TimedOut,
         "The request timed out.", "请求超时。"},
        {"TLS", failureOf(get(untrusted.url(QStringLiteral("/")))), Reason::Tls,
         "The secure connection (TLS) failed: %1", "安全连接（TLS）失败：%1"},
        {"lost", lost, Reason::Lost, "The connection broke off: %1", "连接中断：%1"},
        {"invalid URL", failureOf(get(QStringLiteral("ftp://example.com/"))), std::nullopt, "%1", "%1"},
    };
    zd::UserDefaults settings = zd::UserDefaults::standard();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.reason(), c.reason) << c.error.describe().toStdString();
        const QString description = c.error.description();
        // networkFailureText takes the language as an argument; "%1" in the expected text stands
        // for the error's description, which keeps libcurl's words.
        EXPECT_EQ(zd::networkFailureText(c.error, QStringLiteral("en")), QString(c.en).replace("%1", description));
        EXPECT_EQ(zd::networkFailureText(c.error, QStringLiteral("zh")), QString(c.zh).replace("%1", description));
        // What a screen shows of any caught error follows the stored language.
        settings.set(QStringLiteral("app_language"), QStringLiteral("zh"));
        // userText takes the language from the stored app_language setting: Chinese while it is
        // zh.
        EXPECT_EQ(zd::userText(c.error), QString(c.zh).replace("%1", description));
        settings.remove(QStringLiteral("app_language"));
        // Once the setting is removed, userText falls back to English.
        EXPECT_EQ(zd::userText(c.error), QString(c.en).replace("%1", description));
    }
}
