/*
 * Exercises AmazonFlatFileWriter, both its pure helpers (price, fileName, buildLines) and
 * generateFlatFile, which writes a tab-separated file into Paths::downloadsDir(). The
 * anonymous-namespace builders make products with awkward scraped data, and kNow pins the clock so
 * file names are fixed. Each written file is read back through Python's csv module to check its
 * shape (three heading rows, every row 112 cells) and compared line by line with a golden copy
 * under the source tree. The file tests run under a temporary-home fixture and also cover
 * replacing a file written the same day and failing writes.
 */
#include "AmazonFixture.h"

#include "core/Error.h"
#include "listings/amazon/AmazonFlatFileWriter.h"

#include <QFile>
#include <QTimeZone>

using namespace zd;
using zd::test::cell;
using zd::test::image;
using zd::test::readWithPython;
using zd::test::sku;
using zd::test::u8;

namespace {

// 01:00 on 8 March in UTC+8 is still 7 March in UTC.
const QDateTime kNow(QDate(2025, 3, 8), QTime(1, 0), QTimeZone(8 * 3600));

QString goldenPath(const QString &name)
{
    // ZD_SOURCE_DIR is pasted in at compile time, so the golden copies are read from the source
    // tree, not the build tree.
    return QStringLiteral(ZD_SOURCE_DIR "/tests/listings/golden/") + name;
}

// Compares a written file with its golden copy; ZD_UPDATE_GOLDEN=1 rewrites the copy instead.
void expectGolden(const QString &written)
{
    // The golden copy is named after the written file, so each product type and date pair has its
    // own copy.
    const QString golden = goldenPath(QFileInfo(written).fileName());
    const QByteArray bytes = zd::test::readFile(written);
    // With ZD_UPDATE_GOLDEN=1 the copy is overwritten and nothing is compared, so the test passes
    // in that mode by design.
    if (qEnvironmentVariableIntValue("ZD_UPDATE_GOLDEN") == 1) {
        zd::test::writeFile(golden, bytes);
        return;
    }
    QFile expected(golden);
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly)) << golden.toStdString();
    // Splitting into lines lets a difference be reported by line number rather than as one large
    // byte mismatch; the line count is asserted first so the loop cannot index past either list.
    const QList<QByteArray> want = expected.readAll().split('\n');
    const QList<QByteArray> got = bytes.split('\n');
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].toStdString(), want[i].toStdString()) << "line " << i + 1;
}

// The file as Python's csv module reads it: the three heading rows, every row 112 cells wide.
std::vector<QStringList> expectWellFormed(const QString &path, size_t dataRows)
{
    const std::vector<QStringList> rows = readWithPython(path);
    EXPECT_EQ(rows.size(), dataRows + 3);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].size(), 112) << "row " << i + 1;
    // The heading checks are guarded so a short file reports its row count instead of indexing out
    // of range.
    if (rows.size() >= 3) {
        EXPECT_EQ(rows[0].value(0), QStringLiteral("TemplateType=fptcustomcustom"));
        EXPECT_EQ(rows[1].value(0), QStringLiteral("Product Type"));
        EXPECT_EQ(rows[2], AMAZON_FLAT_FILE_COLUMNS());
    }
    // The file must end with a newline; without it the last data row could be read as unfinished.
    EXPECT_TRUE(zd::test::readFile(path).endsWith("\n"));
    return rows;
}

// The title carries a promo phrase, a tab and a newline; the specs include a colour, a tab inside
// a value, a Chinese-keyed entry and a blocked sales-area value, so only Material and Chain become
// bullet points.
AmazonExportProduct standaloneNecklace()
{
    AmazonExportProduct p;
    p.id = 11;
    p.id1688 = QStringLiteral("600000000011");
    p.category = QStringLiteral("Necklace");
    p.priceCny = 60;
    p.titleEn = QStringLiteral("Best Selling\tMoissanite Pendant Necklace\nfor Women");
    p.specsEn = {{QStringLiteral("Material"), QStringLiteral("925 Silver")},
                 {QStringLiteral("Color"), QStringLiteral("Silver, Gold")},
                 {QStringLiteral("Chain"), QStringLiteral("45cm\t+5cm")},
                 {u8("产品类别"), QStringLiteral("Pendant")},
                 {QStringLiteral("Main sales area"), QStringLiteral("Europe")}};
    p.images = {image(QStringLiteral("https://img.example/n-detail.jpg"), 0, false, false, QStringLiteral("detail")),
                image(QStringLiteral("https://img.example/n2.jpg"), 2),
                image(QStringLiteral("https://img.example/n1.jpg"), 1, true)};
    return p;
}

