/*
 * Table-driven checks of the text tool-call parser: each reply in kCases goes through
 * extractMarkdownToolCalls with the set of known tool names, and must yield either nothing or
 * exactly one call record whose id shape, type, function name and arguments text match the row.
 * Arguments are normally compared as parsed JSON values, so key order and spacing do not matter,
 * while rows flagged exactText compare the text byte for byte. Further tests pin that a run_task
 * JSON block needs run_task among the known names, that makeToolCall draws a new id each time, and
 * how sanitizeToolResult replaces screenshot markers and truncates long results.
 */
#include "llm/LLMTools.h"
#include "llm/TextToolCallParser.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Built once, on first use, from the full tool list and shared by every test, so all cases are
// judged against the same set of names.
const QSet<QString> &known()
{
    static const QSet<QString> names = toolNames(LLM_TOOLS());
    return names;
}

// One row of the parser table; when tool is null the reply must yield no call and arguments is
// never read.
struct Case {
    const char *name;
    const char *reply;
    const char *tool;       // nullptr: no call
    const char *arguments;  // the expected arguments as JSON (compared as values)
    bool exactText = false; // the arguments must be this text, byte for byte
};

// The arguments text must be valid JSON whose value equals the expected one.
void expectArguments(const QString &actual, const char *expected, bool exactText, const char *name)
{
    // Word-form rows keep the arguments as the reply wrote them, for example with a space after
    // the colon, which a comparison of values would not notice.
    if (exactText) {
        EXPECT_EQ(actual, QString::fromUtf8(expected)) << name;
        return;
    }
    const QJsonDocument got = QJsonDocument::fromJson(actual.toUtf8());
    const QJsonDocument want = QJsonDocument::fromJson(expected);
    // A malformed expectation also parses to a null document and would compare equal to a
    // malformed result, so it is rejected before the comparison.
    ASSERT_FALSE(want.isNull()) << name << ": bad expectation";
    EXPECT_EQ(got, want) << name << ": got " << actual.toStdString();
}

