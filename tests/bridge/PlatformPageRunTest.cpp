// The back-office page run end to end: the program's bridge server and client, with the Node.js
// stand-in playing a browser whose pages the test describes.
#include "bridge/PlatformExtractor.h"
#include "bridge/PlatformHosts.h"
#include "bridge/PlatformKnowledge.h"
#include "bridge/PlatformPageScripts.h"
#include "bridge/PlatformSteps.h"
#include "core/Paths.h"
#include "core/telemetry/Telemetry.h"
#include "support/ScriptedBrowser.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <thread>

using namespace zd;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

// The orders address for Platform::ebay. Tests compare both the open_url calls and the result text
// against it, so it has to match the address PlatformKnowledge builds character for character.
const QString kOrdersUrl = "https://" + QLatin1String(PlatformHosts::kEbayWeb) + "/sh/ord/?filter=status:ALL_ORDERS";
// The seller-center origin. The store-channel cases append each expected path and query to it.
const QString kSellerCenter = "https://" + QLatin1String(PlatformHosts::kAliExpressSellerCenter);

// The browser the test describes: tabs to list, the address each tab lands on, and what the
// page scripts give.
struct Browser {
    // Returned unchanged as the list_open_tabs answer unless listingFails is set.
    QJsonArray openTabs;
    bool listingFails = false;
    bool openFails = false;
    // When open_url comes without a tabId, this tab is recorded and reported. That is why runs
    // given no tab expect outcome.tabId to be 9.
    qint64 newTab = 9;            // the tab a page without a tab opens in
    // An eval of location.href returns this entry, or opened[tab] when there is none. An entry
    // makes a tab appear to have been redirected; no entry means it stayed where it was opened.
    QMap<qint64, QString> landed; // location.href per tab; none: the address opened
    // The answer to every eval that is neither location.href nor the snapshot script, which covers
    // the platform's extractor script.
    QJsonValue extraction = QJsonObject{{"format", "text"}, {"text", "page"}};
    // Sent as the eval value of the snapshot script. Tests pass compact JSON text, non-JSON text
    // or a non-string value to exercise the parsing.
    QJsonValue snapshot = QString::fromUtf8(R"({"rowCount":0})");
    bool snapshotFails = false;
    // Filled by open_url, so a later location.href eval on the same tab falls back to the address
    // last opened there.
    QMap<qint64, QString> opened; // the last address opened per tab

    // Dispatches on call.method. Any method the run is not expected to use fails with "unexpected
    // <method>", which makes a stray call visible in the outcome.
    ExtensionAnswer answer(const ExtensionCall &call)
    {
        if (call.method == "list_open_tabs")
            return listingFails ? ExtensionAnswer::failure("tabs unavailable") : ExtensionAnswer{true, openTabs};
        if (call.method == "open_url") {
            if (openFails)
                return ExtensionAnswer::failure("navigation blocked");
            // An explicit tabId reuses that tab; otherwise the page opens in newTab, as a fresh
            // tab would.
            const qint64 tab = call.params.contains("tabId") ? call.params.value("tabId").toInteger() : newTab;
            opened[tab] = call.params.value("url").toString();
            return {true, QJsonObject{{"tabId", tab}, {"url", opened[tab]}}};
        }
        if (call.method == "eval") {
            const qint64 tab = call.params.value("tabId").toInteger();
            const QString expression = call.expression();
            // location.href is checked first, then an exact text match with
            // PlatformPageScripts::snapshot(). Anything else is treated as the extractor, so the
            // extractor's text needs no match here.
            if (expression == "location.href")
                return {true, QJsonObject{{"value", landed.value(tab, opened.value(tab))}}};
            if (expression == PlatformPageScripts::snapshot())
                return snapshotFails ? ExtensionAnswer::failure("snapshot failed")
                                     : ExtensionAnswer{true, QJsonObject{{"value", snapshot}}};
            return {true, QJsonObject{{"value", extraction}}};
        }
        return ExtensionAnswer::failure("unexpected " + call.method);
    }
};

