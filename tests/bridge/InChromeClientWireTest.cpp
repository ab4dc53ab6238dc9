// The bridge client against servers that answer what the real one never would: every health
// outcome, every reply form of a call, the port and token it picks, and its poll loop.
#include "support/BridgeServerSupport.h"

#include "bridge/BridgeFiles.h"
#include "bridge/InChromeClient.h"
#include "bridge/Socket.h"
#include "core/UserDefaults.h"
#include "core/secrets/KeychainHelper.h"
#include "core/secrets/MigratedSecret.h"
#include "support/FakeHttpServer.h"
#include "support/LoopbackSocket.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace zd;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

// A health record with the extension connected and two methods listed; pendingCalls and
// connectedSinceMs hold fixed values.
const QByteArray kHealth =
    R"({"ok":true,"daemonVersion":"0.1.0","extension":{"connected":true,"connectedSinceMs":4200,"pendingCalls":0},)"
    R"("methods":["daemon_status","eval"]})";

// A listener that reads each request head and answers with fixed bytes, or hangs up without a
// word when they are empty.
class RawServer {
public:
    // Port 0 makes the listener take a free loopback port, which port() reads back.
    explicit RawServer(QByteArray reply) : listener_(Socket::listenLoopback(0)), reply_(std::move(reply))
    {
        // The thread serves one connection at a time, in order; accept returning nothing after
        // shutdown ends the loop.
        thread_ = std::thread([this] {
            while (std::optional<Socket> connection = listener_.accept()) {
                QByteArray head;
                char buffer[4096];
                // Reads only up to the blank line that ends the headers, or until the peer closes
                // or fails (n <= 0); any body is left unread.
                while (!head.contains("\r\n\r\n")) {
                    const ssize_t n = connection->receive(buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    head.append(buffer, n);
                }
                // An empty reply closes without a byte, which the client sees as a connection lost
                // before any response.
                if (!reply_.isEmpty())
                    connection->sendAll(reply_);
                connection->close();
            }
        });
    }
    // shutdown unblocks accept so the thread can leave its loop; join would otherwise wait
    // forever.
    ~RawServer()
    {
        listener_.shutdown();
        thread_.join();
    }
    quint16 port() const { return listener_.localPort(); }

private:
    Socket listener_;
    QByteArray reply_;
    std::thread thread_;
};

class InChromeClientWireTest : public TempHomeTest {
protected:
    void writeToken(const QByteArray &text)
    {
        // The temporary home starts empty, so the bridge folder has to exist before the file can
        // be written.
        ASSERT_TRUE(BridgeFiles::ensureFolder());
        writeFile(BridgeFiles::tokenFile(), text);
    }
    void writePortFile(const QByteArray &text)
    {
        ASSERT_TRUE(BridgeFiles::ensureFolder());
        writeFile(BridgeFiles::portFile(), text);
    }
    // Points the next poll or call at that port (the setting is read for each request).
    static void aim(quint16 port) { UserDefaults::standard().set("inchrome_port", port); }

    // Short limits make every failed poll or call in these tests end within about a second.
    static InChromeClient::Options quick()
    {
        InChromeClient::Options options;
        options.healthIdleTimeout = 300ms;
        options.healthTotalTimeout = 1s;
        options.callIdleTimeout = 300ms;
        options.callTotalTimeout = 1s;
        return options;
    }

