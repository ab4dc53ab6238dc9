#include "agent/ConversationStore.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/StartRefusal.h"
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
#include "core/l10n/L10n.h"
#include "core/account/RorivuOAuthService.h"
#include "core/catalog/AEMainCategoryStore.h"
#include "core/catalog/CatalogService.h"
#include "core/net/HttpClient.h"
#include "core/process/InstanceLock.h"
#include "core/secrets/KeychainHelper.h"
#include "core/store/ZadodeduvDB.h"
#include "gui/chat/ChatInputBar.h"
#include "gui/chat/ChatView.h"
#include "gui/chat/LocalModelStatusRow.h"
#include "gui/chat/ModelBar.h"
#include "gui/chat/PastableTextField.h"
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
#include "support/ScopedEnv.h"
#include "support/StartUpMacros.h"
#include "support/TempHome.h"
#include "support/UpdateSite.h"
#include "tasks/TaskScriptFixture.h"
#include "support/Wait.h"
#include "tasks/TaskRegistry.h"
#include "updates/UpdateChecker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <csignal>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
    SingleInstance instance{SingleInstance::defaultPlaces()};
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
    EXPECT_EQ(window->rootView()->minimumSize(), QSize(900, 600));
    // The test's screen is 800 x 800 (WindowPlacementTest has the others): narrower than the
    // smallest width, which the window keeps, and lower than the window asks for, so it stands
    // at the area's top-left corner as high as the area lets it.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(available, QRect(0, 0, 800, 800));
    EXPECT_EQ(window->rootView()->width(), 900);
    EXPECT_EQ(window->frameGeometry().topLeft(), available.topLeft());
    EXPECT_LE(window->frameGeometry().bottom(), available.bottom());
    EXPECT_LT(window->rootView()->height(), 800);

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

// A fresh guest home with no llama-server where the program looks: the chip names the built-in
// model the guest's account offers (nothing stored for it), the first "hi" is refused with the
// ways on, in each language; with "deepseek" chosen and no key the refusal asks for the key.
TEST_F(AppTest, OnAFreshGuestHomeTheChipNamesTheModelThatAnswersAndARefusalSaysWhatToDo)
{
    using Kind = zd::LocalLLMRunner::Status::Kind;
    zd::test::writeFile(zd::AuthService::guestMarkerPath(), "");
    app().show();
    zd::ContentView *root = app().mainWindow()->rootView();
    waitUntil([&] { return qobject_cast<zd::MainView *>(root->page()) != nullptr; });
    auto *chat = root->page()->findChild<zd::ChatView *>();
    ASSERT_TRUE(chat);
    zd::LocalLLMRunner &runner = zd::LocalLLMRunner::shared();
    ASSERT_TRUE(waitUntil([&] { return runner.status().kind == Kind::MissingBinary; }));

    const zd::ModelChip *chip = chat->modelBar()->chip();
    EXPECT_EQ(chip->provider->text(), QStringLiteral("Zadodeduv Cloud (Free)"));
    EXPECT_EQ(chip->model->text(), QStringLiteral("zadodeduv-mini"));
    EXPECT_TRUE(chat->localModelRow()->isPresent());
    EXPECT_FALSE(zd::UserDefaults::standard().contains(QStringLiteral("llm_provider")));

    const QString paths = runner.serverCandidates().join(QStringLiteral(", "));
    const struct {
        const char *lang;
        QString noServer;
        QString noKey;
    } cases[] = {
        {"en",
         QStringLiteral("The local model is not ready: No llama-server found. Zadodeduv looks for it at: ") + paths +
             QStringLiteral(". Trying again will not help until llama-server is in place. To chat now, choose “Custom "
                            "LLM” in the model menu below and pick a provider you have an API key for (enter the key "
                            "in Settings), or place an executable llama-server at a path named above."),
         QStringLiteral("No API key configured. Add one in Settings.")},
        {"zh",
         QStringLiteral("本地模型尚未就绪: 未找到 llama-server。Zadodeduv 在以下位置查找：") + paths +
             QStringLiteral(". 在 llama-server 就位之前，重试无济于事。如需现在对话，请在下方的模型菜单中选择「自定义 "
                            "LLM」并选一个你有 API 密钥的服务商（在设置中填入密钥），或将可执行的 llama-server "
                            "放到上面列出的位置。"),
         QStringLiteral("未配置 API 密钥，请在设置中添加。")},
    };
    zd::PastableTextField *composer = chat->inputBar()->composer();
    zd::ConversationStore &store = zd::ConversationStore::shared();
    // What the send leaves as the open conversation's last message.
    const auto send = [&]() -> QString {
        const qsizetype before = store.activeConversation() ? store.activeConversation()->messages.size() : 0;
        composer->setFocus();
        QTest::keyClicks(composer, QStringLiteral("hi"));
        QTest::keyClick(composer, Qt::Key_Return);
        if (!waitUntil([&] {
                return store.activeConversation() && store.activeConversation()->messages.size() > before;
            }))
            return QString();
        // A refusal leaves the composer as it was: cleared for the next send.
        composer->clear();
        return store.activeConversation()->messages.last().content;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lang);
        zd::L10n::shared().setLang(QString::fromLatin1(c.lang));
        zd::UserDefaults::standard().remove(QStringLiteral("llm_provider"));
        EXPECT_EQ(send(), c.noServer);
        EXPECT_FALSE(zd::UserDefaults::standard().contains(QStringLiteral("llm_provider")));
        zd::UserDefaults::standard().set(QStringLiteral("llm_provider"), QStringLiteral("deepseek"));
        EXPECT_EQ(send(), c.noKey);
    }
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
    // The poll starts at once; the server right after the start-up sequence has returned. Until
    // a poll after the server's start has answered, the bridge is "starting", not failing.
    EXPECT_TRUE(bridgeClient.isPolling());
    EXPECT_TRUE(bridgeClient.isServerStarting());
    EXPECT_FALSE(bridgeServer.isRunning());
    waitUntil([&] { return !bridgeClient.isServerStarting(); });
    EXPECT_TRUE(bridgeServer.isRunning());
    // That poll found the server through the port file it wrote, without waiting for the next
    // poll of the loop; the poll sent before the server listened cannot overwrite it.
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