AmazonExportProduct hairClawWithVariants()
{
    AmazonExportProduct p;
    p.id = 12;
    p.id1688 = QStringLiteral("600000000012");
    p.category = QStringLiteral("hair claws");
    p.priceCny = 20;
    p.titleEn = QStringLiteral("Satin Metal Hair Claw Clip Large");
    p.specsEn = {{QStringLiteral("Material"), QStringLiteral("Alloy")},
                 {QStringLiteral("Size"), QStringLiteral("11 cm")}};
    p.images = {image(QStringLiteral("https://img.example/c1.jpg"), 0)};
    // Variant dimensions map Chinese option names to English values; the English values carry tabs
    // that must be flattened.
    p.variantStructure = {{u8("颜色"),
                           QStringLiteral("Color"),
                           {{u8("红色"), QStringLiteral("Red")}, {u8("黑色"), QStringLiteral("Black\tMatte")}}},
                          {u8("尺寸"), QStringLiteral("Size"), {{u8("大号"), QStringLiteral("Large\tXL")}}}};
    // SKU 903 uses a raw colour that falls in the same family and size as 901, and 904 has no size
    // at all.
    p.skus = {
        sku(901, {{u8("颜色"), u8("红色")}, {u8("尺寸"), u8("大号")}}, 0,
            QStringLiteral("https://img.example/red.jpg")),
        sku(902, {{u8("颜色"), u8("黑色")}, {u8("尺寸"), u8("大号")}}, 80, QString()),
        sku(903, {{u8("颜色"), QStringLiteral("Crimson Red")}, {u8("尺寸"), u8("大号")}}, 90), // same family and size
        sku(904, {{u8("颜色"), u8("黑色")}}, 30)};
    return p;
}

AmazonExportProduct noGallery()
{
    AmazonExportProduct p;
    p.id = 13;
    p.id1688 = QStringLiteral("600000000013");
    p.category = QStringLiteral("headbands");
    p.titleEn = QStringLiteral("Velvet Headband");
    // The only image is of the "sku" kind, so the product has no gallery image and is written with
    // no row.
    p.images = {image(QStringLiteral("https://img.example/h.jpg"), 0, false, false, QStringLiteral("sku"))};
    return p;
}

std::vector<AmazonExportProduct> wallArt()
{
    AmazonExportProduct standalone;
    standalone.id = 21;
    standalone.id1688 = QStringLiteral("600000000021");
    // A Chinese category with extra words, used to check that category resolution copes with
    // scraped category text.
    standalone.category = u8("手工油画 定制 装饰画 跨境");
    standalone.priceUsd = 10;
    // "Black Friday" is a banned promo phrase, so it is cut from the description built from this
    // title.
    standalone.titleEn = QStringLiteral("Hand Painted Abstract Oil Painting Black Friday Sale");
    // Size "50×70" becomes "70x50 cm", portrait, with the longer edge 70 ÷ 2.54 = 27.56 inches.
    standalone.specsEn = {{QStringLiteral("Size"), u8("50×70")}, {QStringLiteral("Style"), QStringLiteral("Modern")}};
    standalone.images = {image(QStringLiteral("https://img.example/p1.jpg"))};

    AmazonExportProduct framed;
    framed.id = 22;
    framed.id1688 = QStringLiteral("600000000022");
    framed.category = QStringLiteral("oil paintings");
    framed.priceCny = 300;
    framed.titleEn = QStringLiteral("Gold Framed Flower Painting");
    framed.specsEn = {{QStringLiteral("Framing"), QStringLiteral("Unframed")},
                      {QStringLiteral("Size"), QStringLiteral("40*50cm")}};
    framed.images = {image(QStringLiteral("https://img.example/f1.jpg")),
                     image(QStringLiteral("https://img.example/f2.jpg"), 1)};
    framed.variantStructure = {
        {u8("颜色"), std::nullopt, {{u8("金色"), QStringLiteral("Gold")}, {u8("白色"), QStringLiteral("White")}}},
        {u8("尺寸"), std::nullopt, {{u8("中号"), QStringLiteral("60x80cm")}}}};
    // SKU 931 has price 0, so it takes the product price: 300 × 2.5 ÷ 7.2 = 104.17.
    framed.skus = {sku(931, {{u8("颜色"), u8("金色")}, {u8("尺寸"), u8("中号")}}, 0),
                   sku(932, {{u8("颜色"), u8("白色")}}, 350)};
    return {standalone, framed};
}

} // namespace