// Each test gets a fresh temporary home, a scripted browser with its extension connected, and a
// telemetry log at turns.jsonl under the app data directory.
class PlatformPageRun : public TempHomeTest {
protected:
    void SetUp() override
    {
        browser_ = std::make_unique<ScriptedBrowser>(ZD_SOURCE_DIR);
        // SetUp aborts the test if the scripted browser reports a problem or the extension cannot
        // connect. This keeps every test from running against a half-started browser.
        ASSERT_EQ(browser_->problem(), "");
        ASSERT_TRUE(browser_->connectExtension());
        log_ = std::make_unique<Telemetry>(Paths::appDataFile("turns.jsonl"));
        // With a zero wait, runs do not sleep between navigation and page reads.
        options_.pageWait = 0ms;
        // options_ holds only a raw pointer. log_ owns the Telemetry and lives as long as the
        // fixture, which outlasts every run.
        options_.telemetry = log_.get();
    }

    // serve answers each extension call through page.answer while the second lambda drives
    // PlatformKnowledge::run on the client. page is captured by reference, so its opened map
    // carries over from open_url to the later evals of the same run.
    PlatformOutcome run(Platform platform, PlatformTask task, std::optional<qint64> tab, Browser &page)
    {
        return browser_->serve(
            [&](const ExtensionCall &call) { return page.answer(call); },
            [&] { return PlatformKnowledge::run(platform, task, browser_->client(), tab, {}, options_); });
    }

    // The addresses open_url was asked for, with the tab when one was given.
    QStringList openings() const
    {
        QStringList out;
        // Calls accumulate across runs within one test. Tests with several runs call clearCalls
        // before checking, or they would see earlier openings. An entry looks like the orders
        // address followed by " in 5".
        for (const ExtensionCall &call : browser_->calls())
            if (call.method == "open_url")
                out << call.params.value("url").toString() +
                           (call.params.contains("tabId")
                                ? " in " + QString::number(call.params.value("tabId").toInteger())
                                : QString());
        return out;
    }

    // flush comes first so buffered records reach the file before it is read. Each non-empty line
    // is parsed as one JSON object, and a file that cannot be opened yields an empty list.
    QList<QJsonObject> probes()
    {
        log_->flush();
        QFile file(log_->logPath());
        QList<QJsonObject> records;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    records << QJsonDocument::fromJson(line).object();
        return records;
    }

    std::unique_ptr<ScriptedBrowser> browser_;
    std::unique_ptr<Telemetry> log_;
    PlatformKnowledge::Options options_;
};

TEST_F(PlatformPageRun, RefusesWithoutTheExtensionOrAPage)
{
    // Closing the extension peer makes the bridge server see the extension as gone.
    ASSERT_TRUE(browser_->peers().run({{"cmd", "close"}, {"name", "extension"}}));
    ASSERT_TRUE(browser_->peers().waitEvent("closed", "extension", 10s));
    // The server learns of the close on its own thread: poll until it has.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // do-while refreshes at least once. The loop gives up after ten seconds, so a server that
    // never notices the close cannot hang the test.
    do {
        browser_->client().refreshHealth();
    } while (browser_->client().isExtensionConnected() && std::chrono::steady_clock::now() < deadline);
    Browser page;
    // Even with tab 4 given, the refusal reports no tab and sends no call to the browser.
    const PlatformOutcome offline = run(Platform::ebay, PlatformTask::orders, 4, page);
    EXPECT_TRUE(offline.result.startsWith("DIRECT_ANSWER:⚠️ Zadodeduv in Chrome 扩展未连接\n\n"));
    EXPECT_EQ(offline.tabId, std::nullopt);
    EXPECT_TRUE(browser_->calls().isEmpty());

    // Reconnecting shows that the second refusal comes from the unknown platform task, not from
    // the missing extension.
    ASSERT_TRUE(browser_->connectExtension());
    const PlatformOutcome noPage = run(Platform::etsy, PlatformTask::upload, 4, page);
    EXPECT_EQ(noPage.result, "Error: 未知任务 upload for etsy");
    EXPECT_EQ(noPage.tabId, std::nullopt);
    EXPECT_TRUE(browser_->calls().isEmpty());
    // Neither refusal writes a telemetry probe.
    EXPECT_TRUE(probes().isEmpty());
}

