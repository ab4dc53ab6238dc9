/*
 * Tests CustomTaskStore, which loads system tasks and pipelines from a fake cloud server, keeps
 * the user's own task and pipeline definitions in files under the test home, and runs pipelines
 * one step at a time through a shared TaskRunner while building a text log. The fixture points the
 * cloud base URL at a fresh FakeHttpServer for each test and removes the override in its
 * destructor. makeStore serves four cloud tasks and syncs before returning, so pipeline steps can
 * be resolved by name. Pipeline progress is watched by polling runningPipeline and pipelineLog
 * with waitUntil, because runs finish asynchronously.
 */
#include "TaskScriptFixture.h"

#include "core/Paths.h"
#include "core/account/CloudBaseURL.h"
#include "support/FakeHttpServer.h"
#include "tasks/CustomTaskStore.h"
#include "tasks/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace zd {
namespace {

using test::FakeHttpServer;
using test::FakeResponse;
using test::waitUntil;

// Builds one cloud task entry as the server sends it. displayName is the upper-cased name, which
// is why the logs read "启动: A" for task a. Every task gets the options mode, code and ms, with
// flags such as "--mode". projectDir defaults to "proj", the project most tests create.
QJsonObject systemTask(const QString &name, const QString &category, qint64 order,
                       const QString &projectDir = QStringLiteral("proj"))
{
    QJsonArray options;
    for (const QString &option : {QStringLiteral("mode"), QStringLiteral("code"), QStringLiteral("ms")}) {
        // Only mode is a string option; code and ms are numbers.
        const QString type = option == QLatin1String("mode") ? QStringLiteral("string") : QStringLiteral("number");
        options.append(QJsonObject{
            {"name", option}, {"flag", QStringLiteral("--") + option}, {"type", type}, {"description", "选项"}});
    }
    return {{"name", name},
            {"type", "script"},
            {"category", category},
            {"displayName", name.toUpper()},
            {"description", "about " + name},
            {"script", "dist/peer.js"},
            {"projectDir", projectDir},
            {"order", order},
            {"options", options}};
}

// The step id is derived from the task name, for example "a-step" for task "a". The args map gives
// the option values the script receives.
PipelineStep step(const QString &task, QMap<QString, QString> args = {})
{
    return {task + QStringLiteral("-step"), task, std::move(args)};
}

// Option values that make the peer script sleep. For example, sleepFor(100) gives mode=sleep and
// ms=100.
QMap<QString, QString> sleepFor(int ms)
{
    return {{QStringLiteral("mode"), QStringLiteral("sleep")}, {QStringLiteral("ms"), QString::number(ms)}};
}

class CustomTaskStoreTest : public test::TaskScriptTest {
protected:
    // Points every store request at the fake server's /api prefix for the lifetime of the fixture.
    CustomTaskStoreTest() { CloudBaseURL::overrideForTesting(server.url(QStringLiteral("/api"))); }
    ~CustomTaskStoreTest() override { CloudBaseURL::overrideForTesting(QString()); }

    // Registers replies for both endpoints that a sync reads. Each array is wrapped in an object
    // under the key "tasks" or "pipelines".
    void serveTasks(const QJsonArray &tasks, const QJsonArray &pipelines = {})
    {
        server.reply("GET", "/api/skills/tasks",
                     FakeResponse::json(QJsonDocument(QJsonObject{{"tasks", tasks}}).toJson()));
        server.reply("GET", "/api/skills/pipelines",
                     FakeResponse::json(QJsonDocument(QJsonObject{{"pipelines", pipelines}}).toJson()));
    }

    // A store over the test's runner with the cloud's tasks a, b, c (utility) loaded.
    std::unique_ptr<CustomTaskStore> makeStore()
    {
        // Judged against the test that passes true and expects a fetch at construction, the false
        // here means the store fetches nothing until sync is called.
        auto store = std::make_unique<CustomTaskStore>(runner, CustomTaskStore::Options{false, 50ms});
        serveTasks({systemTask("a", "utility", 1), systemTask("b", "utility", 2), systemTask("c", "utility", 3),
                    systemTask("noenv-task", "utility", 4, "noenv")});
        sync(*store);
        return store;
    }

