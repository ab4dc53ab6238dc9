#pragma once

#include "core/account/AuthService.h"
#include "core/l10n/QtTranslations.h"
#include "gui/GuiEnvironment.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class AEMainCategoryStore;
class APIClient;
class CatalogService;
class ChatController;
class InChromeClient;
class InChromeServer;
class MainWindow;
class RorivuOAuthService;
class SettingsWindow;
class SingleInstance;
class UpdateChecker;

// The application: owns the one signed-in-user service, the main window and the Settings
// window, runs the start-up sequence when the main window is first shown and the shut-down
// sequence when it closes (which quits), and answers later starts of the program. SIGTERM,
// SIGINT and SIGHUP quit it the same way (see run()).
class ZadodeduvApp : public QObject {
    Q_OBJECT
public:
    // The program's application over the shared cloud client, partner sign-in, store and
    // browser bridge.
    explicit ZadodeduvApp(SingleInstance *instance, QObject *parent = nullptr);
    // Over the given services (tests: a fake cloud, a temporary store, a bridge server on any
    // port, an update site of their own).
    ZadodeduvApp(APIClient &client, RorivuOAuthService &oauth, std::function<ZadodeduvDB &()> store,
                 InChromeClient &bridgeClient, InChromeServer &bridgeServer, CatalogService &catalog,
                 AEMainCategoryStore &mainCategories, UpdateChecker &updates, SingleInstance *instance,
                 QObject *parent = nullptr);
    ~ZadodeduvApp() override;

    // The running program from its window to its end: the application over the shared
    // services, `prepare` (tests: a harness's own set-up) before the window shows, the event
    // loop with SIGTERM, SIGINT and SIGHUP taken as quit(), then the instance socket closed
    // and finish().
    static int run(SingleInstance *instance, const std::function<void(ZadodeduvApp &)> &prepare = {});

    void show();
    // The normal quit, as closing the main window: the shut-down, then the application quits.
    void quit();
    MainWindow *mainWindow() const { return mainWindow_.get(); }
    AuthService &auth() { return auth_; }
    // The store opening the start-up sequence started on a worker.
    QFuture<void> storeOpening() const { return storeOpening_; }

    // The steps of the start-up and shut-down, as each begins.
    enum class Step {
        BridgePoll,
        Registration,
        BridgeServer,
        UpdateCheck,
        LocalModel,
        LocalModelStop,
        BridgeServerStop,
    };
    // Tests: called at the beginning of every step.
    void setStepObserver(std::function<void(Step)> observer) { observer_ = std::move(observer); }

    // Ends the process after the event loop has returned `code`. Macro runs on worker threads
    // are not waited for beyond a short grace: they end with the process (the store and the
    // atomic file writes survive that), so a quit never lingers. Task scripts are processes of
    // their own and go on.
    static int finish(int code);

    // The first argument that is a zadodeduv:// address (the program reads no other).
    static std::optional<QUrl> callbackArgument(const QStringList &arguments);

signals:
    void activated();

private:
    void startUp();
    void record(Step step);
    void registerMacros();
    void shutDown();
    void activate();
    void openSettings();
    void handleUrl(const QUrl &url);

    // The services' start and stop; the empty ones are the places where the services not
    // built yet go in, each saying what.
    void startBridgePoll();
    void startBridgeServer();
    void checkForUpdates();
    void startLocalModel();
    void stopLocalModel();
    void stopBridgeServer();

    AuthService auth_;
    // Qt's dialogs in the interface language.
    QtTranslations qtTranslations_;
    std::unique_ptr<ChatController> chat_;
    InChromeServer &bridgeServer_;
    GuiEnvironment env_;
    std::unique_ptr<MainWindow> mainWindow_;
    QPointer<SettingsWindow> settingsWindow_;
    QFuture<void> storeOpening_;
    std::function<void(Step)> observer_;
    bool shuttingDown_ = false;
};

} // namespace zd
