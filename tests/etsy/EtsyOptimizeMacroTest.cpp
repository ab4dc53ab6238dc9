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
                   const std::optional<QString> &channel = std::nullopt, const QString &category = u("necklaces"),
                   const std::optional<QString> &specs = u(R"([{"name":"Material","value":"Silver"}])"))
    {
        const qint64 id = db().insertReturningRowID(
            u("INSERT INTO products (id_1688, status, category) VALUES (") + ZadodeduvDB::escape(id1688) + u(", ") +
            ZadodeduvDB::escape(status) + u(", ") + ZadodeduvDB::escape(category) + u(")"));
        if (titleEn)
            db().runSQL(
                u("INSERT INTO products_en (product_id, title_en, description_en, specifications_en) VALUES (") +
                QString::number(id) + u(", ") + ZadodeduvDB::escape(*titleEn) + u(", ") +
                ZadodeduvDB::escape(u("A pendant that's quietly \"bright\".")) + u(", ") + ZadodeduvDB::escape(specs) +
                u(")"));
        if (channel)
            db().runSQL(u("INSERT INTO etsy_products (id_1688, status) VALUES (") + ZadodeduvDB::escape(id1688) +
                        u(", ") + ZadodeduvDB::escape(*channel) + u(")"));
        return id;
    }

    TaskResult run(const QVariantMap &args = {})
    {
        progress.clear();
        return M(&db(), first).run(args, recordProgress(), {});
    }

    QString status(qint64 id) { return scalar(u("SELECT status FROM products WHERE id = ") + QString::number(id)); }
    QString channelStatus(const QString &id1688)
    {
        return scalar(u("SELECT status FROM etsy_products WHERE id_1688 = ") + ZadodeduvDB::escape(id1688));
    }
};

TEST_F(EtsyOptimize, RewritesTextsOfBothPathsAndMovesWhatWasWaiting)
{
    const QString title = u("Tom's \"Moon\" pendant NECKLACE wholesale");
    const qint64 outside = product(u("OUT"), u("imported"), title);
    const qint64 channelled = product(u("CH"), u("translated"), title, u("imported"));
    const qint64 both = product(u("BOTH"), u("imported"), title, u("listed"));
    const qint64 listed = product(u("DONE"), u("translated"), title, u("listed"));
    const qint64 noEnglish = product(u("NOEN"), u("imported"), std::nullopt, u("imported"));
    const qint64 emptyTitle = product(u("EMPTY"), u("imported"), u(""));

    const TaskResult result = run();
    EXPECT_EQ(result.summary, u("Optimized 3 products (2 skipped)."));
    EXPECT_EQ(result.succeeded, 3);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.metrics, (QVariantMap{{"optimized", 3}, {"skipped", 2}, {"failed", 0}}));

    const QString specs = u(R"([{"name":"Material","value":"Silver"}])");
    const QString description = u("A pendant that's quietly \"bright\".");
    const QString expected =
        M::optimizeTitle(title, u("necklaces"), first) + u("|") +
        M::optimizeDescription(description, title, specs, u("necklaces")) + u("|") +
        // The raw title's words: "Tom's" splits at the apostrophe, "wholesale" stays.
        u(R"(["necklace","pendant necklace","layering necklace","dainty necklace","gift for women","tom moon",)"
          R"("moon pendant","necklace wholesale","moon","pendant","wholesale","silver","gift idea"])");
    EXPECT_EQ(M::optimizeTitle(title, u("necklaces"), first),
              u("Layering Tom's \"moon\" Pendant Necklace - Perfect Gift"));
    for (const qint64 id : {outside, channelled, both})
        EXPECT_EQ(rows(u("SELECT title_etsy, description_etsy, tags_json FROM products_en WHERE product_id = ") +
                       QString::number(id)),
                  QStringList{expected})
            << id;
    for (const qint64 id : {listed, noEnglish, emptyTitle})
        EXPECT_EQ(scalar(u("SELECT COUNT(title_etsy) FROM products_en WHERE product_id = ") + QString::number(id)),
                  u("0"));

    EXPECT_EQ(status(outside), u("optimized"));
    EXPECT_EQ(status(channelled), u("translated")); // the other marketplaces still see it
    EXPECT_EQ(channelStatus(u("CH")), u("optimized"));
    EXPECT_EQ(status(both), u("optimized"));
    EXPECT_EQ(channelStatus(u("BOTH")), u("listed")); // never moved back
    EXPECT_EQ(channelStatus(u("DONE")), u("listed"));
    EXPECT_EQ(status(noEnglish), u("imported"));
    EXPECT_EQ(channelStatus(u("NOEN")), u("imported"));
    EXPECT_EQ(status(emptyTitle), u("imported"));
}