    static void sync(CustomTaskStore &store)
    {
        // syncFromServer is asynchronous and returns a QFuture. waitUntil keeps polling until the
        // future finishes. The ASSERT only returns from this helper, not from the calling test.
        auto future = store.syncFromServer();
        ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }));
    }

    bool waitIdle(CustomTaskStore &store, int timeoutMs = 30000)
    {
        // The store counts as idle once runningPipeline() no longer holds a pipeline id.
        return waitUntil([&] { return !store.runningPipeline(); }, timeoutMs);
    }

    FakeHttpServer server;
    TaskRunner runner{TaskRunner::Options{200ms, 300ms}};
};

TEST_F(CustomTaskStoreTest, ThreeStepPipelineLogsEachStepAndSkipsAnUnknownTask)
{
    makeProject(QStringLiteral("proj"));
    auto store = makeStore();
    const PipelineDef pipeline = PipelineDef::create(
        QStringLiteral("每日流程"), QString(), {step("a", sleepFor(100)), step("nowhere"), step("c", sleepFor(100))});
    // runPipeline returns at once. The header line is already in the log, and the id is set,
    // before any step starts.
    store->runPipeline(pipeline);
    EXPECT_EQ(store->runningPipeline(), pipeline.id);
    // The log starts with the header line and a blank line; each step then adds its own block.
    EXPECT_EQ(store->pipelineLog(), QStringLiteral("▶ 开始运行流水线: 每日流程\n\n"));
    ASSERT_TRUE(waitIdle(*store));
    // An unknown task is logged as not found and skipped, and the pipeline goes on with the next
    // step. Step numbers count every step, including the skipped one.
    EXPECT_EQ(store->pipelineLog(), QStringLiteral("▶ 开始运行流水线: 每日流程\n\n"
                                                   "[1/3] a...\n  启动: A\n  ✓ 完成\n\n"
                                                   "[2/3] nowhere...\n  ✗ 未找到任务: nowhere\n\n"
                                                   "[3/3] c...\n  启动: C\n  ✓ 完成\n\n"
                                                   "═══════════════════════\n▶ 流水线完成!\n"));
    // After completion the index stays at the last step (2 of 0..2); it is not reset.
    EXPECT_EQ(store->currentStepIndex(), 2);
    // Only a and c reached the runner, and tasks() lists the newest run first, so c is at index 0.
    ASSERT_EQ(runner.tasks().size(), 2);
    EXPECT_EQ(runner.tasks()[0]->taskName(), QStringLiteral("c"));
    EXPECT_EQ(runner.tasks()[0]->displayName(), QStringLiteral("C"));
}

TEST_F(CustomTaskStoreTest, FailedAndRefusedStepsAreMarkedAndTheUsersOwnTasksAreFound)
{
    makeProject(QStringLiteral("proj"));
    auto store = makeStore();
    // The user's own tasks are searched by name too. A step naming "mine" finds this task, and its
    // displayName appears in the log.
    store->setCustomTasks({CustomTask{
        QStringLiteral("ID1"),
        QStringLiteral("mine"),
        QStringLiteral("我的任务"),
        QStringLiteral("dist/peer.js"),
        QStringLiteral("proj"),
        {{QStringLiteral("mode"), QStringLiteral("--mode"), QStringLiteral("string"), QStringLiteral("模式")}}}});
    // A script that exits with code 3 is marked failed with that code, and the pipeline still runs
    // the later steps. mode=exit without a code ends as a success.
    const PipelineDef pipeline = PipelineDef::create(
        QStringLiteral("Mixed"), QString(),
        {step("a", {{QStringLiteral("mode"), QStringLiteral("exit")}, {QStringLiteral("code"), QStringLiteral("3")}}),
         step("noenv-task"), step("mine", {{QStringLiteral("mode"), QStringLiteral("exit")}})});
    store->runPipeline(pipeline);
    ASSERT_TRUE(waitIdle(*store));
    EXPECT_EQ(store->pipelineLog(), QStringLiteral("▶ 开始运行流水线: Mixed\n\n"
                                                   "[1/3] a...\n  启动: A\n  ✗ 失败 (退出码: 3)\n\n"
                                                   "[2/3] noenv-task...\n  启动: NOENV-TASK\n  ✗ 未启动\n\n"
                                                   "[3/3] mine...\n  启动: 我的任务\n  ✓ 完成\n\n"
                                                   "═══════════════════════\n▶ 流水线完成!\n"));
}

