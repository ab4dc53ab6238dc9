/*
 * Tests the text rules of EtsyOptimizeMacro: scrubbing sourcing phrases, title case, optimized
 * titles, specification parsing, descriptions and tags. Most tests feed fixed tables through the
 * macro's static functions and compare whole outputs. optimizeTitle takes a Chooser, so Script
 * replays scripted indices to make its random picks repeatable. The last test instead drives
 * optimizeTitle and generateTags with a seeded generator over a thousand random titles. It checks
 * only the limits: at most 140 graphemes per title, and at most 13 distinct, trimmed tags of at
 * most 20 graphemes each.
 */
#include "core/text/Text.h"
#include "etsy/EtsyOptimizeMacro.h"
#include "support/TestPrinters.h"
#include "support/Utf8.h"

#include <QSet>

#include <gtest/gtest.h>

#include <deque>
#include <random>

using namespace zd;
using zd::test::u8;

namespace {

using M = EtsyOptimizeMacro;

// Hands out the given choices in turn and checks each draw is among five.
struct Script {
    // Consumed front to back. The title test requires the deque to end empty, so every scripted
    // choice must actually be drawn.
    std::deque<int> choices;
    int draws = 0;
    M::Chooser chooser()
    {
        // Captures this, so the Script must outlive the chooser. Every draw must be over exactly
        // five options.
        return [this](int n) {
            EXPECT_EQ(n, 5);
            ++draws;
            if (choices.empty()) {
                ADD_FAILURE() << "more draws than scripted";
                // Returning 0 lets the macro keep running after an unscripted draw, so the rest of
                // the case still reports.
                return 0;
            }
            const int c = choices.front();
            choices.pop_front();
            return c;
        };
    }
};

// Phrases are removed in any case, whitespace runs collapse to one space, and leading or trailing
// commas and blanks go; a bare "Wholesale" leaves nothing. "New" goes only as the leading word,
// and matches stop at word ends, so "newborn" and a longer brand word survive. "plus size" is
// rewritten to "Plus-Size" rather than dropped.
TEST(EtsyTextRules, ScrubRemovesSourcingPhrasesInAnyCase)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"Factory Direct Sales Wholesale Hair Clip", "Hair Clip"},
        {"CROSS-BORDER exclusive  pearl\tclaw\n clip", "pearl claw clip"},
        {"Manufacturers direct supply of Drop Shipping ring", "ring"},
        {"New Fashion Earrings", "Fashion Earrings"}, // the leading word once
        {"Ring Hot Sale", "Ring"},
        {"Ring free shipping", "Ring"},
        {"Ring , ", "Ring"},
        {", ring,", "ring"},
        {"plus size yeezy Slides", "Plus-Size Slides"},
        {"PLUS-SIZE   YEEZY slides", "Plus-Size slides"},
        {"yeezy style shoes", "style shoes"},
        {"yeezys slides", "yeezys slides"}, // a longer word is no match
        {"TikTok Douyin Bag", "Bag"},
        {"Korean version of the bag", "the bag"},
        {"European and American style Necklace", "Necklace"},
        {"Export quality Best-Selling hot selling New Arrivals Tote", "Tote"},
        {"Wholesale", ""},
        {"newborn sock", "newborn sock"},
        {"  \u3000 珍珠 hair clip  ", "珍珠 hair clip"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(M::applyScrub(u8(c.in)), u8(c.out)) << c.in;
}

