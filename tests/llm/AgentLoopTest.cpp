/*
 * Runs LocalLLMService::chat against a ScriptedModel that answers from a queue and keeps every
 * request body, and a ScriptedExecutor that returns scripted tool results and records the calls it
 * gets. Recorder turns each chat callback into a tagged string so a whole turn compares as one
 * list. Tests queue answers first, run one turn, then check the requests (roles, system prompt,
 * whether tools were offered, tool results and added notes), the executor's calls and the callback
 * order. Several tests make their own ScriptedModel and put it in the turn's provider so requests
 * of separate turns are counted apart.
 */
#include "ScriptedModel.h"
#include "support/TestPrinters.h"
#include "llm/AgentLoop.h"
#include "llm/LocalLLMService.h"
#include "llm/NudgeRules.h"
#include "llm/SystemPromptBuilder.h"
#include "llm/ToolCallExecution.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zd;
using namespace std::chrono_literals;
using test::ModelAnswer;
using test::ScriptedExecutor;
using test::ScriptedModel;

namespace {

// Everything the chat hears of a turn, in order.
struct Recorder {
    QStringList events;

    // The lambdas capture this, so the Recorder must outlive the chat call that uses these
    // callbacks; onIteration records 'iteration request/limit'.
    ChatCallbacks callbacks()
    {
        ChatCallbacks c;
        c.onToolCall = [this](const QString &name) { events << "tool " + name; };
        c.onContent = [this](const QString &piece) { events << "content " + piece; };
        c.onIteration = [this](qint64 request, qint64 limit) {
            events << QStringLiteral("iteration %1/%2").arg(request).arg(limit);
        };
        c.onDone = [this] { events << "done"; };
        c.onError = [this](const QString &error) { events << "error " + error; };
        return c;
    }
};

class AgentLoopTest : public test::TempHomeTest {
protected:
    LocalLLMService service{LocalLLMService::Options{600s, 120s, 45s}};
    ScriptedModel model;
    Recorder recorder;

    // One user message, the provider from the fixture's ScriptedModel with the given iteration
    // limit, and home() as installDir, from which the tests rebuild the expected system prompt.
    ChatTurn turn(const char *provider, const char *modelId, const QString &userText = "show ebay orders",
                  qint64 maxIterations = 100)
    {
        ChatTurn t;
        t.messages = QJsonArray{QJsonObject{{"role", "user"}, {"content", userText}}};
        t.provider = model.provider(provider, maxIterations);
        t.apiKey = "sk-test";
        t.model = QString::fromLatin1(modelId);
        t.installDir = home();
        return t;
    }

    // Runs the turn with the fixture's recorder; the default stop token has no stop state, so it
    // can never be stopped.
    void run(const ChatTurn &t, ToolExecutor &executor, std::stop_token stop = {})
    {
        service.chat(t, recorder.callbacks(), executor, stop);
    }
};

QJsonArray messagesOf(const QJsonObject &request)
{
    return request.value("messages").toArray();
}

QStringList roles(const QJsonArray &messages)
{
    QStringList out;
    for (const QJsonValue &m : messages)
        out << m.toObject().value("role").toString();
    return out;
}

bool offersTools(const QJsonObject &request)
{
    return request.contains("tools");
}

QString lastContent(const QJsonObject &request)
{
    // Content of the newest message, which is where the loop puts tool results and its nudges.
    return messagesOf(request).last().toObject().value("content").toString();
}

} // namespace

