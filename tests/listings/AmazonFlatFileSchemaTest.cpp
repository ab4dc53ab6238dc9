/*
 * Checks the Amazon flat-file schema helpers against literal inputs: the 112-column table with its
 * index and display labels, the metadata heading row, the product-type and alias tables, category
 * resolution, colour family and colour-name cleaning, colour and size key detection, Chinese
 * detection and stripping, spec parsing, the filter tables, and the SKU value-map parser. Every
 * test calls free functions or static members directly and compares their results, so the tests
 * share no state and can run in any order.
 */
#include "AmazonFixture.h"

#include "core/text/Text.h"
#include "core/json/Json.h"
#include "listings/amazon/AmazonExportProduct.h"
#include "listings/amazon/AmazonFlatFileSchema.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QSet>

using namespace zd;
using zd::test::u8;

TEST(AmazonFlatFileSchema, ColumnsLabelsAndIndexAgree)
{
    const QStringList &columns = AMAZON_FLAT_FILE_COLUMNS();
    // The size check is an ASSERT because the index loop below would read past a shorter list.
    ASSERT_EQ(columns.size(), 112);
    // Building a set from the names catches a duplicate column, since a duplicate would shrink the
    // set below 112 and make a name-to-index lookup ambiguous.
    EXPECT_EQ(QSet<QString>(columns.begin(), columns.end()).size(), 112);
    EXPECT_EQ(AMAZON_COL_IDX().size(), 112);
    EXPECT_EQ(AMAZON_DISPLAY_NAMES().size(), 112);
    // amazonCol must invert the list position for every column, so the index table and the column
    // list cannot drift apart.
    for (int i = 0; i < columns.size(); ++i)
        EXPECT_EQ(amazonCol(columns[i]), i);
    EXPECT_EQ(columns.first(), QStringLiteral("feed_product_type"));
    EXPECT_EQ(columns.last(), QStringLiteral("recommended_browse_nodes"));
    EXPECT_EQ(amazonCol(QStringLiteral("main_image_url")), 34);
    EXPECT_EQ(amazonCol(QStringLiteral("color_name")), 47);
    // An unknown column name gives -1 rather than an error, so callers must check for it.
    EXPECT_EQ(amazonCol(QStringLiteral("no_such_column")), -1);
    // The labels that differ from their names in easy-to-miss ways.
    const std::pair<const char *, const char *> labels[] = {
        {"color_name", "Colour"},
        {"color_map", "Colour Map"},
        {"necklace_length", "necklace length"},
        {"necklace_length_unit_of_measure", "necklace length unit"},
        {"included_components1", "Built-In Media"},
        {"material_type1", "Enclosure Material"},
        {"product_type", "Sub Product Type"},
        {"headphones_form_factor", "Headphone Folding Features"},
        {"depth_front_to_back", "Depth (Front to Back)"},
    };
    // value() on the label map gives an empty QString for a missing key, so a column with no label
    // fails here with its name printed.
    for (const auto &[name, label] : labels)
        EXPECT_EQ(AMAZON_DISPLAY_NAMES().value(QString::fromLatin1(name)), QString::fromLatin1(label)) << name;
}

TEST(AmazonFlatFileSchema, MetadataRowCarriesTheTypeSignature)
{
    // The metadata row is the first of the three heading rows and is padded to the full width so
    // the file stays rectangular.
    const QStringList row = buildAmazonMetadataRow(QStringLiteral("HEADPHONES"));
    ASSERT_EQ(row.size(), 112);
    EXPECT_EQ(row[0], QStringLiteral("TemplateType=fptcustomcustom"));
    EXPECT_EQ(row[1], QStringLiteral("Version=2021.0703"));
    // The signature cell depends on the product type passed in; it is compared as an opaque
    // string.
    EXPECT_EQ(row[2], QStringLiteral("TemplateSignature=SEVBRFBIT05FUw=="));
    EXPECT_EQ(row[3], QStringLiteral("settings=contentLanguageTag=en_US&feedType=113&headerLanguageTag=en_US&"
                                     "primaryMarketplaceId=amzn1.mp.o.ATVPDKIKX0DER&attributeRow=3&dataRow=4"));
    EXPECT_EQ(row[4], QStringLiteral("Use ENGLISH to fill this template.The top 3 rows are for Amazon.com use "
                                     "only. Do not modify or delete the top 3 rows"));
    // Cells after the fifth must be blank, or the first heading row would carry stray text into
    // Amazon's columns.
    for (int i = 5; i < 112; ++i)
        EXPECT_TRUE(row[i].isEmpty()) << i;

    // An empty type still yields a full-width row whose signature cell keeps its prefix with
    // nothing after it.
    const QStringList empty = buildAmazonMetadataRow(QString());
    ASSERT_EQ(empty.size(), 112);
    EXPECT_EQ(empty[2], QStringLiteral("TemplateSignature="));
}

