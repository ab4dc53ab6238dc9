// The bulk-upload publisher end to end: the program's bridge server and client with the Node.js
// extension stand-in answering as each test says, a real store, workbooks written by openpyxl and
// the import report served over HTTP.
#include "ExternalTool.h"
#include "SellerCenterFixture.h"

#include "bridge/PlatformPageScripts.h"
#include "core/Error.h"
#include "core/Paths.h"
#include "core/store/ZadodeduvDB.h"
#include "listings/aliexpress/AeBulkUploadPublishMacro.h"
#include "listings/aliexpress/AeSellerCenterScripts.h"
#include "support/TestPrinters.h"
#include "support/Utf8.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace zd;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

const QString kFreight = "General Goods Shipping (Location: CN)";
const QString kSellerCenter = "https://csp.aliexpress.com";

ExtensionAnswer value(const QJsonValue &v)
{
    return SellerCenter::value(v);
}

QString tasksJson(const QJsonArray &rows)
{
    return QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
}

class AeBulkUploadPublish : public SellerCenterTest {
protected:
    void SetUp() override
    {
        SellerCenterTest::SetUp();
        db = std::make_unique<ZadodeduvDB>(Paths::databaseFile());
        options.tabRetryWait = 0ms;
        options.pageSettle = 0ms;
        options.knownTasksRetryWait = 0ms;
        options.inputCheckWait = 0ms;
        options.pollInterval = 0ms;
        options.pollDeadline = 60s;
    }

public:
    QString file(const QString &relative) const { return homeFile(relative); }

    // An export of the generator: a data sheet whose header row names the SPU code and the
    // freight template of its first row, beside the helper sheets.
    QString makeExport(const QString &name, const QString &spu = "6100123")
    {
        const QString path = homeFile("Downloads/Zadodeduv/" + name);
        const QString problem = makeWorkbook(
            path,
            {sheet("INDEX", {{"1", QJsonArray{"index"}}}),
             sheet("Storage Boxes", {{"1", QJsonArray{"Fill in from row 3"}},
                                     {"2", QJsonArray{"*SPU Code", "*Product Name", "  Daily Shipping Template  "}},
                                     {"3", QJsonArray{spu, "Box", kFreight}},
                                     {"4", QJsonArray{spu, "Box 2", kFreight}}}),
             sheet("global_hide", {{"2", QJsonArray{"mode", "IMPORT"}}})});
        EXPECT_EQ(problem, "");
        return path;
    }

    // The browser of a run that goes all the way: the seller-center tab 5, every check passing,
    // the import history listing the known tasks 101 and 102, then the new task 103 finished.
    void scriptFullRun(const QJsonObject &finished)
    {
        center.set("tabs",
                   {SellerCenter::tabs({SellerCenter::tab(5, kSellerCenter + "/m_apps/home?channelId=2216360")})});
        center.set("S1", {value("LIST [{\"templateName\":\"" + kFreight + "\"}]")});
        center.set("S2", {value("[101,102]")});
        center.set("S3", {value("ok")});
        center.set("S4", {value(true)});
        center.set("S5", {value("INJECTED 100")});
        center.set("S6", {value(tasksJson({finished}))});
    }

    TaskResult run(const QVariantMap &args = {}, std::stop_token stop = {})
    {
        return serve([&] {
            return AeBulkUploadPublishMacro(options, &browser->client(), db.get()).run(args, recorder(), stop);
        });
    }

    QStringList messages() const
    {
        QStringList out;
        for (const TaskProgress &p : progress)
            out << QString::number(p.current) + "/" + QString::number(p.total) + " " + p.message;
        return out;
    }

    QList<ExtensionCall> callsOf(const QString &kind) const
    {
        QList<ExtensionCall> out;
        for (const ExtensionCall &call : browser->calls())
            if (SellerCenter::kindOf(call) == kind)
                out << call;
        return out;
    }

    std::unique_ptr<ZadodeduvDB> db;
    AeBulkUploadPublishMacro::Options options;
};

