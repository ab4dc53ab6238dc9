/*
 * Runs Task1AmazonExcelGenMacro end to end against the fixture's store: products are added, the
 * macro runs with optional arguments, and the tests check the returned TaskResult, the progress
 * lines, the flat files in the downloads directory and each product's status afterwards. The
 * fixture builds the macro with a fixed clock, so download file names carry a known day, and R&D
 * mode is switched through UserDefaults. Files are read back with Python's csv reader; each file
 * starts with three header rows, so data rows begin at index 3. In the cases shown, products are
 * marked amazon_exported only once every file is written, and never on a dry run, a cancellation
 * or a store error.
 */
#include "AmazonFixture.h"

#include "core/Error.h"
#include "core/UserDefaults.h"
#include "listings/amazon/Task1AmazonExcelGenMacro.h"

#include <QTimeZone>

using namespace zd;
using zd::test::readWithPython;
using zd::test::StoredDim;
using zd::test::StoredImage;
using zd::test::StoredProduct;
using zd::test::StoredSku;
using zd::test::u8;

namespace {

// Fixed clock for the macro; its day is the one in every download file name below.
const QDateTime kNow(QDate(2025, 3, 7), QTime(12, 0), QTimeZone::utc());
// First entry of the permanently excluded id list, used as a product id to reach that skip rule.
const QString kExcluded = QString::fromLatin1(kAmazonPermanentlyExcluded1688IDs[0]);

class AmazonExcelGenTest : public zd::test::AmazonStoreFixture {
protected:
    void SetUp() override
    {
        AmazonStoreFixture::SetUp();
        // A fresh macro per test on the fixture's store, with nullptr as its second argument and a
        // clock that always returns kNow.
        macro = std::make_unique<Task1AmazonExcelGenMacro>(db.get(), nullptr, [] { return kNow; });
    }

    // The product passes selection by default: the changes made in the selection test show that
    // StoredProduct supplies authorisation, status, price and a passed image itself.
    StoredProduct product(const QString &id1688, const QString &category = QStringLiteral("necklaces"),
                          const QString &title = QStringLiteral("Silver Pendant Necklace"))
    {
        StoredProduct p;
        p.id1688 = id1688;
        p.category = category;
        p.titleEn = title;
        return p;
    }

    // The macro reads this setting when it runs; SkipRules shows that it turns the earphone and
    // excluded-id skips on.
    static void setRdMode(bool on) { UserDefaults::standard().set(QStringLiteral("rd_mode"), on); }

    // Path of the file written for one feed type slug, such as "necklace" or "hair-clip".
    QString downloadFile(const char *type) const
    {
        return Paths::downloadsDir() + QStringLiteral("/amazon-export-2025-03-07-") + QString::fromLatin1(type) +
               QStringLiteral(".txt");
    }

    std::unique_ptr<Task1AmazonExcelGenMacro> macro;
};

} // namespace

