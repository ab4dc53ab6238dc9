/*
 * Holds the fixed category data that decides what may go to Etsy and how it is filed: a list of
 * brand-safe source categories, a map from source category to Etsy taxonomy path, and title rules
 * that catch a product whose title contradicts its category. Each table is built on first use into
 * a function-local static (hash sets, a hash map, compiled regular expressions), and later calls
 * only read it. etsyIsBrandSafeCategory and etsyCategoryTitleMismatchReason compare a trimmed,
 * lower-cased category key. etsyTaxonomyPath lower-cases without trimming and returns its input
 * when no path is known. Blank-free forms of the keys let run-together and spaced spellings of one
 * category meet.
 */
#include "etsy/EtsySchema.h"

#include "core/text/Text.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

namespace {

// The source categories that may be offered on Etsy, as stored (run-together forms and
// near-duplicates included).
const char *const kBrandSafe[] = {"phone cases",
                                  "phone case",
                                  "phone accessories",
                                  "phone holders",
                                  "phone straps",
                                  "craft supplies",
                                  "diy craft supplies",
                                  "beads",
                                  "buttons",
                                  "lace",
                                  "lace trim",
                                  "ribbon",
                                  "fabric",
                                  "jewelry findings",
                                  "jewelry components",
                                  "jewelry supplies",
                                  "diy jewelry materials",
                                  "hair accessories",
                                  "hair clips",
                                  "hair claws",
                                  "hair pins",
                                  "headbands",
                                  "scrunchies",
                                  "hair accessories set",
                                  "retro hair clips",
                                  "punk hair accessories",
                                  "vintage headbands",
                                  "shoe accessories",
                                  "insoles",
                                  "shoelaces",
                                  "shoe decorations",
                                  "shoe charms",
                                  "sewing notions",
                                  "zippers",
                                  "snaps",
                                  "elastic",
                                  "thread",
                                  "stickers",
                                  "patches",
                                  "iron-ons",
                                  "embroidered patches",
                                  "punk patches",
                                  "retro patches",
                                  "keychains",
                                  "bag charms",
                                  "retro keychains",
                                  "punk keychains",
                                  "vintage brooches",
                                  "punk jewelry findings",
                                  "retro body chain",
                                  "retro enamel pins",
                                  "punk chokers",
                                  "punk earrings",
                                  "retro earrings",
                                  "punk rings",
                                  "punk bracelets",
                                  "boho anklets",
                                  "steampunk accessories",
                                  "candles",
                                  "home fragrance",
                                  "gothic candles",
                                  "gothic home decor",
                                  "vintage washi tape",
                                  "retro bookmarks",
                                  "vintage journals",
                                  "vintage pencil case",
                                  "retro phone cases",
                                  "retro socks",
                                  "vintage coin purses",
                                  "retro tote bags",
                                  "storage",
                                  "organizers",
                                  "storage organizers",
                                  "pet accessories",
                                  "pet collars",
                                  "pet toys",
                                  "pet bows",
                                  "art supplies",
                                  "painting supplies",
                                  "paint brushes",
                                  "paint",
                                  "canvas",
                                  "eyewear accessories",
                                  "glasses cases",
                                  "glasses chains",
                                  "chainslanyards",
                                  "contactlenscases",
                                  "eyewearcasesbags",
                                  "nose pads",
                                  "nosepads",
                                  "glassesrepairtools",
                                  "lens cloths",
                                  "lenscleaner",
                                  "lenscleaners",
                                  "eyemask",
                                  "eye masks",
                                  "steam eye mask",
                                  "bandana",
                                  "bandanas",
                                  "earmuffs",
                                  "ear warmers",
                                  "winter earmuffs",
                                  "watch accessories",
                                  "watch bands",
                                  "watch boxes",
                                  "watch repair tools",
                                  "scarf accessories",
                                  "scarfaccessories",
                                  "scarf rings",
                                  "scarf clips",
                                  "disposable items",
                                  "disposable masks",
                                  "disposable slippers",
                                  "stationery",
                                  "washi tape",
                                  "pen holders",
                                  "bucket hats",
                                  "baseball caps",
                                  "beanies",
                                  "cowboy hats",
                                  "winter scarves",
                                  "sun scarves",
                                  "silk scarves",
                                  "polarized sunglasses",
                                  "blue light glasses",
                                  "optical frames",
                                  "reading glasses",
                                  "sports sunglasses",
                                  "fashion wallets",
                                  "waist packs",
                                  "coin purses",
                                  "fashion earrings",
                                  "fashion bracelets",
                                  "fashion necklaces",
                                  "fashion rings",
                                  "quartz watches",
                                  "digital watches",
                                  "sneakers",
                                  "mens casual shoes",
                                  "womens fashion shoes",
                                  "suspendersbracesposturecor",
                                  "handkerchiefs",
                                  "pocketsquares",
                                  "sashes",
                                  "cummerbunds",
                                  "kneesleevelegwarmer",
                                  "tiebucklescufflinks",
                                  "tiechains",
                                  "oversleeve",
                                  "collarstays",
                                  "tieclip",
                                  "tieclipcufflinks",
                                  "tieset",
                                  "ties",
                                  "shoulderstrap",
                                  "garmentaccessories",
                                  "accessories",
                                  "yoga mats",
                                  "fitness gloves",
                                  "water bottles",
                                  "family matching outfits"};

// Source category to Etsy taxonomy path; every key is also brand-safe.
const std::pair<const char *, const char *> kTaxonomy[] = {
    {"hair accessories", "Accessories > Hair Accessories"},
    {"hair clips", "Accessories > Hair Accessories > Hair Clips"},
    {"hair claws", "Accessories > Hair Accessories > Hair Claws & Clips"},
    {"headbands", "Accessories > Hair Accessories > Headbands"},
    {"scrunchies", "Accessories > Hair Accessories > Hair Ties"},
    {"hair pins", "Accessories > Hair Accessories > Hair Pins"},
    {"hair accessories set", "Accessories > Hair Accessories > Sets"},
    {"phone cases", "Accessories > Phone Cases"},
    {"phone case", "Accessories > Phone Cases"},
    {"phone accessories", "Accessories > Phone Accessories"},
    {"glasses cases", "Accessories > Glasses & Cases > Cases"},
    {"glasses chains", "Accessories > Glasses & Cases > Chains"},
    {"lens cloths", "Accessories > Glasses & Cases > Cleaning"},
    {"jewelry findings", "Craft Supplies & Tools > Jewelry Findings"},
    {"jewelry components", "Craft Supplies & Tools > Jewelry Findings"},
    {"beads", "Craft Supplies & Tools > Beads"},
    {"buttons", "Craft Supplies & Tools > Buttons"},
    {"lace", "Craft Supplies & Tools > Fabric > Lace"},
    {"ribbon", "Craft Supplies & Tools > Trim > Ribbon"},
    {"fabric", "Craft Supplies & Tools > Fabric"},
    {"stickers", "Craft Supplies & Tools > Stickers"},
    {"patches", "Craft Supplies & Tools > Patches"},
    {"embroidered patches", "Craft Supplies & Tools > Patches > Embroidered"},
    {"keychains", "Accessories > Keychains & Lanyards > Keychains"},
    {"bag charms", "Accessories > Keychains & Lanyards > Bag Charms"},
    {"bucket hats", "Accessories > Hats & Caps > Bucket Hats"},
    {"baseball caps", "Accessories > Hats & Caps > Baseball Caps"},
    {"beanies", "Accessories > Hats & Caps > Beanies"},
    {"cowboy hats", "Accessories > Hats & Caps > Cowboy Hats"},
    {"silk scarves", "Accessories > Scarves & Wraps > Silk"},
    {"winter scarves", "Accessories > Scarves & Wraps > Winter"},
    {"sun scarves", "Accessories > Scarves & Wraps > Sun"},
    {"polarized sunglasses", "Accessories > Sunglasses"},
    {"sports sunglasses", "Accessories > Sunglasses > Sport"},
    {"blue light glasses", "Accessories > Glasses > Blue Light"},
    {"reading glasses", "Accessories > Glasses > Reading"},
    {"optical frames", "Accessories > Glasses > Optical Frames"},
    {"fashion wallets", "Bags & Purses > Wallets & Money Clips"},
    {"waist packs", "Bags & Purses > Waist Bags"},
    {"coin purses", "Bags & Purses > Coin Purses"},
    {"fashion earrings", "Jewelry > Earrings"},
    {"fashion bracelets", "Jewelry > Bracelets"},
    {"fashion necklaces", "Jewelry > Necklaces"},
    {"fashion rings", "Jewelry > Rings"},
    {"vintage brooches", "Jewelry > Brooches"},
    {"boho anklets", "Jewelry > Anklets"},
    {"quartz watches", "Accessories > Watches > Quartz"},
    {"digital watches", "Accessories > Watches > Digital"},
    {"candles", "Home & Living > Candles"},
    {"home fragrance", "Home & Living > Home Fragrance"},
    {"pet accessories", "Pet Supplies > Pet Accessories"},
    {"art supplies", "Craft Supplies & Tools > Art Supplies"},
    {"watch accessories", "Accessories > Watches > Watch Accessories"},
    {"watch bands", "Accessories > Watches > Watch Bands"},
    {"watch boxes", "Accessories > Watches > Watch Boxes"},
};

// The title patterns of the mismatch rules (ICU syntax, matched case-insensitively anywhere in
// the Chinese and English titles). A look-ahead keeps a word from counting when the named
// character follows it: 电视机壳 is a TV shell, 笔记本电脑包 a laptop bag.
enum Pattern {
    // Each value indexes the sources array in pattern(), so the enumerators and the array entries
    // must stay in the same order and count.
    kBedding,
    kHomeFurniture,
    kApplianceVehicleElectronics,
    // The garment word must follow the "men's"/"women's" word after at least one blank and end at
    // a word boundary: "women's dress" matches, but "women's dresses" and "women's dresser" do
    // not.
    kHumanApparelWholesale,
    // Used only by the candle rule, where kCandleOrScentContext can cancel it.
    kPureLightingFixture,
    // Fires no rule by itself: it is only the candle rule's `unless`, so a lighting title that
    // also names a candle or a scent stays allowed.
    kCandleOrScentContext,
    // Used only by the storage rule.
    kFoodBeverageWholesale,
};

// Returns the compiled expression for one Pattern by indexing the vector with the enum's value.
const QRegularExpression &pattern(Pattern which)
{
    // Compiled once on the first call (initialisation of a function-local static runs once, even
    // with concurrent callers); later calls only read the vector.
    static const std::vector<QRegularExpression> patterns = [] {
        // Outside the spots where \b or a look-ahead is written, alternatives match inside longer
        // words, so "candle" also matches "candleholder". Runs written with \s* accept
        // run-together and spaced forms alike: "sheet\s*set" matches "sheetset", "sheet set" and
        // "sheet  set".
        const QString sources[] = {
            QStringLiteral(R"(duvet|bedding|quilt|comforter|sheet\s*set|pillowcase|mattress|coverlet|bedspread|)"
                           R"(four\s*-?\s*piece|四件套|被套|床单|枕套|被芯)"),
            QStringLiteral(R"(sofa|furniture|wardrobe|bookshelf|tv\s*stand|office\s*desk|kitchen\s*cabinet|)"
                           R"(refrigerator|washing\s*machine|dishwasher|air\s*conditioner|range\s*hood|)"
                           R"(microwave\s*oven|curtain|窗帘|橱柜|沙发|床垫|床架|书柜|办公桌|办公椅|油烟机|冰箱|洗衣机|)"
                           R"(空调|洗碗机|微波炉|电视机(?!壳)|婚纱|wedding\s+dress|四件套|被套)"),
            QStringLiteral(
                R"(washing\s*machine|refrigerator|freezer|dishwasher|air\s*conditioner|television|)"
                R"(smart\s*tv|microwave\s*oven|electric\s*(vehicle|scooter|bike)|motorcycle|drone|)"
                R"(无人机|冰箱|洗衣机|空调|洗碗机|电视机|微波炉|电动车(?!钥匙)|汽车整车|笔记本电脑(?!包|壳|套)|)"
                R"(gaming\s*laptop)"),
            QStringLiteral(R"((men'?s|women'?s|mens|womens)\s+)"
                           R"((suit|blazer|dress|jeans|skirt|coat|hoodie|sweater|leggings|jumpsuit)\b|)"
                           R"(西装|连衣裙|牛仔裤|批发服装|服装批发|wholesale\s+clothing|成衣批发)"),
            QStringLiteral(R"(led\s*strip|smart\s*bulb|ceiling\s*light|chandelier|track\s*light|panel\s*light|)"
                           R"(吸顶灯|灯带|筒灯|射灯|壁灯|吊灯|台灯(?!蜡))"),
            QStringLiteral(R"(candle|wax|wax\s*melt|scented|aroma|fragrance|diffuser|incense|)"
                           R"(蠟燭|蜡烛|香薰|精油|喷雾香)"),
            QStringLiteral(R"(wholesale\s+snack|beef\s*jerky|wine|whiskey|vodka|白酒|红酒|零食批发|食品批发|)"
                           R"(frozen\s+food|海鲜批发)"),
        };
        // Compiled in the order of the sources, which is the order of the Pattern values.
        std::vector<QRegularExpression> compiled;
        for (const QString &source : sources)
            compiled.push_back(text::icuRegex(source, true));
        return compiled;
    }();
    return patterns[which];
}

// Turns UTF-8 literals into a set; a repeated member is kept once.
QSet<QString> setOf(std::initializer_list<const char *> members)
{
    QSet<QString> set;
    for (const char *member : members)
        set.insert(QString::fromUtf8(member));
    return set;
}

// A rule fires for a category of its set when one of `anyOf` matches the titles and `unless`
// (when given) does not.
struct MismatchRule {
    // Compared with the normalised key, so members must be lower-case and have no outer blanks.
    QSet<QString> categories;
    // One of these matching the joined titles is enough.
    std::vector<Pattern> anyOf;
    // When this one matches too, the rule does not fire, even though anyOf matched.
    std::optional<Pattern> unless;
    // Handed back to the caller unchanged as the mismatch reason.
    QString reason;
};

// In the order they are tried; the first rule that fires decides.
const std::vector<MismatchRule> &mismatchRules()
{
    // The category sets of these rules do not overlap, so at most one rule can apply to any
    // category. A category in no set, such as "keychains", never gets a reason.
    static const std::vector<MismatchRule> rules = {
        {setOf({"hair accessories", "hair clips", "hair claws", "headbands", "scrunchies", "hair accessories set"}),
         {kBedding},
         std::nullopt,
         QStringLiteral("hair category vs bedding/home textile title")},
        {setOf({"phone cases", "phone case", "phone accessories", "phone holders", "phone straps"}),
         {kBedding, kHomeFurniture},
         std::nullopt,
         QStringLiteral("phone category vs home/furniture/appliance title")},
        {setOf({"craft supplies",
                "diy craft supplies",
                "beads",
                "buttons",
                "lace",
                "lace trim",
                "ribbon",
                "fabric",
                "jewelry findings",
                "jewelry components",
                "jewelry supplies",
                "diy jewelry materials",
                "sewing notions",
                "zippers",
                "snaps",
                "elastic",
                "thread",
                "stickers",
                "patches",
                "iron-ons",
                "embroidered patches",
                "washi tape",
                "stationery"}),
         {kApplianceVehicleElectronics},
         std::nullopt,
         QStringLiteral("craft/notion category vs appliance/vehicle/major electronics title")},
        {setOf({"shoe accessories", "insoles", "shoelaces", "shoe decorations", "shoe charms"}),
         {kBedding, kHomeFurniture, kApplianceVehicleElectronics},
         std::nullopt,
         QStringLiteral("shoe accessory category vs non-footwear title")},
        {setOf({"pet accessories", "pet collars", "pet toys", "pet bows"}),
         {kHumanApparelWholesale},
         std::nullopt,
         QStringLiteral("pet category vs human apparel title")},
        {setOf({"candles", "home fragrance"}),
         {kPureLightingFixture},
         kCandleOrScentContext,
         QStringLiteral("candle/fragrance category vs lighting-only title")},
        {setOf({"storage", "organizers", "storage organizers"}),
         {kFoodBeverageWholesale},
         std::nullopt,
         QStringLiteral("storage category vs food/beverage title")},
        {setOf({"disposable items", "disposable masks", "disposable slippers"}),
         {kApplianceVehicleElectronics},
         std::nullopt,
         QStringLiteral("disposable category vs appliance/electronics title")},
    };
    return rules;
}

// Lower case, then white space and line breaks cut at both ends.
QString normalisedKey(const QString &category)
{
    // "  Hair Clips\n" becomes "hair clips".
    return text::lower(category).trimmed();
}

QString withoutBlanks(QString text)
{
    // Only the plain blank is removed; tabs and hyphens stay, so "iron ons" never meets
    // "iron-ons".
    return text.remove(QLatin1Char(' '));
}

struct BrandSafeSets {
    // The list's spellings exactly as written, all lower-case.
    QSet<QString> members;
    QSet<QString> compact; // each member without its blanks
};

const BrandSafeSets &brandSafe()
{
    // Both sets are filled together on the first call and shared by later calls; a member that has
    // no blank is the same in both.
    static const BrandSafeSets sets = [] {
        BrandSafeSets built;
        for (const char *member : kBrandSafe) {
            built.members.insert(QString::fromUtf8(member));
            built.compact.insert(withoutBlanks(QString::fromUtf8(member)));
        }
        return built;
    }();
    return sets;
}

const QHash<QString, QString> &taxonomy()
{
    // Several keys may share one path, as "phone case" and "phone cases" do.
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> built;
        for (const auto &[category, path] : kTaxonomy)
            built.insert(QString::fromUtf8(category), QString::fromUtf8(path));
        return built;
    }();
    return map;
}

} // namespace

