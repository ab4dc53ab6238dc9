// db-schema-fix and cache-invalidate, the latter over the generators' real process-wide caches
// and the shared AliExpress layout registry.

#include "sourcing/BrandSafetyFixture.h"
#include "core/files/AtomicFile.h"
#include "core/store/ZadodeduvDB.h"
#include "listings/aliexpress/AliexpressSchema.h"
#include "listings/aliexpress/Task5AliexpressExcelGenMacro.h"
#include "listings/amazon/AmazonContent.h"
#include "listings/common/BannedTermsCache.h"
#include "listings/ebay/Task1EbayCSVGenMacro.h"
#include "pipeline/CacheInvalidateMacro.h"
#include "pipeline/DbSchemaFixMacro.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using zd::AliexpressSchema;
using zd::BannedTermsCache;
using zd::CacheInvalidateMacro;
using zd::TaskProgress;
using zd::TaskResult;
using zd::test::u8;

namespace {

// db-schema-fix in dry-run mode only returns its explanatory summary, with zero counts, no metrics
// and no progress callbacks.
TEST(DbSchemaFix, ExplainsAndTouchesNothing)
{
    int reports = 0;
    const TaskResult result =
        zd::DbSchemaFixMacro().run({{"dry_run", true}}, [&](const TaskProgress &) { ++reports; }, {});
    EXPECT_EQ(result.succeeded, 0);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.summary,
              u8("SQLite mode: schema is auto-created at app launch (CREATE TABLE IF NOT EXISTS). If you hit a 'no "
                 "such column' error, the ZadodeduvDB schema in mac/Zadodeduv/Sources/Tasks/ZadodeduvDB needs the "
                 "column added — that's a code change, not an ALTER. db-schema-fix is a no-op here."));
    EXPECT_TRUE(result.metrics.isEmpty());
    EXPECT_EQ(reports, 0);
}

// Expected entries of the "cleared" list, in the order the summary names them: the three brand
// caches, then the AliExpress layouts.
const QString kEbay = QStringLiteral("Task1EbayCSVGenMacro.bannedCache");
const QString kAmazon = QStringLiteral("Task1AmazonExcelGenMacro.bannedCache");
const QString kAliexpress = QStringLiteral("Task5AliexpressExcelGenMacro.bannedCache");
const QString kLayouts = QStringLiteral("AliexpressSchema.dynamic + templateFileForSheet (dynamic entries)");
const QString kBrandsProgress = u8("Flushing banned-brands caches…");
const QString kLayoutsProgress = u8("Flushing AliExpress dynamic column defs…");

// The caches under test are process-wide, so each test first fills them from this fixture's store
// and file. SetUp registers the active brand "Acme" and writes a column-defs file with one dynamic
// sheet, "Kites", at the schema's app-data path.
class CacheInvalidateTest : public zd::test::TempHomeTest {
protected:
    void SetUp() override
    {
        addBrand(QStringLiteral("Acme"));
        // The directory is created first so the atomic write has somewhere to go.
        QDir().mkpath(QFileInfo(AliexpressSchema::appDataColumnDefsPath()).path());
        zd::writeFileAtomically(AliexpressSchema::appDataColumnDefsPath(),
                                R"({"Kites": {"templateFile": "kites.xlsx", "colDef": {"spuCode": 1}}})", 0600);
    }

    void addBrand(const QString &name)
    {
        db.runSQL(QStringLiteral("INSERT INTO brand_list (brand_name_en, active) VALUES (") +
                  zd::ZadodeduvDB::escape(name) + QStringLiteral(", 1)"));
    }

    // Order is eBay, Amazon, AliExpress, matching the first three entries of `filled()`.
    static std::vector<BannedTermsCache *> brandCaches()
    {
        return {&zd::ebayBannedBrandCache(), &zd::amazonBannedBrandCache(), &zd::aliexpressBannedBrandCache()};
    }

    // Fills every cache the task clears.
    void loadEverything()
    {
        // The first lookup makes each cache read the active brands, so "acme kite" is banned and
        // the cache now holds its terms.
        for (BannedTermsCache *cache : brandCaches())
            EXPECT_TRUE(cache->isBanned(QStringLiteral("acme kite"), db));
        // Reads the column-defs file written in SetUp, which makes the "Kites" sheet known; the
        // assert confirms the load took effect.
        AliexpressSchema::shared().loadClothingColumns();
        ASSERT_TRUE(AliexpressSchema::shared().columns(QStringLiteral("Kites")).has_value());
    }

    // Which caches still hold their data: eBay, Amazon, AliExpress terms, loaded layouts.
    static std::vector<bool> filled()
    {
        // Four flags in order: the eBay, Amazon and AliExpress caches still hold terms, then
        // whether "Kites" columns are still loaded.
        std::vector<bool> out;
        for (BannedTermsCache *cache : brandCaches())
            out.push_back(cache->cachedTerms().has_value());
        out.push_back(AliexpressSchema::shared().columns(QStringLiteral("Kites")).has_value());
        return out;
    }