TEST_F(PlatformPageRun, TakesTheStoreChannelFromAnOpenTabOrDropsIt)
{
    // Only checked to be non-empty at the end. None of the cases compares an address against it.
    const QString defaultId = PlatformHosts::aeStoreChannelId();
    struct Case {
        QJsonArray tabs;
        bool listingFails;
        PlatformTask task;
        QString opened;
    };
    // In the first case, tab 3 has no channelId and tab 4 has no url. Tab 5's query has
    // channelId=12345abc&channelId=9, and the expected address keeps 12345: the leading digits of
    // the first value, with the later channelId=9 unused. The next cases show no channel when no
    // tab matches, a violations address with fixed category ids, and a failed listing that still
    // opens the page.
    const Case cases[] = {
        {QJsonArray{QJsonObject{{"tabId", 3}, {"url", kSellerCenter + "/m_apps/home"}}, QJsonObject{{"tabId", 4}},
                    QJsonObject{{"tabId", 5}, {"url", kSellerCenter + "/x?a=1&channelId=12345abc&channelId=9"}}},
         false, PlatformTask::orders, kSellerCenter + "/m_apps/order/list?channelId=12345"},
        {QJsonArray{}, false, PlatformTask::orders, kSellerCenter + "/m_apps/order/list"},
        {QJsonArray{}, false, PlatformTask::violations,
         kSellerCenter + "/m_apps/message/notice?categoryId=100100&subCategoryId=100109"},
        {QJsonArray{}, true, PlatformTask::listings, kSellerCenter + "/m_apps/productManage/list-manage"},
        // Digits of other scripts are no channel id.
        {QJsonArray{QJsonObject{{"tabId", 3}, {"url", kSellerCenter + "/x?channelId=\u0661\u0662"}}}, false,
         PlatformTask::analytics, kSellerCenter + "/m_apps/data/overview"},
    };
    // Calls are cleared and a fresh Browser is built for each case, so every case checks exactly
    // one run.
    for (const Case &c : cases) {
        browser_->clearCalls();
        Browser page;
        page.openTabs = c.tabs;
        page.listingFails = c.listingFails;
        const PlatformOutcome outcome = run(Platform::aliexpress, c.task, std::nullopt, page);
        // Exactly one opening, with no " in " suffix, because no tab was passed to the run.
        EXPECT_EQ(openings(), QStringList{c.opened}) << c.opened.toStdString();
        EXPECT_TRUE(outcome.result.contains("\nURL: " + c.opened + "\n")) << outcome.result.toStdString();
        ASSERT_FALSE(browser_->calls().isEmpty());
        // Every case, including the failed listing, starts with list_open_tabs filtered by the
        // seller-center host.
        EXPECT_EQ(browser_->calls().first().method, "list_open_tabs");
        EXPECT_EQ(browser_->calls().first().params,
                  (QJsonObject{{"urlContains", QLatin1String(PlatformHosts::kAliExpressSellerCenter)}}));
    }
    EXPECT_FALSE(defaultId.isEmpty());
}