TEST_F(AeBulkUploadPublish, UploadsTheNewestExportFollowsTheImportAndRecordsTheListing)
{
    // The newest export wins over older ones; other names and an upper-case extension never count.
    const QString older = makeExport("aliexpress-export-2025-03-06.xlsx");
    const QString chosen = makeExport("aliexpress-export-2025-03-07.xlsx");
    writeFile(homeFile("Downloads/Zadodeduv/aliexpress-export-2025-03-08.XLSX"), "not this one");
    writeFile(homeFile("Downloads/Zadodeduv/other.xlsx"), "nor this");
    const QDateTime base = QDateTime::currentDateTimeUtc();
    const auto touch = [](const QString &path, const QDateTime &when) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    };
    touch(older, base.addSecs(-300));
    touch(chosen, base.addSecs(-200));
    touch(homeFile("Downloads/Zadodeduv/aliexpress-export-2025-03-08.XLSX"), base.addSecs(-100));
    touch(homeFile("Downloads/Zadodeduv/other.xlsx"), base);

    // The report: ids up to the first blank row of "ProcessResult" (one a row), reasons in
    // column A of the data sheet from row 3.
    const QString reportPath = homeFile("report.xlsx");
    ASSERT_EQ(
        makeWorkbook(reportPath, {sheet("Storage Boxes", {{"3", QJsonArray{"R1"}}, {"4", QJsonArray{"R2"}}}),
                                  sheet("ProcessResult", {{"1", QJsonArray{"row", "result"}},
                                                          {"2", QJsonArray{"3", "Success, ProductID is 12"}},
                                                          {"3", QJsonArray{"4", "ProductID is 34", "ProductID is 56"}},
                                                          {"5", QJsonArray{"ProductID is 78"}}})}),
        "");
    FakeResponse report = FakeResponse::text(readFile(reportPath));
    web.reply("GET", "/report.xlsx", report);

    db->runSQL("INSERT INTO products (id, id_1688) VALUES (7, '6100123')");
    db->runSQL("INSERT INTO platform_listings (product_id, platform, platform_product_id, status, listed_at) "
               "VALUES (7, 'aliexpress', 'old', 'pending', '2020-01-01 00:00:00')");

    scriptFullRun({});
    // A tab elsewhere whose address merely names the seller center does not count; after the
    // page opens, the chosen tab stays the page tab while it is listed.
    center.set(
        "tabs",
        {SellerCenter::tabs({SellerCenter::tab(4, "https://evil.example/?next=csp.aliexpress.com"),
                             SellerCenter::tab(5, kSellerCenter + "/m_apps/home?channelId=2216360&channelId=9")}),
         SellerCenter::tabs({SellerCenter::tab(8, kSellerCenter + "/other"),
                             SellerCenter::tab(5, kSellerCenter + "/m_apps/productManage/list-manage")})});
    center.set("S4", {value(false), value(true)});
    const QJsonObject known{{"id", 101}, {"statusCode", 3}};
    center.set("S6",
               {value(tasksJson({known})),
                value(tasksJson({QJsonObject{{"id", 103}, {"statusCode", 1}, {"statusDesc", "Processing"}}, known})),
                value(tasksJson({QJsonObject{{"id", "103"},
                                             {"created", 1700000000000LL},
                                             {"statusCode", 3},
                                             {"statusDesc", "Done"},
                                             {"ok", 3},
                                             {"fail", "2"},
                                             {"report", web.url("/report.xlsx")}},
                                 known}))});

    const TaskResult result = run();

    const qint64 size = QFileInfo(chosen).size();
    EXPECT_EQ(
        messages(),
        QStringList(
            {u8("1/6 文件就绪：aliexpress-export-2025-03-07.xlsx（SPU 6100123，运费模板「") + kFreight + u8("」）"),
             u8("2/6 已打开商品管理页（channelId=2216360）"), u8("3/6 运费模板「") + kFreight + u8("」已确认存在 ✓"),
             u8("4/6 文件已提交（") + QString::number(size / 1024) + u8("KB），等待速卖通处理…"),
             u8("5/6 导入任务 103 已创建，状态：Processing"), u8("5/6 导入任务 103 已创建，状态：Done"),
             u8("6/6 导入任务 103 完成")}));
    EXPECT_EQ(result.succeeded, 3);
    EXPECT_EQ(result.failed, 2);
    EXPECT_EQ(result.summary, u8("✅ 上传成功：3 个商品已导入（任务 103）。平台商品ID：12, 34。 另有 2 行失败：R1；R2 "
                                 "商品在 商品管理 → 草稿箱/审核中，请按平台提示补充供货价与物流信息。"));
    EXPECT_EQ(result.metrics.value("taskId"), QVariant::fromValue<qlonglong>(103));
    EXPECT_EQ(result.metrics.value("productIds").toStringList(), QStringList({"12", "34"}));

    EXPECT_EQ(center.kinds(),
              QStringList({"tabs", "open", "tabs", "S1", "S2", "S3", "S4", "S4", "S5", "S6", "S6", "S6"}));
    const ExtensionCall open = callsOf("open").first();
    EXPECT_EQ(open.params.value("url").toString(),
              kSellerCenter + "/m_apps/productManage/list-manage?channelId=2216360");
    EXPECT_EQ(open.params.value("tabId").toInteger(), 5);
    for (const ExtensionCall &call : browser->calls()) {
        if (call.method == "eval") {
            EXPECT_EQ(call.params.value("tabId").toInteger(), 5) << SellerCenter::kindOf(call).toStdString();
        }
    }
    EXPECT_EQ(callsOf("S5").first().expression(),
              AeSellerCenterScripts::injection(readFile(chosen).toBase64(), "aliexpress-export-2025-03-07.xlsx"));

    // The product of the SPU code has its listing with the first platform id; listed_at stays.
    const Rows rows =
        db->query("SELECT product_id, platform, platform_product_id, status, listed_at FROM platform_listings");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].string("product_id"), "7");
    EXPECT_EQ(rows[0].string("platform"), "aliexpress");
    EXPECT_EQ(rows[0].string("platform_product_id"), "12");
    EXPECT_EQ(rows[0].string("status"), "uploaded");
    EXPECT_EQ(rows[0].string("listed_at"), "2020-01-01 00:00:00");
    EXPECT_EQ(temporaryLeftovers(), QStringList());
}