TEST_F(CustomTaskStoreTest, StopDuringStepTwoEndsThePipelineAndEveryScript)
{
    makeProject(QStringLiteral("proj"));
    auto store = makeStore();
    const PipelineDef pipeline = PipelineDef::create(
        QStringLiteral("Long"), QString(),
        {step("a", sleepFor(50)), step("b", sleepFor(60000)), step("c", sleepFor(50)), step("a", sleepFor(50))});
    // A script the pipeline did not start is stopped as well.
    const auto outsider = runner.run(test::TaskScriptTest::peerTask(QStringLiteral("outsider")), sleepFor(60000));
    store->runPipeline(pipeline);
    // Waits until step two has logged its start. Step b sleeps 60 seconds, so it is still running
    // when the pipeline is stopped.
    ASSERT_TRUE(waitUntil([&] { return store->pipelineLog().endsWith(QStringLiteral("  启动: B\n")); }));
    EXPECT_EQ(store->currentStepIndex(), 1);
    // first() is the newest run, which here is step b.
    const auto second = runner.tasks().first();
    ASSERT_EQ(second->taskName(), QStringLiteral("b"));

    // The effects checked below are seen right after this call: the pipeline is cleared, nothing
    // runs, and the log gains the stop marker without a result line for b.
    store->stopPipeline();
    const QString expected = QStringLiteral("▶ 开始运行流水线: Long\n\n[1/4] a...\n  启动: A\n  ✓ 完成\n\n"
                                            "[2/4] b...\n  启动: B\n\n[流水线已手动停止]\n");
    EXPECT_EQ(store->pipelineLog(), expected);
    EXPECT_FALSE(store->runningPipeline());
    EXPECT_EQ(runner.runningCount(), 0);
    EXPECT_TRUE(second->logOutput().endsWith(QStringLiteral("\n[任务已手动停止]\n")));
    EXPECT_TRUE(outsider->logOutput().endsWith(QStringLiteral("\n[任务已手动停止]\n")));

    // Several poll intervals later nothing more has happened.
    ASSERT_TRUE(waitEnded(second));
    QTest::qWait(300);
    EXPECT_EQ(store->pipelineLog(), expected);
    EXPECT_EQ(runner.tasks().size(), 3);
}

TEST_F(CustomTaskStoreTest, OnePipelineAtATimeAndAnEmptyOneCompletesAtOnce)
{
    makeProject(QStringLiteral("proj"));
    auto store = makeStore();
    const PipelineDef busy = PipelineDef::create(QStringLiteral("Busy"), QString(), {step("a", sleepFor(60000))});
    store->runPipeline(busy);
    // Waits until the busy step's script is really running, so the pipeline counts as active.
    ASSERT_TRUE(waitUntil([&] { return runner.runningCount() == 1; }));
    const QString log = store->pipelineLog();
    // A second pipeline is ignored while one runs: the running id and the log stay as they were.
    store->runPipeline(PipelineDef::create(QStringLiteral("Other"), QString(), {}));
    EXPECT_EQ(store->runningPipeline(), busy.id);
    EXPECT_EQ(store->pipelineLog(), log);
    store->stopPipeline();

    // A pipeline with no steps writes only the header and the closing lines and finishes at once,
    // with index 0.
    store->runPipeline(PipelineDef::create(QStringLiteral("Empty"), QString(), {}));
    ASSERT_TRUE(waitIdle(*store));
    EXPECT_EQ(store->pipelineLog(),
              QStringLiteral("▶ 开始运行流水线: Empty\n\n═══════════════════════\n▶ 流水线完成!\n"));
    EXPECT_EQ(store->currentStepIndex(), 0);
}

TEST_F(CustomTaskStoreTest, AStepWaitsForEveryRunOfItsTaskName)
{
    makeProject(QStringLiteral("proj"));
    auto store = makeStore();
    // The same task, started from elsewhere before the pipeline and running longer.
    const auto elsewhere = runner.run(store->findTask(QStringLiteral("a"))->toLocalTaskDef(), sleepFor(1000));
    store->runPipeline(PipelineDef::create(QStringLiteral("Wait"), QString(), {step("a", sleepFor(10))}));
    // The step is logged as done only after every run of task "a" has ended, including this
    // outside one.
    ASSERT_TRUE(waitUntil([&] { return store->pipelineLog().contains(QStringLiteral("✓ 完成")); }));
    EXPECT_FALSE(elsewhere->isRunning());
    ASSERT_TRUE(waitIdle(*store));
}