// Starts zd_app_quit_probe in `probe`, its errors passed through, in mode `mode` (none: it
// closes its window). Nothing answers on the cloud's port: every request of the start-up fails
// at once.
void startQuitProbe(QProcess &probe, const QString &mode = QString())
{
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("http://127.0.0.1:%1/api").arg(zd::test::freeLoopbackPort())};
    if (!mode.isEmpty())
        arguments << mode;
    probe.start(QStringLiteral(ZD_QUIT_PROBE), arguments);
}

TEST_F(QuitTest, ClosingEndsTheProgramSoonWhileAMacroRunsAndTaskScriptsGoOn)
{
    makeProject(QStringLiteral("proj"));
    zd::UserDefaults::standard().set(QStringLiteral("inchrome_port"), zd::test::freeLoopbackPort());
    QProcess probe;
    startQuitProbe(probe);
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
    startQuitProbe(probe, QStringLiteral("signal"));
    QByteArray said;
    ASSERT_TRUE(readUntil(probe, said, "ready\n").contains("ready\n")) << said.toStdString();
    const qint64 pushChild = saidNumber(said, "push-child ");
    const qint64 pushLeader = zd::test::processGroupOf(pushChild);
    ASSERT_GT(pushLeader, 0) << said.toStdString();
    const QString socket = SingleInstance::defaultPlaces().socketPath;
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
    startQuitProbe(probe, QStringLiteral("signal"));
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

// A logout while the conversations file is still being read (a read held until the test lets
// it go: a hung mount, a file of hundreds of megabytes on a loaded machine) ends the program all
// the same; the session's conversation waits in a side file for the next start, and the file is
// not replaced.
TEST_F(QuitTest, TermWhileTheConversationsFileIsStillReadEndsAndTheNextStartHasTheSessionsConversation)
{
    zd::UserDefaults::standard().set(QStringLiteral("inchrome_port"), zd::test::freeLoopbackPort());
    const QString folder = homeFile(QStringLiteral(".zadodeduv"));
    const QString conversations = folder + QStringLiteral("/conversations.json");
    QString made;
    {
        zd::test::HeldFile held(conversations);
        QProcess probe;
        startQuitProbe(probe, QStringLiteral("signal"));
        QByteArray said;
        readUntil(probe, said, "bridge-up");
        ASSERT_TRUE(said.contains("bridge-up loaded=0 shown=1\n")) << said.toStdString();

        ASSERT_EQ(::kill(static_cast<pid_t>(probe.processId()), SIGTERM), 0);
        // The limit only ends a hung run: the program's own wait for the file is a few seconds.
        ASSERT_TRUE(probe.waitForFinished(120000)) << "the quit waited for the file";
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0);
        EXPECT_TRUE(held.isStillHeld()) << "the unread file was replaced";
        const QStringList unsaved = zd::ConversationStore::unsavedFiles(folder);
        ASSERT_EQ(unsaved.size(), 1);
        const QString side = folder + QLatin1Char('/') + unsaved.first();
        EXPECT_EQ(zd::test::fileMode(side), 0600u);
        const QList<zd::LocalConversation> kept = zd::ConversationStore::decode(zd::test::readFile(side));
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(kept[0].title, QStringLiteral("Ship the blue mugs today?"));
        EXPECT_EQ(kept[0].messages.value(1).content, QStringLiteral("Streaming: the blue mugs"));
        made = kept[0].id;
    }

    // What the held read stood for: the conversations of earlier sessions, now readable.
    zd::test::writeFile(conversations, earlierConversations());
    QProcess next;
    startQuitProbe(next, QStringLiteral("signal"));
    QByteArray said;
    // Its own new conversation, the one kept at the quit, the file's.
    ASSERT_TRUE(readUntil(next, said, "ready\n").contains("ready\n")) << said.toStdString();
    EXPECT_TRUE(said.contains("loaded 3\n")) << said.toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(next.processId()), SIGTERM), 0);
    ASSERT_TRUE(next.waitForFinished(120000));
    const QList<zd::LocalConversation> saved = zd::ConversationStore::decode(zd::test::readFile(conversations));
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved[1].id, made);
    EXPECT_EQ(saved[1].messages.value(1).content, QStringLiteral("Streaming: the blue mugs"));
    EXPECT_EQ(saved[2].id, QStringLiteral("EARLIER"));
    EXPECT_EQ(zd::ConversationStore::unsavedFiles(folder), QStringList());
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

