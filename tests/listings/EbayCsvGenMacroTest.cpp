/*
 * Runs CSV generation end to end on the store fixture. Source products are added and imported with
 * EbayImportMacro, and then Task1EbayCSVGenMacro writes a file named by the UTC date into the
 * downloads folder. generate() records progress messages and reuses one BannedTermsCache for every
 * run in a test, so a test that breaks the brand table must invalidate the cache first. The output
 * is compared byte for byte with golden files and read back by Python's csv module. Other tests
 * pin skip reporting, arguments, dry runs, cancellation, sweeping of temporary files, the order of
 * failures and UTC naming.
 */
#include "EbayStoreFixture.h"
#include "ExternalTool.h"
#include "ManyProducts.h"

#include "core/Error.h"
#include "core/Paths.h"
#include "core/files/AtomicFile.h"
#include "listings/common/BannedTermsCache.h"
#include "listings/ebay/EbayImportMacro.h"
#include "listings/ebay/Task1EbayCSVGenMacro.h"
#include "support/ScopedEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ctime>
#include <sys/time.h>

using namespace zd;
using namespace zd::test;

namespace {

// A product ready for the sunglasses category: one SKU, so one single row.
SourceProduct sunglasses(const char *id1688)
{
    SourceProduct p;
    p.id1688 = u8(id1688);
    p.category = u8("polarized sunglasses");
    // The title holds phrases that the title patterns remove, a comma and a quoted word, so the
    // written cell needs quoting with doubled quotes.
    p.titleEn = u8(R"(Anti Blue Light Polarized Sunglasses, Hot Selling Wholesale UV400 & "Driving" Shades)");
    p.specsJson = u8(R"([{"name":"Brand","value":"NoName"},{"name":"Frame Material","value":"PC"},)"
                     R"({"name":"Lens Pattern","value":"Gradient"},{"name":"Features","value":"UV400, Polarized"}])");
    p.priceCny = 24;
    p.images = {{u8("https://img.example/s-detail.jpg"), u8("detail"), 0},
                {u8("https://img.example/s-1.jpg"), u8("gallery"), 1, 0, 1},
                {u8("https://img.example/s-2.jpg"), u8("gallery"), 2},
                {u8("https://img.example/s-3.jpg"), u8("gallery"), 3, 1, 0}};
    p.variants = {{u8("颜色"), u8("Color"), 0, {{u8("黑色"), u8("Black"), {}}}}};
    // One colour and one SKU, so the product makes a single row with no variations.
    p.skus = {{u8(R"({"颜色":"黑色"})"), 24.0, 1, {}, u8("S-1")}};
    return p;
}

// A belt: colour and size dimensions, so a parent row and child rows.
SourceProduct belt(const char *id1688)
{
    SourceProduct p;
    p.id1688 = u8(id1688);
    p.category = u8("fashion belts");
    p.titleEn = u8("Men's Leather Belt Automatic Buckle");
    p.specsJson = u8(R"({"Material":"Cowhide","Width":3.5})");
    p.priceCny = 36;
    p.images = {{u8("https://img.example/b-1.jpg"), u8("gallery"), 1},
                {u8("https://img.example/b-2.jpg"), u8("gallery"), 2}};
    p.variants = {{u8("颜色"),
                   u8("Color"),
                   0,
                   {{u8("黑色"), u8("Black"), u8("https://img.example/black.jpg")},
                    {u8("棕色"), {}, {}},
                    {u8("咖啡色"), u8("Coffee"), {}}}},
                  {u8("尺寸"), u8("Size"), 1, {{u8("110cm"), {}, {}}, {u8("120cm"), u8(" 120 cm "), {}}}}};
    // Of six SKUs, B-5 repeats B-1's cell and B-6 is unavailable. That leaves four child rows,
    // which with the parent make the five rows the golden test expects.
    p.skus = {
        {u8(R"({"颜色":"黑色","尺寸":"110cm"})"), 36.0, 1, u8("https://img.example/sku-black-110.jpg"), u8("B-1")},
        {u8(R"({"颜色":"黑色","尺寸":"120cm"})"), 0.0, 1, {}, u8("B-2")},
        {u8(R"({"颜色":"棕色","尺寸":"110cm"})"), 48.0, 1, {}, u8("B-3")},
        {u8(R"({"颜色":"咖啡色","尺寸":"120cm"})"), 40.0, 1, {}, u8("B-4")},
        {u8(R"({"Color":"Black","尺寸":"110cm"})"), 50.0, 1, {}, u8("B-5")}, // same cell as B-1
        {u8(R"({"颜色":"棕色","尺寸":"120cm"})"), 40.0, 0, {}, u8("B-6")}};  // not available
    return p;
}

QString utcToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The date is taken in UTC, so the expected name does not follow TZ. The 16-byte buffer holds
    // the ten date characters and the terminator.
    gmtime_r(&now, &tm);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
    return QString::fromLatin1(buffer);
}

