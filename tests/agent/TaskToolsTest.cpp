// run_task, manage_custom_task and manage_pipeline over the real task engine: a registry of
// test macros, a runner starting the stand-in script as built-in scripts, and a store whose
// cloud lists come from a fake server. Tools run on a worker while this thread serves the
// runner and the store, as in a chat turn.
#include "agent/ChatToolExecutor.h"
#include "agent/TaskTools.h"
#include "core/Paths.h"
#include "core/account/CloudBaseURL.h"
#include "support/FakeHttpServer.h"
#include "tasks/CustomTaskStore.h"
#include "tasks/TaskError.h"
#include "tasks/TaskRegistry.h"
#include "tasks/TaskRunner.h"
#include "tasks/TaskScriptFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zd {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;
using test::waitUntil;

// A macro whose run is a function of the test; it keeps the arguments it was given.
class TestMacro : public TaskMacro {
public:
    // Stores the id and the body; the body alone decides each run's outcome, so a case can return
    // a TaskResult or throw to see how the tool reports each.
    TestMacro(QString id, std::function<TaskResult()> body) : id_(std::move(id)), body_(std::move(body)) {}
    QString id() const override { return id_; }
    QString description() const override { return QStringLiteral("A test macro."); }
    // Records what the tool handed over, then returns the body's result or lets its exception
    // reach the tool, which turns it into the "❌ <id> failed: …" answer seen in MacroOutcomes.
    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override
    {
        // Overwritten on every run, so after a second call the map holds only that call's
        // arguments, as MacroArguments checks with an args that is not an object.
        seen = args;
        hadProgress = bool(progress);
        couldStop = stop.stop_possible();
        return body_();
    }

    // Mutable because run is const. hadProgress and couldStop start true, so an EXPECT_FALSE on
    // them passes only if run actually ran and saw no progress receiver or no stoppable token.
    mutable QVariantMap seen;
    mutable bool hadProgress = true;
    mutable bool couldStop = true;

private:
    QString id_;
    std::function<TaskResult()> body_;
};

// Each test gets its own server, registry, runner and store, and the services the tools are given
// point at these members.
class TaskTools : public test::TaskScriptTest {
protected:
    // Members are built before this body runs, so cloud.url() is ready. Overriding the base URL
    // sends the store's cloud requests to this server. The runner and store are given as lambdas
    // capturing this, so the tools reach these exact objects by reference.
    TaskTools()
    {
        CloudBaseURL::overrideForTesting(cloud.url(QStringLiteral("/api")));
        services.registry = &registry;
        services.runner = [this]() -> TaskRunner & { return runner; };
        services.store = [this]() -> CustomTaskStore & { return store; };
    }
    // Stops any task still running, such as the sleeping script of
    // TheScriptIsLeftRunningAfterThePeek, and waits until the runner counts none before the runner
    // and store are destroyed. It then clears the URL override so a later test does not reach a
    // server that is gone.
    ~TaskTools() override
    {
        for (const auto &task : runner.tasks())
            if (task->isRunning())
                task->stop();
        waitUntil([&] { return runner.runningCount() == 0; });
        CloudBaseURL::overrideForTesting(QString());
    }

