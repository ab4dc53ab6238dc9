/*
 * Checks the pure functions behind eBay upload rows: the dollar price rule and its text, the
 * readers for attribute and variant-value JSON, gallery ordering, the Color/Size relationship
 * cells, and how a product becomes either one plain row or a parent followed by variation
 * children. The helpers at the top build belt products, images and SKUs in memory and read a row's
 * cell by its column header. No store is opened here. Most checks pair an input with the exact
 * text expected, and the notes beside the cases trace the numbers.
 */
#include "EbayStoreFixture.h"
#include "listings/ebay/EbayListingRows.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace zd;
using zd::test::u8;
using R = EbayListingRows;

namespace {

// Looks the column up by its header text through colIdx and returns the cell at that index, so the
// header must match exactly, including prefixes such as * and C:.
const QString &cell(const EbayRow &row, const char *column)
{
    return row[size_t(colIdx(u8(column)))];
}

// The key must be present in EBAY_CATEGORY_MAP, because value() is taken on the result of find()
// without checking it against end().
const EbayCategoryInfo &category(const char *key)
{
    return EBAY_CATEGORY_MAP().find(u8(key)).value();
}

// Builds an export image with the given URL, type and sort order. The fourth field is always false
// in these tests, and only the watermark flag varies.
R::ExportImage image(const char *url, qint64 sortOrder, bool watermark = false, const char *type = "gallery")
{
    return {u8(url), u8(type), sortOrder, false, watermark};
}

// A priceCny of 0 leaves the product's own yuan price in force for that SKU's child row, as SKU 13
// in the child-row test shows.
R::ExportSku sku(qint64 id, R::VariantValues values, double priceCny = 0, std::optional<QString> imageUrl = {})
{
    return {id, std::move(values), priceCny, std::move(imageUrl)};
}

// A belt with colour and size dimensions, English names on the values.
R::ExportProduct belt()
{
    R::ExportProduct p;
    p.id = 7;
    p.id1688 = u8("555");
    p.category = u8("fashion belts");
    // Every SKU without a price of its own falls back to this price: 24 × 3 ÷ 7.2 = 10.0.
    p.priceCny = 24;
    p.titleEn = u8("Leather Belt");
    // The colour value 黑色 carries the English name "Black " with a trailing space that the
    // expected cells drop. 白色 has no English name, yet it still reads back as White. The size
    // dimension holds a single value, 大号, named L.
    p.variantStructure = {{u8("颜色"), u8("Color"), {{u8("黑色"), u8("Black "), {}}, {u8("白色"), std::nullopt, {}}}},
                          {u8("尺寸"), u8("Size"), {{u8("大号"), u8("L"), {}}}}};
    return p;
}

} // namespace

// One price case: a yuan price, a dollar price, and the text that priceText must give for their
// combined price.
struct PriceCase {
    double yuan;
    double usd;
    const char *text;
};

TEST(EbayRows, PriceRule)
{
    const PriceCase cases[] = {
        {24, 0, "10.0"},     // 24 × 3 ÷ 7.2
        {10, 0, "9.99"},     // 4.17 raised to the floor
        {0, 0, "9.99"},      // no price at all
        {0, 5, "15.0"},      // dollars × 3
        {0, 4.375, "13.13"}, // 1312.5 cents: the half goes away from zero
        {-3, 5, "15.0"},     // a yuan price must be above 0 to count
        {100, 50, "41.67"},  // the yuan price wins
    };
    // The yuan and dollar values are streamed into the failure message so that a failing case can
    // be identified.
    for (const PriceCase &c : cases)
        EXPECT_EQ(R::priceText(R::price(c.yuan, c.usd)), u8(c.text)) << c.yuan << " " << c.usd;
}

