// Turns of the built-in provider answered by the rules: the chat controller with the
// program's rules over test services (a registry of test macros, no browser, a scripted research
// database) and the local model stand-in, which is ready and also summarises.
#include "agent/RuleRoute.h"

#include "ChatTestSupport.h"
#include "agent/ChatController.h"
#include "agent/ConversationStore.h"
#include "agent/ProcessTracker.h"
#include "bridge/InChromeClient.h"
#include "core/Error.h"
#include "core/UserDefaults.h"
#include "core/account/APIClient.h"
#include "core/account/AuthService.h"
#include "core/catalog/AEMainCategoryStore.h"
#include "core/catalog/CatalogService.h"
#include "core/l10n/L10n.h"
#include "core/telemetry/Telemetry.h"
#include "llm/LLMProviderConfig.h"
#include "llm/LocalLLMService.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"
#include "tasks/TaskRegistry.h"
#include "tasks/TaskRunner.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// Upper bound for every event-loop wait here; `qWaitFor` returns false once it passes, so an
// ASSERT fails instead of the test hanging.
constexpr int kWaitMs = 30000;

// Task macro whose result comes from a callable supplied by the test. The arguments and progress
// callback are ignored; only the stop token reaches the body, so a body can report whether a stop
// was requested while it was held.
class TestMacro : public TaskMacro {
public:
    using Body = std::function<TaskResult(std::stop_token)>;
    TestMacro(const char *id, Body body) : id_(QString::fromUtf8(id)), body_(std::move(body)) {}
    QString id() const override { return id_; }
    QString description() const override { return QStringLiteral("test"); }
    // Anything the body throws leaves `run` unchanged, which is how the throwing macro below
    // reaches the runner's failure wording.
    TaskResult run(const QVariantMap &, const TaskProgressFn &, std::stop_token stop) const override
    {
        return body_(stop);
    }

private:
    QString id_;
    Body body_;
};

// Result carrying only a summary text; every other field keeps its default.
TaskResult summary(const char *text)
{
    TaskResult result;
    result.summary = QString::fromUtf8(text);
    return result;
}

class RuleRouteTest : public test::ChatTurnTest {
protected:
    // Selects the built-in provider so turns go through the rules. It then registers three test
    // macros and wires the route to this fixture's runner, browser client, query callback,
    // registry, catalog and local model. `controller()` hands the rules a lambda that returns
    // `route` by value, so each read takes a fresh copy; a test can change `route` after
    // `controller()` and later turns see the change.
    RuleRouteTest()
    {
        UserDefaults::standard().set(QStringLiteral("llm_provider"), QString::fromLatin1(kBuiltInProviderId));
        registry.registerMacro(std::make_shared<TestMacro>(
            "ebay-csv-gen", [](std::stop_token) { return summary("  \n 3 rows written \n"); }));
        registry.registerMacro(std::make_shared<TestMacro>("amazon-excel-gen", [](std::stop_token) -> TaskResult {
            throw Error(QStringLiteral("Test"), 1, QStringLiteral("disk full"));
        }));
        // Blocks in `gate.pass()` until the gate is released, then records whether a stop was
        // requested during the wait; the time-out, newer-turn and stop tests hold a task run open
        // this way.
        registry.registerMacro(std::make_shared<TestMacro>("ae-templates-sync", [this](std::stop_token stop) {
            gate.pass();
            stoppedWhileHeld = stop.stop_requested();
            return summary("templates synced");
        }));

        route.posting.runner = &runner;
        route.posting.chrome = &absentBrowser;
        // Ignores both arguments and always answers the same text. With `holdQueries` set it first
        // blocks on the gate, so a database match can be held past its limit.
        route.posting.query = [this](const QString &, const QString &) {
            if (holdQueries)
                gate.pass();
            return QStringLiteral("(empty result)");
        };
        route.registry = &registry;
        route.catalog = &catalog;
        route.summariser.baseUrl = QStringLiteral("http://127.0.0.1:") + QString::number(localOptions.port);
    }