TEST_F(PlatformPageRun, ReopensAForeignLandingInANewTabAndStopsAtLoginWalls)
{
    // A reused tab that landed on another marketplace: the page opens again in a new tab.
    Browser foreign;
    // Tab 5 is made to land on another marketplace's login host, which is not treated as this
    // platform's wall.
    foreign.landed[5] = "https://" + QLatin1String(PlatformHosts::kAliExpressLogin) + "/login.htm";
    const PlatformOutcome reopened = run(Platform::ebay, PlatformTask::orders, 5, foreign);
    // The first opening reuses tab 5. The second carries no tab, so it lands in newTab and the
    // outcome reports tab 9.
    EXPECT_EQ(openings(), (QStringList{kOrdersUrl + " in 5", kOrdersUrl}));
    EXPECT_EQ(reopened.tabId, 9);
    EXPECT_TRUE(reopened.result.startsWith("✅ 已成功打开 EBAY ORDERS 页面。\nURL: " + kOrdersUrl))
        << reopened.result.toStdString();

    // The eBay sign-in host shares "ebay": the tab stays, and the wall is reported in it.
    browser_->clearCalls();
    Browser signIn;
    const QString signInUrl = "https://" + QLatin1String(PlatformHosts::kEbaySignIn) + "/ws/eBayISAPI.dll?SignIn";
    // This landed address shares the platform's name, so the tab is kept and the login wall is
    // reported against it.
    signIn.landed[5] = signInUrl;
    const PlatformOutcome wall = run(Platform::ebay, PlatformTask::orders, 5, signIn);
    EXPECT_EQ(openings(), QStringList{kOrdersUrl + " in 5"});
    EXPECT_EQ(wall.tabId, 5);
    EXPECT_EQ(wall.result, "DIRECT_ANSWER:⚠️ 检测到 eBay 登录墙\nURL: " + signInUrl +
                               "\n\n浏览器已经打开 eBay 的登录页面。zadodeduv-in-chrome "
                               "扩展当前的会话已过期或尚未登录，因此无法读取 orders 数据。\n\n请在 Chrome "
                               "中手动完成登录，登录成功后再次发送相同的指令即可。");
    // After a wall only the location.href eval runs. Neither the extractor nor the snapshot is
    // evaluated.
    EXPECT_EQ(browser_->methods(), (QStringList{"open_url", "eval"})); // no data script on a wall

    // Every entry runs the same orders task on Platform::ebay, so the wall label follows the
    // landed address, not the platform being run.
    const std::pair<QString, QString> walls[] = {
        {"https://www.ebay.com/AP/SignIn?x", "Amazon Seller Central"}, // on any host, in any case
        {"https://" + QLatin1String(PlatformHosts::kAmazonSellerCentral) + "/ap/mfa", "Amazon Seller Central"},
        {"https://" + QLatin1String(PlatformHosts::kEtsyAuthentication) + "/", "Etsy"},
        {"https://www." + QLatin1String(PlatformHosts::kEtsyDomain) + "/signin?from=x", "Etsy"},
        {"https://" + QLatin1String(PlatformHosts::kTaobaoLogin) + "/", "1688 / 淘宝账号"},
        {"https://" + QLatin1String(PlatformHosts::k1688Login) + "/", "1688"},
    };
    for (const auto &[landed, label] : walls) {
        Browser page;
        // No tab is passed, so the page opens in newTab (9) and the landing is set for that tab.
        page.landed[9] = landed;
        const PlatformOutcome outcome = run(Platform::ebay, PlatformTask::orders, std::nullopt, page);
        EXPECT_TRUE(
            outcome.result.startsWith("DIRECT_ANSWER:⚠️ 检测到 " + label + " 登录墙\nURL: " + landed + "\n"))
            << outcome.result.toStdString();
    }

    // A page that cannot be opened: no tab.
    Browser broken;
    // A failing open_url gives an error result that names the target address and the browser's
    // message, and reports no tab.
    broken.openFails = true;
    const PlatformOutcome failed = run(Platform::ebay, PlatformTask::orders, std::nullopt, broken);
    EXPECT_EQ(failed.result, "Error: 导航到 " + kOrdersUrl + " 失败 — open_url 调用失败：navigation blocked");
    EXPECT_EQ(failed.tabId, std::nullopt);
}

// The snapshot script's value is JSON text that the run parses, so snapshot objects are serialized
// compactly before being handed to the browser.
QString snapshotText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