    // Runs the tool on a worker and serves the runner and the store meanwhile.
    QString tool(const char *name, const QString &arguments)
    {
        // A fresh table and executor for each call, holding only the task tools.
        ToolTable table;
        addTaskTools(table, services);
        ChatToolExecutor executor(table, ToolTurn{QStringLiteral("conversation-1"), tabs, nullptr, tracker});
        // Atomic because the worker sets it while this thread polls it.
        std::atomic<bool> done = false;
        QString answer;
        // The lambda captures answer and done by reference; only the worker writes answer, and it
        // is read only after join, which orders the two.
        std::thread worker([&] {
            answer = executor.execute(QString::fromLatin1(name), arguments, stop.get_token());
            done = true;
        });
        // While waitUntil polls, this thread serves the runner and the store the tool depends on;
        // the limit is 120000. If the wait runs out, the test fails, but join below still waits
        // for the worker, since it refers to locals of this frame.
        const bool finished = waitUntil([&] { return done.load(); }, 120000);
        worker.join();
        EXPECT_TRUE(finished);
        return answer;
    }
    QString tool(const char *name, const QJsonObject &arguments)
    {
        // Serialises compact JSON and takes the string overload; cases that need a malformed
        // shape, such as a number for action, pass raw text instead.
        return tool(name, QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
    }

    // Puts a script at the place of a built-in task that starts the stand-in with these
    // words added to its own.
    void installScript(const LocalTaskDef &task, const QStringList &words = {})
    {
        // installDir()/projectDir/script, the file the runner starts for this built-in task.
        const QString path = installDir() + QLatin1Char('/') + task.projectDir + QLatin1Char('/') + task.script;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        const QString peer = QStringLiteral(ZD_SOURCE_DIR "/tests/support/peers/fake-task-script.js");
        const auto json = [](const QJsonArray &array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); };
        // Both the words and the peer's path are written as JSON arrays, so quotes and backslashes
        // in them stay literal JavaScript. The path is wrapped in a one-element array and indexed
        // with [0] because QJsonDocument writes only arrays or objects. With words
        // {"--mode","sleep"} the first line reads process.argv.push(...["--mode","sleep"]);.
        test::writeFile(path, "process.argv.push(..." + json(QJsonArray::fromStringList(words)) + ");\nrequire(" +
                                  json(QJsonArray{peer}) + "[0]);\n");
        // The project directory also gets a .env holding kFullEnv.
        test::writeFile(installDir() + QLatin1Char('/') + task.projectDir + QStringLiteral("/.env"), kFullEnv);
    }

    // An ASSERT in a helper returns only from the helper: on failure the test is marked failed but
    // the caller goes on.
    void serveCloud(const QJsonArray &tasks, const QJsonArray &pipelines)
    {
        ASSERT_TRUE(test::syncCloudDefinitions(cloud, store, tasks, pipelines));
    }

    // If the file cannot be opened or is not a JSON array, this yields an empty array, so the
    // caller's size ASSERT reports the failure.
    static QJsonArray fileList(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    // Order matters: the store takes a reference to the runner, so the runner is built first and
    // destroyed after it.
    FakeHttpServer cloud;
    TaskRegistry registry;
    TaskRunner runner{TaskRunner::Options{50ms, 500ms}};
    CustomTaskStore store{runner, CustomTaskStore::Options{false, 50ms}};
    TaskToolServices services;
    TabMemory tabs;
    ProcessTracker tracker;
    // Shared by every call in a test; once requested, as in
    // AScriptStillRunningGivesTheHeadOfItsLog, it stays requested.
    std::stop_source stop;
};

TEST_F(TaskTools, MacroOutcomes)
{
    // TaskResult{12, 3, …} is answered as "Processed: 12 succeeded, 3 failed." after the summary
    // line.
    auto done = std::make_shared<TestMacro>("count-things", [] {
        return TaskResult{12, 3, QStringLiteral("Counted the catalogue."), {{"extra", 1}}};
    });
    auto refused = std::make_shared<TestMacro>(
        "needs-db", []() -> TaskResult { throw TaskError::dbUnreachable(QStringLiteral("refused")); });
    auto broken = std::make_shared<TestMacro>("breaks", []() -> TaskResult { throw std::runtime_error("disk full"); });
    for (const auto &macro : {done, refused, broken})
        registry.registerMacro(macro);

    EXPECT_EQ(tool("run_task", R"({"task_name":"count-things"})"),
              "✅ count-things: Counted the catalogue.\nProcessed: 12 succeeded, 3 failed.");
    EXPECT_EQ(tool("run_task", R"({"task_name":"needs-db"})"),
              "❌ needs-db failed: Can't reach the product_sources MySQL DB: refused. Check MySQL is running and "
              "Settings → DB credentials are correct.");
    EXPECT_EQ(tool("run_task", R"({"task_name":"breaks"})"), "❌ breaks failed: disk full");
    // No progress receiver, and a stop nothing can trigger.
    EXPECT_FALSE(done->hadProgress);
    // A macro run through run_task gets an empty progress function and a stop token with no
    // source.
    EXPECT_FALSE(done->couldStop);
}

TEST_F(TaskTools, MacroArguments)
{
    auto macro = std::make_shared<TestMacro>("echo", [] { return TaskResult{}; });
    registry.registerMacro(macro);

    // Integral numbers become qlonglong (5.0 → 5); 2.5 and 1e30 stay doubles. Arrays and objects
    // arrive as compact JSON text, and null as the text "null".
    tool("run_task", R"({"task_name":"echo","args":{"text":"a b","limit":5.0,"ratio":2.5,"dry_run":false,
                        "huge":1e30,"list":[1,"x"],"object":{"k":null},"none":null}})");
    EXPECT_EQ(macro->seen, (QVariantMap{{"text", QStringLiteral("a b")},
                                        {"limit", qlonglong(5)},
                                        {"ratio", 2.5},
                                        {"dry_run", false},
                                        {"huge", 1e30},
                                        {"list", QStringLiteral(R"([1,"x"])")},
                                        {"object", QStringLiteral(R"({"k":null})")},
                                        {"none", QStringLiteral("null")}}));
    // The types are checked apart from the map comparison, pinning that 5.0 became an integer and
    // 1e30 did not.
    EXPECT_EQ(macro->seen.value("limit").typeId(), QMetaType::LongLong);
    EXPECT_EQ(macro->seen.value("huge").typeId(), QMetaType::Double);

    // args that is no object: no arguments.
    tool("run_task", R"({"task_name":"echo","args":[1]})");
    // An args array yields no arguments at all rather than an error.
    EXPECT_TRUE(macro->seen.isEmpty());
}

