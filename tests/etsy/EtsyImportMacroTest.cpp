/*
 * Tests EtsyImportMacro against the fixture's store. Each test fills the source tables with add()
 * or sourceSql(), runs the macro and checks its summary, metrics, progress reports and a dump of
 * every channel row. Together they cover a full copy with quotes and emoji, the defaults for
 * missing texts and numbers, and how the image list is chosen. They also cover which products are
 * selected or filtered, how the limit argument is read, a failure in the middle of a copy, a race
 * with another run, a busy store and cancellation.
 */
#include "EtsyStoreFixture.h"

#include "etsy/EtsyImportMacro.h"
#include "support/TestPrinters.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zd;
using namespace zd::test;

namespace {

// Every row of the channel tables, in a fixed order, for before/after comparisons.
const char *kChannelDump = R"(
SELECT 'product', id, id_1688, status, title_zh, category, thumbnail_url, url FROM etsy_products
UNION ALL SELECT 'raw', product_id, title_zh, description_zh, specifications_zh, price_cny, min_order_qty,
  seller_name || '/' || seller_rating FROM etsy_products_raw
UNION ALL SELECT 'image', product_id, image_url, image_type, sort_order, NULL, NULL, NULL FROM etsy_products_images_raw
UNION ALL SELECT 'ok', i.product_id, i.image_url, i.image_type, i.sort_order,
  (i.raw_image_id = r.id AND r.image_url = i.image_url), i.has_chinese_text || i.has_watermark || i.passed, NULL
  FROM etsy_products_images_ok i LEFT JOIN etsy_products_images_raw r ON r.id = i.raw_image_id
UNION ALL SELECT 'en', product_id, title_en, description_en, specifications_en, price_usd, etsy_category, NULL
  FROM etsy_products_en
UNION ALL SELECT 'option', product_id, option_name_en, option_value_en, option_value_zh, price_usd, color_family,
  sort_order FROM etsy_products_variants_en
UNION ALL SELECT 'dimension', product_id, variant_name_zh, variant_name_en, sort_order, NULL, NULL, NULL
  FROM etsy_product_variants
UNION ALL SELECT 'value', v.product_id, v.variant_name_zh, vv.value_name_zh, vv.value_name_en, vv.sort_order, NULL, NULL
  FROM etsy_variant_values vv JOIN etsy_product_variants v ON v.id = vv.variant_id
UNION ALL SELECT 'sku', product_id, sku_code, variant_values_json, price_cny, stock, available, image_url
  FROM etsy_variant_skus
)";

// Adds a fresh macro run and a dump of the channel to the fixture's store, source builders and
// progress recorder.
class EtsyImport : public EtsyStoreTest {
protected:
    // Clears the recorded progress first, so that progress and reports() hold only this run's
    // reports. Each call builds a new macro over the same store and passes an empty stop token.
    TaskResult run(const QVariantMap &args = {})
    {
        progress.clear();
        return EtsyImportMacro(&db()).run(args, recordProgress(), {});
    }
    // Uses the fixed order of kChannelDump, so two dumps of an unchanged channel compare equal.
    QStringList channel() { return rows(QString::fromUtf8(kChannelDump)); }
};

