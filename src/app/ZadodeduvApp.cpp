#include "app/ZadodeduvApp.h"

#include "agent/ChatController.h"
#include "agent/ConversationStore.h"
#include "agent/TodoStore.h"
#include "app/MacroRegistration.h"
#include "app/MainWindow.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "bridge/BridgeFiles.h"
#include "bridge/InChromeClient.h"
#include "bridge/InChromeDaemonRunner.h"
#include "bridge/InChromeServer.h"
#include "core/Log.h"
#include "core/account/APIClient.h"
#include "core/account/RorivuOAuthService.h"
#include "core/catalog/AEMainCategoryStore.h"
#include "core/catalog/CatalogService.h"
#include "core/l10n/L10n.h"
#include "core/store/ZadodeduvDB.h"
#include "core/telemetry/Telemetry.h"
#include "gui/catalog/ThumbnailLoader.h"
#include "gui/settings/SettingsWindow.h"
#include "llm/LocalLLMRunner.h"
#include "llm/LocalLLMService.h"
#include "platform/WebAuthSession.h"
#include "selfhosted/SelfHostedPushRun.h"
#include "selfhosted/SelfHostedTargetStore.h"
#include "tasks/CustomTaskStore.h"
#include "tasks/PipelineDB.h"
#include "tasks/TaskRegistry.h"
#include "tasks/TaskRunner.h"
#include "updates/UpdateChecker.h"

#include <QApplication>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <cstdlib>

namespace zd {

namespace {

constexpr std::chrono::seconds kUpdateCheckDelay{3};
constexpr std::chrono::seconds kLocalModelDelay{1};
constexpr double kBridgePollSeconds = 5.0;
constexpr int kMacroGrace = 1000; // ms

} // namespace

ZadodeduvApp::ZadodeduvApp(SingleInstance *instance, QObject *parent)
    : ZadodeduvApp(
          APIClient::shared(), RorivuOAuthService::shared(), []() -> ZadodeduvDB & { return ZadodeduvDB::shared(); },
          InChromeClient::shared(), InChromeServer::shared(), CatalogService::shared(), AEMainCategoryStore::shared(),
          UpdateChecker::shared(), instance, parent)
{
}

ZadodeduvApp::ZadodeduvApp(APIClient &client, RorivuOAuthService &oauth, std::function<ZadodeduvDB &()> store,
                           InChromeClient &bridgeClient, InChromeServer &bridgeServer, CatalogService &catalog,
                           AEMainCategoryStore &mainCategories, UpdateChecker &updates, SingleInstance *instance,
                           QObject *parent)
    : QObject(parent), auth_(client), qtTranslations_(L10n::shared()), chat_(std::make_unique<ChatController>(auth_)),
      bridgeServer_(bridgeServer),
      env_(GuiEnvironment{auth_, oauth, L10n::shared(), std::move(store), bridgeClient, catalog, mainCategories,
                          ThumbnailLoader::shared(), updates, LocalLLMService::shared(), TaskRunner::shared(),
                          CustomTaskStore::shared(), PipelineDB::shared(), SelfHostedTargetStore::shared(),
                          chat_.get()})
{
    env_.todos = &TodoStore::shared();
    mainWindow_ = std::make_unique<MainWindow>(env_);
    connect(mainWindow_.get(), &MainWindow::firstShown, this, &ZadodeduvApp::startUp);
    connect(mainWindow_.get(), &MainWindow::closing, this, &ZadodeduvApp::shutDown);
    connect(mainWindow_.get(), &MainWindow::settingsRequested, this, &ZadodeduvApp::openSettings);
    if (instance) {
        connect(instance, &SingleInstance::activationRequested, this, &ZadodeduvApp::activate);
        connect(instance, &SingleInstance::urlReceived, this, &ZadodeduvApp::handleUrl);
    }
}

ZadodeduvApp::~ZadodeduvApp()
{
    delete settingsWindow_;
}

std::optional<QUrl> ZadodeduvApp::callbackArgument(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments[i], QUrl::StrictMode);
        if (url.isValid() &&
            url.scheme().compare(QLatin1String(RorivuOAuthService::kCallbackScheme), Qt::CaseInsensitive) == 0)
            return url;
    }
    return std::nullopt;
}

int ZadodeduvApp::run(SingleInstance *instance, const std::function<void(ZadodeduvApp &)> &prepare)
{
    ZadodeduvApp application(instance);
    // Logout and shutdown send SIGTERM: the conversations, the turn log, the port file and the
    // instance socket must not be lost to it.
    QuitSignals quitSignals;
    connect(&quitSignals, &QuitSignals::received, &application, [&application](int signal) {
        consoleLine(QStringLiteral("[Zadodeduv] quitting on signal ") + QString::number(signal));
        application.quit();
    });
    if (prepare)
        prepare(application);
    application.show();
    const int code = QApplication::exec();
    // Later starts find no one from here on, also when finish() does not return.
    if (instance)
        instance->close();
    return finish(code);
}