bool etsyIsBrandSafeCategory(const QString &category)
{
    const QString key = normalisedKey(category);
    // An empty or all-whitespace category is never brand-safe.
    if (key.isEmpty())
        return false;
    // The exact spelling is tried first, then the blank-free form against the blank-free members.
    // So "Phone  Cases" with two blanks and "hairclips" both count, while "phone-cases" does not.
    return brandSafe().members.contains(key) || brandSafe().compact.contains(withoutBlanks(key));
}

QString etsyTaxonomyPath(const QString &category)
{
    // The key is only lower-cased, not trimmed, so " hair clips" misses the exact lookup.
    const QString key = text::lower(category);
    if (const auto it = taxonomy().constFind(key); it != taxonomy().constEnd())
        return *it;
    // This helps only where the key itself has no blank: " beads" and "Bea ds" both reach "beads",
    // while "hairclips" and " hair clips" find nothing because the key is "hair clips".
    if (const auto it = taxonomy().constFind(withoutBlanks(key)); it != taxonomy().constEnd())
        return *it;
    // An unknown category comes back as given, with its case and blanks, so the caller cannot tell
    // it from a real path by the return value alone.
    return category;
}

std::optional<QString> etsyCategoryTitleMismatchReason(const QString &category, const QString &titleZh,
                                                       const QString &titleEn)
{
    const QString key = normalisedKey(category);
    // Both titles go into one string, so each pattern is matched once and either title alone can
    // fire a rule.
    const QString titles = titleZh + QLatin1Char('\n') + titleEn;
    for (const MismatchRule &rule : mismatchRules()) {
        // A category outside a rule's set skips that rule, whatever the titles say.
        if (!rule.categories.contains(key))
            continue;
        // any_of stops at the first pattern that matches, so the rule's later patterns are not
        // run.
        const bool matches = std::any_of(rule.anyOf.begin(), rule.anyOf.end(),
                                         [&](Pattern p) { return pattern(p).match(titles).hasMatch(); });
        // Category "candles" with title "LED ceiling light" fires, because the title names
        // lighting and no candle or scent. "LED candle ceiling light" does not fire, because
        // "candle" matches the `unless` pattern.
        if (matches && !(rule.unless && pattern(*rule.unless).match(titles).hasMatch()))
            return rule.reason;
    }
    // No reason when the category is in no rule's set or none of its rule's patterns matched.
    return std::nullopt;
}

} // namespace zd
