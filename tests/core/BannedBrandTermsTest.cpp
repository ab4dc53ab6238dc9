/*
 * Tests how banned brand terms are derived from brand_list rows and matched against titles.
 * extractBannedTerms turns each row into lowercase, trimmed needles from the English name, the
 * Chinese name and a JSON alias array, each paired with the untrimmed English name.
 * BannedBrandTerms then reports the brand of the first term, in list order, found anywhere in a
 * title. load reads the rows from the database, and TermMatcher, which finds the first needle
 * contained in a text, is checked against a plain substring scan on random inputs.
 */
#include "core/Paths.h"
#include "core/brands/BannedBrandTerms.h"
#include "core/store/ZadodeduvDB.h"
#include "support/TempHome.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <random>

using zd::BannedBrandTerm;
using zd::BannedBrandTerms;
using zd::Row;
using zd::Rows;
using zd::TermMatcher;
using zd::test::u8;

namespace {

using Text = std::optional<QString>;

// One brand_list row as three optional text columns.
struct BrandRow {
    Text en;
    Text zh;
    Text aliases;
};

// Sets all three columns on every row, even when a value is nullopt; a row lacking a column is
// tested separately.
Rows rowsOf(const std::vector<BrandRow> &brands)
{
    Rows rows;
    for (const BrandRow &b : brands) {
        Row row;
        row.set(QStringLiteral("brand_name_en"), b.en);
        row.set(QStringLiteral("brand_name_zh"), b.zh);
        row.set(QStringLiteral("aliases"), b.aliases);
        rows.push_back(row);
    }
    return rows;
}

struct TermsCase {
    const char *name;
    std::vector<BrandRow> rows;
    std::vector<BannedBrandTerm> terms; // the derived list, in order
    QString title;
    Text brand; // the brand the title is banned for, or nothing
    // Lets gtest print a case by its name in failure messages.
    friend void PrintTo(const TermsCase &c, std::ostream *os) { *os << c.name; }
};

// Matching rules the cases show: a term matches anywhere, even inside a word (lv in SILVER); both
// sides are composed, so Chloé matches in either accent form, but a plain chloe does not match
// inside é; the stored term keeps its own form; when several terms occur, the earliest in the list
// wins, not the earliest in the title.
class BannedTermsCases : public ::testing::TestWithParam<TermsCase> {};

TEST_P(BannedTermsCases, DeriveAndMatch)
{
    const TermsCase &c = GetParam();
    // Derives the terms and builds the lookup from them, so each case checks both the list and the
    // match.
    const BannedBrandTerms terms(BannedBrandTerms::extractBannedTerms(rowsOf(c.rows)));
    EXPECT_EQ(terms.terms(), c.terms);
    EXPECT_EQ(terms.bannedBrand(c.title), c.brand);
    // isBanned must agree with bannedBrand having a value.
    EXPECT_EQ(terms.isBanned(c.title), c.brand.has_value());
}

const QString kNoAliases;

// Derivation rules the cases pin down: a null or empty English name drops the whole row, while a
// name of spaces gives no term itself but keeps its aliases; Chinese names and aliases of one
// character are dropped; terms run English, Chinese, then aliases, duplicates kept; aliases count
// only as a JSON array of strings, and a number or null element, an object, an empty string or
// bar-joined text adds none.
INSTANTIATE_TEST_SUITE_P(
    Rule, BannedTermsCases,
    ::testing::Values(
        TermsCase{"NoRows", {}, {}, u8("any title"), std::nullopt},
        TermsCase{"EmptyEnglishNameGivesNothing",
                  {{u8(""), u8("耐克"), u8(R"(["nike"])")}, {std::nullopt, u8("阿迪"), std::nullopt}},
                  {},
                  u8("耐克 nike 阿迪"),
                  std::nullopt},
        TermsCase{"OneCharacterChineseNameDropped",
                  {{u8("Ok"), u8("好"), std::nullopt}, {u8("Nike"), u8("耐克"), std::nullopt}},
                  {{u8("ok"), u8("Ok")}, {u8("nike"), u8("Nike")}, {u8("耐克"), u8("Nike")}},
                  u8("好的耐克鞋"),
                  u8("Nike")},
        TermsCase{"TrimmedNeedleUntrimmedBrand",
                  {{u8("  Acme \n"), u8(" 极客\t"), std::nullopt}},
                  {{u8("acme"), u8("  Acme \n")}, {u8("极客"), u8("  Acme \n")}},
                  u8("the ACME store"),
                  u8("  Acme \n")},
        TermsCase{"NameOfSpacesAndOneLetterAliasDropped",
                  {{u8("   "), std::nullopt, u8(R"(["x", " yz "])")}},
                  {{u8("yz"), u8("   ")}},
                  u8("xyz"),
                  u8("   ")},
        TermsCase{"JsonAliasesAddTermsInOrder",
                  {{u8("Gucci"), u8("古驰"), u8(R"(["GG","Guccio"])")}},
                  {{u8("gucci"), u8("Gucci")},
                   {u8("古驰"), u8("Gucci")},
                   {u8("gg"), u8("Gucci")},
                   {u8("guccio"), u8("Gucci")}},
                  u8("eggs"),
                  u8("Gucci")},
        TermsCase{"BarJoinedAliasesAddNothing",
                  {{u8("Gucci"), std::nullopt, u8("GG|Guccl")}},
                  {{u8("gucci"), u8("Gucci")}},
                  u8("gg|guccl"),
                  std::nullopt},
        TermsCase{"AliasesWithANumberOrObjectOrEmptyAddNothing",
                  {{u8("Aa"), std::nullopt, u8(R"(["bb", 1])")},
                   {u8("Cc"), std::nullopt, u8(R"({"a":"dd"})")},
                   {u8("Ee"), std::nullopt, u8("")},
                   {u8("Ff"), std::nullopt, u8(R"(["gg", null])")}},
                  {{u8("aa"), u8("Aa")}, {u8("cc"), u8("Cc")}, {u8("ee"), u8("Ee")}, {u8("ff"), u8("Ff")}},
                  u8("bb dd gg"),
                  std::nullopt},
        TermsCase{"AliasEqualToNameKeptTwice",
                  {{u8("Dior"), std::nullopt, u8(R"(["dior"])")}},
                  {{u8("dior"), u8("Dior")}, {u8("dior"), u8("Dior")}},
                  u8("DiOr"),
                  u8("Dior")},
        TermsCase{"TwoLettersInsideALongerWord",
                  {{u8("LV"), std::nullopt, std::nullopt}},
                  {{u8("lv"), u8("LV")}},
                  u8("Sterling SILVER ring"),
                  u8("LV")},
        TermsCase{"PrecomposedNeedleDecomposedTitle",
                  {{u8("Chloé"), std::nullopt, std::nullopt}},
                  {{u8("chloé"), u8("Chloé")}},
                  u8("CHLOE\u0301 bag"),
                  u8("Chloé")},
        TermsCase{"DecomposedNeedlePrecomposedTitle",
                  {{u8("Chloe\u0301"), std::nullopt, std::nullopt}},
                  {{u8("chloe\u0301"), u8("Chloe\u0301")}},
                  u8("chloé bag"),
                  u8("Chloe\u0301")},
        TermsCase{"PlainNeedleDoesNotMatchInsideAccentedLetter",
                  {{u8("Chloe"), std::nullopt, std::nullopt}},
                  {{u8("chloe"), u8("Chloe")}},
                  u8("CHLOE\u0301 bag"),
                  std::nullopt},
        TermsCase{"FirstRowWinsWhateverTheTextOrder",
                  {{u8("Prada"), std::nullopt, std::nullopt}, {u8("Gucci"), std::nullopt, u8(R"(["prada"])")}},
                  {{u8("prada"), u8("Prada")}, {u8("gucci"), u8("Gucci")}, {u8("prada"), u8("Gucci")}},
                  u8("gucci bag by prada"),
                  u8("Prada")},
        TermsCase{"ShorterLaterNeedleInsideEarlierOneLosesToIt",
                  {{u8("Abcd"), std::nullopt, std::nullopt}, {u8("Bc"), std::nullopt, std::nullopt}},
                  {{u8("abcd"), u8("Abcd")}, {u8("bc"), u8("Bc")}},
                  u8("xabcdx"),
                  u8("Abcd")}),
    [](const auto &info) { return std::string(info.param.name); });

// A row without a brand_name_en column yields no terms even though it has a Chinese name.
TEST(BannedBrandTerms, MissingEnglishColumnGivesNothing)
{
    Row row;
    row.set(QStringLiteral("brand_name_zh"), u8("耐克"));
    EXPECT_TRUE(BannedBrandTerms::extractBannedTerms({row}).empty());
}

class BannedBrandTermsStore : public zd::test::TempHomeTest {};

TEST_F(BannedBrandTermsStore, LoadReadsOnlyActiveRowsInQueryOrder)
{
    // A fresh database already has an empty brand_list, so load returns zero terms.
    zd::ZadodeduvDB db(zd::Paths::databaseFile());
    EXPECT_EQ(BannedBrandTerms::load(db).size(), 0);

    // Hermes is inactive and gives no terms; Gap's bar-joined aliases and null Chinese name add
    // nothing, leaving one term for it.
    db.runSQL(u8("INSERT INTO brand_list (brand_name_en, brand_name_zh, aliases, active) VALUES "
                 "('Nike', '耐克', '[\"swoosh\"]', 1), ('Hermes', '爱马仕', NULL, 0), ('Gap', NULL, 'gap|gp', 1)"));
    const BannedBrandTerms terms = BannedBrandTerms::load(db);
    const std::vector<BannedBrandTerm> expected{
        {u8("nike"), u8("Nike")}, {u8("耐克"), u8("Nike")}, {u8("swoosh"), u8("Nike")}, {u8("gap"), u8("Gap")}};
    EXPECT_EQ(terms.terms(), expected);
    // Neither 爱马仕 nor hermes is a term, since the inactive row was skipped.
    EXPECT_FALSE(terms.isBanned(u8("爱马仕 hermes scarf")));
    EXPECT_EQ(terms.bannedBrand(u8("SWOOSH 运动鞋")), u8("Nike"));

    // A store failure reaches the caller unchanged.
    db.runSQL(u8("DROP TABLE brand_list"));
    EXPECT_THROW(BannedBrandTerms::load(db), zd::Error);
}

// The reference the automaton must agree with: walk the needles in order, lowercase and NFC on
// both sides, plain substring test.
std::optional<qsizetype> scan(const QStringList &needles, const QString &text)
{
    const QString prepared = TermMatcher::prepare(text);
    for (qsizetype i = 0; i < needles.size(); ++i) {
        const QString needle = TermMatcher::prepare(needles[i]);
        // Needles empty after preparing are skipped but still count in the index, so the result
        // refers to the caller's list.
        if (!needle.isEmpty() && prepared.contains(needle))
            return i;
    }
    return std::nullopt;
}

TEST(TermMatcher, AgreesWithPlainScanOnRandomNeedlesAndTitles)
{
    // A small alphabet so that needles overlap, share prefixes and end inside each other; with
    // case pairs, precomposed and decomposed accents, a letter whose lower case is two units
    // (İ), Chinese, and a character outside the basic plane (two UTF-16 units).
    const QStringList alphabet{u8("a"),      u8("b"), u8("c"), u8("A"),  u8("B"),  u8("e"),  u8("é"), u8("E\u0301"),
                               u8("\u0301"), u8("İ"), u8("i"), u8("中"), u8("国"), u8("𠀋"), u8(" ")};
    // A fixed seed, so a failure repeats with the same needles and titles.
    std::mt19937 random(20240611);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto word = [&](int maxLength) {
        QString out;
        for (int n = pick(0, maxLength); n > 0; --n)
            out += alphabet[pick(0, int(alphabet.size()) - 1)];
        return out;
    };

    int hits = 0;
    for (int round = 0; round < 300; ++round) {
        QStringList needles;
        // Up to 60 needles; when the first pick is 0, one chance in seven, the maximum length is 0
        // and the needle is empty, otherwise it has up to five alphabet entries.
        for (int n = pick(0, 60); n > 0; --n)
            needles << word(pick(0, 6) == 0 ? 0 : 5);
        const TermMatcher matcher(needles);
        // size() counts every needle, empty ones included.
        ASSERT_EQ(matcher.size(), needles.size());
        for (int t = 0; t < 100; ++t) {
            // Titles of up to 30 alphabet entries, some of them two UTF-16 units long.
            const QString title = word(30);
            const auto expected = scan(needles, title);
            ASSERT_EQ(matcher.firstMatch(title), expected)
                << "needles: " << needles.join(u'|').toStdString() << "\ntitle: " << title.toStdString();
            hits += expected.has_value();
        }
    }
    EXPECT_GT(hits, 1000); // the cases exercised hits, not only misses
}

TEST(TermMatcher, EmptyListsAndEmptyNeedlesMatchNothing)
{
    // A default matcher and one over an empty list match nothing.
    EXPECT_FALSE(TermMatcher().firstMatch(u8("anything")));
    EXPECT_FALSE(TermMatcher(QStringList{}).firstMatch(u8("anything")));
    // Null and empty needles never match, not even an empty title.
    EXPECT_FALSE(TermMatcher(QStringList{QString(), u8("")}).firstMatch(u8("")));
    // The null needle still takes index 0, so ny in anything is reported as 1.
    EXPECT_EQ(TermMatcher(QStringList{QString(), u8("ny")}).firstMatch(u8("anything")), 1);
}

} // namespace