TEST(EbayRows, AttributeReader)
{
    using Specs = std::vector<R::SpecRow>;
    // An array element with a name but no value gives an empty value, while an element with no
    // name is dropped.
    EXPECT_EQ(R::parseSpecsArray(u8(R"([{"name":"Color"}])")), (Specs{{u8("Color"), u8("")}}));
    EXPECT_EQ(R::parseSpecsArray(u8(R"([{}])")), Specs{});
    // The non-string value 1 reads as empty, while the string value c is kept.
    EXPECT_EQ(R::parseSpecsArray(u8(R"([{"name":"a","value":1},{"name":"b","value":"c"}])")),
              (Specs{{u8("a"), u8("")}, {u8("b"), u8("c")}}));
    // The object form maps each key to its value as text, with numbers and booleans included.
    EXPECT_EQ(R::parseSpecsArray(u8(R"({"Weight":12})")), (Specs{{u8("Weight"), u8("12")}}));
    // Object members come out in key order, so Flag comes before Ratio regardless of the order in
    // which they were written.
    EXPECT_EQ(R::parseSpecsArray(u8(R"({"Ratio":0.5,"Flag":true})")),
              (Specs{{u8("Flag"), u8("true")}, {u8("Ratio"), u8("0.5")}}));
    // Text that is not JSON, an array that holds a non-object, and a bare JSON string each give no
    // rows at all rather than partial results.
    EXPECT_EQ(R::parseSpecsArray(u8("not json")), Specs{});
    EXPECT_EQ(R::parseSpecsArray(u8(R"([{"name":"a","value":"b"}, 3])")), Specs{});
    EXPECT_EQ(R::parseSpecsArray(u8("\"text\"")), Specs{});

    // The number 38 becomes the text 38, and the members come back in key order, with 码 before 颜色.
    EXPECT_EQ(R::parseVariantValuesJSON(u8(R"({"颜色":"红色","码":38})")),
              (R::VariantValues{{u8("码"), u8("38")}, {u8("颜色"), u8("红色")}}));
    // Only an object counts, so an array or broken JSON yields an empty list.
    EXPECT_TRUE(R::parseVariantValuesJSON(u8("[]")).empty());
    EXPECT_TRUE(R::parseVariantValuesJSON(u8("{broken")).empty());

    // Objects of plain texts are read without the JSON parser: the same members in the same
    // order (the parser's key order), the last of a repeated name, as the parser gives them.
    for (const char *json : {R"({"尺寸":"XL","颜色":"黑色","Color":"a","b":"中"})", R"( { "a" : "1" , "a" : "2" } )",
                             R"({})", R"({"Ω":"x","":"y","A":"z"})", R"({"a":"\u00e9","b":"x"})", R"({"a":"x",})"}) {
        // The expected list is built with QJsonDocument and QJsonObject iteration, so whatever Qt
        // makes of each text, including the repeated key and the trailing comma, is what
        // parseVariantValuesJSON must return.
        R::VariantValues parsed;
        const QJsonObject object = QJsonDocument::fromJson(QByteArray(json)).object();
        for (auto it = object.begin(); it != object.end(); ++it)
            parsed.emplace_back(it.key(), it.value().toString());
        EXPECT_EQ(R::parseVariantValuesJSON(u8(json)), parsed) << json;
    }
}

TEST(EbayRows, GalleryOrderPutsTheFirstCleanPictureFirst)
{
    // The detail-type image never appears in the result, so only gallery images are ordered.
    const std::vector<R::ExportImage> images = {
        image("c", 3),       image("a", 1, true), image("detail", 0, false, "detail"),
        image("b", 2, true), image("d", 3),       image("e", 4)};
    QStringList order;
    for (const auto &i : R::galleryList(images))
        order << i.imageUrl;
    // Sorted a(1, watermark) b(2, watermark) c(3) d(3) e(4): c is the first clean one.
    EXPECT_EQ(order, (QStringList{u8("c"), u8("a"), u8("b"), u8("d"), u8("e")}));

    // When every image has a watermark, none is promoted and the list stays in sort order, with
    // y(0) before x(1).
    std::vector<R::ExportImage> dirty = {image("x", 1, true), image("y", 0, true)};
    order.clear();
    for (const auto &i : R::galleryList(dirty))
        order << i.imageUrl;
    EXPECT_EQ(order, (QStringList{u8("y"), u8("x")}));
}