TEST_F(PlatformPageRun, DescribesTheDataAndTheSnapshot)
{
    Browser page;
    // Row 1 is expected as "buyer: ann | id: 1": the empty status and the numeric n are left out
    // of the listed row.
    page.extraction =
        QJsonObject{{"format", "rows"},
                    {"count", 2},
                    {"orders", QJsonArray{QJsonObject{{"id", "1"}, {"buyer", "ann"}, {"status", ""}, {"n", 3}},
                                          QJsonObject{{"id", "2"}}}}};
    page.snapshot = snapshotText({{"h1", "Orders"},
                                  {"rowCount", 2},
                                  {"countHints", QJsonArray{"2 orders"}},
                                  {"rowSamples", QJsonArray{"a", "b"}},
                                  {"pageText", "text"}});
    const PlatformOutcome outcome = run(Platform::ebay, PlatformTask::orders, std::nullopt, page);
    EXPECT_EQ(outcome.tabId, 9);
    EXPECT_EQ(outcome.result,
              "✅ 已成功打开 EBAY ORDERS 页面。\nURL: " + kOrdersUrl +
                  "\n\n结果: 找到 2 条 orders:\n\n1. buyer: ann | id: 1\n2. id: 2\n"
                  "\n--- 页面实时快照 ---\n标题: Orders\n"
                  "页面识别到的行数（订单/列表项，可能不完整 —— 平台用 shadow DOM 时也会返回 0）: 2\n"
                  "页面数量提示（从可见文字中提取）:\n  • 2 orders\n行内容样本（前 2 条）:\n  [1] a\n  [2] b\n"
                  "页面文字摘录:\ntext\n"
                  "\n---\n任务已完成。现在请用中文向用户报告**具体结果**：\n- 如果有数据，直接说\"找到 N "
                  "条...\"并列出前 1-3 条的关键信息（订单号、买家、状态等）。\n- 如果是 0 条，直接说\"当前没有 orders "
                  "记录\"（不要说\"请查看\"，因为没东西可看）。\n- 如果解析失败，告诉用户页面已打开请手动查看。\n"
                  "禁止：再次调用任何工具；输出\"已成功导航，请查看\"这类空洞的句子；用英文回复。");
    // The calls are open_url, the location.href eval, the extractor and the snapshot script. Index
    // 2 being the extractor shows that data is read before the snapshot.
    EXPECT_EQ(browser_->methods(), (QStringList{"open_url", "eval", "eval", "eval"}));
    EXPECT_EQ(browser_->calls()[2].expression(), PlatformExtractor::extractor(Platform::ebay, PlatformTask::orders));

    struct Case {
        QJsonValue extraction;
        QJsonValue snapshot;
        QStringList present;
        QStringList absent;
    };
    const QString noRows = "（页面没有可识别的行 — 可能是 0 条记录或加载尚未完成）";
    // Across the cases, a parse error drops the snapshot section and a text extraction shows its
    // content. A 2000-character page text is shown whole, while 2001 characters are cut to 2000
    // with an ellipsis. A non-object extraction with a non-string snapshot adds neither a result
    // nor a snapshot. A count of 3 with two plain-string orders lists no rows, and row samples
    // stop at 8.
    const Case cases[] = {
        {QJsonObject{{"error", "boom"}},
         "not json",
         {"⚠️ 页面已加载但数据解析失败: boom\n"},
         {"页面实时快照"}},
        {QJsonObject{{"format", "text"}, {"text", "hello"}}, snapshotText({}), {"页面内容:\nhello\n", noRows}, {}},
        {QJsonObject{{"count", 0}},
         snapshotText({{"pageText", QString(2000, 'p')}}),
         {"结果: 当前没有 orders (0 条记录)。这是一个有效结果 — 表示该筛选条件下没有数据。\n",
          "页面文字摘录:\n" + QString(2000, 'p') + "\n"},
         {"…"}},
        // The text form of the Amazon listings script: its count is a text.
        {QJsonObject{{"format", "text"}, {"count", "unknown"}, {"asinCount", 0}},
         snapshotText({{"pageText", QString(2001, 'p')}, {"rowSamples", QJsonArray{"x", 1}}}),
         {"页面文字摘录:\n" + QString(2000, 'p') + "…\n", noRows},
         {"结果: ", "页面内容", "行内容样本"}},
        {QString("a text"), QJsonValue(5), {}, {"结果: ", "页面内容", "页面实时快照"}},
        {QJsonObject{{"count", 3}, {"orders", QJsonArray{"a", "b"}}},
         snapshotText({{"rowSamples", QJsonArray{"1", "2", "3", "4", "5", "6", "7", "8", "9"}}}),
         {"结果: 找到 3 条 orders:\n\n\n--- 页面实时快照", "行内容样本（前 8 条）:\n", "  [8] 8\n"},
         {"[9]", noRows}},
    };
    for (const Case &c : cases) {
        Browser other;
        other.extraction = c.extraction;
        other.snapshot = c.snapshot;
        const QString result = run(Platform::ebay, PlatformTask::orders, std::nullopt, other).result;
        // Whatever the extraction and snapshot, each result ends with the closing reporting
        // instruction.
        EXPECT_TRUE(result.endsWith("用英文回复。"));
        for (const QString &text : c.present)
            EXPECT_TRUE(result.contains(text)) << text.toStdString() << "\n---\n" << result.toStdString();
        for (const QString &text : c.absent)
            EXPECT_FALSE(result.contains(text)) << text.toStdString() << "\n---\n" << result.toStdString();
    }
}