const QByteArray kListening = "[in-chrome] native server listening on 127.0.0.1:";

// The real program in a process of its own, over the environment it was started with. What it
// says (both channels) is gathered as it comes, and shown when the test fails.
class Program {
public:
    explicit Program(const char *name) : name_(name) { process.setProcessChannelMode(QProcess::MergedChannels); }

    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
        said += process.readAll();
        if (::testing::Test::HasFailure())
            std::fprintf(stderr, "---- %s said:\n%s\n---- end of %s\n", name_, said.constData(), name_);
    }

    void start(const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(environment);
        process.start(kProgram, arguments);
    }

    // Reads what the program says until it has said `needle` `times` times in all, or has ended.
    // Waits on its output, not on a clock (the limit only ends a broken run).
    bool readUntil(const QByteArray &needle, int times = 1)
    {
        const QDeadlineTimer limit(std::chrono::minutes(1));
        for (;;) {
            said += process.readAll();
            if (said.count(needle) >= times)
                return true;
            if (process.state() == QProcess::NotRunning || limit.hasExpired())
                return false;
            process.waitForReadyRead(static_cast<int>(limit.remainingTime()));
        }
    }

    // Waits for the end; false when it did not end within the limit.
    bool finish()
    {
        const bool ended = process.waitForFinished(60000);
        said += process.readAll();
        return ended;
    }

    // The port of the bridge it said it listens on; 0 before that.
    quint16 bridgePort() const
    {
        const qsizetype at = said.indexOf(kListening);
        if (at < 0)
            return 0;
        const QByteArray rest = said.mid(at + kListening.size());
        return rest.left(rest.indexOf('\n')).trimmed().toUShort();
    }

    pid_t pid() const { return static_cast<pid_t>(process.processId()); }

    QProcess process;
    QByteArray said;

private:
    const char *name_;
};

// Whether the bridge on the port answers its health route.
bool bridgeAnswers(quint16 port)
{
    zd::HttpRequest health;
    health.url = QStringLiteral("http://127.0.0.1:%1/health").arg(port);
    try {
        return zd::HttpClient::send(health).status == 200;
    } catch (const zd::Error &) {
        return false;
    }
}

// Asks the instance listening at the socket to raise its window; whether it acknowledged.
bool answersHandOver(const QString &socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(30000))
        return false;
    socket.write(SingleInstance::Request{}.encode());
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(30000))
        reply += socket.readAll();
    return reply == "ok\n";
}

TEST_F(SingleInstanceTest, WithNoInstanceRunningACallbackStartStartsNormally)
{
    // The program starts its bridge server: on a free port, not the usual one (where it would
    // take over from a copy of itself that a developer runs).
    zd::UserDefaults::standard().set(QStringLiteral("inchrome_port"), zd::test::freeLoopbackPort());
    Program program("the program");
    program.start({QStringLiteral("zadodeduv://oauth/callback?code=x&state=y")});
    ASSERT_TRUE(program.readUntil(kListening));

    // It became the running instance before its bridge started: it answers the next start.
    EXPECT_TRUE(answersHandOver(SingleInstance::defaultPlaces().socketPath));
    EXPECT_EQ(program.process.state(), QProcess::Running);
}

TEST_F(SingleInstanceTest, ASecondStartBesideAFrozenProgramSaysSoAndLeavesItAlone)
{
    zd::UserDefaults::standard().set(QStringLiteral("inchrome_port"), zd::test::freeLoopbackPort());
    Program first("the first start");
    first.start({});
    ASSERT_TRUE(first.readUntil(kListening));
    const quint16 port = first.bridgePort();
    ASSERT_EQ(zd::BridgeFiles::readPort(), port);
    const QString socketPath = SingleInstance::defaultPlaces().socketPath;
    ASSERT_TRUE(answersHandOver(socketPath));

    // Its window thread will not answer any more.
    ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
    Program second("the second start");
    second.start({QStringLiteral("zadodeduv://oauth/callback?code=x&state=y")});
    const bool ended = second.finish();
    ::kill(first.pid(), SIGCONT);
    ASSERT_TRUE(ended);
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 1);
    // It says where it waited: at the first's socket, for its time-out.
    EXPECT_TRUE(second.said.contains("Zadodeduv is already running and not answering (pid " +
                                     QByteArray::number(first.pid()) + ", no answer at " +
                                     QFile::encodeName(socketPath) + " within 3000 ms)"));
    EXPECT_FALSE(second.said.contains("[in-chrome]")) << "the second start ran a bridge";

    // The first goes on as before: its port file, its bridge, its answers.
    EXPECT_EQ(first.process.state(), QProcess::Running);
    EXPECT_EQ(zd::BridgeFiles::readPort(), port);
    EXPECT_TRUE(bridgeAnswers(port));
    EXPECT_TRUE(answersHandOver(socketPath));
}