// One row of the outcome table: how the browser and the files are set up, and the result.
struct OutcomeCase {
    const char *name;
    std::function<void(AeBulkUploadPublish &, QVariantMap &)> arrange;
    qint64 succeeded;
    qint64 failed;
    std::function<QString(AeBulkUploadPublish &)> summary;
    QStringList kinds; // the calls the stand-in received
};

TEST_F(AeBulkUploadPublish, EndsEachWayWithItsOutcome)
{
    const auto fixed = [](const char *text) { return [text](AeBulkUploadPublish &) { return u8(text); }; };
    const QStringList upToDrawer{"tabs", "open", "tabs", "S1", "S2", "S3"};
    const QList<OutcomeCase> cases{
        {"A: no export in the folder; an empty file argument is ignored",
         [](AeBulkUploadPublish &t, QVariantMap &args) {
             QFile::remove(args["file"].toString());
             args["file"] = "";
             writeFile(t.file("Downloads/Zadodeduv/notes.xlsx"), "x");
         },
         0,
         1,
         fixed("未找到可上传的表格。请先运行「生成速卖通表格」生成 xlsx（输出在 下载/Zadodeduv 文件夹）。"),
         {}},
        {"B: the file does not exist",
         [](AeBulkUploadPublish &, QVariantMap &args) { args["file"] = "~/missing.xlsx"; },
         0,
         1,
         [](AeBulkUploadPublish &t) { return u8("文件不存在：") + t.file("missing.xlsx"); },
         {}},
        {"B: the file is a folder",
         [](AeBulkUploadPublish &t, QVariantMap &args) {
             QDir().mkpath(t.file("folder.xlsx"));
             args["file"] = t.file("folder.xlsx");
         },
         0,
         1,
         [](AeBulkUploadPublish &t) { return u8("文件不存在：") + t.file("folder.xlsx"); },
         {}},
        {"C: one byte over 5 MiB",
         [](AeBulkUploadPublish &t, QVariantMap &args) {
             QFile file(t.file("big.xlsx"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.resize(AeBulkUploadPublishMacro::kMaxWorkbookBytes + 1));
             args["file"] = file.fileName();
         },
         0,
         1,
         fixed("文件超过速卖通 5MB 上传限制（5MB）：big.xlsx"),
         {}},
        {"a file that is no workbook is refused before the browser is asked",
         [](AeBulkUploadPublish &t, QVariantMap &args) {
             writeFile(t.file(".ssh/id_rsa"), "-----BEGIN OPENSSH PRIVATE KEY-----");
             args["file"] = "~/.ssh/id_rsa";
         },
         0,
         1,
         [](AeBulkUploadPublish &t) { return u8("不是有效的 xlsx 工作簿：") + t.file(".ssh/id_rsa"); },
         {}},
        {"D: no seller-center tab in ten listings (a tab elsewhere does not count)",
         [](AeBulkUploadPublish &t, QVariantMap &) {
             t.center.set("tabs",
                          {SellerCenter::tabs({SellerCenter::tab(3, "http://csp.aliexpress.com/"),
                                               SellerCenter::tab(4, "https://csp.aliexpress.com.evil.example/")})});
         },
         0, 1, fixed("未找到已登录的速卖通卖家中心标签页。请在 Chrome 打开 csp.aliexpress.com 并登录后重试。"),
         QStringList(10, "tabs")},
        {"E: the page lands on the sign-in",
         [](AeBulkUploadPublish &t, QVariantMap &) {
             t.center.set("open",
                          {{true, QJsonObject{{"tabId", 5}, {"url", "https://login.aliexpress.com/?return=x"}}}});
         },
         0,
         1,
         fixed("速卖通卖家登录已过期。请在 Chrome 重新登录卖家中心后重试（不会自动代登录）。"),
         {"tabs", "open", "tabs"}},
        {"F: the store has no such freight template",
         [](AeBulkUploadPublish &t, QVariantMap &) {
             t.center.set("S1", {value("LIST [{\"templateName\":\"Other\"}]")});
         },
         0,
         1,
         [](AeBulkUploadPublish &) {
             return u8("上传前检查失败：你的店铺没有名为「") + kFreight +
                    u8("」的运费模板。请先在卖家中心创建该运费模板（或修改表格中的 Daily Shipping Template 列），"
                       "否则所有行都会被驳回。本次未上传任何内容。");
         },
         {"tabs", "open", "tabs", "S1"}},
        {"G: no Bulk Upload button",
         [](AeBulkUploadPublish &t, QVariantMap &) { t.center.set("S3", {value("ERR no Bulk Upload button")}); }, 0, 1,
         fixed("未能打开批量上传抽屉（找不到 Bulk Upload 按钮）。页面可能未加载完成，请重试。"), upToDrawer},
        {"H: the file input never shows (a truthy text is no boolean)",
         [](AeBulkUploadPublish &t, QVariantMap &) {
             t.center.set("S4", {value(false), value("true")});
         },
         0, 1, fixed("批量上传抽屉未出现文件选择框。请重试。"), upToDrawer + QStringList(10, "S4")},
        {"I: the injection fails",
         [](AeBulkUploadPublish &t, QVariantMap &) { t.center.set("S5", {value("ERR input vanished")}); }, 0, 1,
         fixed("文件注入失败。请重试或联系支持。"), upToDrawer + QStringList{"S4", "S5"}},
        {"J: no new task before the deadline",
         [](AeBulkUploadPublish &t, QVariantMap &) { t.options.pollDeadline = 0ms; }, 0, 1,
         fixed("上传已发送到速卖通（文件接收成功），但 5 分钟内没有出现新的导入任务。这可能是已知问题：速卖通接受了文件"
               "但未登记导入任务（uploadfile 返回 ignore）。请稍后在 商品管理 → 批量上传 → 导入历史 "
               "查看是否出现新任务；如果没有，请将此情况反馈给支持（无需重复上传）。"),
         upToDrawer + QStringList{"S4", "S5"}},
        {"K: imported, the report unavailable", [](AeBulkUploadPublish &, QVariantMap &) {}, 2, 0,
         fixed("✅ 上传成功：2 个商品已导入（任务 103）。平台商品ID：（平台稍后分配，见导入历史结果文件）。 商品在 "
               "商品管理 → "
               "草稿箱/审核中，请按平台提示补充供货价与物流信息。"),
         upToDrawer + QStringList{"S4", "S5", "S6"}},
        {"L: every row rejected, no count given",
         [](AeBulkUploadPublish &t, QVariantMap &) {
             t.center.set("S6", {value(tasksJson({QJsonObject{{"id", 103}, {"statusCode", 3}, {"ok", 0}}}))});
         },
         0, 1,
         fixed("❌ 速卖通驳回了本次导入（任务 103，成功 0 行 / 失败 0 行）。原因：请在 导入历史 下载结果文件查看明细。 "
               "已按规范停止，不会自动重试。"),
         upToDrawer + QStringList{"S4", "S5", "S6"}},
    };
    for (const OutcomeCase &c : cases) {
        SCOPED_TRACE(c.name);
        AeBulkUploadPublish &t = *this;
        QDir(homeFile("Downloads")).removeRecursively();
        browser->clearCalls();
        center = SellerCenter();
        options.pollDeadline = 60s;
        QVariantMap args{{"file", makeExport("aliexpress-export-2025-03-07.xlsx")}};
        scriptFullRun({{"id", 103}, {"statusCode", 3}, {"ok", 2}, {"report", ""}});
        c.arrange(t, args);
        const TaskResult result = run(args);
        EXPECT_EQ(result.succeeded, c.succeeded);
        EXPECT_EQ(result.failed, c.failed);
        EXPECT_EQ(result.summary, c.summary(t));
        EXPECT_EQ(center.kinds(), c.kinds);
    }
    EXPECT_EQ(temporaryLeftovers(), QStringList());
}

TEST_F(AeBulkUploadPublish, FreightCheckThatCannotBeMadeWarnsAndGoesOn)
{
    const QVariantMap args{{"file", makeExport("aliexpress-export-2025-03-07.xlsx")}};
    scriptFullRun({{"id", 103}, {"statusCode", 3}, {"ok", 1}});
    center.set("S1", {value("SKIP no mtop")});
    const TaskResult result = run(args);
    EXPECT_EQ(result.succeeded, 1);
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress[2].message,
              u8("⚠️ "
                 "无法核对运费模板（接口不可用，已跳过预检查）。若上传被驳回，请确认店铺存在运费模板「") +
                  kFreight + u8("」。"));
}

