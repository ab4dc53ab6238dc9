#include "agent/ConversationStore.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/ZadodeduvApp.h"
#include "app/MainWindow.h"
#include "app/MacroRegistration.h"
#include "bridge/BridgeFiles.h"
#include "bridge/InChromeClient.h"
#include "bridge/InChromeServer.h"
#include "bridge/Socket.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "core/account/APIClient.h"
#include "core/account/RorivuOAuthService.h"
#include "core/catalog/AEMainCategoryStore.h"
#include "core/catalog/CatalogService.h"
#include "core/net/HttpClient.h"
#include "core/secrets/KeychainHelper.h"
#include "core/store/ZadodeduvDB.h"
#include "gui/shell/ContentView.h"
#include "gui/signin/LoginView.h"
#include "gui/shell/MainView.h"
#include "gui/updates/UpdateBanner.h"
#include "llm/LocalLLMRunner.h"
#include "selfhosted/SelfHostedPushRun.h"
#include "support/FakeTaskScript.h"
#include "support/HeldFile.h"
#include "support/Processes.h"
#include "support/FakeHttpServer.h"
#include "support/LoopbackSocket.h"
#include "support/StartUpMacros.h"
#include "support/TempHome.h"
#include "support/UpdateSite.h"
#include "tasks/TaskScriptFixture.h"
#include "support/Wait.h"
#include "tasks/TaskRegistry.h"
#include "updates/UpdateChecker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include <csignal>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;
using zd::SingleInstance;
using zd::ZadodeduvApp;
using zd::test::FakeRequest;
using zd::test::FakeResponse;
using zd::test::waitUntil;

namespace {

const QString kProgram = QStringLiteral(ZD_APP_BINARY);
const QByteArray kUserJson = R"({"id":7,"email":"ann@shop.example","name":"Ann","role":"admin"})";

// The running instance in this process (over a fake cloud and a temporary store); the real
// program is started beside it as the second start.
class AppTest : public zd::test::TempHomeTest {
protected:
    ZadodeduvApp &app()
    {
        if (!app_) {
            EXPECT_EQ(instance.start(SingleInstance::Request{}), SingleInstance::Role::Primary);
            app_ = std::make_unique<ZadodeduvApp>(
                client, oauth, [this]() -> zd::ZadodeduvDB & { return store(); }, bridgeClient, bridgeServer, catalog,
                mainCategories, updates, &instance);
        }
        return *app_;
    }

    zd::ZadodeduvDB &store()
    {
        std::call_once(storeOnce_, [this] { db_ = std::make_unique<zd::ZadodeduvDB>(zd::Paths::databaseFile()); });
        return *db_;
    }

