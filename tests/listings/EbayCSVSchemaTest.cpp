/*
 * Checks the marketplace's static tables and text helpers. These are the column template and its
 * index lookup, the category map with its item specifics and variation dimensions, and the
 * prohibited-title patterns. The text helpers covered are colour and size key detection, variant
 * value cleaning, CSV cell escaping and byte-limited truncation. Table-driven cases are TextCase
 * values fed to parameterised suites. The last test checks applyEbayTitlePatterns against plain
 * replacement with every pattern, over about two thousand generated inputs.
 */
#include "EbayStoreFixture.h"
#include "listings/common/Utf8Cut.h"
#include "listings/ebay/EbayCSVSchema.h"

#include <gtest/gtest.h>

#include <QSet>

#include <thread>

using namespace zd;
using zd::test::u8;

namespace {

struct TextCase {
    const char *input;
    const char *expected;
    // gtest calls this to print a parameter, so a failing case is named by its input alone.
    friend void PrintTo(const TextCase &c, std::ostream *os) { *os << c.input; }
};

} // namespace

TEST(EbayTables, ColumnsAreTheTemplatesInOrder)
{
    const auto &columns = EBAY_COLUMNS();
    QSet<QString> distinct(columns.begin(), columns.end());
    // A set drops duplicates, so equal sizes mean no column name appears twice; the index map must
    // also have one entry per column.
    EXPECT_EQ(distinct.size(), kEbayColumnCount);
    EXPECT_EQ(EBAY_COL_IDX().size(), kEbayColumnCount);
    // The first header carries the site settings inside its name, and the lookup needs the whole
    // text, asterisk included.
    EXPECT_EQ(colIdx(u8("*Action(SiteID=US|Country=US|Currency=USD|Version=1193|CC=UTF-8)")), 0);
    EXPECT_EQ(colIdx(u8("CustomLabel")), 1);
    EXPECT_EQ(colIdx(u8("*C:Color")), 13);
    EXPECT_EQ(colIdx(u8("C:MPN")), 30);
    EXPECT_EQ(colIdx(u8("PicURL")), 41);
    EXPECT_EQ(colIdx(u8("*Description")), 44);
    EXPECT_EQ(colIdx(u8("*StartPrice")), 47);
    EXPECT_EQ(colIdx(u8("ShippingProfileName")), 69);
    EXPECT_EQ(colIdx(u8("Responsible Person 1 ContactURL")), 96);
    EXPECT_EQ(colIdx(u8("C:Upper Material")), 108);
}

TEST(EbayTables, CategoryMap)
{
    const auto &map = EBAY_CATEGORY_MAP();
    // The map has 65 categories, and ebayCategoryKeys lists the same number.
    EXPECT_EQ(map.size(), 65);
    EXPECT_EQ(ebayCategoryKeys().size(), 65);
    QStringList sizeCategories;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        EXPECT_EQ(it->conditionId, 1500) << it.key().toStdString();
        EXPECT_EQ(it->specific(u8("Country/Region of Manufacture")), u8("China")) << it.key().toStdString();
        // ASSERT stops here, because front() on an empty list would be undefined.
        ASSERT_FALSE(it->variationDimensions.isEmpty());
        EXPECT_EQ(it->variationDimensions.front(), u8("Color"));
        if (it->variationDimensions.contains(u8("Size")))
            sizeCategories << it.key();
        // Every named specific besides the handled ones has a column of its own.
        for (const auto &[name, value] : it->itemSpecifics) {
            // Apart from these five names, any specific named X must have a column called C:X in
            // the template.
            if (name != u8("Department") && name != u8("Type") && name != u8("Style") && name != u8("Material") &&
                name != u8("Country/Region of Manufacture")) {
                EXPECT_TRUE(EBAY_COL_IDX().contains(u8("C:") + name)) << name.toStdString();
            }
        }
    }
    // Only one category asks for a Size dimension.
    EXPECT_EQ(sizeCategories, QStringList{u8("fashion belts")});
    EXPECT_TRUE(map.contains(u8("SuspendersBracesPostureCor")));
    EXPECT_TRUE(map.contains(u8("墨镜")));
    // Keys are matched exactly, so a near spelling of a category is absent.
    EXPECT_FALSE(map.contains(u8("Quartz Watches"))); // exact keys
    const EbayCategoryInfo &sport = map.value(u8("sports sunglasses"));
    EXPECT_EQ(sport.ebayCategoryId, 155189);
    EXPECT_EQ(sport.specific(u8("Style")), u8("Sport"));
    EXPECT_EQ(map.value(u8("fashion rings")).variationDimensions, (QStringList{u8("Color"), u8("Ring Size")}));
    EXPECT_EQ(map.value(u8("Earmuffs")).specific(u8("Department")), u8("Women"));
    EXPECT_EQ(EBAY_CHINESE_VALUE_MAP().size(), 87);
    EXPECT_EQ(EBAY_PROHIBITED_TITLE_PATTERNS().size(), 37u);
}

