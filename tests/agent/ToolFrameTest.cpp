// The executor's frame and the contracts every tool group shares: argument readers, the tool
// call's context, the process tracker, the screenshot marker, and the catalogue's coverage.
#include "ToolTestSupport.h"

#include "agent/ChatTools.h"
#include "agent/ScreenshotMarker.h"
#include "core/Error.h"
#include "llm/LLMTools.h"
#include "support/TestPrinters.h"

#include <QSignalSpy>
#include <QTest>

#include <thread>

using zd::ToolArgs;
using zd::ToolCall;
using zd::ToolTable;

namespace {

// Adds nothing to ToolTest; its run builds an executor for "conversation-1" with the fixture's
// tabs, message editor, tracker and stop token.
class ToolFrame : public zd::test::ToolTest {};

// One row: tool name, raw argument text, and the exact string run must return.
struct FrameCase {
    const char *name;
    const char *arguments;
    const char *expected;
};

TEST_F(ToolFrame, ParsesStrictlyAndMatchesNamesExactly)
{
    ToolTable table;
    // echo returns its "text" argument, or "(none)" when the reader yields nothing. This lets the
    // cases tell a wrong-typed or absent field from a parse failure.
    table.add(QStringLiteral("echo"), [](const ToolArgs &args, const ToolCall &) {
        return args.text(QStringLiteral("text")).value_or(QStringLiteral("(none)"));
    });
    // A thrown zd::Error becomes "Error: " plus its message, and Cancelled becomes "Error:
    // Cancelled", as the last two rows show.
    table.add(QStringLiteral("throws"), [](const ToolArgs &, const ToolCall &) -> QString {
        throw zd::Error(QStringLiteral("Test"), 1, QStringLiteral("it broke"));
    });
    table.add(QStringLiteral("cancelled"),
              [](const ToolArgs &, const ToolCall &) -> QString { throw zd::Cancelled(); });

    // Arguments are parsed before the name is looked up: "nope" with "[]" reports invalid
    // arguments, but with "{}" it reports the unknown tool. Only a JSON object passes; empty text,
    // arrays, bare strings, trailing commas and single quotes all fail. Names match
    // case-sensitively, so "Echo" is unknown.
    const FrameCase cases[] = {
        {"echo", R"({"text":"hi"})", "hi"},
        {"echo", R"({"text":1})", "(none)"},
        {"echo", "{}", "(none)"},
        {"echo", "", "Error: Invalid arguments"},
        {"echo", "[]", "Error: Invalid arguments"},
        {"echo", "\"text\"", "Error: Invalid arguments"},
        {"echo", "not json", "Error: Invalid arguments"},
        {"echo", R"({"text":"hi",})", "Error: Invalid arguments"},
        {"echo", "{'text':'hi'}", "Error: Invalid arguments"},
        {"nope", "[]", "Error: Invalid arguments"},
        {"nope", "{}", "Error: Unknown tool nope"},
        {"Echo", "{}", "Error: Unknown tool Echo"},
        {"", "{}", "Error: Unknown tool "},
        {"throws", "{}", "Error: it broke"},
        {"cancelled", "{}", "Error: Cancelled"},
    };
    // The name and arguments are streamed with each failure so the failing row can be found.
    for (const FrameCase &c : cases)
        EXPECT_EQ(run(table, QString::fromUtf8(c.name), QString::fromUtf8(c.arguments)), QString::fromUtf8(c.expected))
            << c.name << ' ' << c.arguments;
}

TEST_F(ToolFrame, ReadersTreatAnotherTypeAsAbsent)
{
    // Each reader returns nullopt when the value has another JSON type instead of converting it: a
    // numeric string is no integer, and a number or null is no text. An empty string is still
    // text.
    const std::optional<ToolArgs> args = ToolArgs::parse(QStringLiteral(R"({
        "s": "", "digits": "12", "i": 7, "f": 2.0, "half": 2.5, "huge": 1e30, "b": false, "n": null,
        "o": {"k": "v"}, "objs": [{}, {"a": 1}], "mixed": [{}, 1], "strs": ["a", ""], "nums": [1, 2.5],
        "empty": []})"));
    ASSERT_TRUE(args);
    EXPECT_EQ(args->text(QStringLiteral("s")), QString());
    EXPECT_EQ(args->text(QStringLiteral("i")), std::nullopt);
    EXPECT_EQ(args->text(QStringLiteral("n")), std::nullopt);
    EXPECT_EQ(args->integer(QStringLiteral("i")), 7);
    // integer accepts a double only when it is whole and fits: 2.0 gives 2, while 2.5 and 1e30
    // give nullopt.
    EXPECT_EQ(args->integer(QStringLiteral("f")), 2);
    EXPECT_EQ(args->integer(QStringLiteral("half")), std::nullopt);
    EXPECT_EQ(args->integer(QStringLiteral("huge")), std::nullopt);
    EXPECT_EQ(args->integer(QStringLiteral("digits")), std::nullopt);
    EXPECT_EQ(args->boolean(QStringLiteral("b")), false);
    EXPECT_EQ(args->boolean(QStringLiteral("i")), std::nullopt);
    ASSERT_TRUE(args->object(QStringLiteral("o")));
    EXPECT_EQ(args->object(QStringLiteral("o"))->text(QStringLiteral("k")), QStringLiteral("v"));
    // object rejects an array. objects rejects both an array holding a non-object ("mixed") and a
    // plain object.
    EXPECT_EQ(args->object(QStringLiteral("objs")), std::nullopt);
    ASSERT_TRUE(args->objects(QStringLiteral("objs")));
    EXPECT_EQ(args->objects(QStringLiteral("objs"))->at(1).integer(QStringLiteral("a")), 1);
    EXPECT_EQ(args->objects(QStringLiteral("mixed")), std::nullopt);
    EXPECT_EQ(args->objects(QStringLiteral("o")), std::nullopt);
    // texts and numbers need every element to have that one type; an empty string element is kept.
    EXPECT_EQ(args->texts(QStringLiteral("strs")), (QStringList{QStringLiteral("a"), QString()}));
    EXPECT_EQ(args->texts(QStringLiteral("nums")), std::nullopt);
    EXPECT_EQ(args->numbers(QStringLiteral("nums")), (QList<double>{1, 2.5}));
    EXPECT_EQ(args->numbers(QStringLiteral("strs")), std::nullopt);
    // An empty array is a valid, empty list of objects. list accepts an array of any element
    // types, but not an object.
    EXPECT_EQ(args->objects(QStringLiteral("empty"))->size(), 0);
    EXPECT_EQ(args->list(QStringLiteral("mixed"))->size(), 2);
    EXPECT_EQ(args->list(QStringLiteral("o")), std::nullopt);
}

TEST_F(ToolFrame, ToolsSeeTheirTurn)
{
    ToolTable table;
    // The tool reads and writes the tab memory under its own conversation id, and edits the turn's
    // message through editTurnMessage.
    table.add(QStringLiteral("look"), [](const ToolArgs &, const ToolCall &call) {
        const std::optional<qint64> before = call.tabs.tab(call.conversationId);
        call.tabs.setTab(call.conversationId, 42);
        call.editTurnMessage([](const QString &content) { return content + QStringLiteral(" edited"); });
        return call.conversationId + QLatin1Char(' ') + call.installDir() + QLatin1Char(' ') +
               (before ? QString::number(*before) : QStringLiteral("none")) +
               (call.stop.stop_requested() ? QStringLiteral(" stopped") : QString());
    });
    message = QStringLiteral("msg");
    // The first run sees no remembered tab ("none") and no stop request. Afterwards
    // conversation-1's tab is 42, other conversations stay unset, and the editor has appended "
    // edited" to the fixture's message.
    EXPECT_EQ(run(table, QStringLiteral("look"), QStringLiteral("{}")),
              QStringLiteral("conversation-1 ") + installDir + QStringLiteral(" none"));
    EXPECT_EQ(tabs.tab(QStringLiteral("conversation-1")), 42);
    EXPECT_EQ(tabs.tab(QStringLiteral("conversation-2")), std::nullopt);
    EXPECT_EQ(message, QStringLiteral("msg edited"));

    stop.request_stop();
    // After request_stop, the token run passes reaches call.stop. The tab set by the first run is
    // still remembered, so the text ends in "42 stopped".
    EXPECT_TRUE(run(table, QStringLiteral("look"), QStringLiteral("{}")).endsWith(QStringLiteral("42 stopped")));

    // The install directory is read at every use.
    zd::UserDefaults::standard().set(QStringLiteral("setup_install_dir"), QStringLiteral("/elsewhere"));
    EXPECT_TRUE(run(table, QStringLiteral("look"), QStringLiteral("{}")).contains(QStringLiteral(" /elsewhere ")));
    // Without an editor, edits go nowhere.
    zd::ChatToolExecutor quiet(table, zd::ToolTurn{QStringLiteral("c"), tabs});
    // The ToolTurn here has only an id and tab memory, and the stop token is empty. Execution
    // still completes and returns the tool's text.
    EXPECT_FALSE(quiet.execute(QStringLiteral("look"), QStringLiteral("{}"), {}).isEmpty());
}

TEST(ChatToolsCatalogue, HandlesEveryCatalogueTool)
{
    // The program's table handles exactly the tools the model is told about.
    const QSet<QString> catalogue = zd::toolNames(zd::LLM_TOOLS());
    const QStringList handled = zd::ChatTools::standard().names();
    EXPECT_EQ(QSet<QString>(handled.begin(), handled.end()), catalogue);
}

TEST(ProcessTrackerTest, HoldsOneEntryAndClearsOnlyItsOwn)
{
    zd::ProcessTracker tracker;
    QSignalSpy changed(&tracker, &zd::ProcessTracker::changed);
    int terminated = 0;

    // begin returns the id that finish takes. With nullptr as the terminate callback, the entry is
    // named but not running.
    const quint64 query = tracker.begin(QStringLiteral("mysql query"), nullptr);
    EXPECT_EQ(tracker.currentToolName(), QStringLiteral("mysql query"));
    EXPECT_FALSE(tracker.isRunning()); // a query cannot be ended

    const quint64 command = tracker.begin(QStringLiteral("ls -la"), [&] { ++terminated; });
    EXPECT_TRUE(tracker.isRunning());
    // Only one record is kept, and the later begin replaced the query's. finish with the older id
    // therefore leaves the command's record in place.
    tracker.finish(query); // replaced: its end leaves the command's record
    EXPECT_EQ(tracker.currentToolName(), QStringLiteral("ls -la"));

    // cancel calls the current entry's callback once and clears the record. The later
    // finish(command) has nothing left to clear, and a second cancel calls nothing, so terminated
    // stays 1.
    tracker.cancel();
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(tracker.isRunning());
    EXPECT_TRUE(tracker.currentToolName().isEmpty());
    tracker.finish(command);
    tracker.cancel(); // idle: nothing to end
    EXPECT_EQ(terminated, 1);

    // Changes made on a worker reach listeners on the tracker's own thread.
    const int before = int(changed.size());
    // begin and finish on another thread each emit changed. The spy sees the two extra signals
    // only once qWaitFor runs the test thread's event loop to deliver them.
    std::thread([&] { tracker.finish(tracker.begin(QStringLiteral("w"), nullptr)); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return changed.size() >= before + 2; }));
}