// A terminal after su, ssh without a login session, cron: the same home with another runtime
// folder, or none. The start finds the running program through its lock in the data folder.
TEST_F(SingleInstanceTest, AStartWithAnotherRuntimeFolderReachesTheRunningProgramAndLeavesItServing)
{
    zd::UserDefaults::standard().set(QStringLiteral("inchrome_port"), zd::test::freeLoopbackPort());
    Program first("the first start");
    first.start({});
    ASSERT_TRUE(first.readUntil(kListening));
    const quint16 port = first.bridgePort();
    const QByteArray portFile = zd::test::readFile(zd::BridgeFiles::portFile());
    ASSERT_EQ(portFile, QByteArray::number(port));

    const QString otherRuntime = homeFile(QStringLiteral("other-runtime"));
    ASSERT_TRUE(QDir().mkpath(otherRuntime));
    QProcessEnvironment elsewhere = QProcessEnvironment::systemEnvironment();
    elsewhere.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime);
    QProcessEnvironment nowhere = QProcessEnvironment::systemEnvironment();
    nowhere.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    int handed = 0;
    for (const QProcessEnvironment &environment : {elsewhere, nowhere}) {
        Program second("the second start");
        second.start({QStringLiteral("zadodeduv://oauth/callback?code=x&state=y")}, environment);
        ASSERT_TRUE(second.finish());
        EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process.exitCode(), 0);
        EXPECT_TRUE(second.said.contains("Zadodeduv is already running (pid " + QByteArray::number(first.pid()) +
                                         "); it took this start's request"));
        EXPECT_FALSE(second.said.contains("[in-chrome]")) << "the second start ran a bridge";
        // The running program got the address (no sign-in waits for it).
        EXPECT_TRUE(first.readUntil("ignored a zadodeduv:// address", ++handed));
    }

    EXPECT_EQ(first.process.state(), QProcess::Running);
    EXPECT_EQ(zd::test::readFile(zd::BridgeFiles::portFile()), portFile);
    EXPECT_TRUE(bridgeAnswers(port));
    EXPECT_FALSE(first.said.contains("reclaiming"));
}

// Two homes of one user, in one runtime folder: each has its own lock, socket, port file and
// bridge; the second meets the first on its port and moves to the next instead of ending it.
TEST_F(SingleInstanceTest, TwoHomesOfOneUserBothRunAndNeitherIsSignalled)
{
    zd::UserDefaults::standard().set(QStringLiteral("inchrome_port"), zd::test::freeLoopbackPort(4));
    const QProcessEnvironment firstHome = QProcessEnvironment::systemEnvironment();
    const QString firstPortFile = zd::BridgeFiles::portFile();
    const QString firstSocket = SingleInstance::defaultPlaces().socketPath;
    Program first("the first home's program");
    first.start({});
    ASSERT_TRUE(first.readUntil(kListening));
    const quint16 port = first.bridgePort();

    zd::test::ScopedTempHome other;
    zd::UserDefaults::standard().set(QStringLiteral("inchrome_port"), port);
    QProcessEnvironment secondHome = QProcessEnvironment::systemEnvironment();
    secondHome.insert(QStringLiteral("XDG_RUNTIME_DIR"), firstHome.value(QStringLiteral("XDG_RUNTIME_DIR")));
    Program second("the second home's program");
    second.start({}, secondHome);
    ASSERT_TRUE(second.readUntil(kListening));
    const quint16 secondPort = second.bridgePort();
    EXPECT_NE(secondPort, port);
    EXPECT_FALSE(second.said.contains("already running"));
    EXPECT_FALSE(second.said.contains("reclaiming"));

    for (const Program *program : {&first, &second})
        EXPECT_EQ(program->process.state(), QProcess::Running);
    EXPECT_EQ(zd::test::readFile(firstPortFile), QByteArray::number(port));
    EXPECT_EQ(zd::test::readFile(zd::BridgeFiles::portFile()), QByteArray::number(secondPort));
    EXPECT_TRUE(bridgeAnswers(port));
    EXPECT_TRUE(bridgeAnswers(secondPort));
    // Each takes the requests of its own home.
    {
        const zd::test::ScopedEnv runtime("XDG_RUNTIME_DIR",
                                          QFile::encodeName(firstHome.value(QStringLiteral("XDG_RUNTIME_DIR"))));
        const QString secondSocket = SingleInstance::defaultPlaces().socketPath;
        EXPECT_NE(secondSocket, firstSocket);
        EXPECT_TRUE(answersHandOver(firstSocket));
        EXPECT_TRUE(answersHandOver(secondSocket));
    }
}

TEST_F(SingleInstanceTest, ARunningProgramThatTakesNoRequestsIsLeftAloneToo)
{
    const SingleInstance::Places places = SingleInstance::defaultPlaces();
    ASSERT_EQ(SingleInstance::makePrivateLockFolder(places.lockFolder), std::nullopt);
    // The lock held by a program that could not listen: its lock file names no socket.
    zd::InstanceLock running(places.lockFolder + QStringLiteral("/running.lock"));
    ASSERT_TRUE(running.tryAcquire());
    SingleInstance second(places, 500ms);
    EXPECT_EQ(second.start(SingleInstance::Request{}), SingleInstance::Role::NotAnswering);
    EXPECT_TRUE(second.listeningPath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(places.socketPath));
}