// Eight threads race on first use. Equal addresses show that a single table was built and shared.
TEST(EbayTables, FirstUseFromManyThreadsBuildsOneTable)
{
    // Whichever thread comes first builds; everyone sees the same finished table.
    std::vector<const void *> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            seen[i] = &EBAY_PROHIBITED_TITLE_PATTERNS();
            // Each thread also uses the table at once; the word Wholesale must already be removed.
            EXPECT_EQ(applyEbayTitlePatterns(u8("Wholesale Hat")), u8("Hat"));
        });
    for (auto &t : threads)
        t.join();
    for (const void *p : seen)
        EXPECT_EQ(p, seen.front());
}

TEST(EbayTables, DimensionKeysAndChineseText)
{
    // Spelling, abbreviation, case and Chinese variants all count as colour keys.
    for (const char *name : {"Colour", "颜色分类", "Clr", "COLOR"})
        EXPECT_TRUE(isEbayColorKey(u8(name))) << name;
    for (const char *name : {"Shoe Sz", "型号", "尺寸", "Ring Size"})
        EXPECT_TRUE(isEbaySizeKey(u8(name))) << name;
    // 尺码 counts as neither kind of key, and neither does the empty string.
    for (const char *name : {"尺码", "Style", ""}) {
        EXPECT_FALSE(isEbayColorKey(u8(name))) << name;
        EXPECT_FALSE(isEbaySizeKey(u8(name))) << name;
    }
    EXPECT_TRUE(containsChineseText(u8("红")));
    EXPECT_TRUE(containsChineseText(u8("Red 红")));
    // Fullwidth brackets and punctuation alone do not make a text Chinese.
    EXPECT_FALSE(containsChineseText(u8("【】，。（）")));
    EXPECT_FALSE(containsChineseText(u8("")));
    EXPECT_FALSE(containsChineseText(u8("𠀀"))); // beyond the range, outside the BMP
}

class EbayVariantCleaning : public ::testing::TestWithParam<TextCase> {};

TEST_P(EbayVariantCleaning, Value)
{
    EXPECT_EQ(cleanEbayVariantValue(u8(GetParam().input)), u8(GetParam().expected));
}