TEST(AmazonFlatFileSchema, ProductTypesAndAliases)
{
    // Both tables are pinned by size so that an added or removed entry forces this test to be
    // revisited.
    EXPECT_EQ(AMAZON_PRODUCT_TYPES().size(), 31u);
    EXPECT_EQ(AMAZON_CATEGORY_ALIASES().size(), 20u);
    // Every alias must point at a key that amazonProductType finds, which catches an alias left
    // behind after its type was removed.
    for (const auto &[alias, key] : AMAZON_CATEGORY_ALIASES())
        EXPECT_TRUE(amazonProductType(key)) << alias.toStdString();
    // The lookup returns the whole info record, compared field by field through the struct's
    // equality.
    const AmazonProductTypeInfo station = *amazonProductType(QStringLiteral("power station"));
    EXPECT_EQ(station,
              (AmazonProductTypeInfo{QStringLiteral("PORTABLE_BATTERY_PACK"), QStringLiteral("portable-power-stations"),
                                     QStringLiteral("Size"), QStringLiteral("USB"), QString(),
                                     QStringLiteral("Power Station, Charging Cable, User Manual")}));
    // "necklaces" resolves as a key in the next test, so failing on "Necklaces" shows the lookup
    // matches keys exactly, with no alias or case folding.
    EXPECT_FALSE(amazonProductType(QStringLiteral("Necklaces")));
}

TEST(AmazonFlatFileSchema, CategoryResolution)
{
    // The cases walk the resolution order: an exact alias, then an exact key, then a category that
    // contains an alias, then an alias that contains the category; anything else comes back
    // unchanged.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Necklace"), QStringLiteral("necklaces")},          // alias
        {QStringLiteral("necklaces"), QStringLiteral("necklaces")},         // key
        {QStringLiteral("Gold Necklace Set"), QStringLiteral("necklaces")}, // holds an alias
        {QStringLiteral("Hair"), QStringLiteral("hair accessories")},       // inside aliases: first in table order
        {u8("刻字项链"), QStringLiteral("engraved necklaces")},             // inside a Chinese alias
        {QStringLiteral("shoes"), QStringLiteral("shoes")},                 // nothing: unchanged
        {QString(), QString()},
    };
    for (const auto &[category, expected] : cases)
        EXPECT_EQ(resolveAmazonCategory(category), expected) << category.toStdString();
    // An unresolved category keeps its text, and that text then finds no product type, so no type
    // can be taken by accident.
    EXPECT_FALSE(amazonProductType(resolveAmazonCategory(QStringLiteral("shoes"))));
}

TEST(AmazonFlatFileSchema, ColourFamily)
{
    // The family is chosen after trimming and ignoring case, by a key contained in the text; empty
    // or unknown text falls back to Multicolor.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  Navy "), QStringLiteral("Blue")},
        {QStringLiteral("dark navy"), QStringLiteral("Blue")},
        {QStringLiteral("Rose Gold plated"), QStringLiteral("Gold")}, // the longer key wins over rose and gold
        {QStringLiteral("rose"), QStringLiteral("Pink")},
        {u8("蓝色"), QStringLiteral("Blue")},
        {QString(), QStringLiteral("Multicolor")},
        {QStringLiteral("chartreuse"), QStringLiteral("Multicolor")},
    };
    for (const auto &[color, family] : cases)
        EXPECT_EQ(toAmazonColorMap(color), family) << color.toStdString();
}

TEST(AmazonFlatFileSchema, ColourName)
{
    // Seventy ASCII letters make the plain case of the 50-character cap.
    const QString seventy = QString(70, QLatin1Char('a'));
    // Brackets, dashes and counts are removed; of a text split by a bar, the Latin part is kept;
    // blank input and input that cleans to nothing return the raw text.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("   "), QStringLiteral("   ")}, // blanks only come back unchanged
        {QStringLiteral("[Red - Blue] 2 pcs"), QStringLiteral("Red Blue")},
        {u8("红色丨Red"), QStringLiteral("Red")},
        {u8("a | Red | b"), QStringLiteral("Red")},
        {QStringLiteral(" Black "), QStringLiteral("Black")},
        {seventy, QString(50, QLatin1Char('a'))},
        {QStringLiteral("[ - ]"), QStringLiteral("[ - ]")}, // nothing left: the raw text
    };
    for (const auto &[raw, expected] : cases)
        EXPECT_EQ(cleanAmazonColorName(raw), expected) << raw.toStdString();
    // Fifty characters are counted as user-perceived characters.
    const QString accented = QString(60, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("e\u0301"));
    EXPECT_EQ(cleanAmazonColorName(accented).size(), 100);
}