TEST_F(CustomTaskStoreTest, CloudListsAreSortedByCategoryAndOrder)
{
    auto store = std::make_unique<CustomTaskStore>(runner, CustomTaskStore::Options{false, 50ms});
    // Sorted by order within each category, with ties kept in server order: u2a before u2b. The
    // category "other" has no list of its own but is still in systemTasks and findTask.
    serveTasks({systemTask("u3", "utility", 3), systemTask("s1", "source_pipeline", 1), systemTask("u1", "utility", 1),
                systemTask("u2a", "utility", 2), systemTask("e1", "platform_export", 1),
                systemTask("u2b", "utility", 2), systemTask("x", "other", 0)},
               {QJsonObject{{"id", "p1"},
                            {"name", "daily"},
                            {"displayName", "Daily"},
                            {"type", "system"},
                            {"description", ""},
                            {"steps", QJsonArray{}}}});
    sync(*store);
    auto names = [](const QList<SystemTaskDef> &tasks) {
        QStringList out;
        for (const auto &task : tasks)
            out << task.name;
        return out.join(QLatin1Char(','));
    };
    EXPECT_EQ(names(store->utilityTasks()), QStringLiteral("u1,u2a,u2b,u3"));
    EXPECT_EQ(names(store->sourcePipelineTasks()), QStringLiteral("s1"));
    EXPECT_EQ(names(store->exportTasks()), QStringLiteral("e1"));
    EXPECT_EQ(store->systemTasks().size(), 7);
    EXPECT_EQ(store->findTask(QStringLiteral("x"))->category, QStringLiteral("other"));
    // findTask matches names case-sensitively, so "X" does not find "x".
    EXPECT_FALSE(store->findTask(QStringLiteral("X")));
    ASSERT_EQ(store->systemPipelines().size(), 1);
    EXPECT_EQ(store->systemPipelines()[0].displayName, QStringLiteral("Daily"));
    // A sync sends only GET requests and never an authorization header.
    for (const auto &request : server.requests()) {
        EXPECT_EQ(request.method, QByteArray("GET"));
        EXPECT_TRUE(request.header("authorization").isEmpty());
    }
}

TEST_F(CustomTaskStoreTest, ABadReplyLeavesTheListsAndAReplyWithoutThemEmptiesThem)
{
    serveTasks({systemTask("a", "utility", 1)}, {QJsonObject{{"id", "p1"},
                                                             {"name", "n"},
                                                             {"displayName", "d"},
                                                             {"type", "system"},
                                                             {"description", ""},
                                                             {"steps", QJsonArray{}}}});
    // The store fetches once when it is made.
    CustomTaskStore store(runner, CustomTaskStore::Options{true, 50ms});
    ASSERT_TRUE(waitUntil([&] { return store.systemTasks().size() == 1 && store.systemPipelines().size() == 1; }));

    QJsonObject badOrder = systemTask("b", "utility", 2);
    // A string where a number is expected makes this entry invalid. The list below then holds one
    // valid and one invalid entry.
    badOrder.insert("order", "2");
    // Each body is refused as a whole: text that is not JSON, a top-level array, fields of the
    // wrong type, and a list where any single entry is invalid. A refused body leaves the earlier
    // lists unchanged.
    const QByteArray bad[] = {
        "not json",
        "[]",
        R"({"tasks": "a", "pipelines": {}})",
        QJsonDocument(QJsonObject{{"tasks", QJsonArray{systemTask("b", "utility", 2), badOrder}},
                                  {"pipelines", QJsonArray{QJsonObject{{"id", "p2"}}}}})
            .toJson(),
    };
    for (const QByteArray &body : bad) {
        server.reply("GET", "/api/skills/tasks", FakeResponse::json(body, 200));
        // The same bad body with status 500 for pipelines also leaves the pipeline list in place.
        server.reply("GET", "/api/skills/pipelines", FakeResponse::json(body, 500));
        sync(store);
        EXPECT_EQ(store.systemTasks().size(), 1) << body.toStdString();
        EXPECT_EQ(store.systemPipelines().size(), 1) << body.toStdString();
    }

    // No answer at all leaves them too.
    CloudBaseURL::overrideForTesting(QStringLiteral("http://127.0.0.1:1/api"));
    sync(store);
    EXPECT_EQ(store.systemTasks().size(), 1);
    CloudBaseURL::overrideForTesting(server.url(QStringLiteral("/api")));

    // A reply without the list (an empty or an error object) empties it, whatever the status.
    server.reply("GET", "/api/skills/tasks", FakeResponse::json("{}", 200));
    // A decoded object without the list key empties that list. This happens even when the status
    // is 401.
    server.reply("GET", "/api/skills/pipelines", FakeResponse::json(R"({"detail": "unauthorised"})", 401));
    sync(store);
    EXPECT_TRUE(store.systemTasks().isEmpty());
    EXPECT_TRUE(store.systemPipelines().isEmpty());
}

