/*
 * Runs the eBay import macro in process against the store fixture and checks what it writes to the
 * channel tables, its summary text, its metrics and its progress messages. Each test seeds source
 * products with addSource, calls run() one or more times and then counts rows per product or over
 * all seven channel tables. Failures are made with SQLite triggers that RAISE(ABORT) on one
 * product's insert. A second writer is imitated from inside the progress callback, which the macro
 * calls while its run is under way, either by inserting a channel row or by holding the write
 * lock.
 */
#include "EbayStoreFixture.h"

#include "core/Error.h"
#include "core/UserDefaults.h"
#include "listings/ebay/EbayImportMacro.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace zd;
using namespace zd::test;

namespace {

// The fixture product for most tests. It has three images, of which the copy keeps two, and two
// variants with three values between them. It has three SKUs, one marked unavailable. A whole copy
// is therefore 13 channel rows: 1 product, 1 raw, 1 en, 2 images, 2 variants, 3 values and 3 SKUs.
SourceProduct beltProduct(const char *id1688)
{
    SourceProduct p;
    p.id1688 = u8(id1688);
    p.category = u8("fashion belts");
    p.titleEn = u8("Leather Belt");
    p.priceCny = 24;
    p.images = {{u8("https://img/a.jpg"), u8("gallery"), 1},
                {u8("https://img/b.jpg"), u8("gallery"), 2, 0, 1},
                {u8("https://img/rejected.jpg"), u8("gallery"), 3, 1, 0, 0}};
    p.variants = {
        {u8("颜色"), u8("Color"), 0, {{u8("黑色"), u8("Black"), u8("https://img/black.jpg")}, {u8("白色"), {}, {}}}},
        {u8("尺寸"), std::nullopt, 1, {{u8("大号"), u8("L"), {}}}}};
    p.skus = {{u8(R"({"颜色":"黑色","尺寸":"大号"})"), 30.0, 1, u8("https://img/sku1.jpg"), u8("S1")},
              {u8(R"({"颜色":"白色","尺寸":"大号"})"), std::nullopt, 1, {}, u8("S2")},
              {u8(R"({"颜色":"白色","尺寸":"大号"})"), 31.0, 0, {}, u8("S3")}};
    return p;
}

// Keeps the progress reports in the order they came, so tests can check both their count and their
// exact messages.
struct Outcome {
    TaskResult result;
    std::vector<TaskProgress> progress;
};

class EbayImport : public EbayStoreTest {
protected:
    // `also` sees each progress report as it comes.
    Outcome run(const QVariantMap &args = {}, std::stop_token stop = {}, const TaskProgressFn &also = ignoreProgress)
    {
        // Each call builds a new EbayImportMacro over the same fixture store, so successive runs
        // share only what the database holds.
        Outcome r;
        r.result = EbayImportMacro(&db()).run(
            args,
            [&](const TaskProgress &p) {
                // The report is stored before `also` sees it, so a callback that writes to the
                // store acts after the report has been recorded.
                r.progress.push_back(p);
                also(p);
            },
            stop);
        return r;
    }

    qint64 channelId(const QString &id1688)
    {
        // The id is quoted with escape because it is joined into the SQL text.
        return scalar("SELECT id FROM ebay_products WHERE id_1688 = " + ZadodeduvDB::escape(id1688)).toLongLong();
    }

    // Every row of the seven channel tables that belongs to the channel product.
    qint64 channelRows(qint64 id)
    {
        // Values have no product column here. They are reached through the product's variants by
        // variant_id, in the same way kIncomplete does.
        const QString n = QString::number(id);
        return count(u8("ebay_products"), "id = " + n) + count(u8("ebay_products_raw"), "product_id = " + n) +
               count(u8("ebay_products_en"), "product_id = " + n) +
               count(u8("ebay_products_images_ok"), "product_id = " + n) +
               count(u8("ebay_product_variants"), "product_id = " + n) +
               count(u8("ebay_variant_skus"), "product_id = " + n) +
               count(u8("ebay_variant_values"),
                     "variant_id IN (SELECT id FROM ebay_product_variants WHERE product_id = " + n + ")");
    }