TEST_F(SingleInstanceTest, TheSocketOfAnInstanceThatDiedIsReplaced)
{
    const SingleInstance::Places places = SingleInstance::defaultPlaces();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(places.socketPath).absolutePath()));
    {
        // Bound and never closed cleanly: the file stays behind, nobody listens.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(places.socketPath);
        std::memcpy(address.sun_path, native.constData(), native.size());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFile::exists(places.socketPath));
    SingleInstance first(places, 500ms);
    EXPECT_EQ(first.start(SingleInstance::Request{}), SingleInstance::Role::Primary);
    EXPECT_EQ(first.listeningPath(), places.socketPath);
    EXPECT_EQ(zd::InstanceLock::holder(places.lockFolder + QStringLiteral("/running.lock")),
              (zd::InstanceLock::Holder{::getpid(), places.socketPath}));

    // A second start in another thread of the same user, with a socket place of its own, is
    // handed over to where the first listens.
    QSignalSpy urls(&first, &SingleInstance::urlReceived);
    auto second = QtConcurrent::run([places] {
        SingleInstance other({places.lockFolder, places.socketPath + QStringLiteral(".other")}, 5000ms);
        return other.start(SingleInstance::Request{QUrl(QStringLiteral("zadodeduv://oauth/callback?code=1"))});
    });
    waitUntil([&] { return second.isFinished(); });
    EXPECT_EQ(second.result(), SingleInstance::Role::HandedOver);
    ASSERT_EQ(urls.count(), 1);
    EXPECT_EQ(urls.at(0).at(0).toUrl(), QUrl(QStringLiteral("zadodeduv://oauth/callback?code=1")));
}

class ProgramTest : public zd::test::TempHomeTest {};

// Conversation files that are links to a pipe nobody writes or to a device that never ends held
// up every start's history (or filled the memory): the program sets them aside, says so, and
// loads the conversations that stand in plain files.
TEST_F(ProgramTest, ConversationFilesLinkedToAPipeOrADeviceAreSetAsideAndTheHistoryLoads)
{
    zd::UserDefaults::standard().set(QStringLiteral("inchrome_port"), zd::test::freeLoopbackPort());
    const QString folder = homeFile(QStringLiteral(".zadodeduv"));
    const QString pipe = homeFile(QStringLiteral("pipe"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QStringList linked{QStringLiteral("conversations.json"),
                             QStringLiteral("conversations.unsaved-20260113T122800Z-41.json"),
                             QStringLiteral("conversations.unsaved-20260113T122900Z-42.json")};
    ASSERT_TRUE(QFile::link(pipe, folder + QLatin1Char('/') + linked[0]));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + QLatin1Char('/') + linked[1]));
    ASSERT_TRUE(QFile::link(pipe, folder + QLatin1Char('/') + linked[2]));
    zd::test::writeFile(folder + QStringLiteral("/conversations.unsaved-20260113T123000Z-43.json"),
                        earlierConversations());

    Program program("the program");
    program.start({});
    ASSERT_TRUE(program.readUntil("added 1 conversations kept at an earlier quit to conversations.json"));
    for (const QString &name : linked) {
        EXPECT_TRUE(program.said.contains("[Zadodeduv] " + name.toUtf8() + " could not be read ("));
        EXPECT_TRUE(program.said.contains("cannot read " + QFile::encodeName(folder + QLatin1Char('/') + name) +
                                          ": a link, not a regular file); kept it as " + name.toUtf8() +
                                          ".unreadable-"))
            << name.toStdString();
        const QStringList aside = QDir(folder).entryList({name + QStringLiteral(".unreadable-*")}, QDir::System);
        ASSERT_EQ(aside.size(), 1) << name.toStdString();
        EXPECT_TRUE(QFileInfo(folder + QLatin1Char('/') + aside.first()).isSymLink());
    }
    const QList<zd::LocalConversation> saved =
        zd::ConversationStore::decode(zd::test::readFile(folder + QStringLiteral("/conversations.json")));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].id, QStringLiteral("EARLIER"));
    EXPECT_EQ(zd::ConversationStore::unsavedFiles(folder), QStringList());
    EXPECT_EQ(program.process.state(), QProcess::Running);
}