TEST_F(CustomTaskStoreTest, AStoreDestroyedWhileItsSyncWaitsPublishesNothingAndAsksNoFurther)
{
    serveTasks({systemTask("a", "utility", 1)});
    FakeResponse slow = FakeResponse::json(QJsonDocument(QJsonObject{{"tasks", QJsonArray{}}}).toJson());
    // Holds back the tasks reply for 300 ms so the store can be destroyed while its sync waits.
    slow.stallBefore = 300ms;
    server.reply("GET", "/api/skills/tasks", slow);

    auto store = std::make_unique<CustomTaskStore>(runner, CustomTaskStore::Options{false, 50ms});
    QSignalSpy published(store.get(), &CustomTaskStore::systemTasksChanged);
    QFuture<void> future = store->syncFromServer();
    // One request means the tasks request has reached the server.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    store.reset();

    // The request ends after the store is gone; nothing may run for it then.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }));
    // Delivers any queued signal, so that a count of zero is meaningful.
    QCoreApplication::processEvents();
    EXPECT_TRUE(future.isCanceled());
    EXPECT_EQ(published.count(), 0);
    // The pipelines are fetched only after the tasks reply, so a sync that ends early never asks
    // for them.
    EXPECT_EQ(server.requestCount(), 1); // the pipelines were not asked for
}