TEST(EbayRows, VariationCells)
{
    // The map is built from belt()'s two dimensions, which is what turns 黑色, 白色 and 大号 into Black,
    // White and L below.
    const R::VariantMap map = R::buildVariantMap(belt());
    const QStringList colorOnly{u8("Color")};
    const QStringList colorSize{u8("Color"), u8("Size")};
    // These are three sets of listing dimensions: colour alone, colour with Size, and colour with
    // Ring Size.
    const QStringList rings{u8("Color"), u8("Ring Size")};

    // Listing names come from the map by Chinese or English dimension name, cleaned.
    EXPECT_EQ(R::buildRelationDetails({{u8("颜色"), u8("黑色")}, {u8("尺寸"), u8("大号")}}, map, colorSize),
              u8("Color=Black|Size=L"));
    // 白色 has no English name in belt(), yet it is written as White.
    EXPECT_EQ(R::buildRelationDetails({{u8("Color"), u8("白色")}}, map, colorSize), u8("Color=White"));
    // Sizes only where a dimension is exactly "size".
    EXPECT_EQ(R::buildRelationDetails({{u8("颜色"), u8("黑色")}, {u8("尺寸"), u8("大号")}}, map, colorOnly),
              u8("Color=Black"));
    EXPECT_EQ(R::buildRelationDetails({{u8("尺寸"), u8("大号")}}, map, rings), QString());
    // A dimension that is neither colour nor size stands in for the colour.
    EXPECT_EQ(R::buildRelationDetails({{u8("Style"), u8("Classic")}}, map, colorOnly), u8("Color=Classic"));
    EXPECT_EQ(R::buildRelationDetails({{u8("Style"), u8("Classic")}, {u8("颜色"), u8("黑色")}}, map, colorOnly),
              u8("Color=Black"));
    // Nothing usable: empty cell.
    EXPECT_EQ(R::buildRelationDetails({{u8("颜色"), u8("花")}, {u8("尺寸"), u8("  ")}}, map, colorSize), QString());

    // The piece junk has no = and is dropped, and the empty piece is skipped. Size= keeps an empty
    // value, and the later Color=c replaces the first Color, which leaves exactly two keys.
    const auto parsed = R::parseRelationDetails(u8("Color=a=b|junk||Size=|Color=c"));
    EXPECT_EQ(parsed.value(u8("Color")), u8("c"));
    EXPECT_TRUE(parsed.contains(u8("Size")));
    EXPECT_EQ(parsed.value(u8("Size")), QString());
    EXPECT_EQ(parsed.size(), 2);
}

