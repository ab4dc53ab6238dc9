#include "sourcing/SuspiciousKeywords.h"

#include <gtest/gtest.h>

using zd::SuspiciousKeywords;

namespace {

struct PatternCase {
    const char *name;
    QString title;
    int row; // 1-based row of the pattern table that decides, 0 for none
    friend void PrintTo(const PatternCase &c, std::ostream *os) { *os << c.name; }
};

class SuspiciousKeywordCases : public ::testing::TestWithParam<PatternCase> {};

TEST_P(SuspiciousKeywordCases, FirstMatchingRow)
{
    const PatternCase &c = GetParam();
    const auto reason = SuspiciousKeywords::firstMatch(c.title);
    if (c.row == 0) {
        EXPECT_FALSE(reason.has_value()) << reason->toStdString();
    } else {
        ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(*reason, SuspiciousKeywords::patterns()[c.row - 1].reason);
    }
}

QString u(const char16_t *text)
{
    return QString::fromUtf16(text);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, SuspiciousKeywordCases,
    ::testing::Values(
        PatternCase{"BrandAdjacentInsidePhrase", u(u"夏季新款同款女装"), 1},
        PatternCase{"AuthorisedWord", u(u"官方授权旗舰"), 1}, PatternCase{"LuxuryWord", u(u"大牌平替手提包"), 2},
        PatternCase{"ExportSurplus", u(u"外贸尾单 连衣裙"), 2},
        PatternCase{"EarlierRowWinsOverLater", u(u"明星同款 大牌"), 1},
        PatternCase{"InfluencerLowerCaseIns", u(u"ins风 杯子"), 4},
        PatternCase{"InsInCapitalsIsNotTheKeyword", u(u"INS风 杯子"), 0},
        PatternCase{"InsCapitalInitial", u(u"Ins风 杯子"), 0}, PatternCase{"KoreanStyle", u(u"韩版 外套"), 4},
        PatternCase{"StandaloneLV", u(u"LV"), 3}, PatternCase{"LowerCaseBetweenSpaces", u(u"新款 lv 包"), 3},
        PatternCase{"MixedCaseInBrackets", u(u"包包(Lv)"), 3}, PatternCase{"CodeBeforeIdeograph", u(u"LV包"), 0},
        PatternCase{"CodeAfterIdeograph", u(u"包LV"), 0}, PatternCase{"InsideLongerWord", u(u"CCTV 同步"), 0},
        PatternCase{"DigitAttached", u(u"MK2 手表"), 0}, PatternCase{"FullWidthDigitAttached", u(u"１LV"), 0},
        PatternCase{"SuperscriptTwoIsNoWordCharacter", u(u"MK²"), 3},
        PatternCase{"CircledTwoIsNoWordCharacter", u(u"②YSL"), 3},
        PatternCase{"CombiningMarkAttached", u(u"LV\u0301 包"), 0},
        PatternCase{"ZeroWidthJoinerAttached", u(u"LV\u200D"), 0},
        PatternCase{"ZeroWidthNonJoinerBefore", u(u"\u200CGG"), 0}, PatternCase{"UnderscoreAttached", u(u"tb_shop"), 0},
        PatternCase{"HyphenIsABoundary", u(u"YSL-款"), 3}, PatternCase{"ThreeLetterCodeAtEnd", u(u"口红 ysl"), 3},
        PatternCase{"EmptyTitle", QString(), 0}, PatternCase{"CleanTitle", u(u"纯棉T恤 男 夏季"), 0}));

} // namespace
