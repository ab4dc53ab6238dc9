// Template sync end to end: the program's bridge server and client with the Node.js extension
// stand-in answering the template request, the signed link served over HTTP, templates written
// by openpyxl, the real layout registry reading what the run wrote.
#include "SellerCenterFixture.h"

#include "core/Paths.h"
#include "core/store/ZadodeduvDB.h"
#include "listings/aliexpress/AeSellerCenterScripts.h"
#include "listings/aliexpress/AeTemplatesSyncMacro.h"
#include "listings/aliexpress/AliexpressSchema.h"
#include "listings/xlsx/XlsxCodec.h"
#include "support/TestPrinters.h"
#include "support/Utf8.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using namespace zd;
using namespace zd::test;

namespace {

// The host that a seller-center tab URL must carry.
const QString kSellerCenter = "https://csp.aliexpress.com";
// Fixed clock for every run; its date gives the 2025-03-07 in the saved template's file name.
const QDateTime kNow(QDate(2025, 3, 7), QTime(23, 30), QTimeZone::utc());

class AeTemplatesSync : public SellerCenterTest {
protected:
    void SetUp() override
    {
        SellerCenterTest::SetUp();
        // The store is opened at the database path, which the store-category test fills with
        // products.
        db = std::make_unique<ZadodeduvDB>(Paths::databaseFile());
        // The schema reads its bundled definitions from the test home's resources directory.
        schema = std::make_unique<AliexpressSchema>(QStringList{homeFile("resources")});
        scriptSellerCenter();
    }

public:
    // One seller-center tab whose page answers the template request with the served link.
    void scriptSellerCenter()
    {
        // Replaces any answers a previous case set, so stop cases can re-arm the defaults.
        center = SellerCenter();
        center.set("tabs",
                   {SellerCenter::tabs({SellerCenter::tab(5, kSellerCenter + "/m_apps/home?channelId=2216360")})});
        // The template request answers with the fake web server's link to /tpl.xlsx.
        center.set("template", {SellerCenter::value(web.url("/tpl.xlsx"))});
    }

    // The column-defs.json that the run merges into and that the schema reloads.
    QString columnDefs() const { return AliexpressSchema::appDataColumnDefsPath(); }
    QString templatePath() const
    {
        // Where the run saves the downloaded template, dated by kNow, and the path it reports in
        // metrics.
        return AeTemplatesSyncMacro::templatesDir() + "/fresh-download/synced/ae-templates-2025-03-07.xlsx";
    }

    // The template the signed link serves.
    void serveTemplate(const QJsonArray &sheets)
    {
        // The workbook is built at served.xlsx. Its bytes become the GET reply, and later checks
        // compare the saved copy against it.
        const QString path = homeFile("served.xlsx");
        ASSERT_EQ(makeWorkbook(path, sheets), "");
        web.reply("GET", "/tpl.xlsx", FakeResponse::text(readFile(path)));
    }

    // Each call builds a fresh macro over the fixture's bridge client, database and schema, with
    // the clock pinned to kNow.
    TaskResult run(const QVariantMap &args = {})
    {
        AeTemplatesSyncMacro::Options options;
        options.clock = [] { return kNow; };
        return serve([&] {
            return AeTemplatesSyncMacro(options, &browser->client(), db.get(), schema.get()).run(args, recorder(), {});
        });
    }