TEST_F(AmazonExcelGenTest, WritesOneFilePerFeedTypeAndMarksWhatItWrote)
{
    const qint64 necklace = add(product(QStringLiteral("100000000001")));
    StoredProduct variants =
        product(QStringLiteral("100000000002"), QStringLiteral("hair claws"), QStringLiteral("Metal Hair Claw"));
    variants.dims = {
        StoredDim{u8("颜色"), {{u8("红色"), QStringLiteral("Red")}, {u8("黑色"), QStringLiteral("Black")}}}};
    // The red SKU has its own image and the black one a price of 80; the white value has no
    // translation, and the expected rows leave it out, so the claw gives one parent and two child
    // rows.
    variants.skus = {StoredSku{QStringLiteral(R"({"颜色":"红色"})"), 0, QStringLiteral("https://img.example/r.jpg")},
                     StoredSku{QStringLiteral(R"({"颜色":"黑色"})"), 80},
                     StoredSku{QStringLiteral(R"({"颜色":"白色"})"), 0, std::nullopt, 0}}; // not available
    const qint64 claw = add(variants);
    // BodyChain shares the NECKLACE feed type with necklaces, giving NECKLACE its two rows.
    const qint64 chain =
        add(product(QStringLiteral("100000000003"), QStringLiteral("BodyChain"), QStringLiteral("Body Chain")));
    StoredProduct noGallery = product(QStringLiteral("100000000004"), QStringLiteral("engraved necklaces"));
    // Its only image has type "sku", not gallery, so no row is built for it, though it counts
    // among the three NECKLACE products.
    noGallery.images = {StoredImage{QStringLiteral("https://img.example/sku.jpg"), QStringLiteral("sku")}};
    const qint64 noRow = add(noGallery);

    const TaskResult result = run(*macro);
    EXPECT_EQ(result.summary,
              QStringLiteral("Generated 2 flat-file(s): NECKLACE (2 rows), HAIR_CLIP (3 rows). Total 5 rows."));
    // Three products were written; the one without a gallery image counts neither as succeeded nor
    // as failed.
    EXPECT_EQ(result.succeeded, 3); // the product without a gallery image ended in no file
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.metrics, (QVariantMap{{"files_generated", 2LL},
                                           {"total_rows", 5LL},
                                           {"skipped_brand", 0LL},
                                           {"skipped_earphone", 0LL},
                                           {"skipped_no_type", 0LL},
                                           {"dry_run", false}}));
    // The first field of each line stays 0 here; the second is the size of each step: four
    // products loaded, then three and one per feed type.
    EXPECT_EQ(progressLines(),
              (QStringList{u8("0,0,Querying product_sources for Amazon-eligible products…"),
                           u8("0,4,Loading detail for 4 products…"), u8("0,3,Generating NECKLACE — 3 products…"),
                           u8("0,1,Generating HAIR_CLIP — 1 products…")}));
    // One file per feed type, listed by name.
    EXPECT_EQ(downloads(), (QStringList{QStringLiteral("amazon-export-2025-03-07-hair-clip.txt"),
                                        QStringLiteral("amazon-export-2025-03-07-necklace.txt")}));
    const auto rows = readWithPython(downloadFile("hair-clip"));
    ASSERT_EQ(rows.size(), 6u);
    // Row 3 is the claw's parent; the first child gets the product SKU with "-1" added.
    EXPECT_EQ(zd::test::cell(rows[4], "item_sku"), QStringLiteral("1688-100000000002-1"));
    // The second child is the black SKU, whose 80 becomes this price.
    EXPECT_EQ(zd::test::cell(rows[5], "standard_price"), QStringLiteral("27.78"));

    for (const qint64 id : {necklace, claw, chain})
        EXPECT_EQ(status(id), QStringLiteral("amazon_exported"));
    EXPECT_EQ(status(noRow), QStringLiteral("translated"));

    // Exported products are not selected again, unless regenerating.
    const TaskResult again = run(*macro);
    // The first run marked all three as exported, so a second run selects nothing.
    EXPECT_EQ(again.summary, QStringLiteral("No flat files generated."));
    // With regenerate, exported products are selected again and all three come back.
    EXPECT_EQ(run(*macro, {{"regenerate", true}}).succeeded, 3);
}

TEST_F(AmazonExcelGenTest, ADryRunWritesTheFilesAndMarksNothing)
{
    const qint64 id = add(product(QStringLiteral("100000000001")));
    // The text "TRUE" counts as a dry run: the file is still written, three header rows plus one
    // data row, but no status changes.
    const TaskResult dry = run(*macro, {{"dry_run", QStringLiteral("TRUE")}});
    EXPECT_EQ(dry.metrics.value("dry_run"), QVariant(true));
    EXPECT_EQ(dry.succeeded, 1);
    EXPECT_EQ(readWithPython(downloadFile("necklace")).size(), 4u);
    EXPECT_EQ(status(id), QStringLiteral("translated"));

    QFile::remove(downloadFile("necklace"));
    // "yes" is not read as true, so this run is live and marks the product.
    const TaskResult live = run(*macro, {{"dry_run", QStringLiteral("yes")}});
    EXPECT_EQ(live.metrics.value("dry_run"), QVariant(false));
    // Dry or live, the summary text is the same; only status marking differs.
    EXPECT_EQ(live.summary, dry.summary);
    EXPECT_TRUE(QFileInfo::exists(downloadFile("necklace")));
    EXPECT_EQ(status(id), QStringLiteral("amazon_exported"));
}

// A caller may pass no progress callback at all.
TEST_F(AmazonExcelGenTest, RunsWithoutAProgressCallback)
{
    add(product(QStringLiteral("100000000001")));
    // An empty argument map, an empty progress function and a default stop token.
    EXPECT_EQ(macro->run({}, TaskProgressFn(), {}).succeeded, 1);
}