// The id, titles and one image URL hold quotes, apostrophes and an emoji, so any text that is not
// escaped correctly breaks the SQL or shows up changed in the dump.
TEST_F(EtsyImport, CopiesEveryPartOfAProductIntoTheChannel)
{
    EtsySource p;
    p.id1688 = u8("A'1 😀");
    p.category = u8("Hair Clips");
    p.titleZh = u8("\"珍珠\" 发夹 😀");
    p.titleEn = u8("Tom's \"Pearl\" Clip");
    p.descriptionEn = u8("It's pretty.");
    p.priceUsd = QStringLiteral("3.5");
    p.gallery = {u8("https://img.example/1.jpg"), u8("https://img.example/2's.jpg")};
    p.dimensions = 2;
    p.skus = 2;
    p.options = 1;
    add(p);
    // A dimension without an English name, and images that are not taken.
    db().runSQL(
        u8("INSERT INTO product_variants (id, product_id, variant_name_zh, sort_order) VALUES (150, 1, '尺码', 5);"
           "INSERT INTO products_images_ok (product_id, image_url, image_type, sort_order, passed) VALUES "
           "(1, 'https://img.example/failed.jpg', 'gallery', 7, 0), (1, 'https://img.example/main.jpg', "
           "'main', 8, 1)"));

    // Runs with no arguments, so the one product is the whole eligible set.
    const TaskResult result = run();
    // The summary names only the counts above zero, while the metrics below carry every key, even
    // at zero.
    EXPECT_EQ(result.summary, u8("Etsy import complete: imported=1"));
    EXPECT_EQ(result.succeeded, 1);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.metrics, (QVariantMap{{"imported", 1},
                                           {"skipped", 0},
                                           {"category_filtered", 0},
                                           {"mismatch_filtered", 0},
                                           {"failed", 0},
                                           {"total_eligible", 1}}));
    // Traced from the dump: thumbnail_url is the first gallery image and url is the detail prefix
    // plus id_1688. Each ok image points at the raw image with the same URL (the 1 in its sixth
    // column). The extra dimension keeps sort_order 5 and a NULL English name. The failed image
    // (passed 0) and the main image are not copied. "Hair Clips" becomes the full path
    // "Accessories > Hair Accessories > Hair Clips".
    EXPECT_EQ(channel(),
              QStringList({
                  u8("product|1|A'1 😀|imported|\"珍珠\" 发夹 😀|Hair Clips|https://img.example/1.jpg|"
                     "https://detail.example/A'1 😀"),
                  u8("raw|1|\"珍珠\" 发夹 😀（原）|描述|{\"材质\":\"合金\"}|12.5|2|义乌小店/4.5"),
                  u8("image|1|https://img.example/1.jpg|gallery|0|NULL|NULL|NULL"),
                  u8("image|1|https://img.example/2's.jpg|gallery|1|NULL|NULL|NULL"),
                  u8("ok|1|https://img.example/1.jpg|gallery|0|1|001|NULL"),
                  u8("ok|1|https://img.example/2's.jpg|gallery|1|1|001|NULL"),
                  u8("en|1|Tom's \"Pearl\" Clip|It's pretty.|[{\"name\":\"Material\",\"value\":\"Alloy\"}]|3.5|"
                     "Accessories > Hair Accessories > Hair Clips|NULL"),
                  u8("option|1|Color|Shade 0|色0|2.25|red|0"),
                  u8("dimension|1|维度0|Dimension 0|0|NULL|NULL|NULL"),
                  u8("dimension|1|维度1|Dimension 1|1|NULL|NULL|NULL"),
                  u8("dimension|1|尺码|NULL|5|NULL|NULL|NULL"),
                  u8("value|1|维度0|值0|Value 0|0|NULL|NULL"),
                  u8("value|1|维度0|值1|Value 1|1|NULL|NULL"),
                  u8("value|1|维度1|值0|Value 0|0|NULL|NULL"),
                  u8("value|1|维度1|值1|Value 1|1|NULL|NULL"),
                  u8("sku|1|SKU-1-0|{\"维度0\":\"值0\"}|9.5|10|1|NULL"),
                  u8("sku|1|SKU-1-1|{\"维度0\":\"值0\"}|9.5|10|1|NULL"),
              }));
    // The source product keeps its status.
    EXPECT_EQ(scalar(u8("SELECT status FROM products")), u8("translated"));
}