TEST(AmazonFlatFileWriter, PriceRuleAndFloor)
{
    struct Case {
        double cny;
        double usd;
        const char *standard;
        const char *list;
    };
    const Case cases[] = {
        {60, 0, "20.83", "27.08"},    // 60 × 2.5 ÷ 7.2 = 20.833…
        {60, 99, "20.83", "27.08"},   // the yuan price wins
        {0, 10, "25.00", "32.50"},    // dollar price × 2.5
        {0, 0, "15.99", "20.79"},     // nothing known: the floor
        {20, 0, "15.99", "20.79"},    // 6.94… raised to the floor
        {0, 6, "15.99", "20.79"},     // 15.00 raised to the floor
        {-5, -1, "15.99", "20.79"},   // nonsense counts as unknown
        {46.08, 0, "16.00", "20.80"}, // 15.9999… rounds up to whole cents
        {1000, 0, "347.22", "451.39"},
    };
    // The list price is the standard price times about 1.3, rounded to cents: 20.83 gives 27.08
    // and 15.99 gives 20.79.
    for (const Case &c : cases)
        EXPECT_EQ(AmazonFlatFileWriter::price(c.cny, c.usd),
                  (AmazonFlatFileWriter::Price{QString::fromLatin1(c.standard), QString::fromLatin1(c.list)}))
            << c.cny << " / " << c.usd;
}

TEST(AmazonFlatFileWriter, FileNamesUseTheUtcDateAndTheTypeInFileForm)
{
    // kNow is 8 March at UTC+8 but 7 March in UTC, so the date shows the name uses UTC; the type
    // is lowercased and its underscores become hyphens.
    EXPECT_EQ(AmazonFlatFileWriter::fileName(QStringLiteral("WALL_ART"), kNow),
              QStringLiteral("amazon-export-2025-03-07-wall-art.txt"));
    EXPECT_EQ(AmazonFlatFileWriter::fileName(QStringLiteral("CELLULAR_PHONE_CASE"), kNow),
              QStringLiteral("amazon-export-2025-03-07-cellular-phone-case.txt"));
}

// Every test that writes files uses this fixture and expects Paths::downloadsDir() to start out
// absent.
class AmazonFlatFileWriterTest : public zd::test::TempHomeTest {};

TEST_F(AmazonFlatFileWriterTest, StandaloneNecklaceGolden)
{
    const auto result =
        AmazonFlatFileWriter::generateFlatFile(QStringLiteral("NECKLACE"), {standaloneNecklace()}, kNow);
    ASSERT_TRUE(result);
    // The file goes into the downloads folder under the name fileName builds.
    EXPECT_EQ(result->filePath, Paths::downloadsDir() + QStringLiteral("/amazon-export-2025-03-07-necklace.txt"));
    EXPECT_EQ(result->productCount, 1);
    EXPECT_EQ(result->rowCount, 1);
    EXPECT_EQ(result->writtenIds, QList<qint64>{11});
    const auto rows = expectWellFormed(result->filePath, 1);
    expectGolden(result->filePath);
    ASSERT_EQ(rows.size(), 4u);
    const QStringList &row = rows[3];
    // The promo prefix is dropped and the tab and newline in the title become single blanks.
    EXPECT_EQ(cell(row, "item_name"), QStringLiteral("Moissanite Pendant Necklace for Women"));
    EXPECT_EQ(cell(row, "item_sku"), QStringLiteral("1688-600000000011"));
    EXPECT_EQ(cell(row, "standard_price"), QStringLiteral("20.83"));
    EXPECT_EQ(cell(row, "quantity"), QStringLiteral("999"));
    // The colour spec "Silver, Gold" gives only its first colour; the gem type comes from
    // "Moissanite" in the title.
    EXPECT_EQ(cell(row, "color_name"), QStringLiteral("Silver"));
    EXPECT_EQ(cell(row, "gem_type"), QStringLiteral("Moissanite"));
    EXPECT_EQ(cell(row, "main_image_url"), QStringLiteral("https://img.example/n2.jpg")); // first clean gallery image
    EXPECT_EQ(cell(row, "other_image_url1"), QStringLiteral("https://img.example/n1.jpg"));
    EXPECT_EQ(cell(row, "other_image_url2"), QString()); // the detail image is no gallery image
    EXPECT_EQ(cell(row, "bullet_point1"), QStringLiteral("Material: 925 Silver"));
    EXPECT_EQ(cell(row, "bullet_point2"), QStringLiteral("Chain: 45cm +5cm")); // the tab became a blank
    EXPECT_EQ(cell(row, "bullet_point3"), QString());
}

