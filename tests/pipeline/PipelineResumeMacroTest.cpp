/*
 * Tests PipelineResumeMacro, which reads the products.status histogram and names the next macro to
 * run, or reports an empty or finished pipeline. The fixture fills a fresh SQLite store in a
 * temporary home with products at chosen statuses and optional authorisation rows. It runs the
 * macro while collecting its progress messages. A parameterised table compares the whole summary,
 * the success count and the whole metrics map per histogram. Separate tests cover NULL statuses,
 * authorised products and a broken store.
 */
#include "sourcing/BrandSafetyFixture.h"
#include "core/store/ZadodeduvDB.h"
#include "pipeline/PipelineResumeMacro.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <map>

using zd::PipelineResumeMacro;
using zd::TaskProgress;
using zd::TaskResult;
using zd::ZadodeduvDB;
using zd::test::u8;

namespace {

class PipelineResumeTest : public zd::test::TempHomeTest {
protected:
    // `count` products at `status` (NULL for none), each with an active authorisation when asked.
    void add(const std::optional<QString> &status, int count, std::optional<int> authorisation = std::nullopt)
    {
        for (int i = 0; i < count; ++i) {
            const qint64 id = db.insertReturningRowID(QStringLiteral("INSERT INTO products (title_zh, status) VALUES "
                                                                     "('t', ") +
                                                      ZadodeduvDB::escape(status) + QLatin1Char(')'));
            // Each product gets its own authorized_products row with `active` set to the given
            // value. Passing 0 creates a row that exists but is inactive.
            if (authorisation)
                db.runSQL(QStringLiteral("INSERT INTO authorized_products (product_id, active) VALUES (") +
                          QString::number(id) + QStringLiteral(", ") + QString::number(*authorisation) +
                          QLatin1Char(')'));
        }
    }
    // std::map visits statuses in key order, so rows are inserted alphabetically whatever order
    // the case lists them in. Row ids follow that order.
    void add(const std::map<QString, int> &counts)
    {
        for (const auto &[status, count] : counts)
            add(status, count);
    }

    // Progress is cleared first so each call's messages can be compared alone. The stop token is
    // default-constructed.
    TaskResult run(const QVariantMap &args = {})
    {
        progress.clear();
        return PipelineResumeMacro(&db).run(args, [this](const TaskProgress &p) { progress.push_back(p.message); }, {});
    }

    ZadodeduvDB db{homeFile(QStringLiteral("store.sqlite"))};
    QStringList progress;
};

struct Case {
    const char *name;
    std::map<QString, int> counts;
    QVariantMap args;
    QString summary;
    // Expected `succeeded`. In every case it equals the recommended macro's input count, or 0 when
    // nothing is recommended.
    qint64 succeeded;
    // Compared with == against the result's map, so any extra or missing key fails the case.
    QVariantMap metrics; // the whole map
};

class PipelineResumeForms : public PipelineResumeTest, public ::testing::WithParamInterface<Case> {};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

TEST_P(PipelineResumeForms, AdvisesFromTheHistogram)
{
    const Case &c = GetParam();
    add(c.counts);
    const TaskResult result = run(c.args);
    EXPECT_EQ(result.summary, c.summary);
    EXPECT_EQ(result.succeeded, c.succeeded);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.metrics, c.metrics);
    // Exactly one progress message is expected per run, whatever the histogram.
    EXPECT_EQ(progress, QStringList{u8("Reading products.status histogram…")});
}

// Shared by the two cases whose stores are identical; they differ only in the histogram part after
// this prefix.
const QString kFirst = u8("Next: run `task1b-brand-prefilter` for 10 products at status='discovered' — Pre-filter "
                          "discovered products for brand hits. Histogram: ");