// P1 has no raw row, an empty English title, no English specifications and an infinite price. P2
// lacks the minimum order and the seller rating and has a price that is not a number.
TEST_F(EtsyImport, WithoutRawTextsOrNumbersTheDefaultsAreWritten)
{
    EtsySource p;
    p.id1688 = u8("P1");
    p.raw = false;
    p.titleEn = u8("");
    p.specsEn = std::nullopt;
    p.priceUsd = QStringLiteral("inf"); // not finite: NULL, never "inf"
    add(p);
    EtsySource q;
    q.id1688 = u8("P2");
    q.minOrderQty = std::nullopt;
    q.sellerRating = std::nullopt;
    q.priceUsd = QStringLiteral("not a number");
    add(q);

    // Neither gap stops a product: both are imported.
    EXPECT_EQ(run().summary, u8("Etsy import complete: imported=2"));
    // The defaults, read from the expected rows. With no raw row, the texts are empty, the
    // specifications are "{}", the prices and rating are 0.0 and the minimum order is 1. Missing
    // English specifications become "[]". An infinite USD price is stored as NULL, while text that
    // is not a number becomes 0.0. A missing minimum order gives 1 and a missing rating gives 0.0.
    EXPECT_EQ(rows(u8("SELECT e.id_1688, r.title_zh, r.description_zh, r.specifications_zh, r.price_cny, "
                      "r.min_order_qty, r.seller_name, r.seller_rating, n.title_en, n.specifications_en, n.price_usd "
                      "FROM etsy_products e JOIN etsy_products_raw r ON r.product_id = e.id "
                      "JOIN etsy_products_en n ON n.product_id = e.id ORDER BY e.id")),
              QStringList({u8("P1|珍珠发夹||{}|0.0|1||0.0||[]|NULL"),
                           u8("P2|珍珠发夹（原）|描述|{\"材质\":\"合金\"}|12.5|1|义乌小店|0.0|Pearl Hair Clip|"
                              "[{\"name\":\"Material\",\"value\":\"Alloy\"}]|0.0")}));
}

// Each case pairs a marketplace match (a number and a JSON text) with a gallery. For example, {1,
// ["A","B"]} with gallery B, C gives A, B, C. A zero number, text that is not JSON, an empty
// array, a non-string element, an object or no match at all gives the gallery alone. No images at
// all means the product is skipped.
TEST_F(EtsyImport, TheImageListPutsMarketplaceImagesFirstOnlyWhenTheyAreUsable)
{
    const QStringList gallery = {u8("B"), u8("C")};
    const struct {
        std::optional<std::pair<int, QString>> match;
        QStringList gallery;
        QStringList images; // empty: skipped
    } cases[] = {
        {std::pair{1, u8(R"(["A","B"])")}, gallery, {u8("A"), u8("B"), u8("C")}},
        {std::pair{2, u8(R"(["A","A"])")}, gallery, {u8("A"), u8("A"), u8("B"), u8("C")}},
        {std::pair{1, u8(R"(["A"])")}, {}, {u8("A")}},
        {std::pair{0, u8(R"(["A","B"])")}, gallery, gallery},
        {std::pair{1, u8("not json")}, gallery, gallery},
        {std::pair{1, u8("[]")}, gallery, gallery},
        {std::pair{1, u8(R"(["A",1])")}, gallery, gallery},
        {std::pair{1, u8(R"({"a":"A"})")}, gallery, gallery},
        {std::nullopt, gallery, gallery},
        {std::pair{0, u8(R"(["A"])")}, {}, {}},
        {std::nullopt, {}, {}},
    };
    // The products are added one per case and never removed, so every run also sees the products
    // of all earlier cases.
    int n = 0;
    for (const auto &c : cases) {
        EtsySource p;
        p.id1688 = u8("P") + QString::number(++n);
        p.aeMatch = c.match;
        p.gallery = c.gallery;
        add(p);
        const TaskResult result = run();
        // A product is copied exactly when its expected image list is non-empty.
        EXPECT_EQ(result.succeeded, c.images.isEmpty() ? 0 : 1) << n;
        // The earlier products are skipped again, since each either was copied before or has no
        // images. For n = 11, that is P1 to P9 (already copied), P10 (no images) and P11 itself,
        // giving 11.
        EXPECT_EQ(result.metrics.value("skipped").toLongLong(), c.images.isEmpty() ? n : n - 1) << n;
        const QString id = u8("(SELECT id FROM etsy_products WHERE id_1688 = 'P") + QString::number(n) + u8("')");
        EXPECT_EQ(column(u8("SELECT image_url FROM etsy_products_images_ok WHERE product_id = ") + id +
                         u8(" ORDER BY sort_order")),
                  c.images)
            << n;
        // The thumbnail is the first image of the chosen list, and a skipped product has no
        // channel row.
        EXPECT_EQ(column(u8("SELECT thumbnail_url FROM etsy_products WHERE id = ") + id),
                  c.images.isEmpty() ? QStringList() : QStringList{c.images.front()})
            << n;
    }
}