TEST_F(AmazonExcelGenTest, SelectionNeedsAuthorisationStatusAndADetailRow)
{
    struct Case {
        StoredProduct product;
        bool written;
    };
    // Copies the default product and applies one change, so each case differs from a passing
    // product in a single way.
    auto with = [this](const char *id, auto change) {
        StoredProduct p = product(QString::fromLatin1(id));
        change(p);
        return p;
    };
    // Status ae_enriched is accepted like the default, and a missing raw price row does not block;
    // no authorisation, status images_checked, no English title, no passed image or an unmapped
    // category each keep the product out.
    const std::vector<Case> cases = {
        {with("100000000001", [](StoredProduct &) {}), true},
        {with("100000000002", [](StoredProduct &p) { p.status = QStringLiteral("ae_enriched"); }), true},
        {with("100000000003", [](StoredProduct &p) { p.priceCny.reset(); }), true}, // no raw row
        {with("100000000004", [](StoredProduct &p) { p.authorized = false; }), false},
        {with("100000000005", [](StoredProduct &p) { p.status = QStringLiteral("images_checked"); }), false},
        {with("100000000006", [](StoredProduct &p) { p.titleEn.reset(); }), false},           // no products_en
        {with("100000000007", [](StoredProduct &p) { p.images.front().passed = 0; }), false}, // no passed image
        {with("100000000008", [](StoredProduct &p) { p.category = QStringLiteral("Necklace Set"); }), false},
    };
    std::vector<qint64> ids;
    for (const Case &c : cases)
        ids.push_back(add(c.product));
    const TaskResult result = run(*macro);
    EXPECT_EQ(result.succeeded, 3);
    EXPECT_EQ(result.failed, 0);
    // Five of the eight reach the detail step, yet only three succeed with none failed, so two of
    // them drop out with no count at all.
    EXPECT_EQ(progressLines().value(1), u8("0,5,Loading detail for 5 products…")); // dropped rows count here
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString before = cases[i].product.status;
        // Products not written keep the status they were stored with.
        EXPECT_EQ(status(ids[i]), cases[i].written ? QStringLiteral("amazon_exported") : before) << i;
    }
}

TEST_F(AmazonExcelGenTest, CategoryArgument)
{
    add(product(QStringLiteral("100000000001"), QStringLiteral("Necklace")));
    add(product(QStringLiteral("100000000002"), QStringLiteral("necklaces")));
    add(product(QStringLiteral("100000000003"), QStringLiteral("hair clips"), QStringLiteral("Hair Clip")));

    // "Necklace" selects both necklace products, whichever spelling they were stored with, and
    // leaves out the hair clip.
    EXPECT_EQ(run(*macro, {{"category", QStringLiteral("Necklace")}, {"dry_run", true}}).succeeded, 2);
    EXPECT_EQ(run(*macro, {{"category", QString()}, {"dry_run", true}}).succeeded, 3); // empty = none
    EXPECT_EQ(run(*macro, {{"category", 5}, {"dry_run", true}}).succeeded, 3);         // not a text = none

    // An unknown category is refused before any query: even a missing table does not matter.
    sql(QStringLiteral("ALTER TABLE products RENAME TO products_gone"));
    const TaskResult shoes = run(*macro, {{"category", QStringLiteral("shoes")}});
    EXPECT_EQ(shoes.summary, QStringLiteral("Category 'shoes' is not in AMAZON_PRODUCT_TYPES."));
    // A refused category counts nothing, leaves the metrics empty and reports only the first
    // progress step.
    EXPECT_EQ(shoes.succeeded + shoes.failed, 0);
    EXPECT_TRUE(shoes.metrics.isEmpty());
    EXPECT_EQ(progressLines(), QStringList{u8("0,0,Querying product_sources for Amazon-eligible products…")});
}

TEST_F(AmazonExcelGenTest, LimitArgument)
{
    for (const char *id : {"100000000001", "100000000002", "100000000003"})
        add(product(QString::fromLatin1(id)));
    // Missing, non-numeric, empty or fractional limits mean no limit; whole numbers, as numbers or
    // texts with an optional sign, are used, and zero or negatives still load one product.
    const std::pair<QVariant, int> cases[] = {
        {QVariant(), 3},
        {0LL, 1},
        {-3LL, 1},
        {QStringLiteral("-3"), 1},
        {QStringLiteral("2"), 2},
        {2LL, 2},
        {QStringLiteral("+2"), 2},
        {QStringLiteral("abc"), 3},
        {QString(), 3},
        {2.5, 3},
    };
    for (const auto &[limit, loaded] : cases) {
        QVariantMap args{{"dry_run", true}};
        // The case with no value inserts no limit key at all.
        if (limit.isValid())
            args.insert(QStringLiteral("limit"), limit);
        EXPECT_EQ(run(*macro, args).succeeded, loaded) << limit.toString().toStdString();
    }
}