TEST(EbayRows, ChildRowsSkipRepeatsAndKeepPricesPerSku)
{
    R::ExportProduct p = belt();
    // SKU 12's Black is the English name of SKU 11's 黑色, so it lands on the same
    // Color=Black|Size=L cell and is skipped. Only SKUs 11 and 13 give rows.
    p.skus = {sku(11, {{u8("颜色"), u8("黑色")}, {u8("尺寸"), u8("大号")}}, 48, u8("https://img/sku11.jpg")),
              sku(12, {{u8("颜色"), u8("Black")}, {u8("尺寸"), u8("大号")}}), // same cell as 11
              sku(13, {{u8("颜色"), u8("白色")}, {u8("尺寸"), u8("大号")}}, 0, u8(""))};
    // The text passed last shows up in none of the child cells checked below, and the description
    // cell stays empty.
    const auto children =
        R::buildChildRows(p, category("fashion belts"), u8("1688-555"), u8("Leather Belt"), u8("ignored"));
    ASSERT_EQ(children.rows.size(), 2u);
    EXPECT_EQ(children.colors, (QStringList{u8("Black"), u8("White")}));
    EXPECT_EQ(children.sizes, QStringList{u8("L")});
    const EbayRow &first = children.rows[0];
    EXPECT_EQ(cell(first, "CustomLabel"), u8("1688-555-11"));
    // SKU 11's own 48 yuan gives 48 × 3 ÷ 7.2 = 20.0.
    EXPECT_EQ(cell(first, "*StartPrice"), u8("20.0"));
    EXPECT_EQ(cell(first, "Relationship"), u8("Variation"));
    EXPECT_EQ(cell(first, "RelationshipDetails"), u8("Color=Black|Size=L"));
    EXPECT_EQ(cell(first, "PicURL"), u8("https://img/sku11.jpg"));
    // Children leave the Color and Size specifics, the description and the gallery type empty.
    EXPECT_EQ(cell(first, "*C:Color"), QString());
    EXPECT_EQ(cell(first, "*C:Size"), QString());
    EXPECT_EQ(cell(first, "*Description"), QString());
    EXPECT_EQ(cell(first, "GalleryType"), QString());
    const EbayRow &second = children.rows[1];
    EXPECT_EQ(cell(second, "CustomLabel"), u8("1688-555-13"));
    EXPECT_EQ(cell(second, "*StartPrice"), u8("10.0")); // the product's 24 yuan
    // SKU 13's empty image URL gives an empty picture cell.
    EXPECT_EQ(cell(second, "PicURL"), QString());
}

// A value that keeps a bar ("a|" has only one piece) is listed in the parent as the cell reads
// back, while its own cell keeps it.
TEST(EbayRows, ParentListsValuesAsTheirCellsReadBack)
{
    R::ExportProduct p = belt();
    p.variantStructure = {};
    // Two values contain a bar: a| as a colour and | as a size.
    p.skus = {sku(21, {{u8("颜色"), u8("a|")}, {u8("尺寸"), u8("M")}}),
              sku(22, {{u8("颜色"), u8("b")}, {u8("尺寸"), u8("|")}}),
              sku(23, {{u8("颜色"), u8("a")}, {u8("尺寸"), u8("M")}})};
    const auto children = R::buildChildRows(p, category("fashion belts"), u8("1688-555"), u8("T"), QString());
    ASSERT_EQ(children.rows.size(), 3u);
    // Each child's own cell keeps the raw value, so a| produces a doubled bar and | produces
    // Size=|.
    EXPECT_EQ(cell(children.rows[0], "RelationshipDetails"), u8("Color=a||Size=M"));
    EXPECT_EQ(cell(children.rows[1], "RelationshipDetails"), u8("Color=b|Size=|"));
    EXPECT_EQ(cell(children.rows[2], "RelationshipDetails"), u8("Color=a|Size=M"));
    // The parent lists a| as a and | as an empty size, which is how those child cells read back
    // when split on bars. That a then merges with SKU 23's a.
    EXPECT_EQ(children.colors, (QStringList{u8("a"), u8("b")}));
    EXPECT_EQ(children.sizes, (QStringList{u8("M"), QString()}));
}

