// The browser tools against the program's bridge server and client, with the extension
// stand-in answering as the test says: the checks and their order, the texts, and the tab each
// conversation remembers.
#include "ToolTestSupport.h"

#include "agent/BrowserTools.h"
#include "bridge/InChromePageScripts.h"
#include "bridge/RecordJson.h"
#include "core/UserDefaults.h"
#include "support/ScriptedBrowser.h"
#include "support/TestPrinters.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <future>
#include <set>

using namespace zd;
using namespace zd::test;

namespace {

// This is the common reply from tools that need the extension and find it disconnected. Some tools
// word it their own way, as the first test's table shows.
const QString kNotConnected =
    "Error: Zadodeduv in Chrome extension not connected. Check that the extension is running in your browser.";
const QString kNoActiveTab = "Error: No active tab. Use browser_go first.";
const QString kNoUsableTab = "Error: no usable Chrome tab found. Open any non-chrome:// tab first, or call "
                             "browser_go(url) to navigate to one.";
// browser_go and browser_login append this after the diagnostic when they are blocked.
const QString kAdvice = " — 请检查 Zadodeduv in Chrome 扩展是否已在浏览器中连接。勿开启 Puppeteer。";

// The scripted extension returns this for the page-summary script. pageText() renders it, so tests
// compare whole answers.
const QJsonObject kSummary{{"title", "Example Domain"},
                           {"url", "https://example.com/"},
                           {"text", "Example Domain More information"},
                           {"inputs", QJsonArray{}},
                           {"buttons", QJsonArray{"More information (a)"}}};
// One button and no inputs. The action-menu script returns this unless a test replaces
// Browser::menu, and browser_go renders it after its status line.
const QJsonObject kMenu{
    {"buttons", QJsonArray{QJsonObject{{"label", "More information"}, {"tag", "a"}, {"href", "https://iana.org/"}}}},
    {"inputs", QJsonArray{}}};

// The page description readPage() gives for the stand-in's pages.
QString pageText()
{
    return InChromePageScripts::describePage(anyValue(kSummary), QStringLiteral("- tree"));
}

// The extension as a test sets it up: pages open in the tab asked for, else in a new one from
// 100 on; every method answers its field, or fails with "boom" when listed in `failing`.
struct Browser {
    // Methods named here fail with "boom". The check comes before dispatch, so even an unknown
    // method can be made to fail this way.
    std::set<QString> failing;
    // open_url calls without a numeric tabId get 100, then 101, and so on. The closed-tab case
    // depends on this sequence.
    qint64 nextTab = 100;
    QJsonValue menu = kMenu;
    QJsonArray tabs;
    // Returned for any eval whose expression is neither the page summary nor the action menu.
    QJsonValue evalValue = "abc";
    QJsonObject clickByText{{"clicked", "Buy now"}, {"matchCount", 1}};
    QJsonObject fillSubmit;
    QJsonObject computer{{"ok", true}};
    std::optional<qint64> staleTab; // open_url in this tab fails as a closed tab does

    ExtensionAnswer answer(const ExtensionCall &call)
    {
        if (failing.contains(call.method))
            return ExtensionAnswer::failure("boom");
        const QString &m = call.method;
        if (m == "open_url") {
            const QJsonValue tab = call.params.value("tabId");
            if (staleTab && tab == *staleTab)
                return ExtensionAnswer::failure("No tab with id: " + QString::number(*staleTab) + ".");
            // A numeric tabId is echoed back, so navigating in a remembered tab keeps its id.
            // Anything else takes nextTab and advances it.
            return {true, QJsonObject{{"tabId", tab.isDouble() ? tab : QJsonValue(nextTab++)},
                                      {"url", call.params.value("url")},
                                      {"title", "Example Domain"}}};
        }
        if (m == "snapshot")
            return {true, QJsonObject{{"snapshot", "- tree"}}};
        if (m == "eval") {
            // eval answers according to the script it was sent. That way the menu read, the
            // summary read and browser_js each get their own value.
            if (call.expression() == InChromePageScripts::pageSummary())
                return {true, QJsonObject{{"value", kSummary}}};
            if (call.expression() == InChromePageScripts::actionMenu())
                return {true, QJsonObject{{"value", menu}}};
            return {true, QJsonObject{{"value", evalValue}}};
        }
        if (m == "list_open_tabs")
            return {true, tabs};
        if (m == "click")
            return {true, QJsonObject{{"clicked", call.params.value("selector")}}};
        if (m == "click_by_text")
            return {true, clickByText};
        if (m == "fill_submit")
            return {true, fillSubmit};
        if (m == "type")
            return {true, QJsonObject{{"typed", call.params.value("text")}, {"length", 1}}};
        if (m == "computer")
            return {true, computer};
        // Any method not listed fails, so a tool that sends something unexpected shows it in its
        // answer text.
        return ExtensionAnswer::failure("unexpected " + m);
    }
};

// Builds a tab entry for list_open_tabs answers. A null url leaves the key out, as for a tab whose
// address is unknown.
QJsonObject tab(qint64 id, const char *url, bool active = false)
{
    QJsonObject t{{"tabId", id}, {"active", active}};
    if (url)
        t.insert("url", url);
    return t;
}

class BrowserToolsTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        browser_ = std::make_unique<ScriptedBrowser>(ZD_SOURCE_DIR);
        // A non-empty problem() text stops the test before any tool is called.
        ASSERT_EQ(browser_->problem(), "");
    }

    void connect() { ASSERT_TRUE(browser_->connectExtension()); }

    ToolTable tools()
    {
        ToolTable table;
        // A fresh table is built for each call. Opened URLs are appended to opened_ in order
        // instead of going anywhere else.
        addBrowserTools(table,
                        BrowserToolServices{&browser_->client(), UrlOpener([this](const QUrl &url) { opened_ << url; }),
                                            std::chrono::milliseconds(0)});
        return table;
    }

    // One tool call of the conversation, with the extension answering from `page`.
    QString call(const QString &name, const QString &arguments, Browser &page,
                 const QString &conversation = QStringLiteral("conversation-1"))
    {
        // Clearing first makes calls() and methods() show only this call's traffic.
        browser_->clearCalls();
        const ToolTable table = tools();
        // Extension requests are answered from `page` while the executor runs the tool on the
        // other callback, and the tool's answer text is returned.
        return browser_->serve([&](const ExtensionCall &c) { return page.answer(c); },
                               [&] {
                                   // The conversation id selects which remembered tab in `tabs`
                                   // the tool reads and updates.
                                   ChatToolExecutor executor(table, ToolTurn{conversation, tabs, editor(), tracker});
                                   return executor.execute(name, arguments, stop.get_token());
                               });
    }

    std::unique_ptr<ScriptedBrowser> browser_;
    QList<QUrl> opened_;
};