TEST_F(AmazonExcelGenTest, NothingToExport)
{
    // With no products and no category, the summary ends right after "in ".
    EXPECT_EQ(run(*macro).summary, QStringLiteral("No Amazon-eligible products in "));

    StoredProduct p = product(QStringLiteral("100000000001"));
    p.titleEn.reset();
    add(p);
    // A product that passes the query but yields no row ends with the brand-filtering summary,
    // zero counts, empty skip texts and no file.
    const TaskResult dropped = run(*macro);
    EXPECT_EQ(dropped.summary, QStringLiteral("No products to export after brand filtering (0 brand, 0 earphone, "
                                              "0 excluded-id)."));
    EXPECT_EQ(dropped.metrics, (QVariantMap{{"first_brand_skips", QString()},
                                            {"first_earphone_skips", QString()},
                                            {"first_excluded_skips", QString()}}));
    EXPECT_TRUE(downloads().isEmpty());
}

// Which rule skips which product, with and without R&D mode.
TEST_F(AmazonExcelGenTest, SkipRules)
{
    addBrand(QStringLiteral("Acme"));
    // The enum values index the counts array below.
    enum Outcome { Kept, Brand, Earphone, Excluded };
    struct Case {
        QString id1688;
        QString title;
        Outcome withoutRd;
        Outcome withRd;
    };
    // Brand matches ignore case; earphone words and the excluded id count only in R&D mode, where
    // earphone wins over brand and the excluded id wins over earphone; "earcuff" and "Linear"
    // match no earphone word.
    const Case cases[] = {
        {QStringLiteral("100000000001"), QStringLiteral("Silver Necklace"), Kept, Kept},
        {QStringLiteral("100000000002"), QStringLiteral("ACME Silver Necklace"), Brand, Brand},
        {QStringLiteral("100000000003"), QStringLiteral("Necklace with TWS earbuds charm"), Kept, Earphone},
        {QStringLiteral("100000000004"), QStringLiteral("Acme in-ear necklace"), Brand, Earphone},
        {kExcluded, QStringLiteral("Headphones necklace"), Kept, Excluded}, // excluded wins over earphone
        {QStringLiteral("100000000005"), QStringLiteral("Pearl Necklace for Linear earcuff"), Kept, Kept},
    };
    std::vector<qint64> ids;
    for (const Case &c : cases)
        ids.push_back(add(product(c.id1688, QStringLiteral("necklaces"), c.title)));

    for (const bool rd : {true, false}) {
        setRdMode(rd);
        int counts[4] = {};
        for (const Case &c : cases)
            ++counts[rd ? c.withRd : c.withoutRd];
        // A dry run changes no status, so both modes select the same six products.
        const TaskResult result = run(*macro, {{"dry_run", true}});
        EXPECT_EQ(result.succeeded, counts[Kept]) << rd;
        // Every skipped product counts as failed.
        EXPECT_EQ(result.failed, counts[Brand] + counts[Earphone] + counts[Excluded]) << rd;
        EXPECT_EQ(result.metrics.value("skipped_brand").toInt(), counts[Brand]) << rd;
        EXPECT_EQ(result.metrics.value("skipped_earphone").toInt(), counts[Earphone]) << rd;
        const auto rows = readWithPython(downloadFile("necklace"));
        QStringList written;
        // part_number holds the product's id, so the kept cases must appear in their input order.
        for (size_t i = 3; i < rows.size(); ++i)
            written << zd::test::cell(rows[i], "part_number");
        QStringList expected;
        for (const Case &c : cases) {
            if ((rd ? c.withRd : c.withoutRd) == Kept)
                expected << c.id1688;
        }
        EXPECT_EQ(written, expected) << rd;
    }
}