    std::unique_ptr<ZadodeduvDB> db;
    std::unique_ptr<AliexpressSchema> schema;
};

// The run syncs only the two categories named in args, trimmed around the comma. Foo has no catId,
// so it counts as the one failure. StorageOrganizers gets catId 154102 and the leaf name Storage
// Boxes & Bins, as the request expectation below shows.
TEST_F(AeTemplatesSync, IndexesTheHeaderRowMergesColumnDefsAndReloads)
{
    // Other entries stay; the synced category's old entry is replaced whole.
    writeFile(columnDefs(),
              R"({"Dresses":{"templateFile":"clothing/a.xlsx","sheetName":"连衣裙","colDef":{"spuCode":1}},)"
              R"("StorageOrganizers":{"templateFile":"old.xlsx","colDef":{"spuCode":9},"extra":true}})");
    // Only Storage Boxes is read for columns; INDEX and global_hide yield no entry. Row 2 is the
    // header row. Column numbers count from 1. The spaced brand name lands as brandName 3,
    // *Material goes to requiredProps, Style goes to optionalProps, and the blank and "* " cells
    // give nothing.
    serveTemplate({sheet("INDEX"),
                   sheet("Storage Boxes", {{"1", QJsonArray{"Fill in from row 3"}},
                                           {"2", QJsonArray{"*SPU Code", "*Product Name", "  brand name  ", "*Material",
                                                            "Style", "Product Title", "catId", QJsonValue(), "* "}}}),
                   sheet("global_hide")});

    // The tab and the template answers come from scriptSellerCenter, run in SetUp.
    const TaskResult result = run({{"categories", " StorageOrganizers\t,Foo"}});

    EXPECT_EQ(result.succeeded, 1);
    EXPECT_EQ(result.failed, 1);
    // "2 dynamic sheets" counts the two entries in column-defs.json after the merge: the kept
    // Dresses and the new StorageOrganizers.
    EXPECT_EQ(result.summary, u8("已同步 1 个类目的模板列定义（StorageOrganizers→Storage Boxes），模板已保存到 App "
                                 "Support，无需重启即可导出。"
                                 "Schema reloaded: 2 dynamic sheets. 未映射类目（需要添加 catId）: Foo。"));
    EXPECT_EQ(result.metrics, (QVariantMap{{"templateFile", templatePath()}, {"channelId", "2216360"}}));
    // The written JSON has its keys sorted and "/" escaped. The old StorageOrganizers entry loses
    // "extra" and "spuCode":9. Product Title at column 6 becomes productName, and the *Product
    // Name column at 2 appears nowhere.
    EXPECT_EQ(
        readFile(columnDefs()),
        QByteArray(
            R"({"Dresses":{"colDef":{"spuCode":1},"sheetName":"连衣裙","templateFile":"clothing\/a.xlsx"},)"
            R"("StorageOrganizers":{"catId":"154102","colDef":{"brandName":3,"catId":7,"productName":6,)"
            R"("spuCode":1},"optionalProps":{"Style":5},"requiredProps":{"Material":4},)"
            R"("sheetName":"Storage Boxes","templateFile":"fresh-download\/synced\/ae-templates-2025-03-07.xlsx"}})"));

    // Every progress step reports current 0 of total 1.
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(progress[0].message, "Syncing templates for: StorageOrganizers");
    EXPECT_EQ(progress[1].message, u8("Requesting template download URL from seller center…"));
    // The size in the message is the saved file's byte count divided by 1024 with integer
    // division.
    EXPECT_EQ(progress[2].message, u8("Downloaded ae-templates-2025-03-07.xlsx (") +
                                       QString::number(QFileInfo(templatePath()).size() / 1024) +
                                       u8(" KB) — indexing columns…"));
    for (const TaskProgress &p : progress)
        EXPECT_EQ(std::pair(p.current, p.total), std::pair(qint64(0), qint64(1)));

    // Exactly two requests reached the page, the tab list first and then the template request.
    EXPECT_EQ(center.kinds(), QStringList({"tabs", "template"}));
    EXPECT_EQ(browser->calls().first().params.value("urlContains").toString(), "csp.aliexpress.com");
    // The last browser call is the template script, built from the catId and leaf-name pairs and
    // from the channelId taken out of the tab URL's query.
    EXPECT_EQ(browser->calls().last().expression(),
              AeSellerCenterScripts::templateRequest({{"154102", "Storage Boxes & Bins"}}, "2216360"));
    // The downloaded bytes are saved unchanged under the dated path, so they equal the workbook
    // that was served.
    EXPECT_EQ(readFile(templatePath()), readFile(homeFile("served.xlsx")));

    // The registry serves the new layout at once.
    const std::optional<AliexpressSheetColumns> columns = schema->columns("StorageOrganizers");
    // The schema sees the synced layout in the same run, without a new AliexpressSchema.
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->productName, 6);
    EXPECT_EQ(columns->catIdCol, 7);
    EXPECT_EQ(columns->actualSheetName, "Storage Boxes");
    EXPECT_EQ(schema->templateFile("StorageOrganizers"), "fresh-download/synced/ae-templates-2025-03-07.xlsx");
    EXPECT_EQ(temporaryLeftovers(), QStringList());
}