TEST(EtsyTextRules, TitleCaseUpperCasesOnlyTheFirstCharacterOfEachWord)
{
    // The first character of each word is upper-cased and the rest lower-cased, so "UV" becomes
    // "Uv". Blank runs are kept as they are. "ß" upper-cases to two letters, and a combining mark
    // stays after its base letter.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"uv protection SUNGLASSES", "Uv Protection Sunglasses"},
        {"UV t-shirt", "Uv T-shirt"},
        {"a  b", "A  B"},
        {" x", " X"},
        {"ßtraße", "SStraße"},
        {"élan ÉCLAT", "Élan Éclat"},
        {"e\u0301cole", "E\u0301cole"},
        {"💍 ring", "💍 Ring"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(M::titleCase(u8(c.in)), u8(c.out)) << c.in;
}

TEST(EtsyTextRules, OptimizedTitlesWithAScriptedRandomSource)
{
    // Title-cased already, so the expected texts read plainly.
    const auto word = [](qsizetype length) { return QStringLiteral("C") + QString(length - 1, QLatin1Char('c')); };
    // Each choices pair is a prefix index, then a suffix index, over five per-category options.
    // For example, {1, 0} on a hair clip gives "Elegant " and " - Perfect Gift", and suffix 4 is
    // joined with " | ". A prefix that already begins the title is not repeated, as {2, ...} with
    // "Pearl" shows. Length trace: "Handpicked " is 11 characters, so word(98) gives 109 and still
    // takes a suffix, while word(99) gives 110 and draws none. word(130) gives 141, which is over
    // the limit and is cut to 137 characters plus "..." for 140. The " efgh" case cuts at a
    // trailing blank that trimming removes, for 139 characters.
    const struct {
        QString title;
        const char *category;
        std::deque<int> choices;
        QString out;
    } cases[] = {
        {"pearl hair clip", "hair clips", {1, 0}, "Elegant Pearl Hair Clip - Perfect Gift"},
        {"pearl hair clip", "Hair Clips", {2, 4}, "Pearl Hair Clip | Gift Idea"}, // begins with the word
        {"PEARL claw", "hair clips", {2, 1}, "Pearl Claw - Gift for Her"},
        {"gold chain", "gold necklaces", {3, 2}, "Pendant Gold Chain - Gift for Him"},
        // "fashion" lies inside three keys: the longest, womens fashion shoes, wins.
        {"loafer", "fashion", {1, 3}, "Comfortable Loafer - Birthday Gift"},
        {"ring", "", {0, 0}, "Handpicked Ring - Perfect Gift"},
        {"ring", "toys", {4, 0}, "Statement Ring - Perfect Gift"},
        {"sunglasses", "polarized sunglasses", {2, 0}, "UV Protection Sunglasses - Perfect Gift"},
        {"Wholesale", "necklaces", {3, 1}, "Pendant  - Gift for Her"}, // scrubbed away entirely
        {"", "necklaces", {}, ""},
        // 109 characters take a suffix; 110 and more draw none.
        {word(98), "", {0, 0}, "Handpicked " + word(98) + " - Perfect Gift"},
        {word(99), "", {0}, "Handpicked " + word(99)},
        // Beyond 140: the first 137 characters, trimmed, and "...".
        {word(130), "", {0}, "Handpicked " + word(126) + "..."},
        {word(125) + " efgh", "", {0}, "Handpicked " + word(125) + "..."},
        // Characters are what a reader sees: 98 rings are 98 characters.
        {u8("💍").repeated(98), "", {0, 4}, "Handpicked " + u8("💍").repeated(98) + " | Gift Idea"},
    };
    for (const auto &c : cases) {
        Script script{c.choices};
        EXPECT_EQ(M::optimizeTitle(c.title, u8(c.category), script.chooser()), c.out)
            << c.title.toStdString() << " / " << c.category;
        // An empty deque proves the title drew exactly the scripted number of choices: none for an
        // empty title, and one once the prefixed title reaches 110 characters.
        EXPECT_TRUE(script.choices.empty()) << c.title.toStdString();
    }
}

TEST(EtsyTextRules, SpecificationsAsArrayOrObjectOrNothing)
{
    using Specs = std::optional<std::vector<M::SpecEntry>>;
    // An array keeps only objects with a name, and a missing value becomes empty. An object is
    // read as its key/value pairs in key order, with numbers and booleans as text. An array
    // holding a string or a number, a scalar, invalid text or empty input gives nullopt. "[]"
    // gives an empty list, which is distinct from nullopt.
    const struct {
        const char *json;
        Specs specs;
    } cases[] = {
        {R"([{"name":"Material","value":"Alloy"},{"name":"Size"},{"value":7},{}])",
         Specs{{{"Material", "Alloy"}, {"Size", ""}}}},
        {"[]", Specs{std::vector<M::SpecEntry>{}}},
        {R"({"b":2.5,"a":"x","c":true})", Specs{{{"a", "x"}, {"b", "2.5"}, {"c", "true"}}}}, // key order
        {R"(["a","b"])", std::nullopt},
        {R"([{"name":"a","value":"b"}, 3])", std::nullopt},
        {"not json", std::nullopt},
        {"12", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(M::parseSpecsArray(u8(c.json)), c.specs) << c.json;
}

TEST(EtsyTextRules, TheDescriptionOfAFixtureProduct)
{
    // Eleven entries, of which the description lists only the first ten.
    const QString specs =
        QStringLiteral(R"([{"name":"Material","value":"Alloy"},{"name":"Color","value":"Gold"},)"
                       R"({"name":"1","value":"a"},{"name":"2","value":"b"},{"name":"3","value":"c"},)"
                       R"({"name":"4","value":"d"},{"name":"5","value":"e"},{"name":"6","value":"f"},)"
                       R"({"name":"7","value":"g"},{"name":"8","value":"h"},{"name":"9","value":"i"}])");
    // The body loses its HTML tags and collapses whitespace while keeping quotes. The title is
    // trimmed and collapsed. The category picks the sunglasses "GREAT FOR" block.
    const QString description =
        M::optimizeDescription(u8("<p>Polarized   lenses,</p>\n<b>UV400</b> protection for \"every\" day."),
                               u8("  Retro\tSunglasses  "), specs, u8("Polarized Sunglasses"));
    EXPECT_EQ(description, u8("✨ Retro Sunglasses\n"
                              "\n"
                              "📋 ABOUT THIS ITEM\nPolarized lenses, UV400 protection for \"every\" day.\n"
                              "\n"
                              "📐 SPECIFICATIONS\n• Material: Alloy\n• Color: Gold\n• 1: a\n• 2: b\n• 3: c\n• 4: d\n"
                              "• 5: e\n• 6: f\n• 7: g\n• 8: h\n"
                              "\n"
                              "\U0001F576\uFE0F GREAT FOR\n• UV protection & style\n• Outdoor activities & travel\n"
                              "• Everyday fashion accessory\n"
                              "\n"
                              "🔧 CARE INSTRUCTIONS\n• Store in a cool, dry place\n• Avoid contact with water, perfume, "
                              "and chemicals\n• Clean gently with a soft cloth\n"
                              "\n"
                              "📦 SHIPPING\n• Ships from our warehouse within 1-3 business days\n• Delivery typically "
                              "takes 10-25 business days\n• Tracking number provided\n"));
}

TEST(EtsyTextRules, DescriptionSectionsComeAndGoByTheirRules)
{
    // 1600 characters, which the about section cuts to 1500.
    const QString longText = QString(1600, QLatin1Char('x'));
    // The about section appears only for a stripped body longer than 20 characters; the italic
    // body is exactly 20 and is dropped. The specification section appears only when at least one
    // entry parses. The category heading comes from a key found inside the category, with jewelry
    // tried first so "earrings" is not read as rings. "candles" and an empty category get no such
    // section.
    const struct {
        QString desc;
        const char *specs;
        const char *category;
        QString about; // empty: no about section
        bool specSection;
        const char *categoryHeading; // nullptr: no category section
    } cases[] = {
        {"", "[]", "earrings", "", false, "💝 PERFECT FOR"}, // rings inside earrings: jewelry first
        {"<i>twenty chars long!</i>", "not json", "Crossbody Bags", "", false, "👜 GREAT FOR"},
        {"twenty-one characters", R"(["a"])", "smart watches", "twenty-one characters", false, "\u231A IDEAL FOR"},
        {longText, R"({"Material":"Steel"})", "ankle boots", QString(1500, QLatin1Char('x')), true, "👟 PERFECT FOR"},
        {"ok", "[]", "Reading Glasses", "", false, "\U0001F576\uFE0F GREAT FOR"},
        {"ok", "[]", "candles", "", false, nullptr},
        {"ok", "[]", "", "", false, nullptr},
    };
    for (const auto &c : cases) {
        const QString d = M::optimizeDescription(c.desc, u8("Title"), u8(c.specs), u8(c.category));
        EXPECT_TRUE(d.startsWith(u8("✨ Title\n\n"))) << d.toStdString();
        EXPECT_EQ(d.contains(u8("📋 ABOUT THIS ITEM\n") + c.about + "\n\n"), !c.about.isEmpty()) << d.toStdString();
        EXPECT_EQ(d.contains(u8("📋")), !c.about.isEmpty()) << d.toStdString();
        EXPECT_EQ(d.contains(u8("📐 SPECIFICATIONS\n")), c.specSection) << d.toStdString();
        if (c.categoryHeading) {
            EXPECT_TRUE(d.contains(u8("\n\n") + u8(c.categoryHeading) + "\n• ")) << d.toStdString();
        } else {
            EXPECT_FALSE(d.contains(u8(" FOR\n"))) << d.toStdString();
        }
        EXPECT_TRUE(d.endsWith(u8("• Tracking number provided\n"))) << d.toStdString();
    }
    // An empty title still gives the title section.
    EXPECT_TRUE(M::optimizeDescription({}, {}, {}, {}).startsWith(u8("✨ \n\n🔧")));
}

TEST(EtsyTextRules, TagsFromCategoryTitleSpecificationsAndGenericWords)
{
    // The expected lists show the order: the category's tags (a jewelry set for an empty
    // category), then title word pairs and single words, then lower-cased, trimmed specification
    // values, then generic tags. The generic tags fill up to thirteen or until they run out, as in
    // the 12-tag sunglasses case. Stop words and words under three characters are dropped, and
    // duplicates are compared by exact text.
    const struct {
        const char *title;
        const char *category;
        const char *specs;
        QStringList tags;
    } cases[] = {
        // Only stop words and short words: the row's tags, then the generic ones.
        {"the set of new pcs for a lot",
         "",
         "[]",
         {"jewelry", "fashion jewelry", "gift for her", "minimalist jewelry", "everyday jewelry", "gift idea",
          "birthday gift", "handpicked", "trendy", "unique gift"}},
        {"Pearl Hair-Clip, Vintage style",
         "hair clips",
         R"([{"name":"Main Material","value":"  Alloy "},{"name":"Color","value":"Gold"},)"
         R"({"name":"Colour","value":"Red"},{"name":"Material Color","value":"Pearl Hair-Clip"}])",
         {"hair clip", "hair claw", "hair barrette", "fashion hair clip", "pearl hair clip", "pearl hair-clip",
          "hair-clip vintage", "pearl", "hair-clip", "vintage", "alloy", "gold", "gift idea"}},
        // A pair over 20 characters is not offered; two-letter words are no words.
        {"UV protection wraparound",
         "polarized sunglasses",
         "[]",
         {"sunglasses", "polarized", "UV protection", "retro sunglasses", "fashion eyewear", "protection", "wraparound",
          "gift idea", "birthday gift", "handpicked", "trendy", "unique gift"}},
        // Tags that differ in case are both kept.
        {"",
         "polarized sunglasses",
         R"({"Material":"UV Protection"})",
         {"sunglasses", "polarized", "UV protection", "retro sunglasses", "fashion eyewear", "uv protection",
          "gift idea", "birthday gift", "handpicked", "trendy", "unique gift"}},
        // Split at every code point that is no letter, mark, number or "-"; Chinese runs are words.
        {"珍珠发夹/café_naïve 2024",
         "rings",
         "not json",
         {"ring", "fashion ring", "stackable ring", "minimalist ring", "adjustable ring", "珍珠发夹 café", "café naïve",
          "naïve 2024", "珍珠发夹", "café", "naïve", "2024", "gift idea"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(M::generateTags(u8(c.title), u8(c.category), u8(c.specs)), c.tags) << c.title;
}

// Generated titles of every shape never break the listing's limits.
TEST(EtsyTextRules, AThousandGeneratedTitlesStayWithinTheLimits)
{
    // Words picked to hit every rule at once: sourcing phrases, Chinese, emoji with a variation
    // selector, a combining mark, stop words, an over-long word, separators and a tab.
    const QStringList words = {u8("pearl"),
                               u8("hair"),
                               u8("clip"),
                               u8("wholesale"),
                               u8("Cross-Border"),
                               u8("珍珠发夹"),
                               u8("💍"),
                               u8("🕶️"),
                               u8("e\u0301cole"),
                               u8("the"),
                               u8("a"),
                               u8("UV"),
                               u8("supercalifragilisticexpialidocious"),
                               u8("new"),
                               u8("yeezy"),
                               u8("plus size"),
                               u8("gift"),
                               u8("free shipping"),
                               u8("-"),
                               u8(","),
                               u8("\t"),
                               u8("ring"),
                               u8("Necklace")};
    const QStringList categories = {u8("hair clips"),           u8("necklaces"), u8(""),       u8("fashion"),
                                    u8("Polarized Sunglasses"), u8("toys"),      u8("watches")};
    // A fixed seed makes the thousand titles identical on every run, so a failure reproduces.
    std::mt19937 random(20261212);
    // Unlike Script, this chooser accepts any n and draws uniformly from 0 to n - 1.
    const M::Chooser choose = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    for (int i = 0; i < 1000; ++i) {
        QString title;
        // Up to 60 words, so titles can run far past 140 characters and exercise truncation; zero
        // words gives an empty title.
        const int length = std::uniform_int_distribution<int>(0, 60)(random);
        for (int w = 0; w < length; ++w)
            title += words[std::uniform_int_distribution<int>(0, int(words.size()) - 1)(random)] + u8(" ");
        const QString category = categories[std::uniform_int_distribution<int>(0, int(categories.size()) - 1)(random)];

        // The limit is counted in graphemes, so an emoji or a letter with its combining mark
        // counts as one.
        EXPECT_LE(text::graphemeCount(M::optimizeTitle(title, category, choose)), 140) << title.toStdString();
        const QStringList tags = M::generateTags(title, category, u8(R"([{"name":"Material","value":"Alloy"}])"));
        EXPECT_LE(tags.size(), 13) << title.toStdString();
        // Equal set and list sizes mean no tag repeats exactly.
        EXPECT_EQ(QSet<QString>(tags.begin(), tags.end()).size(), tags.size()) << title.toStdString();
        for (const QString &tag : tags) {
            EXPECT_FALSE(tag.isEmpty()) << title.toStdString();
            EXPECT_EQ(tag, tag.trimmed()) << title.toStdString();
            EXPECT_LE(text::graphemeCount(tag), 20) << tag.toStdString();
        }
    }
}

} // namespace
