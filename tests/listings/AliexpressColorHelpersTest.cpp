// Colour families, size values and colour lists of the AliExpress sheets.
#include "listings/aliexpress/AliexpressColorHelpers.h"
#include "support/TestPrinters.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

using zd::AliexpressColorHelpers;
using zd::test::u8;

namespace {

TEST(AliexpressColorHelpers, TableSizes)
{
    // The table holds 47 entries; the first and last needles pin its order.
    EXPECT_EQ(AliexpressColorHelpers::colorTable().size(), 47u);
    EXPECT_EQ(AliexpressColorHelpers::colorTable().front().needle, QStringLiteral("dark gr"));
    EXPECT_EQ(AliexpressColorHelpers::colorTable().back().needle, u8("彩"));
}

// No text or empty text gives MULTI, or 多色 on ChainsLanyards. ChainsLanyards answers Black with 黑色
// but leaves Beige as it is. Dresses keeps "wine red" as given. Elsewhere the text is folded to a
// family, so "RED WINE" gives "wine red" and 浅蓝 gives Blue.
TEST(AliexpressColorHelpers, ColourFamilies)
{
    struct Case {
        std::optional<QString> text;
        std::optional<QString> sheet;
        QString family;
    };
    const QString chains = QStringLiteral("ChainsLanyards");
    const Case cases[] = {
        {std::nullopt, std::nullopt, QStringLiteral("MULTI")},
        {QString(), std::nullopt, QStringLiteral("MULTI")},
        {std::nullopt, chains, u8("多色")},
        {QString(), chains, u8("多色")},
        {QStringLiteral("Black"), chains, u8("黑色")},
        {QStringLiteral("Beige"), chains, QStringLiteral("Beige")},
        {QStringLiteral("Dark grey"), std::nullopt, QStringLiteral("Dark Grey")},
        {QStringLiteral("wine red"), QStringLiteral("Dresses"), QStringLiteral("wine red")},
        {QStringLiteral("Golden red"), std::nullopt, QStringLiteral("Red")},
        {QStringLiteral("navy blue"), std::nullopt, QStringLiteral("Navy Blue")},
        {QStringLiteral("skin tone"), std::nullopt, QStringLiteral("White")},
        {u8("透明"), std::nullopt, QStringLiteral("MULTI")},
        {u8("浅蓝"), std::nullopt, QStringLiteral("Blue")},
        {u8("Khaki 卡其"), chains, u8("灰")},
        {QStringLiteral("RED WINE"), std::nullopt, QStringLiteral("wine red")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(AliexpressColorHelpers::findClosestColorFamily(c.text, c.sheet), c.family);
    }
}

// Empty, blank and "(free)" give nothing. Shirts and CasualPants take the General- prefix; other
// sheets take Regular-. AroPants writes XL sizes as 1XL to 4XL, while Dresses spells them out up
// to XXXL and then uses 5XL. Words around the size are dropped, and one-size words become Free
// size-One Size. 110 and 0110 are child sizes, while 60 to 180 and 42 stay Regular. M/38 keeps the
// M, but 38/M is kept whole.
TEST(AliexpressColorHelpers, SizeValues)
{
    struct Case {
        const char *size;
        const char *sheet;
        const char *value;
    };
    const Case cases[] = {
        {"", "Dresses", ""},
        {"   ", "Dresses", ""},
        {"(free)", "Dresses", ""},
        {"m", "Dresses", "Regular-M"},
        {"m", "Shirts", "General-M"},
        {"xs", "CasualPants", "General-XS"},
        {"XL", "Dresses", "Regular-XL"},
        {"XL", "AroPants", "Regular-1XL"},
        {"2XL", "Dresses", "Regular-XXL"},
        {"xxl", "AroPants", "Regular-2XL"},
        {"3xl", "Dresses", "Regular-XXXL"},
        {"XXXL", "AroPants", "Regular-3XL"},
        {"5XL", "Dresses", "Regular-5XL"},
        {"XXXXXL", "Dresses", "Regular-5XL"},
        {"XXXXL", "AroPants", "Regular-4XL"},
        {"XL size", "Dresses", "Regular-XL"},
        {"XL Size.", "Dresses", "Regular-XL"},
        {"Size M", "Dresses", "Regular-M"},
        {"L (fits 60-70kg)", "Dresses", "Regular-L"},
        {"M comes with belt", "Dresses", "Regular-M"},
        {"S version", "Dresses", "Regular-S"},
        {"One Size", "Dresses", "Free size-One Size"},
        {"onesize", "Dresses", "Free size-One Size"},
        {"OS", "Dresses", "Free size-One Size"},
        {"Universal", "Dresses", "Free size-One Size"},
        {"One size fits all", "Dresses", "Free size-One Size"},
        {"Regular-M", "Dresses", "Regular-M"},
        {"General-XL", "Shirts", "General-XL"},
        {"Child size-110", "Dresses", "Child size-110"},
        {"110", "Dresses", "Child size-110"},
        {"0110", "Dresses", "Child size-110"},
        {"60", "Dresses", "Regular-60"},
        {"75", "Dresses", "Regular-75"},
        {"180", "Dresses", "Regular-180"},
        {"42", "Dresses", "Regular-42"},
        {"M/38", "Dresses", "Regular-M"},
        {"38/M", "Dresses", "Regular-38/M"},
        {"  L  ", "Dresses", "Regular-L"},
        {"Size XL size", "AroPants", "Regular-1XL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(AliexpressColorHelpers::mapToAESize(u8(c.size), QString::fromLatin1(c.sheet)), u8(c.value));
    }
}

// Parts split at commas and semicolons. Each variant is the part's first word and its family. A
// part whose first word repeats one already taken, ignoring case, is dropped, so "red wine" after
// Red adds nothing. Brackets, "?" and empty parts add nothing.
TEST(AliexpressColorHelpers, ColourVariantsOfASpecification)
{
    using V = AliexpressColorHelpers::ColorVariant;
    struct Case {
        const char *spec;
        std::vector<V> variants;
    };
    const Case cases[] = {
        {"", {}},
        {"Black,White,black", {{"Black", "Black"}, {"White", "White"}}},
        {"[Red]?", {{"Red", "Red"}}},
        {"Red; Dark Grey; red wine", {{"Red", "Red"}, {"Dark", "MULTI"}}},
        {"Navy  Blue shirt, Pink;", {{"Navy", "Navy Blue"}}},
        {" ; ;", {}},
        {"Pink  [XL], Sky blue", {{"Pink", "Pink"}, {"Sky", "SKY BLUE"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(AliexpressColorHelpers::parseColorVariantsFromSpec(u8(c.spec)), c.variants);
    }
}

} // namespace