TEST_F(AmazonExcelGenTest, SkipTextsWhenNothingIsKept)
{
    setRdMode(true);
    addBrand(QStringLiteral("Acme"));
    for (int i = 1; i <= 6; ++i)
        add(product(QStringLiteral("2000000000%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("necklaces"),
                    QStringLiteral("Acme necklace number %1 with a very long title that goes on").arg(i)));
    const qint64 ear =
        add(product(QStringLiteral("200000000099"), QStringLiteral("necklaces"), QStringLiteral("Headset")));
    const qint64 excluded = add(product(kExcluded));

    const TaskResult result = run(*macro);
    EXPECT_EQ(result.succeeded, 0);
    // With nothing kept, both counts stay zero, unlike SkipRules where skips count as failed.
    EXPECT_EQ(result.failed, 0);
    // The title is cut to its first 40 characters: "Acme necklace number 1 with a very long " with
    // its trailing space.
    const QString brandText = QStringLiteral("pid=1 title='Acme necklace number 1 with a very long '");
    // Brand hit texts are joined by " | " in the summary.
    EXPECT_TRUE(result.summary.startsWith(
        QStringLiteral(
            "No products to export after brand filtering (6 brand, 1 earphone, 1 excluded-id). Brand hits: ") +
        brandText + QStringLiteral(" | pid=2 ")))
        << result.summary.toStdString();
    const QString earText = QStringLiteral("pid=") + QString::number(ear) +
                            u8(" title='Headset' (earphones are banned on our own Amazon store — R&D mode)");
    const QString excludedText = QStringLiteral("pid=") + QString::number(excluded) + QStringLiteral(" id_1688=") +
                                 kExcluded + u8(" (on permanently-excluded list — R&D mode)");
    EXPECT_TRUE(result.summary.endsWith(QStringLiteral(" Earphone hits: ") + earText +
                                        QStringLiteral(" Excluded-id hits: ") + excludedText));
    // In the metrics the texts are joined by " || ".
    const QStringList brandSkips = result.metrics.value("first_brand_skips").toString().split(QStringLiteral(" || "));
    EXPECT_EQ(brandSkips.size(), 5); // only the first five texts, while the count says six
    EXPECT_EQ(brandSkips.first(), brandText);
    EXPECT_EQ(result.metrics.value("first_earphone_skips"), QVariant(earText));
    EXPECT_EQ(result.metrics.value("first_excluded_skips"), QVariant(excludedText));
}

TEST_F(AmazonExcelGenTest, StoreErrorsEndTheRun)
{
    const qint64 id = add(product(QStringLiteral("100000000001")));

    sql(QStringLiteral("ALTER TABLE products_images_ok RENAME TO images_gone"));
    // A missing image table makes the run throw before any file is written.
    EXPECT_THROW(run(*macro), zd::Error);
    sql(QStringLiteral("ALTER TABLE images_gone RENAME TO products_images_ok"));

    sql(QStringLiteral("ALTER TABLE brand_list RENAME TO brands_gone"));
    // A missing brand list also throws, and neither failure leaves a file or changes a status.
    EXPECT_THROW(run(*macro), zd::Error);
    sql(QStringLiteral("ALTER TABLE brands_gone RENAME TO brand_list"));
    EXPECT_TRUE(downloads().isEmpty());
    EXPECT_EQ(status(id), QStringLiteral("translated"));

    // A failing status update comes after every file was written.
    sql(QStringLiteral(
        "CREATE TRIGGER no_updates BEFORE UPDATE ON products BEGIN SELECT RAISE(ABORT, 'read only'); END"));
    try {
        run(*macro);
        ADD_FAILURE() << "no error";
    } catch (const zd::Error &e) {
        // The store error reaches the caller with the database domain and the trigger's message.
        EXPECT_EQ(e.domain(), QStringLiteral("ZadodeduvDB"));
        EXPECT_TRUE(e.description().contains(QStringLiteral("read only")));
    }
    // The file already exists and the status is unchanged, so files come before any marking.
    EXPECT_TRUE(QFileInfo::exists(downloadFile("necklace")));
    EXPECT_EQ(status(id), QStringLiteral("translated"));
}

TEST_F(AmazonExcelGenTest, CancellationKeepsWrittenFilesAndMarksNothing)
{
    const qint64 necklace = add(product(QStringLiteral("100000000001")));
    const qint64 clip =
        add(product(QStringLiteral("100000000002"), QStringLiteral("hair clips"), QStringLiteral("Hair Clip")));

    std::stop_source before;
    before.request_stop();
    // With the stop already requested, the run throws Cancelled before writing anything.
    EXPECT_THROW(macro->run(
                     {}, [](const TaskProgress &) {}, before.get_token()),
                 Cancelled);
    EXPECT_TRUE(downloads().isEmpty());

    // Stopped while the first file is under way: it is finished, the second is not started.
    std::stop_source during;
    // Asks to stop at the first "Generating" progress, which is NECKLACE.
    auto stopAtFirstFile = [&](const TaskProgress &p) {
        if (p.message.startsWith(QStringLiteral("Generating")))
            during.request_stop();
    };
    EXPECT_THROW(macro->run({}, stopAtFirstFile, during.get_token()), Cancelled);
    // NECKLACE's file is completed, HAIR_CLIP's is never started, and neither product is marked.
    EXPECT_EQ(downloads(), QStringList{QStringLiteral("amazon-export-2025-03-07-necklace.txt")});
    EXPECT_EQ(status(necklace), QStringLiteral("translated"));
    EXPECT_EQ(status(clip), QStringLiteral("translated"));
}
