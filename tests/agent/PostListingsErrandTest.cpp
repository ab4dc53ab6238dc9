// Posting new listings without a model: the built-in task scripts stood in for by small Node.js
// scripts in a temporary install directory, run by the real task runner; the browser absent or
// played by the extension stand-in.
#include "agent/PostListingsErrand.h"
#include "bridge/InChromeClient.h"
#include "bridge/PlatformURL.h"
#include "core/UserDefaults.h"
#include "core/telemetry/Telemetry.h"
#include "support/ScriptedBrowser.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"
#include "tasks/RunningTask.h"
#include "tasks/TaskRunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

// The longest post() waits for the errand before failing the test.
constexpr int kWaitMs = 60000;

// eBay upload through the ebay-csv-gen generator, the match most tests post.
const ZadodeduvMacroMatch::PostListings kEbay{Platform::ebay, QStringLiteral("ebay-csv-gen"), PlatformTask::upload};

// The zero must be a whole number followed by whitespace and a listing noun: "20 条", "0 productsx"
// and "已生成0 条" do not count. Phrases such as "no products" count only in their longer stock forms.
// An exit-code line reading 0 and an empty log do not count either.
TEST(PostListingsLog, NothingToListIsSaidInWholeWords)
{
    const std::pair<const char *, bool> cases[] = {
        {"已生成 0 条记录", true},
        {"Generated 0 products", true},
        {"found 0 product\n", true},
        {"WROTE 0 ROWS to out.csv", true},
        {"generated\t0\nrows", true},
        {"No listings ready", true},
        {"no products to export", true},
        {"No rows available", true},
        {"暂无可上架的产品", true},
        {"没有符合条件的产品", true},
        {"没有可上架的产品", true},
        {"已生成0 条", false},
        {"10 products written", false},
        {"20 条", false},
        {"0 productsx", false},
        {"generated 10 rows", false},
        {"no products", false},
        {"[任务结束 — 退出码: 0]", false},
        {"", false},
    };
    for (const auto &[log, nothing] : cases)
        EXPECT_EQ(generatorListedNothing(QString::fromUtf8(log)), nothing) << log;
}

TEST(PostListingsDiagnosis, HistogramFromTheBatchOutput)
{
    // Only "name<TAB>integer" lines count. Whitespace around either field is trimmed, and a
    // leading "+" is accepted. The header, non-numeric counts, missing counts and empty names are
    // skipped. A repeated status keeps its later count, so discovered ends at 51, not 50.
    const StatusHistogram counts =
        parseStatusHistogram(QStringLiteral("status\tn\ndiscovered\t50\n translated \t 3 "
                                            "\nskipped\tmany\n\t7\nfailed\nae_enriched\t+2\ndiscovered\t51\nx\t\n"));
    EXPECT_EQ(counts, (StatusHistogram{{"discovered", 51}, {"translated", 3}, {"ae_enriched", 2}}));
    // Entries are ordered by count, highest first, and equal counts by name, as {b 2, a 2}
    // printing a before b shows.
    EXPECT_EQ(formatStatusHistogram(counts),
              QStringLiteral("  • discovered: 51\n  • translated: 3\n  • ae_enriched: 2"));
    EXPECT_EQ(formatStatusHistogram({{"b", 2}, {"a", 2}}), QStringLiteral("  • a: 2\n  • b: 2"));

    // Error text, a header with no rows and empty input all parse to nothing; nothing formats as
    // the "database empty" line.
    for (const char *raw : {"(empty result)", "Error: ERROR 2003 (HY000): Can't connect", "status\tn\n", ""})
        EXPECT_TRUE(parseStatusHistogram(QString::fromUtf8(raw)).isEmpty()) << raw;
    EXPECT_EQ(formatStatusHistogram({}), QStringLiteral("（数据库为空 — 还没有任何产品记录）"));
}