// One row: input data, MIME type, and the expected marker, or empty when none is built.
struct MarkerCase {
    const char *data;
    const char *mimeType;
    const char *expected;
};

TEST(ScreenshotMarkerTest, BuildsTheMarkerOnlyForBase64)
{
    // A "data:...;base64," prefix is stripped and whitespace removed. A MIME type that is not a
    // plain image/ subtype (empty, text/html, with parameters, bare "image/") falls back to
    // image/png. Any of these gives an empty string: characters outside standard base64 (']', '-',
    // '_'), empty data, a non-base64 data URL, or an empty payload.
    const MarkerCase cases[] = {
        {"iVBORw0KGgo=", "image/png", "[SCREENSHOT:image/png;base64,iVBORw0KGgo=]"},
        {"/9j/4AAQ", "image/jpeg", "[SCREENSHOT:image/jpeg;base64,/9j/4AAQ]"},
        {"data:image/webp;base64,UklGRg==", "image/webp", "[SCREENSHOT:image/webp;base64,UklGRg==]"},
        {"AAAA", "image/svg+xml", "[SCREENSHOT:image/svg+xml;base64,AAAA]"},
        {"AA\nAA ", "", "[SCREENSHOT:image/png;base64,AAAA]"},
        {"AAAA", "text/html", "[SCREENSHOT:image/png;base64,AAAA]"},
        {"AAAA", "image/png;x=1", "[SCREENSHOT:image/png;base64,AAAA]"},
        {"AAAA", "image/", "[SCREENSHOT:image/png;base64,AAAA]"},
        {"AA]A", "image/png", ""},
        {"AA-_", "image/png", ""},
        {"", "image/png", ""},
        {"data:image/png,AAAA", "image/png", ""},
        {"data:image/png;base64,", "image/png", ""},
    };
    for (const MarkerCase &c : cases)
        EXPECT_EQ(zd::screenshotMarker(QString::fromUtf8(c.data), QString::fromUtf8(c.mimeType)),
                  QString::fromUtf8(c.expected))
            << c.data << ' ' << c.mimeType;
}

} // namespace