// The rows spell out the parser's rules. A call must start its line with a letter. A placeholder
// such as [x, y], <input> or a your_ value rejects the whole reply. None and null arguments are
// left out, and an unquoted True stays text. An integer too large for an int becomes a double
// (twenty digits give 1e20). A run_task JSON block is preferred over an earlier call, and
// otherwise the first call wins.
const Case kCases[] = {
    {"fenced call", "Let me look.\n```\ncomputer(action=\"screenshot\")\n```", "computer",
     R"({"action":"screenshot"})"},
    {"fence with language tag and comment", "```python\n# take a look\n\n  browser_go(url=\"https://ebay.com\")\n```",
     "browser_go", R"({"url":"https://ebay.com"})"},
    {"bare line", "OK.\nplatform_go(platform=\"ebay\", task=\"orders\")", "platform_go",
     R"({"platform":"ebay","task":"orders"})"},
    {"words before the call", "I will now platform_go(platform=\"ebay\", task=\"orders\")", nullptr, nullptr},
    {"line not starting with a letter", "1. computer(action=\"screenshot\")", nullptr, nullptr},
    {"array argument", "computer(action=\"left_click\", coordinate=[423, 318])", "computer",
     R"({"action":"left_click","coordinate":[423,318]})"},
    {"nested array", "computer(action=\"left_click_drag\", coordinate=[[1, 2], [3]])", "computer",
     R"({"action":"left_click_drag","coordinate":[[1,2],[3]]})"},
    {"array that is not JSON is dropped", "computer(action=\"key\", coordinate=[a, b])", "computer",
     R"({"action":"key"})"},
    {"placeholder coordinate", "computer(action=\"left_click\", coordinate=[x, y])", nullptr, nullptr},
    {"placeholder angle bracket", "browser_type(selector=\"<input>\", text=\"a\")", nullptr, nullptr},
    {"placeholder your_", "web_fetch(url=\"your_url\")", nullptr, nullptr},
    {"typed bare values", "run_task(task_name=\"ebay-csv-gen\", limit=5, dry_run=true)", "run_task",
     R"({"task_name":"ebay-csv-gen","limit":5,"dry_run":true})"},
    {"float, None, null, capital True", "read_file(path='a.ts', offset=5.5, limit=None, x=null, y=True, z=false)",
     "read_file", R"({"path":"a.ts","offset":5.5,"y":"True","z":false})"},
    {"negative and huge integers", "read_file(path=\"a\", offset=-3, limit=99999999999999999999)", "read_file",
     R"({"path":"a","offset":-3,"limit":1e20})"},
    {"not a number stays text", "read_file(path=\"a\", offset=nan)", "read_file", R"({"path":"a","offset":"nan"})"},
    {"object argument read to its closing brace",
     "run_task(task_name=\"task4-translate\", args={\"limit\": 5, \"category\": \"rings, bands\", \"x\": {\"y\": "
     "\"}\"}})",
     "run_task", R"({"task_name":"task4-translate","args":{"limit":5,"category":"rings, bands","x":{"y":"}"}}})"},
    {"object that is not JSON falls back to a bare value", "run_task(task_name=\"sync-brands\", args={limit: 5, b})",
     "run_task", R"({"task_name":"sync-brands","args":"{limit: 5","b":"}"})"},
    {"escaped quote kept as written", R"(browser_type(selector="#q", text="say \"hi\"", n=1))", "browser_type",
     R"({"selector":"#q","text":"say \\\"hi\\\"","n":1})"},
    {"single quotes and spaces around =", "browser_click_by_text(text = 'Save', nth = 1)", "browser_click_by_text",
     R"({"text":"Save","nth":1})"},
    {"key repeated keeps the last", "open_url(url=\"a\", url=\"b\")", "open_url", R"({"url":"b"})"},
    {"no arguments", "browser_read()", "browser_read", "{}"},
    {"unknown tool", "```\nfly_to_moon(speed=1)\n```", nullptr, nullptr},
    {"word form alone", "```\nbrowser_read\n```", "browser_read", "{}", true},
    {"word form with JSON kept as written", "```\nbrowser_click_by_text {\"text\": \"Save\"}\n```",
     "browser_click_by_text", "{\"text\": \"Save\"}", true},
    {"word form with other text", "```\nbrowser_read now please\n```", "browser_read", "{}", true},
    {"only the first line of a block is tried", "```\nnot a call\nbrowser_read\n```", nullptr, nullptr},
    {"a later call line is found by the bare walk", "```\nnot a call\nbrowser_go(url=\"https://x.test\")\n```",
     "browser_go", R"({"url":"https://x.test"})"},
    {"block without a closing fence", "Here:\n```\nbrowser_go(url=\"https://x.test\")", "browser_go",
     R"({"url":"https://x.test"})"},
    {"CR LF line ends", "```\r\ncomputer(action=\"screenshot\")\r\n```\r\n", "computer", R"({"action":"screenshot"})"},
    {"run_task JSON block", "```json\n{\"task_name\": \"task4-translate\", \"args\": {\"limit\": 3}, \"why\": 1}\n```",
     "run_task", R"({"task_name":"task4-translate","args":{"limit":3}})"},
    {"run_task JSON block with text args", "```\n{\"task_name\": \"sync-brands\", \"args\": \"limit=3\"}\n```",
     "run_task", R"({"task_name":"sync-brands"})"},
    {"run_task JSON block with empty name", "```\n{\"task_name\": \"\"}\n```", nullptr, nullptr},
    {"run_task JSON block wins over an earlier call", "browser_read()\n```\n{\"task_name\": \"sync-brands\"}\n```",
     "run_task", R"({"task_name":"sync-brands"})"},
    {"two calls give the first", "```\nbrowser_read\n```\n```\ncomputer(action=\"screenshot\")\n```", "browser_read",
     "{}", true},
    {"plain prose", "The listing is done. Anything else?", nullptr, nullptr},
    {"empty reply", "", nullptr, nullptr},
};

} // namespace

// The ASSERTs inside the loop end the whole test, so the rows after one with the wrong call count
// are not checked.
TEST(TextToolCalls, Cases)
{
    // The digits of an id differ per call, so only its shape is checked: mkd_ and twelve
    // upper-case hex digits.
    static const QRegularExpression idForm(QStringLiteral("^mkd_[0-9A-F]{12}$"));
    for (const Case &c : kCases) {
        const QJsonArray calls = TextToolCallParser::extractMarkdownToolCalls(QString::fromUtf8(c.reply), known());
        if (!c.tool) {
            // Printing the calls as JSON shows what was found where nothing should have been.
            EXPECT_TRUE(calls.isEmpty()) << c.name << ": " << QJsonDocument(calls).toJson().toStdString();
            continue;
        }
        ASSERT_EQ(calls.size(), 1) << c.name;
        const QJsonObject call = calls[0].toObject();
        EXPECT_TRUE(idForm.match(call.value("id").toString()).hasMatch()) << c.name;
        EXPECT_EQ(call.value("type"), "function") << c.name;
        const QJsonObject function = call.value("function").toObject();
        EXPECT_EQ(function.value("name").toString(), QLatin1String(c.tool)) << c.name;
        // The arguments travel as a JSON string holding JSON text, not as a nested object.
        ASSERT_TRUE(function.value("arguments").isString()) << c.name;
        expectArguments(function.value("arguments").toString(), c.arguments, c.exactText, c.name);
    }
}

// The same reply gives one call with the full tool list and none when only browser_read is known,
// so the JSON block form depends on run_task being in the known set.
TEST(TextToolCalls, RunTaskJsonNeedsRunTaskToBeKnown)
{
    const QString reply = QStringLiteral("```\n{\"task_name\": \"sync-brands\"}\n```");
    EXPECT_EQ(TextToolCallParser::extractMarkdownToolCalls(reply, known()).size(), 1);
    EXPECT_TRUE(TextToolCallParser::extractMarkdownToolCalls(reply, {QStringLiteral("browser_read")}).isEmpty());
}

// Two records with identical name and arguments must still carry different ids.
TEST(TextToolCalls, FreshIdEveryTime)
{
    const auto a = TextToolCallParser::makeToolCall(QStringLiteral("browser_read"), QStringLiteral("{}"));
    const auto b = TextToolCallParser::makeToolCall(QStringLiteral("browser_read"), QStringLiteral("{}"));
    EXPECT_NE(a.value("id"), b.value("id"));
}

// The boolean chooses the placeholder: true gives the image-content text, false the text-only
// text, once for each marker.
TEST(SanitizeToolResult, ScreenshotsAndLength)
{
    // The Base64 data may contain a newline and the whole bracket still counts as one marker.
    const QString shot = QStringLiteral("[SCREENSHOT:image/png;base64,iVBORw0K\nGgo=]");
    EXPECT_EQ(TextToolCallParser::sanitizeToolResult(QStringLiteral("before ") + shot + QStringLiteral(" after"), true),
              QStringLiteral("before (screenshot delivered separately as image content) after"));
    EXPECT_EQ(
        TextToolCallParser::sanitizeToolResult(shot + shot, false),
        QStringLiteral("(screenshot taken — current model is text-only; use the structured data above)").repeated(2));
    // Data with a character outside Base64 is not a screenshot marker.
    const QString odd = QStringLiteral("[SCREENSHOT:image/png;base64,abc$def]");
    EXPECT_EQ(TextToolCallParser::sanitizeToolResult(odd, true), odd);

    // 8000 characters is the limit: exactly 8000 come back unchanged, while 8001 are cut to 8000
    // and followed by a note giving how many were dropped.
    const QString exact(8000, QLatin1Char('x'));
    EXPECT_EQ(TextToolCallParser::sanitizeToolResult(exact, true), exact);
    EXPECT_EQ(TextToolCallParser::sanitizeToolResult(exact + QLatin1Char('y'), true),
              exact + QStringLiteral("\n\n[…truncated 1 chars — full response was too large for the model's context "
                                     "window]"));
    // Characters as a reader counts them: 8000 flags of two code points each are not cut.
    const QString flag = QStringLiteral("🇨🇳");
    // Each flag is four UTF-16 units, so these 8000 flags are 32000 units, yet they sit exactly at
    // the limit.
    const QString flags = flag.repeated(8000);
    EXPECT_EQ(TextToolCallParser::sanitizeToolResult(flags, true), flags);
    // Two more letters make 8002 characters; the cut keeps every flag whole and reports 2 dropped.
    const QString cut = TextToolCallParser::sanitizeToolResult(flags + QStringLiteral("ab"), true);
    EXPECT_TRUE(cut.startsWith(flags + QStringLiteral("\n\n[…truncated 2 chars"))) << cut.right(100).toStdString();
}