// With empty categories the run asks for the store's own categories. A non-empty ae_category wins
// over category, so row 2 gives KitchenGadgets. An empty or NULL ae_category falls back to
// category. Row 7 repeats StorageOrganizers and is asked once. Row 8 has nothing. The built-in
// sheet of row 6 already has a layout.
TEST_F(AeTemplatesSync, StoreCategoriesTakeSheetsByPositionThenByLeafName)
{
    // The store's categories without a layout, in the store's order; a built-in layout's own is
    // not asked for.
    const QString builtIn = AliexpressSchema::builtInSheets().front().name;
    db->runSQL("INSERT INTO products (id_1688, category, ae_category) VALUES "
               "('1', 'StorageOrganizers', ''), ('2', 'x', 'KitchenGadgets'), ('3', 'CleaningTools', NULL), "
               "('4', 'GardenHandTools', NULL), ('5', 'AdhesiveHooks', NULL), ('6', '" +
               builtIn +
               "', NULL), "
               "('7', 'StorageOrganizers', NULL), ('8', '', '')");
    // An unreadable column-defs.json is kept aside; the bundled definitions are the base.
    writeFile(columnDefs(), "{not json");
    // Because the local file cannot be parsed, the bundled resource file supplies the Bundled
    // entry that the merge keeps.
    writeFile(homeFile("resources/aliexpress-column-defs.json"),
              R"({"Bundled":{"templateFile":"b.xlsx","colDef":{"spuCode":2}}})");
    const QJsonObject header{{"2", QJsonArray{"SPU Code"}}};
    // Non-hidden sheets are A, B and Multi-Purpose Hooks. The first three categories take them in
    // order. GardenHandTools finds neither a fourth sheet nor a sheet named after its leaf Pruning
    // Tools, and fails. AdhesiveHooks matches the sheet named Multi-Purpose Hooks by its leaf
    // name.
    serveTemplate(
        {sheet("INDEX"), sheet("A", header), sheet("B"), sheet("Multi-Purpose Hooks", header), sheet("global_hide")});
    // A channelId key with no value reaches the metrics and the request as an empty string.
    center.set("tabs", {SellerCenter::tabs({SellerCenter::tab(5, kSellerCenter + "/m_apps/home?channelId")})});

    const TaskResult result = run({{"categories", ""}});

    EXPECT_EQ(result.succeeded, 4);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.summary, u8("已同步 4 个类目的模板列定义（StorageOrganizers→A, KitchenGadgets→B, "
                                 "CleaningTools→Multi-Purpose Hooks, AdhesiveHooks→Multi-Purpose Hooks），"
                                 "模板已保存到 App Support，无需重启即可导出。Schema reloaded: 5 dynamic sheets."));
    EXPECT_EQ(result.metrics.value("channelId"), "");
    EXPECT_EQ(
        progress.front().message,
        "Syncing templates for: StorageOrganizers, KitchenGadgets, CleaningTools, GardenHandTools, AdhesiveHooks");
    EXPECT_EQ(browser->calls().last().expression(),
              AeSellerCenterScripts::templateRequest({{"154102", "Storage Boxes & Bins"},
                                                      {"100003249", "Fruit & Vegetable Tools"},
                                                      {"151402", "Cleaning Brushes"},
                                                      {"100001842", "Pruning Tools"},
                                                      {"200377147", "Multi-Purpose Hooks"}},
                                                     ""));

    const QJsonObject written = QJsonDocument::fromJson(readFile(columnDefs())).object();
    EXPECT_EQ(written.keys(),
              QStringList({"AdhesiveHooks", "Bundled", "CleaningTools", "KitchenGadgets", "StorageOrganizers"}));
    // Sheet B has no header row, so KitchenGadgets is written with an empty colDef rather than
    // dropped.
    EXPECT_EQ(written.value("KitchenGadgets").toObject().value("colDef").toObject(), QJsonObject());
    // The unreadable file is renamed aside with its bytes intact, and a fresh column-defs.json
    // takes its place.
    const QStringList aside = QDir(QFileInfo(columnDefs()).path()).entryList({"column-defs.json.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(QFileInfo(columnDefs()).path() + "/" + aside.first()), "{not json");
}

// One way the run stops before it writes column-defs.json.
struct StopCase {
    const char *name;
    QVariantMap args;
    // Changes the fixture after the default scripting and before the run.
    std::function<void(AeTemplatesSync &)> arrange;
    qint64 failed;
    QString summary;
    // Empty when the run stops before it looks for a tab.
    QStringList kinds;
};

TEST_F(AeTemplatesSync, EndsEarlyWithItsOutcomeAndWritesNothing)
{
    const QVariantMap one{{"categories", "CleaningTools"}};
    const auto nothing = [](AeTemplatesSync &) {};
    // The cases are grouped by the stage where the run stops: A has nothing to sync, B has no
    // known catId, C finds no tab, D gets a bad page answer, E gets a bad download, and F finds no
    // usable sheet.
    const QList<StopCase> cases{
        {"A: only commas",
         {{"categories", ",,,"}},
         nothing,
         0,
         u8("所有商品类目都已有模板列定义，无需同步。(All product categories already have template column defs.)"),
         {}},
        {"A: an empty store",
         {},
         nothing,
         0,
         u8("所有商品类目都已有模板列定义，无需同步。(All product categories already have template column defs.)"),
         {}},
        {"B: no known category",
         {{"categories", "Foo, Bar"}},
         nothing,
         2,
         u8("没有已知 catId 的类目可同步。未映射: Foo, Bar。请联系支持添加类目映射。"),
         {}},
        {"C: no seller-center tab (an http one and a look-alike host do not count)",
         one,
         [](AeTemplatesSync &t) {
             // An http tab and a host that only contains the seller-center host are both rejected,
             // so only the tabs request is made.
             t.center.set("tabs",
                          {SellerCenter::tabs({SellerCenter::tab(1, "http://csp.aliexpress.com/"),
                                               SellerCenter::tab(2, "https://evilcsp.aliexpress.com.example/")})});
         },
         1,
         u8("未找到已登录的速卖通卖家中心标签页。请在 Chrome 打开 csp.aliexpress.com 并登录后重试。"),
         {"tabs"}},
        {"D: the page has no request facility",
         one,
         [](AeTemplatesSync &t) { t.center.set("template", {SellerCenter::value("ERR no lib.mtop on this page")}); },
         1,
         u8("模板下载请求失败：ERR no lib.mtop on this page。请确认卖家中心已登录。"),
         {"tabs", "template"}},
        {"D: an answer that is no text",
         one,
         [](AeTemplatesSync &t) { t.center.set("template", {SellerCenter::value(42)}); },
         1,
         u8("模板下载请求失败：unexpected eval result。请确认卖家中心已登录。"),
         {"tabs", "template"}},
        {"E: a body of 1000 bytes",
         one,
         [](AeTemplatesSync &t) { t.web.reply("GET", "/tpl.xlsx", FakeResponse::text(QByteArray(1000, 'x'))); },
         1,
         u8("模板文件下载失败 (HTTP 200, 1000 bytes)。签名链接可能已过期，请重试。"),
         {"tabs", "template"}},
        {"E: not found",
         one,
         [](AeTemplatesSync &t) { t.web.reply("GET", "/tpl.xlsx", FakeResponse::text(QByteArray(2000, 'x'), 404)); },
         1,
         u8("模板文件下载失败 (HTTP 404, 2000 bytes)。签名链接可能已过期，请重试。"),
         {"tabs", "template"}},
        {"F: no sheet for the category",
         one,
         [](AeTemplatesSync &t) {
             // Only INDEX and the hidden sheets are served, so no column defs come out. The
             // template has still been saved, and its path ends the summary.
             t.serveTemplate({sheet("INDEX"), sheet("global_hide"), sheet("cat_hide")});
         },
         1,
         u8("模板下载成功但未能解析任何工作表的列定义。文件: "),
         {"tabs", "template"}},
    };
    // All cases share one fixture. The calls are cleared and the seller center is re-scripted so
    // that each case starts from the default answers.
    for (const StopCase &c : cases) {
        SCOPED_TRACE(c.name);
        browser->clearCalls();
        scriptSellerCenter();
        c.arrange(*this);
        const TaskResult result = run(c.args);
        EXPECT_EQ(result.succeeded, 0);
        EXPECT_EQ(result.failed, c.failed);
        // For the no-sheet case the expected summary is completed with the saved template path.
        EXPECT_EQ(result.summary, c.summary + (c.summary.endsWith(u8("文件: ")) ? templatePath() : QString()));
        EXPECT_EQ(center.kinds(), c.kinds);
        // Checked after each case, so no earlier case may have created the file either.
        EXPECT_FALSE(QFileInfo::exists(columnDefs()));
    }
}

// 4000 bytes pass the download check but are no workbook. The codec error escapes the run after
// the template has been saved and before column-defs.json is touched.
TEST_F(AeTemplatesSync, TemplateThatIsNoWorkbookThrowsAndLeavesColumnDefs)
{
    writeFile(columnDefs(), R"({"Dresses":{"templateFile":"a.xlsx","colDef":{}}})");
    web.reply("GET", "/tpl.xlsx", FakeResponse::text(QByteArray(4000, 'x')));
    EXPECT_THROW(run({{"categories", "CleaningTools"}}), XlsxCodec::CodecError);
    EXPECT_EQ(readFile(columnDefs()), R"({"Dresses":{"templateFile":"a.xlsx","colDef":{}}})");
    EXPECT_EQ(readFile(templatePath()), QByteArray(4000, 'x'));
    // No temporary files from the save remain after the throw.
    EXPECT_EQ(temporaryLeftovers(), QStringList());
}

} // namespace