// Each queued answer serves one request, so three answers mean three requests; answer text is
// streamed before the tool event of the same answer.
TEST_F(AgentLoopTest, TwoToolRoundsThenTheFinalAnswer)
{
    model.answer(ModelAnswer::call("query_database", R"({"database":"product_sources","sql":"SELECT 1"})", "查一下。"));
    model.answer(ModelAnswer::call("platform_go", R"({"platform":"ebay","task":"orders"})"));
    model.answer(ModelAnswer::say("任务完成：共 2 个订单。"));
    auto executor = ScriptedExecutor::results({"count=3", "orders: 2"});

    run(turn("deepseek", "deepseek-chat"), executor);

    EXPECT_EQ(recorder.events,
              (QStringList{"iteration 1/100", "content 查一下。", "tool query_database", "iteration 2/100",
                           "tool platform_go", "iteration 3/100", "content 任务完成：共 2 个订单。", "done"}));
    EXPECT_EQ(executor.calls(), (std::vector<std::pair<QString, QString>>{
                                    {"query_database", R"({"database":"product_sources","sql":"SELECT 1"})"},
                                    {"platform_go", R"({"platform":"ebay","task":"orders"})"}}));
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto &r : requests) {
        EXPECT_TRUE(offersTools(r));
        EXPECT_EQ(r.value("model"), "deepseek-chat");
    }
    const QJsonArray last = messagesOf(requests[2]);
    // The third request holds both rounds, each assistant call followed by its tool result; the
    // final answer is only a response and appears in no request.
    EXPECT_EQ(roles(last), (QStringList{"system", "user", "assistant", "tool", "assistant", "tool"}));
    EXPECT_EQ(last[0].toObject().value("content").toString(),
              buildSystemPrompt(home(), "show ebay orders", "deepseek-chat"));
    EXPECT_EQ(last[3].toObject().value("content"), "count=3");
    EXPECT_EQ(last[5].toObject().value("content"), "orders: 2");
    EXPECT_EQ(last[4].toObject().value("tool_calls").toArray()[0].toObject().value("function").toObject().value("name"),
              "platform_go");
}

// The same tool with the same arguments in a later round gets loopNote appended to its result; the
// first occurrence passes through unchanged.
TEST_F(AgentLoopTest, ARepeatedCallInALaterRoundCarriesTheLoopNote)
{
    const QString args = R"({"url":"https://www.ebay.com/sh/ord"})";
    model.answer(ModelAnswer::call("browser_go", args));
    model.answer(ModelAnswer::call("browser_go", args));
    model.answer(ModelAnswer::say("已完成"));
    ScriptedExecutor executor([](const QString &, const QString &, std::stop_token) {
        return QStringLiteral("browser_go ok (read_deferred)");
    });
    run(turn("openai", "gpt-4o"), executor);
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(lastContent(requests[1]), "browser_go ok (read_deferred)");
    EXPECT_EQ(lastContent(requests[2]), "browser_go ok (read_deferred)" + ToolCallExecution::loopNote("browser_go"));
    EXPECT_EQ(recorder.events.last(), "done");
}

// One answer with five calls while every executed call fails. Trace: the first query_database
// returns the error as is, the identical second gets kFailedTwiceNote, the third failure in a row
// (describe_table) gets kConsecutiveErrorsNote and ends the batch. The two calls left are never
// run yet still get kNotExecuted messages, so every call id from call_0 to call_4 has an answer.
TEST_F(AgentLoopTest, RepeatedFailuresStopTheBatchWithAnsweredPlaceholders)
{
    ModelAnswer five;
    five.calls = {{"query_database", "{\"sql\":\"a\"}"},
                  {"query_database", "{\"sql\":\"a\"}"},
                  {"describe_table", "{}"},
                  {"list_tables", "{}"},
                  {"read_file", "{}"}};
    model.answer(five);
    model.answer(ModelAnswer::say("总结：数据库暂时不可用。"));
    auto executor = ScriptedExecutor::results({"Error: db down"});
    run(turn("deepseek", "deepseek-chat"), executor);

    EXPECT_EQ(executor.names(), (QStringList{"query_database", "query_database", "describe_table"}));
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 2u);
    const QJsonArray messages = messagesOf(requests[1]);
    ASSERT_EQ(roles(messages), (QStringList{"system", "user", "assistant", "tool", "tool", "tool", "tool", "tool"}));
    const QStringList expected = {"Error: db down", "Error: db down" + ToolCallExecution::kFailedTwiceNote,
                                  "Error: db down" + ToolCallExecution::kConsecutiveErrorsNote,
                                  ToolCallExecution::kNotExecuted, ToolCallExecution::kNotExecuted};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(messages[3 + i].toObject().value("content").toString(), expected[i]) << i;
        EXPECT_EQ(messages[3 + i].toObject().value("tool_call_id"), QStringLiteral("call_%1").arg(i));
    }
    // Only executed calls raise onToolCall, so the two skipped calls add no events.
    EXPECT_EQ(recorder.events.count("tool query_database") + recorder.events.count("tool describe_table"), 3);
    EXPECT_EQ(recorder.events.last(), "done");
}