TEST_F(TaskTools, NamesThatFindNothing)
{
    // A task_name that is missing or not a string gives "Missing task_name". An empty string is
    // looked up as a name, and lookup is case-sensitive: "Ebay-List" misses the built-in
    // ebay-list.
    const struct {
        const char *arguments;
        const char *expected;
    } cases[] = {
        {"{}", "Error: Missing task_name"},
        {R"({"task_name":7})", "Error: Missing task_name"},
        {R"({"task_name":""})", "Error: Unknown task ''"},
        {R"({"task_name":"Ebay-List"})", "Error: Unknown task 'Ebay-List'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tool("run_task", QString::fromUtf8(c.arguments)), QString::fromUtf8(c.expected)) << c.arguments;
    // No lookup failure starts anything in the runner.
    EXPECT_TRUE(runner.tasks().isEmpty());
}

TEST_F(TaskTools, AMacroOutranksTheScriptOfItsName)
{
    const LocalTaskDef list = *findLocalTask(QStringLiteral("ebay-list"));
    installScript(list);
    // Registered under the built-in script's id; the macro wins, and the runner gets no task, so
    // the installed script never starts.
    registry.registerMacro(std::make_shared<TestMacro>("ebay-list", [] { return TaskResult{1, 0, "Listed."}; }));
    EXPECT_EQ(tool("run_task", R"({"task_name":"ebay-list"})"),
              "✅ ebay-list: Listed.\nProcessed: 1 succeeded, 0 failed.");
    EXPECT_TRUE(runner.tasks().isEmpty());
}

TEST_F(TaskTools, ScriptValuesArriveAsWords)
{
    const LocalTaskDef list = *findLocalTask(QStringLiteral("ebay-list"));
    installScript(list);
    // A peek this long lets the tool wait for the script to finish, so the answer holds the whole
    // log.
    services.scriptPeek = 600s; // node may start slowly on a loaded machine; the test wants the end
    const QString answer = tool("run_task", R"({"task_name":"ebay-list","args":{"limit":50,"dry-run":true,
        "single-only":false,"category":"lamps; rm -rf ~","product-id":2.5,"unknown":"x"}})");

    ASSERT_EQ(runner.tasks().size(), 1);
    const std::shared_ptr<RunningTask> record = runner.tasks().first();
    EXPECT_FALSE(record->isRunning());
    EXPECT_EQ(answer, "Task 'eBay 上架' completed.\n\n" + record->logOutput());
    // Only known options become words: true becomes a bare flag, false and the unknown key are
    // dropped, and numbers and the string with ";" each arrive as one word. The order follows
    // neither the JSON nor alphabetical order.
    EXPECT_TRUE(
        answer.contains(R"(ARGV ["--limit","50","--category","lamps; rm -rf ~","--product-id","2.5","--dry-run"])"))
        << answer.toStdString();
    EXPECT_TRUE(answer.endsWith("[任务结束 — 退出码: 0]\n")) << answer.toStdString();
}