TEST_F(AmazonFlatFileWriterTest, ParentWithChildrenGolden)
{
    const auto result = AmazonFlatFileWriter::generateFlatFile(QStringLiteral("HAIR_CLIP"),
                                                               {noGallery(), hairClawWithVariants()}, kNow);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->productCount, 2);
    EXPECT_EQ(result->rowCount, 4); // parent, red/large, black/large, black; crimson red/large repeats red/large
    EXPECT_EQ(result->writtenIds, QList<qint64>{12});
    const auto rows = expectWellFormed(result->filePath, 4);
    expectGolden(result->filePath);
    ASSERT_EQ(rows.size(), 7u);

    const QStringList &parent = rows[3];
    // A parent row carries the variation theme but no price, quantity, relationship or parent SKU,
    // because those belong to the children.
    EXPECT_EQ(cell(parent, "parent_child"), QStringLiteral("Parent"));
    EXPECT_EQ(cell(parent, "variation_theme"), QStringLiteral("Color"));
    for (const char *empty : {"standard_price", "list_price", "quantity", "relationship_type", "fulfillment_latency",
                              "fulfillment_channel", "parent_sku"})
        EXPECT_EQ(cell(parent, empty), QString()) << empty;
    // The parent's material cell is pinned as "Metal" although the spec says "Alloy".
    EXPECT_EQ(cell(parent, "material_type1"), QStringLiteral("Metal"));

    struct Child {
        const char *sku;
        const char *color;
        const char *map;
        const char *size;
        const char *price;
        const char *image;
    };
    const Child children[] = {
        // The colour cell takes the colour family; the tab inside the size became a blank.
        {"1688-600000000012-901", "Red", "Red", "Large XL", "15.99", "https://img.example/red.jpg"},
        // An empty SKU image uses the first gallery image.
        {"1688-600000000012-902", "Black", "Black", "Large XL", "27.78", "https://img.example/c1.jpg"},
        {"1688-600000000012-904", "Black", "Black", "", "15.99", "https://img.example/c1.jpg"},
    };
    // Child rows follow the parent at rows 4 to 6 in SKU order, with 903 left out.
    for (int i = 0; i < 3; ++i) {
        const QStringList &row = rows[4 + i];
        const Child &c = children[i];
        const QStringList got{cell(row, "item_sku"),  cell(row, "color_name"),     cell(row, "color_map"),
                              cell(row, "size_name"), cell(row, "standard_price"), cell(row, "main_image_url")};
        EXPECT_EQ(got, (QStringList{c.sku, c.color, c.map, c.size, c.price, c.image}));
        EXPECT_EQ(cell(row, "parent_sku"), QStringLiteral("1688-600000000012"));
        EXPECT_EQ(cell(row, "relationship_type"), QStringLiteral("Variation"));
        EXPECT_EQ(cell(row, "other_image_url1"), QString());
        EXPECT_EQ(cell(row, "bullet_point1"), QStringLiteral("Material: Alloy"));
        EXPECT_EQ(cell(row, "bullet_point2"), QString());
    }
}

