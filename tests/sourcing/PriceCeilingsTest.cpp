/*
 * Tests PriceCeilings: the price ceiling picked for a category, the grade of a price against a
 * ceiling, and which category and title pairs count as inherently safe. Each test is a table of
 * inputs with the expected result, reported by input on failure.
 */
#include "sourcing/PriceCeilings.h"

#include <gtest/gtest.h>

#include <limits>

using zd::CheckResult;
using zd::PriceCeilings;

namespace {

TEST(PriceCeilings, CategoryCeilingsFollowTableOrder)
{
    // Matching ignores case ("Digital watches" gets the watch value) and the first matching row
    // decides, so "Mechanical Watches" gets 200 while other watch categories get 150; an empty,
    // unlisted or Chinese category gets the default 80.
    const struct {
        const char *category;
        double ceiling;
    } cases[] = {
        {"Mechanical Watches", 200},
        {"Quartz Watches", 150},
        {"Digital watches", 150},
        {"Watches", 150},
        {"Smart watches", 150},
        {"Earrings", 80},
        {"Finger rings", 80},
        {"Women's Handbags", 200},
        {"Hair Accessories", 40},
        {"Socks", 30},
        {"Sports sunglasses", 120},
        {"", 80},
        {"Kitchen", 80},
        {"Necklace", 100},
        {"Neckties", 50},
        {"手表", 80},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PriceCeilings::ceiling(QString::fromUtf8(c.category)), c.ceiling) << c.category;
}

TEST(PriceCeilings, GradeAgainstCeiling)
{
    // With a ceiling of 80, prices up to and including 80 pass, the Warn band runs from just above
    // 80 through 120, and anything above fails. Zero passes, while both infinities and NaN fail
    // instead of passing a comparison by accident.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double price;
        CheckResult grade;
    } cases[] = {
        {80, CheckResult::Pass},     {0, CheckResult::Pass},
        {80.01, CheckResult::Warn},  {120, CheckResult::Warn},
        {120.01, CheckResult::Fail}, {inf, CheckResult::Fail},
        {-inf, CheckResult::Fail},   {std::numeric_limits<double>::quiet_NaN(), CheckResult::Fail},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PriceCeilings::grade(c.price, 80), c.grade) << c.price;
}

TEST(PriceCeilings, InherentlySafeCategories)
{
    // Matching looks for keywords inside the text and ignores case, so "lace" in Necklace, "blank"
    // in Blankets and "KEYchain" in a title are enough. The Chinese word for phone case is not
    // matched, and category and title joined with one space make "phone case".
    const struct {
        const char *category;
        const char *title;
        bool safe;
    } cases[] = {
        {"Phone Cases", "", true},
        {"", "钥匙扣 KEYchain 挂件", true},
        {"Customized gifts", "", true},
        {"Necklace", "", true}, // holds "lace"
        {"Blankets", "", true}, // holds "blank"
        {"Watches", "男士石英手表", false},
        {"手机壳", "硅胶手机壳", false},
        {"phone", "case", true}, // category and title are joined by one space
    };
    for (const auto &c : cases)
        EXPECT_EQ(PriceCeilings::isInherentlySafeCategory(QString::fromUtf8(c.category), QString::fromUtf8(c.title)),
                  c.safe)
            << c.category << " / " << c.title;
}

} // namespace
