// The bridge client's own loopback requests against the general HTTP client (libcurl): the same
// bytes on the wire, the same reading of every reply form, the same errors, limits and stop.
#include "support/BridgeServerSupport.h"
#include "support/LoopbackSocket.h"
#include "support/TempHome.h"

#include "bridge/InChromeServer.h"
#include "bridge/LoopbackHttp.h"
#include "bridge/Socket.h"
#include "core/Error.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// Reads each request (head and counted body), keeps its bytes and answers with fixed bytes:
// nothing and a close when they are empty; nothing until the server goes away when `hold`.
// A byte 0x01 in the reply splits it into sends a moment apart, so the client reads it in
// pieces.
class CaptureServer {
public:
    // The listener asks for port 0, and port() reads back the port it was given. The accept thread
    // serves one connection at a time, so a second client waits until the first one's serve()
    // returns.
    explicit CaptureServer(QByteArray reply, bool hold = false)
        : listener_(Socket::listenLoopback(0)), reply_(std::move(reply)), hold_(hold)
    {
        // The loop ends only when accept() yields no connection. The destructor relies on
        // listener_.shutdown() causing that before join().
        thread_ = std::thread([this] {
            while (std::optional<Socket> connection = listener_.accept())
                serve(*connection);
        });
    }
    // The order matters. First closing_ is set and the waiters are woken, so a held serve()
    // returns. Only then can the thread get back to accept() and see the shutdown, and join()
    // comes last, when the thread can actually finish.
    ~CaptureServer()
    {
        {
            // closing_ is set under the mutex so a serve() that is between checking its predicate
            // and waiting cannot miss the wake-up.
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        listener_.shutdown();
        thread_.join();
    }
    quint16 port() const { return listener_.localPort(); }
    QString url(const char *path = "/rpc") const
    {
        return QStringLiteral("http://127.0.0.1:") + QString::number(port()) + QLatin1String(path);
    }
    // The requests read so far, each as it came.
    QList<QByteArray> requests() const
    {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    // This returns true as soon as at least `count` requests are recorded, and false if 10 s pass
    // without that.
    bool waitForRequests(int count)
    {
        std::unique_lock lock(mutex_);
        // The predicate is checked before the first wait and again after each wake-up, so spurious
        // wake-ups are harmless.
        return changed_.wait_for(lock, 10s, [&] { return requests_.size() >= count; });
    }

private:
    // A connection whose request can't be read is dropped without being recorded or answered.
    void serve(Socket &connection)
    {
        const std::optional<QByteArray> in = test::readHttpRequest(connection);
        if (!in)
            return;
        // The request is recorded before any reply byte goes out, so a client that got its reply
        // can rely on requests() already holding it.
        std::unique_lock lock(mutex_);
        requests_.push_back(*in);
        changed_.notify_all();
        // In hold mode the connection stays open and silent until the destructor sets closing_.
        // wait() releases the mutex meanwhile, so requests() and waitForRequests() keep working.
        if (hold_) {
            changed_.wait(lock, [this] { return closing_; });
            return;
        }
        // The lock is released before the 20 ms pauses so that readers of requests_ are not
        // blocked while the reply is sent.
        lock.unlock();
        // For example, "ab\x01cd" becomes "ab", then a 20 ms pause, then "cd". An empty reply
        // gives one empty piece, so nothing is sent before the close.
        const QList<QByteArray> pieces = reply_.split('\x01');
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(20ms);
            // Empty pieces are skipped, so a leading or trailing 0x01 only adds a pause.
            if (!pieces[i].isEmpty())
                connection.sendAll(pieces[i]);
        }
        // The close is what ends a reply that has no length, such as the "until the close" form.
        connection.close();
    }

    // Every field is initialised before the constructor body starts the thread that reads them.
    Socket listener_;
    QByteArray reply_;
    bool hold_;
    std::thread thread_;
    // The mutex is mutable so the const requests() can lock it. It guards both requests_ and
    // closing_.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QList<QByteArray> requests_;
    bool closing_ = false;
};

// This builds the plain request that carries() accepts on a loopback URL. The header order
// matters: index 0 is Content-Type and index 1 is Authorization, which the tests remove by
// position.
HttpRequest post(const QString &url, const QByteArray &body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = body;
    request.followRedirects = false;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer 0123abcd"}};
    return request;
}

// A reply, or the error it ended with.
struct Outcome {
    // outcomeOf sets exactly one of these three fields for each call that returns or throws one of
    // the caught types.
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
    bool cancelled = false;
};

// Only HttpError and Cancelled are caught. Any other exception escapes and fails the test.
template <typename Send> Outcome outcomeOf(Send send)
{
    Outcome outcome;
    try {
        outcome.response = send();
    } catch (const HttpError &e) {
        outcome.error = e;
    } catch (const Cancelled &) {
        outcome.cancelled = true;
    }
    return outcome;
}

// The libcurl outcome is the reference. A reply must match in status, headers, body and final URL,
// and an error must match in kind, connection flag, curl code and description. A fatal assertion
// here returns only from this helper, so a calling loop goes on with its next case.
void expectSameOutcome(const Outcome &mine, const Outcome &curl)
{
    ASSERT_EQ(mine.response.has_value(), curl.response.has_value())
        << (curl.error ? curl.error->describe() : QString()).toStdString()
        << (mine.error ? mine.error->describe() : QString()).toStdString();
    EXPECT_EQ(mine.cancelled, curl.cancelled);
    if (curl.response) {
        EXPECT_EQ(mine.response->status, curl.response->status);
        EXPECT_EQ(mine.response->headers, curl.response->headers);
        EXPECT_EQ(mine.response->body, curl.response->body);
        EXPECT_EQ(mine.response->finalUrl, curl.response->finalUrl);
    }
    if (curl.error) {
        // This guards the dereferences below in case the client raised Cancelled instead of an
        // error.
        ASSERT_TRUE(mine.error);
        EXPECT_EQ(mine.error->kind(), curl.error->kind());
        EXPECT_EQ(mine.error->connection(), curl.error->connection());
        EXPECT_EQ(mine.error->curlCode(), curl.error->curlCode());
        EXPECT_EQ(mine.error->describe(), curl.error->describe());
    }
}

// Each case changes one thing on the plain request and says whether carries() must still accept
// it.
TEST(LoopbackHttpTest, ItCarriesOnlyPlainRequestsToTheLoopbackAddress)
{
    const HttpRequest plain = post(QStringLiteral("http://127.0.0.1:4312/rpc"), "{}");
    EXPECT_TRUE(LoopbackHttp::carries(plain));
    const struct {
        const char *name;
        std::function<void(HttpRequest &)> change;
        bool carried;
    } cases[] = {
        {"a GET without a body", [](HttpRequest &r) { r.method = "GET", r.body.clear(); }, true},
        {"a query", [](HttpRequest &r) { r.url += QStringLiteral("?a=1&b=x.y"); }, true},
        {"no Content-Type", [](HttpRequest &r) { r.headers.removeFirst(); }, true},
        {"a GET with a body", [](HttpRequest &r) { r.method = "GET"; }, false},
        {"PUT", [](HttpRequest &r) { r.method = "PUT"; }, false},
        {"lower-case post", [](HttpRequest &r) { r.method = "post"; }, false},
        {"localhost", [](HttpRequest &r) { r.url = QStringLiteral("http://localhost:4312/rpc"); }, false},
        {"https", [](HttpRequest &r) { r.url = QStringLiteral("https://127.0.0.1:4312/rpc"); }, false},
        {"no port", [](HttpRequest &r) { r.url = QStringLiteral("http://127.0.0.1/rpc"); }, false},
        {"port 0", [](HttpRequest &r) { r.url = QStringLiteral("http://127.0.0.1:0/rpc"); }, false},
        {"a leading zero", [](HttpRequest &r) { r.url = QStringLiteral("http://127.0.0.1:04312/rpc"); }, false},
        {"port beyond 65535", [](HttpRequest &r) { r.url = QStringLiteral("http://127.0.0.1:65536/rpc"); }, false},
        {"no path", [](HttpRequest &r) { r.url = QStringLiteral("http://127.0.0.1:4312"); }, false},
        {"a dot segment", [](HttpRequest &r) { r.url = QStringLiteral("http://127.0.0.1:4312/a/../rpc"); }, false},
        {"an escape", [](HttpRequest &r) { r.url = QStringLiteral("http://127.0.0.1:4312/r%70c"); }, false},
        {"a space", [](HttpRequest &r) { r.url = QStringLiteral("http://127.0.0.1:4312/r pc"); }, false},
        {"a fragment", [](HttpRequest &r) { r.url += QStringLiteral("#x"); }, false},
        {"redirects followed", [](HttpRequest &r) { r.followRedirects = true; }, false},
        {"address rules", [](HttpRequest &r) { r.closedLoopbackPorts = {4312}; }, false},
        {"public addresses only", [](HttpRequest &r) { r.publicAddressesOnly = true; }, false},
        {"a CA file", [](HttpRequest &r) { r.caFile = QStringLiteral("/tmp/ca.pem"); }, false},
        {"an Accept header", [](HttpRequest &r) { r.headers.emplace_back("Accept", "text/plain"); }, false},
        {"an Expect header", [](HttpRequest &r) { r.headers.emplace_back("Expect", "100-continue"); }, false},
        {"an empty header", [](HttpRequest &r) { r.headers.emplace_back("X-Empty", ""); }, false},
        {"a line break", [](HttpRequest &r) { r.headers.emplace_back("X-Split", "a\r\nHost: elsewhere"); }, false},
        {"a space in a name", [](HttpRequest &r) { r.headers.emplace_back("X Name", "1"); }, false},
    };
    for (const auto &c : cases) {
        // A fresh copy is made for each case so that changes do not pile up across cases.
        HttpRequest request = plain;
        c.change(request);
        EXPECT_EQ(LoopbackHttp::carries(request), c.carried) << c.name;
    }
}

// Each request is sent by this client and then by libcurl. The server serves them in turn, so
// seen[2*i] is this client's bytes and seen[2*i+1] is libcurl's.
TEST(LoopbackHttpTest, RequestsGoOutAsTheGeneralClientSendsThem)
{
    CaptureServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    QList<HttpRequest> requests;
    requests.append(post(server.url(), R"({"method":"eval","params":{"tabId":1,"expression":"1+1"}})"));
    requests.append(post(server.url("/rpc?x=1&y=a.b"), QByteArray()));
    HttpRequest untyped = post(server.url(), "a=1");
    untyped.headers = {{"X-Trace", "t 1"}};
    requests.append(untyped);
    HttpRequest get = post(server.url("/health"), QByteArray());
    get.method = "GET";
    requests.append(get);
    requests.append(post(server.url(), QByteArray(300000, 'x'))); // beyond a socket buffer

    for (const HttpRequest &request : requests) {
        ASSERT_TRUE(LoopbackHttp::carries(request)) << request.url.toStdString();
        EXPECT_EQ(LoopbackHttp::send(request).body, "ok");
        EXPECT_EQ(HttpClient::send(request).body, "ok");
    }
    // Two requests are expected per entry, one from each client. The replies have already arrived,
    // so the wait returns at once.
    ASSERT_TRUE(server.waitForRequests(2 * static_cast<int>(requests.size())));
    const QList<QByteArray> seen = server.requests();
    // The whole request bytes are compared, so the request line, header order and spelling, and
    // the body must match byte for byte.
    for (qsizetype i = 0; i < requests.size(); ++i)
        EXPECT_EQ(seen[2 * i], seen[2 * i + 1]) << requests[i].url.toStdString();
}

// Each case gets a fresh server that gives the same bytes to both clients, and libcurl's reading
// is the expected one. In the chunked case the sizes 5 and 6 are hex counts and ";x=y" belongs to
// the size line, so the chunks carry "hello" and " world".
TEST(LoopbackHttpTest, EveryReplyFormReadsAsTheGeneralClientReadsIt)
{
    const struct {
        const char *name;
        QByteArray reply;
        std::optional<qint64> maxBytes;
    } cases[] = {
        {"counted",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
         "Connection: close\r\n\r\n{\"ok\":true}",
         {}},
        {"until the close", "HTTP/1.0 200 OK\r\nX-A:  spaced value \r\n\r\nhello world", {}},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=y\r\n world\r\n0\r\n\r\n",
         {}},
        {"after an interim reply",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\n\r\nno",
         {}},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", {}},
        {"in pieces",
         "HTTP/1.1 100 Continue\r\n\r\n\x01HTTP/1.1 200 OK\r\nContent-\x01Length: 6\r\n\r\n\x01"
         "abc\x01"
         "def",
         {}},
        {"chunked in pieces",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\x01"
         "5\r\nhel\x01lo\r\n0\r\n\x01\r\n",
         {}},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", {}},
        {"a large body", "HTTP/1.1 200 OK\r\nContent-Length: 400000\r\n\r\n" + QByteArray(400000, 'b'), {}},
        {"nothing at all", QByteArray(), {}},
        {"a short body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", {}},
        {"not HTTP", "<html>hello</html>\r\n\r\n", {}},
        {"over the size limit, counted", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}", 10},
        {"over the size limit, until the close", "HTTP/1.1 200 OK\r\n\r\n{\"ok\":true}", 10},
        {"at the size limit", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}", 11},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server per case keeps each reply separate from the one before. libcurl connects
        // first, then this client.
        CaptureServer server(c.reply);
        HttpRequest request = post(server.url(), "{}");
        request.maxBytes = c.maxBytes;
        const Outcome curl = outcomeOf([&] { return HttpClient::send(request); });
        const Outcome mine = outcomeOf([&] { return LoopbackHttp::send(request); });
        expectSameOutcome(mine, curl);
    }
}