TEST_F(AmazonFlatFileWriterTest, WallArtGolden)
{
    const auto result = AmazonFlatFileWriter::generateFlatFile(QStringLiteral("WALL_ART"), wallArt(), kNow);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->rowCount, 4);
    EXPECT_EQ(result->writtenIds, (QList<qint64>{21, 22}));
    const auto rows = expectWellFormed(result->filePath, 4);
    expectGolden(result->filePath);
    ASSERT_EQ(rows.size(), 7u);

    const QStringList &standalone = rows[3];
    EXPECT_EQ(cell(standalone, "standard_price"), QStringLiteral("25.00"));
    EXPECT_EQ(cell(standalone, "color_name"), QStringLiteral("Multicolor"));
    EXPECT_EQ(cell(standalone, "size_name"), QStringLiteral("70x50 cm"));
    EXPECT_EQ(cell(standalone, "orientation"), QStringLiteral("Portrait"));
    EXPECT_EQ(cell(standalone, "length_longer_edge"), QStringLiteral("27.56"));
    EXPECT_EQ(cell(standalone, "frame_type"), QStringLiteral("Wrapped Canvas"));
    EXPECT_EQ(cell(standalone, "product_description"),
              QStringLiteral(u"Hand Painted Abstract Oil Painting Sale Size: 50×70 Style: Modern"));

    const QStringList &gold = rows[5];
    EXPECT_EQ(cell(gold, "frame_type"), QStringLiteral("Framed")); // gold, whatever the attributes say
    EXPECT_EQ(cell(gold, "size_name"), QStringLiteral("60x80cm"));
    EXPECT_EQ(cell(gold, "length_longer_edge"), QStringLiteral("31.50"));
    EXPECT_EQ(cell(gold, "standard_price"), QStringLiteral("104.17"));
    const QStringList &white = rows[6];
    EXPECT_EQ(cell(white, "frame_type"), QStringLiteral("Unframed"));
    EXPECT_EQ(cell(white, "size_name"), QStringLiteral("40x50"));
    EXPECT_EQ(cell(white, "width_shorter_edge"), QStringLiteral("15.75"));
}

TEST_F(AmazonFlatFileWriterTest, WhichProductsStayStandalone)
{
    // Two SKUs without dimensions, and one SKU with dimensions, both stay standalone.
    AmazonExportProduct twoSkus = hairClawWithVariants();
    // Clearing the dimensions leaves the SKUs nothing to vary on, so the product is written as one
    // standalone row.
    twoSkus.variantStructure.clear();
    AmazonExportProduct oneSku = hairClawWithVariants();
    oneSku.id = 14;
    oneSku.skus.resize(1);
    const AmazonFlatFileWriter::Lines lines =
        AmazonFlatFileWriter::buildLines(QStringLiteral("HAIR_CLIP"), {twoSkus, oneSku});
    EXPECT_EQ(lines.rowCount, 2);
    for (int i = 3; i < 5; ++i) {
        const QStringList row = lines.lines[i].split(QLatin1Char('\t'));
        EXPECT_EQ(cell(row, "parent_child"), QString());
        EXPECT_EQ(cell(row, "quantity"), QStringLiteral("999"));
        EXPECT_EQ(cell(row, "standard_price"), QStringLiteral("15.99"));
        EXPECT_EQ(cell(row, "color_name"), QStringLiteral("Black")); // "Color" theme, no colour attribute
    }

    // Solar panels ("Size" theme) get no colour; apparel gets "One Size".
    AmazonExportProduct panel = noGallery();
    panel.category = QStringLiteral("solar panel");
    // A plain image replaces the sku-kind one so the product has a gallery image and gets a row.
    panel.images = {image(QStringLiteral("u"))};
    AmazonExportProduct square = panel;
    square.category = QStringLiteral("pocket squares");
    const QStringList panelRow =
        AmazonFlatFileWriter::buildLines(QStringLiteral("SOLAR_PANEL"), {panel}).lines[3].split('\t');
    EXPECT_EQ(cell(panelRow, "color_name"), QString());
    EXPECT_EQ(cell(panelRow, "dangerous_goods_regulations1"), QStringLiteral("Not Applicable"));
    const QStringList squareRow =
        AmazonFlatFileWriter::buildLines(QStringLiteral("APPAREL"), {square}).lines[3].split('\t');
    EXPECT_EQ(cell(squareRow, "size_name"), QStringLiteral("One Size"));
}