// One screenshot result per provider, each with its own ScriptedModel; the anthropic flag makes
// the server answer in Anthropic's format.
TEST_F(AgentLoopTest, ScreenshotsReachVisionModelsAsImages)
{
    const QString shot = "[SCREENSHOT:image/png;base64,iVBORw0KGgo=]";
    const QJsonObject image{
        {"type", "image_url"},
        {"image_url", QJsonObject{{"url", "data:image/png;base64,iVBORw0KGgo="}, {"detail", "auto"}}}};
    struct Case {
        const char *provider;
        const char *modelId;
    };
    for (const Case c :
         {Case{"openai", "gpt-4o"}, Case{"deepseek", "deepseek-chat"}, Case{"claude", "claude-sonnet-4"}}) {
        ScriptedModel server;
        const bool anthropic = QLatin1String(c.provider) == QLatin1String("claude");
        server.answer(ModelAnswer::call("computer", R"({"action":"screenshot"})"), anthropic);
        server.answer(ModelAnswer::say("已完成"), anthropic);
        ScriptedExecutor executor([&](const QString &, const QString &, std::stop_token) { return shot; });
        ChatTurn t = turn(c.provider, c.modelId);
        t.provider = server.provider(c.provider);
        Recorder heard;
        service.chat(t, heard.callbacks(), executor);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u) << c.modelId;
        const QJsonArray messages = messagesOf(requests[1]);
        // gpt-4o has vision: the tool message keeps only kScreenshotVisionText, and the image
        // follows in an extra user message as an image_url part carrying a data URL.
        if (QLatin1String(c.modelId) == QLatin1String("gpt-4o")) {
            EXPECT_EQ(roles(messages), (QStringList{"system", "user", "assistant", "tool", "user"}));
            EXPECT_EQ(messages[3].toObject().value("content").toArray(),
                      (QJsonArray{QJsonObject{{"type", "text"}, {"text", ToolCallExecution::kScreenshotVisionText}}}));
            EXPECT_EQ(messages[4].toObject().value("content").toArray(), QJsonArray{image});
        } else if (anthropic) {
            // Anthropic's own form: the image stays inside the tool result.
            const QJsonObject result = messages.last().toObject().value("content").toArray()[0].toObject();
            EXPECT_EQ(result.value("type"), "tool_result");
            const QJsonArray blocks = result.value("content").toArray();
            ASSERT_EQ(blocks.size(), 2);
            EXPECT_EQ(blocks[1].toObject().value("type"), "image");
        } else {
            // deepseek-chat has no vision: the tool message carries kScreenshotTextOnlyText and no
            // image is sent anywhere.
            EXPECT_EQ(roles(messages), (QStringList{"system", "user", "assistant", "tool"}));
            EXPECT_EQ(
                messages[3].toObject().value("content").toArray(),
                (QJsonArray{QJsonObject{{"type", "text"}, {"text", ToolCallExecution::kScreenshotTextOnlyText}}}));
        }
    }
}