TEST(LoopbackHttpTest, NobodyListeningAndTimeOutsFailAsWithTheGeneralClient)
{
    // A BoundOnly socket's port is the target. Both clients must end with the same outcome on it.
    test::LoopbackSocket closed(test::LoopbackSocket::BoundOnly);
    HttpRequest refused = post(QStringLiteral("http://127.0.0.1:") + QString::number(closed.port()) + "/rpc", "{}");
    expectSameOutcome(outcomeOf([&] { return LoopbackHttp::send(refused); }),
                      outcomeOf([&] { return HttpClient::send(refused); }));
    // This assertion ensures that the shared outcome is an error: two matching replies would also
    // pass expectSameOutcome.
    ASSERT_TRUE(outcomeOf([&] { return LoopbackHttp::send(refused); }).error);

    const struct {
        const char *name;
        std::chrono::milliseconds idle;
        std::optional<std::chrono::milliseconds> total;
    } limits[] = {{"idle", 200ms, std::nullopt}, {"total", 10s, 200ms}};
    for (const auto &limit : limits) {
        SCOPED_TRACE(limit.name);
        CaptureServer silent(QByteArray(), true);
        HttpRequest request = post(silent.url(), "{}");
        request.timeout = limit.idle;
        request.totalTimeout = limit.total;
        const Outcome mine = outcomeOf([&] { return LoopbackHttp::send(request); });
        ASSERT_TRUE(mine.error);
        EXPECT_EQ(mine.error->kind(), HttpError::TimedOut);
        // The held first connection keeps serve() busy until the server is destroyed. libcurl's
        // connection is therefore never accepted and its request is never read, so it too gets no
        // reply and must time out the same way.
        expectSameOutcome(mine, outcomeOf([&] { return HttpClient::send(request); }));
    }
}

