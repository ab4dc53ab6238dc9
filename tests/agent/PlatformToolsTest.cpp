// The platform shortcut tools: argument checks and refusals before any bridge traffic, the
// conversation's tab, and the screenshot appended to the shortcut's answer.
#include "ToolTestSupport.h"

#include "agent/PlatformTools.h"
#include "core/Paths.h"
#include "core/telemetry/Telemetry.h"
#include "support/FakeHttpServer.h"
#include "support/ScriptedBrowser.h"
#include "support/TestPrinters.h"

#include <QJsonArray>

using namespace zd;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

// Every platform test gets a telemetry log in app data and page-knowledge options whose durations
// are all zero, so the shortcuts never sleep.
class PlatformToolsTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        log_ = std::make_unique<Telemetry>(Paths::appDataFile("turns.jsonl"));
        // The six durations are zero; the last member is the telemetry sink the tools write to.
        options_ = {0ms, 0ms, 0ms, 0ms, 0ms, 0ms, log_.get()};
    }

    // A fresh table whose tools hold a pointer to `chrome`, so the client must outlive the table.
    ToolTable tools(InChromeClient &chrome)
    {
        ToolTable table;
        addPlatformTools(table, PlatformToolServices{&chrome, options_});
        return table;
    }

    std::unique_ptr<Telemetry> log_;
    PlatformKnowledge::Options options_;
};

TEST_F(PlatformToolsTest, RefusesBeforeTouchingTheBridge)
{
    // A "bridge" that would count any request.
    FakeHttpServer bridge;
    InChromeClient::Options where;
    where.port = quint16(bridge.port());
    InChromeClient chrome(where);
    const ToolTable table = tools(chrome);

    // A missing platform, an unknown platform and a non-string platform all give the same message
    // for platform_go.
    const QString unknown = "Error: Missing or unknown platform. Use: ebay, amazon, etsy, aliexpress, 1688";
    const std::tuple<const char *, const char *, QString> cases[] = {
        {"platform_go", "{}", unknown},
        {"platform_go", R"({"platform":"Shopify"})", unknown},
        {"platform_go", R"({"platform":5,"task":"orders"})", unknown},
        {"seller_login", "{}", "Error: Missing or unknown platform"},
        {"seller_login", R"({"platform":"shopify"})", "Error: Missing or unknown platform"},
        {"platform_upload_csv", R"({"file_path":"/x.csv"})", "Error: Missing or unknown platform (use ebay or amazon)"},
        {"platform_upload_csv", R"({"platform":"ebay"})",
         "Error: Missing file_path — provide the absolute path to the CSV/TSV file."},
        {"platform_upload_csv", R"({"platform":"ebay","file_path":""})",
         "Error: Missing file_path — provide the absolute path to the CSV/TSV file."},
    };
    // Each argument check must answer with its exact text.
    for (const auto &[name, arguments, expected] : cases)
        EXPECT_EQ(run(table, name, arguments), expected) << name << ' ' << arguments;

    // 1688 pages and sign-in cannot work from here: refused, in Chinese.
    const QString go = run(table, "platform_go", R"({"platform":"1688","task":"orders"})");
    const QString login = run(table, "seller_login", R"({"platform":"1688 采购"})");
    for (const QString &refusal : {go, login}) {
        EXPECT_TRUE(refusal.startsWith("Error: 1688 ")) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains("中国大陆")) << refusal.toStdString();
    }
    EXPECT_NE(go, login);
    // Zero requests proves every refusal above came from the tools' own checks.
    EXPECT_EQ(bridge.requestCount(), 0);

    // Past the checks, the bridge is asked: nobody there.
    EXPECT_EQ(run(table, "platform_go", R"({"platform":"ebay"})"),
              "Error: Zadodeduv in Chrome extension not connected. Please ensure it is installed and shows connected "
              "status.");
    EXPECT_EQ(run(table, "seller_login", R"({"platform":"ebay"})"),
              "Error: Zadodeduv in Chrome extension not connected.");
    EXPECT_EQ(run(table, "platform_upload_csv", R"({"platform":"1688","file_path":"/x.csv"})"),
              "Error: Zadodeduv in Chrome extension not connected.");
    // One request per tool call, and nothing more after the first failure.
    EXPECT_EQ(bridge.requestCount(), 3);
    // A failed shortcut leaves no tab remembered for the conversation.
    EXPECT_EQ(tabs.tab("conversation-1"), std::nullopt);
}

// A browser whose pages open in tab 9 (or the tab asked for) and whose screenshots the test sets.
struct Browser {
    // The default screenshot succeeds. Its data, MIME type and tab context are what the tools
    // append to their answer.
    ExtensionAnswer screenshot = {
        true, QJsonObject{{"screenshot", "iVBORw0KGgo="}, {"mimeType", "image/jpeg"}, {"tabContext", "Tab 9: Orders"}}};

    // open_url echoes the tab asked for, or 9 when none was given. An eval of location.href gives
    // the AliExpress page, and any other eval gives a count of 0. Open tabs are empty, and
    // "computer" returns the screenshot. Any other method fails with its name, so stray calls show
    // up in the answer.
    ExtensionAnswer answer(const ExtensionCall &call) const
    {
        if (call.method == "open_url")
            return {true, QJsonObject{{"tabId", call.params.contains("tabId") ? call.params.value("tabId") : 9},
                                      {"url", call.params.value("url")}}};
        if (call.method == "eval")
            return {true, QJsonObject{{"value", call.expression() == "location.href"
                                                    ? QJsonValue("https://csp.aliexpress.com/")
                                                    : QJsonValue(QJsonObject{{"count", 0}})}}};
        if (call.method == "list_open_tabs")
            return {true, QJsonArray{}};
        if (call.method == "computer")
            return screenshot;
        return ExtensionAnswer::failure("unexpected " + call.method);
    }
};