TEST(EbayRows, ThirtyValueLimitsAreTestedBeforeEitherListGrows)
{
    R::ExportProduct p = belt();
    p.variantStructure.clear();
    // 30 colours in size S, then a 31st colour, then 30 more sizes in colour c0, then a SKU
    // that brings a new colour and a 31st size at once.
    qint64 id = 1;
    for (int c = 0; c < 30; ++c)
        p.skus.push_back(sku(id++, {{u8("Color"), QStringLiteral("c%1").arg(c)}, {u8("Size"), u8("S")}}));
    p.skus.push_back(sku(id++, {{u8("Color"), u8("c30")}, {u8("Size"), u8("S")}}));
    for (int s = 1; s < 30; ++s)
        p.skus.push_back(sku(id++, {{u8("Color"), u8("c0")}, {u8("Size"), QStringLiteral("s%1").arg(s)}}));
    p.skus.push_back(sku(id++, {{u8("Color"), u8("c1")}, {u8("Size"), u8("s30")}}));
    p.skus.push_back(sku(id++, {{u8("Color"), u8("c2")}, {u8("Size"), u8("s1")}}));
    // Trace: the 30 colours c0–c29 in S make 30 rows, and c30 would be a 31st colour, so it is
    // skipped. The sizes s1–s29 with c0 add 29 rows and bring the sizes to 30. The pair c1 with
    // s30 would add a 31st size, so it is skipped. The pair c2 with s1 uses only known values and
    // adds the last row, for 60 rows in all.
    const auto children = R::buildChildRows(p, category("fashion belts"), u8("1688-555"), u8("T"), QString());
    EXPECT_EQ(children.colors.size(), 30);
    EXPECT_FALSE(children.colors.contains(u8("c30")));
    EXPECT_EQ(children.sizes.size(), 30);
    EXPECT_FALSE(children.sizes.contains(u8("s30")));
    EXPECT_EQ(children.rows.size(), 30u + 29u + 1u);
    EXPECT_EQ(cell(children.rows.back(), "RelationshipDetails"), u8("Color=c2|Size=s1"));

    // A 31st size must not leave its new colour behind for the parent row.
    R::ExportProduct q = belt();
    q.variantStructure.clear();
    for (int s = 0; s < 30; ++s)
        q.skus.push_back(sku(s + 1, {{u8("Color"), u8("red")}, {u8("Size"), QStringLiteral("s%1").arg(s)}}));
    q.skus.push_back(sku(99, {{u8("Color"), u8("blue")}, {u8("Size"), u8("s30")}}));
    // The pair blue with s30 is turned away for its 31st size, so blue must not reach the colour
    // list either, which leaves only red and the 30 red rows.
    const auto limited = R::buildChildRows(q, category("fashion belts"), u8("1688-1"), u8("T"), QString());
    EXPECT_EQ(limited.colors, QStringList{u8("red")});
    EXPECT_EQ(limited.rows.size(), 30u);
}