    void SetUp() override
    {
        // An ASSERT failing in `SetUp` ends the test before its body, so every test starts with a
        // Ready model; the status message explains a failure.
        QFuture<void> started = localModel.ensureRunning();
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.isFinished(); }, kWaitMs));
        ASSERT_EQ(localModel.status().kind, LocalLLMRunner::Status::Kind::Ready)
            << localModel.statusMessage().toStdString();
    }

    ~RuleRouteTest() override
    {
        // Macros still held (a time-out's late result) end before their services go.
        gate.release();
        // The controller goes before the pool wait; the remaining members are destroyed after this
        // body, in reverse declaration order, so the wait and the model's stop happen while they
        // still exist.
        chat.reset();
        QThreadPool::globalInstance()->waitForDone();
        localModel.stop();
    }

    // Must be called before `send` or `ask`, since `chat` is null until then; a second call
    // replaces the controller. The tool table is empty, so only the rules and the local model can
    // answer.
    ChatController &controller()
    {
        ChatController::Services services{store,
                                          llm,
                                          localModel,
                                          tracker,
                                          telemetry,
                                          l10n,
                                          [] { return LLM_PROVIDERS(); },
                                          [] { return ToolTable(); },
                                          ruleBasedTurnRules([this] { return route; }),
                                          homeFile(QStringLiteral("attachments"))};
        chat = std::make_unique<ChatController>(auth, services);
        return *chat;
    }

    void send(const QString &input)
    {
        chat->setInput(input);
        chat->interruptAndSend();
        QCoreApplication::processEvents(); // the send is queued
    }
    // Sends and waits until the turn has ended.
    void ask(const QString &input)
    {
        send(input);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chat->isStreaming(); }, kWaitMs)) << input.toStdString();
    }
    // Reads the last message of the active conversation, so at least one turn must have been sent.
    QString answer() const { return store.activeConversation()->messages.last().content; }

    // Declared before `localModel` because members initialise in declaration order and
    // `localModel` is built from these options; the constructor also reads their port.
    LocalLLMRunner::Options localOptions = test::standInLocalModel(homeFile(QStringLiteral("resources")));
    LocalLLMRunner localModel{localOptions};
    LocalLLMService llm;
    ProcessTracker tracker;
    TaskRegistry registry;
    TaskRunner runner;
    // Nothing listens on port 1, so every poll of the bridge fails; the first test builds its
    // expected error from the diagnostic this leaves.
    InChromeClient absentBrowser{[] {
        InChromeClient::Options nobody;
        nobody.port = 1;
        return nobody;
    }()};
    test::FakeHttpServer cloud;
    // Declaration order matters: the client needs the server's URL, and the category store and
    // catalog need the client.
    APIClient cloudClient{cloud.url(QStringLiteral("/api")), 5s};
    AEMainCategoryStore categories{cloudClient};
    CatalogService catalog{cloudClient, categories};
    RuleRouteServices route;
    test::Gate gate;
    // Atomic because the macro writes it on a pool thread while the test thread reads it.
    std::atomic<bool> stoppedWhileHeld = false;
    bool holdQueries = false;
    std::unique_ptr<ChatController> chat;
};