    FakeHttpServer server;
};

TEST_F(InChromeClientWireTest, ACallPostsTheMethodWithTheBearerToken)
{
    // The file's trailing newline must be gone from the Authorization header below.
    writeToken("secret-token\n");
    aim(static_cast<quint16>(server.port()));
    InChromeClient client(quick());
    server.reply("POST", "/rpc", FakeResponse::json(R"({"ok":true,"result":{"value":"Lamp shop"}})"));
    EXPECT_EQ(client.eval(3, "document.title"), QVariant("Lamp shop"));
    // Exactly one request: a call does not poll health first.
    ASSERT_EQ(server.requestCount(), 1);
    const FakeRequest request = server.requests()[0];
    // Header names are looked up in lower case.
    EXPECT_EQ(request.header("authorization"), "Bearer secret-token");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(
        QJsonDocument::fromJson(request.body).object(),
        (QJsonObject{{"method", "eval"}, {"params", QJsonObject{{"tabId", 3}, {"expression", "document.title"}}}}));
}

TEST_F(InChromeClientWireTest, EveryReplyFormOfACallGivesItsError)
{
    writeToken("secret-token");
    aim(static_cast<quint16>(server.port()));
    InChromeClient client(quick());
    // Each case pairs an HTTP status and body with the caller's failure text: a body that decodes
    // wins over the status, a malformed or non-boolean ok is a decode failure, and a 401 beats any
    // body.
    const struct {
        int status;
        QByteArray body;
        QString text;
    } cases[] = {
        {200, R"({"ok":false,"error":"boom"})", "eval 调用失败：boom"},
        {500, R"({"ok":false,"error":"boom"})", "eval 调用失败：boom"},
        {404, R"({"ok":false})", "eval 调用失败：unknown"},
        {200, R"({"ok":true})", "eval 调用失败：unknown"},
        {200, R"({"ok":true,"result":null})", "eval 调用失败：unknown"},
        {200, R"({"ok":false,"result":{"value":1}})", "eval 调用失败：unknown"},
        {200, "not json at all", "返回数据解析失败：not json at all"},
        {502, "<html>bad gateway</html>", "返回数据解析失败：<html>bad gateway</html>"},
        {200, R"({"ok":"yes"})", R"(返回数据解析失败：{"ok":"yes"})"},
        {200, "\xff\xfe{", "返回数据解析失败：<binary>"},
        {401, R"({"ok":true,"result":{"value":1}})", "令牌无效（401）"},
    };
    // One client serves every case; each reply replaces the previous one for the same path.
    for (const auto &c : cases) {
        server.reply("POST", "/rpc", FakeResponse::json(c.body, c.status));
        EXPECT_EQ(failureText([&] { client.eval(1, "1"); }), c.text) << c.body.constData();
    }
}

TEST_F(InChromeClientWireTest, WithoutATokenNothingIsSent)
{
    aim(static_cast<quint16>(server.port()));
    // A secret holding only whitespace counts as no token, and there is no token file either.
    MigratedSecret(MigratedSecret::kInChromeToken).save(" \t ");
    InChromeClient client(quick());
    EXPECT_EQ(client.token(), std::nullopt);
    // The failure names the token file's path, and no request is made.
    EXPECT_EQ(failureText([&] { client.click(1, "#x"); }), "找不到令牌 ~/.zadodeduv-in-chrome/token");
    // Before any poll the summary shows health=nil and "never polled".
    EXPECT_EQ(client.diagnosticSummary(), "[health=nil; token=missing; last=never polled]");
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(InChromeClientWireTest, TheTokenComesFromTheSecretElseTheFileTrimmed)
{
    const MigratedSecret secret(MigratedSecret::kInChromeToken);
    // The file's text is trimmed of spaces and the CRLF.
    writeToken("  from-file\r\n");
    EXPECT_EQ(InChromeClient().token(), "from-file");
    // A blank secret is passed over, and the file is used.
    secret.save("   ");
    EXPECT_EQ(InChromeClient().token(), "from-file");
    // A non-blank secret wins over the file and is trimmed too.
    secret.save(" from-secret ");
    EXPECT_EQ(InChromeClient().token(), "from-secret");

    // A token an earlier version kept in the clear setting moves into the secret store.
    secret.remove();
    // The setting's value keeps its whitespace, since the client trims only what it reads.
    UserDefaults::standard().set("inchrome_token", " from-setting\n");
    EXPECT_EQ(InChromeClient().token(), "from-setting");
    EXPECT_FALSE(UserDefaults::standard().contains("inchrome_token"));
    // The secret store receives the setting's raw text, untrimmed.
    EXPECT_EQ(KeychainHelper::load("inchrome_token"), " from-setting\n");

    secret.remove();
    // A token file that is not valid UTF-8 yields no token.
    writeToken("\xff\xfe");
    EXPECT_EQ(InChromeClient().token(), std::nullopt);
}

TEST_F(InChromeClientWireTest, ThePortComesFromTheSettingThePortFileOrTheFixedPort)
{
    // Builds a client whose fixed port is 1234, so any rejected port file shows as 1234.
    const auto portWith = [](const std::optional<QString> &host) {
        InChromeClient::Options options;
        options.port = 1234;
        options.host = host;
        return InChromeClient(options).resolvedPort();
    };
    // Accepted contents are trimmed and may start with +, within 1..65535; zero, out of range,
    // negative, non-digit, empty and overflowing text all fall back to the fixed port.
    const struct {
        QByteArray file;
        qint64 port;
    } files[] = {
        {"43118\n", 43118}, {"+43118", 43118}, {" 1 ", 1},    {"65535", 65535}, {"0", 1234},
        {"65536", 1234},    {"-5", 1234},      {"12a", 1234}, {"", 1234},       {"99999999999999999999", 1234}};
    for (const auto &f : files) {
        writePortFile(f.file);
        EXPECT_EQ(portWith(std::nullopt), f.port) << f.file.constData();
    }
    writePortFile("43118");
    EXPECT_EQ(portWith(QStringLiteral("localhost")), 43118);
    // Only the local host written exactly so consults the file.
    EXPECT_EQ(portWith(QStringLiteral("LOCALHOST")), 1234);
    // The IPv6 loopback is also not written as "localhost", so the file is ignored.
    EXPECT_EQ(portWith(QStringLiteral("::1")), 1234);
    // The setting wins, also over the file, and is read for every request.
    InChromeClient::Options options;
    options.port = 1234;
    InChromeClient client(options);
    // A non-zero setting wins over the port file.
    UserDefaults::standard().set("inchrome_port", 2000);
    EXPECT_EQ(client.resolvedPort(), 2000);
    // A setting of 0 counts as unset, so the file's 43118 applies again.
    UserDefaults::standard().set("inchrome_port", 0);
    EXPECT_EQ(client.resolvedPort(), 43118);
    UserDefaults::standard().set("inchrome_host", "bridge.local");
    EXPECT_EQ(InChromeClient(options).host(), "bridge.local");
    // A new client takes the host setting, and for that non-local host the file is ignored.
    EXPECT_EQ(InChromeClient(options).resolvedPort(), 1234);
    EXPECT_EQ(client.host(), "127.0.0.1"); // fixed at construction
}

TEST_F(InChromeClientWireTest, APortThatMakesNoAddressIsABadUrl)
{
    writeToken("secret-token");
    aim(static_cast<quint16>(server.port()));
    // The first poll succeeds, so there is health to keep.
    server.reply("GET", "/health", FakeResponse::json(kHealth));
    InChromeClient client(quick());
    client.refreshHealth();
    ASSERT_TRUE(client.health());
    // The setting is not range-checked like the file, so 70000 reaches the URL, which cannot be
    // built.
    UserDefaults::standard().set("inchrome_port", 70000);
    client.refreshHealth();
    EXPECT_EQ(client.lastHealthDiagnostic(), "bad url");
    EXPECT_TRUE(client.health()); // kept
    // The call fails the same way before any connection is made.
    EXPECT_EQ(failureText([&] { client.eval(1, "1"); }), "eval 调用失败：bad url");
    // Only the first poll reached the server.
    EXPECT_EQ(server.requestCount(), 1);
}

// Each outcome of a poll after an earlier poll left an error behind: what it does to health,
// the last error, the diagnostic and the token.
TEST_F(InChromeClientWireTest, EveryHealthOutcomeSetsTheStateItShould)
{
    // A redirect loop is a transport failure of the recorded kind.
    FakeHttpServer looping;
    // The reply sends /health to itself, so the client keeps following the redirect until it gives
    // up.
    looping.reply("GET", "/health", FakeResponse::redirect(looping.url("/health").toUtf8()));
    FakeResponse stalled = FakeResponse::json(kHealth);
    // The stall outlasts quick()'s 300ms idle and 1s total limits.
    stalled.stallBefore = 3s;
    RawServer hangUp{QByteArray()};
    RawServer notHttp{"hello there\n"};
    // A 300-character body, longer than the 120 the diagnostic shows.
    const QByteArray longBody(300, 'x');

    enum class ErrorAfter { Kept, Cleared, Replaced };
    const struct {
        const char *name;
        std::function<quint16()> setUp;
        bool health;
        ErrorAfter error;
        QString diagnostic; // a prefix
        // Whether the poll read the token file again, seen as the token changing from "first" to
        // "second".
        bool tokenReread;
    } cases[] = {
        {"ok",
         [&] {
             server.reply("GET", "/health", FakeResponse::json(kHealth));
             return quint16(server.port());
         },
         true, ErrorAfter::Cleared, "ok (ext.connected=true)", true},
        {"not a health record",
         [&] {
             server.reply("GET", "/health", FakeResponse::json(longBody));
             return quint16(server.port());
         },
         false, ErrorAfter::Kept, "decode failed: ", true},
        {"status 503",
         [&] {
             server.reply("GET", "/health", FakeResponse::json(kHealth, 503));
             return quint16(server.port());
         },
         false, ErrorAfter::Kept, "HTTP 503 from /health", false},
        {"status 401",
         [&] {
             server.reply("GET", "/health", FakeResponse::json(kHealth, 401));
             return quint16(server.port());
         },
         false, ErrorAfter::Kept, "HTTP 401 from /health", false},
        {"refused", [&] { return freeLoopbackPort(); }, false, ErrorAfter::Kept, "fetch failed: HttpClient code=2 ",
         true},
        {"lost", [&] { return hangUp.port(); }, false, ErrorAfter::Kept, "fetch failed: HttpClient code=2 ", true},
        {"timed out",
         [&] {
             server.reply("GET", "/health", stalled);
             return quint16(server.port());
         },
         false, ErrorAfter::Kept, "fetch failed: HttpClient code=3 ", true},
        {"other transport failure", [&] { return quint16(looping.port()); }, false, ErrorAfter::Replaced,
         "fetch failed: HttpClient code=2 ", true},
        {"not HTTP", [&] { return notHttp.port(); }, false, ErrorAfter::Kept, "non-HTTP response", false},
    };
    // Each case gets a new client, so nothing carries over between cases except the servers.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeToken("first");
        InChromeClient client(quick());
        // The first poll hits the redirect loop and leaves a daemon-unreachable error to be kept,
        // cleared or replaced.
        aim(looping.port());
        client.refreshHealth();
        ASSERT_TRUE(client.lastError());
        // The underlying description identifies the earlier error, so Kept means the same error is
        // still there.
        const QString earlierError = client.lastError()->underlying()->description();
        EXPECT_EQ(client.lastError()->description(), "zadodeduv-in-chrome 守护进程未运行");

        // The token changes before the second poll, so a reread shows up as "second".
        writeToken("second");
        aim(c.setUp());
        client.refreshHealth();
        EXPECT_EQ(client.health().has_value(), c.health);
        EXPECT_TRUE(client.lastHealthDiagnostic().startsWith(c.diagnostic))
            << client.lastHealthDiagnostic().toStdString();
        EXPECT_EQ(client.token(), c.tokenReread ? "second" : "first");
        switch (c.error) {
        case ErrorAfter::Kept:
            ASSERT_TRUE(client.lastError());
            EXPECT_EQ(client.lastError()->underlying()->description(), earlierError);
            break;
        case ErrorAfter::Cleared:
            EXPECT_EQ(client.lastError(), std::nullopt);
            break;
        case ErrorAfter::Replaced:
            ASSERT_TRUE(client.lastError());
            EXPECT_EQ(client.lastError()->errorCase(), InChromeError::Case::DaemonUnreachable);
            break;
        }
    }

    // A body that is no health record shows at most 120 characters of itself, or <binary>.
    InChromeClient client(quick());
    aim(static_cast<quint16>(server.port()));
    server.reply("GET", "/health", FakeResponse::json(longBody));
    client.refreshHealth();
    // The body is cut to its first 120 characters after "; body=".
    EXPECT_TRUE(client.lastHealthDiagnostic().endsWith("; body=" + QString(120, 'x')));
    server.reply("GET", "/health", FakeResponse::json("\xff{"));
    client.refreshHealth();
    // A body that is not valid UTF-8 is shown as <binary>.
    EXPECT_TRUE(client.lastHealthDiagnostic().endsWith("; body=<binary>"));
}

TEST_F(InChromeClientWireTest, OnePollLoopRunsAtATimeUntilStopped)
{
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    std::atomic<int> polls{0};
    server.on("GET", "/health", [&](const FakeRequest &) {
        // inFlight counts the handlers running together, and mostInFlight keeps the highest count
        // seen.
        mostInFlight = std::max(mostInFlight.load(), ++inFlight);
        // Each answer takes 20ms, so polls that overlapped would show an inFlight above one.
        std::this_thread::sleep_for(20ms);
        --inFlight;
        ++polls;
        return FakeResponse::json(kHealth);
    });
    aim(static_cast<quint16>(server.port()));
    // Time-outs that a loaded machine does not reach: every poll here is answered.
    InChromeClient::Options patient = quick();
    // Long limits, so a slow machine never turns a poll into a timeout that would upset the
    // counts.
    patient.healthIdleTimeout = 10s;
    patient.healthTotalTimeout = 20s;
    InChromeClient client(patient);
    QSignalSpy changed(&client, &InChromeClient::changed);

    // A long interval: the poll runs at once and then not again for a while.
    client.start(3600);
    // start sets isPolling right away, before the first poll answers.
    EXPECT_TRUE(client.isPolling());
    // The first poll runs at once and its answer emits changed once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls == 1 && changed.count() == 1; }, 10000));
    QTest::qWait(200);
    // No second poll within 200ms, since the interval is an hour.
    EXPECT_EQ(polls, 1);
    EXPECT_TRUE(client.isExtensionConnected());

    // Restarted twice at once with no pause: the poll the first restart sent is left to end,
    // and from then on one poll at a time.
    client.start(0);
    client.start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls >= 4; }, 10000));
    // The count is reset after the restarts, so only the polls from here on must run one at a
    // time.
    mostInFlight = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls >= 14; }, 10000));
    // After stopPolling no new poll starts.
    client.stopPolling();
    EXPECT_FALSE(client.isPolling());
    // Nothing new starts: at most the one poll already on its way is answered.
    const int stoppedAt = polls;
    QTest::qWait(400);
    // At most the one poll already on its way is answered after the stop.
    EXPECT_LE(polls, stoppedAt + 1);
    EXPECT_EQ(mostInFlight, 1);
}