TEST_F(CustomTaskStoreTest, UserDefinitionsAreReadAtStartAndWrittenWhole)
{
    const CustomTask task{QStringLiteral("ID1"),  QStringLiteral("mine"),
                          QStringLiteral("我的"), QStringLiteral("dist/tasks/mine.js"),
                          QStringLiteral("ebay"), {}};
    const PipelineDef pipeline = PipelineDef::create(QStringLiteral("My Flow"), QStringLiteral("说明"), {step("mine")});
    {
        // The store is scoped so that a second store below has to read the files back from disk.
        CustomTaskStore store(runner, CustomTaskStore::Options{false, 50ms});
        EXPECT_TRUE(store.customTasks().isEmpty());
        EXPECT_EQ(store.customTasksPath(), home() + QStringLiteral("/.zadodeduv/custom-tasks.json"));
        EXPECT_EQ(store.customPipelinesPath(), home() + QStringLiteral("/.zadodeduv/custom-pipelines.json"));
        EXPECT_TRUE(store.setCustomTasks({task}));
        EXPECT_TRUE(store.setCustomPipelines({pipeline}));
    }
    const QByteArray bytes = test::readFile(homeFile(QStringLiteral(".zadodeduv/custom-tasks.json")));
    // The file is written compact, on one line, with slashes escaped as "\/". It still decodes
    // back to the same JSON.
    EXPECT_TRUE(bytes.contains(R"("dist\/tasks\/mine.js")")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_EQ(QJsonDocument::fromJson(bytes).array(), QJsonArray{task.toJson()});

    CustomTaskStore reread(runner, CustomTaskStore::Options{false, 50ms});
    EXPECT_EQ(reread.customTasks(), QList<CustomTask>{task});
    EXPECT_EQ(reread.customPipelines(), QList<PipelineDef>{pipeline});
}

TEST_F(CustomTaskStoreTest, UnreadableDefinitionFilesGiveEmptyListsAndStayUntouched)
{
    // Empty text, an empty array, truncated JSON, an entry missing fields, and an object instead
    // of an array all load as empty lists.
    const QByteArray contents[] = {"", "[]", "{", R"([{"id": "x"}])", R"({"tasks": []})"};
    for (const QByteArray &content : contents) {
        test::writeFile(homeFile(QStringLiteral(".zadodeduv/custom-tasks.json")), content);
        test::writeFile(homeFile(QStringLiteral(".zadodeduv/custom-pipelines.json")), content);
        CustomTaskStore store(runner, CustomTaskStore::Options{false, 50ms});
        EXPECT_TRUE(store.customTasks().isEmpty()) << content.toStdString();
        EXPECT_TRUE(store.customPipelines().isEmpty()) << content.toStdString();
        // Building the store only reads the file; it never rewrites it.
        EXPECT_EQ(test::readFile(homeFile(QStringLiteral(".zadodeduv/custom-tasks.json"))), content);
    }
}

TEST_F(CustomTaskStoreTest, ADamagedDefinitionFileIsKeptAsideBeforeTheFirstWriteOverIt)
{
    const QString tasksPath = homeFile(QStringLiteral(".zadodeduv/custom-tasks.json"));
    const QString pipelinesPath = homeFile(QStringLiteral(".zadodeduv/custom-pipelines.json"));
    // Truncated JSON, so the tasks file does not decode.
    const QByteArray damaged = R"([{"id": "A", "name": "mine", "description": "d", "script": "s.js",)";
    test::writeFile(tasksPath, damaged);
    const QByteArray pipelines =
        QJsonDocument(QJsonArray{PipelineDef::create(QStringLiteral("Kept"), QString(), {}).toJson()})
            .toJson(QJsonDocument::Compact);
    test::writeFile(pipelinesPath, pipelines);
    CustomTaskStore store(runner, CustomTaskStore::Options{false, 50ms});
    ASSERT_TRUE(store.customTasks().isEmpty());

    const CustomTask task{QStringLiteral("B"),    QStringLiteral("n"),    QStringLiteral("d"),
                          QStringLiteral("s.js"), QStringLiteral("ebay"), {}};
    ASSERT_TRUE(store.setCustomTasks({task}));
    ASSERT_TRUE(store.setCustomPipelines({}));
    // Before its first write over a damaged file, the store copies the file to
    // custom-tasks.json.corrupt-*, once, with mode 0600, and the copy keeps the damaged bytes.
    const QStringList aside = QDir(homeFile(QStringLiteral(".zadodeduv")))
                                  .entryList({QStringLiteral("custom-tasks.json.corrupt-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(test::readFile(homeFile(QStringLiteral(".zadodeduv/")) + aside.first()), damaged);
    EXPECT_EQ(test::fileMode(homeFile(QStringLiteral(".zadodeduv/")) + aside.first()), 0600u);
    EXPECT_EQ(QJsonDocument::fromJson(test::readFile(tasksPath)).array(), QJsonArray{task.toJson()});
    // A file that decodes is simply replaced.
    EXPECT_TRUE(QDir(homeFile(QStringLiteral(".zadodeduv")))
                    .entryList({QStringLiteral("custom-pipelines.json.*")}, QDir::Files)
                    .isEmpty());
    // The pipelines file decoded, so it is replaced with no copy kept, and an empty list is
    // written as "[]".
    EXPECT_EQ(test::readFile(pipelinesPath), "[]");
}

TEST_F(CustomTaskStoreTest, AFailedWriteIsReportedAndKeepsTheNewList)
{
    // ~/.zadodeduv cannot be a folder: a file of that name is in the way.
    test::writeFile(homeFile(QStringLiteral(".zadodeduv")), "in the way");
    CustomTaskStore store(runner, CustomTaskStore::Options{false, 50ms});
    const PipelineDef pipeline = PipelineDef::create(QStringLiteral("P"), QString(), {});
    // A failed write returns false, but the new list stays in memory, and the file in the way is
    // left untouched.
    EXPECT_FALSE(store.setCustomPipelines({pipeline}));
    EXPECT_EQ(store.customPipelines(), QList<PipelineDef>{pipeline});
    EXPECT_EQ(test::readFile(homeFile(QStringLiteral(".zadodeduv"))), QByteArray("in the way"));
}

} // namespace
} // namespace zd