TEST_F(AgentLoopTest, StopDuringARequestEndsTheTurnQuietly)
{
    // In flight on the first request, and on a later one (which must not turn into a recovery).
    for (int round : {0, 1}) {
        ScriptedModel server;
        if (round == 1)
            server.answer(ModelAnswer::call("list_tables", "{}"));
        test::FakeResponse stalled;
        stalled.stallBefore = 20s;
        server.push(stalled);
        ScriptedExecutor executor;
        ChatTurn t = turn("openai", "gpt-4o");
        t.provider = server.provider("openai");
        Recorder heard;
        std::stop_source stop;
        // The stopper waits until round + 1 requests reached the server, so the stop lands while
        // the stalled one is pending.
        std::thread stopper([&] {
            // Stopped while the last request waits for its stalled answer.
            EXPECT_TRUE(server.waitForRequests(std::size_t(round + 1)));
            stop.request_stop();
        });
        const auto started = std::chrono::steady_clock::now();
        service.chat(t, heard.callbacks(), executor, stop.get_token());
        stopper.join();
        // Far less than the 20 s set in stallBefore: the pending request was abandoned, not waited
        // out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_EQ(heard.events.last(), "done") << round;
        EXPECT_EQ(heard.events.filter("content").size(), 0) << round;
        EXPECT_EQ(heard.events.filter("error").size(), 0) << round;
        EXPECT_EQ(heard.events.count("done"), 1);
        // No request follows the stop, so in round 1 no recovery request was sent for the
        // interrupted one.
        EXPECT_EQ(server.requests().size(), std::size_t(round + 1));
    }
}

// The executor itself requests the stop before returning, so its result is never sent back: one
// request, no second iteration, and done follows the tool event directly.
TEST_F(AgentLoopTest, StopWhileAToolRunsEndsTheTurnWithoutItsResult)
{
    model.answer(ModelAnswer::call("run_task", R"({"task_name":"ebay-csv-gen"})"));
    std::stop_source stop;
    ScriptedExecutor executor([&](const QString &, const QString &, std::stop_token) {
        stop.request_stop();
        return QStringLiteral("Task finished");
    });
    run(turn("deepseek", "deepseek-chat"), executor, stop.get_token());
    EXPECT_EQ(recorder.events, (QStringList{"iteration 1/100", "tool run_task", "done"}));
    EXPECT_EQ(model.requests().size(), 1u);
}

// A failing first request reports through onError with a readable message for the status, and no
// done event follows.
TEST_F(AgentLoopTest, FirstRequestFailureIsTheTurnsError)
{
    model.push(test::FakeResponse::json(R"({"error":"bad key"})", 401));
    ScriptedExecutor executor;
    run(turn("openai", "gpt-4o"), executor);
    EXPECT_EQ(recorder.events,
              (QStringList{"iteration 1/100", "error API error (401): Invalid API key. Check your key in Settings."}));
}

// A failure after a tool round gets one more request, offered no tools. Its empty answer makes the
// loop stream its own closing message naming the error, then done.
TEST_F(AgentLoopTest, LaterFailureGetsOneRecoveryRequestWithoutTools)
{
    model.answer(ModelAnswer::call("list_tables", "{}"));
    model.push(test::FakeResponse::json("{}", 503));
    model.answer(ModelAnswer::say(""));
    ScriptedExecutor executor;
    run(turn("qwen", "qwen-plus"), executor);
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(offersTools(requests[2]));
    EXPECT_EQ(recorder.events.mid(recorder.events.size() - 2),
              (QStringList{"content 操作已完成，但最后一步出现了错误: API error (503): Server is down or overloaded. "
                           "Try again later or switch provider.",
                           "done"}));

    // A recovery answer with text has been streamed already: nothing is added.
    ScriptedModel server;
    server.answer(ModelAnswer::call("list_tables", "{}"));
    server.push(test::FakeResponse::json("{}", 503));
    server.answer(ModelAnswer::say("表格已列出。"));
    ChatTurn t = turn("qwen", "qwen-plus");
    t.provider = server.provider("qwen");
    Recorder heard;
    service.chat(t, heard.callbacks(), executor);
    EXPECT_EQ(heard.events.mid(heard.events.size() - 2), (QStringList{"content 表格已列出。", "done"}));
}