TEST_F(AeBulkUploadPublish, UnknownEarlierTasksAreRetriedAndThenRecordNoListing)
{
    db->runSQL("INSERT INTO products (id, id_1688) VALUES (7, '6100123')");
    const QString reportPath = homeFile("report.xlsx");
    ASSERT_EQ(makeWorkbook(reportPath, {sheet("ProcessResult", {{"2", QJsonArray{"ProductID is 12"}}})}), "");
    web.reply("GET", "/report.xlsx", FakeResponse::text(readFile(reportPath)));
    scriptFullRun({{"id", 103}, {"statusCode", 3}, {"ok", 1}, {"report", web.url("/report.xlsx")}});
    center.set("S2", {ExtensionAnswer::failure("page gone"), value(42), value("not json")});

    const TaskResult result = run({{"file", makeExport("aliexpress-export-2025-03-07.xlsx")}});

    EXPECT_EQ(center.count("S2"), 4);
    EXPECT_EQ(result.succeeded, 1);
    EXPECT_EQ(result.metrics.value("productIds").toStringList(), QStringList({"12"}));
    EXPECT_TRUE(db->query("SELECT * FROM platform_listings").empty());
}

TEST_F(AeBulkUploadPublish, HostileChannelIdAndFileNameStayData)
{
    const QString name = u8("a\"b\\c'<script>\u2028.xlsx");
    const QString path = homeFile("up/" + name);
    QDir().mkpath(homeFile("up"));
    ASSERT_TRUE(QFile::copy(makeExport("aliexpress-export-2025-03-07.xlsx"), path));
    scriptFullRun({{"id", 103}, {"statusCode", 3}, {"ok", 1}});
    const QString channel = u8("1&x=\"');alert(1)//\u2028");
    center.set("tabs",
               {SellerCenter::tabs({SellerCenter::tab(
                   5, kSellerCenter + "/?channelId=" + QString::fromLatin1(QUrl::toPercentEncoding(channel)))})});

    const TaskResult result = run({{"file", path}});

    EXPECT_EQ(result.succeeded, 1);
    EXPECT_EQ(progress[1].message, u8("已打开商品管理页（channelId=") + channel + u8("）"));
    const QUrl opened(callsOf("open").first().params.value("url").toString());
    EXPECT_EQ(opened.path(), "/m_apps/productManage/list-manage");
    EXPECT_EQ(QUrlQuery(opened).queryItems(QUrl::FullyDecoded),
              (QList<std::pair<QString, QString>>{{"channelId", channel}}));
    const QString injection = callsOf("S5").first().expression();
    EXPECT_TRUE(injection.contains("new File([bytes], " + PlatformPageScripts::jsStringLiteral(name) + ", {"));
    EXPECT_FALSE(injection.contains(QChar(0x2028)));
}