TEST(LoopbackHttpTest, AStopEndsTheWaitAtOnce)
{
    CaptureServer silent(QByteArray(), true);
    HttpRequest request = post(silent.url(), "{}");
    std::stop_source stop;
    // The stop is requested only once the server has recorded the request, so the cancel hits a
    // send that is already waiting for a reply.
    std::thread stopper([&] {
        if (silent.waitForRequests(1))
            stop.request_stop();
    });
    const Outcome outcome = outcomeOf([&] { return LoopbackHttp::send(request, stop.get_token()); });
    stopper.join();
    EXPECT_TRUE(outcome.cancelled);
    // Stopped before it began: nothing is sent.
    EXPECT_TRUE(outcomeOf([&] { return LoopbackHttp::send(request, stop.get_token()); }).cancelled);
    // The count is still one: only the stopped call's request was recorded.
    EXPECT_EQ(silent.requests().size(), 1);
}

TEST(LoopbackHttpTest, TheBridgeServersRefusalOfALargeBodyIsRead)
{
    test::ScopedTempHome home;
    InChromeServerConfig config = test::anyPortConfig();
    // The server accepts at most 1000 body bytes, and the request sends 4 << 20 = 4194304 bytes.
    config.rpcBodyBytes = 1000;
    InChromeServer server(config);
    server.start();
    ASSERT_TRUE(server.isRunning());
    HttpRequest request =
        post(QStringLiteral("http://127.0.0.1:") + QString::number(server.port()) + "/rpc", QByteArray(4 << 20, 'x'));
    // The server's own token is added at the end, and then post()'s Authorization at index 1 is
    // removed. That leaves Content-Type and the valid token.
    request.headers.emplace_back("Authorization", "Bearer " + server.token().toUtf8());
    request.headers.removeAt(1);
    const HttpResponse response = LoopbackHttp::send(request);
    EXPECT_EQ(response.status, 413);
    EXPECT_EQ(response.body, R"({"error":"request body too large","ok":false})");
}

} // namespace