    qint64 allChannelRows()
    {
        // Counts every row regardless of product. Comparing it with n times one product's count
        // shows that no rows of a failed product and no orphans are left.
        qint64 total = 0;
        for (const char *table : {"ebay_products", "ebay_products_raw", "ebay_products_en", "ebay_products_images_ok",
                                  "ebay_product_variants", "ebay_variant_values", "ebay_variant_skus"})
            total += count(u8(table));
        return total;
    }
};

} // namespace

TEST_F(EbayImport, CopiesAProductWithItsVariantsAndSkus)
{
    // The other three sources each differ from 9001 in one field: authorized, english or status.
    // Only 9001 is selected, so each of those fields on its own decides eligibility.
    const qint64 source = addSource(beltProduct("9001"));
    SourceProduct unauthorised = beltProduct("9002");
    unauthorised.authorized = false;
    addSource(unauthorised);
    SourceProduct untranslated = beltProduct("9003");
    untranslated.english = false;
    addSource(untranslated);
    SourceProduct early = beltProduct("9004");
    early.status = u8("images_checked");
    addSource(early);

    const Outcome r = run();
    EXPECT_EQ(r.result.succeeded, 1);
    EXPECT_EQ(r.result.failed, 0);
    EXPECT_EQ(r.result.summary, u8("Imported 1/1 products into ebay_zadodeduv."));
    EXPECT_EQ(r.result.metrics.value(u8("imported")).toLongLong(), 1);
    EXPECT_EQ(r.result.metrics.value(u8("total_eligible")).toLongLong(), 1);
    EXPECT_EQ(r.result.metrics.value(u8("first_failure_reasons")).toString(), QString());
    // One report for the lookup, one with the count found, then one per product with its index and
    // id_1688.
    ASSERT_EQ(r.progress.size(), 3u);
    EXPECT_EQ(r.progress[0].message, u8("Looking up eligible products…"));
    EXPECT_EQ(r.progress[1].message, u8("Found 1 products to import."));
    EXPECT_EQ(r.progress[1].total, 1);
    EXPECT_EQ(r.progress[2].message, u8("Importing 1/1: 9001"));
    EXPECT_EQ(r.progress[2].current, 1);

    const auto channel = db().queryFirst(u8("SELECT * FROM ebay_products"));
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->string(u8("status")), u8("imported"));
    EXPECT_EQ(channel->intValue(u8("source_product_id")), source);
    EXPECT_EQ(channel->string(u8("url")), u8("https://detail.example/9001"));
    EXPECT_EQ(channel->string(u8("category")), u8("fashion belts"));
    EXPECT_EQ(channel->string(u8("title_zh")), u8("测试商品"));
    // The channel title stays null; the English title is copied into ebay_products_en instead.
    EXPECT_EQ(channel->string(u8("title")), std::nullopt);
    const QString n = QString::number(channelId(u8("9001")));
    EXPECT_EQ(scalar("SELECT seller_name FROM ebay_products_raw WHERE product_id = " + n), u8("卖家"));
    EXPECT_EQ(scalar("SELECT title_en FROM ebay_products_en WHERE product_id = " + n), u8("Leather Belt"));
    EXPECT_EQ(count(u8("ebay_products_images_ok"), "product_id = " + n), 2); // the rejected one stays behind
    // Every copied image keeps a link back to the source image row it came from.
    EXPECT_EQ(count(u8("ebay_products_images_ok"), "product_id = " + n + " AND raw_image_id IS NOT NULL"), 2);
    EXPECT_EQ(count(u8("ebay_product_variants"), "product_id = " + n), 2);
    // Each value is shown with its variant's Chinese name, so a value attached to the wrong
    // variant would change the text.
    EXPECT_EQ(
        scalar("SELECT group_concat(v.variant_name_zh || ':' || vv.value_name_zh, ',') FROM ebay_variant_values vv "
               "JOIN ebay_product_variants v ON v.id = vv.variant_id ORDER BY vv.id"),
        u8("颜色:黑色,颜色:白色,尺寸:大号"));
    EXPECT_EQ(count(u8("ebay_variant_skus"), "product_id = " + n), 3); // unavailable ones too
    EXPECT_EQ(scalar("SELECT variant_values_json FROM ebay_variant_skus WHERE sku_code = 'S1'"),
              u8(R"({"颜色":"黑色","尺寸":"大号"})"));
    // The source side is untouched.
    EXPECT_EQ(scalar("SELECT status FROM products WHERE id = " + QString::number(source)), u8("translated"));

    // 9001 now has a channel row, so nothing is eligible any more.
    const Outcome again = run();
    EXPECT_EQ(again.result.summary, u8("No eligible products in product_sources to import."));
}