// Ten products are selected: the seven added first and the three at the extra statuses. OK,
// COMPACT and the three extra statuses are imported (5). UNSAFE is filtered by category and
// MISMATCH by its Chinese title. NOEN, NOIMG and the one with no id_1688 account for skipped=2 and
// failed=1.
TEST_F(EtsyImport, FiltersCountsAndSummariesAndASecondRunSkipsEverything)
{
    // A product like the first, with id_1688 `id` and one change.
    const auto like = [](const std::optional<QString> &id, const std::function<void(EtsySource &)> &change) {
        EtsySource p;
        p.id1688 = id;
        change(p);
        return p;
    };
    const auto same = [](EtsySource &) {};
    add(like(u8("OK"), same));
    add(like(u8("UNSAFE"), [](EtsySource &p) { p.category = u8("Toys"); }));
    add(like(u8("MISMATCH"), [](EtsySource &p) { p.titleZh = u8("四件套"); }));
    add(like(u8("NOEN"), [](EtsySource &p) { p.titleEn = std::nullopt; }));
    add(like(u8("NOIMG"), [](EtsySource &p) { p.gallery = {}; }));
    // A source without any id_1688.
    add(like(std::nullopt, same));
    // This category is not filtered, and it is stored below exactly as given.
    add(like(u8("COMPACT"), [](EtsySource &p) { p.category = u8("chains lanyards"); }));
    // Not selected: not authorised, inactive authorisation, a status outside the list.
    add(like(u8("UNAUTH"), [](EtsySource &p) { p.authorized = false; }));
    // The source is written with the explicit id 100 inside one transaction, so the UPDATE can
    // reach its authorisation row by that id.
    db().runSQL(u8("BEGIN;") + sourceSql(like(u8("INACTIVE"), same), 100) +
                u8("UPDATE authorized_products SET active = 0 WHERE product_id = 100; COMMIT;"));
    add(like(u8("DISCOVERED"), [](EtsySource &p) { p.status = u8("discovered"); }));
    for (const char *status : {"ae_enriched", "ae_exported", "brand_verified"})
        add(like(u8(status), [&](EtsySource &p) { p.status = u8(status); }));

    const TaskResult first = run();
    EXPECT_EQ(first.summary,
              u8("Etsy import complete: imported=5, skipped=2, category_filtered=1, mismatch_filtered=1, failed=1"));
    EXPECT_EQ(first.metrics, (QVariantMap{{"imported", 5},
                                          {"skipped", 2},
                                          {"category_filtered", 1},
                                          {"mismatch_filtered", 1},
                                          {"failed", 1},
                                          {"total_eligible", 10}}));
    EXPECT_EQ(column(u8("SELECT id_1688 FROM etsy_products ORDER BY id")),
              QStringList({u8("OK"), u8("COMPACT"), u8("ae_enriched"), u8("ae_exported"), u8("brand_verified")}));
    // COMPACT is the second channel row, so its id is 2.
    EXPECT_EQ(scalar(u8("SELECT etsy_category FROM etsy_products_en WHERE product_id = 2")), u8("chains lanyards"));

    // The second run sees the same ten products. The five it copied before plus the two skipped
    // ones give skipped=7, the filtered and failed products count again, and the dump must not
    // change.
    const QStringList before = channel();
    const TaskResult second = run();
    EXPECT_EQ(second.summary,
              u8("Etsy import complete: imported=0, skipped=7, category_filtered=1, mismatch_filtered=1, failed=1"));
    EXPECT_EQ(second.succeeded, 0);
    EXPECT_EQ(second.failed, 1);
    EXPECT_EQ(channel(), before);
}

// Product 12 is filtered by category and counts under skipped in the progress messages.
TEST_F(EtsyImport, ProgressEveryTenthRowAndAtTheLast)
{
    for (int i = 1; i <= 25; ++i) {
        EtsySource p;
        p.id1688 = u8("P") + QString::number(i);
        if (i == 12)
            p.category = u8("Toys");
        add(p);
    }
    run();
    // After the query report and the count report, progress comes at rows 10 and 20 and at the
    // last row, 25.
    EXPECT_EQ(reports(), (Reports{
                             {0, 0, u8("Querying product_sources for Etsy-eligible products…")},
                             {0, 25, u8("Found 25 authorized products.")},
                             {10, 25, u8("Processed 10/25 (imported=9, skipped=0)")},
                             {20, 25, u8("Processed 20/25 (imported=18, skipped=1)")},
                             {25, 25, u8("Processed 25/25 (imported=23, skipped=1)")},
                         }));
}

