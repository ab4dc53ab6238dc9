/*
 * Tests the zd::text helpers: number formatting and strict parsing that must not follow the C
 * locale, grapheme counting and cutting, canonical containment and lower-casing, trimming, UUID
 * casing, strict UTF-8 decoding, and ICU-style word boundaries in regexes. Tests that change the C
 * locale save it first and restore it afterwards. inBothLocales runs the same checks under "C" and
 * under a locale that writes a decimal comma.
 */
#include "core/text/Text.h"

#include <gtest/gtest.h>

#include <QTextBoundaryFinder>

#include <clocale>
#include <cmath>
#include <limits>
#include <tuple>

using namespace zd::text;

TEST(Text, FormatDoubleIsShortestWithFraction)
{
    // Whole values keep ".0", fractions take the shortest digits that round-trip (1/3 gives
    // sixteen 3s), 1e-5 and 1e16 switch to an exponent with at least two digits, and negative zero
    // keeps its sign.
    const std::pair<double, const char *> cases[] = {
        {15.0, "15.0"},
        {2.5, "2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-3.0, "-3.0"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {15.99, "15.99"},
        {1e-5, "1e-05"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {123456789012.0, "123456789012.0"},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(formatDouble(value), QString::fromLatin1(expected)) << expected;
    EXPECT_EQ(formatDouble(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("nan"));
}

TEST(Text, FormatDoubleIgnoresTheProcessLocale)
{
    // A null argument only queries the locale. The name is copied because the returned pointer may
    // be overwritten by the next setlocale call.
    const char *old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_EQ(formatDouble(15.99), QStringLiteral("15.99"));
    // This line is reached only when no skip happened; a failed EXPECT does not return, so the
    // locale is still restored.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Text, GraphemesCountUserPerceivedCharacters)
{
    const QString family = QStringLiteral("👨‍👩‍👧"); // one cluster, several code points
    const QString decomposed = QStringLiteral("e\u0301");
    // The joined family cluster, e plus a combining acute, "a" and "b" give 4 clusters.
    EXPECT_EQ(graphemeCount(family + decomposed + QStringLiteral("ab")), 4);
    // The prefix counts whole clusters, so 2 keeps every code point of the first two.
    EXPECT_EQ(graphemePrefix(family + decomposed + QStringLiteral("ab"), 2), family + decomposed);
    EXPECT_EQ(graphemePrefix(QStringLiteral("中文字"), 2), QStringLiteral("中文"));
    EXPECT_EQ(graphemePrefix(QStringLiteral("abc"), 10), QStringLiteral("abc"));
    EXPECT_EQ(graphemePrefix(QStringLiteral("abc"), 0), QString());
    EXPECT_EQ(graphemeCount(QString()), 0);
    EXPECT_EQ(graphemeSuffix(QStringLiteral("ab") + decomposed + family, 2), decomposed + family);
    EXPECT_EQ(graphemeSuffix(QStringLiteral("中文字"), 2), QStringLiteral("文字"));
    EXPECT_EQ(graphemeSuffix(QStringLiteral("abc"), 10), QStringLiteral("abc"));
    EXPECT_EQ(graphemeSuffix(QStringLiteral("abc"), 0), QString());
}

// ASCII texts are counted without the boundary finder; every pair of ASCII characters, and runs
// of line breaks, count as the finder counts them.
TEST(Text, AsciiGraphemesCountAsTheBoundaryFinderCounts)
{
    // Reference count: each move to a next boundary after the start is one cluster, and -1 ends
    // the loop, so "ab" gives 2.
    const auto finderCount = [](const QString &text) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype count = 0;
        while (finder.toNextBoundary() != -1)
            ++count;
        return count;
    };
    // All 128 by 128 ASCII pairs; ASSERT stops at the first mismatch so a failure prints once.
    for (char16_t a = 0; a < 0x80; ++a) {
        for (char16_t b = 0; b < 0x80; ++b) {
            const QString text = QString(QChar(a)) + QChar(b);
            ASSERT_EQ(graphemeCount(text), finderCount(text)) << int(a) << ' ' << int(b);
        }
    }
    // CR LF is one cluster while a lone CR or LF is one each, so "\r\n\r\n" counts 2 and
    // "a\r\r\nb" counts 4.
    for (const char *text : {"\r\n\r\n", "\n\r\n\r", "a\r\r\nb", "\r\n\n\r"})
        EXPECT_EQ(graphemeCount(QString::fromLatin1(text)), finderCount(QString::fromLatin1(text))) << text;
}

TEST(Text, ContainsComparesCanonicalForms)
{
    const QString precomposed = QStringLiteral("chlo\u00e9");
    const QString decomposed = QStringLiteral("chloe\u0301");
    EXPECT_TRUE(containsCanonical(QStringLiteral("bag by ") + decomposed, precomposed));
    EXPECT_TRUE(containsCanonical(QStringLiteral("bag by ") + precomposed, decomposed));
    // A needle must not match the base letter of a composed character.
    EXPECT_FALSE(containsCanonical(QStringLiteral("bag by ") + decomposed, QStringLiteral("chloe")));
    // Lower-casing keeps ß as it is rather than folding it to "ss".
    EXPECT_EQ(lower(QStringLiteral("ÄBC Straße")), QStringLiteral("äbc straße"));
}

TEST(Text, TrimSpacesAndTabsKeepsOtherWhiteSpace)
{
    EXPECT_EQ(trimSpacesAndTabs(QStringLiteral(" \t a b\t ")), QStringLiteral("a b"));
    // Line feed and no-break space stay; only U+0020 and tab are removed.
    EXPECT_EQ(trimSpacesAndTabs(QStringLiteral("\na\u00A0")), QStringLiteral("\na\u00A0"));
    EXPECT_EQ(trimSpacesAndTabs(QStringLiteral(" \t ")), QString());
    const QString line = QStringLiteral("Name: \t value \t");
    const QStringView value = trimSpacesAndTabs(QStringView(line).sliced(5));
    EXPECT_EQ(value, QStringLiteral("value"));
    // sliced(5) starts at " \t value \t", and skipping its three leading characters gives offset 8
    // in the original text.
    EXPECT_EQ(value.data(), line.constData() + 8); // a view into the text, not a copy
    EXPECT_TRUE(trimSpacesAndTabs(QStringView(u" \t ")).isEmpty());
}

TEST(Text, TrimHorizontalSpaceTakesEverySpaceSeparatorButNoLineBreak)
{
    // Every Unicode space separator and the tab are trimmed from both ends.
    EXPECT_EQ(trimHorizontalSpace(QStringLiteral("\u3000\u00A0 \t\u2003hi there\u202F\t")), QStringLiteral("hi there"));
    // A line break stops the trim, so the spaces inside it survive.
    EXPECT_EQ(trimHorizontalSpace(QStringLiteral(" \n a \r\n ")), QStringLiteral("\n a \r\n"));
    EXPECT_EQ(trimHorizontalSpace(QStringLiteral("\u200B")), QStringLiteral("\u200B")); // a format character
    EXPECT_TRUE(trimHorizontalSpace(QStringLiteral(" \t\u3000")).isEmpty());
    EXPECT_TRUE(trimHorizontalSpace(QString()).isEmpty());
}

TEST(Text, UuidsAreUpperCase)
{
    const QString id = newUuid();
    EXPECT_EQ(id, id.toUpper());
    // 32 hex digits plus 4 hyphens make 36.
    EXPECT_EQ(id.size(), 36);
    // Braces are removed as well as the letters upper-cased.
    EXPECT_EQ(upperUuid(QStringLiteral("{ab-cd}")), QStringLiteral("AB-CD"));
}

TEST(Text, StrictUtf8AndSequenceBoundaries)
{
    EXPECT_EQ(decodeUtf8("caf\xc3\xa9 \xe4\xb8\xad"), QStringLiteral("café 中"));
    // Empty input is a success with an empty string, not a failure.
    EXPECT_EQ(decodeUtf8(""), QString());
    // Refused: an invalid byte, a truncated sequence, an overlong encoding, an encoded surrogate
    // and a lone continuation byte.
    for (const char *bad : {"\xff", "ab\xe4\xb8", "\xc0\xaf", "\xed\xa0\x80", "\x80"})
        EXPECT_FALSE(decodeUtf8(bad)) << bad;

    struct Case {
        QByteArray bytes;
        qsizetype prefix;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\xc3", 1},             // lead byte of two, cut after it
        {"a\xc3\xa9", 3},         // complete
        {"a\xe4\xb8", 1},         // two of three
        {"a\xf0\x9f\x98", 1},     // three of four
        {"a\xf0\x9f\x98\x80", 5}, // complete emoji
        {"a\x80\x80\x80\x80", 5}, // stray continuation bytes are left for the decoder to refuse
    };
    // The prefix ends before an unfinished trailing sequence, so cutting a 4-byte emoji after 3
    // bytes keeps only "a".
    for (const Case &c : cases)
        EXPECT_EQ(utf8BoundaryPrefix(c.bytes), c.prefix) << c.bytes.toHex().constData();
}

TEST(Text, IcuRegexWordBoundariesFollowIcu)
{
    // The true argument makes matching ignore case, as the upper-case text shows.
    const QRegularExpression amazon = icuRegex(QStringLiteral("\\bAmazon\\b"), true);
    EXPECT_TRUE(amazon.match(QStringLiteral("new AMAZON deal")).hasMatch());
    EXPECT_FALSE(amazon.match(QStringLiteral("Amazonite stone")).hasMatch());
    // ICU counts a combining mark as part of the word and ² as outside it.
    EXPECT_FALSE(amazon.match(QStringLiteral("Amazon\u0301")).hasMatch());
    EXPECT_TRUE(amazon.match(QStringLiteral("Amazon\u00B2")).hasMatch());
    // Inside a class \b is left alone, and an escaped backslash is no boundary.
    EXPECT_TRUE(icuRegex(QStringLiteral("a\\\\b")).match(QStringLiteral("a\\b")).hasMatch());
    EXPECT_TRUE(icuRegex(QStringLiteral("x[^\\]]+y")).match(QStringLiteral("xaby")).hasMatch());
}

namespace {

// Runs `check` in the C locale and again under a locale that writes a decimal comma.
template <typename Check> void inBothLocales(Check check)
{
    const char *old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    check("C");
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        check("de_DE.UTF-8");
        std::setlocale(LC_ALL, saved.c_str());
    } else {
        // A missing locale fails the test here instead of skipping it, so the comma case cannot
        // pass unnoticed.
        ADD_FAILURE() << "the de_DE.UTF-8 locale is missing (scripts/setup generates it)";
    }
}

} // namespace

TEST(Text, ParseStrictDoubleTakesTheWholeTextByPosixRules)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Hex floats, infinity words and subnormals are accepted; 1e-400 underflows to 0, and the sign
    // check below keeps "-0" negative.
    const std::pair<const char16_t *, double> numbers[] = {
        {u"2.5", 2.5},     {u"3", 3.0},
        {u"-1.5", -1.5},   {u"+2", 2.0},
        {u".5", 0.5},      {u"5.", 5.0},
        {u"1e3", 1000.0},  {u"1E-2", 0.01},
        {u"0x1.8p1", 3.0}, {u"0X10", 16.0},
        {u"inf", inf},     {u"-Infinity", -inf},
        {u"1e308", 1e308}, {u"4.9e-324", 4.9e-324},
        {u"1e-400", 0.0},  {u"-0", -0.0},
    };
    // Refused: any surrounding white space, a decimal comma, an incomplete exponent or hex prefix,
    // a lone sign, trailing letters, non-ASCII digits, and an overflow such as 1e400. Underflow
    // above is accepted, but overflow is not.
    const char16_t *refused[] = {
        u"",   u" 3", u"3 ", u"\t1",  u"3\n",     u"2,5",    u"1e",    u"e5",     u"abc", u"1.0.0",
        u"0x", u"+",  u"-",  u"infx", u"3\u00a0", u"\u0663", u"1e400", u"-1e400", u"１",
    };
    inBothLocales([&](const char *locale) {
        for (const auto &[text, expected] : numbers) {
            const auto parsed = parseStrictDouble(QStringView(text));
            ASSERT_TRUE(parsed) << QString::fromUtf16(text).toStdString() << " in " << locale;
            EXPECT_EQ(*parsed, expected) << QString::fromUtf16(text).toStdString() << " in " << locale;
            EXPECT_EQ(std::signbit(*parsed), std::signbit(expected)) << QString::fromUtf16(text).toStdString();
        }
        for (const char16_t *text : refused)
            EXPECT_EQ(parseStrictDouble(QStringView(text)), std::nullopt)
                << QString::fromUtf16(text).toStdString() << " in " << locale;
        for (const char16_t *nan : {u"nan", u"NaN", u"-nan", u"nan(123)"}) {
            const auto parsed = parseStrictDouble(QStringView(nan));
            ASSERT_TRUE(parsed) << QString::fromUtf16(nan).toStdString();
            EXPECT_TRUE(std::isnan(*parsed));
        }
        // A NUL would end a C text early: the rest still counts as left over.
        EXPECT_EQ(parseStrictDouble(QStringView(u"3\0"
                                                "5",
                                                3)),
                  std::nullopt);
    });
}

TEST(Text, FormatFixedRoundsToItsDecimalsWithAPoint)
{
    // 0.05 is stored slightly above 0.05 and rounds up, while 0.25 is exact and goes to the even
    // digit 2. -0.04 keeps its sign, and 0 decimals leave no point.
    const std::tuple<double, int, const char *> cases[] = {
        {2.0, 1, "2.0"},  {1234.56, 1, "1234.6"},     {0.0, 1, "0.0"},      {-0.04, 1, "-0.0"}, {0.05, 1, "0.1"},
        {0.25, 1, "0.2"}, {2.5e9, 1, "2500000000.0"}, {3.14159, 2, "3.14"}, {7.0, 0, "7"},
    };
    inBothLocales([&](const char *locale) {
        for (const auto &[value, decimals, expected] : cases)
            EXPECT_EQ(formatFixed(value, decimals), QString::fromLatin1(expected)) << expected << " in " << locale;
        EXPECT_EQ(formatFixed(std::numeric_limits<double>::infinity(), 1), QStringLiteral("inf"));
        // The largest double has 309 integer digits, plus the point and one decimal, giving 311
        // characters.
        EXPECT_EQ(formatFixed(std::numeric_limits<double>::max(), 1).size(), 311);
    });
}
