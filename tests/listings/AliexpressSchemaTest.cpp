// The AliExpress layout registry: the built-in tables, column-defs.json at each of its four
// places in a temporary home, loading, skipping, flushing, and lookups racing reloads.
#include "listings/aliexpress/AliexpressSchema.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"
#include "support/Utf8.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using zd::AliexpressSchema;
using zd::AliexpressSheetColumns;
using zd::test::u8;
using zd::test::writeFile;

namespace {

// Pins the sizes of the built-in tables, so an edit that drops or duplicates a row fails here.
// There are 26 sheets, 58 logistics-type entries (18 of them mapping to 内电), 19 property
// translations and 34 column fields.
TEST(AliexpressSchemaTables, CountsOfTheTransferredTables)
{
    EXPECT_EQ(AliexpressSchema::builtInSheets().size(), 26u);
    EXPECT_EQ(AliexpressSchema::SHEET_LOGISTICS_TYPE().size(), 58);
    EXPECT_EQ(AliexpressSchema::ZH_TO_EN_PROP().size(), 19);
    EXPECT_EQ(AliexpressSheetColumns::columnFields().size(), 34u);
    EXPECT_EQ(AliexpressSchema::SHEET_LOGISTICS_TYPE().values().count(u8("内电")), 18);

    // The six per-template counts must add up to the 26 sheets checked above: 4+5+5+3+4+5 = 26.
    QMap<QString, int> perTemplate;
    for (const auto &sheet : AliexpressSchema::builtInSheets())
        ++perTemplate[sheet.templateFile];
    const QMap<QString, int> expected{{QStringLiteral("templates.xlsx"), 4}, {QStringLiteral("1st.xlsx"), 5},
                                      {QStringLiteral("2nd.xlsx"), 5},       {QStringLiteral("3rd.xlsx"), 3},
                                      {QStringLiteral("4th.xlsx"), 4},       {QStringLiteral("5th.xlsx"), 5}};
    EXPECT_EQ(perTemplate, expected);
}

// Every built-in layout puts spuCode at 2, productName at 4, the six images at 5 to 10, unit at
// 11, soldIn at 12 and brandName at 16. Size, secondLogisticsAttr and catIdCol hold -1.
// serviceTemplate always sits 5 after packageWeight and logisticsAttr 8 after retailPrice, so
// those blocks move together between sheets. Built-ins carry no catIdValue and no actualSheetName.
TEST(AliexpressSchemaTables, BuiltInLayoutsShareTheirFixedColumnsAndBlocks)
{
    for (const auto &sheet : AliexpressSchema::builtInSheets()) {
        SCOPED_TRACE(sheet.name.toStdString());
        const AliexpressSheetColumns &c = sheet.columns;
        EXPECT_EQ((std::vector<qint64>{c.spuCode, c.productName, c.productImage1, c.productImage6, c.unit, c.soldIn,
                                       c.brandName, c.size, c.secondLogisticsAttr, c.catIdCol}),
                  (std::vector<qint64>{2, 4, 5, 10, 11, 12, 16, -1, -1, -1}));
        EXPECT_EQ(c.serviceTemplate, c.packageWeight + 5);
        EXPECT_EQ(c.logisticsAttr, c.retailPrice + 8);
        EXPECT_FALSE(c.catIdValue);
        EXPECT_FALSE(c.actualSheetName);
    }
}

TEST(AliexpressSchemaTables, SampledLayoutColumns)
{
    AliexpressSchema schema;
    struct Case {
        const char *sheet;
        qint64 AliexpressSheetColumns::*field;
        qint64 column;
    };
    const Case cases[] = {
        {"EarphonesHeadphones", &AliexpressSheetColumns::descriptionText1, 70},
        {"Speakers", &AliexpressSheetColumns::shipsFrom, 101},
        {"SIMRouters", &AliexpressSheetColumns::highConcernedChemical, -1},
        {"SIMRouters", &AliexpressSheetColumns::retailPrice, 61},
        {"IPCamera", &AliexpressSheetColumns::color, 42},
        {"IPCamera", &AliexpressSheetColumns::logisticsAttr, 103},
        {"PowerStation", &AliexpressSheetColumns::stock, 64},
        {"SmartWatches", &AliexpressSheetColumns::origin, 39},
        {"VideoIntercom", &AliexpressSheetColumns::dailyShippingTemplate, 61},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sheet);
        const auto columns = schema.columns(QString::fromLatin1(c.sheet));
        // ASSERT_TRUE returns from the whole test, so an unknown sheet name stops the test instead
        // of dereferencing an empty result.
        ASSERT_TRUE(columns);
        EXPECT_EQ((*columns).*c.field, c.column);
    }
    // SmartWatches has 26 required properties and keeps WIFI among its optional ones at column 65.
    // Translator has no required ones and IPCamera has seven optional ones.
    const auto watches = schema.columns(QStringLiteral("SmartWatches"));
    EXPECT_EQ(watches->requiredProps.size(), 26);
    EXPECT_EQ(watches->optionalProps.value(QStringLiteral("WIFI")), 65);
    EXPECT_TRUE(schema.columns(QStringLiteral("Translator"))->requiredProps.isEmpty());
    EXPECT_EQ(schema.columns(QStringLiteral("IPCamera"))->optionalProps.size(), 7);
}