// With no source rows, the run stops after the count: the metrics are empty and only two reports
// are made.
TEST_F(EtsyImport, NothingEligible)
{
    const TaskResult result = run();
    EXPECT_EQ(result.summary, u8("No eligible products in "));
    EXPECT_EQ(result.succeeded, 0);
    EXPECT_EQ(result.failed, 0);
    EXPECT_TRUE(result.metrics.isEmpty());
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[1].message, u8("Found 0 authorized products."));
}

// Each case reads the limit differently. A whole positive number, as an integer or as text with or
// without "+", takes that many rows. A negative value, a fraction (as text or as a double), zero
// or no limit takes every row.
TEST_F(EtsyImport, TheLimitTakesThatManyRows)
{
    for (int i = 1; i <= 5; ++i) {
        EtsySource p;
        p.id1688 = u8("P") + QString::number(i);
        p.category = u8("Toys"); // nothing is written, so every run sees all five
        add(p);
    }
    const struct {
        QVariant limit;
        qint64 rows;
    } cases[] = {
        {QVariant(qlonglong(3)), 3}, {QVariant(u8("3")), 3}, {QVariant(u8("+3")), 3},     {QVariant(u8("-3")), 5},
        {QVariant(u8("3.5")), 5},    {QVariant(3.5), 5},     {QVariant(qlonglong(0)), 5}, {QVariant(), 5},
    };
    for (const auto &c : cases) {
        QVariantMap args;
        if (c.limit.isValid())
            args.insert(u8("limit"), c.limit);
        // total_eligible shows how many rows were selected under the limit.
        EXPECT_EQ(run(args).metrics.value(u8("total_eligible")).toLongLong(), c.rows)
            << c.limit.toString().toStdString();
    }
}

// Three products with two images, two dimensions, three SKUs and two options each, so P2 is
// refused only after all its other rows are written.
TEST_F(EtsyImport, AFailureMidCopyLeavesNothingOfThatProductAndTheNextRunTakesIt)
{
    for (const char *id : {"P1", "P2", "P3"}) {
        EtsySource p;
        p.id1688 = u8(id);
        p.gallery = {u8("https://img.example/") + u8(id) + u8("-a.jpg"),
                     u8("https://img.example/") + u8(id) + u8("-b.jpg")};
        p.dimensions = 2;
        p.skus = 3;
        p.options = 2;
        add(p);
    }
    // The store refuses the last SKU of the second product: every other row of it is written by then.
    db().runSQL(u8("CREATE TRIGGER refuse_sku BEFORE INSERT ON etsy_variant_skus WHEN NEW.sku_code = 'SKU-2-2' "
                   "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END"));
    // P2 fails, yet P3 is still copied after it.
    const TaskResult first = run();
    EXPECT_EQ(first.summary, u8("Etsy import complete: imported=2, failed=1"));
    EXPECT_EQ(first.failed, 1);
    EXPECT_EQ(column(u8("SELECT id_1688 FROM etsy_products ORDER BY id")), QStringList({u8("P1"), u8("P3")}));
    // Every channel row mentions either the product's id_1688 or its SKU codes, so no row of P2
    // may hold either.
    const QStringList afterFailure = channel();
    for (const QString &row : afterFailure)
        EXPECT_FALSE(row.contains(u8("P2")) || row.contains(u8("SKU-2-"))) << row.toStdString();

    // Once the trigger is gone, P2 is copied and P1 and P3 are skipped as already present.
    db().runSQL(u8("DROP TRIGGER refuse_sku"));
    const TaskResult second = run();
    EXPECT_EQ(second.summary, u8("Etsy import complete: imported=1, skipped=2"));
    EXPECT_EQ(column(u8("SELECT sku_code FROM etsy_variant_skus WHERE product_id = "
                        "(SELECT id FROM etsy_products WHERE id_1688 = 'P2') ORDER BY sku_code")),
              QStringList({u8("SKU-2-0"), u8("SKU-2-1"), u8("SKU-2-2")}));
    // What the first run wrote stays as it was, and no row belongs to a missing product.
    const QStringList now = channel();
    // The rows from the first run must all still be there, unchanged.
    for (const QString &row : afterFailure)
        EXPECT_TRUE(now.contains(row)) << row.toStdString();
    EXPECT_EQ(orphans(), QStringList());
}

