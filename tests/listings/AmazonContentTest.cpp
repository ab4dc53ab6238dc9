/*
 * Checks the text builders of AmazonContent on in-memory records: bullet points, description,
 * search terms, model name, prohibited-phrase cleaning, and how buildCommonFields fills a
 * flat-file row from a product, its product type and texts already generated. The specs helper
 * turns UTF-8 literal pairs into AmazonSpecs, so most cases read as plain name/value tables.
 * Bullets and search terms are limited in UTF-8 bytes, while the description and the model name
 * are limited in QString characters. The last test uses the store fixture to show that
 * isBannedBrand reads a process-wide cache that keeps its list until
 * invalidateAmazonBannedBrandCache empties it.
 */
#include "AmazonFixture.h"

#include "listings/common/BannedTermsCache.h"
#include "listings/amazon/AmazonContent.h"

using namespace zd;
using zd::test::cell;
using zd::test::image;
using zd::test::u8;

namespace {

// Keeps the pairs in the given order and decodes each literal as UTF-8, so names and values beyond
// ASCII arrive as written; order matters because bullets take the first listable attributes.
AmazonSpecs specs(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    AmazonSpecs out;
    for (const auto &[name, value] : pairs)
        out.push_back({QString::fromUtf8(name), QString::fromUtf8(value)});
    return out;
}

} // namespace

TEST(AmazonContent, BulletsTakeTheFirstFiveListableAttributes)
{
    // Two listable attributes give two "name: value" bullets, and the other three of the five
    // slots come back as empty strings, so the list length stays at five.
    EXPECT_EQ(AmazonContent::generateBulletPoints(specs({{"Material", "Steel"}, {"Weight", "15 g"}})),
              (QStringList{"Material: Steel", "Weight: 15 g", "", "", ""}));

    AmazonSpecs ten;
    for (int i = 1; i <= 10; ++i)
        ten.push_back({QStringLiteral("N%1").arg(i), QStringLiteral("V")});
    // Ten listable attributes N1 to N10: the first five in input order become bullets, with no
    // sorting.
    EXPECT_EQ(AmazonContent::generateBulletPoints(ten), (QStringList{"N1: V", "N2: V", "N3: V", "N4: V", "N5: V"}));

    // Never listed: colour names, other sales channels, Chinese, empty halves.
    const AmazonSpecs unlisted = specs({{" COLOUR ", "Red"},
                                        {"Platform", "sold on eBay"},
                                        {"Region", "North America"},
                                        {"材质类型", "Steel"},
                                        {"Material", "不锈钢材质"},
                                        {"Empty", ""},
                                        {"", "value"},
                                        {"Packing list", "1 ring"},
                                        {"Style", "Classic"}});
    // Of nine pairs only Style survives; the padded upper-case colour name is dropped too, so the
    // name check ignores case and surrounding spaces.
    EXPECT_EQ(AmazonContent::generateBulletPoints(unlisted), (QStringList{"Style: Classic", "", "", "", ""}));
    // Two Chinese characters are tolerated.
    EXPECT_EQ(AmazonContent::generateBulletPoints(specs({{"Finish", "Gloss 亮面"}})).first(), u8("Finish: Gloss 亮面"));
}

TEST(AmazonContent, BulletIsCutAt500BytesOnACodePoint)
{
    // 2 + 2 bytes of "N: " less one, then two-byte letters: the cut would split one.
    const QString value = QString(300, QChar(0x00E9)); // 600 bytes
    // One attribute of 300 two-byte letters: 600 bytes, or 603 with the "N: " prefix, well over
    // the limit.
    const QString bullet = AmazonContent::generateBulletPoints({{QStringLiteral("N"), value}}).first();
    EXPECT_LE(bullet.toUtf8().size(), 500);
    // After the 3 prefix bytes, 497 bytes remain, which hold 248 whole letters (496 bytes); byte
    // 500 would be the first half of the 249th letter, so the cut stops at 499.
    EXPECT_EQ(bullet.toUtf8().size(), 499); // "N: " is 3 bytes, then 248 whole letters
    EXPECT_TRUE(bullet.startsWith(QStringLiteral("N: ")));
}

