#include "EbayStoreFixture.h"
#include "listings/common/Utf8Cut.h"
#include "listings/ebay/EbayCSVSchema.h"

#include <gtest/gtest.h>

#include <QSet>

#include <thread>

using namespace zd;
using zd::test::u;

namespace {

struct TextCase {
    const char *input;
    const char *expected;
    friend void PrintTo(const TextCase &c, std::ostream *os) { *os << c.input; }
};

} // namespace

TEST(EbayTables, ColumnsAreTheTemplatesInOrder)
{
    const auto &columns = EBAY_COLUMNS();
    QSet<QString> distinct(columns.begin(), columns.end());
    EXPECT_EQ(distinct.size(), kEbayColumnCount);
    EXPECT_EQ(EBAY_COL_IDX().size(), kEbayColumnCount);
    EXPECT_EQ(colIdx(u("*Action(SiteID=US|Country=US|Currency=USD|Version=1193|CC=UTF-8)")), 0);
    EXPECT_EQ(colIdx(u("CustomLabel")), 1);
    EXPECT_EQ(colIdx(u("*C:Color")), 13);
    EXPECT_EQ(colIdx(u("C:MPN")), 30);
    EXPECT_EQ(colIdx(u("PicURL")), 41);
    EXPECT_EQ(colIdx(u("*Description")), 44);
    EXPECT_EQ(colIdx(u("*StartPrice")), 47);
    EXPECT_EQ(colIdx(u("ShippingProfileName")), 69);
    EXPECT_EQ(colIdx(u("Responsible Person 1 ContactURL")), 96);
    EXPECT_EQ(colIdx(u("C:Upper Material")), 108);
}

TEST(EbayTables, CategoryMap)
{
    const auto &map = EBAY_CATEGORY_MAP();
    EXPECT_EQ(map.size(), 65);
    EXPECT_EQ(ebayCategoryKeys().size(), 65);
    QStringList sizeCategories;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        EXPECT_EQ(it->conditionId, 1500) << it.key().toStdString();
        EXPECT_EQ(it->specific(u("Country/Region of Manufacture")), u("China")) << it.key().toStdString();
        ASSERT_FALSE(it->variationDimensions.isEmpty());
        EXPECT_EQ(it->variationDimensions.front(), u("Color"));
        if (it->variationDimensions.contains(u("Size")))
            sizeCategories << it.key();
        // Every named specific besides the handled ones has a column of its own.
        for (const auto &[name, value] : it->itemSpecifics) {
            if (name != u("Department") && name != u("Type") && name != u("Style") && name != u("Material") &&
                name != u("Country/Region of Manufacture")) {
                EXPECT_TRUE(EBAY_COL_IDX().contains(u("C:") + name)) << name.toStdString();
            }
        }
    }
    EXPECT_EQ(sizeCategories, QStringList{u("fashion belts")});
    EXPECT_TRUE(map.contains(u("SuspendersBracesPostureCor")));
    EXPECT_TRUE(map.contains(u("墨镜")));
    EXPECT_FALSE(map.contains(u("Quartz Watches"))); // exact keys
    const EbayCategoryInfo &sport = map.value(u("sports sunglasses"));
    EXPECT_EQ(sport.ebayCategoryId, 155189);
    EXPECT_EQ(sport.specific(u("Style")), u("Sport"));
    EXPECT_EQ(map.value(u("fashion rings")).variationDimensions, (QStringList{u("Color"), u("Ring Size")}));
    EXPECT_EQ(map.value(u("Earmuffs")).specific(u("Department")), u("Women"));
    EXPECT_EQ(EBAY_CHINESE_VALUE_MAP().size(), 87);
    EXPECT_EQ(EBAY_PROHIBITED_TITLE_PATTERNS().size(), 37u);
}

TEST(EbayTables, FirstUseFromManyThreadsBuildsOneTable)
{
    // Whichever thread comes first builds; everyone sees the same finished table.
    std::vector<const void *> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            seen[i] = &EBAY_PROHIBITED_TITLE_PATTERNS();
            EXPECT_EQ(applyEbayTitlePatterns(u("Wholesale Hat")), u("Hat"));
        });
    for (auto &t : threads)
        t.join();
    for (const void *p : seen)
        EXPECT_EQ(p, seen.front());
}

TEST(EbayTables, DimensionKeysAndChineseText)
{
    for (const char *name : {"Colour", "颜色分类", "Clr", "COLOR"})
        EXPECT_TRUE(isEbayColorKey(u(name))) << name;
    for (const char *name : {"Shoe Sz", "型号", "尺寸", "Ring Size"})
        EXPECT_TRUE(isEbaySizeKey(u(name))) << name;
    for (const char *name : {"尺码", "Style", ""}) {
        EXPECT_FALSE(isEbayColorKey(u(name))) << name;
        EXPECT_FALSE(isEbaySizeKey(u(name))) << name;
    }
    EXPECT_TRUE(containsChineseText(u("红")));
    EXPECT_TRUE(containsChineseText(u("Red 红")));
    EXPECT_FALSE(containsChineseText(u("【】，。（）")));
    EXPECT_FALSE(containsChineseText(u("")));
    EXPECT_FALSE(containsChineseText(u("𠀀"))); // beyond the range, outside the BMP
}

class EbayVariantCleaning : public ::testing::TestWithParam<TextCase> {};

TEST_P(EbayVariantCleaning, Value)
{
    EXPECT_EQ(cleanEbayVariantValue(u(GetParam().input)), u(GetParam().expected));
}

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
    EXPECT_EQ(escapeEbayCSV(u(GetParam().input)), u(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, EbayCsvEscaping,
                         ::testing::Values(TextCase{"plain", "plain"}, TextCase{"a,b", "\"a,b\""},
                                           TextCase{"say \"hi\"", "\"say \"\"hi\"\"\""},
                                           TextCase{"two\nlines", "\"two\nlines\""}, TextCase{"cr\r", "\"cr\r\""},
                                           TextCase{"a;b|c", "a;b|c"}, TextCase{"", ""}));

class EbayTitlePatterns : public ::testing::TestWithParam<TextCase> {};

TEST_P(EbayTitlePatterns, Title)
{
    EXPECT_EQ(applyEbayTitlePatterns(u(GetParam().input)).trimmed(), u(GetParam().expected));
}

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
    const QString title79 = QString(78, QLatin1Char('a')) + QLatin1Char(' ');
    EXPECT_EQ(truncateToBytes(title79, 80), title79);
    const QString chinese30 = QString(30, QChar(u'红'));
    EXPECT_EQ(truncateToBytes(chinese30, 80), QString(26, QChar(u'红')));
    EXPECT_EQ(truncateToBytes(u("abc"), 0), QString());
    EXPECT_EQ(truncateToBytes(QString(), 0), QString());
    EXPECT_EQ(truncateToBytes(u("ab  cd"), 4), u("ab"));
    EXPECT_EQ(truncateToBytes(u("é😀x"), 5), u("é")); // the four-byte emoji does not fit after é
    EXPECT_EQ(truncateToBytes(u("é😀x"), 6), u("é😀"));
}