// copyProduct is called directly with a Statements object that makes the race happen on purpose.
TEST_F(EtsyImport, AChannelRowMadeByAnotherRunAfterTheCheckGetsNoCopyUnderIt)
{
    EtsySource p;
    p.id1688 = u8("P1");
    p.dimensions = 1;
    p.skus = 2;
    const qint64 id = add(p);
    // Statements on the store without a transaction, where another run makes the product's
    // channel row just before this copy's insert.
    struct Racing : EtsyImportMacro::Statements {
        ZadodeduvDB &db;
        explicit Racing(ZadodeduvDB &store) : db(store) {}
        // Only query() acts. When it sees the copy's own insert of the channel product, it writes
        // the rival row first and then runs the copy's statement. queryFirst and runSQL go
        // straight to the store.
        Rows query(const QString &sql) override
        {
            if (sql.startsWith(u8("INSERT INTO etsy_products (")))
                db.runSQL(u8("INSERT INTO etsy_products (id_1688, status) VALUES ('P1', 'imported')"));
            return db.query(sql);
        }
        std::optional<Row> queryFirst(const QString &sql) override { return db.queryFirst(sql); }
        void runSQL(const QString &sql) override { db.runSQL(sql); }
    } racing(db());
    // The arguments are the source id, id_1688, category, detail URL and Chinese title.
    EXPECT_EQ(
        EtsyImportMacro::copyProduct(racing, {id, u8("P1"), p.category, u8("https://detail.example/P1"), p.titleZh}),
        EtsyImportMacro::Outcome::Skipped);
    // The one row left is the rival's, with a NULL url and not the detail URL, so nothing of the
    // copy remains under it.
    EXPECT_EQ(rows(u8("SELECT id_1688, status, url FROM etsy_products")), QStringList{u8("P1|imported|NULL")});
    EXPECT_EQ(channel().size(), 1);
}

// The second connection opens the same database file.
TEST_F(EtsyImport, ABusyStoreCountsAProductThatAnotherRunCopiedAsSkipped)
{
    EtsySource source;
    source.id1688 = u8("P1");
    add(source);
    // Another process on the same store copies P1 and keeps the write lock, past the busy
    // time-out, while this run comes to P1.
    ZadodeduvDB other(db().path());
    const TaskResult result = EtsyImportMacro(&db()).run(
        {},
        [&](const TaskProgress &p) {
            // This is the report with current 0 and total 1, made once the single product is
            // counted and before it is copied. At that point the other connection writes P1's
            // channel row and then holds the write lock with BEGIN IMMEDIATE.
            if (p.current == 0 && p.total == 1) {
                other.runSQL(u8("INSERT INTO etsy_products (id_1688, status) VALUES ('P1', 'imported')"));
                other.runSQL(u8("BEGIN IMMEDIATE"));
            }
        },
        {});
    // The lock is released only after the run returns.
    other.runSQL(u8("COMMIT"));
    EXPECT_EQ(result.summary, u8("Etsy import complete: imported=0, skipped=1"));
    EXPECT_EQ(channel().size(), 1); // the other run's row alone
}

// The stop is requested at the count report, before the first product, so the run throws Cancelled
// and writes no channel product.
TEST_F(EtsyImport, ACancelledRunStopsBeforeTheNextProduct)
{
    for (const char *id : {"P1", "P2"}) {
        EtsySource p;
        p.id1688 = u8(id);
        add(p);
    }
    std::stop_source stop;
    const EtsyImportMacro macro(&db());
    EXPECT_THROW(macro.run(
                     {},
                     [&](const TaskProgress &p) {
                         if (p.total == 2 && p.current == 0)
                             stop.request_stop();
                     },
                     stop.get_token()),
                 Cancelled);
    EXPECT_EQ(scalar(u8("SELECT COUNT(*) FROM etsy_products")), u8("0"));
}

} // namespace