    // Starts the program and waits for it to end; its exit code.
    static int runProgram(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(kProgram, arguments);
        if (!process.waitForFinished(60000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    // The start task's tool-list sync asks the cloud: this fake server.
    AppTest() { zd::CloudBaseURL::overrideForTesting(server.url(QStringLiteral("/api"))); }

    ~AppTest() override
    {
        // The start-up worker uses this fixture's store.
        if (app_)
            app_->storeOpening().waitForFinished();
        app_.reset(); // its start task ends before the cloud address is restored
        zd::CloudBaseURL::overrideForTesting(QString());
    }

    zd::test::FakeHttpServer server;
    zd::APIClient client{server.url(QStringLiteral("/api")), 5s};
    std::function<bool(const QUrl &)> browser = [](const QUrl &) { return true; };
    zd::RorivuOAuthService oauth{client, server.url(), [this](const QUrl &url) { return browser(url); }};
    SingleInstance instance{SingleInstance::defaultSocketPath()};
    // The bridge on any free port (it writes the port file the client reads).
    zd::InChromeServer bridgeServer{anyPortBridge()};
    zd::InChromeClient bridgeClient;
    zd::AEMainCategoryStore mainCategories{client};
    zd::CatalogService catalog{client, mainCategories};
    // The update site, over TLS with a certificate made for the test.
    zd::test::FakeHttpServer updateSite{zd::test::updateSiteTls()};
    zd::UpdateChecker updates{zd::test::updateSiteOptions(updateSite,
                                                          zd::Paths::home() + QStringLiteral("/bin/zadodeduv"),
                                                          zd::Paths::home() + QStringLiteral("/update"))};

    static zd::InChromeServerConfig anyPortBridge()
    {
        zd::InChromeServerConfig config;
        config.listenPort = 0;
        return config;
    }

private:
    std::once_flag storeOnce_;
    std::unique_ptr<zd::ZadodeduvDB> db_;
    std::unique_ptr<ZadodeduvApp> app_;
};

TEST_F(AppTest, StartUpOpensTheStoreAndRegistersTheMacros)
{
    app().show();
    zd::MainWindow *window = app().mainWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zadodeduv"));
    EXPECT_EQ(window->rootView()->size(), QSize(1200, 800));
    EXPECT_EQ(window->rootView()->minimumSize(), QSize(900, 600));

    waitUntil([&] { return app().storeOpening().isFinished(); });
    EXPECT_TRUE(QFile::exists(zd::Paths::databaseFile()));
    EXPECT_NO_THROW(store().query(QStringLiteral("SELECT COUNT(*) FROM products")));
}

TEST(MacroRegistrationTest, EveryMacroInTheStartUpOrder)
{
    zd::TaskRegistry registry;
    zd::registerAllMacros(registry);
    const std::vector<QString> ids = registry.ids();
    EXPECT_EQ(QStringList(ids.begin(), ids.end()), zd::test::registeredStartUpIds());
    for (const auto &[id, description] : registry.all())
        EXPECT_EQ(registry.get(id)->id(), id);
}

TEST_F(AppTest, StartUpStepsInOrderAndOnTimeThenTheShutDown)
{
    using Step = ZadodeduvApp::Step;
    QElapsedTimer clock;
    std::vector<std::pair<Step, qint64>> steps;
    app().setStepObserver([&](Step step) { steps.emplace_back(step, clock.elapsed()); });
    const auto at = [&](Step step) -> std::optional<qint64> {
        for (const auto &[seen, ms] : steps) {
            if (seen == step)
                return ms;
        }
        return std::nullopt;
    };
    const auto order = [&] {
        std::vector<Step> seen;
        for (const auto &entry : steps)
            seen.push_back(entry.first);
        return seen;
    };
    clock.start();
    app().show();
    // Synchronously: the poll, then every macro; the server once the sequence has returned.
    EXPECT_EQ(order(), (std::vector<Step>{Step::BridgePoll, Step::Registration}));
    const std::vector<QString> ids = zd::TaskRegistry::shared().ids();
    EXPECT_EQ(QStringList(ids.begin(), ids.end()), zd::test::registeredStartUpIds());
    waitUntil([&] { return at(Step::UpdateCheck).has_value(); }, 20000);
    EXPECT_EQ(order(), (std::vector<Step>{Step::BridgePoll, Step::Registration, Step::BridgeServer, Step::LocalModel,
                                          Step::UpdateCheck}));
    EXPECT_GE(*at(Step::LocalModel), 1000);
    EXPECT_GE(*at(Step::UpdateCheck), 3000);
    EXPECT_TRUE(bridgeServer.isRunning());

    steps.clear();
    app().mainWindow()->close();
    EXPECT_EQ(order(), (std::vector<Step>{Step::LocalModelStop, Step::BridgeServerStop}));
    EXPECT_FALSE(bridgeServer.isRunning());
}

TEST_F(AppTest, WithTheGuestMarkerTheSidebarShowsElseTheSignInScreen)
{
    zd::test::writeFile(zd::AuthService::guestMarkerPath(), "");
    app().show();
    zd::ContentView *root = app().mainWindow()->rootView();
    EXPECT_TRUE(qobject_cast<zd::LoginView *>(root->page()));
    waitUntil([&] { return qobject_cast<zd::MainView *>(root->page()) != nullptr; });
    QFile::remove(zd::AuthService::guestMarkerPath());
    app().auth().logout();
    EXPECT_TRUE(qobject_cast<zd::LoginView *>(root->page()));
}

TEST_F(AppTest, ASecondStartRaisesTheFirstAndExits)
{
    app().show();
    QSignalSpy activated(&app(), &ZadodeduvApp::activated);
    // Started from a worker: this thread must stay free to answer it.
    auto second = QtConcurrent::run([] { return runProgram({}); });
    waitUntil([&] { return second.isFinished(); });
    EXPECT_EQ(second.result(), 0);
    waitUntil([&] { return activated.count() == 1; });
}

TEST_F(AppTest, ASecondStartHandsTheSignInCallbackToTheRunningInstance)
{
    // The partner's page sends a signed-in partner account straight back to the program.
    server.on("GET", "/en/auth/oauth/authorize", [](const FakeRequest &request) {
        return FakeResponse::redirect("zadodeduv://oauth/callback?code=c-42&state=" + request.query.value("state"));
    });
    server.reply("POST", "/api/auth/rorivu/exchange",
                 FakeResponse::json(R"({"access_token":"tok-42","user":)" + kUserJson + "}"));
    // The desktop's part: the browser loads the page and the desktop starts the program with
    // the address it was sent to, as the desktop entry of the zadodeduv scheme says.
    std::atomic<int> secondStart{-100};
    QFuture<void> desktop;
    browser = [&](const QUrl &url) {
        desktop = QtConcurrent::run([url, &secondStart] {
            zd::HttpRequest request;
            request.url = url.toString(QUrl::FullyEncoded);
            request.followRedirects = false;
            const QString callback = QString::fromUtf8(zd::HttpClient::send(request).header("Location"));
            secondStart = runProgram({callback});
        });
        return true;
    };

    app().show();
    zd::ContentView *root = app().mainWindow()->rootView();
    waitUntil([&] { return !app().auth().isLoading(); });
    auto *login = qobject_cast<zd::LoginView *>(root->page());
    ASSERT_TRUE(login);
    login->signIn();

    waitUntil([&] { return qobject_cast<zd::MainView *>(root->page()) != nullptr; });
    desktop.waitForFinished();
    EXPECT_EQ(secondStart.load(), 0);
    EXPECT_EQ(zd::KeychainHelper::load(QStringLiteral("auth_token")), QStringLiteral("tok-42"));
    EXPECT_EQ(app().auth().user()->email, QStringLiteral("ann@shop.example"));
}

TEST_F(AppTest, TheLocalModelIsAskedForASecondAfterShowingAndStoppedOnClosing)
{
    using Kind = zd::LocalLLMRunner::Status::Kind;
    zd::LocalLLMRunner &runner = zd::LocalLLMRunner::shared();
    QElapsedTimer shown;
    app().show();
    shown.start();
    // No llama-server beside the test program: the attempt ends at once, which marks its time.
    waitUntil([&] { return runner.status().kind == Kind::MissingBinary; });
    EXPECT_GE(shown.elapsed(), 950);
    app().mainWindow()->close();
    EXPECT_EQ(runner.status().kind, Kind::Stopped);
}

TEST_F(AppTest, TheUpdateCheckRunsThreeSecondsAfterShowingAndTheBannerOffersTheRelease)
{
    updateSite.reply("GET", zd::UpdateChecker::kVersionPath,
                     zd::test::FakeResponse::json(R"({"version":"1.3.0","notes":"Faster"})"));
    zd::test::writeFile(zd::AuthService::guestMarkerPath(), "");
    QElapsedTimer shown;
    shown.start(); // before show(), which starts the app's timer
    app().show();
    zd::ContentView *root = app().mainWindow()->rootView();
    waitUntil([&] { return qobject_cast<zd::MainView *>(root->page()) != nullptr; });
    auto *banner = root->page()->findChild<zd::UpdateBanner *>();
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());
    waitUntil([&] { return updateSite.requestCount() == 1; });
    EXPECT_GE(shown.elapsed(), 2850); // a timer of seconds may fire up to 5 % early
    waitUntil([&] { return banner->isVisible(); });
    EXPECT_EQ(updates.latestVersion(), QStringLiteral("1.3.0"));
    QFile::remove(zd::AuthService::guestMarkerPath());
}

TEST_F(AppTest, TheBridgePollStartsFirstThenTheServerWhichStopsOnClosing)
{
    app().show();
    // The poll starts at once; the server right after the start-up sequence has returned.
    EXPECT_TRUE(bridgeClient.isPolling());
    EXPECT_FALSE(bridgeServer.isRunning());
    waitUntil([&] { return bridgeServer.isRunning(); });
    // The client finds the server through the port file it wrote. The poll that started before
    // the server may end after a later one: polls are repeated until the state shows it.
    auto poll = bridgeClient.refreshHealthAsync();
    waitUntil([&] {
        if (!poll.isFinished())
            return false;
        if (bridgeClient.health())
            return true;
        poll = bridgeClient.refreshHealthAsync();
        return false;
    });
    ASSERT_TRUE(bridgeClient.health());
    EXPECT_EQ(bridgeClient.lastHealthDiagnostic(), QStringLiteral("ok (ext.connected=false)"));
    EXPECT_EQ(bridgeClient.token(), bridgeServer.token());

    app().mainWindow()->close();
    EXPECT_FALSE(bridgeServer.isRunning());
    EXPECT_TRUE(bridgeClient.isPolling()); // the client's poll goes on
}

TEST_F(AppTest, OnClosingThePortFileGoesOnlyWhileItNamesThisProgramsPort)
{
    app().show();
    waitUntil([&] { return bridgeServer.isRunning(); });
    ASSERT_EQ(zd::BridgeFiles::readPort(), bridgeServer.port());
    app().mainWindow()->close();
    EXPECT_FALSE(QFile::exists(zd::BridgeFiles::portFile()));
}

TEST_F(AppTest, APortFileThatNamesAnotherCopyOutlivesThisOne)
{
    app().show();
    waitUntil([&] { return bridgeServer.isRunning(); });
    // Another copy has written its own port since.
    const quint16 other = bridgeServer.port() == 65000 ? 65001 : 65000;
    zd::BridgeFiles::writePort(other);
    app().mainWindow()->close();
    EXPECT_EQ(zd::BridgeFiles::readPort(), other);
}

TEST_F(AppTest, ClosingTheMainWindowQuitsAlsoWithTheSettingsWindowOpen)
{
    app().show();
    emit app().mainWindow()->settingsRequested();
    QTimer::singleShot(0, app().mainWindow(), &QWidget::close);
    QTimer::singleShot(20000, [] { QCoreApplication::exit(99); }); // fails instead of hanging
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

class QuitTest : public zd::test::TaskScriptTest {};

TEST_F(QuitTest, ClosingEndsTheProgramSoonWhileAMacroRunsAndTaskScriptsGoOn)
{
    makeProject(QStringLiteral("proj"));
    zd::UserDefaults::standard().set(QStringLiteral("inchrome_port"), zd::test::freeLoopbackPort());
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Nothing answers on the cloud's port: every request of the start-up fails at once.
    probe.start(QStringLiteral(ZD_QUIT_PROBE),
                {QStringLiteral("http://127.0.0.1:%1/api").arg(zd::test::freeLoopbackPort())});
    QByteArray said;
    ASSERT_TRUE(waitUntil(
        [&] {
            probe.waitForReadyRead(100);
            said += probe.readAllStandardOutput();
            return said.contains("closing\n") || probe.state() == QProcess::NotRunning;
        },
        60000));
    QElapsedTimer sinceClosing;
    sinceClosing.start();
    ASSERT_TRUE(said.contains("closing\n")) << said.toStdString();
    ASSERT_TRUE(probe.waitForFinished(30000));
    const qint64 took = sinceClosing.elapsed();
    said += probe.readAllStandardOutput();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_LT(took, 3000);

    QStringList stops;
    qint64 script = 0;
    for (const QByteArray &line : said.split('\n')) {
        if (line.endsWith("-stop"))
            stops << QString::fromUtf8(line);
        if (line.startsWith("script "))
            script = line.mid(7).toLongLong();
    }
    EXPECT_EQ(stops, (QStringList{QStringLiteral("step local-model-stop"), QStringLiteral("step bridge-server-stop")}));
    // The task script it started still runs (in its own process group, ended here).
    ASSERT_GT(script, 0) << said.toStdString();
    EXPECT_EQ(::kill(static_cast<pid_t>(script), 0), 0);
    ::kill(-static_cast<pid_t>(script), SIGKILL);
}

// Reads the probe's lines until `line` has come (or the probe ended); everything said so far.
QByteArray readUntil(QProcess &probe, QByteArray &said, const QByteArray &line)
{
    waitUntil(
        [&] {
            probe.waitForReadyRead(100);
            said += probe.readAllStandardOutput();
            return said.contains(line) || probe.state() == QProcess::NotRunning;
        },
        60000);
    return said;
}

// The value after `key` on the probe's line that starts with it.
qint64 saidNumber(const QByteArray &said, const QByteArray &key)
{
    for (const QByteArray &line : said.split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).toLongLong();
    return 0;
}

// The conversation the seller had before this session, in the conversations file.
QByteArray earlierConversations()
{
    const QDateTime then = QDateTime::fromMSecsSinceEpoch(1768307200125, Qt::UTC);
    return zd::ConversationStore::encode({zd::LocalConversation{
        QStringLiteral("EARLIER"),
        QStringLiteral("Last week"),
        {zd::LocalMessage{QStringLiteral("M1"), QStringLiteral("user"), QStringLiteral("Last week"), then}},
        then,
        then}});
}

TEST_F(QuitTest, TermSavesTheChatAndTheLogEndsThePushAndLeavesNoPortFileNorSocket)
{
    zd::UserDefaults::standard().set(QStringLiteral("inchrome_port"), zd::test::freeLoopbackPort());
    const QString conversations = homeFile(QStringLiteral(".zadodeduv/conversations.json"));
    zd::test::writeFile(conversations, earlierConversations());
    // The push script and its child ignore SIGTERM: only the SIGKILL after the grace ends them.
    zd::test::FakeTaskScript push(zd::SelfHostedPushRun::scriptPath());
    push.does({QStringLiteral("--mode"), QStringLiteral("stubborn")});

    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(ZD_QUIT_PROBE),
                {QStringLiteral("http://127.0.0.1:%1/api").arg(zd::test::freeLoopbackPort()), QStringLiteral("signal")});
    QByteArray said;
    ASSERT_TRUE(readUntil(probe, said, "ready\n").contains("ready\n")) << said.toStdString();
    const qint64 pushChild = saidNumber(said, "push-child ");
    const qint64 pushLeader = zd::test::processGroupOf(pushChild);
    ASSERT_GT(pushLeader, 0) << said.toStdString();
    const QString socket = SingleInstance::defaultSocketPath();
    ASSERT_TRUE(QFile::exists(socket));
    ASSERT_TRUE(QFile::exists(zd::BridgeFiles::portFile()));

    // What the desktop session does at logout.
    ASSERT_EQ(::kill(static_cast<pid_t>(probe.processId()), SIGTERM), 0);
    ASSERT_TRUE(probe.waitForFinished(30000));
    said += probe.readAllStandardOutput();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_TRUE(said.contains("step bridge-server-stop\n")) << said.toStdString();

    // This session's chat, the reply as far as it had streamed, before the earlier one.
    const QList<zd::LocalConversation> saved = zd::ConversationStore::decode(zd::test::readFile(conversations));
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].title, QStringLiteral("Ship the blue mugs today?"));
    ASSERT_EQ(saved[0].messages.size(), 2);
    EXPECT_EQ(saved[0].messages[1].content, QStringLiteral("Streaming: the blue mugs"));
    EXPECT_EQ(saved[1].id, QStringLiteral("EARLIER"));
    EXPECT_TRUE(zd::test::readFile(zd::Paths::appDataFile(QStringLiteral("turns.jsonl"))).contains("probe-turn"));
    EXPECT_FALSE(QFile::exists(zd::BridgeFiles::portFile()));
    EXPECT_FALSE(QFile::exists(socket));
    // The push's whole process group, though it ignored the request to end.
    EXPECT_TRUE(zd::test::waitForProcessEnd(pushChild));
    EXPECT_TRUE(zd::test::waitForProcessEnd(pushLeader));
}

TEST_F(QuitTest, AConversationsFileStillBeingReadHoldsUpNeitherTheWindowNorTheBridge)
{
    const quint16 port = zd::test::freeLoopbackPort();
    zd::UserDefaults::standard().set(QStringLiteral("inchrome_port"), port);
    const QString conversations = homeFile(QStringLiteral(".zadodeduv/conversations.json"));
    // Its reader waits until the test lets it have the bytes, as on a file of 300 MB.
    zd::test::HeldFile held(conversations);

    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(ZD_QUIT_PROBE),
                {QStringLiteral("http://127.0.0.1:%1/api").arg(zd::test::freeLoopbackPort()), QStringLiteral("signal")});
    QByteArray said;
    readUntil(probe, said, "bridge-up");
    EXPECT_TRUE(said.contains("bridge-up loaded=0 shown=1\n")) << said.toStdString();
    EXPECT_EQ(zd::BridgeFiles::readPort(), port);

