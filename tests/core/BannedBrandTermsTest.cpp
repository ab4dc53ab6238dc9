#include "core/Paths.h"
#include "core/brands/BannedBrandTerms.h"
#include "core/store/ZadodeduvDB.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <random>

using zd::BannedBrandTerm;
using zd::BannedBrandTerms;
using zd::Row;
using zd::Rows;
using zd::TermMatcher;

namespace {

using Text = std::optional<QString>;

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

struct BrandRow {
    Text en;
    Text zh;
    Text aliases;
};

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
    friend void PrintTo(const TermsCase &c, std::ostream *os) { *os << c.name; }
};

class BannedTermsCases : public ::testing::TestWithParam<TermsCase> {};

TEST_P(BannedTermsCases, DeriveAndMatch)
{
    const TermsCase &c = GetParam();
    const BannedBrandTerms terms(BannedBrandTerms::extractBannedTerms(rowsOf(c.rows)));
    EXPECT_EQ(terms.terms(), c.terms);
    EXPECT_EQ(terms.bannedBrand(c.title), c.brand);
    EXPECT_EQ(terms.isBanned(c.title), c.brand.has_value());
}

const QString kNoAliases;

INSTANTIATE_TEST_SUITE_P(
    Rule, BannedTermsCases,
    ::testing::Values(
        TermsCase{"NoRows", {}, {}, u("any title"), std::nullopt},
        TermsCase{"EmptyEnglishNameGivesNothing",
                  {{u(""), u("耐克"), u(R"(["nike"])")}, {std::nullopt, u("阿迪"), std::nullopt}},
                  {},
                  u("耐克 nike 阿迪"),
                  std::nullopt},
        TermsCase{"OneCharacterChineseNameDropped",
                  {{u("Ok"), u("好"), std::nullopt}, {u("Nike"), u("耐克"), std::nullopt}},
                  {{u("ok"), u("Ok")}, {u("nike"), u("Nike")}, {u("耐克"), u("Nike")}},
                  u("好的耐克鞋"),
                  u("Nike")},
        TermsCase{"TrimmedNeedleUntrimmedBrand",
                  {{u("  Acme \n"), u(" 极客\t"), std::nullopt}},
                  {{u("acme"), u("  Acme \n")}, {u("极客"), u("  Acme \n")}},
                  u("the ACME store"),
                  u("  Acme \n")},
        TermsCase{"NameOfSpacesAndOneLetterAliasDropped",
                  {{u("   "), std::nullopt, u(R"(["x", " yz "])")}},
                  {{u("yz"), u("   ")}},
                  u("xyz"),
                  u("   ")},
        TermsCase{"JsonAliasesAddTermsInOrder",
                  {{u("Gucci"), u("古驰"), u(R"(["GG","Guccio"])")}},
                  {{u("gucci"), u("Gucci")}, {u("古驰"), u("Gucci")}, {u("gg"), u("Gucci")}, {u("guccio"), u("Gucci")}},
                  u("eggs"),
                  u("Gucci")},
        TermsCase{"BarJoinedAliasesAddNothing",
                  {{u("Gucci"), std::nullopt, u("GG|Guccl")}},
                  {{u("gucci"), u("Gucci")}},
                  u("gg|guccl"),
                  std::nullopt},
        TermsCase{"AliasesWithANumberOrObjectOrEmptyAddNothing",
                  {{u("Aa"), std::nullopt, u(R"(["bb", 1])")},
                   {u("Cc"), std::nullopt, u(R"({"a":"dd"})")},
                   {u("Ee"), std::nullopt, u("")},
                   {u("Ff"), std::nullopt, u(R"(["gg", null])")}},
                  {{u("aa"), u("Aa")}, {u("cc"), u("Cc")}, {u("ee"), u("Ee")}, {u("ff"), u("Ff")}},
                  u("bb dd gg"),
                  std::nullopt},
        TermsCase{"AliasEqualToNameKeptTwice",
                  {{u("Dior"), std::nullopt, u(R"(["dior"])")}},
                  {{u("dior"), u("Dior")}, {u("dior"), u("Dior")}},
                  u("DiOr"),
                  u("Dior")},
        TermsCase{"TwoLettersInsideALongerWord",
                  {{u("LV"), std::nullopt, std::nullopt}},
                  {{u("lv"), u("LV")}},
                  u("Sterling SILVER ring"),
                  u("LV")},
        TermsCase{"PrecomposedNeedleDecomposedTitle",
                  {{u("Chloé"), std::nullopt, std::nullopt}},
                  {{u("chloé"), u("Chloé")}},
                  u("CHLOE\u0301 bag"),
                  u("Chloé")},
        TermsCase{"DecomposedNeedlePrecomposedTitle",
                  {{u("Chloe\u0301"), std::nullopt, std::nullopt}},
                  {{u("chloe\u0301"), u("Chloe\u0301")}},
                  u("chloé bag"),
                  u("Chloe\u0301")},
        TermsCase{"PlainNeedleDoesNotMatchInsideAccentedLetter",
                  {{u("Chloe"), std::nullopt, std::nullopt}},
                  {{u("chloe"), u("Chloe")}},
                  u("CHLOE\u0301 bag"),
                  std::nullopt},
        TermsCase{"FirstRowWinsWhateverTheTextOrder",
                  {{u("Prada"), std::nullopt, std::nullopt}, {u("Gucci"), std::nullopt, u(R"(["prada"])")}},
                  {{u("prada"), u("Prada")}, {u("gucci"), u("Gucci")}, {u("prada"), u("Gucci")}},
                  u("gucci bag by prada"),
                  u("Prada")},
        TermsCase{"ShorterLaterNeedleInsideEarlierOneLosesToIt",
                  {{u("Abcd"), std::nullopt, std::nullopt}, {u("Bc"), std::nullopt, std::nullopt}},
                  {{u("abcd"), u("Abcd")}, {u("bc"), u("Bc")}},
                  u("xabcdx"),
                  u("Abcd")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BannedBrandTerms, MissingEnglishColumnGivesNothing)
{
    Row row;
    row.set(QStringLiteral("brand_name_zh"), u("耐克"));
    EXPECT_TRUE(BannedBrandTerms::extractBannedTerms({row}).empty());
}

class BannedBrandTermsStore : public zd::test::TempHomeTest {};

TEST_F(BannedBrandTermsStore, LoadReadsOnlyActiveRowsInQueryOrder)
{
    zd::ZadodeduvDB db(zd::Paths::databaseFile());
    EXPECT_EQ(BannedBrandTerms::load(db).size(), 0);

    db.runSQL(u("INSERT INTO brand_list (brand_name_en, brand_name_zh, aliases, active) VALUES "
                "('Nike', '耐克', '[\"swoosh\"]', 1), ('Hermes', '爱马仕', NULL, 0), ('Gap', NULL, 'gap|gp', 1)"));
    const BannedBrandTerms terms = BannedBrandTerms::load(db);
    const std::vector<BannedBrandTerm> expected{
        {u("nike"), u("Nike")}, {u("耐克"), u("Nike")}, {u("swoosh"), u("Nike")}, {u("gap"), u("Gap")}};
    EXPECT_EQ(terms.terms(), expected);
    EXPECT_FALSE(terms.isBanned(u("爱马仕 hermes scarf")));
    EXPECT_EQ(terms.bannedBrand(u("SWOOSH 运动鞋")), u("Nike"));

    // A store failure reaches the caller unchanged.
    db.runSQL(u("DROP TABLE brand_list"));
    EXPECT_THROW(BannedBrandTerms::load(db), zd::Error);
}

// The reference the automaton must agree with: walk the needles in order, lowercase and NFC on
// both sides, plain substring test.
std::optional<qsizetype> scan(const QStringList &needles, const QString &text)
{
    const QString prepared = TermMatcher::prepare(text);
    for (qsizetype i = 0; i < needles.size(); ++i) {
        const QString needle = TermMatcher::prepare(needles[i]);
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
    const QStringList alphabet{u("a"),      u("b"), u("c"), u("A"),  u("B"),  u("e"),  u("é"), u("E\u0301"),
                               u("\u0301"), u("İ"), u("i"), u("中"), u("国"), u("𠀋"), u(" ")};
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
        for (int n = pick(0, 60); n > 0; --n)
            needles << word(pick(0, 6) == 0 ? 0 : 5);
        const TermMatcher matcher(needles);
        ASSERT_EQ(matcher.size(), needles.size());
        for (int t = 0; t < 100; ++t) {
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
    EXPECT_FALSE(TermMatcher().firstMatch(u("anything")));
    EXPECT_FALSE(TermMatcher(QStringList{}).firstMatch(u("anything")));
    EXPECT_FALSE(TermMatcher(QStringList{QString(), u("")}).firstMatch(u("")));
    EXPECT_EQ(TermMatcher(QStringList{QString(), u("ny")}).firstMatch(u("anything")), 1);
}

} // namespace