TEST_F(TaskTools, AFinishedScriptGivesTheTailOfItsLog)
{
    const LocalTaskDef csv = *findLocalTask(QStringLiteral("ebay-csv-gen"));
    // A burst of 200 lines makes a log longer than 20000 characters; a finished task's answer
    // carries only its last 15000.
    installScript(csv, {"--mode", "burst", "--lines", "200"});
    services.scriptPeek = 600s; // node may start slowly on a loaded machine; the test wants the end
    const QString answer = tool("run_task", R"({"task_name":"ebay-csv-gen"})");

    const QString head = "Task 'eBay CSV' completed.\n\n";
    ASSERT_TRUE(answer.startsWith(head)) << answer.left(300).toStdString();
    const QString log = runner.tasks().first()->logOutput();
    ASSERT_GT(log.size(), 20000);
    EXPECT_EQ(answer.mid(head.size()), log.right(15000));
}

TEST_F(TaskTools, AScriptStillRunningGivesTheHeadOfItsLog)
{
    // 40,000 characters, then it waits for an acknowledgement that never comes. The peek is
    // long; the call's stop ends it once the output is in the log.
    const LocalTaskDef csv = *findLocalTask(QStringLiteral("ebay-csv-gen"));
    // Two paced pieces, then a wait on an acknowledgement file that is never written, so the
    // script cannot finish by itself.
    installScript(csv, {"--mode", "paced", "--pieces", "2", "--lines", "400", "--ack", homeFile("never-acked")});
    services.scriptPeek = 600s;
    bool watching = false;
    // Connections made with watch as context end when it goes out of scope, before the runner can
    // outlive them.
    QObject watch; // the connections end with the test
    QObject::connect(&runner, &TaskRunner::tasksChanged, &watch, [&] {
        // Attaches to the first task only once; later tasksChanged signals are ignored.
        if (watching || runner.tasks().isEmpty())
            return;
        watching = true;
        RunningTask *record = runner.tasks().first().get();
        QObject::connect(record, &RunningTask::logOutputChanged, &watch, [&, record] {
            // Once the first piece is in the log, stopping the call's token ends the tool's long
            // peek early.
            if (record->logOutput().contains("PIECE 1"))
                stop.request_stop();
        });
    });
    const QString answer = tool("run_task", R"({"task_name":"ebay-csv-gen"})");

    const std::shared_ptr<RunningTask> record = runner.tasks().first();
    // The stop ended only the peek; the script keeps running until the destructor stops it.
    EXPECT_TRUE(record->isRunning());
    const QString head =
        "Task 'eBay CSV' started successfully. It's running in the Tasks tab with live output.\n\nInitial output:\n";
    ASSERT_TRUE(answer.startsWith(head)) << answer.left(300).toStdString();
    // A task still running is answered with the first 2000 characters of its log.
    EXPECT_EQ(answer.mid(head.size()), record->logOutput().left(2000));
}

TEST_F(TaskTools, TheScriptIsLeftRunningAfterThePeek)
{
    const LocalTaskDef csv = *findLocalTask(QStringLiteral("ebay-csv-gen"));
    // Sleeps far past the default peek, so the answer is the started message plus whatever output
    // exists, beginning with "$ ".
    installScript(csv, {"--mode", "sleep", "--ms", "600000"});
    const QString answer = tool("run_task", R"({"task_name":"ebay-csv-gen"})");
    EXPECT_TRUE(answer.startsWith("Task 'eBay CSV' started successfully. It's running in the Tasks tab with live "
                                  "output.\n\nInitial output:\n$ "))
        << answer.toStdString();
    ASSERT_EQ(runner.tasks().size(), 1);
    EXPECT_TRUE(runner.tasks().first()->isRunning());
}

TEST_F(TaskTools, AScriptThatCannotStartIsReportedByItsLog)
{
    // No script is installed for etsy-draft; the runner writes the error into the log, and the
    // tool reports that log under "completed".
    const QString answer = tool("run_task", R"({"task_name":"etsy-draft"})");
    EXPECT_EQ(answer,
              "Task 'Etsy 上架' completed.\n\n错误: 脚本不存在 " + installDir() +
                  "/etsy/dist/tasks/create-draft-listings.js\n任务脚本不随 Zadodeduv 提供：请把构建好的任务项目 "
                  "etsy 放在 " +
                  installDir() + "/etsy。\n");
}