TEST(AmazonFlatFileSchema, ColourAndSizeKeys)
{
    // Keys match without regard to case and in Chinese; "Collar" is pinned as a key the colour
    // check accepts.
    EXPECT_TRUE(amazonIsColorKey(QStringLiteral("Colour")));
    EXPECT_TRUE(amazonIsColorKey(u8("颜色分类")));
    EXPECT_TRUE(amazonIsColorKey(QStringLiteral("Collar")));
    EXPECT_FALSE(amazonIsColorKey(QStringLiteral("Style")));
    EXPECT_TRUE(amazonIsSizeKey(QStringLiteral("SIZE")));
    EXPECT_TRUE(amazonIsSizeKey(u8("尺寸")));
    EXPECT_FALSE(amazonIsSizeKey(QStringLiteral("Length")));
}

TEST(AmazonFlatFileSchema, ChineseDetectionAndStripping)
{
    // A bare two-character colour word does not count as Chinese, while the same word plus another
    // Han character or a full-width comma does.
    EXPECT_FALSE(amazonContainsChinese(u8("红色")));
    EXPECT_TRUE(amazonContainsChinese(u8("红色的")));
    EXPECT_TRUE(amazonContainsChinese(u8("红色，")));
    EXPECT_FALSE(amazonContainsChinese(QString()));
    // Stripping removes Han text, full-width brackets with their content and the ideographic
    // space, then collapses and trims the blanks left behind.
    EXPECT_EQ(amazonStripChinese(u8("Silver 红色  Ring")), QStringLiteral("Silver Ring"));
    EXPECT_EQ(amazonStripChinese(u8("  （全棉）Cotton\u3000 ")), QStringLiteral("Cotton"));
}