    // A new macro is built per call; progress is reset so each row sees only its own messages.
    TaskResult run(const QVariantMap &args)
    {
        progress.clear();
        return CacheInvalidateMacro().run(args, [this](const TaskProgress &p) { progress << p.message; }, {});
    }

    zd::ZadodeduvDB db{homeFile(QStringLiteral("store.sqlite"))};
    QStringList progress;
};

// Each row refills every cache first, so `filledAfter` reflects only that row's target. A non-text
// target (7) means "all". "BRANDS" is lowered to "brands". "images" clears nothing and reports no
// progress, giving "Cleared 0 cache(s): ."
TEST_F(CacheInvalidateTest, TheTargetChoosesTheCaches)
{
    struct Case {
        QVariantMap args;
        QString target;
        QStringList progress;
        QStringList cleared;
        std::vector<bool> filledAfter;
    };
    const std::vector<Case> table = {
        {{},
         "all",
         {kBrandsProgress, kLayoutsProgress},
         {kEbay, kAmazon, kAliexpress, kLayouts},
         {false, false, false, false}},
        {{{"target", 7}},
         "all",
         {kBrandsProgress, kLayoutsProgress},
         {kEbay, kAmazon, kAliexpress, kLayouts},
         {false, false, false, false}},
        {{{"target", "BRANDS"}},
         "brands",
         {kBrandsProgress},
         {kEbay, kAmazon, kAliexpress},
         {false, false, false, true}},
        {{{"target", "clothing-templates"}},
         "clothing-templates",
         {kLayoutsProgress},
         {kLayouts},
         {true, true, true, false}},
        {{{"target", "images"}}, "images", {}, {}, {true, true, true, true}},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.target.toStdString());
        loadEverything();
        const TaskResult result = run(c.args);
        const QString names = c.cleared.join(QStringLiteral(", "));
        // For example, two cleared names give "Cleared 2 cache(s): A, B. Next macro invocation
        // will re-fetch."
        EXPECT_EQ(result.summary, QStringLiteral("Cleared %1 cache(s): ").arg(c.cleared.size()) + names +
                                      QStringLiteral(". Next macro invocation will re-fetch."));
        // Succeeded counts cleared caches: 4 for all, 3 for brands, 1 for templates, 0 for images.
        EXPECT_EQ(result.succeeded, c.cleared.size());
        EXPECT_EQ(result.failed, 0);
        EXPECT_EQ(result.metrics, (QVariantMap{{"cleared_caches", names}, {"target", c.target}}));
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(filled(), c.filledAfter);
    }

    // Caches that are empty already are cleared and counted all the same.
    run({});
    // The first run empties everything; the second still reports all four, so the count does not
    // depend on the caches holding data.
    EXPECT_EQ(run({}).succeeded, 4);
}

// The first lookups load terms without Zeta. Adding Zeta to the store is not seen until the brands
// flush forces a reread.
TEST_F(CacheInvalidateTest, FreshTermsAreReadAgain)
{
    for (BannedTermsCache *cache : brandCaches())
        EXPECT_FALSE(cache->isBanned(QStringLiteral("zeta kite"), db));
    addBrand(QStringLiteral("Zeta"));
    // Loaded moments ago: without the task the generators keep their terms for 300 s.
    for (BannedTermsCache *cache : brandCaches())
        EXPECT_FALSE(cache->isBanned(QStringLiteral("zeta kite"), db));

    // Only the brand caches are flushed here; the layouts are left as they were.
    run({{"target", "brands"}});

    for (BannedTermsCache *cache : brandCaches())
        EXPECT_TRUE(cache->isBanned(QStringLiteral("zeta kite"), db));
}

// Flushing clothing templates drops the file-loaded "Kites" sheet from both columns and template
// files. Every built-in sheet keeps its columns, and templateFileForSheet shrinks to exactly the
// built-in name-to-file map.
TEST_F(CacheInvalidateTest, BuiltInLayoutsSurviveTheFlush)
{
    AliexpressSchema &schema = AliexpressSchema::shared();
    schema.loadClothingColumns();
    ASSERT_EQ(schema.templateFile(QStringLiteral("Kites")), QStringLiteral("kites.xlsx"));

    run({{"target", "clothing-templates"}});

    EXPECT_FALSE(schema.columns(QStringLiteral("Kites")).has_value());
    EXPECT_FALSE(schema.templateFile(QStringLiteral("Kites")).has_value());
    QMap<QString, QString> builtIn;
    for (const AliexpressSchema::BuiltInSheet &sheet : AliexpressSchema::builtInSheets()) {
        builtIn.insert(sheet.name, sheet.templateFile);
        EXPECT_TRUE(schema.columns(sheet.name).has_value()) << sheet.name.toStdString();
    }
    EXPECT_EQ(schema.templateFileForSheet(), builtIn);

    // The next load (the generator's next run) brings the file's layouts back.
    schema.loadClothingColumns();
    // Reloading rereads the file written in SetUp, so "Kites" is back.
    EXPECT_TRUE(schema.columns(QStringLiteral("Kites")).has_value());
}

} // namespace
