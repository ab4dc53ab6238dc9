/*
 * Tests EtsyOptimizeMacro on products with English texts, some of which also have an Etsy channel
 * row. The picker `first` is passed to every run, so the generated texts are fixed. The tests
 * check the written title, description and tags and how the product and channel statuses move.
 * They also check the summaries and metrics, a refused status update that must leave no texts
 * behind, the case of no specifications, the limit argument and the progress reports.
 */
#include "EtsyStoreFixture.h"

#include "etsy/EtsyOptimizeMacro.h"
#include "support/TestPrinters.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

using M = EtsyOptimizeMacro;

// Always the first title word and the first gift suffix.
int first(int)
{
    return 0;
}

class EtsyOptimize : public EtsyStoreTest {
protected:
    // A product at `status` with its English texts (none when `titleEn` is missing) and, when
    // `channel` is given, an Etsy channel row of the same id_1688 at that status.
    qint64 product(const QString &id1688, const QString &status, const std::optional<QString> &titleEn,
                   const std::optional<QString> &channel = std::nullopt, const QString &category = u8("necklaces"),
                   const std::optional<QString> &specs = u8(R"([{"name":"Material","value":"Silver"}])"))
    {
        // Escapes each value with ZadodeduvDB::escape and returns the new product's row id, which
        // the tests use for their lookups.
        const qint64 id = db().insertReturningRowID(
            u8("INSERT INTO products (id_1688, status, category) VALUES (") + ZadodeduvDB::escape(id1688) + u8(", ") +
            ZadodeduvDB::escape(status) + u8(", ") + ZadodeduvDB::escape(category) + u8(")"));
        // Every English row gets the same description, which holds an apostrophe and quotes, so
        // escaping is exercised on that text too.
        if (titleEn)
            db().runSQL(
                u8("INSERT INTO products_en (product_id, title_en, description_en, specifications_en) VALUES (") +
                QString::number(id) + u8(", ") + ZadodeduvDB::escape(*titleEn) + u8(", ") +
                ZadodeduvDB::escape(u8("A pendant that's quietly \"bright\".")) + u8(", ") +
                ZadodeduvDB::escape(specs) + u8(")"));
        // The channel row is linked to the product only through the same id_1688.
        if (channel)
            db().runSQL(u8("INSERT INTO etsy_products (id_1688, status) VALUES (") + ZadodeduvDB::escape(id1688) +
                        u8(", ") + ZadodeduvDB::escape(*channel) + u8(")"));
        return id;
    }

    // Clears progress before each run, so reports() covers only the latest run.
    TaskResult run(const QVariantMap &args = {})
    {
        progress.clear();
        return M(&db(), first).run(args, recordProgress(), {});
    }

    QString status(qint64 id) { return scalar(u8("SELECT status FROM products WHERE id = ") + QString::number(id)); }
    QString channelStatus(const QString &id1688)
    {
        return scalar(u8("SELECT status FROM etsy_products WHERE id_1688 = ") + ZadodeduvDB::escape(id1688));
    }
};

// OUT, CH and BOTH are optimized. NOEN (no English row) and EMPTY (empty title) are skipped,
// giving skipped=2. DONE is translated with a listed channel row and is not counted at all.
TEST_F(EtsyOptimize, RewritesTextsOfBothPathsAndMovesWhatWasWaiting)
{
    const QString title = u8("Tom's \"Moon\" pendant NECKLACE wholesale");
    const qint64 outside = product(u8("OUT"), u8("imported"), title);
    const qint64 channelled = product(u8("CH"), u8("translated"), title, u8("imported"));
    const qint64 both = product(u8("BOTH"), u8("imported"), title, u8("listed"));
    const qint64 listed = product(u8("DONE"), u8("translated"), title, u8("listed"));
    const qint64 noEnglish = product(u8("NOEN"), u8("imported"), std::nullopt, u8("imported"));
    const qint64 emptyTitle = product(u8("EMPTY"), u8("imported"), u8(""));

    const TaskResult result = run();
    EXPECT_EQ(result.summary, u8("Optimized 3 products (2 skipped)."));
    EXPECT_EQ(result.succeeded, 3);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.metrics, (QVariantMap{{"optimized", 3}, {"skipped", 2}, {"failed", 0}}));

    const QString specs = u8(R"([{"name":"Material","value":"Silver"}])");
    const QString description = u8("A pendant that's quietly \"bright\".");
    // The expected texts are built from the public static helpers, so the stored texts must match
    // what those helpers return for the same inputs.
    const QString expected =
        M::optimizeTitle(title, u8("necklaces"), first) + u8("|") +
        M::optimizeDescription(description, title, specs, u8("necklaces")) + u8("|") +
        // The raw title's words: "Tom's" splits at the apostrophe, "wholesale" stays.
        u8(R"(["necklace","pendant necklace","layering necklace","dainty necklace","gift for women","tom moon",)"
           R"("moon pendant","necklace wholesale","moon","pendant","wholesale","silver","gift idea"])");
    EXPECT_EQ(M::optimizeTitle(title, u8("necklaces"), first),
              u8("Layering Tom's \"moon\" Pendant Necklace - Perfect Gift"));
    // The same title, description and specifications give the same three texts for each optimized
    // product.
    for (const qint64 id : {outside, channelled, both})
        EXPECT_EQ(rows(u8("SELECT title_etsy, description_etsy, tags_json FROM products_en WHERE product_id = ") +
                       QString::number(id)),
                  QStringList{expected})
            << id;
    for (const qint64 id : {listed, noEnglish, emptyTitle})
        EXPECT_EQ(scalar(u8("SELECT COUNT(title_etsy) FROM products_en WHERE product_id = ") + QString::number(id)),
                  u8("0"));

    // Only a status of imported moves to optimized. This holds for the product and for its channel
    // row, each on its own.
    EXPECT_EQ(status(outside), u8("optimized"));
    EXPECT_EQ(status(channelled), u8("translated")); // the other marketplaces still see it
    EXPECT_EQ(channelStatus(u8("CH")), u8("optimized"));
    EXPECT_EQ(status(both), u8("optimized"));
    EXPECT_EQ(channelStatus(u8("BOTH")), u8("listed")); // never moved back
    EXPECT_EQ(channelStatus(u8("DONE")), u8("listed"));
    EXPECT_EQ(status(noEnglish), u8("imported"));
    EXPECT_EQ(channelStatus(u8("NOEN")), u8("imported"));
    EXPECT_EQ(status(emptyTitle), u8("imported"));
}

