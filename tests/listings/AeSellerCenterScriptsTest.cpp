// The scripts template sync and the bulk-upload publisher run in the seller center, run in
// headless Chromium on a page standing in for it (its request facility answering as each test
// says, a Bulk Upload button revealing the drawer's file input).
#include "SellerCenterFixture.h"

#include "listings/aliexpress/AeSellerCenterScripts.h"
#include "support/ChromiumPage.h"
#include "support/TestPrinters.h"
#include "support/Utf8.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

const QString kFreightApi = "mtop.global.merchant.freight.template.list";
const QString kImportListApi = "mtop.global.merchant.pop.import.excel.list.query";
const QString kTemplateApi = "mtop.global.merchant.product.excel.downloadblanktemplate";

// An expression that sets how the page's request facility answers.
QString replies(const QJsonObject &byApi)
{
    return "window.mtopReplies = " + QString::fromUtf8(QJsonDocument(byApi).toJson(QJsonDocument::Compact)) + "; true";
}

const QString kDrawerOpened =
    "new Promise((resolve) => { const poll = () => document.querySelector('.next-upload-inner "
    "input') ? resolve(true) : setTimeout(poll, 10); poll(); })";
const QString kReceived = "new Promise((resolve) => { const poll = () => window.received ? resolve(window.received) : "
                          "setTimeout(poll, 10); poll(); })";

// The results of the expressions, in turn, in one seller-center page.
QList<ChromiumPage::Result> inSellerCenter(const QStringList &expressions)
{
    ChromiumPage page = ChromiumPage::fromFile(ZD_SOURCE_DIR "/tests/listings/fixtures/ae-seller-center.html");
    const std::optional<QList<ChromiumPage::Result>> results = page.evaluate(expressions);
    if (!results) {
        ADD_FAILURE() << page.problem().toStdString();
        return QList<ChromiumPage::Result>(expressions.size());
    }
    return *results;
}

QJsonValue json(const QByteArray &text)
{
    return QJsonDocument::fromJson("[" + text + "]").array().first();
}