TEST_F(AeBulkUploadPublish, LargestWorkbookReachesThePageWhole)
{
    // 7 MB of script through the stand-in: limits that only end a hung call.
    browser.reset();
    browser = std::make_unique<ScriptedBrowser>(ZD_SOURCE_DIR, ScriptedBrowser::longCallServerConfig(),
                                                ScriptedBrowser::longCallClientOptions());
    ASSERT_EQ(browser->problem(), "");
    ASSERT_TRUE(browser->connectExtension());

    // A workbook of exactly 5 MiB: an incompressible stored part, the rest made up by the zip
    // comment.
    const QString path = homeFile("Downloads/Zadodeduv/aliexpress-export-2025-03-07.xlsx");
    makeExport("aliexpress-export-2025-03-07.xlsx");
    const ToolResult padded = runPython(R"(
import os, sys, zipfile
path, target = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path, "a") as z:
    z.writestr(zipfile.ZipInfo("xl/media/pad.bin"), os.urandom(target - os.path.getsize(path) - 4096), zipfile.ZIP_STORED)
with zipfile.ZipFile(path, "a") as z:
    z.comment = b"x" * (target - os.path.getsize(path))
assert os.path.getsize(path) == target
)",
                                        {path, QString::number(AeBulkUploadPublishMacro::kMaxWorkbookBytes)});
    ASSERT_EQ(padded.exitCode, 0) << padded.err.toStdString();
    scriptFullRun({{"id", 103}, {"statusCode", 3}, {"ok", 1}});

    const auto running = std::chrono::steady_clock::now();
    const TaskResult result = run();

    EXPECT_EQ(result.succeeded, 1)
        << result.summary.toStdString() << "\nafter "
        << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - running).count() << " s";
    ASSERT_EQ(callsOf("S5").size(), 1);
    static const QRegularExpression payload("atob\\(\"([A-Za-z0-9+/=]*)\"\\)");
    const QRegularExpressionMatch match = payload.match(callsOf("S5").first().expression());
    ASSERT_TRUE(match.hasMatch());
    const QByteArray received = QByteArray::fromBase64(match.captured(1).toLatin1());
    EXPECT_EQ(received.size(), AeBulkUploadPublishMacro::kMaxWorkbookBytes);
    EXPECT_EQ(sha256Hex(received), sha256Hex(readFile(path)));
}