// Limit 3: requests 1 and 2 offer tools, the third (the last iteration) offers none. Its answer
// writes a call in a code block, which still runs with the argument turned into JSON. The fourth
// request is the closing call: it raises no iteration event, and its empty answer is replaced by
// the limit message.
TEST_F(AgentLoopTest, IterationLimitOffersNoToolsLastAndCloses)
{
    const QString textCall = "好的：\n```\nlist_tables(database=\"ebay_zadodeduv\")\n```";
    model.answer(ModelAnswer::call("list_tables", "{}"));
    model.answer(ModelAnswer::call("describe_table", "{}"));
    model.answer(ModelAnswer::say(textCall)); // written as text: runs although no tools were offered
    model.answer(ModelAnswer::say(""));
    ScriptedExecutor executor;
    run(turn("zadodeduv-cloud", "zadodeduv-mini", "hello", 3), executor);

    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_TRUE(offersTools(requests[0]));
    EXPECT_TRUE(offersTools(requests[1]));
    EXPECT_FALSE(offersTools(requests[2]));
    EXPECT_FALSE(offersTools(requests[3])); // the closing call
    EXPECT_EQ(executor.calls().back(),
              (std::pair<QString, QString>{"list_tables", R"({"database":"ebay_zadodeduv"})"}));
    EXPECT_EQ(recorder.events.filter("iteration").size(), 3);
    EXPECT_EQ(recorder.events.mid(recorder.events.size() - 2),
              (QStringList{"content 已达到最大执行步数 (3)。如需继续，请再次发送消息。", "done"}));
}

// Limit 0: no iteration at all, only the closing call without tools, then the limit message with
// 0.
TEST_F(AgentLoopTest, NoIterationsMeansOnlyTheClosingCall)
{
    model.answer(ModelAnswer::say(""));
    ScriptedExecutor executor;
    run(turn("openai", "gpt-4o", "hi", 0), executor);
    ASSERT_EQ(model.requests().size(), 1u);
    EXPECT_FALSE(offersTools(model.requests()[0]));
    EXPECT_EQ(recorder.events, (QStringList{"content 已达到最大执行步数 (0)。如需继续，请再次发送消息。", "done"}));
}

// An answer that only announces an action gets NudgeRules::kActNudge as a new user message, twice;
// the third such answer ends the turn. mid(i * 2, 2) picks the newest assistant and user pair:
// positions 2 and 3 in request 1, 4 and 5 in request 2.
TEST_F(AgentLoopTest, AnnouncedActionsAreNudgedTwiceThenTheTurnEnds)
{
    for (int i = 0; i < 3; ++i)
        model.answer(ModelAnswer::say("我将查询数据库中的产品："));
    ScriptedExecutor executor;
    run(turn("deepseek", "deepseek-chat"), executor);
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(lastContent(requests[i]), NudgeRules::kActNudge);
        EXPECT_EQ(roles(messagesOf(requests[i])).mid(i * 2, 2), (QStringList{"assistant", "user"}));
    }
    EXPECT_EQ(recorder.events.last(), "done");
    EXPECT_TRUE(executor.calls().empty());
}

// One screenshot call, then four plain answers: requests 2, 3 and 4 each end with
// kAfterScreenshotNudge, and the fourth plain answer, with three nudges used, ends the turn.
TEST_F(AgentLoopTest, VisionModelIsPushedOnAfterItsScreenshotsUpToThreeTimes)
{
    model.answer(ModelAnswer::call("computer", R"({"action":"screenshot"})"));
    for (int i = 0; i < 4; ++i)
        model.answer(ModelAnswer::say("页面显示订单列表"));
    ScriptedExecutor executor([](const QString &, const QString &, std::stop_token) {
        return QStringLiteral("[SCREENSHOT:image/png;base64,AAAA]");
    });
    run(turn("qwen", "qwen-vl-max"), executor);
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 5u);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(lastContent(requests[i]), NudgeRules::kAfterScreenshotNudge) << i;
    EXPECT_EQ(recorder.events.last(), "done");
}