// The lock folder renamed or removed under the running program (by hand, a clean-up script):
// the program makes it again and takes the lock there, listening again when its socket went
// with the folder, so that a start with another runtime folder, or none, reaches it rather than
// running beside it on the same store.
TEST_F(SingleInstanceTest, ALockFolderGoneUnderTheRunningProgramIsMadeAgainAndLaterStartsReachIt)
{
    enum class Gone { FolderRenamed, FolderRemoved, LockFileRemoved };
    const struct {
        const char *name;
        bool firstHasRuntime;
        Gone gone;
    } cases[] = {
        {"the folder renamed away, the socket in the runtime folder", true, Gone::FolderRenamed},
        {"the folder removed with the socket in it", false, Gone::FolderRemoved},
        {"the lock file removed", true, Gone::LockFileRemoved},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const zd::test::ScopedTempHome home;
        zd::UserDefaults::standard().set(QStringLiteral("inchrome_port"), zd::test::freeLoopbackPort());
        const QString lockFolder = zd::Paths::appDataFile(QStringLiteral("instance"));
        QProcessEnvironment withRuntime = QProcessEnvironment::systemEnvironment();
        QProcessEnvironment without = withRuntime;
        without.remove(QStringLiteral("XDG_RUNTIME_DIR"));

        Program first("the running program");
        first.start({}, c.firstHasRuntime ? withRuntime : without);
        ASSERT_TRUE(first.readUntil(kListening));
        const QByteArray portFile = zd::test::readFile(zd::BridgeFiles::portFile());
        const QString away = lockFolder + QStringLiteral(".away");
        switch (c.gone) {
        case Gone::FolderRenamed:
            ASSERT_TRUE(QDir().rename(lockFolder, away));
            break;
        case Gone::FolderRemoved:
            // Out of the way at once, as a removal would leave it (rm -r empties the folder
            // first, and the program may take its lock there again meanwhile).
            ASSERT_TRUE(QDir().rename(lockFolder, away));
            ASSERT_TRUE(QDir(away).removeRecursively());
            break;
        case Gone::LockFileRemoved:
            ASSERT_TRUE(QFile::remove(lockFolder + QStringLiteral("/running.lock")));
            break;
        }
        ASSERT_TRUE(first.readUntil("the instance lock was gone from " + QFile::encodeName(lockFolder) +
                                    "; took it there again"));
        EXPECT_EQ(zd::test::fileMode(lockFolder), 0700u);

        Program second("the later start");
        second.start({QStringLiteral("zadodeduv://oauth/callback?code=x&state=y")},
                     c.firstHasRuntime ? without : withRuntime);
        ASSERT_TRUE(second.finish());
        EXPECT_EQ(second.process.exitCode(), 0);
        EXPECT_TRUE(second.said.contains("Zadodeduv is already running (pid " + QByteArray::number(first.pid()) +
                                         "); it took this start's request"));
        EXPECT_FALSE(second.said.contains("[in-chrome]")) << "the later start ran a bridge";
        EXPECT_TRUE(first.readUntil("ignored a zadodeduv:// address"));
        EXPECT_EQ(first.process.state(), QProcess::Running);
        EXPECT_EQ(zd::test::readFile(zd::BridgeFiles::portFile()), portFile);
    }
}

// Every file and folder under `root`, links included, with its owner and mode.
QStringList treeOf(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        entries << QStringLiteral("%1 %2 %3").arg(path).arg(info.st_uid).arg(info.st_mode & 07777, 0, 8);
    }
    entries.sort();
    return entries;
}

TEST_F(SingleInstanceTest, TheLockLivesInTheDataFolderAndTheSocketInAPrivateRuntimeFolder)
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/zadodeduv");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString lockFolder = zd::Paths::appDataFile(QStringLiteral("instance"));
    const QStringList before = treeOf(homeFile(QString()));
    const SingleInstance::Places places = SingleInstance::defaultPlaces();
    // Naming the places changes nothing: only a start that holds the lock does.
    EXPECT_EQ(treeOf(homeFile(QString())), before);
    EXPECT_EQ(places.lockFolder, lockFolder);
    EXPECT_EQ(QFileInfo(places.socketPath).absolutePath(), folder);
    EXPECT_TRUE(QFileInfo(places.socketPath).fileName().startsWith(QStringLiteral("instance-")));
    {
        SingleInstance instance(places, 500ms);
        ASSERT_EQ(instance.start(SingleInstance::Request{}), SingleInstance::Role::Primary);
        EXPECT_EQ(zd::test::fileMode(lockFolder), 0700u);
        EXPECT_EQ(instance.listeningPath(), places.socketPath);
        EXPECT_EQ(zd::test::fileMode(folder), 0700u); // tightened
    }
    {
        // Another runtime folder: the same lock, another socket.
        const QString otherRuntime = homeFile(QStringLiteral("other-runtime"));
        const zd::test::ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(otherRuntime));
        EXPECT_EQ(SingleInstance::defaultPlaces().lockFolder, lockFolder);
        EXPECT_EQ(QFileInfo(SingleInstance::defaultPlaces().socketPath).absolutePath(),
                  otherRuntime + QStringLiteral("/zadodeduv"));
    }
    {
        const zd::test::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(SingleInstance::defaultPlaces().socketPath, lockFolder + QStringLiteral("/instance.sock"));
    }

    if (::getuid() != 0)
        GTEST_SKIP() << "handing the folder to another user needs root";
    // A runtime folder someone else owns is not used: the lock folder serves instead.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 4242, 4242), 0);
    SingleInstance instance(places, 500ms);
    ASSERT_EQ(instance.start(SingleInstance::Request{}), SingleInstance::Role::Primary);
    EXPECT_EQ(instance.listeningPath(), lockFolder + QStringLiteral("/instance.sock"));
}

// What an instance folder can be that no lock can be held in.
enum class SpoiltFolder { Link, OtherOwner };

void PrintTo(SpoiltFolder spoilt, std::ostream *out)
{
    *out << (spoilt == SpoiltFolder::Link ? "a link" : "another user's");
}

std::string spoiltName(const ::testing::TestParamInfo<SpoiltFolder> &info)
{
    return info.param == SpoiltFolder::Link ? "Link" : "OtherOwner";
}