TEST_F(AmazonFlatFileWriterTest, ScrapedBreaksNeverShiftColumns)
{
    AmazonExportProduct p = standaloneNecklace();
    p.id1688 = QStringLiteral("6000\t00011\r\n");
    p.images = {image(QStringLiteral("https://img.example/a\tb.jpg"))};
    const auto result = AmazonFlatFileWriter::generateFlatFile(QStringLiteral("NECKLACE"), {p}, kNow);
    ASSERT_TRUE(result);
    const auto rows = expectWellFormed(result->filePath, 1);
    ASSERT_EQ(rows.size(), 4u);
    // Each tab, CR or LF becomes one blank and the result is not trimmed, so "\r\n" leaves two
    // trailing blanks.
    EXPECT_EQ(cell(rows[3], "part_number"), QStringLiteral("6000 00011  "));
    EXPECT_EQ(cell(rows[3], "main_image_url"), QStringLiteral("https://img.example/a b.jpg"));
}

TEST_F(AmazonFlatFileWriterTest, AGroupWithoutRowsWritesNothing)
{
    // One product has no gallery image and the other's category resolves to no type, so no data
    // row is built.
    AmazonExportProduct unknown = standaloneNecklace();
    unknown.category = QStringLiteral("shoes");
    EXPECT_FALSE(AmazonFlatFileWriter::generateFlatFile(QStringLiteral("NECKLACE"), {noGallery(), unknown}, kNow));
    // When there are no rows the call returns an empty result before creating the downloads
    // folder.
    EXPECT_FALSE(QFileInfo::exists(Paths::downloadsDir()));
}

TEST_F(AmazonFlatFileWriterTest, ASecondCallTheSameDayReplacesTheFile)
{
    AmazonExportProduct first = standaloneNecklace();
    // The first call writes two copies of the same product; the second call must replace that
    // file, not add to it.
    ASSERT_TRUE(AmazonFlatFileWriter::generateFlatFile(QStringLiteral("NECKLACE"), {first, first}, kNow));
    const auto second = AmazonFlatFileWriter::generateFlatFile(QStringLiteral("NECKLACE"), {first}, kNow);
    ASSERT_TRUE(second);
    EXPECT_EQ(readWithPython(second->filePath).size(), 4u);
    // Counting hidden files too shows no temporary or second file was left beside the output.
    EXPECT_EQ(QDir(Paths::downloadsDir()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(AmazonFlatFileWriterTest, WriteFailuresAreErrors)
{
    // The folder cannot be created: a file stands where it should be.
    zd::test::writeFile(Paths::downloadsDir(), "not a folder");
    EXPECT_THROW(AmazonFlatFileWriter::generateFlatFile(QStringLiteral("NECKLACE"), {standaloneNecklace()}, kNow),
                 zd::Error);
    EXPECT_EQ(zd::test::readFile(Paths::downloadsDir()), QByteArray("not a folder"));
    QFile::remove(Paths::downloadsDir());

    // The file cannot be written: a folder holds its name (even root cannot replace it).
    const QString path = Paths::downloadsDir() + QStringLiteral("/amazon-export-2025-03-07-necklace.txt");
    // A folder with the output file's name makes the final write fail, whatever the process's
    // rights.
    zd::test::writeFile(path + QStringLiteral("/keep.txt"), "kept");
    try {
        AmazonFlatFileWriter::generateFlatFile(QStringLiteral("NECKLACE"), {standaloneNecklace()}, kNow);
        ADD_FAILURE() << "no error";
    } catch (const zd::Error &e) {
        // The error must come from the file domain, not some other stage.
        EXPECT_EQ(e.domain(), QStringLiteral("File"));
    }
    EXPECT_EQ(zd::test::readFile(path + QStringLiteral("/keep.txt")), QByteArray("kept"));
    // The folder itself is kept but no file is, so a failed write leaves neither output nor
    // temporary behind.
    EXPECT_EQ(QDir(Paths::downloadsDir()).entryList(QDir::Files | QDir::Hidden), QStringList()); // no temporary left
}