TEST_F(AeBulkUploadPublish, StopDuringAWaitEndsTheRun)
{
    options.pageSettle = 600s;
    std::stop_source stop;
    scriptFullRun({});
    const QVariantMap args{{"file", makeExport("aliexpress-export-2025-03-07.xlsx")}};
    bool cancelled = false;
    browser->serve(
        [&](const ExtensionCall &call) {
            const ExtensionAnswer answer = center.answer(call);
            if (center.count("tabs") == 2) // the listing right after the page opened; the settle comes next
                stop.request_stop();
            return answer;
        },
        [&] {
            try {
                AeBulkUploadPublishMacro(options, &browser->client(), db.get()).run(args, recorder(), stop.get_token());
            } catch (const Cancelled &) {
                cancelled = true;
            }
            return 0;
        });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(center.kinds(), QStringList({"tabs", "open", "tabs"}));
}

TEST_F(AeBulkUploadPublish, RunsOneAtATime)
{
    const QVariantMap args{{"file", makeExport("aliexpress-export-2025-03-07.xlsx")}};
    scriptFullRun({{"id", 103}, {"statusCode", 3}, {"ok", 1}});
    const QStringList oneRun{"tabs", "open", "tabs", "S1", "S2", "S3", "S4", "S5", "S6"};
    serve([&] {
        const auto once = [&] { AeBulkUploadPublishMacro(options, &browser->client(), db.get()).run(args, {}, {}); };
        std::jthread first(once);
        std::jthread second(once);
        return 0;
    });
    EXPECT_EQ(center.kinds(), oneRun + oneRun);
}

} // namespace