TEST_F(EbayImport, VariantsWithoutNamesAndTwinVariantsKeepTheirOwnValues)
{
    SourceProduct p = beltProduct("9101");
    // The first variant has no names and no sort order; the other two share a name and a sort
    // order but not their values.
    p.variants = {{std::nullopt, std::nullopt, std::nullopt, {{u8("无名"), {}, {}}}},
                  {u8("款式"), u8("Style"), 2, {{u8("甲"), {}, {}}}},
                  {u8("款式"), u8("Style"), 2, {{u8("乙"), {}, {}}, {u8("丙"), {}, {}}}}};
    addSource(p);
    ASSERT_EQ(run().result.succeeded, 1);
    const auto unnamed = db().queryFirst(u8("SELECT * FROM ebay_product_variants ORDER BY id LIMIT 1"));
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->string(u8("variant_name_zh")), u8(""));
    EXPECT_EQ(unnamed->string(u8("variant_name_en")), std::nullopt);
    EXPECT_EQ(unnamed->intValue(u8("sort_order")), 0);
    // The per-variant value counts 1;1;2 show that the two twin variants were not merged and kept
    // their own values.
    EXPECT_EQ(scalar(u8("SELECT group_concat(n, ';') FROM (SELECT v.id, count(vv.id) AS n FROM ebay_product_variants v "
                        "LEFT JOIN ebay_variant_values vv ON vv.variant_id = v.id GROUP BY v.id ORDER BY v.id)")),
              u8("1;1;2"));
}

struct Injection {
    const char *name;
    // It is installed after seeding, so it fires only on the import's inserts for the chosen
    // product.
    const char *trigger; // the statement that makes one product's copy fail part-way
    friend void PrintTo(const Injection &i, std::ostream *os) { *os << i.name; }
};

class EbayImportFailure : public EbayImport, public ::testing::WithParamInterface<Injection> {};

TEST_P(EbayImportFailure, LeavesNoPartialRowsAndTheProductIsTakenAgain)
{
    // B2 sits between two products that must succeed, so the failure must not stop the run or
    // touch its neighbours.
    addSource(beltProduct("A1"));
    const qint64 failing = addSource(beltProduct("B2"));
    addSource(beltProduct("C3"));
    db().runSQL(u8(GetParam().trigger));

    const Outcome r = run();
    EXPECT_EQ(r.result.succeeded, 2);
    EXPECT_EQ(r.result.failed, 1);
    const QString reason = r.result.metrics.value(u8("first_failure_reasons")).toString();
    // Code 19 is SQLite's SQLITE_CONSTRAINT, which a RAISE(ABORT) in a trigger produces. The
    // reason names both the id_1688 and the source row id.
    EXPECT_TRUE(reason.startsWith("id_1688=B2 sourceId=" + QString::number(failing) + ": ZadodeduvDB(code: 19)"))
        << reason.toStdString();
    EXPECT_TRUE(reason.contains(u8("injected"))) << reason.toStdString();
    EXPECT_EQ(r.result.summary, "Imported 2/3 products into ebay_zadodeduv (1 failed). First failures: " + reason);

    // Nothing of B2 in any channel table; the others complete.
    EXPECT_EQ(count(u8("ebay_products"), u8("id_1688 = 'B2'")), 0);
    const qint64 perProduct = channelRows(channelId(u8("A1")));
    // 13 rows, the breakdown given at beltProduct.
    EXPECT_EQ(perProduct, 1 + 1 + 1 + 2 + 2 + 3 + 3);
    // Exactly two products' worth in all, so B2's own rows, including its ebay_products row made
    // before the failing insert, did not survive.
    EXPECT_EQ(allChannelRows(), 2 * perProduct);

    // With the trigger gone, B2 has no channel row and is selected again as the only eligible
    // product.
    db().runSQL(u8("DROP TRIGGER inject"));
    const Outcome retry = run();
    EXPECT_EQ(retry.result.summary, u8("Imported 1/1 products into ebay_zadodeduv."));
    EXPECT_EQ(channelRows(channelId(u8("B2"))), perProduct);
}