TEST_F(RuleRouteTest, DirectAnswersAndErrorsAreWrittenSavedAndRecorded)
{
    controller();
    // The identity text comes from the matcher itself, in English, so the table compares against
    // whatever the rules produce.
    const QString identity =
        std::get<ZadodeduvMacroMatch::StaticAnswer>(zadodeduvMiniMacroMatch(QStringLiteral("你是谁"), "en")->action)
            .text;
    const struct {
        const char *prompt;
        QString answer;
        const char *matched;
        const char *label;
        bool direct;
    } turns[] = {
        {"你是谁", identity, "staticAnswer", "staticAnswer", true},
        {"ebay 生成表格", "3 rows written", "postListings", "runTask:ebay-csv-gen", true},
        {"amazon 导出表格", "任务 amazon-excel-gen 执行失败：disk full", "postListings", "runTask:amazon-excel-gen",
         true},
        {"生成速卖通Excel表格", "任务 aliexpress-excel-gen 未注册。请更新 Zadodeduv 到最新版本。", "postListings",
         "runTask:aliexpress-excel-gen", true},
        // The answer names the diagnostic of the route's own poll of the bridge.
        {"查看 ebay 订单", QString(), "platformGo", "platformGo:ebay:orders", false},
    };
    for (const auto &turn : turns) {
        ask(QString::fromUtf8(turn.prompt));
        QString expected = turn.answer;
        // For the row with an empty answer the expected text is only known after the turn, because
        // it ends with the bridge's latest diagnostic.
        if (!turn.direct)
            expected =
                QStringLiteral("Error: Zadodeduv in Chrome 扩展未连接。请先在 Chrome 中安装并启用扩展。\n诊断: ") +
                absentBrowser.lastHealthDiagnostic();
        EXPECT_EQ(answer(), expected) << turn.prompt;

        // Each turn must add exactly one record; the count check after the repaired prompt (turns
        // plus one) proves no turn wrote two.
        const QJsonObject record = records().back();
        EXPECT_EQ(record["prompt"], QString::fromUtf8(turn.prompt));
        EXPECT_EQ(record["provider_id"], "zadodeduv-cloud");
        EXPECT_EQ(record["matched"], turn.matched);
        EXPECT_EQ(record["route_label"], turn.label);
        EXPECT_EQ(record["direct_answer"], turn.direct);
        EXPECT_EQ(record["llm_rounds"], 0);
        EXPECT_EQ(record["response_chars"], expected.size()) << turn.prompt; // no character beyond one unit
        // A const `QJsonObject` yields an Undefined value for a missing key, so direct answers
        // must carry no "error" field at all.
        EXPECT_EQ(record["error"], turn.direct ? QJsonValue(QJsonValue::Undefined) : QJsonValue(expected));
    }
    EXPECT_TRUE(absentBrowser.lastHealthDiagnostic().startsWith("fetch failed"));

    // The composer's text is repaired before the rules read it (你是谁 read as Mac OS Roman).
    ask(QStringLiteral("‰Ω†ÊòØË∞Å"));
    EXPECT_EQ(answer(), identity);
    EXPECT_EQ(records().back()["prompt"], "你是谁");
    EXPECT_EQ(records().size(), std::size(turns) + 1);

    // Each end saved the conversations: the last answer is in the file.
    store.flush();
    EXPECT_TRUE(QString::fromUtf8(test::readFile(homeFile(QStringLiteral(".zadodeduv/conversations.json"))))
                    .contains(QStringLiteral("Zadodeduv in Chrome 扩展未连接")));
}

TEST_F(RuleRouteTest, ProgressTextThenTheLocalModelsSummaryOfRawData)
{
    // Chinese is selected so the progress text comes out in Chinese.
    l10n.setLang(QStringLiteral("zh"));
    controller();
    QStringList seen;
    // Collects every content change of any message, giving the order: progress text, then cleared,
    // then the streamed summary.
    QObject::connect(&store, &ConversationStore::messageChanged, [&](const QString &c, const QString &m) {
        seen << store.messageContent(c, m).value_or(QStringLiteral("?"));
    });
    ask(QStringLiteral("how many banned brands"));
    EXPECT_EQ(answer(), QStringLiteral("Stand-in reply."));
    // Guards the indexing below; fewer than three changes means the progress or the clearing step
    // was skipped.
    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen.first(), QStringLiteral("思考中…（正在查询数据库）"));
    EXPECT_EQ(seen[1], QString());
    EXPECT_EQ(seen.last(), QStringLiteral("Stand-in reply."));
    const QJsonObject record = records().back();
    EXPECT_EQ(record["matched"], "databaseCount");
    EXPECT_EQ(record["route_label"], "databaseCount");
    EXPECT_EQ(record["direct_answer"], false);
    EXPECT_EQ(record["llm_rounds"], 1);
    EXPECT_EQ(record["response_chars"], 15);
    EXPECT_FALSE(record.contains("error"));

    // Without the server the raw data stays, with the reason.
    route.summariser.baseUrl = QStringLiteral("http://127.0.0.1:1");
    ask(QStringLiteral("how many banned brands"));
    EXPECT_TRUE(answer().startsWith(QStringLiteral("（自动总结失败："))) << answer().toStdString();
    EXPECT_TRUE(answer().endsWith(
        QStringLiteral("）\n\n以下是页面原始数据：\n\n数据库查询完成。\n含义: 封禁品牌\n\n(empty result)")));
    EXPECT_EQ(records().back()["llm_rounds"], 1);
    // The count covers the whole shown answer, including the failure note and the raw data.
    EXPECT_EQ(records().back()["response_chars"], answer().size());
}