TEST(AmazonContent, Description)
{
    // With no attributes the description is just the title with its outer spaces trimmed.
    EXPECT_EQ(AmazonContent::generateDescription(QStringLiteral("  Ring  "), {}), QStringLiteral("Ring"));
    // Attributes present but none listable: the blank line is trimmed away.
    EXPECT_EQ(AmazonContent::generateDescription(QStringLiteral("Ring"), specs({{"Color", "Red"}})),
              QStringLiteral("Ring"));
    // Listable attributes follow the title after one blank line, one "name: value" per line.
    EXPECT_EQ(AmazonContent::generateDescription(QStringLiteral("Ring"), specs({{"Material", "Steel"}, {"Size", "7"}})),
              QStringLiteral("Ring\n\nMaterial: Steel\nSize: 7"));
    // Promotional phrases go in any case and spacing; the commas they leave behind go too.
    EXPECT_EQ(AmazonContent::generateDescription(QStringLiteral("Cyber Monday, Gift, PRIME  day, Box"), {}),
              QStringLiteral(", Gift, Box"));
    // Removing "black friday" leaves "Deal, " whose comma goes with the phrase; the expected text
    // then has a single line break before the attributes, not the blank line of the plain case.
    EXPECT_EQ(AmazonContent::generateDescription(QStringLiteral("Deal, black friday"), specs({{"Material", "Steel"}})),
              QStringLiteral("Deal\nMaterial: Steel"));
    // Commas with only white space up to the next comma or line break, ASCII or not.
    const std::pair<const char *, const char *> commas[] = {
        {"A, ,B", "A,B"},       {"A,\t\nB", "A\nB"},        {"A,\u00A0,B", "A,B"}, {"A,\u3000\nB", "A\nB"},
        {"A, B, C", "A, B, C"}, {"A,\u00A0B", "A,\u00A0B"}, {"A,,", "A,"},         {"A,", "A,"},
    };
    // A comma followed only by spaces, tabs, no-break or ideographic spaces up to the next comma
    // or line break goes with that white space; a comma followed by text, or one at the very end,
    // stays.
    for (const auto &[title, expected] : commas)
        EXPECT_EQ(AmazonContent::generateDescription(QString::fromUtf8(title), {}), QString::fromUtf8(expected))
            << title;
    // Promotional phrases go from ASCII texts and from texts beyond ASCII.
    EXPECT_EQ(AmazonContent::generateDescription(QStringLiteral("Gift PRIME DAY Box"), {}),
              QStringLiteral("Gift  Box"));
    // The spaces on either side of the removed phrase both stay, giving the double space, whether
    // or not the title holds characters beyond Latin-1.
    EXPECT_EQ(AmazonContent::generateDescription(QStringLiteral(u"Gift Prime Day 礼物"), {}),
              QStringLiteral(u"Gift  礼物"));
    const QString long_ = AmazonContent::generateDescription(QString(3000, QLatin1Char('x')), {});
    // 3000 characters in, 2000 out: the description is capped by QString length, not by bytes.
    EXPECT_EQ(long_.size(), 2000);
}