// Three points of failure: the first child table after the product row, mid-way through the
// values, and the last table. 大号 is the only value of beltProduct's second variant, so the first
// variant's two values are already inserted when that copy aborts.
INSTANTIATE_TEST_SUITE_P(
    Points, EbayImportFailure,
    ::testing::Values(
        Injection{"RawRecord",
                  "CREATE TRIGGER inject BEFORE INSERT ON ebay_products_raw WHEN (SELECT id_1688 FROM "
                  "ebay_products WHERE id = NEW.product_id) = 'B2' BEGIN SELECT RAISE(ABORT, 'injected'); END"},
        Injection{"SecondVariantValues",
                  "CREATE TRIGGER inject BEFORE INSERT ON ebay_variant_values WHEN NEW.value_name_zh = '大号' AND "
                  "(SELECT p.id_1688 FROM ebay_products p JOIN ebay_product_variants v ON v.product_id = p.id WHERE "
                  "v.id = NEW.variant_id) = 'B2' BEGIN SELECT RAISE(ABORT, 'injected'); END"},
        Injection{"Skus",
                  "CREATE TRIGGER inject BEFORE INSERT ON ebay_variant_skus WHEN (SELECT id_1688 FROM "
                  "ebay_products WHERE id = NEW.product_id) = 'B2' BEGIN SELECT RAISE(ABORT, 'injected'); END"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EbayImport, SevenFailuresKeepFiveReasonsAndShowThree)
{
    for (int i = 0; i < 7; ++i)
        addSource(beltProduct(QStringLiteral("F%1").arg(i).toUtf8().constData()));
    db().runSQL(
        u8("CREATE TRIGGER inject BEFORE INSERT ON ebay_variant_skus BEGIN SELECT RAISE(ABORT, 'injected'); END"));
    const Outcome r = run();
    EXPECT_EQ(r.result.succeeded, 0);
    EXPECT_EQ(r.result.failed, 7);
    // The metric keeps at most five reasons joined by " || ".
    const QStringList reasons = r.result.metrics.value(u8("first_failure_reasons")).toString().split(u8(" || "));
    ASSERT_EQ(reasons.size(), 5);
    // The reasons are kept in selection order, so the fifth kept one is F4 and F5 and F6 are
    // dropped.
    EXPECT_TRUE(reasons[4].startsWith(u8("id_1688=F4 ")));
    // The summary shows three of the kept reasons. "+2 more" counts the kept reasons beyond those
    // three (5 − 3), not all seven failures (which would give 4).
    EXPECT_EQ(r.result.summary, "Imported 0/7 products into ebay_zadodeduv (7 failed). First failures: " +
                                    reasons.mid(0, 3).join(u8(" | ")) + " (+2 more)");
    EXPECT_EQ(allChannelRows(), 0);
}

TEST_F(EbayImport, AChannelRowThatExistedBeforeIsLeftAlone)
{
    const qint64 source = addSource(beltProduct("NEW1"));
    // A channel row under another id_1688 already points at NEW1's source row.
    db().runSQL("INSERT INTO ebay_products (id_1688, source_product_id, status, title) VALUES ('OLD1', " +
                QString::number(source) + ", 'csv_generated', 'kept')");
    const Outcome r = run();
    EXPECT_EQ(r.result.failed, 1);
    EXPECT_EQ(r.result.metrics.value(u8("first_failure_reasons")).toString(),
              u8("id_1688=NEW1: LAST_INSERT_ID lookup failed after INSERT into ebay_zadodeduv.products"));
    const auto old = db().queryFirst(u8("SELECT * FROM ebay_products"));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->string(u8("id_1688")), u8("OLD1"));
    EXPECT_EQ(old->string(u8("status")), u8("csv_generated"));
    EXPECT_EQ(old->string(u8("title")), u8("kept"));
    // NEW1's failure added no rows; only the existing row remains.
    EXPECT_EQ(allChannelRows(), 1);
}

TEST_F(EbayImport, AProductCopiedByAnotherRunSinceTheSelectionGetsNoSecondCopy)
{
    addSource(beltProduct("G1"));
    const qint64 second = addSource(beltProduct("G2"));
    addSource(beltProduct("G3"));
    addSource(beltProduct("G4"));
    db().runSQL(u8("CREATE TRIGGER inject BEFORE INSERT ON ebay_variant_skus WHEN (SELECT id_1688 FROM "
                   "ebay_products WHERE id = NEW.product_id) = 'G4' BEGIN SELECT RAISE(ABORT, 'injected'); END"));
    // While this run copies G1, another one (another process on the same store) makes G2's
    // channel row.
    const Outcome r = run({}, {}, [&](const TaskProgress &p) {
        // While this run is reporting its first product, G2 gets a bare channel row from outside
        // the macro, after the selection has already taken G2.
        if (p.message.startsWith(u8("Importing 1/")))
            db().runSQL("INSERT INTO ebay_products (id_1688, source_product_id, status) VALUES ('G2', " +
                        QString::number(second) + ", 'imported')");
    });
    // G1 and G3 are copied, G2 is counted as skipped rather than succeeded, and G4 fails on the
    // trigger.
    EXPECT_EQ(r.result.succeeded, 2);
    EXPECT_EQ(r.result.failed, 1);
    EXPECT_EQ(r.result.metrics.value(u8("skipped")).toLongLong(), 1);
    EXPECT_TRUE(r.result.summary.startsWith(
        u8("Imported 2/4 products into ebay_zadodeduv (1 failed, 1 already in the channel). First failures: "
           "id_1688=G4 ")))
        << r.result.summary.toStdString();
    EXPECT_EQ(channelRows(channelId(u8("G2"))), 1); // the other run's row, nothing of this one under it
    // The single row of G2 plus G1's and G3's whole copies.
    EXPECT_EQ(allChannelRows(), 1 + 2 * channelRows(channelId(u8("G1"))));
}

TEST_F(EbayImport, ABusyStoreCountsAProductAsInTheChannelOnlyWhenItIsThere)
{
    addSource(beltProduct("H1"));
    const qint64 second = addSource(beltProduct("H2"));
    addSource(beltProduct("H3"));
    // Another process on the same store copies H2 and then keeps the write lock, past the busy
    // time-out, while this run comes to H2 and H3.
    ZadodeduvDB other(db().path());
    const Outcome r = run({}, {}, [&](const TaskProgress &p) {
        // H2 is inserted and committed first, and only then is the write lock taken and held. The
        // run therefore finds H2 present but cannot write H3.
        if (p.message.startsWith(u8("Importing 2/"))) {
            other.runSQL("INSERT INTO ebay_products (id_1688, source_product_id, status) VALUES ('H2', " +
                         QString::number(second) + ", 'imported')");
            other.runSQL(u8("BEGIN IMMEDIATE"));
        }
    });
    // Ends the transaction left open in the callback, releasing the lock once the run has
    // returned.
    other.runSQL(u8("COMMIT"));
    // H1 succeeded, H2 counts as already in the channel, and H3 fails on the lock and leaves no
    // row.
    EXPECT_EQ(r.result.succeeded, 1);
    EXPECT_EQ(r.result.metrics.value(u8("skipped")).toLongLong(), 1);
    EXPECT_EQ(r.result.failed, 1);
    const QString reason = r.result.metrics.value(u8("first_failure_reasons")).toString();
    EXPECT_TRUE(reason.startsWith(u8("id_1688=H3 ")) && reason.contains(u8("database is locked")))
        << reason.toStdString();
    EXPECT_EQ(channelRows(channelId(u8("H2"))), 1);
    EXPECT_EQ(count(u8("ebay_products"), u8("id_1688 = 'H3'")), 0);
}

TEST_F(EbayImport, HostileTextsSurviveAsData)
{
    // The id, category and title all contain quotes and SQL. The category argument below matches
    // only this product, so it is used as a value and not as SQL text.
    SourceProduct hostile = beltProduct("x'); DROP TABLE products; --");
    hostile.category = u8("fashion belts' OR '1'='1");
    hostile.titleZh = u8("标题'\"; DELETE FROM products;");
    addSource(hostile);
    addSource(beltProduct("plain"));
    const Outcome r = run({{u8("category"), u8("fashion belts' OR '1'='1")}});
    EXPECT_EQ(r.result.summary, u8("Imported 1/1 products into ebay_zadodeduv."));
    const auto row = db().queryFirst(u8("SELECT * FROM ebay_products"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->string(u8("id_1688")), u8("x'); DROP TABLE products; --"));
    EXPECT_EQ(row->string(u8("category")), u8("fashion belts' OR '1'='1"));
    EXPECT_EQ(row->string(u8("title_zh")), u8("标题'\"; DELETE FROM products;"));
    // Both source rows still exist, and the SKU count is one product's, so "plain" was not
    // selected.
    EXPECT_EQ(count(u8("products")), 2);
    EXPECT_EQ(count(u8("ebay_variant_skus")), 3);
}

TEST_F(EbayImport, RdModeKeepsToMappedCategories)
{
    SourceProduct unmapped = beltProduct("U1");
    unmapped.category = u8("garden tools");
    addSource(unmapped);
    addSource(beltProduct("M1"));

    // The setting lives on the shared UserDefaults::standard(), so it also applies to every later
    // run until it is set back below.
    UserDefaults::standard().set(u8("rd_mode"), true);
    Outcome r = run({{u8("category"), u8("garden tools")}});
    EXPECT_EQ(r.result.summary, u8("Category 'garden tools' is not in the EBAY_CATEGORY_MAP. No-op. (R&D mode)"));
    // In R&D mode an unmapped category ends the run before any progress report and with no
    // metrics.
    EXPECT_TRUE(r.progress.empty());
    EXPECT_TRUE(r.result.metrics.isEmpty());

    // Without a category, R&D mode still leaves out U1, whose category is unmapped, so only M1
    // would be imported.
    r = run({{u8("dry_run"), true}});
    EXPECT_EQ(r.result.metrics.value(u8("would_import")).toLongLong(), 1);
    r = run();
    EXPECT_EQ(r.result.summary, u8("Imported 1/1 products into ebay_zadodeduv."));
    EXPECT_EQ(scalar(u8("SELECT id_1688 FROM ebay_products")), u8("M1"));

    // Outside R&D mode the map restricts nothing, and a given category filters all the same.
    UserDefaults::standard().set(u8("rd_mode"), false);
    r = run({{u8("category"), u8("garden tools")}});
    EXPECT_EQ(r.result.summary, u8("Imported 1/1 products into ebay_zadodeduv."));
}

TEST_F(EbayImport, ArgumentsFallBackAsDocumented)
{
    for (int i = 0; i < 4; ++i)
        addSource(beltProduct(QStringLiteral("P%1").arg(i).toUtf8().constData()));
    struct LimitCase {
        QVariant limit;
        qint64 wouldImport;
    };
    // Worked cases over four products. "0" and −5 are raised to 1, and "+2" parses as 2. Text that
    // does not parse ("abc", " 2"), the fraction 2.5 and a missing limit all select every product.
    const LimitCase limits[] = {{u8("0"), 1},  {qlonglong(-5), 1}, {u8("abc"), 4},    {2.5, 4},
                                {u8("+2"), 2}, {u8(" 2"), 4},      {qlonglong(3), 3}, {QVariant(), 4}};
    for (const LimitCase &c : limits) {
        // Dry-run is given as the text "TRUE", and an empty category filters nothing.
        QVariantMap args{{u8("dry_run"), u8("TRUE")}, {u8("category"), u8("")}};
        if (c.limit.isValid())
            args.insert(u8("limit"), c.limit);
        const Outcome r = run(args);
        EXPECT_EQ(r.result.metrics.value(u8("would_import")).toLongLong(), c.wouldImport)
            << c.limit.toString().toStdString();
        EXPECT_EQ(r.result.summary,
                  QStringLiteral("Dry run — would import %1 products. No changes made.").arg(c.wouldImport));
        EXPECT_EQ(r.result.metrics.value(u8("dry_run")), QVariant(true));
    }
    // None of the dry runs wrote a channel row.
    EXPECT_EQ(count(u8("ebay_products")), 0);

    // Only true as a boolean or as text in any case makes a dry run.
    EXPECT_EQ(run({{u8("limit"), 1}, {u8("dry_run"), u8("True")}}).result.succeeded, 0);
    qint64 imported = 0;
    for (const QVariant &notDry : {QVariant(u8("yes")), QVariant(u8("1")), QVariant(qlonglong(1))}) {
        // "yes", "1" and the number 1 are not dry runs, so each copies one more product under
        // limit 1, three in all.
        imported += run({{u8("limit"), 1}, {u8("dry_run"), notDry}}).result.succeeded;
        EXPECT_EQ(count(u8("ebay_products")), imported);
    }
    EXPECT_EQ(imported, 3);
}

TEST_F(EbayImport, NothingSelectedAndRowsWithoutAnId1688)
{
    for (bool dry : {false, true}) {
        // Real and dry runs both stop after the two lookup reports when nothing is selected.
        const Outcome r = run({{u8("dry_run"), dry}});
        EXPECT_EQ(r.result.summary, u8("No eligible products in product_sources to import."));
        ASSERT_EQ(r.progress.size(), 2u);
        EXPECT_EQ(r.progress[1].message, u8("Found 0 products to import."));
    }
    SourceProduct noId = beltProduct("ignored");
    // A source row without an id_1688 is still selected but fails at once, before any item report.
    noId.id1688 = std::nullopt;
    addSource(noId);
    const Outcome r = run();
    EXPECT_EQ(r.result.failed, 1);
    EXPECT_EQ(r.result.metrics.value(u8("first_failure_reasons")).toString(), u8("row missing id or id_1688"));
    EXPECT_EQ(r.progress.size(), 2u); // no item progress for it
}

TEST_F(EbayImport, CancellationStopsBeforeTheNextProduct)
{
    addSource(beltProduct("K1"));
    addSource(beltProduct("K2"));
    std::stop_source stop;
    EbayImportMacro macro(&db());
    auto progress = [&stop](const TaskProgress &p) {
        // Stop is asked for while the first product is being reported.
        if (p.message.startsWith(u8("Importing 1/")))
            stop.request_stop();
    };
    // The stop is honoured by throwing Cancelled, not by returning a partial result.
    EXPECT_THROW(macro.run({}, progress, stop.get_token()), Cancelled);
    // The product in hand was finished; the next one was not started.
    EXPECT_EQ(count(u8("ebay_products")), 1);
    EXPECT_EQ(count(u8("ebay_variant_skus")), 3);
}

TEST_F(EbayImport, ConcurrentRunsImportEachProductOnce)
{
    for (int i = 0; i < 6; ++i)
        addSource(beltProduct(QStringLiteral("R%1").arg(i).toUtf8().constData()));
    std::atomic<qint64> imported{0};
    std::vector<std::thread> runs;
    for (int t = 0; t < 3; ++t)
        runs.emplace_back([&] { imported += EbayImportMacro(&db()).run({}, ignoreProgress, {}).succeeded; });
    for (auto &t : runs)
        t.join();
    EXPECT_EQ(imported.load(), 6);
    EXPECT_EQ(count(u8("ebay_products")), 6);
    // 12 and 18 are six products times two variants and three SKUs, so no product was copied
    // twice.
    EXPECT_EQ(count(u8("ebay_product_variants")), 12);
    EXPECT_EQ(count(u8("ebay_variant_skus")), 18);
}

TEST_F(EbayImport, ASecondRunWaitsAndCanBeStoppedWhileWaiting)
{
    addSource(beltProduct("W1"));
    std::promise<void> firstInside, releaseFirst;
    std::shared_future<void> release = releaseFirst.get_future().share();
    // The first run blocks inside its first progress report until released, so it stays inside its
    // run.
    std::thread first([&] {
        bool held = false;
        EbayImportMacro(&db()).run({},
                                   [&](const TaskProgress &) {
                                       if (!held) {
                                           // The flag lets only the first report block. A second
                                           // set_value on the promise would throw
                                           // std::future_error.
                                           held = true;
                                           firstInside.set_value();
                                           release.wait();
                                       }
                                   },
                                   {});
    });
    // The second run is started only once the first is known to be inside its run.
    firstInside.get_future().wait();

    std::stop_source stop;
    std::atomic<bool> secondReported{false};
    std::atomic<bool> secondCancelled{false};
    std::thread second([&] {
        try {
            EbayImportMacro(&db()).run(
                {}, [&](const TaskProgress &) { secondReported = true; }, stop.get_token());
        } catch (const Cancelled &) {
            secondCancelled = true;
        }
    });
    // Gives the second run time to report if it were not blocked. Its wait comes before even its
    // lookup report.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(secondReported.load()); // still waiting for the first run
    stop.request_stop();
    second.join();
    // The wait itself responds to the stop token, ending in Cancelled with no report made.
    EXPECT_TRUE(secondCancelled.load());
    EXPECT_FALSE(secondReported.load());

    releaseFirst.set_value();
    first.join();
    // Once released, the first run completes and W1 is copied once.
    EXPECT_EQ(count(u8("ebay_products")), 1);
}