TEST(EbayRows, ShapeOfAProduct)
{
    const auto &belts = category("fashion belts");
    const std::vector<R::ExportImage> gallery = {image("g1", 0)};

    R::ExportProduct noDimensions = belt();
    noDimensions.variantStructure.clear();
    noDimensions.skus = {sku(1, {{u8("颜色"), u8("黑色")}}), sku(2, {{u8("颜色"), u8("白色")}})};
    // With the structure cleared, these two SKUs give a single plain row with the product's 10.0,
    // Multicolor and One Size.
    auto rows = R::productRows(noDimensions, belts, gallery);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(cell(rows[0], "*StartPrice"), u8("10.0"));
    EXPECT_EQ(cell(rows[0], "*C:Color"), u8("Multicolor"));
    EXPECT_EQ(cell(rows[0], "*C:Size"), u8("One Size"));

    R::ExportProduct oneSku = belt();
    oneSku.skus = {sku(1, {{u8("颜色"), u8("黑色")}})};
    // A single SKU gives one row, not a parent with one child.
    EXPECT_EQ(R::productRows(oneSku, belts, gallery).size(), 1u);

    R::ExportProduct unusable = belt();
    unusable.skus = {sku(1, {{u8("颜色"), u8("花")}}), sku(2, {{u8("颜色"), u8("   ")}})};
    // When no SKU has a usable value (花 is not among belt()'s values, and the other value is
    // blank), the product yields no rows at all.
    EXPECT_TRUE(R::productRows(unusable, belts, gallery).empty());

    R::ExportProduct variations = belt();
    variations.skus = {sku(1, {{u8("颜色"), u8("黑色")}, {u8("尺寸"), u8("大号")}}),
                       sku(2, {{u8("颜色"), u8("白色")}, {u8("尺寸"), u8("大号")}})};
    rows = R::productRows(variations, belts, gallery);
    // Two usable SKUs give a parent row followed by two child rows.
    ASSERT_EQ(rows.size(), 3u);
    const EbayRow &parent = rows[0];
    // The parent joins the colours with ; and the dimensions with |. It has no relationship,
    // price, quantity, or colour and size specifics, but it does carry the picture, the gallery
    // type and the description.
    EXPECT_EQ(cell(parent, "RelationshipDetails"), u8("Color=Black;White|Size=L"));
    EXPECT_EQ(cell(parent, "Relationship"), QString());
    EXPECT_EQ(cell(parent, "*StartPrice"), QString());
    EXPECT_EQ(cell(parent, "*Quantity"), QString());
    EXPECT_EQ(cell(parent, "*C:Color"), QString());
    EXPECT_EQ(cell(parent, "*C:Size"), QString());
    EXPECT_EQ(cell(parent, "PicURL"), u8("g1"));
    EXPECT_EQ(cell(parent, "GalleryType"), u8("Gallery"));
    EXPECT_FALSE(cell(parent, "*Description").isEmpty());
    // Each child row gets a quantity of 5.
    EXPECT_EQ(cell(rows[1], "*Quantity"), u8("5"));

    // Outside the belts the size cell keeps its default on a variation parent.
    R::ExportProduct watch = variations;
    watch.category = u8("quartz watches");
    rows = R::productRows(watch, category("quartz watches"), gallery);
    ASSERT_EQ(rows.size(), 3u);
    // For watches, the size dimension stays out of the relationship details, and only the colours
    // are listed.
    EXPECT_EQ(cell(rows[0], "RelationshipDetails"), u8("Color=Black;White"));
    EXPECT_EQ(cell(rows[0], "*C:Size"), u8("One Size"));
    EXPECT_EQ(cell(rows[0], "*C:Color"), QString());
}

TEST(EbayRows, RowCellsFromCategoryAndAttributes)
{
    R::ExportProduct p = belt();
    std::vector<R::ExportImage> gallery;
    // Fifteen gallery images with sort orders 0–14 are created, and the picture cell below holds
    // only 12 of them.
    for (int i = 0; i < 15; ++i)
        gallery.push_back(image(QStringLiteral("p%1").arg(i).toUtf8().constData(), i));
    p.specificationsEn = {
        {u8("Fabric"), u8("Cotton")}, {u8("Pattern Type"), u8("Solid")}, {u8("Pattern"), u8("Later")}};

    // Belts name their own material; the fabric attribute is not used.
    EbayRow row = R::buildRow(p, category("fashion belts"), u8("1688-555"), u8("T"), u8("<p>"), 12.5, gallery, false);
    // The action column's header carries the site, currency and version settings, so the cell can
    // only be found by that full text.
    EXPECT_EQ(cell(row, "*Action(SiteID=US|Country=US|Currency=USD|Version=1193|CC=UTF-8)"), u8("Add"));
    EXPECT_EQ(cell(row, "*Category"), u8("155187"));
    EXPECT_EQ(cell(row, "*ConditionID"), u8("1500"));
    EXPECT_EQ(cell(row, "C:Material"), u8("Faux Leather"));
    // Pattern Type's Solid fills the pattern cell, while the later plain Pattern attribute's Later
    // does not.
    EXPECT_EQ(cell(row, "C:Pattern"), u8("Solid"));
    EXPECT_EQ(cell(row, "*C:Type"), u8("Belt"));
    EXPECT_EQ(cell(row, "*C:Style"), u8("Fashion"));
    EXPECT_EQ(cell(row, "*C:Department"), u8("Unisex"));
    EXPECT_EQ(cell(row, "*StartPrice"), u8("12.5"));
    EXPECT_EQ(cell(row, "*Description"), u8("<p>"));
    // The fifteen images are capped at 12 pieces in the bar-separated picture cell.
    EXPECT_EQ(cell(row, "PicURL").split(u'|').size(), 12);
    EXPECT_EQ(cell(row, "*Location"), u8("Shenzhen, Guangdong"));
    EXPECT_EQ(cell(row, "PaymentProfileName"), u8("eBay Managed Payments"));

    // Watches: material from the first fitting attribute, cut to 65 characters; their
    // own specifics in their own columns; the department from the category.
    p.specificationsEn = {{u8("Strap Material"), QString(70, u'x')}, {u8("fabric"), u8("Silk")}};
    row = R::buildRow(p, category("digital watches"), u8("s"), u8("T"), QString(), 10, {}, false);
    EXPECT_EQ(cell(row, "C:Material"), QString(65, u'x'));
    EXPECT_EQ(cell(row, "C:Movement"), u8("Digital"));
    EXPECT_EQ(cell(row, "C:Display"), u8("Digital"));
    EXPECT_EQ(cell(row, "*C:Department"), u8("Unisex Adult"));
    // No gallery and an empty description give empty cells.
    EXPECT_EQ(cell(row, "PicURL"), QString());
    EXPECT_EQ(cell(row, "*Description"), QString());
    EXPECT_EQ(cell(row, "C:Country of Origin"), u8("China"));

    // The true flag leaves the start price empty even though 10 is passed.
    row = R::buildRow(p, category("sports sunglasses"), u8("s"), u8("T"), QString(), 10, {}, true);
    EXPECT_EQ(cell(row, "*C:Style"), u8("Sport"));
    EXPECT_EQ(cell(row, "C:Protection"), u8("100% UV"));
    EXPECT_EQ(cell(row, "*StartPrice"), QString());
}