TEST_F(TaskTools, CustomTasks)
{
    const QString path = store.customTasksPath();
    EXPECT_EQ(tool("manage_custom_task", QJsonObject{{"action", "list"}}), "No custom tasks yet.");
    // Deleting an unknown name still reports success and creates no file.
    EXPECT_EQ(tool("manage_custom_task", QJsonObject{{"action", "delete"}, {"name", "ghost"}}),
              "Custom task 'ghost' deleted.");
    EXPECT_FALSE(QFile::exists(path)); // nothing to delete: nothing written

    const QJsonObject lamp{
        {"action", "create"}, {"name", "lamp-sync"}, {"description", "Sync lamps"}, {"script", "dist/tasks/lamp.js"}};
    // Without a project the task gets projectDir "1688_scrapper", per the check below.
    EXPECT_EQ(tool("manage_custom_task", lamp),
              "Custom task 'lamp-sync' created. It's now available in the Tasks tab under '自定义任务'.");
    QJsonObject second = lamp;
    second["project"] = "ebay";
    // A second task of the same name is accepted and gets its own id.
    tool("manage_custom_task", second);
    tool("manage_custom_task", QJsonObject{{"action", "create"},
                                           {"name", "other"},
                                           {"description", "Other"},
                                           {"script", "x.js"},
                                           {"project", "etsy"}});

    QJsonArray onDisk = fileList(path);
    ASSERT_EQ(onDisk.size(), 3);
    const QJsonObject first = onDisk[0].toObject();
    EXPECT_EQ(first["name"], "lamp-sync");
    EXPECT_EQ(first["projectDir"], "1688_scrapper");
    EXPECT_EQ(first["options"], QJsonArray());
    EXPECT_EQ(onDisk[1].toObject()["projectDir"], "ebay");
    EXPECT_NE(first["id"], onDisk[1].toObject()["id"]);
    EXPECT_EQ(store.customTasks().size(), 3);

    EXPECT_EQ(tool("manage_custom_task", QJsonObject{{"action", "list"}}),
              "Custom tasks:\n- lamp-sync: Sync lamps (dist/tasks/lamp.js)\n- lamp-sync: Sync lamps "
              "(dist/tasks/lamp.js)\n- other: Other (x.js)");

    // Deleting a name removes the first task of that name only.
    const QByteArray before = test::readFile(path);
    // Only the first task of that name, the one in the default project, goes; the ebay one now
    // comes first.
    EXPECT_EQ(tool("manage_custom_task", QJsonObject{{"action", "delete"}, {"name", "lamp-sync"}}),
              "Custom task 'lamp-sync' deleted.");
    onDisk = fileList(path);
    ASSERT_EQ(onDisk.size(), 2);
    EXPECT_EQ(onDisk[0].toObject()["projectDir"], "ebay");
    EXPECT_NE(test::readFile(path), before);
    const QByteArray after = test::readFile(path);
    // Names match case-sensitively: "Other" removes nothing, and the file is left byte for byte.
    tool("manage_custom_task", QJsonObject{{"action", "delete"}, {"name", "Other"}});
    EXPECT_EQ(test::readFile(path), after);
}