TEST_F(InChromeClientWireTest, APollFromAWorkerIsAnnouncedOnTheClientsThread)
{
    aim(static_cast<quint16>(server.port()));
    server.reply("GET", "/health", FakeResponse::json(kHealth));
    InChromeClient client(quick());
    QThread *announcedOn = nullptr;
    // A direct connection runs the slot on the thread that emits changed, so announcedOn records
    // where the signal was emitted.
    QObject::connect(
        &client, &InChromeClient::changed, &client, [&] { announcedOn = QThread::currentThread(); },
        Qt::DirectConnection);
    // The poll runs on a worker, and get() waits for it to finish.
    std::async(std::launch::async, [&] { client.refreshHealth(); }).get();
    EXPECT_TRUE(client.isExtensionConnected()); // readable at once
    // The emission reaches this thread only through its event loop, which qWaitFor runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return announcedOn != nullptr; }, 5000));
    EXPECT_EQ(announcedOn, QThread::currentThread());
}

// The program's own server starts after the first poll: until a poll begun after its start
// has answered, the client says "starting", and a poll that began earlier never overwrites
// what a later one found.
TEST_F(InChromeClientWireTest, StartingLastsUntilAPollAfterTheServerStartedHasAnswered)
{
    // The socket is bound but does not listen, so connections to its port are refused.
    LoopbackSocket closed(LoopbackSocket::BoundOnly); // refuses connections
    ASSERT_TRUE(closed.isOpen());
    aim(closed.port());
    InChromeClient client(quick());
    EXPECT_FALSE(client.isServerStarting());
    QSignalSpy changed(&client, &InChromeClient::changed);
    // serverStarting emits changed once.
    client.serverStarting();
    EXPECT_TRUE(client.isServerStarting());
    EXPECT_EQ(changed.count(), 1);
    // A refused poll does not end "starting".
    client.refreshHealth(); // the server is not listening yet
    EXPECT_TRUE(client.isServerStarting());
    EXPECT_EQ(client.health(), std::nullopt);

    // The first poll that reaches the server is held until the test lets it answer 503.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> asked{0};
    server.on("GET", "/health", [&](const FakeRequest &) {
        // Only the first request is held and answered 503; every later one gets kHealth.
        if (asked++ == 0) {
            released.wait();
            return FakeResponse::json("{}", 503);
        }
        return FakeResponse::json(kHealth);
    });
    aim(static_cast<quint16>(server.port()));
    InChromeClient::Options patient = quick();
    // Long limits keep the held poll from timing out while it waits.
    patient.healthIdleTimeout = 30s;
    patient.healthTotalTimeout = 60s;
    InChromeClient held(patient);
    held.serverStarting();
    // This poll begins before serverStarted, so its answer must not end "starting" or overwrite
    // what later polls find.
    QFuture<void> early = held.refreshHealthAsync();
    // Waits until the early poll has reached the server and is held there.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(held.isServerStarting());

    // The start has returned: a poll goes out at once and its answer ends "starting".
    held.serverStarted();
    // The poll sent by serverStarted answers first, ending "starting" and seeing the extension.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held.isServerStarting(); }, 30000));
    EXPECT_TRUE(held.isExtensionConnected());
    // The early poll now answers 503.
    release.set_value();
    early.waitForFinished();
    // That late 503 leaves the later poll's result in place.
    EXPECT_TRUE(held.isExtensionConnected());
    EXPECT_EQ(held.lastHealthDiagnostic(), "ok (ext.connected=true)");
}