TEST_F(PlatformPageRun, WritesOneProbeOfEachStatus)
{
    Browser found;
    // The probe's url should be the address the tab landed on, with &landed=1, not the one opened.
    found.landed[9] = kOrdersUrl + "&landed=1";
    found.extraction = QJsonObject{{"format", "rows"}, {"count", 0}};
    // The extraction counts 0 but the snapshot counts 4. The probe is "ok" with row_count 4, taken
    // from the snapshot.
    found.snapshot = snapshotText({{"rowCount", 4}, {"pageText", "x"}});
    run(Platform::ebay, PlatformTask::orders, std::nullopt, found);

    Browser missed;
    missed.extraction = QJsonObject{{"successCount", 0}, {"failures", QJsonArray{}}};
    missed.snapshot =
        snapshotText({{"h1", "Reports"},
                      {"rowCount", 0},
                      {"pageText", "Upload " + QString(300, 'r')},
                      {"countHints", QJsonArray{"3 items"}},
                      {"matchedSelectors",
                       QJsonArray{QJsonObject{{"sel", "table tbody tr"}, {"count", 3}}, QJsonObject{{"sel", 4}},
                                  QJsonObject{{"sel", "[role=\"row\"]"}}, QJsonObject{{"sel", "c"}, {"count", 0}},
                                  QJsonObject{{"sel", "d"}, {"count", 0}}, QJsonObject{{"sel", "e"}, {"count", 0}}}}});
    run(Platform::ebay, PlatformTask::reports, std::nullopt, missed);

    // Only the page's own words tell it is the orders page.
    Browser worded;
    // An empty extraction text with "Manage Orders" in the page text still yields
    // selector-miss-fallback-ok.
    worded.extraction = QJsonObject{{"format", "text"}, {"text", ""}};
    worded.snapshot = snapshotText({{"pageText", "Manage Orders"}});
    run(Platform::amazon, PlatformTask::orders, std::nullopt, worded);

    Browser empty;
    // A failed snapshot together with an extraction error gives "empty-page", with an empty text
    // sample and no candidate selectors.
    empty.snapshotFails = true;
    empty.extraction = QJsonObject{{"error", "boom"}};
    run(Platform::etsy, PlatformTask::dashboard, std::nullopt, empty);

    const QList<QJsonObject> records = probes();
    // One probe per run, written in run order, so records[i] belongs to the i-th run above.
    ASSERT_EQ(records.size(), 4);
    for (const QJsonObject &record : records) {
        EXPECT_EQ(record.value("kind"), "extractor_probe");
        EXPECT_TRUE(record.value("ts").toString().endsWith("Z"));
    }
    QJsonObject ok = records[0];
    // The timestamp differs on each run, so it is removed before comparing the whole record.
    ok.remove("ts");
    EXPECT_EQ(ok, (QJsonObject{{"kind", "extractor_probe"},
                               {"platform", "ebay"},
                               {"task", "orders"},
                               {"status", "ok"},
                               {"row_count", 4},
                               {"url", kOrdersUrl + "&landed=1"}}));
    EXPECT_EQ(records[1].value("status"), "selector-miss-fallback-ok");
    EXPECT_EQ(records[1].value("task"), "reports");
    EXPECT_EQ(records[1].value("row_count"), 0);
    // The text sample is the h1, then " | ", then the first 220 characters of the page text.
    EXPECT_EQ(records[1].value("text_sample"), "Reports | " + ("Upload " + QString(300, 'r')).left(220));
    EXPECT_EQ(records[1].value("candidate_selectors"),
              (QJsonArray{"table tbody tr (3)", "[role=\"row\"] (0)", "c (0)", "d (0)"}));
    EXPECT_EQ(records[2].value("status"), "selector-miss-fallback-ok");
    EXPECT_EQ(records[2].value("text_sample"), "Manage Orders");
    EXPECT_EQ(records[3].value("status"), "empty-page");
    EXPECT_EQ(records[3].value("platform"), "etsy");
    EXPECT_EQ(records[3].value("row_count"), 0);
    EXPECT_EQ(records[3].value("text_sample"), "");
    EXPECT_FALSE(records[3].contains("candidate_selectors"));
}

} // namespace

namespace {

TEST(PlatformWaits, EndEarlyOnStop)
{
    std::stop_source stop;
    stop.request_stop();
    // The token is already stopped, so pause must return at once, or the test would block for an
    // hour.
    platform_steps::pause(std::chrono::hours(1), stop.get_token()); // returns at once

    std::stop_source later;
    // The stop is requested from another thread while pause waits. The jthread joins when it goes
    // out of scope.
    std::jthread stopper([&] { later.request_stop(); });
    platform_steps::pause(std::chrono::hours(1), later.get_token());
    // This confirms that pause returned because the stop arrived, not because it timed out.
    EXPECT_TRUE(later.stop_requested());
}

} // namespace