TEST(AmazonFlatFileSchema, Attributes)
{
    struct Case {
        const char *json;
        AmazonSpecs expected;
    };
    // The array form keeps names untrimmed, gives a non-text value or a missing field as empty,
    // and drops entries whose name and value are both empty; any non-object element, non-JSON text
    // or a bare number yields nothing; the object form renders numbers, booleans and arrays as
    // compact JSON text, expected here in key order.
    const Case cases[] = {
        {R"([{"name":"Material","value":"Steel"},{"name":"","value":""}])", {{"Material", "Steel"}}},
        {R"([{"name":" Size ","value":12},{"value":"x"}])", {{" Size ", ""}, {"", "x"}}},
        {R"(["a","b"])", {}},
        {R"([{"name":"a","value":"b"},"c"])", {}},
        {"not json", {}},
        {"", {}},
        {"12", {}},
        {R"({"Weight":12})", {{"Weight", "12"}}},
        {R"({"Ratio":2.5,"Ok":true,"List":[1,"a"]})", {{"List", R"([1,"a"])"}, {"Ok", "true"}, {"Ratio", "2.5"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseAmazonSpecs(QString::fromUtf8(c.json)), c.expected) << c.json;
}

TEST(AmazonFlatFileSchema, FilterTables)
{
    // The excluded IDs are twelve-digit strings that must parse as strict integers, the same shape
    // as the other 1688 IDs in these tests.
    EXPECT_EQ(amazonBlockedSpecNames().size(), 24);
    EXPECT_EQ(amazonPermanentlyExcluded1688IDs().size(), 2);
    for (const QString &id : amazonPermanentlyExcluded1688IDs()) {
        EXPECT_EQ(id.size(), 12);
        EXPECT_TRUE(text::parseStrictInt(id));
    }
    // Returns on the first pattern that matches, so a text is blocked if any single pattern hits.
    auto anyMatch = [](const std::vector<QRegularExpression> &patterns, const QString &text) {
        for (const QRegularExpression &re : patterns) {
            if (re.match(text).hasMatch())
                return true;
        }
        return false;
    };
    // "EBAY" matching shows the blocked-value patterns ignore case.
    EXPECT_TRUE(anyMatch(amazonBlockedValuePatterns(), QStringLiteral("Sold on EBAY and Amazon")));
    EXPECT_TRUE(anyMatch(amazonBlockedValuePatterns(), QStringLiteral("Middle East")));
    EXPECT_FALSE(anyMatch(amazonBlockedValuePatterns(), QStringLiteral("Stainless steel")));
    EXPECT_TRUE(anyMatch(amazonBannedPromoPhrases(), QStringLiteral("BlackFriday deal")));
    // The blocked-value test skips the patterns for ASCII texts and gives what they give, also
    // where a letter beyond ASCII folds to an ASCII one (the Kelvin sign, the long s).
    for (const char *value : {"Sold on EBAY and Amazon", "wishlist", "Independent Station", "independent_station",
                              "SOUTH AMERICA", "south  america", "support2", "Stainless steel", "Middle-East", "",
                              "su\u212Aport1", "\u017Fhopify", "Afri\u212Aa", "欧美 eBay", "ebа y (Cyrillic a)"})
        EXPECT_EQ(amazonIsBlockedValue(QString::fromUtf8(value)),
                  anyMatch(amazonBlockedValuePatterns(), QString::fromUtf8(value)))
            << value;
    // The two false titles guard against matching letters inside unrelated words, as with "ear"
    // inside "Linear".
    const std::pair<const char *, bool> earphones[] = {
        {"Wireless Earbuds Pro", true}, {"TWS headset", true},        {"Over-Ear Cushion", true},
        {"In-Ear monitor", true},       {"Noise Cancelling", true},   {"Earphones", true},
        {"Headphone stand", true},      {"Sweetwater bottle", false}, {"Linear drawer", false},
    };
    for (const auto &[title, expected] : earphones)
        EXPECT_EQ(anyMatch(amazonEarphonePatterns(), QString::fromUtf8(title)), expected) << title;
}

// A SKU's value map is read as the JSON parser reads it, whether the text takes the short way
// (an object of plain texts) or not.
TEST(AmazonFlatFileSchema, SkuValueMapsReadAsTheJsonParserReads)
{
    // The reference reader: fromJson followed by object() gives an empty object for invalid or
    // non-object text, so such inputs map to an empty map, and values are rendered by
    // json::valueText.
    const auto parsed = [](const QString &json) {
        QMap<QString, QString> values;
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
        const QJsonObject object = doc.object();
        for (auto it = object.begin(); it != object.end(); ++it)
            values.insert(it.key(), json::valueText(it.value()));
        return values;
    };
    // The inputs cover blanks, empty text, non-objects, Chinese keys and values, duplicate and
    // empty keys, emoji, escapes, non-text values, trailing garbage, a trailing comma, truncation,
    // a missing colon or comma, a byte-order mark, a no-break space and single quotes;
    // parseValueMap must agree with the reference on every one.
    const char *texts[] = {"{}",
                           " { } ",
                           "",
                           "[]",
                           "null",
                           R"({"颜色":"黑色","尺寸":"M"})",
                           R"( {"a" : "x" ,"b":"y"}
)",
                           R"({"a":"x","a":"y"})",
                           R"({"":""})",
                           R"({"k":"🙂"})",
                           R"({"a":1,"b":true,"c":null,"d":[1],"e":{"x":1}})",
                           R"({"k":"\u0041\n"})",
                           R"({"k":"a\/b"})",
                           "{\"k\":\"\t\"}",
                           R"({"k":"v"} x)",
                           R"({"k":"v",})",
                           R"({"k":"v")",
                           R"({"k"})",
                           R"({"k":})",
                           R"({,})",
                           R"({"k":"v" "j":"w"})",
                           R"({"k":"v"}})",
                           "\xEF\xBB\xBF{\"k\":\"v\"}",
                           "{\"k\":\"v\"}\xC2\xA0",
                           R"({'k':'v'})"};
    for (const char *text : texts)
        EXPECT_EQ(AmazonExportSku::parseValueMap(QString::fromUtf8(text)), parsed(QString::fromUtf8(text))) << text;
    QString loneSurrogate = QStringLiteral("{\"k\":\"x\"}");
    // Index 6 is the "x" inside the value, so the value becomes a lone high surrogate that both
    // readers must handle the same way.
    loneSurrogate[6] = QChar(0xD800);
    EXPECT_EQ(AmazonExportSku::parseValueMap(loneSurrogate), parsed(loneSurrogate));
}
