// Draws the Tasks screen's states into PNG files of the folder given as argument, for
// docs/screenshots: the main window on the Tasks screen over a stand-in cloud (its task and
// pipeline lists), the seller's own definitions, a run that prints coloured lines, a refused
// run of the seller's own task whose script is missing (in Chinese and English), and the
// stand-in task script in the task projects of a temporary home. Run it under a display
// (take-screenshots.sh uses Xvfb).
#include "bridge/InChromeClient.h"
#include "core/Paths.h"
#include "core/account/APIClient.h"
#include "core/account/AuthService.h"
#include "core/account/CloudBaseURL.h"
#include "core/account/RorivuOAuthService.h"
#include "core/catalog/AEMainCategoryStore.h"
#include "core/catalog/CatalogService.h"
#include "core/l10n/L10n.h"
#include "core/store/ZadodeduvDB.h"
#include "gui/catalog/ThumbnailLoader.h"
#include "gui/shell/MainView.h"
#include "gui/tasks/TaskPanel.h"
#include "gui/tasks/TaskSheets.h"
#include "gui/tasks/TasksView.h"
#include "llm/LocalLLMService.h"
#include "selfhosted/SelfHostedTargetStore.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"
#include "tasks/CustomTaskStore.h"
#include "tasks/PipelineDB.h"
#include "tasks/RunningTask.h"
#include "tasks/TaskRunner.h"
#include "updates/UpdateChecker.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <functional>