void ZadodeduvApp::show()
{
    mainWindow_->show();
}

void ZadodeduvApp::quit()
{
    if (shuttingDown_)
        return;
    mainWindow_->close();
    // A window that never took the close still quits.
    if (!shuttingDown_)
        shutDown();
}

void ZadodeduvApp::activate()
{
    if (mainWindow_->isMinimized())
        mainWindow_->showNormal();
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
    emit activated();
}

void ZadodeduvApp::handleUrl(const QUrl &url)
{
    activate();
    // Only a sign-in that waits for exactly this callback takes it; anything else is dropped
    // (the address itself is never logged: it may carry a code).
    if (!WebAuthSession::deliverCallback(url))
        consoleLine(QStringLiteral("[Zadodeduv] ignored a zadodeduv:// address: no sign-in is waiting for it"));
}

void ZadodeduvApp::openSettings()
{
    if (!settingsWindow_)
        settingsWindow_ = new SettingsWindow(env_);
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

void ZadodeduvApp::startUp()
{
    activate();
    // The bridge client's poll starts before the first macro is registered.
    startBridgePoll();
    // Registered at once, so no chat lookup meets an empty registry; a macro that runs before
    // the store is open waits for the opening on its first use of the store.
    registerMacros();
    // Opening the store (file and schema created on first use) waits on disk: a worker does it.
    auto store = env_.store;
    storeOpening_ = QtConcurrent::run([store] { store(); });
    startBridgeServer();
    // Precise: a coarse timer may fire up to 5 % early.
    QTimer::singleShot(kUpdateCheckDelay, Qt::PreciseTimer, this, &ZadodeduvApp::checkForUpdates);
    QTimer::singleShot(kLocalModelDelay, Qt::PreciseTimer, this, &ZadodeduvApp::startLocalModel);
    // A large conversations file takes seconds to read: a worker reads it while the window and
    // the bridge come up; the chat works on in the meantime (see ConversationStore).
    chat_->conversations().startLoading();
}

void ZadodeduvApp::shutDown()
{
    shuttingDown_ = true;
    // The two servers stop; task scripts, pipelines and macro runs go on. A push to a seller's
    // own shop does not outlive the program: its process group is ended (the SIGKILL after the
    // grace comes from a watcher of its own, see ProcessGroup::terminate).
    stopLocalModel();
    stopBridgeServer();
    SelfHostedPushRun::endAll();
    // Closing the main window quits, also while the Settings window is open.
    if (settingsWindow_)
        settingsWindow_->close();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void ZadodeduvApp::record(Step step)
{
    if (observer_)
        observer_(step);
}

void ZadodeduvApp::registerMacros()
{
    record(Step::Registration);
    registerAllMacros(TaskRegistry::shared());
}

int ZadodeduvApp::finish(int code)
{
    // What still runs on the pool (a chat's or a pipeline's macro) gets a moment to end.
    if (QThreadPool::globalInstance()->waitForDone(kMacroGrace))
        return code;
    consoleLine(QStringLiteral("[Zadodeduv] quitting while a task macro still runs"));
    Telemetry::shared().flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

void ZadodeduvApp::startBridgePoll()
{
    record(Step::BridgePoll);
    // At once and then every 5 seconds. The first poll may find the server not listening yet:
    // until a poll after its start has answered, the bridge reads "starting", not "not running".
    env_.bridge.serverStarting();
    env_.bridge.start(kBridgePollSeconds);
}

void ZadodeduvApp::startBridgeServer()
{
    // On the GUI thread, once the start-up sequence has returned.
    QTimer::singleShot(0, this, [this] {
        record(Step::BridgeServer);
        InChromeDaemonRunner::shared();
        bridgeServer_.start();
        // Listening or not, the next poll tells the truth: it runs now, not a poll interval on.
        env_.bridge.serverStarted();
    });
}

void ZadodeduvApp::checkForUpdates()
{
    record(Step::UpdateCheck);
    // 3 s after the start-up; a failure is a console line, an offer shows the banner.
    env_.updates.checkForUpdates();
}

void ZadodeduvApp::startLocalModel()
{
    record(Step::LocalModel);
    // 1 s after the start-up. Returns at once; the supervisor publishes how it went.
    LocalLLMRunner::shared().ensureRunning();
}

void ZadodeduvApp::stopLocalModel()
{
    record(Step::LocalModelStop);
    // First step of the shut-down.
    LocalLLMRunner::shared().stop();
}

void ZadodeduvApp::stopBridgeServer()
{
    record(Step::BridgeServerStop);
    // Second step of the shut-down. The client's health poll goes on. The port file goes with
    // the program, unless it names another copy's port by now.
    InChromeDaemonRunner::shared();
    const quint16 port = bridgeServer_.port();
    bridgeServer_.stop();
    if (port != 0)
        BridgeFiles::removePortIfItNames(port);
}

} // namespace zd