TEST_F(TaskTools, CustomTaskArgumentErrors)
{
    // An action that is not a string is shown as an empty name between the quotes.
    const QString unknown = "'. Use: create, delete, list, list_all";
    const struct {
        const char *arguments;
        QString expected;
    } cases[] = {
        {"{}", "Error: Unknown action '" + unknown},
        {R"({"action":"List"})", "Error: Unknown action 'List" + unknown},
        {R"({"action":5})", "Error: Unknown action '" + unknown},
        {R"({"action":"create","name":"a","description":"b"})", "Error: Missing name/description/script"},
        {R"({"action":"create","name":"a","description":"b","script":1})", "Error: Missing name/description/script"},
        {R"({"action":"delete"})", "Error: Missing name"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tool("manage_custom_task", QString::fromUtf8(c.arguments)), c.expected) << c.arguments;
    // No malformed create stores anything.
    EXPECT_TRUE(store.customTasks().isEmpty());
}

// displayName is the upper-cased name, so list_all shows both and they can be told apart.
QJsonObject systemTask(const char *name, const char *category, qint64 order)
{
    return {{"name", name},
            {"type", "script"},
            {"category", category},
            {"displayName", QString::fromLatin1(name).toUpper()},
            {"description", "about " + QString::fromLatin1(name)},
            {"script", "dist/x.js"},
            {"projectDir", "proj"},
            {"order", order},
            {"options", QJsonArray()}};
}

// Each step's id is its task name plus "-step", with empty args.
QJsonObject serverPipeline(const char *id, const char *name, const char *displayName, const QStringList &tasks)
{
    QJsonArray steps;
    for (const QString &task : tasks)
        steps.append(QJsonObject{{"id", task + "-step"}, {"task", task}, {"args", QJsonObject()}});
    return {{"id", id},         {"name", name},       {"displayName", displayName},
            {"type", "system"}, {"description", "d"}, {"steps", steps}};
}

// Every system section is printed even when empty. Tasks sort by order, so scrape (1) precedes
// discover (2). The custom section appears only once a custom task exists.
TEST_F(TaskTools, ListAllShowsEverySection)
{
    const QString empty = "=== System Tasks (系统任务) ===\n\nSource Pipeline (采集流水线):\n\n"
                          "Platform Export (平台上架):\n\nUtilities (工具):\n";
    EXPECT_EQ(tool("manage_custom_task", QJsonObject{{"action", "list_all"}}), empty);

    serveCloud({systemTask("discover", "source_pipeline", 2), systemTask("scrape", "source_pipeline", 1),
                systemTask("brands", "utility", 1)},
               {});
    tool("manage_custom_task",
         QJsonObject{{"action", "create"}, {"name", "mine"}, {"description", "My own"}, {"script", "m.js"}});
    EXPECT_EQ(tool("manage_custom_task", QJsonObject{{"action", "list_all"}}),
              "=== System Tasks (系统任务) ===\n\nSource Pipeline (采集流水线):\n"
              "  1. scrape — SCRAPE: about scrape\n  2. discover — DISCOVER: about discover\n"
              "\nPlatform Export (平台上架):\n"
              "\nUtilities (工具):\n  1. brands — BRANDS: about brands\n"
              "\n=== Custom Tasks (自定义任务) ===\n  - mine: My own\n");
}

TEST_F(TaskTools, Pipelines)
{
    const QString path = store.customPipelinesPath();
    EXPECT_EQ(tool("manage_pipeline", QJsonObject{{"action", "list"}}),
              "System pipelines:\n\nCustom pipelines:\n(none)\n");

    // The name is derived from the display name: "My Pipeline" → "my-pipeline". Each step gets
    // empty args and a distinct id.
    EXPECT_EQ(tool("manage_pipeline", QJsonObject{{"action", "create"},
                                                  {"name", "My Pipeline"},
                                                  {"description", "Find and check"},
                                                  {"steps", QJsonArray{"task1-discover", "task3-image-check"}}}),
              "Pipeline 'My Pipeline' created with 2 steps: task1-discover → task3-image-check. Available in the "
              "Tasks tab.");
    // Zero steps are accepted; the step list in the message is then empty.
    EXPECT_EQ(
        tool("manage_pipeline",
             QJsonObject{{"action", "create"}, {"name", "Empty"}, {"description", "Nothing"}, {"steps", QJsonArray()}}),
        "Pipeline 'Empty' created with 0 steps: . Available in the Tasks tab.");
    QJsonArray onDisk = fileList(path);
    ASSERT_EQ(onDisk.size(), 2);
    const QJsonObject mine = onDisk[0].toObject();
    EXPECT_EQ(mine["displayName"], "My Pipeline");
    EXPECT_EQ(mine["name"], "my-pipeline");
    EXPECT_EQ(mine["type"], "custom");
    EXPECT_EQ(mine["description"], "Find and check");
    const QJsonArray steps = mine["steps"].toArray();
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[1].toObject()["task"], "task3-image-check");
    EXPECT_EQ(steps[1].toObject()["args"], QJsonObject());
    EXPECT_NE(steps[0].toObject()["id"], steps[1].toObject()["id"]);

    // S2 shares the display name "My Pipeline" with the custom pipeline.
    serveCloud({}, {serverPipeline("S1", "full-run", "Full Run", {"task1-discover", "task2-scrape-details"}),
                    serverPipeline("S2", "my-pipeline-server", "My Pipeline", {"task4-translate"})});
    EXPECT_EQ(tool("manage_pipeline", QJsonObject{{"action", "list"}}),
              "System pipelines:\n- Full Run: task1-discover → task2-scrape-details\n- My Pipeline: task4-translate\n"
              "\nCustom pipelines:\n- My Pipeline: task1-discover → task3-image-check\n- Empty: \n");

    // The server's pipeline of that display name comes first; the custom one is still found by
    // its own name. (Their steps have no scripts here: each run ends at once.)
    QStringList started;
    // Records the id of every pipeline that starts, so the order of the two runs below can be
    // checked.
    QObject::connect(&store, &CustomTaskStore::runningPipelineChanged, &store, [&] {
        if (store.runningPipeline())
            started << *store.runningPipeline();
    });
    // Matched by display name, the server pipeline S2 wins over the custom one.
    EXPECT_EQ(tool("manage_pipeline", QJsonObject{{"action", "run"}, {"name", "My Pipeline"}}),
              "Pipeline 'My Pipeline' started. Check the Tasks tab for progress.");
    EXPECT_TRUE(waitUntil([&] { return !store.runningPipeline(); }));
    // The derived name "my-pipeline" reaches the custom pipeline, whose log opens with its display
    // name.
    tool("manage_pipeline", QJsonObject{{"action", "run"}, {"name", "my-pipeline"}});
    EXPECT_TRUE(store.pipelineLog().startsWith("▶ 开始运行流水线: My Pipeline\n"));
    EXPECT_TRUE(waitUntil([&] { return !store.runningPipeline(); }));
    // S2 ran first, then the custom pipeline, by its generated id.
    EXPECT_EQ(started, (QStringList{"S2", mine["id"].toString()}));

    EXPECT_EQ(tool("manage_pipeline", QJsonObject{{"action", "run"}, {"name", "Nope"}}),
              "Error: Pipeline 'Nope' not found");

    // Delete finds custom pipelines by either name, never the server's.
    EXPECT_EQ(tool("manage_pipeline", QJsonObject{{"action", "delete"}, {"name", "Full Run"}}),
              "Pipeline 'Full Run' deleted.");
    // "Full Run" belongs only to the server, so its delete was reported yet the custom file still
    // holds two.
    EXPECT_EQ(fileList(path).size(), 2);
    // Deletes the custom pipeline by its derived name, leaving only "Empty"; the server list keeps
    // both.
    tool("manage_pipeline", QJsonObject{{"action", "delete"}, {"name", "my-pipeline"}});
    onDisk = fileList(path);
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ(onDisk[0].toObject()["displayName"], "Empty");
    EXPECT_EQ(store.systemPipelines().size(), 2);
}

TEST_F(TaskTools, PipelineArgumentErrors)
{
    const QString unknown = "'. Use: create, delete, list, run";
    // Steps must be an array of strings: a number among them or a plain string fails like missing
    // steps; a non-string name for run or delete counts as missing.
    const struct {
        const char *arguments;
        QString expected;
    } cases[] = {
        {"{}", "Error: Unknown action '" + unknown},
        {R"({"action":"Run","name":"x"})", "Error: Unknown action 'Run" + unknown},
        {R"({"action":"create","name":"a","description":"b"})", "Error: Missing name/description/steps"},
        {R"({"action":"create","name":"a","description":"b","steps":["x",1]})",
         "Error: Missing name/description/steps"},
        {R"({"action":"create","name":"a","description":"b","steps":"x"})", "Error: Missing name/description/steps"},
        {R"({"action":"delete"})", "Error: Missing name"},
        {R"({"action":"run","name":3})", "Error: Missing name"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tool("manage_pipeline", QString::fromUtf8(c.arguments)), c.expected) << c.arguments;
    // No rejected create writes a pipeline.
    EXPECT_TRUE(store.customPipelines().isEmpty());
}

} // namespace
} // namespace zd