// Stages are tried from the one nearest ae_enriched backwards: translated, authorized,
// images_checked, detail_scraped, then discovered. The first with a positive count wins, so
// authorized 12 beats images_checked 400. Zero or negative counts are not backlog. With no
// backlog, discovery restarts with --all-blue-ocean.
TEST(PostListingsDiagnosis, FirstBlockedStageDecides)
{
    // Every backlog stage is resumed with a limit of 200.
    const QMap<QString, QString> limit{{"limit", "200"}};
    const struct {
        StatusHistogram counts;
        PipelineResumeStage stage;
    } cases[] = {
        {{{"translated", 3}, {"discovered", 50}},
         {"task5-ae-enrich", limit, " (--limit 200)",
          "已有 3 条 `translated` 产品等待 Task 5 (AE 富化) 处理；这是离 `ae_enriched`（可上架）最近的一步。"}},
        {{{"translated", 0}, {"authorized", 12}, {"images_checked", 400}},
         {"task4-translate", limit, " (--limit 200)",
          "已有 12 条 `authorized` 产品（已通过卖家品牌核实）等待 Task 4 翻译 + 货币转换。"}},
        {{{"images_checked", 439}, {"detail_scraped", 479}},
         {"task8b-auto-verify", limit, " (--limit 200，Phase 1 brand-safe 自动通过)",
          "已有 439 条 `images_checked` 产品等待品牌核实；优先跑 Task 8b (auto-verify) — 蓝海类目可直接放行。"}},
        {{{"detail_scraped", 1}, {"discovered", 9}},
         {"task3-image-check", limit, " (--limit 200)",
          "已有 1 条 `detail_scraped` 产品等待 Task 3 图片检查（OCR 中文水印 / 检测低质图）。"}},
        {{{"discovered", 62}, {"translated", -4}},
         {"task2-scrape-details", limit, " (--limit 200)", "已有 62 条 `discovered` 产品等待 Task 2 抓取详情。"}},
        {{{"ae_enriched", 5}, {"skipped", 8}, {"failed", 1}},
         {"task1-discover",
          {{"all-blue-ocean", "true"}},
          " (--all-blue-ocean)",
          "数据库里没有任何上游 backlog（discovered / detail_scraped / images_checked / authorized / translated "
          "全部为 0），需要从 Task 1 开始重新发现新产品。"}},
    };
    for (const auto &c : cases) {
        const PipelineResumeStage stage = pickPipelineResumeStage(c.counts);
        EXPECT_EQ(stage.taskName, c.stage.taskName);
        EXPECT_EQ(stage.args, c.stage.args);
        EXPECT_EQ(stage.argsLabel, c.stage.argsLabel);
        EXPECT_EQ(stage.reason, c.stage.reason);
    }
}

// A temporary install directory whose built-in task scripts are small Node.js scripts, run by a
// task runner of this thread.
class PostListingsErrand : public TempHomeTest {
protected:
    void SetUp() override
    {
        // Built-in tasks are looked up under "projects" in the temporary home, where script()
        // writes them.
        UserDefaults::standard().set(QStringLiteral("setup_install_dir"), homeFile(QStringLiteral("projects")));
        services.runner = &runner;
        // Chrome defaults to a client that reaches nothing; one test swaps in the scripted
        // browser.
        services.chrome = &absentBrowser;
        services.pageOptions = {0ms, 0ms, 0ms, 0ms, 0ms, 0ms, &telemetry};
        // Each database query is recorded as "database|sql" and answered with the `histogram`
        // text, so tests can set the counts and check what was asked.
        services.query = [this](const QString &database, const QString &sql) {
            queries << database + QLatin1Char('|') + sql;
            return histogram;
        };
        services.localTasks = LOCAL_TASKS();
    }

    // The script of a built-in task: prints `out`, then its options, and ends (or keeps running).
    void script(const char *taskName, const QString &out, bool keepRunning = false)
    {
        // The task must exist in LOCAL_TASKS, because the lookup is dereferenced without a check.
        const LocalTaskDef task = *findLocalTask(QString::fromUtf8(taskName));
        const QString folder = homeFile(QStringLiteral("projects/") + task.projectDir);
        writeFile(folder + QStringLiteral("/.env"), "MYSQL_PASSWORD=secret\nALIBABA_1688_USERNAME=u\nAE_EMAIL=a@b\n");
        // `out` is embedded as a JavaScript string literal, so quotes and newlines in it survive.
        QString js = QStringLiteral("process.stdout.write(%1);\n").arg(jsString(out));
        // Printing the arguments lets tests see the options the errand passed, e.g. "ARGS --limit
        // 200".
        js += QStringLiteral("console.log('ARGS ' + process.argv.slice(2).join(' '));\n");
        // An empty interval keeps Node alive, so the task stays running until stopped.
        if (keepRunning)
            js += QStringLiteral("setInterval(() => {}, 1000);\n");
        writeFile(folder + QLatin1Char('/') + task.script, js.toUtf8());
    }
    static QString jsString(const QString &text)
    {
        // A one-element JSON array such as ["a\"b"] is stripped of its brackets, leaving "a\"b",
        // which is also a valid JavaScript string.
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }

    // Runs the errand on a worker while this thread serves the task runner.
    QString post(const ZadodeduvMacroMatch::PostListings &match, std::optional<qint64> tab = std::nullopt)
    {
        // The errand blocks while it waits on tasks, so it runs on a pool thread while qWaitFor
        // keeps this thread's event loop, and the runner on it, turning. `match` and `tab` are
        // copied; everything else is borrowed from the fixture, which outlives the wait.
        QFuture<QString> running =
            QtConcurrent::run([&, match, tab] { return runPostListingsMacro(match, tab, services, stop.get_token()); });
        // If this wait times out, result() still blocks until the errand ends.
        EXPECT_TRUE(QTest::qWaitFor([&] { return running.isFinished(); }, kWaitMs));
        return running.result();
    }

    // The last `count` non-empty lines of a run's log.
    static QString tail(const std::shared_ptr<RunningTask> &task, qsizetype count)
    {
        // Empty lines are dropped before counting, and a log with fewer lines is returned whole.
        const QStringList lines = task->logOutput().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join(QLatin1Char('\n'));
    }
    QStringList started() const
    {
        QStringList names;
        // tasks() lists the newest run first; prepending turns that into start order.
        for (const auto &task : runner.tasks())
            names.prepend(task->taskName());
        return names;
    }

    TaskRunner runner{TaskRunner::Options{20ms, 300ms}};
    // Nothing listens on port 1, so every bridge call fails and leaves a health diagnostic.
    InChromeClient absentBrowser{[] {
        InChromeClient::Options nobody;
        nobody.port = 1;
        return nobody;
    }()};
    Telemetry telemetry{homeFile(QStringLiteral("turns.jsonl"))};
    PostListingsServices services;
    // Text the query stub returns, in the batch output form that parseStatusHistogram reads.
    QString histogram;
    QStringList queries;
    std::stop_source stop;
};

// Every report that reaches the upload page ends with this instruction.
const QString kClosing = QStringLiteral(
    "\n\n---\n现在请到该页面完成最后一步：把刚刚生成的 Excel/Flat-file 拖入页面的上传框（或点击文件选择按钮）。"
    "生成的文件通常位于项目的 `output/` 目录下，文件名包含日期与产品类型。");

TEST_F(PostListingsErrand, FinishedGeneratorLeadsToTheUploadPageWhichNeedsTheExtension)
{
    // Nonzero counts in the output mean the generator listed something, so no diagnosis follows.
    script("amazon-excel-gen", QStringLiteral("wrote 24 rows\n10 products\n"));
    const QString report = post({Platform::amazon, QStringLiteral("amazon-excel-gen"), PlatformTask::upload});
    ASSERT_EQ(runner.tasks().size(), 1);
    // The report has step 1 with the finished task and its last 40 log lines, then step 2 with the
    // upload page. With no extension, it gives the client's last diagnostic and then the closing.
    EXPECT_EQ(report, QStringLiteral("🚀 上架流程：在 AMAZON 发布新商品\n步骤 1 — 已运行任务 `amazon-excel-gen` "
                                     "来生成上架文件。✅ 任务已完成。\n\n--- 任务最近输出（末尾 40 行） ---\n") +
                          tail(runner.tasks().first(), 40) +
                          QStringLiteral("\n\n步骤 2 — 已为您打开 AMAZON 的批量上传页面。\n（Chrome "
                                         "扩展未连接，请先打开浏览器后再使用上传页。）\n诊断: ") +
                          absentBrowser.lastHealthDiagnostic() + kClosing);
    EXPECT_TRUE(absentBrowser.lastHealthDiagnostic().startsWith(QStringLiteral("fetch failed")));
    // The generator is started with no options, so its argument line is empty.
    EXPECT_TRUE(report.contains(QStringLiteral("ARGS \n"))) << report.toStdString(); // no options given
    // A successful generator never touches the database.
    EXPECT_TRUE(queries.isEmpty());
}