namespace {

using namespace zd;

// Polls `done` between slices of at most 20 ms of event processing, so queued signals, timers and
// fake-server replies get delivered meanwhile. It returns false once `ms` have passed without
// `done` holding. The callers below ignore that result, so a timeout only means the next grab
// shows whatever state was reached.
bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets layouts settle and paints.
void settle()
{
    QElapsedTimer clock;
    clock.start();
    // A fixed 400 ms rather than a condition: relayouts and repaints post further events, so a
    // single processEvents call would not drain them all.
    while (clock.elapsed() < 400)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Settles first so the grab shows the state after the caller's last change. grab() renders the
// widget and its children into a pixmap. For example, folder "out" and name "tasks-form" give
// "out/tasks-form.png". A failed write is reported on stderr but does not stop the run.
void save(QWidget *widget, const QString &folder, const char *name)
{
    settle();
    const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    if (!widget->grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates the parent folders first, so a nested path such as `<project>/.env` can be written
    // in a folder that does not exist yet.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// The stand-in script as `script` of `project`, in `mode` when it gets no --mode.
void install(const QString &project, const QString &script, const char *mode)
{
    // The project folder sits under Paths::installDir(). mkpath runs on the script's own parent,
    // since scripts live in subfolders such as dist/tasks.
    const QString folder = Paths::installDir() + QLatin1Char('/') + project;
    QDir().mkpath(QFileInfo(folder + QLatin1Char('/') + script).path());
    // ZD_SOURCE_DIR is joined to the path by literal concatenation at compile time. QFile::copy
    // does not overwrite a file that already exists at the target.
    QFile::copy(QStringLiteral(ZD_SOURCE_DIR "/tests/support/peers/fake-task-script.js"),
                folder + QLatin1Char('/') + script);
    writeFile(folder + QStringLiteral("/.env"), "MYSQL_PASSWORD=x\nALIBABA_1688_USERNAME=u\nETSY_API_KEY=k\n");
    // Holds the mode word itself: "report" for the discover project and "argv" for the two import
    // projects, as passed from main.
    writeFile(folder + QStringLiteral("/fake-mode"), mode);
}

// One entry of the list the fake server returns for /api/skills/tasks. displayName is decoded
// explicitly from UTF-8 because the callers pass non-ASCII names. The empty options array gives
// each task no declared options.
QJsonObject cloudTask(const char *name, const char *displayName, const char *category, int order, const char *script,
                      const char *project)
{
    return {{"name", name},           {"type", "script"},
            {"category", category},   {"displayName", QString::fromUtf8(displayName)},
            {"description", ""},      {"script", script},
            {"projectDir", project},  {"order", order},
            {"options", QJsonArray()}};
}

// Each step name X becomes {"id": "X-step", "task": "X", "args": {}}, so "task1-discover" yields
// the step id "task1-discover-step". Steps refer to tasks by their `name`, not their display name.
QJsonObject pipeline(const char *id, const char *name, const char *displayName, const char *description,
                     const QStringList &steps)
{
    QJsonArray list;
    for (const QString &step : steps)
        list.append(QJsonObject{{"id", step + QStringLiteral("-step")}, {"task", step}, {"args", QJsonObject()}});
    return {{"id", id},
            {"name", name},
            {"displayName", QString::fromUtf8(displayName)},
            {"type", "system"},
            {"description", QString::fromUtf8(description)},
            {"steps", list}};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // QApplication is built before this check, so Qt has already removed its own options from
    // argc/argv. One folder argument must remain, and exit code 2 means it is missing.
    if (argc < 2) {
        std::fprintf(stderr, "usage: zd_tasks_screenshots <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    test::ScopedTempHome home;
    test::FakeHttpServer server;
    // Any service that reads the cloud base after this line asks the fake server. The override is
    // cleared again at the end of main.
    CloudBaseURL::overrideForTesting(server.url(QStringLiteral("/api")));
    // Eight tasks in three categories, with `order` counting from 1 within each category. Two
    // export tasks share one import script but live in different projects.
    const QJsonArray tasks{
        cloudTask("sync-brands", "同步品牌库", "utility", 1, "dist/tasks/sync-brands-from-server.js", "1688_scrapper"),
        cloudTask("task1-discover", "产品发现", "source_pipeline", 1, "dist/tasks/task1-discover.js", "1688_scrapper"),
        cloudTask("task2-scrape-details", "详情采集", "source_pipeline", 2, "dist/tasks/task2-scrape-details.js",
                  "1688_scrapper"),
        cloudTask("task3-image-check", "图片检查", "source_pipeline", 3, "dist/tasks/task3-image-check.js",
                  "1688_scrapper"),
        cloudTask("task4-translate", "翻译转换", "source_pipeline", 4, "dist/tasks/task4-translate.js",
                  "1688_scrapper"),
        cloudTask("ebay-import", "eBay 导入", "platform_export", 1, "dist/tasks/import-from-1688source.js", "ebay"),
        cloudTask("ebay-list", "eBay 上架", "platform_export", 2, "dist/tasks/task3-single-list.js", "ebay"),
        cloudTask("etsy-import", "Etsy 导入", "platform_export", 3, "dist/tasks/import-from-1688source.js", "etsy"),
    };
    // The first pipeline chains the four source_pipeline tasks in order; the second chains the two
    // tasks of the "ebay" project.
    const QJsonArray pipelines{
        pipeline("P-full", "full-sourcing", "全流程采集", "发现、采集、图片检查和翻译",
                 {QStringLiteral("task1-discover"), QStringLiteral("task2-scrape-details"),
                  QStringLiteral("task3-image-check"), QStringLiteral("task4-translate")}),
        pipeline("P-ebay", "ebay-export", "eBay 导出", "",
                 {QStringLiteral("ebay-import"), QStringLiteral("ebay-list")}),
    };
    server.reply("GET", "/api/skills/tasks",
                 test::FakeResponse::json(QJsonDocument(QJsonObject{{"tasks", tasks}}).toJson()));
    server.reply("GET", "/api/skills/pipelines",
                 test::FakeResponse::json(QJsonDocument(QJsonObject{{"pipelines", pipelines}}).toJson()));
    // Only three script files are written. The other cloud tasks, and the custom price-checker
    // below, have no script on disk.
    install(QStringLiteral("1688_scrapper"), QStringLiteral("dist/tasks/task1-discover.js"), "report");
    install(QStringLiteral("ebay"), QStringLiteral("dist/tasks/import-from-1688source.js"), "argv");
    install(QStringLiteral("etsy"), QStringLiteral("dist/tasks/import-from-1688source.js"), "argv");

    APIClient client(server.url(QStringLiteral("/api")), std::chrono::seconds(5));
    AuthService auth(client);
    // The callback returns true for every URL and opens nothing.
    RorivuOAuthService oauth(client, server.url(), [](const QUrl &) { return true; });
    L10n l10n;
    ZadodeduvDB db(home.file(QStringLiteral("store.sqlite")));
    InChromeClient::Options bridgeOptions;
    // The bridge is pointed at the fake server's port.
    bridgeOptions.port = static_cast<quint16>(server.port());
    InChromeClient bridge(bridgeOptions);
    LocalLLMService models;
    TaskRunner runner;
    CustomTaskStore store(runner, CustomTaskStore::Options{false, std::chrono::milliseconds(500)});
    auto sync = store.syncFromServer();
    // The cloud lists are fully loaded before the custom definitions are added and before the
    // window is built, so the first paint already shows them.
    waitFor([&] { return sync.isFinished(); });
    // Its script path, custom/scripts/price-checker.js, is never written by install(). The refused
    // run further down depends on that.
    store.setCustomTasks({CustomTask{QStringLiteral("6F1C2A9E-7B41-4C8D-9E0A-3D5B7C1E2F40"),
                                     QStringLiteral("price-checker"),
                                     QStringLiteral("检查产品价格"),
                                     QStringLiteral("custom/scripts/price-checker.js"),
                                     QStringLiteral("1688_scrapper"),
                                     {}}});
    // A custom pipeline with steps "A" and "B", which point at two of the cloud tasks by name.
    store.setCustomPipelines(
        {PipelineDef::create(QStringLiteral("My Flow"), QStringLiteral("发现+翻译"),
                             {PipelineStep{QStringLiteral("A"), QStringLiteral("task1-discover"), {}},
                              PipelineStep{QStringLiteral("B"), QStringLiteral("task4-translate"), {}}})});

    AEMainCategoryStore mainCategories(client);
    CatalogService catalog(client, mainCategories);
    ThumbnailLoader thumbnails;
    // Never offers an update: its site is the fake cloud, plain http, which it refuses.
    UpdateChecker::Options updateOptions;
    updateOptions.downloadSite = server.url();
    // The program path lies inside the temporary home. The installer and quit hooks do nothing, so
    // no update can replace or end this process.
    updateOptions.programFile = home.file(QStringLiteral("bin/zadodeduv"));
    updateOptions.launchInstaller = [](const QString &) {};
    updateOptions.quit = [] {};
    UpdateChecker updates(updateOptions);

    PipelineDB pipelineDB;
    SelfHostedTargetStore selfHostedStores;
    // The database is handed over as a getter that returns the local `db`. Every service is a
    // local declared before `window`, so destruction in reverse order tears the window down first,
    // while they still exist.
    GuiEnvironment env{auth,    oauth,   l10n,           [&db]() -> ZadodeduvDB & { return db; },
                       bridge,  catalog, mainCategories, thumbnails,
                       updates, models,  runner,         store,
                       pipelineDB, selfHostedStores};
    MainView window(env);
    window.resize(1200, 860);
    window.select(SidebarItem::Tasks);
    window.show();
    settle();
    // Assumes the Tasks screen exists once it is selected; `view` is used without a null check.
    auto *view = window.findChild<TasksView *>();
    TasksState &state = view->state();

    // A task form with values typed.
    state.selectTask(QStringLiteral("task1-discover"));
    settle();
    // Option fields are looked up by the object name "option:<option name>". A field that is
    // absent is simply skipped, and the grab still happens.
    if (auto *category = view->findChild<QLineEdit *>(QStringLiteral("option:category")))
        category->setText(QStringLiteral("女装"));
    if (auto *limit = view->findChild<QLineEdit *>(QStringLiteral("option:limit")))
        limit->setText(QStringLiteral("50"));
    save(&window, folder, "tasks-form");

    // A pipeline, then the same pipeline running.
    state.selectPipeline(QStringLiteral("full-sourcing"));
    save(&window, folder, "tasks-pipeline");
    // The wait ends only when exactly one task is running and the first task's log mentions
    // "page", so the grab shows live output.
    state.runPipeline(*state.selectedPipeline());
    waitFor([&] {
        return runner.runningCount() == 1 && runner.tasks().first()->logOutput().contains(QStringLiteral("page"));
    });
    save(&window, folder, "tasks-pipeline-running");
    // Waiting for zero running tasks makes the runs below start from an empty runner.
    state.stopPipeline();
    waitFor([&] { return runner.runningCount() == 0; });

    // Runs: two finished, one reporting its figures.
    for (const char *name : {"ebay-import", "etsy-import"}) {
        // findLocalTask's result is dereferenced directly. Each import must finish before the next
        // starts, so both appear as finished runs.
        const auto run = runner.run(*findLocalTask(QLatin1String(name)), {});
        waitFor([&] { return !run->isRunning(); });
    }
    const auto discovering = runner.run(*findLocalTask(QStringLiteral("task1-discover")),
                                        {{QStringLiteral("category"), QStringLiteral("女装")}});
    // The run is left going; it is stopped only at the end of main.
    waitFor([&] { return discovering->logOutput().contains(QStringLiteral("\"page\":8")); });
    // An empty name clears the task selection before the grab.
    state.selectTask(QString());
    save(&window, folder, "tasks-run-detail");

    // A run whose script colours its output: the log in its colours, without the sequences.
    LocalTaskDef colouring = *findLocalTask(QStringLiteral("task1-discover"));
    colouring.options.append(TaskOption{QStringLiteral("mode"), QStringLiteral("--mode"), QStringLiteral("string"),
                                        QStringLiteral("mode")});
    // The option value "coloured" is passed to the script under the flag --mode.
    const auto coloured = runner.run(colouring, {{QStringLiteral("mode"), QStringLiteral("coloured")}});
    waitFor([&] { return coloured->logOutput().contains(QStringLiteral("\"page\":5")); });
    save(&window, folder, "tasks-run-coloured-log");
    coloured->stop();

    // The seller's own task whose script is not on disk: Run shows the refused run at once,
    // marked failed, with the reason in its log; in both languages.
    state.selectTask(QStringLiteral("price-checker"));
    settle();
    // No wait before the grab, because the refused run is expected to appear at once.
    state.runTask();
    save(&window, folder, "tasks-run-refused-en");
    l10n.setLang(QStringLiteral("zh"));
    save(&window, folder, "tasks-run-refused-zh");
    // Switching back to English puts the sheets grabbed below in English.
    l10n.setLang(QStringLiteral("en"));

    // The two sheets, filled in.
    view->openAddCustomTask();
    settle();
    if (auto *sheet = view->findChild<AddCustomTaskSheet *>()) {
        sheet->nameField()->setText(QStringLiteral("my-price-checker"));
        sheet->descriptionField()->setText(QStringLiteral("检查产品价格"));
        sheet->scriptField()->setText(QStringLiteral("custom/scripts/price-checker.js"));
        save(sheet, folder, "tasks-sheet-custom-task");
        // reject() closes the sheet without adding anything.
        sheet->reject();
    }
    view->openAddPipeline();
    settle();
    if (auto *sheet = view->findChild<AddPipelineSheet *>()) {
        sheet->nameField()->setText(QStringLiteral("My Flow 2"));
        sheet->descriptionField()->setText(QStringLiteral("发现+采集+翻译"));
        // Picks the picker entries at indices 2, 3 and 5 in turn, adding each one as a step, so
        // the sheet lists three steps.
        for (int entry : {2, 3, 5}) {
            sheet->taskPicker()->setCurrentIndex(entry);
            sheet->addStepButton()->click();
        }
        save(sheet, folder, "tasks-sheet-pipeline");
        sheet->reject();
    }
    discovering->stop();
    // Clears the override before the fake server is destroyed on return.
    CloudBaseURL::overrideForTesting(QString());
    return 0;
}