TEST(InChromeClientStaleTab, TheMessagesThatNameAGoneTab)
{
    // The matches ignore case and may sit inside a longer message, as "TAB NOT FOUND" and "Error:
    // No current window" show.
    for (const char *stale :
         {"No tab with id: 5.", "TAB NOT FOUND", "no such tab", "Frame was detached", "Error: No current window"})
        EXPECT_TRUE(InChromeClient::isStaleTabError(QString::fromUtf8(stale))) << stale;
    // "no tab" and "tab closed" do not count, and neither does an empty message.
    for (const char *other : {"", "tab closed", "Cannot access a chrome:// URL", "no tab"})
        EXPECT_FALSE(InChromeClient::isStaleTabError(QString::fromUtf8(other))) << other;
}

TEST(InChromeErrorTest, DescriptiveForms)
{
    EXPECT_EQ(InChromeError::rpcFailed("eval", "boom").describe(), R"(rpcFailed(method: "eval", message: "boom"))");
    EXPECT_EQ(InChromeError::decodeFailed("x").describe(), R"(decodeFailed("x"))");
    EXPECT_EQ(InChromeError::tokenMissing().describe(), "tokenMissing");
    EXPECT_EQ(InChromeError::unauthorized().describe(), "unauthorized");
    // The underlying HttpError appears in its own described form, with its kind and code.
    EXPECT_EQ(InChromeError::daemonUnreachable(HttpError(HttpError::TimedOut, "slow")).describe(),
              R"(daemonUnreachable(underlying: "HttpClient.timedOut(code: 3): slow"))");
}

} // namespace