TEST_F(EtsyOptimize, ASecondRunFindsNothing)
{
    product(u("A"), u("imported"), u("ring"));
    product(u("B"), u("ae_enriched"), u("ring"), u("imported"));
    EXPECT_EQ(run().summary, u("Optimized 2 products."));
    const TaskResult again = run();
    EXPECT_EQ(again.summary, u("No products in 'imported' status to optimize."));
    EXPECT_EQ(again.succeeded, 0);
    EXPECT_EQ(again.failed, 0);
    EXPECT_TRUE(again.metrics.isEmpty());
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].message, u("Found 0 products to optimize."));
}

TEST_F(EtsyOptimize, AFailedUpdateKeepsTheProductWaitingWithoutNewTexts)
{
    const qint64 good = product(u("GOOD"), u("imported"), u("ring"));
    const qint64 bad = product(u("BAD"), u("translated"), u("ring"), u("imported"));
    product(u("SKIP"), u("imported"), std::nullopt);
    // The channel row of BAD cannot move: its texts must not stay behind either.
    db().runSQL(u("CREATE TRIGGER refuse BEFORE UPDATE ON etsy_products WHEN OLD.id_1688 = 'BAD' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const TaskResult result = run();
    EXPECT_EQ(result.summary, u("Optimized 1 products (1 skipped) (1 failed)."));
    EXPECT_EQ(result.metrics, (QVariantMap{{"optimized", 1}, {"skipped", 1}, {"failed", 1}}));
    EXPECT_EQ(status(good), u("optimized"));
    EXPECT_EQ(channelStatus(u("BAD")), u("imported"));
    EXPECT_EQ(scalar(u("SELECT COUNT(title_etsy) FROM products_en WHERE product_id = ") + QString::number(bad)),
              u("0"));

    db().runSQL(u("DROP TRIGGER refuse"));
    EXPECT_EQ(run().summary, u("Optimized 1 products (1 skipped)."));
    EXPECT_EQ(channelStatus(u("BAD")), u("optimized"));
}

TEST_F(EtsyOptimize, NullSpecificationsGiveNoSpecificationSectionOrTags)
{
    const qint64 id = product(u("A"), u("imported"), u("the set"), std::nullopt, u("watches"), std::nullopt);
    run();
    EXPECT_FALSE(scalar(u("SELECT description_etsy FROM products_en WHERE product_id = ") + QString::number(id))
                     .contains(u("SPECIFICATIONS")));
    EXPECT_EQ(scalar(u("SELECT tags_json FROM products_en WHERE product_id = ") + QString::number(id)),
              u(R"(["watch","wristwatch","fashion watch","minimalist watch","gift watch","gift idea",)"
                R"("birthday gift","handpicked","trendy","unique gift"])"));
}

TEST_F(EtsyOptimize, LimitAndProgress)
{
    for (int i = 1; i <= 25; ++i)
        product(u("P") + QString::number(i), u("imported"), u("ring"));
    EXPECT_EQ(run({{u("limit"), u("+5")}}).summary, u("Optimized 5 products."));
    EXPECT_EQ(column(u("SELECT id_1688 FROM products WHERE status = 'optimized' ORDER BY id")),
              QStringList({u("P1"), u("P2"), u("P3"), u("P4"), u("P5")}));
    for (const QVariant &none :
         {QVariant(u("five")), QVariant(u("2.5")), QVariant(qlonglong(-3)), QVariant(qlonglong(0))}) {
        db().runSQL(u("UPDATE products SET status = 'imported'"));
        EXPECT_EQ(run({{u("limit"), none}}).summary, u("Optimized 25 products.")) << none.toString().toStdString();
    }
    EXPECT_EQ(reports(), (Reports{{0, 25, u("Found 25 products to optimize.")},
                                  {10, 25, u("Optimizing 10/25")},
                                  {20, 25, u("Optimizing 20/25")},
                                  {25, 25, u("Optimizing 25/25")}}));
}

} // namespace