// B is selected through its imported channel row, even though the product itself is at
// ae_enriched.
TEST_F(EtsyOptimize, ASecondRunFindsNothing)
{
    product(u8("A"), u8("imported"), u8("ring"));
    product(u8("B"), u8("ae_enriched"), u8("ring"), u8("imported"));
    EXPECT_EQ(run().summary, u8("Optimized 2 products."));
    const TaskResult again = run();
    EXPECT_EQ(again.summary, u8("No products in 'imported' status to optimize."));
    EXPECT_EQ(again.succeeded, 0);
    EXPECT_EQ(again.failed, 0);
    EXPECT_TRUE(again.metrics.isEmpty());
    // With nothing found, only the count is reported.
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].message, u8("Found 0 products to optimize."));
}

// GOOD is optimized and SKIP has no English texts. BAD fails when its channel update is refused.
TEST_F(EtsyOptimize, AFailedUpdateKeepsTheProductWaitingWithoutNewTexts)
{
    const qint64 good = product(u8("GOOD"), u8("imported"), u8("ring"));
    const qint64 bad = product(u8("BAD"), u8("translated"), u8("ring"), u8("imported"));
    product(u8("SKIP"), u8("imported"), std::nullopt);
    // The channel row of BAD cannot move: its texts must not stay behind either.
    db().runSQL(u8("CREATE TRIGGER refuse BEFORE UPDATE ON etsy_products WHEN OLD.id_1688 = 'BAD' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const TaskResult result = run();
    EXPECT_EQ(result.summary, u8("Optimized 1 products (1 skipped) (1 failed)."));
    EXPECT_EQ(result.metrics, (QVariantMap{{"optimized", 1}, {"skipped", 1}, {"failed", 1}}));
    EXPECT_EQ(status(good), u8("optimized"));
    EXPECT_EQ(channelStatus(u8("BAD")), u8("imported"));
    // BAD's texts are not stored, so its texts and status are written together or not at all.
    EXPECT_EQ(scalar(u8("SELECT COUNT(title_etsy) FROM products_en WHERE product_id = ") + QString::number(bad)),
              u8("0"));

    db().runSQL(u8("DROP TRIGGER refuse"));
    // SKIP still lacks English texts, so it is skipped again, while BAD is now optimized.
    EXPECT_EQ(run().summary, u8("Optimized 1 products (1 skipped)."));
    EXPECT_EQ(channelStatus(u8("BAD")), u8("optimized"));
}

TEST_F(EtsyOptimize, NullSpecificationsGiveNoSpecificationSectionOrTags)
{
    // This product has no specifications and the category "watches".
    const qint64 id = product(u8("A"), u8("imported"), u8("the set"), std::nullopt, u8("watches"), std::nullopt);
    run();
    EXPECT_FALSE(scalar(u8("SELECT description_etsy FROM products_en WHERE product_id = ") + QString::number(id))
                     .contains(u8("SPECIFICATIONS")));
    // With no specifications, the tags come from the category alone.
    EXPECT_EQ(scalar(u8("SELECT tags_json FROM products_en WHERE product_id = ") + QString::number(id)),
              u8(R"(["watch","wristwatch","fashion watch","minimalist watch","gift watch","gift idea",)"
                 R"("birthday gift","handpicked","trendy","unique gift"])"));
}

TEST_F(EtsyOptimize, LimitAndProgress)
{
    for (int i = 1; i <= 25; ++i)
        product(u8("P") + QString::number(i), u8("imported"), u8("ring"));
    // "+5" takes the first five products by id.
    EXPECT_EQ(run({{u8("limit"), u8("+5")}}).summary, u8("Optimized 5 products."));
    EXPECT_EQ(column(u8("SELECT id_1688 FROM products WHERE status = 'optimized' ORDER BY id")),
              QStringList({u8("P1"), u8("P2"), u8("P3"), u8("P4"), u8("P5")}));
    // Unreadable, fractional, negative and zero limits each take all 25 products. Statuses are
    // reset before every run.
    for (const QVariant &none :
         {QVariant(u8("five")), QVariant(u8("2.5")), QVariant(qlonglong(-3)), QVariant(qlonglong(0))}) {
        db().runSQL(u8("UPDATE products SET status = 'imported'"));
        EXPECT_EQ(run({{u8("limit"), none}}).summary, u8("Optimized 25 products.")) << none.toString().toStdString();
    }
    // Only the last run's reports are checked. Unlike the import, the first report is already the
    // count, followed by reports at 10, 20 and the final 25.
    EXPECT_EQ(reports(), (Reports{{0, 25, u8("Found 25 products to optimize.")},
                                  {10, 25, u8("Optimizing 10/25")},
                                  {20, 25, u8("Optimizing 20/25")},
                                  {25, 25, u8("Optimizing 25/25")}}));
}

} // namespace
