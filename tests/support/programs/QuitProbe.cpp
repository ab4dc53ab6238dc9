// The application over the program's own services, for the quit test. Its argument is the
// cloud's address. It prints each start-up and shut-down step as it begins, runs a task macro
// that never returns on the worker pool (as a chat's hung macro would), starts the stand-in
// task script of project "proj" (sleeping a minute), prints "script <pid>" and "closing" once
// the script runs, closes the main window, and ends the way the program does.
#include "app/ZadodeduvApp.h"
#include "app/MainWindow.h"
#include "core/account/CloudBaseURL.h"
#include "tasks/RunningTask.h"
#include "tasks/TaskRunner.h"

#include <QApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zadodeduv"));
    if (argc > 1)
        zd::CloudBaseURL::overrideForTesting(QString::fromLocal8Bit(argv[1]));

    zd::ZadodeduvApp application(nullptr);
    application.setStepObserver(
        [](zd::ZadodeduvApp::Step step) { say(QStringLiteral("step ") + QLatin1String(stepName(step))); });
    application.show();

    (void)QtConcurrent::run([] {
        std::promise<void> never;
        never.get_future().wait();
    });

    const zd::TaskOption mode{QStringLiteral("mode"), QStringLiteral("--mode"), QStringLiteral("string"),
                              QStringLiteral("mode")};
    const zd::TaskOption ms{QStringLiteral("ms"), QStringLiteral("--ms"), QStringLiteral("number"),
                            QStringLiteral("ms")};
    const zd::LocalTaskDef task{QStringLiteral("probe-script"), QStringLiteral("ebay"), QStringLiteral("probe"),
                                QStringLiteral("dist/peer.js"), QStringLiteral("proj"), {mode, ms}};
    const std::shared_ptr<zd::RunningTask> record = zd::TaskRunner::shared().run(
        task, {{QStringLiteral("mode"), QStringLiteral("sleep")}, {QStringLiteral("ms"), QStringLiteral("60000")}});
    const auto closeOnceRunning = [&] {
        if (!record->logOutput().contains(QStringLiteral("sleeping")) || !record->process())
            return false;
        say(QStringLiteral("script ") + QString::number(record->process()->processId()));
        say(QStringLiteral("closing"));
        application.mainWindow()->close();
        return true;
    };
    if (!record->isRunning()) {
        say(QStringLiteral("script refused: ") + record->logOutput());
        return 3;
    }
    QObject::connect(record.get(), &zd::RunningTask::logOutputChanged, &app, [&, closed = false]() mutable {
        if (!closed)
            closed = closeOnceRunning();
    });
    return zd::ZadodeduvApp::finish(QApplication::exec());
}
