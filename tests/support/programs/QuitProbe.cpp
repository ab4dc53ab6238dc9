// The application over the program's own services, for the quit tests, run as the program runs
// (ZadodeduvApp::run: the instance socket, SIGTERM taken as the normal quit). Its arguments are
// the cloud's address and the mode. It prints each start-up and shut-down step as it begins and
// runs a task macro that never returns on the worker pool (as a chat's hung macro would).
//
// Mode "close" (the default) starts the stand-in task script of project "proj" (sleeping a
// minute), prints "script <pid>" and "closing" once the script runs, and closes the main window.
//
// Mode "signal" is a seller's session that the desktop's logout will end: before the window
// shows it makes a conversation with a question and a reply still streaming (in memory only,
// the file perhaps not read yet) and logs a vote; when the push script stands at its place it
// pushes to a shop, printing "push-child <pid>" once the script has started its child. It prints
// "bridge-up loaded=<0|1> shown=<0|1>" once the bridge server has started (whether the
// conversations file had been read by then, whether the window shows), "loaded <n>" when the
// file's conversations are in, and "ready" once all of it stands. Then it waits for a signal.
#include "agent/ConversationStore.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/ZadodeduvApp.h"
#include "core/account/CloudBaseURL.h"
#include "core/telemetry/Telemetry.h"
#include "selfhosted/SelfHostedPushRun.h"
#include "selfhosted/SelfHostedTargetStore.h"
#include "support/HeldGate.h"
#include "tasks/RunningTask.h"
#include "tasks/TaskRunner.h"

#include <QApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <cstring>
#include <future>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

const char *stepName(zd::ZadodeduvApp::Step step)
{
    using Step = zd::ZadodeduvApp::Step;
    switch (step) {
    case Step::BridgePoll:
        return "bridge-poll";
    case Step::Registration:
        return "registration";
    case Step::BridgeServer:
        return "bridge-server";
    case Step::UpdateCheck:
        return "update-check";
    case Step::LocalModel:
        return "local-model";
    case Step::LocalModelStop:
        return "local-model-stop";
    case Step::BridgeServerStop:
        return "bridge-server-stop";
    }
    return "?";
}

void runCloseMode(zd::ZadodeduvApp &application)
{
    const zd::TaskOption mode{QStringLiteral("mode"), QStringLiteral("--mode"), QStringLiteral("string"),
                              QStringLiteral("mode")};
    const zd::TaskOption ms{QStringLiteral("ms"), QStringLiteral("--ms"), QStringLiteral("number"),
                            QStringLiteral("ms")};
    const zd::LocalTaskDef task{QStringLiteral("probe-script"), QStringLiteral("ebay"), QStringLiteral("probe"),
                                QStringLiteral("dist/peer.js"), QStringLiteral("proj"), {mode, ms}};
    const std::shared_ptr<zd::RunningTask> record = zd::TaskRunner::shared().run(
        task, {{QStringLiteral("mode"), QStringLiteral("sleep")}, {QStringLiteral("ms"), QStringLiteral("60000")}});
    if (!record->isRunning()) {
        say(QStringLiteral("script refused: ") + record->logOutput());
        QTimer::singleShot(0, [] { QCoreApplication::exit(3); });
        return;
    }
    QObject::connect(record.get(), &zd::RunningTask::logOutputChanged, &application,
                     [&application, record, closed = false]() mutable {
                         if (closed || !record->logOutput().contains(QStringLiteral("sleeping")) || !record->process())
                             return;
                         closed = true;
                         say(QStringLiteral("script ") + QString::number(record->process()->processId()));
                         say(QStringLiteral("closing"));
                         application.mainWindow()->close();
                     });
}

// What must stand before the signal comes.
struct Session {
    bool bridgeUp = false;
    bool loaded = false;
    bool pushing = false;
    bool pushChildSeen = false;
    bool readySaid = false;

    void check()
    {
        if (readySaid || !bridgeUp || !loaded || (pushing && !pushChildSeen))
            return;
        readySaid = true;
        say(QStringLiteral("ready"));
    }
};