// The user the other owner's cases hand the folder to.
std::optional<std::pair<uid_t, gid_t>> otherUser()
{
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == ::getuid())
        return std::nullopt;
    return std::pair{nobody->pw_uid, nobody->pw_gid};
}

class SpoiltInstanceFolderTest : public SingleInstanceTest, public ::testing::WithParamInterface<SpoiltFolder> {
protected:
    void SetUp() override
    {
        if (GetParam() == SpoiltFolder::OtherOwner && (::getuid() != 0 || !otherUser()))
            GTEST_SKIP() << "handing the instance folder to another user (nobody) needs root and that user";
    }

    const QString folder = zd::Paths::appDataFile(QStringLiteral("instance"));
    const QString real = folder + QStringLiteral(".real");

    // Makes the instance folder (made or not) a link to a private folder of this user, or hands
    // it to the other user, as `sudo -E` leaves it.
    void spoil()
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray native = QFile::encodeName(folder);
        if (GetParam() == SpoiltFolder::Link) {
            ASSERT_EQ(::rename(native.constData(), QFile::encodeName(real).constData()), 0);
            ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), native.constData()), 0);
        } else {
            ASSERT_EQ(::chown(native.constData(), otherUser()->first, otherUser()->second), 0);
        }
    }

    // What the refusal tells the user to do, done.
    void mend()
    {
        const QByteArray native = QFile::encodeName(folder);
        if (GetParam() == SpoiltFolder::Link) {
            ASSERT_EQ(::unlink(native.constData()), 0);
            ASSERT_EQ(::rename(QFile::encodeName(real).constData(), native.constData()), 0);
        } else {
            ASSERT_EQ(::chown(native.constData(), ::getuid(), ::getgid()), 0);
        }
    }

    // The one line a refused start says: the folder and what mends it.
    void expectRefusal(const Program &program)
    {
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.process.exitCode(), 1);
        const QByteArray line = "no instance lock can be held, so this start ends: " + QFile::encodeName(folder);
        EXPECT_TRUE(program.said.contains(line)) << program.said.toStdString();
        const QByteArray mend = GetParam() == SpoiltFolder::Link
                                    ? "remove the link (rm '" + QFile::encodeName(folder) + "')"
                                    : "sudo chown -R " + QByteArray(::getpwuid(::getuid())->pw_name) + " '" +
                                          QFile::encodeName(zd::Paths::appDataDir()) + "'";
        EXPECT_TRUE(program.said.contains(mend)) << program.said.toStdString();
        EXPECT_FALSE(program.said.contains("[in-chrome]")) << "a start without the lock ran a bridge";
    }
};

INSTANTIATE_TEST_SUITE_P(Spoilt, SpoiltInstanceFolderTest,
                         ::testing::Values(SpoiltFolder::Link, SpoiltFolder::OtherOwner), spoiltName);

// After `sudo -E zadodeduv`, say: no start runs, so none can take another for a stale copy, and
// none writes anything.
TEST_P(SpoiltInstanceFolderTest, StartsEndAtOnceWritingNothing)
{
    zd::UserDefaults::standard().set(QStringLiteral("inchrome_port"), zd::test::freeLoopbackPort());
    spoil();
    const QStringList before = treeOf(homeFile(QString()));
    Program first("the first start");
    Program second("the second start");
    first.start({});
    second.start({});
    ASSERT_TRUE(first.finish());
    ASSERT_TRUE(second.finish());
    expectRefusal(first);
    expectRefusal(second);
    EXPECT_EQ(treeOf(homeFile(QString())), before);
}

TEST_P(SpoiltInstanceFolderTest, AStartBesideARunningProgramEndsAndLeavesItServing)
{
    zd::UserDefaults::standard().set(QStringLiteral("inchrome_port"), zd::test::freeLoopbackPort());
    Program first("the first start");
    first.start({});
    ASSERT_TRUE(first.readUntil(kListening));
    const quint16 port = first.bridgePort();
    const QString socketPath = SingleInstance::defaultPlaces().socketPath;
    spoil();

    Program second("the second start");
    second.start({});
    ASSERT_TRUE(second.finish());
    expectRefusal(second);
    // The first still runs as the running program: its lock (which the bridge's port reclaim
    // looks for), its port file, its bridge, its socket.
    EXPECT_EQ(first.process.state(), QProcess::Running);
    EXPECT_TRUE(zd::InstanceLock::isHeldBy(first.pid()));
    EXPECT_EQ(zd::BridgeFiles::readPort(), port);
    EXPECT_TRUE(bridgeAnswers(port));
    EXPECT_TRUE(answersHandOver(socketPath));

    // Mended as the line says, the next start reaches it.
    mend();
    Program third("the start after mending");
    third.start({});
    ASSERT_TRUE(third.finish());
    EXPECT_EQ(third.process.exitCode(), 0);
    EXPECT_TRUE(third.said.contains("Zadodeduv is already running (pid " + QByteArray::number(first.pid()) +
                                    "); it took this start's request"))
        << third.said.toStdString();
    EXPECT_EQ(first.process.state(), QProcess::Running);
}