TEST_F(RuleRouteTest, TimeLimitWritesTheTimeOutAtOnceAndDropsTheLateResult)
{
    const QString timeOut =
        QStringLiteral("Error: 操作超时（1 秒）。可能是 Chrome 标签页未响应，或 zadodeduv-in-chrome "
                       "守护进程卡住。请刷新 Chrome 标签页或重启 Zadodeduv。");
    // A task run has the longer limit of the two.
    route.limit = 60s;
    // The 300 ms task limit governs this turn; the 60 s general limit never comes into play. The
    // expected message states one second for this limit.
    route.taskLimit = 300ms;
    controller();
    const auto sent = std::chrono::steady_clock::now();
    send(QStringLiteral("同步模板"));
    // Read straight after the send: the progress text is already written while the macro waits on
    // the gate.
    EXPECT_EQ(answer(), QStringLiteral("Thinking… (running the task)"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat->isStreaming(); }, kWaitMs));
    // Never before the limit (a coarse timer may fire early).
    EXPECT_GE(std::chrono::steady_clock::now() - sent, route.taskLimit);
    EXPECT_EQ(answer(), timeOut);
    // The time-out is written while the macro is still blocked in the gate.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() > 0; }, kWaitMs)); // the macro still runs
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records().back()["error"], timeOut);
    EXPECT_EQ(records().back()["route_label"], "runTask:ae-templates-sync");

    // Releases the macro, waits for its pool thread and delivers any queued late result. The
    // answer and the record count must stay unchanged, and `stoppedWhileHeld` shows the time-out
    // requested a stop on the task.
    gate.release();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(stoppedWhileHeld);
    EXPECT_EQ(answer(), timeOut);
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(RuleRouteTest, OtherMatchesHaveTheShorterLimit)
{
    // The 300 ms general limit applies to a database match, and `holdQueries` keeps the query in
    // the gate past it; the destructor releases the gate.
    route.limit = 300ms;
    route.taskLimit = 60s;
    holdQueries = true;
    controller();
    const auto sent = std::chrono::steady_clock::now();
    ask(QStringLiteral("封禁品牌数量"));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, route.limit);
    EXPECT_TRUE(answer().startsWith(QStringLiteral("Error: 操作超时（1 秒）"))) << answer().toStdString();
    EXPECT_EQ(records().back()["matched"], "databaseCount");
}

TEST_F(RuleRouteTest, NewerTurnSuppressesEveryLateWrite)
{
    controller();
    send(QStringLiteral("同步模板"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() > 0; }, kWaitMs));
    // Remembers the first turn's message id so its content can be checked after the late result
    // arrives.
    const QString firstTurn = store.activeConversation()->messages.last().id;

    // Interrupts the running turn and sends after a pause.
    send(QStringLiteral("release notes"));
    // The one record is the second turn's: an interrupted turn writes none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return records().size() == 1; }, kWaitMs));
    const QString notes = answer();
    EXPECT_TRUE(notes.startsWith(QStringLiteral("What's new in Zadodeduv")));

    gate.release();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // The first turn's message keeps its progress text: the macro's late summary is never written
    // to it.
    EXPECT_EQ(store.messageContent(store.activeConversation()->id, firstTurn),
              QStringLiteral("Thinking… (running the task)"));
    EXPECT_EQ(answer(), notes);
    EXPECT_EQ(records().size(), 1u);
    EXPECT_FALSE(chat->isStreaming());
}

TEST_F(RuleRouteTest, StopDoesNotEndTheRoute)
{
    controller();
    send(QStringLiteral("同步模板"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() > 0; }, kWaitMs));
    // `stop()` ends streaming at once, but the macro keeps running and its result is still written
    // and recorded as a direct answer.
    chat->stop();
    EXPECT_FALSE(chat->isStreaming());
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return records().size() == 1; }, kWaitMs));
    EXPECT_EQ(answer(), QStringLiteral("templates synced"));
    EXPECT_EQ(records().back()["direct_answer"], true);
    // False shows the chat's stop never reached the task's stop token.
    EXPECT_FALSE(stoppedWhileHeld);
}

} // namespace