TEST(AeSellerCenterScripts, PublisherScriptsFromFreightCheckToImportHistory)
{
    // Every byte value, so the injection's decoding is seen whole.
    QByteArray workbook;
    for (int i = 0; i < 300 * 1024; ++i)
        workbook.append(char((i * 7 + i / 256) & 0xff));
    const QString name = u8("a\"b\\c'</script>\u2028.xlsx");
    const QJsonObject task{
        {"id", 103},
        {"gmtCreate", "2025-03-07 10:00:00"},
        {"taskStatus",
         QJsonObject{{"taskStatusCode", 3}, {"taskStatusDesc", "Done"}, {"successRowCount", 3}, {"failedRowCount", 2}}},
        {"reportUrl", "https://report.example/r.xlsx"}};
    const QJsonObject importList{
        {"ok", QJsonObject{{"data", QJsonObject{{"model", QJsonArray{task, QJsonObject{{"id", 101}}}}}}}}};

    const QList<ChromiumPage::Result> r = inSellerCenter({
        replies({{kFreightApi,
                  QJsonObject{{"ok", QJsonObject{{"data", QJsonArray{QJsonObject{{"templateName", "GGS"}}}}}}}},
                 {kImportListApi, importList}}),
        AeSellerCenterScripts::freightTemplates(),                   // 1
        AeSellerCenterScripts::importTaskIds(),                      // 2
        AeSellerCenterScripts::fileInputPresent(),                   // 3
        AeSellerCenterScripts::openBulkUpload(),                     // 4
        kDrawerOpened,                                               // 5
        AeSellerCenterScripts::fileInputPresent(),                   // 6
        AeSellerCenterScripts::injection(workbook.toBase64(), name), // 7
        kReceived,                                                   // 8
        AeSellerCenterScripts::importTasks(),                        // 9
        "window.mtopCalls",                                          // 10
        replies({{kFreightApi,
                  QJsonObject{{"fail", QJsonObject{{"ret", QJsonArray{"FAIL_SYS_SESSION_EXPIRED::expired"}}}}}},
                 {kImportListApi, QJsonObject{{"fail", QJsonObject{{"ret", QJsonArray{"FAIL"}}}}}}}),
        AeSellerCenterScripts::freightTemplates(), // 12
        AeSellerCenterScripts::importTaskIds(),    // 13
        AeSellerCenterScripts::importTasks(),      // 14
        "document.querySelector('.next-upload-inner').remove(); true",
        AeSellerCenterScripts::injection("AAAA", "x.xlsx"), // 16
        "document.querySelectorAll('button').forEach((b) => b.remove()); true",
        AeSellerCenterScripts::openBulkUpload(), // 18
        "delete window.lib; true",
        AeSellerCenterScripts::freightTemplates(), // 20
        AeSellerCenterScripts::importTaskIds(),    // 21
    });
    ASSERT_EQ(r.size(), 22);
    EXPECT_EQ(r[1].value, "LIST [{\"templateName\":\"GGS\"}]");
    EXPECT_EQ(r[2].value, "[103,101]");
    EXPECT_EQ(r[3].value, false);
    EXPECT_EQ(r[4].value, "ok");
    EXPECT_EQ(r[6].value, true);
    EXPECT_EQ(r[7].value, "INJECTED " + QString::number(workbook.size()));
    EXPECT_EQ(r[8].value, (QJsonObject{{"name", name},
                                       {"type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
                                       {"size", workbook.size()},
                                       {"sha256", sha256Hex(workbook)},
                                       {"bubbles", true}}));
    EXPECT_EQ(json(r[9].value.toString().toUtf8()),
              (QJsonArray{QJsonObject{{"id", 103},
                                      {"created", "2025-03-07 10:00:00"},
                                      {"statusCode", 3},
                                      {"statusDesc", "Done"},
                                      {"ok", 3},
                                      {"fail", 2},
                                      {"report", "https://report.example/r.xlsx"}},
                          QJsonObject{{"id", 101}, {"report", ""}}}));
    const QJsonObject listRequest{{"api", kImportListApi},
                                  {"v", "1.0"},
                                  {"data", QJsonObject{{"pageIndex", 1}, {"pageSize", 10}}},
                                  {"dataType", "json"},
                                  {"type", "GET"}};
    EXPECT_EQ(
        r[10].value,
        (QJsonArray{
            QJsonObject{
                {"api", kFreightApi}, {"v", "1.0"}, {"data", QJsonObject()}, {"dataType", "json"}, {"type", "GET"}},
            listRequest, listRequest}));
    EXPECT_EQ(r[12].value, "SKIP [\"FAIL_SYS_SESSION_EXPIRED::expired\"]");
    EXPECT_EQ(r[13].value, "[]");
    EXPECT_EQ(r[14].value, "[]");
    EXPECT_EQ(r[16].value, "ERR input vanished");
    EXPECT_EQ(r[18].value, "ERR no Bulk Upload button");
    EXPECT_EQ(r[20].value, "SKIP no mtop");
    EXPECT_TRUE(r[21].error) << "a page without the request facility fails the look-up";
}

TEST(AeSellerCenterScripts, TemplateRequestCarriesItsValuesAsData)
{
    const QString channel = u8("a\"b\\c'</script>\u2028\u2029${x}");
    const QList<AeSellerCenterScripts::TemplateItem> items{{"154102", "Storage Boxes & Bins"},
                                                           {"200377147", u8("Multi-Purpose \"Hooks\"")}};
    const QJsonObject signedLink{
        {"ok", QJsonObject{{"data", QJsonObject{{"data", "https://signed.example/t.xlsx?s=1"}}}}}};
    const QList<ChromiumPage::Result> r = inSellerCenter({
        replies({{kTemplateApi, signedLink}}), AeSellerCenterScripts::templateRequest(items, channel), // 1
        "window.mtopCalls[0]",                                                                         // 2
        "Object.keys(window.mtopCalls[0].data)",                                                       // 3
        AeSellerCenterScripts::templateRequest(items, ""),                                             // 4
        "Object.keys(window.mtopCalls[1].data)",                                                       // 5
        replies(
            {{kTemplateApi, QJsonObject{{"ok", QJsonObject{{"ret", QJsonArray{u8("FAIL_SYS_TOKEN_EXOIRED::令牌过期")}},
                                                           {"data", QJsonObject()}}}}}}),
        AeSellerCenterScripts::templateRequest(items, ""), // 7
        replies({{kTemplateApi, QJsonObject{{"ok", QJsonObject{{"data", QJsonObject{{"data", "ftp://x"}}}}}}}}),
        AeSellerCenterScripts::templateRequest(items, ""), // 9
        replies({{kTemplateApi, QJsonObject{{"fail", QJsonObject{{"ret", QJsonArray{"FAIL_BIZ"}}}}}}}),
        AeSellerCenterScripts::templateRequest(items, ""),                            // 11
        "delete window.lib; true", AeSellerCenterScripts::templateRequest(items, ""), // 13
    });
    ASSERT_EQ(r.size(), 14);
    EXPECT_EQ(r[1].value, "https://signed.example/t.xlsx?s=1");
    EXPECT_EQ(
        r[2].value,
        (QJsonObject{
            {"api", kTemplateApi},
            {"v", "1.0"},
            {"data", QJsonObject{{"channelId", channel},
                                 {"language", "en_US"},
                                 {"data", u8(R"([{"catId":"154102","brandText":"Storage Boxes & Bins"},)"
                                             R"({"catId":"200377147","brandText":"Multi-Purpose \"Hooks\""}])")}}},
            {"dataType", "json"},
            {"type", "GET"}}));
    EXPECT_EQ(r[3].value, (QJsonArray{"channelId", "language", "data"}));
    EXPECT_EQ(r[4].value, "https://signed.example/t.xlsx?s=1");
    EXPECT_EQ(r[5].value, (QJsonArray{"language", "data"}));
    EXPECT_EQ(r[7].value, u8("ERR [\"FAIL_SYS_TOKEN_EXOIRED::令牌过期\"]"));
    EXPECT_EQ(r[9].value, "ERR {\"data\":\"ftp://x\"}");
    EXPECT_EQ(r[11].value, "ERR {\"ret\":[\"FAIL_BIZ\"]}");
    EXPECT_EQ(r[13].value, "ERR no lib.mtop on this page");
}

} // namespace