TEST(EbayRows, TitleAndDescription)
{
    // As the expected text shows, Anti and Hot Selling are removed, Blue Light is lower-cased, and
    // Glasses keeps its case.
    EXPECT_EQ(R::rowTitle(u8("Anti Blue Light Glasses Hot Selling")), u8("blue light Glasses"));
    // Thirty characters are cut to 26.
    EXPECT_EQ(R::rowTitle(QString(30, QChar(u'红'))), QString(26, QChar(u'红')));

    const std::vector<R::SpecRow> specs = {{u8("BRAND"), u8("Acme")},
                                           {u8("Size"), u8("S & M <small>")},
                                           {u8("Wholesale"), u8("yes")}, // cleaned to nothing: no item
                                           {u8("Product Category"), u8("Hats")},
                                           {u8("Note"), u8("\"quoted\" 'single'")}};
    // In the expected text, Hot Selling is dropped from the heading, and &, <, > and double quotes
    // are escaped, so the given &amp; becomes &amp;amp;. Single quotes are kept, and BRAND,
    // Wholesale and Product Category give no list items.
    EXPECT_EQ(R::buildDescription(u8("Hot Selling Hat &amp; Scarf <Set>"), specs),
              u8("<h2>Hat &amp;amp; Scarf &lt;Set&gt;</h2><h3>Specifications</h3><ul>"
                 "<li><strong>Size</strong>: S &amp; M &lt;small&gt;</li>"
                 "<li><strong>Note</strong>: &quot;quoted&quot; 'single'</li></ul>"
                 "<h3>Notes</h3><ul><li>Brand new, high quality</li>"
                 "<li>Ships from China via economy international shipping</li>"
                 "<li>Estimated delivery: 15-30 business days</li><li>30-day return policy</li></ul>"));
    // With only a brand and a nameless row there are no list items, so the Specifications heading
    // is left out and Notes follows the title directly.
    const QString bare = R::buildDescription(u8("Hat"), {{u8("Brand"), u8("x")}, {u8(""), u8("y")}});
    EXPECT_TRUE(bare.startsWith(u8("<h2>Hat</h2><h3>Notes</h3>")));
}