// An empty answer after tool work gets a short completion message; an empty answer with no work
// before it gets none.
TEST_F(AgentLoopTest, EmptyAnswersAfterWorkAreReportedAsDone)
{
    model.answer(ModelAnswer::call("list_tables", "{}"));
    model.answer(ModelAnswer::say(""));
    ScriptedExecutor executor;
    run(turn("deepseek", "deepseek-chat"), executor);
    EXPECT_EQ(recorder.events.mid(recorder.events.size() - 2), (QStringList{"content 操作已完成。", "done"}));

    // An empty first answer ends the turn without a word.
    ScriptedModel server;
    server.answer(ModelAnswer::say(""));
    ChatTurn t = turn("deepseek", "deepseek-chat");
    t.provider = server.provider("deepseek");
    Recorder heard;
    service.chat(t, heard.callbacks(), executor);
    EXPECT_EQ(heard.events, (QStringList{"iteration 1/100", "done"}));
}

// deepseek-reasoner is offered tools in no request, yet a call written in its text is parsed and
// run.
TEST_F(AgentLoopTest, ReasonerGetsNoToolsButItsWrittenCallsRun)
{
    model.answer(ModelAnswer::say("```\nlist_tables(database=\"product_sources\")\n```"));
    model.answer(ModelAnswer::say("以上是所有表。"));
    ScriptedExecutor executor;
    run(turn("deepseek", "deepseek-reasoner"), executor);
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(offersTools(requests[0]));
    EXPECT_FALSE(offersTools(requests[1]));
    EXPECT_EQ(executor.names(), QStringList{"list_tables"});
    // The written call goes into the history as a structured one, answered by its tool message.
    EXPECT_EQ(roles(messagesOf(requests[1])), (QStringList{"system", "user", "assistant", "tool"}));
    EXPECT_FALSE(messagesOf(requests[1])[2].toObject().value("tool_calls").toArray().isEmpty());
}

TEST_F(AgentLoopTest, PromptIsChosenFromTheLastTextUserMessage)
{
    model.answer(ModelAnswer::say("好的"));
    ScriptedExecutor executor;
    ChatTurn t = turn("deepseek", "deepseek-chat");
    // The last user message is a list of parts: the prompt is built for an empty message.
    t.messages = QJsonArray{
        QJsonObject{{"role", "user"}, {"content", "etsy tags"}}, QJsonObject{{"role", "assistant"}, {"content", "ok"}},
        QJsonObject{{"role", "user"}, {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "看图"}}}}}};
    run(t, executor);
    // The earlier plain-text message is not used: only the last user message counts, even when it
    // has no plain text.
    EXPECT_EQ(messagesOf(model.requests()[0])[0].toObject().value("content").toString(),
              buildSystemPrompt(home(), QString(), "deepseek-chat"));
    // After the system message the history is passed on in its own order.
    EXPECT_EQ(roles(messagesOf(model.requests()[0])), (QStringList{"system", "user", "assistant", "user"}));
}

// Vision support depends on model id and provider together: 'llama-vision' counts on api-mirror
// but not on openai, upper-case 'GPT-4o-mini' still counts, and grok-3 does while grok-3-mini does
// not.
TEST(AgentLoop, VisionSupportByModelId)
{
    struct Case {
        const char *model;
        const char *provider;
        bool vision;
    };
    const Case cases[] = {
        {"qwen-vl-max", "qwen", true},
        {"GPT-4o-mini", "openai", true},
        {"gpt-4-turbo", "api-mirror", true},
        {"claude-haiku-4-5", "claude", true},
        {"gemini-2.5-flash", "gemini", true},
        {"grok-3", "grok", true},
        {"grok-3-mini", "grok", false},
        {"deepseek-chat", "deepseek", false},
        {"zadodeduv-mini", "zadodeduv-cloud", false},
        {"llama-vision", "api-mirror", true},
        {"llama-vision", "openai", false},
        {"gpt-4.1", "openai", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgentLoop::modelSupportsVision(c.model, c.provider), c.vision) << c.model << " on " << c.provider;
}
