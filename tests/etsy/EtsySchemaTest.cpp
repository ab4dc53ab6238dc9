/*
 * Table-driven tests for three lookups on an Etsy category: whether it is brand-safe, which
 * taxonomy path it maps to, and which mismatch reason, if any, a Chinese or English title raises
 * against it. Each test walks a static array of cases, passes the UTF-8 literals through u8 to the
 * function under test, and streams the inputs into the failure message so a failing row names
 * itself. The tests share no state.
 */
#include "etsy/EtsySchema.h"
#include "support/TestPrinters.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

using namespace zd;
using zd::test::u8;

namespace {

TEST(EtsySchema, BrandSafeCategoriesInAnyCaseWithStrayBlanksOrRunTogether)
{
    // Matching folds case, trims outer blanks and also accepts the category with its spaces
    // removed. So "hairclips" and "phone  cases" with a doubled space both pass, while a tab
    // between the words or the singular "hair clip" fails.
    const struct {
        const char *category;
        bool safe;
    } cases[] = {
        {"hair clips", true},
        {"Hair Clips ", true},
        {"HAIR CLIPS", true},
        {"hairclips", true},
        {"chains lanyards", true},
        {"chainslanyards", true},
        {" phone cases", true},
        {"\tSneakers\n", true},
        {"Phone Case", true},
        {"iron-ons", true},
        {"Toys", false},
        {"", false},
        {"   ", false},
        {"hair\tclips", false},
        {"hair clip", false},
        {"phone  cases", true},
        {"fashion necklaces x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(etsyIsBrandSafeCategory(u8(c.category)), c.safe) << c.category;
}

TEST(EtsySchema, TaxonomyPathByLowerCaseThenBlankFreeKeyElseTheCategoryAsGiven)
{
    // The path lookup is stricter than the brand-safe check. A two-word key with a stray blank
    // comes back unchanged, because neither its lower-cased form nor its blank-free form is a key.
    // A one-word key with a stray blank maps, because its blank-free form is the key itself. A
    // category without an entry, the empty one included, is returned as given.
    const struct {
        const char *category;
        const char *path;
    } cases[] = {
        {"Phone Case", "Accessories > Phone Cases"},
        {"HAIR CLIPS", "Accessories > Hair Accessories > Hair Clips"},
        {"boho anklets", "Jewelry > Anklets"},
        {"beads ", "Craft Supplies & Tools > Beads"}, // a one-word key behind a stray blank
        {" Candles", "Home & Living > Candles"},
        {" phone cases", " phone cases"}, // two words with a stray blank: unchanged
        {"hair clips ", "hair clips "},
        {"Sneakers", "Sneakers"}, // brand-safe without an entry
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(etsyTaxonomyPath(u8(c.category)), u8(c.path)) << c.category;
}

TEST(EtsySchema, TitlesThatContradictTheirCategory)
{
    // Each expected reason is the exact text the function returns, shared by every case of its
    // rule.
    const char *hair = "hair category vs bedding/home textile title";
    const char *phone = "phone category vs home/furniture/appliance title";
    const char *craft = "craft/notion category vs appliance/vehicle/major electronics title";
    const char *shoe = "shoe accessory category vs non-footwear title";
    const char *pet = "pet category vs human apparel title";
    const char *candle = "candle/fragrance category vs lighting-only title";
    const char *storage = "storage category vs food/beverage title";
    const char *disposable = "disposable category vs appliance/electronics title";
    // A rule fires on the trimmed, case-folded category and either title. Category membership is
    // exact, so "hairclips" and "beanies" raise nothing. The cases also pin word handling: for the
    // pet rule a garment word must end at a non-word character, so "womens dressing" stays quiet.
    // The storage rule matches plain substrings, so "twine" trips it.
    const struct {
        const char *category;
        const char *titleZh;
        const char *titleEn;
        const char *reason; // nullptr: none
    } cases[] = {
        {"hair clips", "四件套 发夹", "Pearl clip", hair},
        {" Hair Clips\n", "", "DUVET COVER", hair}, // trimmed key, either title, any case
        {"hairclips", "四件套", "", nullptr},       // rules take members only as stored
        {"beanies", "四件套", "duvet", nullptr},    // in no rule's set
        {"phone cases", "电视机壳", "", nullptr},   // 电视机 followed by 壳 does not count
        {"phone cases", "电视机 remote holder", "", phone},
        {"phone case", "", "Sofa cushion phone stand", phone},
        {"beads", "笔记本电脑包 charm", "", nullptr},
        {"beads", "笔记本电脑 stand", "", craft},
        {"zippers", "电动车钥匙扣", "", nullptr},
        {"zippers", "电动车", "", craft},
        {"shoe charms", "", "Mini Refrigerator Magnet", shoe},
        {"insoles", "", "Gaming  Laptop cooling pad", shoe},
        {"pet collars", "", "Womens Dress Collar", pet},
        {"pet collars", "", "Women's Blazer for dogs", pet},
        {"pet collars", "", "womens dressing", nullptr}, // the garment word runs on
        {"pet collars", "", "Women's Suits", nullptr},
        {"pet toys", "", "Womens Dress\u0301 toy", nullptr}, // a mark is a word character
        {"candles", "", "LED strip candle light", nullptr},  // the scent words save it
        {"candles", "", "LED strip light 5m", candle},
        {"home fragrance", "台灯", "", candle},
        {"home fragrance", "台灯蜡", "", nullptr},
        {"storage", "", "Wine Rack Organizer", storage},
        {"storage", "", "twine basket", storage}, // no word boundaries in this pattern
        {"disposable masks", "无人机", "", disposable},
        {"disposable masks", "", "cotton mask", nullptr},
    };
    for (const auto &c : cases) {
        // A null reason in the table means the function must return nullopt. Otherwise the
        // optional must hold exactly that text.
        const std::optional<QString> reason =
            etsyCategoryTitleMismatchReason(u8(c.category), u8(c.titleZh), u8(c.titleEn));
        EXPECT_EQ(reason, c.reason ? std::optional<QString>(u8(c.reason)) : std::nullopt)
            << c.category << " / " << c.titleZh << " / " << c.titleEn;
    }
}

} // namespace