    held.feed(earlierConversations());
    ASSERT_TRUE(readUntil(probe, said, "ready\n").contains("loaded 2\nready\n")) << said.toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(probe.processId()), SIGTERM), 0);
    ASSERT_TRUE(probe.waitForFinished(30000));
    // The chat made before the file was in goes first; the file's own stays.
    const QList<zd::LocalConversation> saved = zd::ConversationStore::decode(zd::test::readFile(conversations));
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].title, QStringLiteral("Ship the blue mugs today?"));
    EXPECT_EQ(saved[1].id, QStringLiteral("EARLIER"));
}

extern "C" void earlierHandler(int) {}

TEST(QuitSignalsTest, EachSignalArrivesAsAnEventAndTheEarlierHandlerComesBack)
{
    for (const int signal : zd::QuitSignals::kSignals) {
        SCOPED_TRACE(signal);
        struct sigaction earlier = {};
        earlier.sa_handler = earlierHandler;
        struct sigaction before = {};
        ASSERT_EQ(::sigaction(signal, &earlier, &before), 0);
        {
            zd::QuitSignals quitSignals;
            QSignalSpy received(&quitSignals, &zd::QuitSignals::received);
            ASSERT_EQ(::raise(signal), 0);
            ASSERT_TRUE(waitUntil([&] { return received.count() == 1; }));
            EXPECT_EQ(received.at(0).at(0).toInt(), signal);
        }
        struct sigaction after = {};
        ::sigaction(signal, nullptr, &after);
        EXPECT_EQ(after.sa_handler, &earlierHandler);
        ::sigaction(signal, &before, nullptr);
    }
}

