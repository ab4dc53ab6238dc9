/*
 * Holds the price-ceiling and safe-word tables and answers from them through two TermMatchers,
 * each built once from its table on first use. ceiling picks the first table row whose keyword
 * occurs in the category. grade compares a price with a ceiling. isInherentlySafeCategory asks
 * whether any safe word occurs in the category joined to the title.
 */
#include "sourcing/PriceCeilings.h"

#include "core/brands/TermMatcher.h"

#include <QStringList>

#include <cmath>
#include <utility>

namespace zd {

namespace {

struct CeilingRow {
    const char *keyword;
    double ceiling;
};

// Order matters: the first keyword found wins, so specific kinds come before their general row.
constexpr CeilingRow kCeilings[] = {
    {"quartz watches", 150},
    {"fashion watches", 150},
    {"couple watches", 150},
    {"digital watches", 150},
    {"mechanical watches", 200},
    {"watches", 150},
    {"sunglasses", 120},
    {"blue light glasses", 100},
    {"reading glasses", 80},
    {"eyeglasses", 100},
    {"earrings", 80},
    {"necklace", 100},
    {"bracelets", 80},
    {"rings", 80},
    {"brooches", 60},
    {"backpacks", 150},
    {"wallets", 100},
    {"handbags", 200},
    {"sneakers", 150},
    {"boots", 150},
    {"sandals", 100},
    {"slippers", 60},
    {"hats", 60},
    {"scarves", 80},
    {"belts", 80},
    {"gloves", 60},
    {"hair accessories", 40},
    {"ties", 50},
    {"socks", 30},
    {"fitness", 100},
    {"sports", 100},
    {"underwear", 60},
    {"bras", 80},
    {"pajamas", 80},
};

constexpr const char *kSafeWords[] = {
    "beads",         "buttons",         "lace",
    "ribbon",        "fabric",          "sequin",
    "applique",      "sewing",          "zipper",
    "elastic",       "thread",          "needle",
    "patch",         "phone case",      "screen protector",
    "phone holder",  "phone stand",     "phone strap",
    "phone charm",   "hair tie",        "hair clip",
    "hair pin",      "scrunchie",       "hair claw",
    "shoelace",      "insole",          "shoe decoration",
    "keychain",      "key chain",       "lanyard",
    "nose pad",      "lens cloth",      "glasses chain",
    "sticker",       "washi tape",      "notebook",
    "pen holder",    "pet collar",      "pet leash",
    "pet bow",       "candle",          "incense",
    "coaster",       "placemat",        "storage box",
    "organizer",     "jewelry finding", "jewelry component",
    "clasp",         "jump ring",       "earring hook",
    "lobster clasp", "custom",          "blank",
    "personalized",  "engrave",
};

// These counts pin the tables: adding or removing a row breaks the build until the count here is
// changed too.
static_assert(std::size(kCeilings) == 34);
static_assert(std::size(kSafeWords) == 56);

const TermMatcher &ceilingMatcher()
{
    // A static local, initialised once. Its keyword indexes follow kCeilings order, and ceiling
    // relies on that to index back into the table.
    static const TermMatcher matcher = [] {
        QStringList keywords;
        for (const CeilingRow &row : kCeilings)
            keywords << QString::fromLatin1(row.keyword);
        return TermMatcher(keywords);
    }();
    return matcher;
}

const TermMatcher &safeWordMatcher()
{
    static const TermMatcher matcher = [] {
        QStringList words;
        for (const char *word : kSafeWords)
            words << QString::fromLatin1(word);
        return TermMatcher(words);
    }();
    return matcher;
}

} // namespace

double PriceCeilings::ceiling(const QString &category)
{
    // The matcher reports the earliest row in table order among those that occur, exactly as
    // walking the table and stopping at the first hit would.
    if (const auto row = ceilingMatcher().firstMatch(category))
        return kCeilings[*row].ceiling;
    // Example: "Pet toy" holds none of the keywords, so it gets kDefaultCeiling, 80.
    return kDefaultCeiling;
}

CheckResult PriceCeilings::grade(double price, double ceiling)
{
    if (!std::isfinite(price))
        return CheckResult::Fail;
    // With a ceiling of 150: 150 passes, 225 (exactly one and a half times) warns, and 225.01
    // fails.
    if (price <= ceiling)
        return CheckResult::Pass;
    if (price <= 1.5 * ceiling)
        return CheckResult::Warn;
    return CheckResult::Fail;
}

bool PriceCeilings::isInherentlySafeCategory(const QString &category, const QString &title)
{
    // The space keeps a safe word from forming across the join, while a two-word term can still
    // span it: category "Phone" and title "case" give "Phone case".
    return safeWordMatcher().matches(category + QLatin1Char(' ') + title);
}

} // namespace zd