// Whitespace alone gives Other, and Chinese colour names come out in English. Slashes, brackets,
// ampersands and equals signs turn into spaces. Long values are cut to 65 characters and then
// trimmed: 70 digits keep the first 65, while 64 digits followed by a space keep 64, because the
// cut leaves a trailing space.
INSTANTIATE_TEST_SUITE_P(
    Cases, EbayVariantCleaning,
    ::testing::Values(TextCase{"   \n ", "Other"}, TextCase{"红色", "Red"}, TextCase{" 红色 ", "Red"},
                      TextCase{"Red丨红色", "Red"}, TextCase{"红色丨蓝色", "Blue"}, TextCase{"红色|Blue|Green", "Blue"},
                      TextCase{"Navy/Blue", "Navy Blue"}, TextCase{"Rose (Gold)", "Rose Gold"},
                      TextCase{"[红色-大号] extra text", "Other"}, TextCase{"[Red - XL]more", "Red XL"},
                      TextCase{"均码", "One Size"}, TextCase{"红色L码", "L"}, TextCase{"A&B=C", "A B C"},
                      TextCase{"|", "|"}, TextCase{"a|", "a|"}, // one piece: the text stays as it is
                      TextCase{"0123456789012345678901234567890123456789012345678901234567890123456789",
                               "01234567890123456789012345678901234567890123456789012345678901234"},
                      TextCase{"0123456789012345678901234567890123456789012345678901234567890123 56789",
                               "0123456789012345678901234567890123456789012345678901234567890123"}));

class EbayCsvEscaping : public ::testing::TestWithParam<TextCase> {};

TEST_P(EbayCsvEscaping, Cell)
{
    EXPECT_EQ(escapeEbayCSV(u8(GetParam().input)), u8(GetParam().expected));
}

// A cell is quoted when it holds a comma, a quote, LF or CR, and inner quotes are doubled.
// Semicolons and pipes stay bare, and an empty cell stays empty.
INSTANTIATE_TEST_SUITE_P(Cases, EbayCsvEscaping,
                         ::testing::Values(TextCase{"plain", "plain"}, TextCase{"a,b", "\"a,b\""},
                                           TextCase{"say \"hi\"", "\"say \"\"hi\"\"\""},
                                           TextCase{"two\nlines", "\"two\nlines\""}, TextCase{"cr\r", "\"cr\r\""},
                                           TextCase{"a;b|c", "a;b|c"}, TextCase{"", ""}));

class EbayTitlePatterns : public ::testing::TestWithParam<TextCase> {};

TEST_P(EbayTitlePatterns, Title)
{
    // The result is trimmed before comparing, since removing a phrase can leave outer spaces that
    // these cases do not pin down.
    EXPECT_EQ(applyEbayTitlePatterns(u8(GetParam().input)).trimmed(), u8(GetParam().expected));
}

// Listed phrases, yuan prices with their ranges, fullwidth brackets and runs of empty comma pieces
// go away. The first case shows that a phrase may be rewritten rather than dropped: Anti Blue
// Light becomes blue light.
INSTANTIATE_TEST_SUITE_P(Cases, EbayTitlePatterns,
                         ::testing::Values(TextCase{"Anti Blue Light Glasses Hot Selling", "blue light Glasses"},
                                           TextCase{"¥12.5 【Silk】 Scarf", "Silk Scarf"},
                                           TextCase{"Wholesale, , Red Scarf", "Red Scarf"},
                                           TextCase{"Find Similar Items Myopia Glasses for Vision", "Glasses"},
                                           TextCase{"Anti-Theft Backpack Drop Shipping Factory Direct", "Backpack"},
                                           TextCase{"Red-Sole Shoes AJ 1 Air Jordan Style", "Shoes Style"},
                                           TextCase{"Manufacturer's Direct New Arrival Hat Customized", "Hat"},
                                           TextCase{"Amazonia Hat", "Amazonia Hat"}, // whole words only
                                           TextCase{"Short-sightedness Presbyopic NearSighted frames", "frames"},
                                           TextCase{"Belt ¥10-20 ¥30 Black", "Belt Black"}));