// Cases show several rules. Without all_stages, only active statuses appear in the histogram,
// while total_products still counts every row (10+2+5+3 = 20). With all_stages, given as text,
// "yes" or bool, every status is listed by count descending, and ties fall back to status name
// (ae_enriched, failed, translated at 3 each). The most upstream active status wins over a larger
// later one: images_checked=1 beats translated=40. brand_safe points at the scraper.
INSTANTIATE_TEST_SUITE_P(
    Forms, PipelineResumeForms,
    ::testing::Values(
        Case{"EmptyStore",
             {},
             {},
             u8("Pipeline empty — no products in products. Start with task1-discover (a script "
                "task that runs only on a machine inside mainland China) or import seller "
                "pages manually."),
             0,
             {}},
        Case{"MostUpstreamStageWins",
             {{"discovered", 10}, {"detail_scraped", 2}, {"skipped", 5}, {"ae_exported", 3}},
             {},
             kFirst + "discovered=10, detail_scraped=2.",
             10,
             {{"total_products", 20},
              {"status_histogram", "discovered=10, detail_scraped=2"},
              {"recommended_macro", "task1b-brand-prefilter"},
              {"recommended_macro_input_count", 10},
              {"next_status", "discovered"}}},
        Case{"AllStagesAsText",
             {{"discovered", 10}, {"detail_scraped", 2}, {"skipped", 5}, {"ae_exported", 3}},
             {{"all_stages", "TRUE"}},
             kFirst + "discovered=10, skipped=5, ae_exported=3, detail_scraped=2.",
             10,
             {{"total_products", 20},
              {"status_histogram", "discovered=10, skipped=5, ae_exported=3, detail_scraped=2"},
              {"recommended_macro", "task1b-brand-prefilter"},
              {"recommended_macro_input_count", 10},
              {"next_status", "discovered"}}},
        Case{"UpstreamBeforeLarger",
             {{"translated", 40}, {"images_checked", 1}},
             {{"all_stages", "yes"}},
             u8("Next: run `task8b-auto-verify` for 1 products at status='images_checked' — Auto-verify brand safety "
                "+ price ceilings. Histogram: translated=40, images_checked=1."),
             1,
             {{"total_products", 41},
              {"status_histogram", "translated=40, images_checked=1"},
              {"recommended_macro", "task8b-auto-verify"},
              {"recommended_macro_input_count", 1},
              {"next_status", "images_checked"}}},
        Case{"BrandSafeNeedsTheScraper",
             {{"brand_safe", 7}},
             {{"all_stages", true}},
             u8("Next: run `task2-scrape-details` for 7 products at status='brand_safe' — Scrape product details "
                "(browser, runs only on a machine inside mainland China). Histogram: brand_safe=7."),
             7,
             {{"total_products", 7},
              {"status_histogram", "brand_safe=7"},
              {"recommended_macro", "task2-scrape-details"},
              {"recommended_macro_input_count", 7},
              {"next_status", "brand_safe"}}},
        Case{"EqualCountsByStatus",
             {{"translated", 3}, {"ae_enriched", 3}, {"failed", 3}},
             {{"all_stages", true}},
             u8("Next: run `task5-ae-enrich` for 3 products at status='translated' — AE enrichment / final image "
                "filter. Histogram: ae_enriched=3, failed=3, translated=3."),
             3,
             {{"total_products", 9},
              {"status_histogram", "ae_enriched=3, failed=3, translated=3"},
              {"recommended_macro", "task5-ae-enrich"},
              {"recommended_macro_input_count", 3},
              {"next_status", "translated"}}},
        Case{"CompleteWithOffRamps",
             {{"ae_exported", 30}, {"skipped", 4}},
             {},
             u8("Pipeline complete for active stages: 30 exported. Off-ramps: 4 skipped, 0 failed, 0 brand_blocked. "
                "Full histogram: ae_exported=30, skipped=4."),
             0,
             {{"total_products", 34}, {"status_histogram", ""}, {"recommended_macro", ""}}},
        Case{"AmazonExportsCountAsExported",
             {{"amazon_exported", 2}, {"brand_blocked", 1}},
             {},
             u8("Pipeline complete for active stages: 2 exported. Off-ramps: 0 skipped, 0 failed, 1 brand_blocked. "
                "Full histogram: amazon_exported=2, brand_blocked=1."),
             0,
             {{"total_products", 3}, {"status_histogram", ""}, {"recommended_macro", ""}}},
        Case{"ExportedWithoutOffRamps",
             {{"ae_exported", 30}},
             {{"all_stages", true}},
             u8("No products at any active pipeline stage. ae_exported=30."),
             0,
             {{"total_products", 30}, {"status_histogram", "ae_exported=30"}, {"recommended_macro", ""}}},
        Case{"NothingActive",
             {{"csv_generated", 5}},
             {},
             u8("No products at any active pipeline stage. csv_generated=5."),
             0,
             {{"total_products", 5}, {"status_histogram", ""}, {"recommended_macro", ""}}}),
    [](const auto &info) { return std::string(info.param.name); });