// Each test gets a real scripted browser built from the source tree. Tests stop early unless it
// reports no problem and its extension connects.
class PlatformToolsBrowserTest : public PlatformToolsTest {
protected:
    void SetUp() override
    {
        PlatformToolsTest::SetUp();
        browser_ = std::make_unique<ScriptedBrowser>(ZD_SOURCE_DIR);
        ASSERT_EQ(browser_->problem(), "");
        ASSERT_TRUE(browser_->connectExtension());
    }

    QString call(const char *name, const char *arguments, const Browser &page)
    {
        // Calls are cleared first, so calls() holds only this run's extension traffic.
        browser_->clearCalls();
        const ToolTable table = tools(browser_->client());
        // The tool runs while `page` answers every extension call it makes.
        return browser_->serve([&](const ExtensionCall &c) { return page.answer(c); },
                               [&] { return run(table, name, arguments); });
    }

    std::unique_ptr<ScriptedBrowser> browser_;
};

TEST_F(PlatformToolsBrowserTest, RemembersTheTabAndAppendsItsScreenshot)
{
    Browser page;
    // The Chinese platform name is accepted and resolves to AliExpress orders, the task used when
    // none is given.
    const QString answer = call("platform_go", R"({"platform":"速卖通"})", page);
    EXPECT_TRUE(
        answer.startsWith("✅ 已成功打开 ALIEXPRESS ORDERS 页面。\nURL: https://csp.aliexpress.com/m_apps/order/list\n"))
        << answer.toStdString();
    // The screenshot is appended as "[SCREENSHOT:<mime>;base64,<data>]" with the tab context on
    // the next line.
    EXPECT_TRUE(answer.endsWith("用英文回复。\n\n[SCREENSHOT:image/jpeg;base64,iVBORw0KGgo=]\nTab 9: Orders"))
        << answer.right(120).toStdString();
    // The tab returned by open_url (9) becomes the conversation's tab.
    EXPECT_EQ(tabs.tab("conversation-1"), 9);
    // The screenshot is taken of that same tab.
    EXPECT_EQ(browser_->calls().last().params, (QJsonObject{{"tabId", 9}, {"action", "screenshot"}}));

    // The remembered tab is the one the next shortcut works in.
    call("platform_go", R"({"platform":"aliexpress","task":"listings"})", page);
    // The second extension call of this run is the page opening, sent to the remembered tab.
    EXPECT_EQ(browser_->calls()[1].method, "open_url");
    EXPECT_EQ(browser_->calls()[1].params.value("tabId"), 9);
}

TEST_F(PlatformToolsBrowserTest, AnswersWithoutAScreenshotWhenThereIsNone)
{
    // The CSV does not exist in the install directory, so the upload stops with this text before
    // any page work.
    const QString missingFile = "Error: 文件不存在: " + installDir + "/none.csv";
    const QString arguments = R"({"platform":"1688","file_path":")" + installDir + R"(/none.csv"})";

    // No tab from the shortcut and none remembered: the text alone, no screenshot asked.
    Browser page;
    // With no tab from the shortcut and none remembered, no screenshot is even requested.
    EXPECT_EQ(call("platform_upload_csv", arguments.toUtf8().constData(), page), missingFile);
    EXPECT_FALSE(browser_->methods().contains("computer"));

    // No tab from the shortcut: the remembered tab is shown, and stays remembered.
    tabs.setTab("conversation-1", 5);
    const QString shown = call("platform_upload_csv", arguments.toUtf8().constData(), page);
    // The screenshot is appended even to an error. Its tab context is appended as the browser gave
    // it ("Tab 9"), although tab 5 was the one shot.
    EXPECT_EQ(shown, missingFile + "\n\n[SCREENSHOT:image/jpeg;base64,iVBORw0KGgo=]\nTab 9: Orders");
    EXPECT_EQ(browser_->calls().last().params.value("tabId"), 5);
    // Showing a remembered tab does not replace or clear it.
    EXPECT_EQ(tabs.tab("conversation-1"), 5);

    // A screenshot that fails, or that carries no image data, leaves the text alone.
    Browser closed;
    // A failed screenshot, for example of a closed tab, leaves the text unchanged.
    closed.screenshot = ExtensionAnswer::failure("No tab with id: 5");
    EXPECT_EQ(call("platform_upload_csv", arguments.toUtf8().constData(), closed), missingFile);
    Browser garbled;
    // Screenshot data that is not base64 is dropped rather than appended.
    garbled.screenshot = {true, QJsonObject{{"screenshot", "not]base64"}}};
    EXPECT_EQ(call("platform_upload_csv", arguments.toUtf8().constData(), garbled), missingFile);
    Browser empty;
    // An answer with no screenshot field at all is ignored the same way.
    empty.screenshot = {true, QJsonObject{{"ok", true}}};
    // Etsy sign-in without credentials names the .env file in the install directory where they
    // belong.
    EXPECT_EQ(call("seller_login", R"({"platform":"etsy"})", empty),
              "Error: etsy 凭据未配置 — 请在 " + installDir + "/etsy/.env 中填写 ETSY_EMAIL 和 ETSY_PASSWORD 后重试。");
}

} // namespace