TEST(EbayByteCut, CutsAtCharacterStartsAndTrimsOnlyWhenCut)
{
    // 79 one-byte characters fit in 80 bytes, so nothing is cut and the trailing space stays.
    const QString title79 = QString(78, QLatin1Char('a')) + QLatin1Char(' ');
    EXPECT_EQ(truncateToBytes(title79, 80), title79);
    const QString chinese30 = QString(30, QChar(u'红'));
    // 红 takes three UTF-8 bytes: 26 × 3 = 78 fits in 80, while 27 would need 81.
    EXPECT_EQ(truncateToBytes(chinese30, 80), QString(26, QChar(u'红')));
    // A zero-byte limit gives an empty string, whatever the input.
    EXPECT_EQ(truncateToBytes(u8("abc"), 0), QString());
    EXPECT_EQ(truncateToBytes(QString(), 0), QString());
    // Four bytes give "ab  ", which is trimmed to ab because a cut happened.
    EXPECT_EQ(truncateToBytes(u8("ab  cd"), 4), u8("ab"));
    // é takes two bytes and the emoji four, so 2 + 4 = 6 exceeds 5, and the emoji is dropped whole
    // rather than split.
    EXPECT_EQ(truncateToBytes(u8("é😀x"), 5), u8("é")); // the four-byte emoji does not fit after é
    EXPECT_EQ(truncateToBytes(u8("é😀x"), 6), u8("é😀"));
}

// The one search that lets a text without any match through unchanged, and the words an ASCII
// text must hold for each pattern to run, agree with applying every pattern in turn, for texts
// that each pattern matches and for texts none matches.
TEST(EbayTitlePatternScreen, AgreesWithEveryPatternInTurn)
{
    // 44 texts, covering a match for each pattern, near misses, odd spacing and comma runs, and
    // non-ASCII text.
    const char *texts[] = {"Myopia glasses",
                           "short-sighted",
                           "NearSightedness aid",
                           "presbyopic",
                           "astigmatism",
                           "hyperopia",
                           "farsighted",
                           "longsightedness",
                           "for  eyesight",
                           "anti radiation",
                           "Anti-Blue-Light Shades",
                           "Number One Selling",
                           "cross-border",
                           "anti theft bag",
                           "WHOLESALE",
                           "drop shipping",
                           "factory-direct",
                           "manufacturer's ready-made",
                           "new arrival",
                           "foreign trade",
                           "for export",
                           "advertising",
                           "Customized",
                           "Find Similar Items Hat",
                           "Hat Find Similar",
                           "¥ 12.5~15 shoes",
                           "【Hat】 [new]",
                           "red-soled",
                           "amazon",
                           "Yeezy",
                           "air jordan",
                           "AJ11",
                           "TikTok",
                           "Xinjiang cotton",
                           "a, ,b",
                           " ,lead, ",
                           "two  spaces",
                           "Cowhide",
                           "Material",
                           "Frame Material",
                           "3.5 cm",
                           "",
                           "中文 材质",
                           "sunglasses for men"};
    // Each text alone, every two of them joined (several patterns at once, and matches that
    // only form once a word between them is gone), and each in upper case.
    QStringList inputs;
    // Each text is used alone, upper-cased, and joined with each of the 44 (itself included),
    // giving 44 × 46 = 2024 inputs; the six below bring the total to 2030.
    for (const char *text : texts) {
        inputs.append(u8(text));
        inputs.append(u8(text).toUpper());
        for (const char *other : texts)
            inputs.append(u8(text) + QLatin1Char(' ') + u8(other));
    }
    // These place a removable word between the halves of another phrase, or use tab, vertical tab,
    // form feed and CR as whitespace.
    inputs << u8("new wholesale arrival") << u8("hot Wholesale selling") << u8("air wholesale jordan")
           << u8("a,wholesale, b") << u8("\tHat\v") << u8("Hat\f\rcap");
    for (const QString &text : inputs) {
        QString expected = text;
        // Patterns are applied in list order to the running result, so each later pattern sees the
        // earlier removals.
        for (const EbayTitlePattern &p : EBAY_PROHIBITED_TITLE_PATTERNS())
            expected.replace(p.pattern, p.replacement);
        EXPECT_EQ(applyEbayTitlePatterns(text), expected) << text.toStdString();
    }
}
