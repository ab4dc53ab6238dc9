/*
 * Tests of ToolCallExecution, which runs a batch of tool calls through an executor, appends one
 * tool message per call to the conversation in call order, and reports how the batch ended. A
 * ScriptedExecutor supplies the tool results, either from a lambda given name, arguments and a
 * stop token or from a list of results, and its calls() records what ran. The tests pin the loop
 * and failure notes, a consecutive-failure count that carries across batches, how screenshot
 * results are shaped for each wire style and vision setting, and how a watchdog and the turn's
 * stop token reach a running tool.
 */
#include "ScriptedModel.h"
#include "support/TestPrinters.h"
#include "llm/TextToolCallParser.h"
#include "llm/ToolCallExecution.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zd;
using namespace std::chrono_literals;
using test::ScriptedExecutor;

namespace {

// Builds the record the same way the parser does, so runBatch here gets the shape it gets from
// parsed replies.
QJsonObject call(const QString &id, const QString &name, const QString &arguments)
{
    return TextToolCallParser::toolCallRecord(id, name, arguments);
}

QJsonArray batch(std::initializer_list<QJsonObject> calls)
{
    QJsonArray a;
    for (const auto &c : calls)
        a.append(c);
    return a;
}

// No vision, the openAI wire style and a 45-second watchdog; tests that need other values build
// their own settings.
ToolCallExecution::Settings textOnly()
{
    return {false, LLMWireStyle::openAI, 45s};
}

QString contentOf(const QJsonValue &message)
{
    return message.toObject().value("content").toString();
}

// A message without tool_call_id adds an empty string, so positions still line up with the calls.
QStringList toolCallIds(const QJsonArray &conversation)
{
    QStringList ids;
    for (const QJsonValue &m : conversation)
        ids << m.toObject().value("tool_call_id").toString();
    return ids;
}

const QString kPng = QStringLiteral("iVBORw0KGgo=");

} // namespace

// The executor echoes name and arguments, so each content shows which call produced it; the
// announce callback sees the names in call order and lastToolName is that of the final call.
TEST(ToolCallExecution, EachResultBecomesAToolMessageInOrder)
{
    ScriptedExecutor executor([](const QString &name, const QString &arguments, std::stop_token) {
        return name + QStringLiteral(" got ") + arguments;
    });
    QStringList announced;
    ToolCallExecution tools(textOnly(), executor, [&](const QString &name) { announced << name; });
    QJsonArray conversation;
    // This call has no arguments field at all.
    QJsonObject noArguments{{"id", "c2"}, {"type", "function"}, {"function", QJsonObject{{"name", "browser_read"}}}};
    const auto result = tools.runBatch(
        batch({call("c1", "list_tables", R"({"database":"ebay_zadodeduv"})"), noArguments}), conversation, {});
    EXPECT_EQ(result.end, ToolCallExecution::BatchEnd::done);
    EXPECT_EQ(result.lastToolName, "browser_read");
    EXPECT_EQ(announced, (QStringList{"list_tables", "browser_read"}));
    ASSERT_EQ(conversation.size(), 2);
    EXPECT_EQ(conversation[0].toObject(),
              (QJsonObject{{"role", "tool"},
                           {"tool_call_id", "c1"},
                           {"content", R"(list_tables got {"database":"ebay_zadodeduv"})"}}));
    // A call without arguments reaches the executor as "{}".
    EXPECT_EQ(contentOf(conversation[1]), "browser_read got {}");
}