TEST(AmazonContent, SearchTerms)
{
    struct Case {
        const char *title;
        AmazonSpecs specs;
        const char *expected;
    };
    // Words come out lower-cased, deduplicated and sorted as text; one-letter words and letters
    // beyond ASCII are dropped, as "caf crme" and the empty result show, and attribute values add
    // words only from listable attributes.
    const Case cases[] = {
        {"Silver Ring 10 2 x2, ring", {}, "ring silver x2"},
        {"Ring 10, 2mm", {}, "10 2mm ring"}, // "10" sorts before "2mm"
        {"Ring", specs({{"Material", "Steel 925"}, {"Tone", "silver ring"}}), "925 ring silver steel"},
        {"Ring", specs({{"Colour", "Crimson"}, {"Sold", "on eBay"}, {"Name", "红宝石色"}}), "ring"},
        {"Café crème", {}, "caf crme"},
        {"a b c", {}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AmazonContent::generateSearchTerms(QString::fromUtf8(c.title), c.specs),
                  QString::fromUtf8(c.expected))
            << c.title;

    QStringList words;
    // Sixty words "word00" to "word59", six bytes each plus a space, make 419 bytes, past the
    // 250-byte limit.
    for (int i = 0; i < 60; ++i)
        words.append(QStringLiteral("word%1").arg(i, 2, 10, QLatin1Char('0')));
    const QString terms = AmazonContent::generateSearchTerms(words.join(QLatin1Char(' ')), {});
    EXPECT_LE(terms.toUtf8().size(), 250);
    // The words are unique and already sorted, so the result must be a prefix: 35 words take
    // 35*6+34 = 244 bytes and a 36th would need 251, which pins the cut between 244 and 250.
    EXPECT_GE(terms.toUtf8().size(), 244);
    EXPECT_TRUE(words.join(QLatin1Char(' ')).startsWith(terms));
    EXPECT_FALSE(terms.endsWith(QLatin1Char(' ')));
}

TEST(AmazonContent, ModelName)
{
    // One-letter words are dropped and the first three remaining, "ab", "de" and "fgh", are joined
    // by single spaces; "ij" is left out.
    EXPECT_EQ(AmazonContent::deriveModelName(QStringLiteral("ab c de\tfgh ij")), QStringLiteral("ab de fgh"));
    // A single 60-character word is cut to 50 characters.
    EXPECT_EQ(AmazonContent::deriveModelName(QString(60, QLatin1Char('w'))), QString(50, QLatin1Char('w')));
    // When no word of two or more characters remains, or the title is empty, the fixed "Generic
    // Model" text is returned.
    EXPECT_EQ(AmazonContent::deriveModelName(QStringLiteral("a b c")), QStringLiteral("Generic Model"));
    EXPECT_EQ(AmazonContent::deriveModelName(QString()), QStringLiteral("Generic Model"));
    // Every whitespace character separates words, ASCII or not.
    const std::pair<const char *, const char *> separated[] = {
        {" \t ab\v\fcd\r\n\nef gh ", "ab cd ef"},
        {"ab\u00a0cd\u3000ef\u2003gh", "ab cd ef"},
        {"Größe\tXL  Ring", "Größe XL Ring"},
    };
    // ASCII control spaces, no-break, ideographic and em spaces all split words, while letters
    // such as ß and ö stay inside them.
    for (const auto &[input, expected] : separated)
        EXPECT_EQ(AmazonContent::deriveModelName(u8(input)), u8(expected)) << input;
}

TEST(AmazonContent, CleanProhibited)
{
    // Phrases go in any case, with a space or hyphen between their words, and only as whole words,
    // as "Amazonite" and "Crossborder" show; the Chinese terms go as well, and the remaining white
    // space of any kind collapses to single spaces with both ends trimmed.
    const std::pair<const char *, const char *> cases[] = {
        {"Best Selling Ring", "Ring"},
        {"best-selling ring", "ring"},
        {"Cross Border Ring Hot", "Ring Hot"},
        {"New Amazon Ring", "New Ring"},
        {"Ring for AMAZON sellers", "Ring for sellers"},
        {"Amazonite Ring", "Amazonite Ring"},
        {"Ring 跨境 热卖款 Gift", "Ring Gift"},
        {"  Ring \t  Gift\n\nBox  ", "Ring Gift Box"},
        {"Ring\u00a0\u00a0Gift", "Ring Gift"},
        {"Ring Gift", "Ring Gift"},
        {"Crossborder Ring Bordered", "Crossborder Ring Bordered"},
        {"Ring CROSS-BORDER Gift", "Ring Gift"},
        {"Überraschung Best Selling Ring", "Überraschung Ring"},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(AmazonContent::cleanProhibited(u8(input)), u8(expected)) << input;
}

TEST(AmazonContent, CommonCellsOfAHeadphoneRow)
{
    AmazonExportProduct prod;
    prod.id1688 = QStringLiteral("700000000001");
    prod.specsEn = specs({{"Style", "over-ear"}});
    std::vector<AmazonExportImage> gallery;
    gallery.push_back(image(QStringLiteral("u1"), 0, true));
    gallery.push_back(image(QStringLiteral("u2"), 1, false, true));
    gallery.push_back(image(QStringLiteral("u3"), 2));
    // Twelve images in all: u1 is flagged Chinese, u2 watermarked, and u3 is the first with
    // neither flag.
    for (int i = 4; i <= 12; ++i)
        gallery.push_back(image(QStringLiteral("u%1").arg(i), i));
    // Dereferences without a check, so the earphones type must exist in the product type table.
    const AmazonProductTypeInfo type = *amazonProductType(QStringLiteral("earphones"));
    // The title carries a banned phrase, a tab and a trailing newline, and the model text carries
    // "Amazon"; the cells below show each one cleaned.
    const AmazonRow row = AmazonContent::buildCommonFields(
        emptyAmazonRow(), prod, type, QStringLiteral("1688-700000000001"),
        QStringLiteral("Best Selling\tWireless Headphones\n"), QStringLiteral("Line one\nLine two 中文描述"),
        {QStringLiteral("A: 1"), QStringLiteral("B:\t2")}, QStringLiteral("headphones wireless"),
        QStringLiteral("Amazon Wireless Headphones"), gallery);

    // The row keeps all 112 columns of the schema.
    ASSERT_EQ(row.size(), 112);
    EXPECT_EQ(cell(row, "feed_product_type"), QStringLiteral("HEADPHONES"));
    EXPECT_EQ(cell(row, "item_sku"), QStringLiteral("1688-700000000001"));
    EXPECT_EQ(cell(row, "item_name"), QStringLiteral("Wireless Headphones"));
    EXPECT_EQ(cell(row, "model_name"), QStringLiteral("Wireless Headphones"));
    EXPECT_EQ(cell(row, "part_number"), QStringLiteral("700000000001"));
    EXPECT_EQ(cell(row, "model"), QStringLiteral("700000000001"));
    // Line breaks in the description become spaces and the part beyond ASCII is dropped.
    EXPECT_EQ(cell(row, "product_description"), QStringLiteral("Line one Line two"));
    EXPECT_EQ(cell(row, "bullet_point1"), QStringLiteral("A: 1"));
    // The tab inside the bullet becomes a space.
    EXPECT_EQ(cell(row, "bullet_point2"), QStringLiteral("B: 2"));
    EXPECT_EQ(cell(row, "bullet_point3"), QString()); // fewer bullets leave the cells as they were
    // These values depend on the product type, as the necklace test below shows; "over-ear" from
    // the Style attribute becomes "Over Ear".
    EXPECT_EQ(cell(row, "included_components1"), QStringLiteral("Earphones, Charging Cable, User Manual"));
    EXPECT_EQ(cell(row, "generic_keywords"), QStringLiteral("headphones wireless"));
    EXPECT_EQ(cell(row, "dangerous_goods_regulations1"), QStringLiteral("Not Applicable"));
    EXPECT_EQ(cell(row, "headphones_form_factor"), QStringLiteral("Over Ear"));
    EXPECT_EQ(cell(row, "item_type"), QStringLiteral("headphones"));
    // The first clean image leads; the others keep their order; the gallery's last three are cut.
    EXPECT_EQ(cell(row, "main_image_url"), QStringLiteral("u3"));
    EXPECT_EQ(cell(row, "other_image_url1"), QStringLiteral("u1"));
    EXPECT_EQ(cell(row, "other_image_url2"), QStringLiteral("u2"));
    EXPECT_EQ(cell(row, "other_image_url3"), QStringLiteral("u4"));
    // Main plus eight others use nine of the twelve images: u3, then u1, u2 and u4 to u9, so u10
    // to u12 are the three left out.
    EXPECT_EQ(cell(row, "other_image_url8"), QStringLiteral("u9"));
    // No cell may hold a tab or line break, since either would break the tab-separated flat file.
    for (const QString &c : row)
        EXPECT_FALSE(c.contains(QLatin1Char('\t')) || c.contains(QLatin1Char('\n'))) << c.toStdString();
}

TEST(AmazonContent, CommonCellsWithoutConnectivityOrGallery)
{
    AmazonRow preset = emptyAmazonRow();
    setAmazonCell(preset, QStringLiteral("main_image_url"), QStringLiteral("kept"));
    // The preset main image survives an empty gallery, so image cells are written only when images
    // are given.
    const AmazonRow row = AmazonContent::buildCommonFields(preset, {}, *amazonProductType(QStringLiteral("necklaces")),
                                                           QStringLiteral("s"), QStringLiteral("Necklace"), QString(),
                                                           {}, QString(), QStringLiteral("Necklace"), {});
    // The necklace type sets neither a dangerous-goods nor a connectivity value but does fill
    // gem_type.
    EXPECT_EQ(cell(row, "dangerous_goods_regulations1"), QString());
    EXPECT_EQ(cell(row, "connectivity_technology"), QString());
    EXPECT_EQ(cell(row, "main_image_url"), QStringLiteral("kept"));
    EXPECT_EQ(cell(row, "gem_type"), QStringLiteral("No Stone"));
}

// The generator's process-wide cache, emptied by the plain function the cache-invalidate task
// calls. (The cache's own rules are tested with the shared class.)
class AmazonBannedBrandTest : public zd::test::AmazonStoreFixture {};

TEST_F(AmazonBannedBrandTest, TheProcessWideCacheIsClearedByThePlainFunction)
{
    // Starts empty so the first check loads the brand list as it is now, with no brands.
    invalidateAmazonBannedBrandCache();
    EXPECT_FALSE(AmazonContent::isBannedBrand(QStringLiteral("Acme ring"), *db));
    addBrand(QStringLiteral("Acme"));
    // The brand was added after the list was loaded, so the check still misses it.
    EXPECT_FALSE(AmazonContent::isBannedBrand(QStringLiteral("Acme ring"), *db)); // still the cached list
    invalidateAmazonBannedBrandCache();
    // Right after invalidation cachedTerms is unset; the next isBannedBrand call reloads from the
    // store.
    EXPECT_FALSE(amazonBannedBrandCache().cachedTerms());
    EXPECT_TRUE(AmazonContent::isBannedBrand(QStringLiteral("Acme ring"), *db));
    // A brand known only by its Chinese name and aliases counts too.
    addBrand(QString(), u8("极客"), QStringLiteral(R"(["Globex"])"));
    invalidateAmazonBannedBrandCache();
    EXPECT_TRUE(AmazonContent::isBannedBrand(QStringLiteral("GLOBEX ring"), *db));
}