// NULL statuses count nowhere. Three NULL rows still read as an empty pipeline, and after two
// translated rows are added the total is 2, not 5.
TEST_F(PipelineResumeTest, NullStatusesCountNowhere)
{
    add(std::nullopt, 3);
    EXPECT_TRUE(run().summary.startsWith(u8("Pipeline empty — ")));
    add(QStringLiteral("translated"), 2);
    const TaskResult result = run({{"all_stages", true}});
    EXPECT_EQ(result.metrics.value("total_products").toLongLong(), 2);
    EXPECT_EQ(result.metrics.value("status_histogram").toString(), QStringLiteral("translated=2"));
}

// Two active authorisations, one inactive one, three plain rows and five translated rows give 11
// products. The histogram shows images_checked=4 (3 plain plus the inactive one) and a separate
// authorized=2. Auto-verify is recommended for those 4.
TEST_F(PipelineResumeTest, AuthorisedProductsWaitForTranslation)
{
    add(QStringLiteral("images_checked"), 2, 1); // authorised: translation takes them
    add(QStringLiteral("images_checked"), 1, 0); // a revoked authorisation: neither stage takes it
    add(QStringLiteral("images_checked"), 3);    // auto-verification takes them
    add(QStringLiteral("translated"), 5);

    TaskResult result = run({{"all_stages", true}});
    EXPECT_EQ(result.summary, u8("Next: run `task8b-auto-verify` for 4 products at status='images_checked' — "
                                 "Auto-verify brand safety + price ceilings. Histogram: translated=5, "
                                 "images_checked=4, authorized=2."));
    EXPECT_EQ(result.metrics.value("total_products").toLongLong(), 11);

    // Once every waiting product is authorised, translation is next, not auto-verification.
    db.runSQL(QStringLiteral("UPDATE products SET status = 'translated' WHERE status = 'images_checked' AND id NOT IN "
                             "(SELECT product_id FROM authorized_products WHERE active = 1)"));
    // After the update only the two actively authorised rows stay at images_checked. They show as
    // authorized=2 and translated becomes 5+4 = 9. Translation is now recommended with next_status
    // authorized and succeeded 2.
    result = run();
    EXPECT_EQ(result.summary,
              u8("Next: run `task4-translate` for 2 products at status='authorized' — Translate authorized products "
                 "(English fast-path or LLM fallback). Histogram: translated=9, authorized=2."));
    EXPECT_EQ(result.metrics.value("next_status").toString(), QStringLiteral("authorized"));
    EXPECT_EQ(result.succeeded, 2);
}

// Dropping the table makes the histogram query fail; the macro throws zd::Error instead of
// returning a failed result.
TEST_F(PipelineResumeTest, StoreFailuresAreThrown)
{
    db.runSQL(QStringLiteral("DROP TABLE products"));
    EXPECT_THROW(run(), zd::Error);
}

} // namespace