// Speakers is in the logistics table and gets 内电. Routers, AdhesiveHooks and Dresses all come back
// with 普货. Dresses is not even a built-in sheet, as the load test's count of 26 shows.
TEST(AliexpressSchemaTables, LogisticsTypeDefaultsToGeneralGoods)
{
    EXPECT_EQ(AliexpressSchema::logisticsType(QStringLiteral("Speakers")), u8("内电"));
    EXPECT_EQ(AliexpressSchema::logisticsType(QStringLiteral("Routers")), u8("普货"));
    EXPECT_EQ(AliexpressSchema::logisticsType(QStringLiteral("AdhesiveHooks")), u8("普货"));
    EXPECT_EQ(AliexpressSchema::logisticsType(QStringLiteral("Dresses")), u8("普货"));
}

// Traces buildSheetColumns. A logisticsAttr of 40 gives secondLogisticsAttr 41, while 0 or a
// missing key leaves it at -1 rather than 1. An explicit secondLogisticsAttr of 50 wins. Without a
// colDef color, the colour column is taken from a required header named Color or 颜色分类, and other
// headers such as Material are ignored. A color in colDef beats the required header.
TEST(AliexpressSchemaTables, BuildSheetColumnsDefaults)
{
    const QMap<QString, qint64> none;
    struct Case {
        const char *name;
        QMap<QString, qint64> colDef;
        QMap<QString, qint64> required;
        qint64 color;
        qint64 secondLogistics;
    };
    const Case cases[] = {
        {"second logistics follows", {{"logisticsAttr", 40}}, none, -1, 41},
        {"no logistics column", {{"logisticsAttr", 0}}, none, -1, -1},
        {"logistics missing", {}, none, -1, -1},
        {"second logistics given", {{"logisticsAttr", 40}, {"secondLogisticsAttr", 50}}, none, -1, 50},
        {"colour from a required header", {}, {{"Color", 30}, {"Material", 9}}, 30, -1},
        {"colour from a Chinese header", {}, {{u8("颜色分类"), 31}}, 31, -1},
        {"colour column wins", {{"color", 12}}, {{"Color", 30}}, 12, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AliexpressSheetColumns cols = AliexpressSchema::buildSheetColumns(c.colDef, c.required, none, u8("服装"));
        EXPECT_EQ(cols.color, c.color);
        EXPECT_EQ(cols.secondLogisticsAttr, c.secondLogistics);
        // No case gives spuCode, so each one also checks that a column missing from colDef comes
        // back as -1.
        EXPECT_EQ(cols.spuCode, c.colDef.value(QStringLiteral("spuCode"), -1));
        EXPECT_EQ(cols.actualSheetName, u8("服装"));
        EXPECT_EQ(cols.requiredProps, c.required);
    }
    // A catId key in colDef fills catIdCol, and a missing sheet name (nullopt) is accepted.
    EXPECT_EQ(AliexpressSchema::buildSheetColumns({{QStringLiteral("catId"), 7}}, none, none, std::nullopt).catIdCol,
              7);
}

// A registry over a temporary home with its own resource folder.
class AliexpressSchemaLoadTest : public zd::test::TempHomeTest {
protected:
    // The resource folder is created before the schema is built with it as its only resource path,
    // so the second of the four places lies inside the temporary home.
    void SetUp() override
    {
        resources = homeFile(QStringLiteral("app/resources"));
        QDir().mkpath(resources);
        schema = std::make_unique<AliexpressSchema>(QStringList{resources});
    }

    // The four places column-defs.json is read from, in order.
    QStringList places() const
    {
        // The order is the search order: the load test fills earlier entries with unusable files
        // and expects the first usable later one to become sourcePath.
        return {homeFile(QStringLiteral("Library/Application Support/Zadodeduv/aliexpress/column-defs.json")),
                resources + QStringLiteral("/aliexpress-column-defs.json"),
                homeFile(QStringLiteral("projects/zadodeduv/aliexpress/templates/fresh-download/column-defs.json")),
                homeFile(QStringLiteral("Documents/zadodeduv/aliexpress/templates/fresh-download/column-defs.json"))};
    }

    static QByteArray defs(const QJsonObject &object) { return QJsonDocument(object).toJson(); }

    // Gives spuCode 1, logisticsAttr 40 and a required Color at 30. Once loaded, these become
    // spuCode 1, color 30 and secondLogisticsAttr 41. The numeric catId comes back as the text
    // "200000347".
    static QJsonObject dressDef(const char *file = "clothing.xlsx")
    {
        return QJsonObject{{QStringLiteral("templateFile"), QString::fromLatin1(file)},
                           {QStringLiteral("colDef"),
                            QJsonObject{{QStringLiteral("spuCode"), 1}, {QStringLiteral("logisticsAttr"), 40}}},
                           {QStringLiteral("requiredProps"), QJsonObject{{QStringLiteral("Color"), 30}}},
                           {QStringLiteral("sheetName"), u8("连衣裙")},
                           {QStringLiteral("catId"), 200000347}};
    }

    QString resources;
    std::unique_ptr<AliexpressSchema> schema;
};

// With no file anywhere, loading yields a default LoadResult and the 26 built-in sheets stay.
// bundledColumnDefsPath is empty, and the candidate list has three places while the
// resource-folder file is absent.
TEST_F(AliexpressSchemaLoadTest, NoFileChangesNothing)
{
    EXPECT_EQ(schema->loadClothingColumns(), AliexpressSchema::LoadResult{});
    EXPECT_EQ(schema->allSheetNames().size(), 26);
    EXPECT_EQ(schema->bundledColumnDefsPath(), QString());
    EXPECT_EQ(schema->columnDefsCandidates().size(), 3);
}

TEST_F(AliexpressSchemaLoadTest, EachPlaceIsReadWhenTheEarlierOnesAreMissingOrUnusable)
{
    const QStringList all = places();
    for (int i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        // Files from the previous round are removed and loaded sheets flushed. Otherwise Dresses
        // would already be known and counted as skipped instead of loaded.
        for (const QString &place : all)
            QFile::remove(place);
        schema->flushDynamicColumns();
        // Earlier places hold files that are not usable: not JSON, an array, an object with a
        // member that is no object.
        const QByteArray unusable[] = {"{not json", "[1, 2]", R"({"Dresses": 5})"};
        // For i = 3 the three earlier places get one unusable kind each. The search must pass over
        // them silently: skipped stays 0 and sourcePath is the later file.
        for (int j = 0; j < i; ++j)
            writeFile(all[j], unusable[j % 3]);
        writeFile(all[i], defs({{QStringLiteral("Dresses"), dressDef()}}));

        const AliexpressSchema::LoadResult result = schema->loadClothingColumns();
        EXPECT_EQ(result.loaded, 1);
        EXPECT_EQ(result.skipped, 0);
        EXPECT_EQ(result.sourcePath, all[i]);
    }
    // After the last round the resource-folder file still holds "[1, 2]". The bundled path is
    // reported for the file that exists even though its contents cannot be loaded.
    EXPECT_EQ(schema->bundledColumnDefsPath(), all[1]);
}

// Dresses and Skirts are new and load (2). Mouse is a built-in sheet and is skipped (1).
// NoTemplate lacks templateFile and BadColumns has a text spuCode, so both are counted as neither
// loaded nor skipped. Skirts still loads with an array requiredProps, which becomes empty, and a
// text catId, which is kept as "A7".
TEST_F(AliexpressSchemaLoadTest, LoadsDefinitionsSkipsKnownSheetsAndFlushes)
{
    QJsonObject file{
        {QStringLiteral("Dresses"), dressDef()},
        {QStringLiteral("Mouse"), dressDef("mice.xlsx")},
        {QStringLiteral("NoTemplate"), QJsonObject{{QStringLiteral("colDef"), QJsonObject{}}}},
        {QStringLiteral("BadColumns"),
         QJsonObject{{QStringLiteral("templateFile"), QStringLiteral("x.xlsx")},
                     {QStringLiteral("colDef"), QJsonObject{{QStringLiteral("spuCode"), QStringLiteral("2")}}}}},
        {QStringLiteral("Skirts"), QJsonObject{{QStringLiteral("templateFile"), QStringLiteral("clothing.xlsx")},
                                               {QStringLiteral("colDef"), QJsonObject{{QStringLiteral("color"), 9}}},
                                               {QStringLiteral("requiredProps"), QJsonArray{}},
                                               {QStringLiteral("catId"), QStringLiteral("A7")}}}};
    writeFile(places()[0], defs(file));

    EXPECT_EQ(schema->loadClothingColumns(), (AliexpressSchema::LoadResult{2, 1, places()[0]}));
    const auto dresses = schema->columns(QStringLiteral("Dresses"));
    ASSERT_TRUE(dresses);
    EXPECT_EQ(dresses->spuCode, 1);
    EXPECT_EQ(dresses->color, 30);
    EXPECT_EQ(dresses->secondLogisticsAttr, 41);
    EXPECT_EQ(dresses->catIdValue, QStringLiteral("200000347"));
    EXPECT_EQ(dresses->actualSheetName, u8("连衣裙"));
    EXPECT_EQ(schema->columns(QStringLiteral("Skirts"))->catIdValue, QStringLiteral("A7"));
    EXPECT_TRUE(schema->columns(QStringLiteral("Skirts"))->requiredProps.isEmpty());
    // A file entry cannot replace a built-in sheet: Mouse keeps 2nd.xlsx and spuCode 2, not the
    // file's mice.xlsx and 1.
    EXPECT_EQ(schema->templateFile(QStringLiteral("Mouse")), QStringLiteral("2nd.xlsx"));
    EXPECT_EQ(schema->columns(QStringLiteral("Mouse"))->spuCode, 2);
    EXPECT_FALSE(schema->columns(QStringLiteral("NoTemplate")));
    EXPECT_FALSE(schema->columns(QStringLiteral("BadColumns")));
    // Loaded sheet names are listed after the 26 built-ins, giving 28.
    EXPECT_EQ(schema->allSheetNames().size(), 28);
    EXPECT_EQ(schema->allSheetNames().mid(26), (QStringList{QStringLiteral("Dresses"), QStringLiteral("Skirts")}));

    // A second load keeps the first definitions; a flush forgets them.
    file[QStringLiteral("Dresses")] = dressDef("other.xlsx");
    writeFile(places()[0], defs(file));
    // Dresses and Skirts are now known and Mouse is built in, so all three are skipped. Dresses
    // keeps clothing.xlsx instead of taking other.xlsx.
    EXPECT_EQ(schema->loadClothingColumns(), (AliexpressSchema::LoadResult{0, 3, places()[0]}));
    EXPECT_EQ(schema->templateFile(QStringLiteral("Dresses")), QStringLiteral("clothing.xlsx"));

    // A flush forgets only loaded sheets: Mouse still resolves, and the next load takes the
    // rewritten Dresses with other.xlsx.
    schema->flushDynamicColumns();
    EXPECT_FALSE(schema->templateFile(QStringLiteral("Dresses")));
    EXPECT_FALSE(schema->columns(QStringLiteral("Dresses")));
    EXPECT_EQ(schema->templateFile(QStringLiteral("Mouse")), QStringLiteral("2nd.xlsx"));
    EXPECT_EQ(schema->allSheetNames().size(), 26);
    EXPECT_EQ(schema->loadClothingColumns(), (AliexpressSchema::LoadResult{2, 1, places()[0]}));
    EXPECT_EQ(schema->templateFile(QStringLiteral("Dresses")), QStringLiteral("other.xlsx"));
}

// Two writers each run 50 load-then-flush rounds while four readers keep checking what no
// consistent state allows. Mouse must be present with spuCode 2. Sheet7 may be absent between a
// flush and a load, but when present its color must be 30. There must be at least 26 template
// entries, and between 26 and 66 names (26 built-ins plus 40 loaded).
TEST_F(AliexpressSchemaLoadTest, LookupsRaceReloadsAndFlushes)
{
    QJsonObject file;
    for (int i = 0; i < 40; ++i)
        file[QStringLiteral("Sheet%1").arg(i)] = dressDef();
    writeFile(places()[0], defs(file));

    std::atomic<bool> done = false;
    std::atomic<int> inconsistent = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                schema->loadClothingColumns();
                schema->flushDynamicColumns();
            }
            // The first writer to finish stops the readers, so they may quit while the other
            // writer is still running.
            done = true;
        });
    }
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!done) {
                const auto mouse = schema->columns(QStringLiteral("Mouse"));
                const auto sheet = schema->columns(QStringLiteral("Sheet7"));
                const QMap<QString, QString> files = schema->templateFileForSheet();
                const qsizetype names = schema->allSheetNames().size();
                if (!mouse || mouse->spuCode != 2 || (sheet && sheet->color != 30) || files.size() < 26 || names < 26 ||
                    names > 66)
                    ++inconsistent;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(inconsistent, 0);
    // Each writer ends with a flush, so the last call overall removes every loaded sheet and only
    // the 26 built-ins remain.
    EXPECT_EQ(schema->allSheetNames().size(), 26);
}

} // namespace
