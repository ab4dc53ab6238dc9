/*
 * Tests SuspiciousKeywords::firstMatch, which scans a title against an ordered pattern table and
 * returns the reason of the first row that matches. Each parameter names a case, a title and the
 * 1-based row expected to decide, so the expected reason is read from patterns() instead of being
 * repeated here. The cases pin which characters count as word characters around short brand codes.
 */
#include "sourcing/SuspiciousKeywords.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

using zd::SuspiciousKeywords;
using zd::test::u8;

namespace {

struct PatternCase {
    const char *name;
    QString title;
    // 1-based so that 0 can mean no match.
    int row; // 1-based row of the pattern table that decides, 0 for none
    // gtest uses PrintTo to show a parameter in failure output, here just the case name.
    friend void PrintTo(const PatternCase &c, std::ostream *os) { *os << c.name; }
};

class SuspiciousKeywordCases : public ::testing::TestWithParam<PatternCase> {};

TEST_P(SuspiciousKeywordCases, FirstMatchingRow)
{
    const PatternCase &c = GetParam();
    const auto reason = SuspiciousKeywords::firstMatch(c.title);
    if (c.row == 0) {
        // gtest builds the message only when the check fails, which is exactly when reason holds a
        // value.
        EXPECT_FALSE(reason.has_value()) << reason->toStdString();
    } else {
        ASSERT_TRUE(reason.has_value());
        // row - 1 turns the 1-based row into an index.
        EXPECT_EQ(*reason, SuspiciousKeywords::patterns()[c.row - 1].reason);
    }
}

// Row 1 beats row 2 when both words appear. Row 4 matches lower-case "ins" only, while codes in
// row 3 match in any case. A code must stand between non-word characters: ideographs, ASCII and
// full-width digits, combining marks, zero-width joiners and underscores attach to it, while
// spaces, brackets, hyphens, superscript two and circled two do not.
INSTANTIATE_TEST_SUITE_P(
    Titles, SuspiciousKeywordCases,
    ::testing::Values(
        PatternCase{"BrandAdjacentInsidePhrase", u8("夏季新款同款女装"), 1},
        PatternCase{"AuthorisedWord", u8("官方授权旗舰"), 1}, PatternCase{"LuxuryWord", u8("大牌平替手提包"), 2},
        PatternCase{"ExportSurplus", u8("外贸尾单 连衣裙"), 2},
        PatternCase{"EarlierRowWinsOverLater", u8("明星同款 大牌"), 1},
        PatternCase{"InfluencerLowerCaseIns", u8("ins风 杯子"), 4},
        PatternCase{"InsInCapitalsIsNotTheKeyword", u8("INS风 杯子"), 0},
        PatternCase{"InsCapitalInitial", u8("Ins风 杯子"), 0}, PatternCase{"KoreanStyle", u8("韩版 外套"), 4},
        PatternCase{"StandaloneLV", u8("LV"), 3}, PatternCase{"LowerCaseBetweenSpaces", u8("新款 lv 包"), 3},
        PatternCase{"MixedCaseInBrackets", u8("包包(Lv)"), 3}, PatternCase{"CodeBeforeIdeograph", u8("LV包"), 0},
        PatternCase{"CodeAfterIdeograph", u8("包LV"), 0}, PatternCase{"InsideLongerWord", u8("CCTV 同步"), 0},
        PatternCase{"DigitAttached", u8("MK2 手表"), 0}, PatternCase{"FullWidthDigitAttached", u8("１LV"), 0},
        PatternCase{"SuperscriptTwoIsNoWordCharacter", u8("MK²"), 3},
        PatternCase{"CircledTwoIsNoWordCharacter", u8("②YSL"), 3},
        PatternCase{"CombiningMarkAttached", u8("LV\u0301 包"), 0},
        PatternCase{"ZeroWidthJoinerAttached", u8("LV\u200D"), 0},
        PatternCase{"ZeroWidthNonJoinerBefore", u8("\u200CGG"), 0}, PatternCase{"UnderscoreAttached", u8("tb_shop"), 0},
        PatternCase{"HyphenIsABoundary", u8("YSL-款"), 3}, PatternCase{"ThreeLetterCodeAtEnd", u8("口红 ysl"), 3},
        PatternCase{"EmptyTitle", QString(), 0}, PatternCase{"CleanTitle", u8("纯棉T恤 男 夏季"), 0}));

} // namespace