// An X server of the test's own, on a display number it picks itself (Xvfb -displayfd).
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QStringLiteral("1024x768x24"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        // It says its number once it takes clients.
        QByteArray said;
        const QDeadlineTimer limit(std::chrono::minutes(1));
        while (!said.contains('\n') && server_.state() != QProcess::NotRunning && !limit.hasExpired()) {
            server_.waitForReadyRead(static_cast<int>(limit.remainingTime()));
            said += server_.readAllStandardOutput();
        }
        if (said.contains('\n'))
            name_ = QLatin1Char(':') + QString::fromLatin1(said.trimmed());
    }
    ~VirtualDisplay()
    {
        server_.terminate();
        server_.waitForFinished(30000);
    }

    // ":N", or empty when the server did not start.
    const QString &name() const { return name_; }

    // Runs xdotool on this display; what it printed.
    QByteArray xdotool(const QStringList &arguments) const
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), name_);
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(60000);
        return tool.readAllStandardOutput().trimmed();
    }

private:
    QProcess server_;
    QString name_;
};

// Started from the desktop, a start that cannot hold its lock says why in a box on the screen
// (the console's line: no one reads it there), waits until it is closed, and still ends with 1.
TEST_P(SpoiltInstanceFolderTest, WithADisplayTheRefusalStandsInABoxAndTheStartEndsWithOne)
{
    const VirtualDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start; run scripts/setup --test";
    spoil();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // As the screenshots run: the X keymap library trips the sanitizer's strict string checks,
    // and its caches would count as leaks.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    Program program("the refused start");
    program.start({}, environment);
    ASSERT_TRUE(program.readUntil("no instance lock can be held"));
    const QByteArray box = display.xdotool(
        {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
         QStringLiteral("^Zadodeduv$")});
    ASSERT_FALSE(box.isEmpty());
    // It waits for the seller.
    EXPECT_EQ(program.process.state(), QProcess::Running);
    display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(box),
                     QStringLiteral("key"), QStringLiteral("--window"), QString::fromLatin1(box),
                     QStringLiteral("Return")});
    ASSERT_TRUE(program.finish());
    expectRefusal(program);
}

// Each way the lock folder can be unfit, and the line that says so.
TEST_F(SingleInstanceTest, TheLockFolderIsMadePrivateOrTheReasonSaysHowToMendIt)
{
    const QString base = homeFile(QStringLiteral("data"));
    const QString missing = base + QStringLiteral("/missing/instance");
    EXPECT_EQ(SingleInstance::makePrivateLockFolder(missing), std::nullopt);
    EXPECT_EQ(zd::test::fileMode(missing), 0700u);

    const QString open = base + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    EXPECT_EQ(SingleInstance::makePrivateLockFolder(open), std::nullopt);
    EXPECT_EQ(zd::test::fileMode(open), 0700u);

    const QString link = base + QStringLiteral("/it's a link");
    ASSERT_EQ(::symlink(QFile::encodeName(open).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(SingleInstance::makePrivateLockFolder(link),
              link +
                  QStringLiteral(" is a link, not a folder; end any Zadodeduv still running, remove the link (rm '") +
                  base + QStringLiteral("/it'\\''s a link') and start again"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    const QString file = base + QStringLiteral("/file");
    zd::test::writeFile(file, "x");
    EXPECT_EQ(SingleInstance::makePrivateLockFolder(file),
              file + QStringLiteral(" is not a folder; move it away (mv '") + file + QStringLiteral("' '") + file +
                  QStringLiteral(".old') and start again"));

    if (::getuid() != 0 || !otherUser())
        GTEST_SKIP() << "handing a folder to another user (nobody) needs root and that user";
    const QString theirs = base + QStringLiteral("/theirs");
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0755), 0);
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), otherUser()->first, otherUser()->second), 0);
    const std::optional<QString> said = SingleInstance::makePrivateLockFolder(theirs);
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->startsWith(theirs + QStringLiteral(" belongs to nobody (uid ") +
                                 QString::number(otherUser()->first) + QStringLiteral("), not to root (uid 0); ")))
        << said->toStdString();
    EXPECT_TRUE(said->endsWith(QStringLiteral("sudo chown -R root '") + base + QLatin1Char('\'')))
        << said->toStdString();
    EXPECT_EQ(zd::test::fileMode(theirs), 0755u) << "another user's folder was changed";
}

class StartRefusalTest : public zd::test::TempHomeTest {};

TEST_F(StartRefusalTest, TheBoxHoldsTheConsolesLineUnderAHeadingInTheUsersLanguage)
{
    const QString line = QStringLiteral("no instance lock can be held, so this start ends: /home/ann/.local/share/"
                                        "Zadodeduv/instance is a link, not a folder; ...");
    zd::L10n l10n;
    for (const auto &[lang, heading] : {std::pair{"en", "Zadodeduv cannot start."}, {"zh", "Zadodeduv 无法启动。"}}) {
        l10n.setLang(QString::fromLatin1(lang));
        const std::unique_ptr<QMessageBox> box = zd::startRefusalBox(line, l10n);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Zadodeduv"));
        EXPECT_EQ(box->text(), QString::fromUtf8(heading));
        EXPECT_EQ(box->informativeText(), line);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->buttons().size(), 1);
    }
    // Tests and scripts run without a screen: no box waits there.
    EXPECT_FALSE(zd::showsWindows());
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