QString goldenPath(const char *name)
{
    // Golden files sit in the source tree, so an update rewrites the checked-in copy.
    return QStringLiteral(ZD_SOURCE_DIR "/tests/listings/golden/") + QString::fromLatin1(name);
}

// Reads the file back with Python's csv module, as a spreadsheet or the marketplace would, and
// checks the layout; prints "ok <data rows>" or the first problem.
QString pythonCheck(const QString &path)
{
    // The script exits with status 0 on every outcome, so the result is read from its text. It
    // checks the info line, a header of 109 fields, three empty rows, the help line, and then 109
    // fields in each data row. utf-8-sig strips the byte-order mark before parsing.
    static const char *script = R"PY(
import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    rows = list(csv.reader(f))
def fail(msg):
    print(msg); sys.exit(0)
if rows[0] != ['Info', 'Version=1.0.0', 'Template=fx_category_template_EBAY_US']: fail('info line: %r' % rows[0])
if len(rows[1]) != 109 or rows[1][0] != '*Action(SiteID=US|Country=US|Currency=USD|Version=1193|CC=UTF-8)': fail('header: %d' % len(rows[1]))
if rows[2:5] != [[], [], []]: fail('empty lines: %r' % rows[2:5])
if rows[5][0] != 'Info' or not rows[5][1].startswith('>>> Get more details') or not rows[5][1].endswith('/sh/reports/help/create-listings-bulk/#_nq6onyvjkyg'): fail('help line: %r' % rows[5])
for i, row in enumerate(rows[6:]):
    if len(row) != 109: fail('row %d has %d fields' % (i, len(row)))
print('ok %d' % len(rows[6:]))
)PY";
    const ToolResult python = runPython(QString::fromUtf8(script), {path});
    // stderr is added so that a Python traceback, such as one from an empty file, becomes the
    // mismatch text.
    return QString::fromUtf8(python.out + python.err).trimmed();
}

class EbayCsvGen : public EbayStoreTest {
protected:
    TaskResult importAll() { return EbayImportMacro(&db()).run({}, ignoreProgress, {}); }

    TaskResult generate(const QVariantMap &args = {}, std::stop_token stop = {})
    {
        // Cleared on each call, so progress indices refer to the latest run only.
        progress.clear();
        return Task1EbayCSVGenMacro(&db(), &cache)
            .run(
                args, [this](const TaskProgress &p) { progress.push_back(p); }, stop);
    }

    QString todaysFile() const
    {
        // The name is the same for the whole UTC day, so a second run on that day overwrites the
        // first file.
        return Paths::downloadsDir() + QStringLiteral("/ebay-export-") + utcToday() + QStringLiteral(".csv");
    }

    QString statuses()
    {
        return scalar(u8("SELECT group_concat(status, ',') FROM (SELECT status FROM ebay_products ORDER BY id)"));
    }

    void expectGolden(const char *name)
    {
        const QByteArray actual = readFile(todaysFile());
        // With ZD_UPDATE_GOLDEN set, the current output becomes the golden file and no comparison
        // is made.
        if (qEnvironmentVariableIsSet("ZD_UPDATE_GOLDEN")) {
            writeFile(goldenPath(name), actual);
            return;
        }
        const QByteArray golden = readFile(goldenPath(name));
        // ASSERT stops before an empty golden file could produce a confusing byte diff.
        ASSERT_FALSE(golden.isEmpty()) << "missing golden file " << name;
        EXPECT_EQ(actual, golden) << name << " differs; ZD_UPDATE_GOLDEN=1 rewrites it after a deliberate change";
    }

    // One cache for each test, shared by all of its generate calls.
    BannedTermsCache cache;
    std::vector<TaskProgress> progress;
};

} // namespace