TEST(QuitSignalsTest, ASignalStartedIgnoredStaysIgnored)
{
    // As under nohup: the hangup of the terminal is not the seller's wish to quit.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before = {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
    {
        zd::QuitSignals quitSignals;
        struct sigaction now = {};
        ::sigaction(SIGHUP, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        ::sigaction(SIGTERM, nullptr, &now);
        EXPECT_NE(now.sa_handler, SIG_IGN);
        EXPECT_NE(now.sa_handler, SIG_DFL);
    }
    ::sigaction(SIGHUP, &before, nullptr);
}

TEST(CallbackArgumentTest, TakesTheFirstZadodeduvAddressOnly)
{
    const QString program = QStringLiteral("zadodeduv");
    EXPECT_EQ(ZadodeduvApp::callbackArgument({program}), std::nullopt);
    EXPECT_EQ(
        ZadodeduvApp::callbackArgument({program, QStringLiteral("--verbose"), QStringLiteral("https://x.example")}),
        std::nullopt);
    EXPECT_EQ(ZadodeduvApp::callbackArgument({QStringLiteral("zadodeduv://ignored/argv0")}), std::nullopt);
    EXPECT_EQ(ZadodeduvApp::callbackArgument(
                  {program, QStringLiteral("-x"), QStringLiteral("ZADODEDUV://oauth/callback?code=1&state=S")}),
              QUrl(QStringLiteral("ZADODEDUV://oauth/callback?code=1&state=S")));
}

class SingleInstanceTest : public zd::test::TempHomeTest {};

TEST_F(SingleInstanceTest, WithNoInstanceRunningACallbackStartStartsNormally)
{
    // The program starts its bridge server: on a free port, not the usual one (where it would
    // take over from a copy of itself that a developer runs).
    zd::UserDefaults::standard().set(QStringLiteral("inchrome_port"), zd::test::freeLoopbackPort());
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(kProgram, {QStringLiteral("zadodeduv://oauth/callback?code=x&state=y")});
    ASSERT_TRUE(program.waitForStarted());

    // It becomes the running instance: it answers the next start.
    const QString path = SingleInstance::defaultSocketPath();
    QLocalSocket socket;
    waitUntil([&] {
        socket.connectToServer(path);
        return socket.waitForConnected(200);
    });
    socket.write(SingleInstance::Request{}.encode());
    waitUntil([&] { return socket.waitForReadyRead(100) || socket.canReadLine(); });
    EXPECT_EQ(socket.readLine(), "ok\n");
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    program.waitForFinished();
}

TEST_F(SingleInstanceTest, ASecondStartBesideAFrozenProgramSaysSoAndLeavesItAlone)
{
    const quint16 port = zd::test::freeLoopbackPort();
    zd::UserDefaults::standard().set(QStringLiteral("inchrome_port"), port);
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(kProgram, QStringList());
    ASSERT_TRUE(first.waitForStarted());
    waitUntil([&] { return zd::BridgeFiles::readPort() == port; });
    const auto answersHandOver = [] {
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::defaultSocketPath());
        if (!socket.waitForConnected(5000))
            return false;
        socket.write(SingleInstance::Request{}.encode());
        QByteArray reply;
        while (!reply.contains('\n') && socket.waitForReadyRead(10000))
            reply += socket.readAll();
        return reply == "ok\n";
    };
    ASSERT_TRUE(answersHandOver());

    // Its window thread will not answer any more.
    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGSTOP), 0);
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(kProgram, {QStringLiteral("zadodeduv://oauth/callback?code=x&state=y")});
    const bool ended = second.waitForFinished(60000);
    ::kill(static_cast<pid_t>(first.processId()), SIGCONT);
    ASSERT_TRUE(ended);
    const QByteArray said = second.readAll();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1) << said.toStdString();
    EXPECT_TRUE(said.contains("Zadodeduv is already running and not answering")) << said.toStdString();
    EXPECT_FALSE(said.contains("[in-chrome]")) << "the second start ran a bridge: " << said.toStdString();

    // The first goes on as before: its port file, its bridge, its answers.
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(zd::BridgeFiles::readPort(), port);
    zd::HttpRequest health;
    health.url = QStringLiteral("http://127.0.0.1:%1/health").arg(port);
    EXPECT_EQ(zd::HttpClient::send(health).status, 200);
    EXPECT_TRUE(answersHandOver());
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(30000));
}