struct ToolCase {
    const char *tool;
    const char *arguments;
    QString expected;
};

TEST_F(BrowserToolsTest, WithoutTheExtensionEachToolSaysSoInItsOwnWordsAfterItsOwnChecks)
{
    // A remembered tab is set so the test can show that disconnected calls leave it untouched.
    tabs.setTab("conversation-1", 7);
    Browser page;
    // The Chinese advice follows the diagnostic of the poll the tool made.
    const QString go = call("browser_go", R"({"url":"https://example.com"})", page);
    EXPECT_EQ(go, "browser_go blocked reason=extension_not_connected diagnostic=" +
                      browser_->client().diagnosticSummary() + kAdvice);
    // The diagnostic comes from the poll the tool made itself.
    EXPECT_TRUE(go.contains("extension.connected=false")) << go.toStdString();
    EXPECT_EQ(call("browser_login", R"({"platform":"etsy"})", page),
              "browser_login blocked reason=extension_not_connected diagnostic=" +
                  browser_->client().diagnosticSummary() + kAdvice);
    EXPECT_EQ(call("browser_status", "{}", page),
              "browser_status diagnostic=" + browser_->client().diagnosticSummary() +
                  "\nisExtensionConnected=false\ninChromeTabId=7");

    // Each disconnected tool uses its own text. The second group shows which tools validate their
    // arguments before checking the connection.
    const ToolCase cases[] = {
        {"browser_read", "{}", kNotConnected},
        {"list_open_tabs", R"({"url_contains":"ebay"})", "Error: Zadodeduv in Chrome extension is not connected."},
        {"browser_click", "{}", kNotConnected},
        {"browser_click", R"({"selector":"#buy"})", kNotConnected},
        {"browser_type", "{}", kNotConnected},
        {"browser_js", "{}", kNotConnected},
        {"browser_click_by_text", R"({"text":"Buy"})",
         "Error: Zadodeduv in Chrome extension is not connected — cannot click by text. Ensure the extension is "
         "installed and the popup shows 'ON'."},
        {"browser_fill_submit", R"({"value":"5"})", "Error: Zadodeduv in Chrome extension is not connected."},
        {"computer", R"({"action":"screenshot","tabId":3})",
         "Error: Zadodeduv in Chrome extension is not connected. Open the extension popup and sign in."},
        // These check their argument before the connection.
        {"browser_click_by_text", R"({"text":""})", "Error: Missing text"},
        {"browser_click_by_text", R"({"text":5})", "Error: Missing text"},
        {"browser_fill_submit", R"({"value":5,"selector":"#q"})", "Error: Missing value"},
        {"computer", R"({"action":["click"]})",
         "Error: computer requires `action` (screenshot, left_click, type, scroll, key, ...)."},
        {"browser_go", R"({"url":42})", "Error: Missing url"},
        {"browser_login", "{}", "Error: Missing platform"},
        {"browser_login", R"({"platform":"eBay"})",
         "Error: Unknown platform 'eBay'. Use: ebay, etsy, amazon, aliexpress, 1688"},
    };
    for (const ToolCase &c : cases)
        EXPECT_EQ(call(c.tool, c.arguments, page), c.expected) << c.tool << ' ' << c.arguments;
    // No case sent anything to the extension.
    EXPECT_EQ(browser_->calls().size(), 0);
    EXPECT_EQ(tabs.tab("conversation-1"), 7);
}

TEST_F(BrowserToolsTest, WithoutARememberedTabOnlyComputerAndReadFindOne)
{
    connect();
    Browser page;
    const ToolCase cases[] = {
        {"browser_click", R"({"selector":"#buy"})", kNoActiveTab},
        {"browser_click_by_text", R"({"text":"Buy"})", kNoActiveTab},
        {"browser_fill_submit", R"({"value":"5","nearLabel":"Qty"})", kNoActiveTab},
        {"browser_type", R"({"selector":"#q","text":"lamp"})", kNoActiveTab},
        {"browser_js", R"({"code":"1"})", kNoActiveTab},
        // The tab is checked before these arguments.
        {"browser_type", "{}", kNoActiveTab},
        {"browser_js", "{}", kNoActiveTab},
        {"browser_fill_submit", R"({"value":"5"})", kNoActiveTab},
        {"browser_click", "{}", kNoActiveTab},
        // Those that look for a tab find none.
        {"computer", R"({"action":"screenshot"})", kNoUsableTab},
        {"browser_read", "{}", "Error: No open tabs found. Use browser_go to navigate first."},
    };
    // With no remembered tab, tools that need one stop before sending anything. computer and
    // browser_read list tabs and find the empty list, so list_open_tabs is the only method that
    // may appear.
    for (const ToolCase &c : cases) {
        EXPECT_EQ(call(c.tool, c.arguments, page), c.expected) << c.tool << ' ' << c.arguments;
        for (const ExtensionCall &sent : browser_->calls())
            EXPECT_EQ(sent.method, "list_open_tabs") << c.tool;
    }
    // nil stands for no remembered tab.
    EXPECT_EQ(call("browser_status", "{}", page),
              "browser_status diagnostic=" + browser_->client().diagnosticSummary() +
                  "\nisExtensionConnected=true\ninChromeTabId=nil");

    // With a tab, the arguments are checked next.
    tabs.setTab("conversation-1", 7);
    // Once a tab is remembered, argument errors come next. Values of the wrong type count as
    // missing.
    const ToolCase next[] = {
        {"browser_click", "{}", "Error: Provide selector or text"},
        {"browser_type", R"({"selector":"#q"})", "Error: Missing selector or text"},
        {"browser_type", R"({"text":"lamp","selector":1})", "Error: Missing selector or text"},
        {"browser_js", R"({"code":true})", "Error: Missing code"},
        {"browser_fill_submit", R"({"value":"5","nearLabel":3})",
         "Error: Provide selector or nearLabel to locate the input."},
    };
    for (const ToolCase &c : next)
        EXPECT_EQ(call(c.tool, c.arguments, page), c.expected) << c.tool << ' ' << c.arguments;
    // None of these argument errors reached the extension.
    EXPECT_TRUE(browser_->calls().isEmpty());
    EXPECT_EQ(tabs.tab("conversation-1"), 7);
}

TEST_F(BrowserToolsTest, AFailedCallEndsInTheErrorsTextAndLeavesTheTabAsItWas)
{
    connect();
    tabs.setTab("conversation-1", 7);
    Browser page;
    // Every method fails, so each answer shows how that tool words an extension failure.
    // browser_click with a text reports click_by_text.
    page.failing = {"open_url", "list_open_tabs", "click",    "click_by_text", "fill_submit",
                    "type",     "eval",           "computer", "snapshot"};
    const ToolCase cases[] = {
        {"browser_go", R"({"url":"https://example.com"})",
         "browser_go error=open_url 调用失败：boom — call browser_status then retry; do NOT ask user to operate "
         "manually."},
        {"browser_login", R"({"platform":"amazon"})",
         "browser_login error platform=amazon reason=open_url 调用失败：boom — call browser_status to diagnose."},
        {"list_open_tabs", "{}", "Error: list_open_tabs 调用失败：boom"},
        {"browser_click", R"({"selector":"#buy"})", "Error: click 调用失败：boom"},
        {"browser_click", R"({"text":"Buy"})", "Error: click_by_text 调用失败：boom"},
        {"browser_click_by_text", R"({"text":"Buy"})", "Error: click_by_text 调用失败：boom"},
        {"browser_fill_submit", R"({"value":"5","selector":"#q"})", "Error: fill_submit 调用失败：boom"},
        {"browser_type", R"({"selector":"#q","text":"lamp"})", "Error: type 调用失败：boom"},
        {"browser_js", R"({"code":"1"})", "Error: eval 调用失败：boom"},
        {"computer", R"({"action":"left_click","tabId":55})", "Error: computer 调用失败：boom"},
        // Reading never fails: what could not be had is left empty.
        {"browser_read", "{}", InChromePageScripts::describePage(std::nullopt, std::nullopt)},
    };
    for (const ToolCase &c : cases)
        EXPECT_EQ(call(c.tool, c.arguments, page), c.expected) << c.tool << ' ' << c.arguments;
    EXPECT_EQ(tabs.tab("conversation-1"), 7);

    // Without a tab, a failed list leaves browser_read with the error and computer with none.
    tabs.setTab("conversation-1", 7);
    EXPECT_EQ(call("browser_read", "{}", page, "conversation-2"), "Error: list_open_tabs 调用失败：boom");
    EXPECT_EQ(call("computer", R"({"action":"screenshot"})", page, "conversation-2"), kNoUsableTab);
    EXPECT_EQ(tabs.tab("conversation-2"), std::nullopt);
}

TEST_F(BrowserToolsTest, AStoppedServerAndAWrongTokenEndInTheirTexts)
{
    connect();
    tabs.setTab("conversation-1", 7);
    Browser page;
    EXPECT_EQ(call("browser_js", R"({"code":"1"})", page), "abc");

    // The client re-reads the token after a poll that reached the server.
    UserDefaults::standard().set(QStringLiteral("inchrome_token"), QStringLiteral("not-the-token"));
    call("browser_status", "{}", page);
    EXPECT_EQ(call("browser_js", R"({"code":"1"})", page), "Error: 令牌无效（401）");
    // Removing the token and polling again puts the client back on the right token before the
    // server stops.
    UserDefaults::standard().remove(QStringLiteral("inchrome_token"));
    call("browser_status", "{}", page);

    // The last poll saw the extension: these trust it and meet a server that has gone.
    browser_->server().stop();
    EXPECT_EQ(call("browser_js", R"({"code":"1"})", page), "Error: zadodeduv-in-chrome 守护进程未运行");
    EXPECT_EQ(call("computer", R"({"action":"key","key":"Enter"})", page), "Error: zadodeduv-in-chrome 守护进程未运行");
    // browser_go checks the connection itself, and its diagnostic shows health=nil because the
    // server no longer answers.
    EXPECT_TRUE(call("browser_go", R"({"url":"https://example.com"})", page)
                    .startsWith("browser_go blocked reason=extension_not_connected diagnostic=[health=nil;"));
    EXPECT_EQ(tabs.tab("conversation-1"), 7);
}

TEST_F(BrowserToolsTest, NavigationRemembersTheTabPerConversation)
{
    connect();
    Browser page;
    // The menu text for kMenu is non-empty, so the comparison below proves it sits between the
    // status line and the page.
    const QString menu = InChromePageScripts::describeActionMenu(anyValue(kMenu));
    ASSERT_FALSE(menu.isEmpty());

    // A new tab for the first conversation: status line, menu, page.
    EXPECT_EQ(call("browser_go", R"({"url":"https://example.com"})", page),
              "browser_go ok url=https://example.com title=Example Domain tabId=100" + menu + "\n\n" + pageText());
    // The menu is read first; the page's two reads go out together.
    QStringList methods = browser_->methods();
    // The calls are open_url, the menu eval on tab 100, then the summary eval and the snapshot.
    // Those last two can arrive in either order, so they are sorted before comparing.
    ASSERT_EQ(methods.size(), 4);
    EXPECT_EQ(methods.mid(0, 2), (QStringList{"open_url", "eval"}));
    EXPECT_EQ(browser_->calls().at(1).expression(), InChromePageScripts::actionMenu());
    EXPECT_EQ(browser_->calls().at(1).params.value("tabId"), 100);
    methods = methods.mid(2);
    methods.sort();
    EXPECT_EQ(methods, (QStringList{"eval", "snapshot"}));
    // A conversation without a tab sends only the url, so the extension hands out 100.
    EXPECT_EQ(browser_->calls().first().params, (QJsonObject{{"url", "https://example.com"}}));
    EXPECT_EQ(tabs.tab("conversation-1"), 100);

    // The second conversation does not reuse it: it reads the active tab and keeps it.
    page.tabs = {tab(3, "https://a.example/"), tab(4, "https://b.example/", true)};
    EXPECT_EQ(call("browser_read", "{}", page, "conversation-2"), pageText());
    EXPECT_EQ(browser_->calls().last().params.value("tabId"), 4);
    EXPECT_EQ(tabs.tab("conversation-2"), 4);
    // None active: the first.
    page.tabs = {tab(3, "https://a.example/"), tab(4, "https://b.example/")};
    call("browser_read", "{}", page, "conversation-3");
    EXPECT_EQ(tabs.tab("conversation-3"), 3);

    // Each conversation navigates in its own tab.
    call("browser_go", R"({"url":"https://example.org"})", page, "conversation-2");
    EXPECT_EQ(browser_->calls().first().params.value("tabId"), 4);
    call("browser_go", R"({"url":"https://example.net"})", page);
    EXPECT_EQ(browser_->calls().first().params.value("tabId"), 100);
    EXPECT_EQ(tabs.tab("conversation-1"), 100);
    EXPECT_EQ(tabs.tab("conversation-2"), 4);

    // A closed tab: opened again without it, and the new tab is remembered.
    page.staleTab = 100;
    EXPECT_TRUE(call("browser_go", R"({"url":"https://example.com/x"})", page).contains(" tabId=101\n\n"));
    EXPECT_EQ(tabs.tab("conversation-1"), 101);

    // No menu (nothing visible, or the script failed): the page follows the status line.
    for (const QJsonValue &noMenu : {QJsonValue(QJsonObject{{"buttons", QJsonArray{}}, {"inputs", QJsonArray{}}}),
                                     QJsonValue(QJsonObject{{"error", "TypeError"}})}) {
        page.menu = noMenu;
        EXPECT_EQ(call("browser_go", R"({"url":"example.com"})", page),
                  "browser_go ok url=example.com title=Example Domain tabId=101\n\n" + pageText());
    }
}

TEST_F(BrowserToolsTest, LoginOpensTheDashboardOfThePlatform)
{
    connect();
    Browser page;
    // The stored channel id is placed into the AliExpress address.
    UserDefaults::standard().set(QStringLiteral("ae_store_channel_id"), QStringLiteral("98765"));
    const std::pair<const char *, const char *> dashboards[] = {
        {"ebay", "https://www.ebay.com/sh/lst/active"},
        {"etsy", "https://www.etsy.com/your/shops/me/dashboard"},
        {"amazon", "https://sellercentral.amazon.com/home"},
        {"aliexpress", "https://csp.aliexpress.com/m_apps/productManage/list-manage?channelId=98765"},
        {"1688", "https://login.1688.com/member/signin.htm"},
    };
    // The first login gets tab 100. Later logins send the remembered 100, which is echoed back, so
    // every answer names tabId 100. Only the url parameter is checked.
    for (const auto &[platform, url] : dashboards) {
        const QString answer = call("browser_login", QStringLiteral(R"({"platform":"%1"})").arg(platform), page);
        EXPECT_EQ(browser_->calls().first().params.value("url"), url);
        EXPECT_EQ(answer, QStringLiteral("browser_login ok platform=%1 tabId=100 url=%2 title=Example Domain\n\n")
                                  .arg(platform, url) +
                              pageText());
    }
    EXPECT_EQ(tabs.tab("conversation-1"), 100);
}

TEST_F(BrowserToolsTest, ListsTabsAsTheExtensionFiltersThem)
{
    connect();
    tabs.setTab("conversation-1", 7);
    Browser page;
    // A tab with only an id shows placeholders for its title and url, and the active tab is marked
    // ACTIVE.
    page.tabs = {QJsonObject{{"tabId", 5}, {"title", "Orders"}, {"url", "https://www.ebay.com/"}, {"active", true}},
                 QJsonObject{{"tabId", 6}}};
    EXPECT_EQ(call("list_open_tabs", R"({"url_contains":"ebay"})", page),
              "Open tabs (2):\n\ntabId: 5 [ACTIVE]\n  title: Orders\n  url: https://www.ebay.com/\n\n"
              "tabId: 6\n  title: (no title)\n  url: (no url)");
    // url_contains is sent as urlContains.
    EXPECT_EQ(browser_->calls().last().params, (QJsonObject{{"urlContains", "ebay"}}));

    page.tabs = {};
    EXPECT_EQ(call("list_open_tabs", R"({"url_contains":"ebay"})", page), "No open tabs found matching 'ebay'.");
    // A non-string filter is dropped: no parameters are sent, and the answer is the plain no-tabs
    // text.
    EXPECT_EQ(call("list_open_tabs", R"({"url_contains":7})", page), "No open tabs found.");
    EXPECT_EQ(browser_->calls().last().params, QJsonObject());
    EXPECT_EQ(tabs.tab("conversation-1"), 7);
}

TEST_F(BrowserToolsTest, ClicksAndSubmitsReportThePageStateAsGroundTruth)
{
    connect();
    tabs.setTab("conversation-1", 7);
    Browser page;

    // A selector wins over a text.
    EXPECT_EQ(call("browser_click", R"({"selector":"#buy","text":"Buy"})", page), "Clicked #buy");
    // With both given, only the selector is sent to click, not the text.
    EXPECT_EQ(browser_->calls().last().params, (QJsonObject{{"tabId", 7}, {"selector", "#buy"}}));

    page.clickByText = {{"clicked", "Buy now"}, {"matchCount", 3}, {"afterSnapshot", QJsonObject{{"title", "Cart"}}}};
    // With several matches the answer says the shortest was picked. tag and a numeric nth are
    // passed on, and the snapshot's title becomes the "Page after click" line.
    EXPECT_EQ(call("browser_click", R"({"text":"Buy","tag":"button","nth":2})", page),
              "Clicked 'Buy now' (3 matches — picked shortest)\nPage after click: Cart");
    EXPECT_EQ(browser_->calls().last().params,
              (QJsonObject{{"tabId", 7}, {"text", "Buy"}, {"tag", "button"}, {"nth", 2}}));
    page.clickByText = {{"clicked", "Buy now"}, {"matchCount", 1}, {"afterSnapshot", QJsonObject{{"url", "u"}}}};
    // A string nth is dropped. An afterSnapshot holding only a url adds no line to the answer.
    EXPECT_EQ(call("browser_click", R"({"text":"Buy","nth":"2"})", page), "Clicked 'Buy now'");
    EXPECT_EQ(browser_->calls().last().params, (QJsonObject{{"tabId", 7}, {"text", "Buy"}}));

    // 350 characters, of which the answer keeps the first 300.
    const QString head(350, QChar('h'));
    // A count of 1 reads "match" and any other count reads "matches", 0 included. An empty
    // afterSnapshot still yields the dialog line. Empty dialogText and pageTextHead lines are
    // omitted.
    const struct {
        QJsonObject result;
        QString expected;
    } clicks[] = {
        {{{"clicked", "Save"}, {"matchCount", 1}}, "Clicked \"Save\" (1 match found)"},
        {{{"clicked", "Save"}, {"matchCount", 2}, {"afterSnapshot", QJsonObject{}}},
         "Clicked \"Save\" (2 matches found)\n\n--- post-click page state (ground truth) ---\nDialog still open: no"},
        {{{"clicked", "Save"},
          {"matchCount", 0},
          {"afterSnapshot", QJsonObject{{"url", "https://x/"},
                                        {"title", "Edit"},
                                        {"dialogOpen", true},
                                        {"dialogText", ""},
                                        {"pageTextHead", head}}}},
         "Clicked \"Save\" (0 matches found)\n\n--- post-click page state (ground truth) ---\nURL: https://x/\n"
         "Title: Edit\nDialog still open: YES\nPage text head: " +
             head.left(300)},
        {{{"clicked", "Save"},
          {"matchCount", 1},
          {"afterSnapshot", QJsonObject{{"dialogOpen", true}, {"dialogText", "Are you sure?"}, {"pageTextHead", ""}}}},
         "Clicked \"Save\" (1 match found)\n\n--- post-click page state (ground truth) ---\nDialog still open: YES\n"
         "Dialog content: Are you sure?"},
    };
    for (const auto &c : clicks) {
        page.clickByText = c.result;
        EXPECT_EQ(call("browser_click_by_text", R"({"text":"Save"})", page), c.expected);
    }
    EXPECT_EQ(browser_->calls().last().params, (QJsonObject{{"tabId", 7}, {"text", "Save"}}));

    // 450 characters, cut to 400 in the fill_submit answer, a longer limit than the click's 300.
    const QString longHead(450, QChar('p'));
    page.fillSubmit = {{"valueSet", "12"},
                       {"clickedLabel", "Save"},
                       {"submitCandidates", 2},
                       {"afterSnapshot", QJsonObject{{"title", "Listing"},
                                                     {"dialogOpen", true},
                                                     {"dialogText", "Price too low"},
                                                     {"pageTextHead", longHead}}}};
    // near_label and submit_text are sent as nearLabel and submitText.
    EXPECT_EQ(call("browser_fill_submit", R"({"value":"12","near_label":"Price","submit_text":"Save"})", page),
              "fill_submit completed.\nValue set: \"12\"\nClicked submit: \"Save\"\n\n--- post-submit page state "
              "(ground truth) ---\nTitle: Listing\nDialog still open: YES — submit likely did not succeed\n"
              "Dialog content: Price too low\nPage text head: " +
                  longHead.left(400));
    EXPECT_EQ(browser_->calls().last().params,
              (QJsonObject{{"tabId", 7}, {"nearLabel", "Price"}, {"value", "12"}, {"submitText", "Save"}}));

    page.fillSubmit = {{"afterSnapshot", QJsonObject{{"dialogOpen", false}}}};
    // nearLabel wins over near_label, and an empty selector and value are still sent. A dialog
    // that is no longer open reads as the submit having closed the modal.
    EXPECT_EQ(call("browser_fill_submit", R"({"value":"","selector":"","nearLabel":"Qty","near_label":"Price"})", page),
              "fill_submit completed.\n\n--- post-submit page state (ground truth) ---\n"
              "Dialog still open: no (submit closed the modal)");
    EXPECT_EQ(browser_->calls().last().params,
              (QJsonObject{{"tabId", 7}, {"selector", ""}, {"nearLabel", "Qty"}, {"value", ""}}));
    // An empty result gives only the completion line.
    page.fillSubmit = {};
    EXPECT_EQ(call("browser_fill_submit", R"({"value":"1","selector":"#q","submitText":1})", page),
              "fill_submit completed.");
}

TEST_F(BrowserToolsTest, TypesWithSubmitOnlyForABoolean)
{
    connect();
    tabs.setTab("conversation-1", 7);
    Browser page;
    // Only a JSON true submits. The string "true" and the number 1 both send false.
    const std::pair<const char *, bool> cases[] = {
        {R"({"selector":"#q","text":"lamp"})", false},
        {R"({"selector":"#q","text":"lamp","submit":"true"})", false},
        {R"({"selector":"#q","text":"lamp","submit":1})", false},
        {R"({"selector":"#q","text":"lamp","submit":true})", true},
    };
    for (const auto &[arguments, submit] : cases) {
        EXPECT_EQ(call("browser_type", arguments, page), "Typed into #q");
        EXPECT_EQ(browser_->calls().last().params,
                  (QJsonObject{{"tabId", 7}, {"selector", "#q"}, {"text", "lamp"}, {"submit", submit}}))
            << arguments;
    }
}

TEST_F(BrowserToolsTest, ScriptValuesComeBackAsTextOrCompactJson)
{
    connect();
    tabs.setTab("conversation-1", 7);
    Browser page;
    // Strings come back raw and null as empty text. Large integers are printed in full. Objects
    // and arrays come back as compact JSON with sorted keys and escaped slashes, and nulls inside
    // them become empty strings.
    const std::pair<QJsonValue, QString> cases[] = {
        {"abc", "abc"},
        {"a/b \"q\"", "a/b \"q\""},
        {42, "42"},
        {qint64(12345678901), "12345678901"},
        {3.5, "3.5"},
        {true, "true"},
        {QJsonValue::Null, ""},
        {QJsonObject{{"url", "https://x.example/a"}, {"n", 2}, {"list", QJsonArray{1.5, false, QJsonValue::Null}}},
         R"({"list":[1.5,false,""],"n":2,"url":"https:\/\/x.example\/a"})"},
        {QJsonArray{"a/b", 3}, R"(["a\/b",3])"},
    };
    for (const auto &[value, expected] : cases) {
        page.evalValue = value;
        EXPECT_EQ(call("browser_js", R"({"code":"document.title"})", page), expected);
    }
    EXPECT_EQ(browser_->calls().last().params, (QJsonObject{{"tabId", 7}, {"expression", "document.title"}}));
}

TEST_F(BrowserToolsTest, ComputerChoosesItsTabAndRemembersIt)
{
    connect();
    Browser page;
    const QJsonArray marketplace{tab(1, "chrome://newtab/", true), tab(2, "https://www.ebay.com/")};
    const struct {
        QJsonArray tabs;
        std::optional<qint64> chosen;
    } lists[] = {
        {marketplace, 2},
        {{tab(1, "https://a.example/"), tab(2, "https://b.example/", true)}, 2},
        {{tab(1, "chrome-extension://abc/popup.html", true), tab(2, "https://b.example/")}, 1},
        {{tab(1, "chrome://settings/", true), tab(2, "chrome-extension://abc/p.html"), tab(3, nullptr)}, 3},
        {{tab(1, "chrome://newtab/", true), tab(2, "chrome-extension://abc/p.html")}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto &l : lists) {
        page.tabs = l.tabs;
        // A separate conversation per list keeps one case's remembered tab from deciding the next.
        const QString conversation = "list-" + QString::number(&l - lists);
        const QString answer = call("computer", R"({"action":"left_click"})", page, conversation);
        EXPECT_EQ(tabs.tab(conversation), l.chosen) << conversation.toStdString();
        if (l.chosen) {
            EXPECT_EQ(answer, "Done (action: left_click)");
            EXPECT_EQ(browser_->calls().last().params, (QJsonObject{{"tabId", *l.chosen}, {"action", "left_click"}}));
        } else {
            EXPECT_EQ(answer, kNoUsableTab);
        }
    }

    // A given tab wins over the memory, and is remembered; then the memory wins over the list.
    page.tabs = marketplace;
    tabs.setTab("conversation-1", 7);
    call("computer", R"({"action":"scroll","tabId":55})", page);
    EXPECT_EQ(browser_->calls().last().params.value("tabId"), 55);
    EXPECT_EQ(tabs.tab("conversation-1"), 55);
    // A string tabId is ignored. The remembered 55 is used, and no tab list is requested.
    call("computer", R"({"action":"scroll","tabId":"9"})", page);
    EXPECT_EQ(browser_->methods(), QStringList{"computer"});
    EXPECT_EQ(browser_->calls().last().params.value("tabId"), 55);
}

TEST_F(BrowserToolsTest, ComputerReadsPointsAndAnswersWithTheResult)
{
    connect();
    tabs.setTab("conversation-1", 7);
    Browser page;
    // A coordinate needs an array of at least two values. Only the first two are sent, with
    // non-numbers sent as 0. Text, key and scroll fields of the wrong type are dropped.
    const std::pair<const char *, QJsonObject> points[] = {
        {R"("coordinate":[120,45.5])", {{"coordinate", QJsonArray{120, 45.5}}}},
        {R"("coordinate":[7])", {}},
        {R"("coordinate":"10,20")", {}},
        {R"("coordinate":[1,"2",3])", {{"coordinate", QJsonArray{1, 0}}}},
        {R"("coordinate":[null,true])", {{"coordinate", QJsonArray{0, 0}}}},
        {R"("coordinate":[1,2],"end_coordinate":[300.25,400])",
         {{"coordinate", QJsonArray{1, 2}}, {"end_coordinate", QJsonArray{300.25, 400}}}},
        {R"("text":"hi","key":"ctrl+c","scroll_direction":"down","scroll_amount":5)",
         {{"text", "hi"}, {"key", "ctrl+c"}, {"scroll_direction", "down"}, {"scroll_amount", 5}}},
        {R"("text":1,"key":null,"scroll_direction":2,"scroll_amount":"5")", {}},
    };
    for (const auto &[arguments, sent] : points) {
        EXPECT_EQ(call("computer", QStringLiteral(R"({"action":"left_click_drag",%1})").arg(arguments), page),
                  "Done (action: left_click_drag)");
        QJsonObject expected = sent;
        expected.insert("tabId", 7);
        expected.insert("action", "left_click_drag");
        EXPECT_EQ(browser_->calls().last().params, expected) << arguments;
    }

    // A screenshot answers with a marker holding the mime type (image/png when none is given) and
    // the data, followed by tabContext. ok false gives the Done text. A result text wins when no
    // valid screenshot is present, and other actions return their result even beside a screenshot.
    const struct {
        const char *action;
        QJsonObject result;
        QString expected;
    } results[] = {
        {"screenshot",
         {{"ok", true}, {"screenshot", "/9j/4AAQ"}, {"mimeType", "image/jpeg"}, {"tabContext", "Tab 7: Orders"}},
         "[SCREENSHOT:image/jpeg;base64,/9j/4AAQ]\nTab 7: Orders"},
        {"screenshot", {{"screenshot", "iVBORw0KGgo="}}, "[SCREENSHOT:image/png;base64,iVBORw0KGgo=]\n"},
        {"screenshot", {{"ok", false}}, "Done (action: screenshot)"},
        {"screenshot", {{"result", "no capture"}}, "no capture"},
        {"screenshot", {{"screenshot", "not base64!"}, {"result", "odd"}}, "odd"},
        {"left_click", {{"result", "clicked at (1, 2)"}, {"screenshot", "iVBORw0KGgo="}}, "clicked at (1, 2)"},
        {"zoom", {{"ok", false}}, "Done (action: zoom)"},
    };
    for (const auto &r : results) {
        page.computer = r.result;
        EXPECT_EQ(call("computer", QStringLiteral(R"({"action":"%1"})").arg(r.action), page), r.expected);
    }
}

TEST_F(BrowserToolsTest, OpenUrlHandsOnlyWebAddressesToTheDesktopWithoutWaiting)
{
    Browser page;
    // The opening is queued to this (the application's) thread, which serves no events until
    // the tool has answered on its worker: a tool that waited for the opening would not answer.
    // (Serving the extension meanwhile, as call() does, could run the opening before the answer
    // is seen here.)
    const ToolTable table = tools();
    ChatToolExecutor executor(table, ToolTurn{QStringLiteral("conversation-1"), tabs, editor(), tracker});
    // The tool runs on a worker thread while this thread serves no events.
    std::future<QString> answer = std::async(std::launch::async, [&] {
        return executor.execute(QStringLiteral("open_url"), R"({"url":"https://example.com/a b"})", stop.get_token());
    });
    EXPECT_EQ(answer.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    // The answer arrived before the queued opening ran.
    EXPECT_TRUE(opened_.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !opened_.isEmpty(); }));
    EXPECT_EQ(answer.get(), "Opened https://example.com/a b in default browser.");
    // The space is percent-encoded in the URL handed to the opener.
    EXPECT_EQ(opened_, QList<QUrl>{QUrl("https://example.com/a%20b")});

    // All of these are refused: a missing, empty or non-string url, a non-web scheme, an https
    // address with no host, and an address with no scheme.
    for (const char *refused : {R"({})", R"({"url":""})", R"({"url":5})", R"({"url":"file:///etc/passwd"})",
                                R"j({"url":"javascript:alert(1)"})j", R"({"url":"ftp://example.com/"})",
                                R"({"url":"https://"})", R"({"url":"example.com"})"})
        EXPECT_EQ(call("open_url", refused, page), "Error: Invalid URL") << refused;
    // Processing events now would run any opening a refused call had queued. The count stays at
    // the one earlier opening.
    QCoreApplication::processEvents();
    EXPECT_EQ(opened_.size(), 1);
    // open_url never contacts the extension.
    EXPECT_TRUE(browser_->calls().isEmpty());
}

} // namespace