TEST_F(EbayCsvGen, GoldenFilesForASingleAndAVariationProduct)
{
    addSource(sunglasses("610001"));
    addSource(belt("620002"));
    ASSERT_EQ(importAll().succeeded, 2);

    // The category filter picks only the sunglasses.
    TaskResult r = generate({{u8("category"), u8("polarized sunglasses")}});
    EXPECT_EQ(r.summary, "Wrote 1 rows for 1 products to " + todaysFile() + ".");
    expectGolden("ebay-single.csv");
    EXPECT_EQ(pythonCheck(todaysFile()), u8("ok 1"));

    // The same UTC day: the second file replaces the first.
    r = generate({{u8("category"), u8("fashion belts")}});
    EXPECT_EQ(r.summary, "Wrote 5 rows for 1 products to " + todaysFile() + ".");
    EXPECT_EQ(r.metrics.value(u8("row_count")).toLongLong(), 5);
    EXPECT_EQ(r.metrics.value(u8("product_count")).toLongLong(), 1);
    expectGolden("ebay-variations.csv");
    EXPECT_EQ(pythonCheck(todaysFile()), u8("ok 5"));
    // A single file in the folder shows that the replacement left no second file and no temporary.
    EXPECT_EQ(QDir(Paths::downloadsDir()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(statuses(), u8("csv_generated,csv_generated"));
}

// A caller may pass no progress callback at all.
TEST_F(EbayCsvGen, ImportAndGenerationRunWithoutAProgressCallback)
{
    addSource(sunglasses("610001"));
    EXPECT_EQ(EbayImportMacro(&db()).run({}, TaskProgressFn(), {}).succeeded, 1);
    // A default-constructed TaskProgressFn is empty, and both tasks must still finish.
    EXPECT_EQ(Task1EbayCSVGenMacro(&db(), &cache).run({}, TaskProgressFn(), {}).succeeded, 1);
    EXPECT_EQ(statuses(), u8("csv_generated"));
}

TEST_F(EbayCsvGen, FileLayout)
{
    addSource(belt("620002"));
    importAll();
    generate();
    const QByteArray bytes = readFile(todaysFile());
    // The file opens with a UTF-8 byte-order mark, followed by the info line ending in CRLF.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBFInfo,Version=1.0.0,Template=fx_category_template_EBAY_US\r\n"));
    // mid(3) skips the byte-order mark. Splitting on LF leaves a CR at the end of each line, so an
    // empty line shows up as "\r".
    const QList<QByteArray> lines = bytes.mid(3).split('\n');
    EXPECT_TRUE(lines[1].startsWith("*Action(SiteID=US|Country=US|Currency=USD|Version=1193|CC=UTF-8),CustomLabel,"));
    EXPECT_EQ(lines[2], "\r");
    EXPECT_EQ(lines[3], "\r");
    EXPECT_EQ(lines[4], "\r");
    EXPECT_TRUE(lines[5].startsWith("Info,>>> Get more details"));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_FALSE(bytes.endsWith("\r\n\r\n"));
    // Six lines come before the data and the belt gives five rows. Every line ends in CRLF, with
    // no blank line at the end.
    EXPECT_EQ(bytes.count("\r\n"), 6 + 5);
}

// A run larger than one batch of loaded details and than one piece of encoded text gives, for
// each product in order, the line it gives alone (every text of product i names "P<100000+i>",
// so a detail given to the wrong product shows); products without English texts are left out.
TEST_F(EbayCsvGen, ManyProductsGiveTheLinesEachGivesAlone)
{
    // The recursive CTE yields 1 to 1300. It is repeated before each INSERT because a WITH clause
    // belongs to one statement only.
    const QString numbers = u8("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1300)\n");
    // Image sort_order is 3 - k, so the second image (order 1) sorts before the first (order 2).
    db().runSQL(u8("BEGIN;\n") + numbers +
                u8("INSERT INTO ebay_products (id, source_product_id, id_1688, category, status)\n"
                   "SELECT i, i, 'P' || (100000 + i), 'polarized sunglasses', 'imported' FROM n;\n") +
                numbers + u8("INSERT INTO ebay_products_raw (product_id, price_cny) SELECT i, 24 FROM n;\n") + numbers +
                u8("INSERT INTO ebay_products_en (product_id, title_en, description_en, specifications_en, price_usd)\n"
                   "SELECT i, 'Polarized \"Driving\" Sunglasses, UV400 Café P' || (100000 + i), '', "
                   "'[{\"name\":\"Lens\",\"value\":\"Gradient, Polarized\"}]', 0 FROM n WHERE i % 97 <> 0;\n") +
                numbers +
                u8("INSERT INTO ebay_products_images_ok (product_id, image_url, image_type, sort_order, passed)\n"
                   "SELECT i, 'https://img.example/P' || (100000 + i) || '-' || k || '.jpg', 'gallery', 3 - k, 1\n"
                   "FROM n, (SELECT 1 AS k UNION ALL SELECT 2);\n") +
                numbers +
                u8("INSERT INTO ebay_product_variants (id, product_id, variant_name_zh, variant_name_en, sort_order)\n"
                   "SELECT i, i, '颜色', 'Color', 0 FROM n;\n") +
                numbers +
                u8("INSERT INTO ebay_variant_values (variant_id, value_name_zh, value_name_en, sort_order)\n"
                   "SELECT i, '黑色', 'Black P' || (100000 + i), 0 FROM n;\n") +
                numbers +
                u8("INSERT INTO ebay_variant_skus (product_id, variant_values_json, price_cny, available)\n"
                   "SELECT i, '{\"颜色\":\"黑色\"}', 24, 1 FROM n;\nCOMMIT;"));

    // A one-product dry run writes the first product's file and leaves every status alone; this
    // gives the model line.
    ASSERT_EQ(generate({{u8("limit"), 1}, {u8("dry_run"), true}}).succeeded, 1);
    qint64 listed = 0;
    // fileOfMany gets the one-product file, 1300 and 97, and fills listed. Products with i % 97 =
    // 0 have no English row, so 13 of the 1300 drop out.
    const QByteArray expected = fileOfMany(readFile(todaysFile()), 1300, 97, listed);
    const TaskResult all = generate({{u8("limit"), 5000}});
    EXPECT_EQ(all.succeeded, listed);
    // EXPECT_TRUE on == keeps a failure from printing both large files.
    EXPECT_TRUE(readFile(todaysFile()) == expected);
    EXPECT_EQ(count(u8("ebay_products"), u8("status = 'csv_generated'")), listed);
}

TEST_F(EbayCsvGen, SkippedProductsAreCountedAndNamed)
{
    // The beanie's title holds ACME, which matches the lowercased term acme.
    addBrand(u8("Acme"), std::nullopt, std::nullopt);
    SourceProduct banned = belt("700001");
    banned.category = u8("beanies");
    banned.titleEn = u8("ACME Knitted Beanie");
    addSource(banned);
    SourceProduct unmapped = belt("700002");
    unmapped.category = u8("garden tools"); // imported outside R&D mode, never selected here
    addSource(unmapped);
    SourceProduct noGallery = belt("700003");
    // Only a detail image, so no gallery image is available.
    noGallery.images = {{u8("https://img.example/detail.jpg"), u8("detail"), 1}};
    addSource(noGallery);
    SourceProduct chinese = belt("700004");
    chinese.titleEn = u8("皮带 Leather Belt");
    addSource(chinese);
    SourceProduct noPassedImage = belt("700005");
    noPassedImage.images = {{u8("https://img.example/x.jpg"), u8("gallery"), 1, 1, 0, 0}};
    addSource(noPassedImage);
    addSource(sunglasses("700006"));
    addSource(sunglasses("700007"));
    ASSERT_EQ(importAll().succeeded, 7);
    // Without its English row, 700007 is dropped while details load.
    db().runSQL(
        u8("DELETE FROM ebay_products_en WHERE product_id = (SELECT id FROM ebay_products WHERE id_1688 = '700007')"));

    // An empty category sets no category filter.
    const TaskResult r = generate({{u8("category"), u8("")}});
    const QString p1 = scalar(u8("SELECT id FROM ebay_products WHERE id_1688 = '700001'"));
    const QString p3 = scalar(u8("SELECT id FROM ebay_products WHERE id_1688 = '700003'"));
    const QString p4 = scalar(u8("SELECT id FROM ebay_products WHERE id_1688 = '700004'"));
    // Only 700006 is listed. The three named skips count as failures, while 700005 and 700007 drop
    // out during loading and are not counted.
    EXPECT_EQ(r.succeeded, 1);
    EXPECT_EQ(r.failed, 3);
    EXPECT_EQ(r.summary, "Wrote 1 rows for 1 products to " + todaysFile() +
                             " (skipped: 1 brand-blocked, 1 no-gallery-image, 1 Chinese-title). Brand: pid=" + p1 +
                             " id_1688=700001 title='ACME Knitted Beanie' No-image: pid=" + p3 +
                             " no gallery images passed image-check (re-run task3-image-check?) Chinese-title: pid=" +
                             p4 + " title still Chinese: '皮带 Leather Belt' — re-run task4-translate");
    // Belts (met by the gallery and Chinese-title skips) and sunglasses; not the banned beanie.
    EXPECT_EQ(r.metrics.value(u8("categories")).toLongLong(), 2);
    EXPECT_EQ(r.metrics.value(u8("first_brand_skips")).toString(),
              "pid=" + p1 + " id_1688=700001 title='ACME Knitted Beanie'");
    EXPECT_EQ(r.metrics.value(u8("first_no_cat_skips")).toString(), QString());
    EXPECT_EQ(r.metrics.value(u8("dry_run")), QVariant(false));
    EXPECT_EQ(r.metrics.value(u8("output_path")).toString(), todaysFile());
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress[0].message, u8("Querying ebay_zadodeduv for imported products…"));
    // Six is the seven imported products minus the unmapped garden tools one; only four survive
    // the detail load.
    EXPECT_EQ(progress[1].message, u8("Fetching detail data for 6 products…"));
    EXPECT_EQ(progress[2].message, u8("Loaded 4 products with full detail. Building CSV…"));
    EXPECT_EQ(progress[3].message, u8("Building rows 1/4: ACME Knitted Beanie"));
    // Skipped and dropped products keep their status and come back next time.
    EXPECT_EQ(statuses(), u8("imported,imported,imported,imported,imported,csv_generated,imported"));
}

TEST_F(EbayCsvGen, NothingListableGivesNoRowsAndNoFile)
{
    // As a brand, Polarized bans the sunglasses, whose title contains the word.
    addBrand(u8("Polarized"), std::nullopt, std::nullopt);
    addSource(sunglasses("710001"));
    SourceProduct unusable = belt("710002");
    for (auto &sku : unusable.skus)
        sku.json = u8(R"({"颜色":"花"})"); // every variation value cleans to nothing
    addSource(unusable);
    importAll();
    const TaskResult r = generate();
    EXPECT_EQ(r.summary, u8("No rows generated."));
    EXPECT_EQ(r.failed, 0);
    // With no rows there is no file and no metrics, and failed stays 0 even though the sunglasses
    // were blocked.
    EXPECT_TRUE(r.metrics.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(todaysFile()));
    EXPECT_EQ(statuses(), u8("imported,imported"));
}

TEST_F(EbayCsvGen, SixBannedTitlesKeepFiveTexts)
{
    // The alias ZT-1 is lowercased, so it matches zt-1 in every title.
    addBrand(u8("Zeta"), u8("泽塔"), u8(R"(["ZT-1"])"));
    for (int i = 0; i < 6; ++i) {
        SourceProduct p = sunglasses(QStringLiteral("72000%1").arg(i).toUtf8().constData());
        p.titleEn = QStringLiteral("Sunglasses zt-1 model %1 with a long descriptive tail text").arg(i);
        addSource(p);
    }
    addSource(belt("729999"));
    importAll();
    const TaskResult r = generate();
    EXPECT_EQ(r.failed, 6);
    EXPECT_TRUE(r.summary.contains(u8(" (skipped: 6 brand-blocked).")));
    const QString details = r.summary.mid(r.summary.indexOf(u8(" Brand: ")) + 8);
    // Six are blocked, but the summary keeps details for only five, joined by " | ".
    EXPECT_EQ(details.split(u8(" | ")).size(), 5);
    const QStringList kept = r.metrics.value(u8("first_brand_skips")).toString().split(u8(" || "));
    ASSERT_EQ(kept.size(), 5);
    // The title in each detail is cut to 40 characters.
    EXPECT_TRUE(kept[0].endsWith(u8("title='Sunglasses zt-1 model 0 with a long desc'"))) << kept[0].toStdString();
}

TEST_F(EbayCsvGen, DryRunWritesTheFileAndChangesNoStatus)
{
    addSource(belt("730001"));
    importAll();
    // The text TRUE counts as a dry run.
    const TaskResult r = generate({{u8("dry_run"), u8("TRUE")}});
    EXPECT_EQ(r.metrics.value(u8("dry_run")), QVariant(true));
    EXPECT_TRUE(QFileInfo::exists(todaysFile()));
    EXPECT_EQ(statuses(), u8("imported"));

    // The text "1" is no dry run.
    generate({{u8("dry_run"), u8("1")}});
    EXPECT_EQ(statuses(), u8("csv_generated"));
    // Every product is already csv_generated, so nothing is selected.
    EXPECT_EQ(generate().summary, u8("No products found for eBay export."));
    db().runSQL(u8("UPDATE ebay_products SET status = 'ebay_exported'"));
    // regenerate selects products that are already exported.
    EXPECT_EQ(generate({{u8("regenerate"), true}}).succeeded, 1);
    EXPECT_EQ(statuses(), u8("csv_generated"));
}

TEST_F(EbayCsvGen, ArgumentsAndNoOps)
{
    TaskResult r = generate({{u8("category"), u8("garden tools")}});
    // An unknown category ends the run as a no-op, with empty metrics.
    EXPECT_EQ(r.summary, u8("Category 'garden tools' is not in the EBAY_CATEGORY_MAP. No-op."));
    EXPECT_EQ(r.succeeded, 0);
    EXPECT_TRUE(r.metrics.isEmpty());
    // A category of 5 gets no unknown-category no-op; with nothing imported yet the run finds no
    // products.
    EXPECT_EQ(generate({{u8("category"), 5}}).summary, u8("No products found for eBay export."));

    for (int i = 0; i < 3; ++i)
        addSource(belt(QStringLiteral("74000%1").arg(i).toUtf8().constData()));
    importAll();
    struct LimitCase {
        QVariant limit;
        qint64 products;
    };
    // A limit of zero, -5 or "0" gives one product, and "2" gives two. The values "2a", " 2" and
    // 1.5 set no limit, so all three products come out.
    for (const LimitCase &c :
         {LimitCase{qlonglong(0), 1}, LimitCase{qlonglong(-5), 1}, LimitCase{u8("0"), 1}, LimitCase{u8("2"), 2},
          LimitCase{u8("2a"), 3}, LimitCase{u8(" 2"), 3}, LimitCase{1.5, 3}}) {
        r = generate({{u8("limit"), c.limit}, {u8("dry_run"), true}});
        EXPECT_EQ(r.metrics.value(u8("product_count")).toLongLong(), c.products) << c.limit.toString().toStdString();
    }
}

TEST_F(EbayCsvGen, CancellationWritesNothing)
{
    addSource(belt("750001"));
    addSource(belt("750002"));
    importAll();
    std::stop_source stop;
    Task1EbayCSVGenMacro macro(&db(), &cache);
    // The stop arrives with the first row-building message, after loading, so cancellation must be
    // noticed during building.
    auto onProgress = [&stop](const TaskProgress &p) {
        if (p.message.startsWith(u8("Building rows 1/")))
            stop.request_stop();
    };
    EXPECT_THROW(macro.run({}, onProgress, stop.get_token()), Cancelled);
    EXPECT_FALSE(QFileInfo::exists(todaysFile()));
    // A cancelled run leaves no file and changes no status.
    EXPECT_EQ(statuses(), u8("imported,imported"));
}

// The output folder is the program's own: the generator clears the temporary a killed run of
// an earlier day left (its name never written again), and nothing else: not a user's file named
// like one, not a writer's still at work however old its time.
TEST_F(EbayCsvGen, AnEarlierDaysTemporaryGoesOthersStay)
{
    addSource(belt("755001"));
    importAll();
    const QString folder = Paths::downloadsDir();
    Paths::requireDir(folder);
    const auto makeOld = [](const QString &path, qint64 days) {
        // utimes sets both the access and the modification time to this many days in the past.
        const time_t when = time_t(QDateTime::currentSecsSinceEpoch() - days * 24 * 3600);
        const timeval times[2] = {{when, 0}, {when, 0}};
        EXPECT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
    };
    // An earlier day's temporary: a hidden copy of the export name, then .zdtmp. and a suffix.
    const QString killed = folder + u8("/.ebay-export-2024-03-01.csv.zdtmp.Qx7k2P");
    // It has .zdtmp in its name but does not follow an export's name, so the sweep must leave it.
    const QString users = folder + u8("/.notes.zdtmp.backup");
    writeFile(killed, "Info,Version=1.0.0\r\n");
    writeFile(users, "mine");
    makeOld(killed, 30);
    makeOld(users, 30);
    // The writer stays open until the test ends, so its temporary exists throughout generate; it
    // is then backdated by two days.
    AtomicFileWriter live(folder + u8("/ebay-export-2024-03-02.csv"), 0644, TemporarySweep::OwnFolder);
    live.write("Info");
    const QStringList liveTemporary =
        QDir(folder).entryList({u8(".ebay-export-2024-03-02.csv.zdtmp.*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(liveTemporary.size(), 1);
    makeOld(folder + u8("/") + liveTemporary[0], 2);

    EXPECT_EQ(generate().succeeded, 1);
    EXPECT_TRUE(QFileInfo::exists(todaysFile()));
    // Only the earlier day's temporary is removed; the user's file and the live writer's temporary
    // stay.
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_EQ(readFile(users), QByteArray("mine"));
    EXPECT_EQ(QDir(folder).entryList({u8(".ebay-export-2024-03-02.csv.zdtmp.*")}, QDir::Files | QDir::Hidden),
              liveTemporary);
}

TEST_F(EbayCsvGen, FailuresAfterTheFileAndBeforeIt)
{
    addSource(belt("760001"));
    importAll();

    // A status update that fails leaves the file written and the statuses as they were.
    db().runSQL(u8("CREATE TRIGGER inject BEFORE UPDATE ON ebay_products BEGIN SELECT RAISE(ABORT, 'injected'); END"));
    EXPECT_THROW(generate(), Error);
    EXPECT_TRUE(QFileInfo::exists(todaysFile()));
    EXPECT_EQ(statuses(), u8("imported"));
    db().runSQL(u8("DROP TRIGGER inject"));

    // A folder that cannot be made: nothing changes.
    QFile::remove(todaysFile());
    QDir(Paths::downloadsDir()).removeRecursively();
    QDir().rmdir(Paths::home() + u8("/Downloads"));
    // A plain file where Downloads should be means the output folder cannot be created.
    writeFile(Paths::home() + u8("/Downloads"), "a file where the folder goes");
    try {
        generate();
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        // The failure is raised in the File domain, and statuses stay as they were.
        EXPECT_EQ(e.domain(), u8("File"));
    }
    EXPECT_EQ(statuses(), u8("imported"));

    // The brand list failing to load ends the run before any file.
    QFile::remove(Paths::home() + u8("/Downloads"));
    db().runSQL(u8("ALTER TABLE brand_list RENAME TO brand_list_gone"));
    // The cache still holds the list from this test's first run and would not notice the renamed
    // table without invalidation.
    cache.invalidate();
    EXPECT_THROW(generate(), Error);
    // A failing brand list ends the run before any file is written.
    EXPECT_FALSE(QFileInfo::exists(todaysFile()));
}

TEST_F(EbayCsvGen, FileIsNamedByTheUtcDate)
{
    // Far east of UTC the local date is ahead of the UTC date for half the day.
    QString name;
    {
        // Etc/GMT-14 is UTC+14, because POSIX zone names invert the sign; tzset makes the C time
        // functions pick it up.
        ScopedEnv farEast("TZ", QByteArray("Etc/GMT-14"));
        tzset();
        addSource(belt("770001"));
        importAll();
        const TaskResult r = generate();
        name = QFileInfo(r.metrics.value(u8("output_path")).toString()).fileName();
    }
    // ScopedEnv has restored TZ; calling tzset again makes the C library use it.
    tzset();
    EXPECT_EQ(name, "ebay-export-" + utcToday() + ".csv");
    // fileName writes the date as year-month-day with zero padding.
    EXPECT_EQ(Task1EbayCSVGenMacro::fileName(QDate(2025, 3, 7)), u8("ebay-export-2025-03-07.csv"));
}

TEST_F(EbayCsvGen, ProcessWideCacheIsEmptiedByItsInvalidationHook)
{
    addBrand(u8("Acme"), std::nullopt, std::nullopt);
    // ebayBannedBrandCache hands back one cache for the whole process, and this call loads it.
    EXPECT_TRUE(ebayBannedBrandCache().isBanned(u8("acme belt"), db()));
    EXPECT_TRUE(ebayBannedBrandCache().cachedTerms().has_value());
    // The hook empties that shared cache, so it holds no terms afterwards.
    invalidateEbayBannedBrandCache();
    EXPECT_FALSE(ebayBannedBrandCache().cachedTerms().has_value());
}