TEST_F(SingleInstanceTest, TheSocketOfAnInstanceThatDiedIsReplaced)
{
    const QString path = SingleInstance::defaultSocketPath();
    {
        // Bound and never closed cleanly: the file stays behind, nobody listens.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path, native.constData(), native.size());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFile::exists(path));
    SingleInstance first(path, 500ms);
    EXPECT_EQ(first.start(SingleInstance::Request{}), SingleInstance::Role::Primary);

    // A second start in another thread of the same user is handed over.
    QSignalSpy urls(&first, &SingleInstance::urlReceived);
    auto second = QtConcurrent::run([path] {
        SingleInstance other(path, 5000ms);
        return other.start(SingleInstance::Request{QUrl(QStringLiteral("zadodeduv://oauth/callback?code=1"))});
    });
    waitUntil([&] { return second.isFinished(); });
    EXPECT_EQ(second.result(), SingleInstance::Role::HandedOver);
    ASSERT_EQ(urls.count(), 1);
    EXPECT_EQ(urls.at(0).at(0).toUrl(), QUrl(QStringLiteral("zadodeduv://oauth/callback?code=1")));
}

TEST_F(SingleInstanceTest, TheSocketLivesInAPrivateFolderOfTheUser)
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/zadodeduv");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    EXPECT_EQ(SingleInstance::defaultSocketPath(), folder + QStringLiteral("/instance.sock"));
    EXPECT_EQ(zd::test::fileMode(folder), 0700u); // tightened

    if (::getuid() != 0)
        GTEST_SKIP() << "handing the folder to another user needs root";
    // A folder someone else owns is not used: the application data folder serves instead.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 4242, 4242), 0);
    const QString fallback = zd::Paths::appDataFile(QStringLiteral("instance"));
    EXPECT_EQ(SingleInstance::defaultSocketPath(), fallback + QStringLiteral("/instance.sock"));
    EXPECT_EQ(zd::test::fileMode(fallback), 0700u);
}

TEST(SingleInstancePeerTest, PeerUidIsTheConnectingUser)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_EQ(SingleInstance::peerUid(fds[0]), ::getuid());
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(SingleInstance::peerUid(-1), std::nullopt);
}

TEST(SingleInstanceRequestTest, EncodesAndRejectsGarbage)
{
    const SingleInstance::Request open{QUrl(QStringLiteral("zadodeduv://oauth/callback?code=a%20b&state=S"))};
    EXPECT_EQ(SingleInstance::Request{}.encode(), "activate\n");
    EXPECT_EQ(SingleInstance::Request::decode(open.encode().trimmed())->url, open.url);
    EXPECT_EQ(SingleInstance::Request::decode("activate")->url, std::nullopt);
    for (const QByteArray &garbage : {QByteArray("raise"), QByteArray("open "), QByteArray("open ::"),
                                      QByteArray("open no-scheme"), QByteArray("")})
        EXPECT_EQ(SingleInstance::Request::decode(garbage), std::nullopt) << garbage.constData();
}

} // namespace