TEST_F(PostListingsErrand, GeneratorStillRunningIsNotDiagnosed)
{
    // Shortening the wait makes the errand report the generator as still running; its "0 products"
    // output is then not diagnosed.
    services.generatorWait = 300ms;
    script("ebay-csv-gen", QStringLiteral("0 products so far\n"), true);
    const QString report = post(kEbay);
    EXPECT_TRUE(report.startsWith(
        QStringLiteral("🚀 上架流程：在 EBAY 发布新商品\n步骤 1 — 已运行任务 `ebay-csv-gen` "
                       "来生成上架文件。⏳ 任务仍在运行（已超过 30 "
                       "秒），请到 Tasks 标签页查看实时日志。\n\n--- 任务最近输出（末尾 40 行） ---\n")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("\n\n步骤 2 — 已为您打开 EBAY 的批量上传页面。\n（Chrome 扩展未连接")));
    EXPECT_TRUE(report.endsWith(kClosing));
    EXPECT_TRUE(queries.isEmpty());
    // The errand does not stop a generator that outlasts the wait.
    EXPECT_TRUE(runner.tasks().first()->isRunning());
}

TEST_F(PostListingsErrand, NothingListedDiagnosesAndResumesTheFirstBlockedStage)
{
    // The Chinese "nothing to list" line marks the run as empty and triggers the diagnosis.
    script("ebay-csv-gen", QStringLiteral("Loading…\n暂无可上架的产品\n"));
    script("task5-ae-enrich", QStringLiteral("enriching\n"));
    // translated 3 is the nearest backlog, so Task 5 is the stage to resume.
    histogram = QStringLiteral("status\tn\ntranslated\t3\ndiscovered\t50\n");
    const QString report = post(kEbay);

    // Exactly one query: the status counts of product_sources.products.
    EXPECT_EQ(queries,
              QStringList{QStringLiteral(
                  "product_sources|SELECT status, COUNT(*) AS n FROM product_sources.products GROUP BY status")});
    ASSERT_EQ(started(), (QStringList{"ebay-csv-gen", "task5-ae-enrich"}));
    const std::shared_ptr<RunningTask> resume = runner.tasks().first();
    // The resume gets the stage's options on its command line.
    EXPECT_TRUE(resume->logOutput().contains(QStringLiteral("ARGS --limit 200\n")));
    // The report shows the histogram (higher count first), the stage's reason and its label, the
    // resume's last 20 lines, and the pipeline order with a hint to post again.
    EXPECT_EQ(report,
              QStringLiteral(
                  "🚀 上架流程：在 EBAY 发布新商品\n\n步骤 1 — 已运行 `ebay-csv-gen`，但当前**没有处于 "
                  "`ae_enriched` 的产品可以上架**（生成 0 条记录）。这并不一定要从头跑 Task "
                  "1，让我先看看流水线哪里堵住了。\n\n--- product_sources.products 状态分布 ---\n"
                  "  • discovered: 50\n  • translated: 3\n\n步骤 1' — 诊断结果：已有 3 条 `translated` "
                  "产品等待 Task 5 (AE 富化) 处理；这是离 `ae_enriched`（可上架）最近的一步。\n"
                  "已自动启动续跑任务：`task5-ae-enrich` (--limit 200)。\n\n--- 续跑任务初始输出（末尾 20 行） ---\n") +
                  tail(resume, 20) +
                  QStringLiteral(
                      "\n\n---\n⏳ 1688 来源流水线顺序：Task 1 (发现) → Task 2 (详情) → Task 3 (图片) → Task "
                      "8/8b (品牌核实) → Task 4 (翻译/汇率) → Task 5 (AE 富化) → 各平台导出。\n该任务跑完后，再发送"
                      "一次\"post new listings on ebay\"，会自动接着推进下一个被堵住的阶段。\n实时进度请到「Tasks」"
                      "标签页查看。"));
}

TEST_F(PostListingsErrand, UnreachableDatabaseRestartsDiscovery)
{
    // With the database pointed at a closed port, the real research query fails. The failure reads
    // as an empty histogram, so discovery restarts.
    UserDefaults::standard().set(QStringLiteral("setup_db_host"), QStringLiteral("127.0.0.1"));
    UserDefaults::standard().set(QStringLiteral("setup_db_port"), QStringLiteral("1"));
    services.query = researchQuery();
    // Discovery keeps running, so the errand reports what it printed within 300ms.
    services.resumeWait = 300ms;
    script("ebay-csv-gen", QStringLiteral("Generated 0 products\n"));
    script("task1-discover", QString(), true);
    const QString report = post(kEbay);

    ASSERT_EQ(started(), (QStringList{"ebay-csv-gen", "task1-discover"}));
    EXPECT_TRUE(runner.tasks().first()->logOutput().contains(QStringLiteral("--all-blue-ocean")));
    EXPECT_TRUE(report.contains(QStringLiteral(
        "状态分布 ---\n（数据库为空 — 还没有任何产品记录）\n\n步骤 1' — 诊断结果：数据库里没有任何上游 backlog")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("已自动启动续跑任务：`task1-discover` (--all-blue-ocean)。")));
    // What the resume has said by the end of its wait: at least the runner's command line.
    EXPECT_TRUE(report.contains(QStringLiteral("（末尾 20 行） ---\n$ node "))) << report.toStdString();
}

