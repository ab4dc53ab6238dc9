// The rows of the AliExpress sheets: one per colour family and size, their cells, prices,
// images, titles and descriptions; the specification reader and the byte cut.
#include "listings/aliexpress/AliexpressRows.h"
#include "listings/aliexpress/AliexpressSchema.h"
#include "listings/common/Utf8Cut.h"
#include "support/TestPrinters.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

using zd::AeExportProduct;
using zd::AeImage;
using zd::AeSku;
using zd::AeSpec;
using zd::AeVariantDim;
using zd::AliexpressRows;
using zd::AliexpressSheetColumns;
using CellValue = zd::XlsxCodec::CellValue;
using Row = zd::XlsxCodec::Row;
using zd::test::u8;

namespace {

// A layout with every field in a column of its own, a size column and attribute columns.
AliexpressSheetColumns layout()
{
    // Every field listed by columnFields gets its own column, numbered from 1 in that list's
    // order, so no two fields share a cell unless a test changes them.
    AliexpressSheetColumns c;
    qint64 next = 1;
    // Each entry pairs a key with a pointer to a member, and c.*field assigns that member on this
    // layout.
    for (const auto &[key, field] : AliexpressSheetColumns::columnFields())
        c.*field = next++;
    c.catIdValue = QStringLiteral("200000347");
    // Attribute columns sit at 40–44. The required ones get the sheet's default values; "Place Of
    // Origin" is never written.
    c.requiredProps = {{QStringLiteral("Style"), 40}, {u8("材质"), 41}, {QStringLiteral("Place Of Origin"), 42}};
    c.optionalProps = {{QStringLiteral("Gender"), 43}, {QStringLiteral("Pattern Type"), 44}};
    return c;
}

AeImage gallery(const char *url, qint64 sortOrder = 0, const char *type = "gallery")
{
    AeImage image;
    image.imageUrl = QString::fromLatin1(url);
    image.imageType = QString::fromLatin1(type);
    image.sortOrder = sortOrder;
    return image;
}

// By default a SKU has price 0 and stock 5, so rows built from a SKU show stock 5, while rows
// without one show 999.
AeSku sku(qint64 id, QMap<QString, QString> values, double priceCny = 0, qint64 stock = 5,
          std::optional<QString> imageUrl = std::nullopt)
{
    return AeSku{id, std::move(values), priceCny, stock, std::move(imageUrl)};
}

// The "Fit" specification has an empty value and does not appear in the generated description.
AeExportProduct product()
{
    AeExportProduct p;
    p.id = 7;
    p.id1688 = QStringLiteral("6001");
    p.aeCategory = QStringLiteral("Skirts");
    p.priceCny = 40;
    p.titleEn = QStringLiteral("Women Summer Pleated Midi Skirt");
    p.specsEn = {{QStringLiteral("Material"), QStringLiteral("Linen")}, {QStringLiteral("Fit"), QString()}};
    p.images = {gallery("g1"), gallery("g2"), gallery("g3")};
    return p;
}

QString text(const Row &row, int column)
{
    return row.value(column).text();
}

// Red has an English name and an image. Dark red has an English name only. Black has neither a
// name nor a usable image, since its image is empty. In the rows, red and dark red fall into one
// colour family.
const AeVariantDim kColors{u8("颜色"),
                           QStringLiteral("Color"),
                           {{u8("红色"), QStringLiteral("red"), QStringLiteral("v-red")},
                            {u8("酒红"), QStringLiteral("dark red"), std::nullopt},
                            {u8("黑色"), std::nullopt, QString()}}};
const AeVariantDim kSizes{u8("尺码"), std::nullopt, {{QStringLiteral("S"), std::nullopt, std::nullopt}}};

TEST(AliexpressRows, EveryCellOfARow)
{
    const AliexpressSheetColumns c = layout();
    AeExportProduct p = product();
    p.variantStructure = {kColors, kSizes};
    p.skus = {sku(1, {{u8("颜色"), u8("红色")}, {u8("尺码"), QStringLiteral("S")}}, 33.33, 12)};
    // One SKU gives one row. Its price 33.33 × 2.5 = 83.325 is written as 83.33 in both the retail
    // and cargo columns.
    const QList<Row> rows = AliexpressRows::buildRowsForProduct(p, QStringLiteral("Skirts"), c);
    ASSERT_EQ(rows.size(), 1);
    const Row &row = rows[0];

    const QString title = QStringLiteral("Women Summer Pleated Midi Skirt");
    // The SKU's colour image "v-red" takes the first image slot, and the three gallery images
    // follow it.
    const Row expected{
        {int(c.spuCode), CellValue::string(QStringLiteral("6001"))},
        {int(c.productName), CellValue::string(title)},
        {int(c.productImage1), CellValue::string(QStringLiteral("v-red"))},
        {int(c.productImage2), CellValue::string(QStringLiteral("g1"))},
        {int(c.productImage3), CellValue::string(QStringLiteral("g2"))},
        {int(c.productImage4), CellValue::string(QStringLiteral("g3"))},
        {int(c.unit), CellValue::string(QStringLiteral("Piece"))},
        {int(c.soldIn), CellValue::string(u8("按最小计量单位出售"))},
        {int(c.brandName), CellValue::string(QStringLiteral("Generic"))},
        {int(c.origin), CellValue::string(QStringLiteral("Mainland China"))},
        {int(c.highConcernedChemical), CellValue::string(QStringLiteral("None of the above(None of the above)"))},
        {int(c.descriptionText1), CellValue::string(title + QStringLiteral("\n\nSpecifications:\n- Material: Linen"))},
        {int(c.packageWeight), CellValue::number(0.3)},
        {int(c.packageLength), CellValue::number(20)},
        {int(c.packageWidth), CellValue::number(15)},
        {int(c.packageHeight), CellValue::number(8)},
        {int(c.dailyShippingTemplate), CellValue::string(QStringLiteral("General Goods Shipping (Location: CN)"))},
        {int(c.serviceTemplate), CellValue::string(u8("新手服务模板"))},
        {int(c.color), CellValue::string(QStringLiteral("Red"))},
        {int(c.size), CellValue::string(QStringLiteral("Regular-S"))},
        {int(c.retailPrice), CellValue::number(83.33)},
        {int(c.cargoPrice), CellValue::number(83.33)},
        {int(c.stock), CellValue::number(12)},
        {int(c.isOriginalBox), CellValue::string(u8("否"))},
        {int(c.skuWeight), CellValue::number(0.3)},
        {int(c.skuLength), CellValue::number(20)},
        {int(c.skuWidth), CellValue::number(15)},
        {int(c.skuHeight), CellValue::number(8)},
        {int(c.logisticsAttr), CellValue::string(u8("普货"))},
        {int(c.secondLogisticsAttr), CellValue::string(QString())},
        {int(c.catIdCol), CellValue::string(QStringLiteral("200000347"))},
        // Required: the sheet's defaults, "材质" read as "Material" ("Skirts" maps no
        // specification); "Place Of Origin" is never written. Optional: the sheet's defaults.
        {40, CellValue::string(QStringLiteral("Casual(Casual)"))},
        {41, CellValue::string(QStringLiteral("COTTON(COTTON)"))},
        {43, CellValue::string(QStringLiteral("Women(Women)"))},
        {44, CellValue::string(QStringLiteral("Solid(Solid)"))},
    };
    EXPECT_EQ(row, expected);
    // Ships-from is never written, even when the layout gives it a column.
    EXPECT_FALSE(row.contains(int(c.shipsFrom)));
}

TEST(AliexpressRows, MissingColumnsAreSkippedAndLaterWritesWin)
{
    AliexpressSheetColumns c = layout();
    // Columns below 1 and columns beyond the worksheet's last are not written at all.
    c.spuCode = -1;
    c.productImage2 = 0;
    c.unit = 99999;         // beyond the last worksheet column
    // Brand and origin now share one column, and origin is written later, so "Mainland China" is
    // what remains in it.
    c.origin = c.brandName; // origin is written after the brand
    const Row row =
        AliexpressRows::buildRow(product(), QStringLiteral("Skirts"), c, nullptr, std::nullopt, QString(), nullptr);
    EXPECT_FALSE(row.contains(-1));
    EXPECT_FALSE(row.contains(0));
    EXPECT_FALSE(row.contains(99999));
    EXPECT_EQ(text(row, int(c.brandName)), QStringLiteral("Mainland China"));
    // The second gallery image used up the missing slot.
    EXPECT_EQ(text(row, int(c.productImage3)), QStringLiteral("g3"));
    // Without a SKU the stock defaults to 999, and no colour or size cell is written.
    EXPECT_EQ(row.value(int(c.stock)), CellValue::number(999));
    EXPECT_FALSE(row.contains(int(c.color)));
    EXPECT_FALSE(row.contains(int(c.size)));
}

TEST(AliexpressRows, OneRowPerColourFamilyAndSize)
{
    struct Case {
        const char *name;
        std::vector<AeVariantDim> dims;
        std::vector<AeSku> skus;
        bool sizeColumn;
        // (SKU id or 0 for none, colour cell or "-" for none, size cell or "-")
        std::vector<std::tuple<qint64, const char *, const char *>> rows;
    };
    const QString c = u8("颜色");
    const QString s = u8("尺码");
    // Rows are keyed by colour family and size, and the first SKU for each key wins. In "colour
    // and size", 酒红/S joins red's family and repeats red/S, so no third row. Without a size
    // column, red/M repeats red and is dropped. Dimensions of neither kind give a single row from
    // the first SKU. In the last case "xl" keeps its own row, though its cell reads Regular-XL
    // like the first.
    const Case cases[] = {
        {"no dimensions", {}, {sku(1, {{c, u8("红色")}})}, true, {{0, "-", "-"}}},
        {"no SKU", {kColors}, {}, true, {{0, "-", "-"}}},
        {"colour and size",
         {kColors, kSizes},
         {sku(1, {{c, u8("红色")}, {s, QStringLiteral("S")}}), sku(2, {{c, u8("红色")}, {s, QStringLiteral("M")}}),
          sku(3, {{c, u8("酒红")}, {s, QStringLiteral("S")}})},
         true,
         {{1, "Red", "Regular-S"}, {2, "Red", "Regular-M"}}},
        {"sheet without a size column",
         {kColors, kSizes},
         {sku(1, {{c, u8("红色")}, {s, QStringLiteral("S")}}), sku(2, {{c, u8("红色")}, {s, QStringLiteral("M")}}),
          sku(3, {{c, u8("黑色")}})},
         false,
         {{1, "Red", "-"}, {3, "Black", "-"}}},
        {"dimensions of neither kind",
         {AeVariantDim{u8("款式"), QStringLiteral("Style"), {}}},
         {sku(1, {{u8("款式"), QStringLiteral("A")}}), sku(2, {{u8("款式"), QStringLiteral("B")}})},
         true,
         {{1, "-", "-"}}},
        {"SKU without a colour value",
         {kColors},
         {sku(1, {}), sku(2, {{c, u8("紫")}}), sku(3, {{c, QStringLiteral("rainbow")}})},
         true,
         {{1, "MULTI", "-"}, {2, "PURPLE", "-"}}},
        {"size dimension by English name",
         {AeVariantDim{u8("规格"), QStringLiteral("Size"), {}}},
         {sku(1, {{u8("规格"), QStringLiteral("XL")}}), sku(2, {{u8("规格"), QStringLiteral("xl")}})},
         true,
         {{1, "-", "Regular-XL"}, {2, "-", "Regular-XL"}}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        AliexpressSheetColumns cols = layout();
        if (!tc.sizeColumn)
            cols.size = -1;
        AeExportProduct p = product();
        p.variantStructure = tc.dims;
        p.skus = tc.skus;
        const QList<Row> rows = AliexpressRows::buildRowsForProduct(p, QStringLiteral("Skirts"), cols);
        ASSERT_EQ(rows.size(), qsizetype(tc.rows.size()));
        for (size_t i = 0; i < tc.rows.size(); ++i) {
            const auto &[skuId, colour, size] = tc.rows[i];
            const Row &row = rows[qsizetype(i)];
            // Rows with a SKU take its stock of 5 from the helper; rows with no SKU show 999.
            const double stock = skuId ? 5 : 999;
            EXPECT_EQ(row.value(int(cols.stock)), CellValue::number(stock)) << i;
            EXPECT_EQ(row.contains(int(cols.color)) ? text(row, int(cols.color)) : QStringLiteral("-"),
                      QString::fromLatin1(colour))
                << i;
            // Size cells are checked only when the layout keeps a size column.
            if (cols.size >= 1) {
                EXPECT_EQ(row.contains(int(cols.size)) ? text(row, int(cols.size)) : QStringLiteral("-"),
                          QString::fromLatin1(size))
                    << i;
            }
        }
    }
}

TEST(AliexpressRows, ChineseColourSheet)
{
    AliexpressSheetColumns cols = layout();
    AeExportProduct p = product();
    p.variantStructure = {kColors};
    p.skus = {sku(1, {{u8("颜色"), u8("黑色")}})};
    // For the ChainsLanyards sheet the colour cell keeps the source text 黑色 instead of an English
    // name.
    const QList<Row> rows = AliexpressRows::buildRowsForProduct(p, QStringLiteral("ChainsLanyards"), cols);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(text(rows[0], int(cols.color)), u8("黑色"));
}

TEST(AliexpressRows, RetailPrices)
{
    struct Case {
        const char *name;
        double skuPrice; // -1: no SKU
        double productCny;
        double productUsd;
        double expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Prices are CNY × 2.5, with 73 as the floor: 29.2 × 2.5 = 73 exactly. 30.16 × 2.5 lands just
    // below 75.40 in binary, yet yields 75.40, while 30.161 × 2.5 = 75.4025 is rounded up to
    // 75.41. A SKU price of 0 falls back to the product's 40, giving 100; 12.5 dollars gives 90.
    // Negative and infinite prices fall to the floor.
    const Case cases[] = {
        {"SKU price", 33.33, 40, 0, 83.33},
        {"SKU price 0 falls back to the product", 0, 40, 0, 100.0},
        {"no SKU", -1, 40, 0, 100.0},
        {"floor", 29.2, 0, 0, 73.0},
        {"dollars", -1, 0, 12.5, 90.0},
        {"nothing", -1, 0, 0, 73.0},
        {"binary noise adds no cent", 30.16, 0, 0, 75.40},
        {"real fraction rounds up", 30.161, 0, 0, 75.41},
        {"negative dollars", -1, -5, -3, 73.0},
        {"overflow", -1, 0, inf, 73.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AeExportProduct p = product();
        p.priceCny = c.productCny;
        p.priceUsd = c.productUsd;
        // The sentinel -1 is clamped to 0 only to build the SKU; the call below passes no SKU at
        // all for it.
        const AeSku s = sku(1, {}, std::max(c.skuPrice, 0.0));
        EXPECT_EQ(AliexpressRows::retailPrice(p, c.skuPrice < 0 ? nullptr : &s), c.expected);
    }
}

TEST(AliexpressRows, Images)
{
    struct Case {
        const char *name;
        std::vector<AeImage> images;
        std::optional<QString> skuImage; // none: no SKU
        QStringList written;             // productImage1.. as written
    };
    const std::vector<AeImage> three{gallery("g1"), gallery("g2"), gallery("g3")};
    const std::vector<AeImage> eight{gallery("g1"), gallery("g2"), gallery("g3"), gallery("g4"),
                                     gallery("g5"), gallery("g6"), gallery("g7"), gallery("g8")};
    // A SKU image equal to the first gallery image, or an empty one, is not added again. The SKU
    // image goes first, followed by the gallery in sortOrder, with ties kept in their given order.
    // The image typed "main" never appears in these slots.
    const Case cases[] = {
        {"gallery only", three, std::nullopt, {"g1", "g2", "g3"}},
        {"SKU image equal to the first gallery image", three, QStringLiteral("g1"), {"g1", "g2", "g3"}},
        {"SKU image first", eight, QStringLiteral("sku"), {"sku", "g1", "g2", "g3", "g4", "g5"}},
        {"empty SKU image", three, QString(), {"g1", "g2", "g3"}},
        {"sort order, stable",
         {gallery("two", 2), gallery("one-a", 1), gallery("one-b", 1), gallery("main", 0, "main")},
         std::nullopt,
         {"one-a", "one-b", "two"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AliexpressSheetColumns cols = layout();
        AeExportProduct p = product();
        p.images = c.images;
        const AeSku s = sku(1, {}, 0, 5, c.skuImage);
        const Row row = AliexpressRows::buildRow(p, QStringLiteral("Skirts"), cols, c.skuImage ? &s : nullptr,
                                                 std::nullopt, QString(), nullptr);
        QStringList cells;
        // Only the six image columns are read, so the eight-image case shows SKU plus g1..g5.
        for (qint64 col : {cols.productImage1, cols.productImage2, cols.productImage3, cols.productImage4,
                           cols.productImage5, cols.productImage6})
            if (row.contains(int(col)))
                cells.append(text(row, int(col)));
        EXPECT_EQ(cells, c.written);
    }
}

TEST(AliexpressRows, Titles)
{
    struct Case {
        QString title;
        const char *sheet;
        QString expected;
    };
    const QString long3 = QStringLiteral("Vintage Leather Belt ") + QString(200, QLatin1Char('x'));
    // "Ring" and "Red Hat Set" get the accessory suffix, and the padded one is trimmed before it.
    // " Women Summer Dress " gets no suffix and keeps its spaces. A Chinese-only title on HairClaw
    // becomes a fixed English title, while a mixed one keeps its text. Titles over 128 bytes are
    // cut with no suffix.
    const Case cases[] = {
        {QStringLiteral("Ring"), "Skirts", QStringLiteral("Ring - Fashionable Accessory")},
        {QStringLiteral("Red Hat Set"), "Skirts", QStringLiteral("Red Hat Set - Fashionable Accessory")},
        {QStringLiteral("  Red Hat Set\t"), "Skirts", QStringLiteral("Red Hat Set - Fashionable Accessory")},
        {QStringLiteral(" Women Summer Dress "), "Skirts", QStringLiteral(" Women Summer Dress ")},
        {long3, "Skirts", long3.first(128)},
        {u8("复古发夹女士高级感"), "HairClaw",
         QStringLiteral("Fashion Hair Claw Accessory - Stylish Design for Daily Wear")},
        {u8("Hair 发夹 clip"), "HairClaw", u8("Hair 发夹 clip - Fashionable Accessory")},
        {QString(), "Skirts", QStringLiteral(" - Fashionable Accessory")},
        {QStringLiteral("Big ") + QString(130, QLatin1Char('y')), "Skirts",
         (QStringLiteral("Big ") + QString(130, QLatin1Char('y'))).first(128)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const QString title = AliexpressRows::cleanTitle(c.title, QString::fromLatin1(c.sheet));
        EXPECT_EQ(title, c.expected);
        // Whatever the case, the title fits in 128 UTF-8 bytes.
        EXPECT_LE(title.toUtf8().size(), 128);
    }
}

TEST(AliexpressRows, Descriptions)
{
    // With no specifications, only the title and a newline remain.
    EXPECT_EQ(AliexpressRows::generateDescription(QStringLiteral("T"), {}), QStringLiteral("T\n"));
    EXPECT_EQ(AliexpressRows::generateDescription(QStringLiteral("T"), {{QStringLiteral("a"), QString()}}),
              QStringLiteral("T\n\nSpecifications:"));
    // Entries with an empty name or an empty value are dropped. The header is written even when
    // every entry is dropped.
    EXPECT_EQ(AliexpressRows::generateDescription(QStringLiteral("T"), {{QStringLiteral("a"), QStringLiteral("1")},
                                                                        {QString(), QStringLiteral("2")},
                                                                        {QStringLiteral("b"), QStringLiteral("3")}}),
              QStringLiteral("T\n\nSpecifications:\n- a: 1\n- b: 3"));
}

TEST(AliexpressRows, ParseSpecs)
{
    struct Case {
        const char *json;
        std::vector<AeSpec> specs;
    };
    // Only entries whose name and value are both strings are kept, so a numeric value drops its
    // entry. A non-object element anywhere empties the whole result. An object root, invalid JSON
    // or an empty array also give nothing.
    const Case cases[] = {
        {R"([{"name":"Material","value":"Cotton"},{"name":"Only"}])", {{"Material", "Cotton"}}},
        {R"([{"name":"a","value":""},{"name":"b","value":2}])", {{"a", ""}}},
        {R"([{"name":"a","value":"1"}, 5])", {}},
        {R"([1])", {}},
        {R"({"Material":"Cotton"})", {}},
        {"not json", {}},
        {"[]", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(zd::parseSpecs(QString::fromUtf8(c.json)), c.specs);
    }
}

TEST(AliexpressRows, ByteCutKeepsWholeCharacters)
{
    struct Case {
        QString text;
        qsizetype bytes;
        QString expected;
    };
    const QString family = u8("👩‍👩‍👧"); // one character, 18 bytes
    // 中 takes 3 bytes, so "ab中" is 5 bytes and a limit of 4 keeps "ab". Spaces are kept, not
    // trimmed. "a" plus the family is 19 bytes, so at 18 only "a" survives. e with a combining
    // acute is one 3-byte character, so 4 bytes keep one. A limit of 0 gives an empty string.
    const Case cases[] = {
        {u8("ab中"), 4, QStringLiteral("ab")},
        {u8("ab中"), 5, u8("ab中")},
        {QStringLiteral(" ab "), 4, QStringLiteral(" ab ")},
        {QStringLiteral("ab  cd"), 4, QStringLiteral("ab  ")},
        {QStringLiteral("a") + family, 18, QStringLiteral("a")},
        {QStringLiteral("a") + family, 19, QStringLiteral("a") + family},
        {QStringLiteral("e\u0301e\u0301"), 4, QStringLiteral("e\u0301")},
        {QStringLiteral("abc"), 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(zd::truncateGraphemesToBytes(c.text, c.bytes), c.expected);
    }
}

} // namespace