void runSignalMode(zd::ZadodeduvApp &application, Session &session)
{
    zd::ConversationStore &store = zd::ConversationStore::shared();
    const QString conversation = store.newConversation();
    store.addMessage(QStringLiteral("user"), QStringLiteral("Ship the blue mugs today?"));
    const QString reply = store.addMessage(QStringLiteral("assistant"), QString()).value_or(QString());
    store.updateMessage(conversation, reply, QStringLiteral("Streaming: the blue mugs"));
    zd::Telemetry::shared().recordVote(QStringLiteral("probe-turn"), zd::Telemetry::Vote::Up);
    QObject::connect(&store, &zd::ConversationStore::loaded, &application, [&session, &store] {
        say(QStringLiteral("loaded ") + QString::number(store.conversations().size()));
        session.loaded = true;
        session.check();
    });

    application.setStepObserver([&application, &session, &store](zd::ZadodeduvApp::Step step) {
        say(QStringLiteral("step ") + QLatin1String(stepName(step)));
        if (step != zd::ZadodeduvApp::Step::BridgeServer)
            return;
        // The server starts right after this step begins.
        QTimer::singleShot(0, &application, [&application, &session, &store] {
            say(QStringLiteral("bridge-up loaded=%1 shown=%2")
                    .arg(store.isLoaded() ? 1 : 0)
                    .arg(application.mainWindow()->isVisible() ? 1 : 0));
            session.bridgeUp = true;
            session.check();
        });
    });

    if (!QFileInfo::exists(zd::SelfHostedPushRun::scriptPath()))
        return;
    session.pushing = true;
    zd::SelfHostedTarget target;
    target.id = QStringLiteral("probe-shop");
    target.framework = zd::SelfHostedFramework::Shopify;
    target.storeUrl = QStringLiteral("https://probe.example.com");
    target.storeName = QStringLiteral("Probe Shop");
    target.keychainRef = zd::SelfHostedTargetStore::newKeychainRef(target.framework, target.id);
    target.createdAt = QDateTime::currentDateTimeUtc();
    zd::SelfHostedTargetStore::shared().add(target, QStringLiteral("probe-token"));
    const auto run = zd::SelfHostedPushRun::create(zd::SelfHostedTargetStore::shared(), target,
                                                   zd::SelfHostedPushRun::Action::Push, 5,
                                                   zd::SelfHostedPushRun::Options{std::chrono::milliseconds(200)});
    QObject::connect(run.get(), &zd::SelfHostedPushRun::logAppended, &application, [run = run.get(), &session] {
        const QRegularExpressionMatch child =
            QRegularExpression(QStringLiteral(R"(\nCHILD (\d+)\n)")).match(run->log());
        if (session.pushChildSeen || !child.hasMatch())
            return;
        session.pushChildSeen = true;
        say(QStringLiteral("push-child ") + child.captured(1));
        session.check();
    });
    run->start(); // the run keeps itself while its child runs
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zadodeduv"));
    if (argc > 1)
        zd::CloudBaseURL::overrideForTesting(QString::fromLocal8Bit(argv[1]));
    const bool signalMode = argc > 2 && std::strcmp(argv[2], "signal") == 0;

    // A test that holds the conversations file's read (HeldFile) hands its gate over.
    if (const QByteArray gate = qgetenv(zd::test::kHeldGateVariable); !gate.isEmpty())
        zd::ConversationStore::setReadGateForTesting([gate] { zd::test::waitAtHeldGate(gate); });

    zd::SingleInstance instance(zd::SingleInstance::defaultPlaces());
    if (instance.start(zd::SingleInstance::Request{}) != zd::SingleInstance::Role::Primary) {
        say(QStringLiteral("not the running instance"));
        return 4;
    }

    (void)QtConcurrent::run([] {
        std::promise<void> never;
        never.get_future().wait();
    });

    Session session;
    return zd::ZadodeduvApp::run(&instance, [&](zd::ZadodeduvApp &application) {
        if (signalMode) {
            runSignalMode(application, session);
            return;
        }
        application.setStepObserver(
            [](zd::ZadodeduvApp::Step step) { say(QStringLiteral("step ") + QLatin1String(stepName(step))); });
        runCloseMode(application);
    });
}