// When the chosen stage has no definition, nothing is resumed and the report says so. When the
// generator itself is missing, nothing starts at all.
TEST_F(PostListingsErrand, MissingStageOrGeneratorStartsNothingMore)
{
    script("ebay-csv-gen", QStringLiteral("0 products\n"));
    histogram = QStringLiteral("status\tn\ntranslated\t3\n");
    // Removing Task 5 makes the diagnosed stage unresolvable.
    services.localTasks.removeIf(
        [](const LocalTaskDef &task) { return task.name == QLatin1String("task5-ae-enrich"); });
    const QString report = post(kEbay);
    ASSERT_EQ(started(), QStringList{"ebay-csv-gen"});
    EXPECT_EQ(
        report,
        QStringLiteral("🚀 上架流程：在 EBAY 发布新商品\n步骤 1 — 已运行 "
                       "`ebay-csv-gen`，但**数据库里目前没有可上架的产品**（生成 0 "
                       "条记录）。\n\n--- 任务最近输出 ---\n") +
            tail(runner.tasks().first(), 40) +
            QStringLiteral("\n\n--- product_sources.products 状态分布 ---\n  • translated: 3\n\n⚠️ 找不到 "
                           "task 定义 `task5-ae-enrich`，无法自动续跑。请手动运行该任务。"));

    // Clearing finished runs lets the next post be checked for starting nothing.
    runner.removeFinished();
    // etsy-publish is not a registered task, so the errand answers with an error before starting
    // anything.
    EXPECT_EQ(post({Platform::etsy, QStringLiteral("etsy-publish"), PlatformTask::listings}),
              QStringLiteral("Error: 找不到任务定义 'etsy-publish'。请检查 LOCAL_TASKS 是否注册。"));
    EXPECT_TRUE(runner.tasks().isEmpty());
}

TEST_F(PostListingsErrand, UploadPageOpensInTheConversationsTabThroughTheBrowser)
{
    ScriptedBrowser browser(ZD_SOURCE_DIR);
    ASSERT_EQ(browser.problem(), "");
    ASSERT_TRUE(browser.connectExtension());
    // The errand's page work goes through the scripted browser's connected client.
    services.chrome = &browser.client();
    script("ebay-csv-gen", QStringLiteral("wrote 5 rows\n"));

    // open_url echoes the tab asked for. location.href reads as the active-listings page, and any
    // other eval returns page text that the report should carry.
    const QString report = browser.serve(
        [](const ExtensionCall &call) -> ExtensionAnswer {
            if (call.method == "open_url")
                return {true, QJsonObject{{"tabId", call.params.value("tabId")}, {"url", call.params.value("url")}}};
            if (call.method == "eval")
                return {true, QJsonObject{{"value", call.expression() == "location.href"
                                                        ? QJsonValue("https://www.ebay.com/sh/lst/active")
                                                        : QJsonValue(QJsonObject{{"text", "Upload your file"}})}}};
            return ExtensionAnswer::failure("unexpected " + call.method);
        },
        [&] { return runPostListingsMacro(kEbay, 5, services, {}); });

    ASSERT_FALSE(browser.calls().isEmpty());
    const ExtensionCall &open = browser.calls().first();
    EXPECT_EQ(open.method, "open_url");
    // The first extension call opens the platform's upload page in the conversation's tab.
    EXPECT_EQ(open.params.value("url").toString(), PlatformURL::url(Platform::ebay, PlatformTask::upload).value());
    EXPECT_EQ(open.params.value("tabId").toInteger(), 5);
    const qsizetype step2 = report.indexOf(QStringLiteral("\n\n步骤 2 — 已为您打开 EBAY 的批量上传页面。\n"));
    ASSERT_GT(step2, 0) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("✅ 任务已完成。")));
    EXPECT_FALSE(report.contains(QStringLiteral("Chrome 扩展未连接")));
    // Text read from the opened page is included in step 2.
    EXPECT_TRUE(report.contains(QStringLiteral("Upload your file"))) << report.toStdString();
    EXPECT_TRUE(report.endsWith(kClosing));
}

} // namespace