// The loop guard remembers calls by tool name and arguments: the second identical call of a batch
// and the third one, in the next batch, both get the tool's note, the first does not. A
// ScriptedExecutor built without a lambda answers "ok".
TEST(ToolCallExecution, RepeatedSuccessGetsTheLoopNoteOfItsTool)
{
    // Each name runs with its own executor and ToolCallExecution, so its guard starts empty.
    for (const char *name : {"browser_go", "computer", "query_database"}) {
        ScriptedExecutor executor;
        ToolCallExecution tools(textOnly(), executor, {});
        QJsonArray conversation;
        const QString args = QStringLiteral(R"({"url":"https://www.ebay.com"})");
        tools.runBatch(batch({call("a", name, args), call("b", name, args)}), conversation, {});
        tools.runBatch(batch({call("c", name, args)}), conversation, {}); // the guard spans batches
        ASSERT_EQ(conversation.size(), 3);
        EXPECT_EQ(contentOf(conversation[0]), "ok");
        EXPECT_EQ(contentOf(conversation[1]), "ok" + ToolCallExecution::loopNote(name)) << name;
        EXPECT_EQ(contentOf(conversation[2]), "ok" + ToolCallExecution::loopNote(name)) << name;
    }
    // The note's wording depends on the tool: the generic form names the tool, computer's speaks
    // of a screenshot already received, and run_task's of identical arguments given twice.
    EXPECT_TRUE(ToolCallExecution::loopNote("browser_read").contains("You already called browser_read with these"));
    EXPECT_TRUE(
        ToolCallExecution::loopNote("computer")
            .startsWith(
                "\n\n⚠️ LOOP DETECTED: You already called computer(action=\"screenshot\") and received an image."));
    EXPECT_TRUE(ToolCallExecution::loopNote("run_task")
                    .startsWith("\n\n⚠️ LOOP DETECTED: You called run_task with identical arguments twice"));
}

// callKey reads only the first 100 characters of the arguments: a difference at character 101
// vanishes, while one at character 100 still tells the keys apart.
TEST(ToolCallExecution, CallKeyLooksAtTheFirstHundredCharacters)
{
    const QString head(100, QLatin1Char('x'));
    EXPECT_EQ(ToolCallExecution::callKey("t", head + "A"), ToolCallExecution::callKey("t", head + "B"));
    EXPECT_NE(ToolCallExecution::callKey("t", head.left(99) + "A"),
              ToolCallExecution::callKey("t", head.left(99) + "B"));
    // Characters, not UTF-16 units: an emoji counts once.
    const QString emoji = QStringLiteral("😀").repeated(100);
    EXPECT_EQ(ToolCallExecution::callKey("t", emoji + "A"), ToolCallExecution::callKey("t", emoji + "B"));
}

TEST(ToolCallExecution, FailuresNotesAndTheStoppedBatch)
{
    // expectedContents has one entry per call, run or not, and executed counts the calls that
    // reached the executor. Where results is shorter than the calls, the rows expect its last
    // entry to repeat.
    struct Case {
        const char *what;
        QStringList results; // in call order
        QStringList arguments;
        QStringList expectedContents;
        int executed;
        ToolCallExecution::BatchEnd end;
    };
    const QString twice = ToolCallExecution::kFailedTwiceNote;
    const QString stop = ToolCallExecution::kConsecutiveErrorsNote;
    const QString skipped = ToolCallExecution::kNotExecuted;
    // A result starting with "Error:" counts as a failure, with or without a space after the
    // colon. The same failing call twice gets kFailedTwiceNote. The third failure in a row gets
    // kConsecutiveErrorsNote and ends the batch, and the calls left over are answered kNotExecuted
    // without running. Any success sets the run of failures back to zero, so Error, fine, Error,
    // Error does not stop.
    const Case cases[] = {
        {"same failing call twice",
         {"Error: no such table", "Error: no such table"},
         {"{}", "{}"},
         {"Error: no such table", "Error: no such table" + twice},
         2,
         ToolCallExecution::BatchEnd::done},
        {"three failures in a batch of five",
         {"Error: a", "Error:b", "Error: c", "ok", "ok"},
         {"1", "2", "3", "4", "5"},
         {"Error: a", "Error:b", "Error: c" + stop, skipped, skipped},
         3,
         ToolCallExecution::BatchEnd::stoppedAfterFailures},
        {"a success resets the count",
         {"Error: a", "fine", "Error: b", "Error: c"},
         {"1", "2", "3", "4"},
         {"Error: a", "fine", "Error: b", "Error: c"},
         4,
         ToolCallExecution::BatchEnd::done},
        {"the third repeated failure carries both notes",
         {"Error: x"},
         {"{}", "{}", "{}"},
         {"Error: x", "Error: x" + twice, "Error: x" + twice + stop},
         3,
         ToolCallExecution::BatchEnd::stoppedAfterFailures},
    };
    for (const Case &c : cases) {
        auto executor = ScriptedExecutor::results(c.results);
        ToolCallExecution tools(textOnly(), executor, {});
        QJsonArray calls;
        // Every call goes to query_database, so only the arguments tell calls apart for the repeat
        // check.
        for (int i = 0; i < c.arguments.size(); ++i)
            calls.append(call(QStringLiteral("id%1").arg(i), "query_database", c.arguments[i]));
        QJsonArray conversation;
        const auto result = tools.runBatch(calls, conversation, {});
        EXPECT_EQ(result.end, c.end) << c.what;
        EXPECT_EQ(int(executor.calls().size()), c.executed) << c.what;
        ASSERT_EQ(conversation.size(), c.expectedContents.size()) << c.what;
        // Every call of the assistant message is answered, executed or not.
        QStringList expectedIds;
        for (int i = 0; i < c.arguments.size(); ++i)
            expectedIds << QStringLiteral("id%1").arg(i);
        EXPECT_EQ(toolCallIds(conversation), expectedIds) << c.what;
        for (int i = 0; i < c.expectedContents.size(); ++i)
            EXPECT_EQ(contentOf(conversation[i]), c.expectedContents[i]) << c.what << " #" << i;
    }
}

// The failure count lives in the ToolCallExecution between runBatch calls. Two failures in the
// first batch make c the third in a row, which stops that batch before d runs; the next batch
// stops right after e.
TEST(ToolCallExecution, FailuresCountAcrossBatches)
{
    auto executor = ScriptedExecutor::results({"Error: down"});
    ToolCallExecution tools(textOnly(), executor, {});
    QJsonArray conversation;
    tools.runBatch(batch({call("a", "web_fetch", "1"), call("b", "web_fetch", "2")}), conversation, {});
    EXPECT_EQ(tools.consecutiveFailures(), 2);
    // Past the third failure in a row, every further failure ends its batch at once.
    const auto third =
        tools.runBatch(batch({call("c", "web_fetch", "3"), call("d", "web_fetch", "4")}), conversation, {});
    EXPECT_EQ(third.end, ToolCallExecution::BatchEnd::stoppedAfterFailures);
    const auto fourth =
        tools.runBatch(batch({call("e", "web_fetch", "5"), call("f", "web_fetch", "6")}), conversation, {});
    EXPECT_EQ(fourth.end, ToolCallExecution::BatchEnd::stoppedAfterFailures);
    // a, b, c and e ran; d and f were answered without running, f last.
    EXPECT_EQ(executor.calls().size(), 4u);
    EXPECT_EQ(contentOf(conversation.last()), ToolCallExecution::kNotExecuted);
}

TEST(ToolCallExecution, ScreenshotsForVisionAndTextOnlyModels)
{
    // Whitespace around the page text after the marker is trimmed, and the text is appended on a
    // new line after the screenshot text.
    const QString shot = "[SCREENSHOT:image/png;base64," + kPng + "]\n\n  Page: Seller Hub  \n";
    struct Case {
        bool vision;
        LLMWireStyle style;
        QJsonArray expectedToolContent;
        QJsonArray expectedImages; // the user message after the tool messages; empty when none
    };
    const QJsonObject image{{"type", "image_url"},
                            {"image_url", QJsonObject{{"url", "data:image/png;base64," + kPng}, {"detail", "auto"}}}};
    const QJsonObject visionText{{"type", "text"},
                                 {"text", ToolCallExecution::kScreenshotVisionText + "\nPage: Seller Hub"}};
    const QJsonObject textOnlyText{{"type", "text"},
                                   {"text", ToolCallExecution::kScreenshotTextOnlyText + "\nPage: Seller Hub"}};
    // With vision on the openAI style, the images of both calls arrive together in one user
    // message after both tool messages, making three messages in all.
    const Case cases[] = {
        // OpenAI-style servers refuse images in tool messages: they follow in one user message.
        {true, LLMWireStyle::openAI, QJsonArray{visionText}, QJsonArray{image, image}},
        // Anthropic accepts an image block inside the tool result.
        {true, LLMWireStyle::anthropic, QJsonArray{visionText, image}, {}},
        {false, LLMWireStyle::openAI, QJsonArray{textOnlyText}, {}},
        {false, LLMWireStyle::anthropic, QJsonArray{textOnlyText}, {}},
    };
    for (const Case &c : cases) {
        ScriptedExecutor executor([&](const QString &, const QString &, std::stop_token) { return shot; });
        ToolCallExecution tools({c.vision, c.style, 45s}, executor, {});
        QJsonArray conversation;
        const QString args = R"({"action":"screenshot"})";
        tools.runBatch(batch({call("s1", "computer", args), call("s2", "computer", args)}), conversation, {});
        // A third message appears only when the images follow the tool messages as a user message.
        ASSERT_EQ(conversation.size(), c.expectedImages.isEmpty() ? 2 : 3) << c.vision;
        for (int i = 0; i < 2; ++i) {
            // No loop note: repeated screenshots are expected.
            EXPECT_EQ(conversation[i].toObject().value("content").toArray(), c.expectedToolContent) << c.vision;
            EXPECT_EQ(conversation[i].toObject().value("role"), "tool");
        }
        if (!c.expectedImages.isEmpty()) {
            EXPECT_EQ(conversation[2].toObject(), (QJsonObject{{"role", "user"}, {"content", c.expectedImages}}));
        }
    }
}

// contentFor runs one computer call with vision on the anthropic style, where the image block is
// the second element of the tool content, and returns that content.
TEST(ToolCallExecution, ScreenshotFormsAndLookalikes)
{
    const auto contentFor = [&](const QString &result) {
        ScriptedExecutor one([&](const QString &, const QString &, std::stop_token) { return result; });
        ToolCallExecution t({true, LLMWireStyle::anthropic, 45s}, one, {});
        QJsonArray conversation;
        t.runBatch(batch({call("x", "computer", "{}")}), conversation, {});
        return conversation[0].toObject().value("content");
    };
    const auto url = [](const QJsonValue &content) {
        return content.toArray()[1].toObject().value("image_url").toObject().value("url").toString();
    };
    EXPECT_EQ(url(contentFor("[SCREENSHOT:image/jpeg;base64,AAAA]")), "data:image/jpeg;base64,AAAA");
    // With no media type the image defaults to image/png, and with no comma the data part is
    // empty.
    EXPECT_EQ(url(contentFor("[SCREENSHOT:,AAAA]")), "data:image/png;base64,AAAA");
    EXPECT_EQ(url(contentFor("[SCREENSHOT:image/png]")), "data:image/png;base64,");
    EXPECT_EQ(contentFor("[SCREENSHOT:image/png;base64,AAAA]").toArray()[0].toObject().value("text"),
              ToolCallExecution::kScreenshotVisionText);
    // Without its closing bracket the result is a text like any other and the turn goes on.
    const QJsonValue broken = contentFor("[SCREENSHOT:image/png;base64,AAAA");
    EXPECT_TRUE(broken.isString());
    // A screenshot inside a longer text is replaced by the sanitiser's placeholder.
    const QJsonValue inside = contentFor("browser_go ok\n\n[SCREENSHOT:image/png;base64,AAAA]");
    EXPECT_EQ(inside, "browser_go ok\n\n(screenshot delivered separately as image content)");
}

TEST(ToolCallExecution, WatchdogAsksASlowToolToStop)
{
    ScriptedExecutor executor([](const QString &, const QString &, std::stop_token stop) {
        // A tool that honours the request: it waits until asked to stop.
        while (!stop.stop_requested())
            std::this_thread::sleep_for(5ms);
        return QStringLiteral("Error: timed out");
    });
    // After 50ms the watchdog requests a stop on the tool's token. The tool's own error text is
    // then recorded as it is, and the batch still ends done.
    ToolCallExecution tools({false, LLMWireStyle::openAI, 50ms}, executor, {});
    QJsonArray conversation;
    const auto result = tools.runBatch(batch({call("a", "run_command", "{}")}), conversation, {});
    EXPECT_EQ(result.end, ToolCallExecution::BatchEnd::done);
    EXPECT_EQ(contentOf(conversation[0]), "Error: timed out");
}

TEST(ToolCallExecution, QuickToolIsNotAskedToStop)
{
    // Starts true, so the check fails if the tool never runs.
    bool stopSeen = true;
    ScriptedExecutor executor([&](const QString &, const QString &, std::stop_token stop) {
        std::this_thread::sleep_for(20ms);
        stopSeen = stop.stop_requested();
        return QStringLiteral("done");
    });
    // 20ms of work against a 10-second watchdog.
    ToolCallExecution tools({false, LLMWireStyle::openAI, 10s}, executor, {});
    QJsonArray conversation;
    tools.runBatch(batch({call("a", "run_command", "{}")}), conversation, {});
    EXPECT_FALSE(stopSeen);
}

// Stopping the turn from inside the tool also reaches the tool's own token. The batch then ends
// cancelled, the second call never runs, and even the first call's late result is left out of the
// conversation.
TEST(ToolCallExecution, TurnStoppedWhileAToolRuns)
{
    std::stop_source turn;
    ScriptedExecutor executor([&](const QString &, const QString &, std::stop_token stop) {
        turn.request_stop();
        EXPECT_TRUE(stop.stop_requested()); // the tool hears it too
        return QStringLiteral("late result");
    });
    ToolCallExecution tools(textOnly(), executor, {});
    QJsonArray conversation;
    const auto result = tools.runBatch(batch({call("a", "run_task", "{}"), call("b", "run_task", "{}")}), conversation,
                                       turn.get_token());
    EXPECT_EQ(result.end, ToolCallExecution::BatchEnd::cancelled);
    EXPECT_TRUE(conversation.isEmpty());
    EXPECT_EQ(executor.calls().size(), 1u);
}
