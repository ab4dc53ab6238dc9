// The text rules of the Etsy listing: title, description and tags.
#include "etsy/EtsyOptimizeMacro.h"

#include "core/text/Text.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <array>
#include <utility>

namespace zd {

namespace {

// One row of the category table. Both arrays hold exactly five entries, which is why optimizeTitle
// asks pick for an index below 5.
struct CategoryRow {
    const char *key;
    std::array<const char *, 5> titleWords; // one goes in front of the title
    std::array<const char *, 5> tags;       // the first tags of the listing
};

// Keys are lower-case category names; the first row is the fallback.
const CategoryRow kCategoryRows[] = {
    {"jewelry",
     {"Handpicked", "Elegant", "Minimalist", "Dainty", "Statement"},
     {"jewelry", "fashion jewelry", "gift for her", "minimalist jewelry", "everyday jewelry"}},
    {"necklaces",
     {"Layering", "Delicate", "Everyday", "Pendant", "Dainty"},
     {"necklace", "pendant necklace", "layering necklace", "dainty necklace", "gift for women"}},
    {"earrings",
     {"Elegant", "Minimalist", "Drop", "Dangle", "Statement"},
     {"earrings", "drop earrings", "stud earrings", "fashion earrings", "elegant earrings"}},
    {"rings",
     {"Stackable", "Minimalist", "Dainty", "Adjustable", "Fashion"},
     {"ring", "fashion ring", "stackable ring", "minimalist ring", "adjustable ring"}},
    {"bracelets",
     {"Charm", "Delicate", "Layering", "Adjustable", "Beaded"},
     {"bracelet", "charm bracelet", "beaded bracelet", "friendship bracelet", "gift bracelet"}},
    {"bags",
     {"Versatile", "Everyday", "Classic", "Trendy", "Chic"},
     {"bag", "handbag", "fashion bag", "everyday bag", "gift for her"}},
    {"handbags",
     {"Elegant", "Everyday", "Designer-Inspired", "Classic", "Chic"},
     {"handbag", "shoulder bag", "women bag", "leather bag", "crossbody bag"}},
    {"backpacks",
     {"Stylish", "Travel-Ready", "Everyday", "Lightweight", "Casual"},
     {"backpack", "travel backpack", "casual backpack", "school bag", "everyday backpack"}},
    {"wallets",
     {"Slim", "Classic", "Minimalist", "Compact", "Everyday"},
     {"wallet", "slim wallet", "card holder", "minimalist wallet", "leather wallet"}},
    {"hair accessories",
     {"Trendy", "Elegant", "Everyday", "Statement", "Chic"},
     {"hair accessory", "hair clip", "hair claw", "hair jewelry", "trendy hair"}},
    {"hair clips",
     {"Trendy", "Elegant", "Pearl", "Vintage-Style", "Fashion"},
     {"hair clip", "hair claw", "hair barrette", "fashion hair clip", "pearl hair clip"}},
    {"scarves",
     {"Soft", "Lightweight", "Versatile", "Elegant", "Cozy"},
     {"scarf", "silk scarf", "lightweight scarf", "fashion scarf", "gift scarf"}},
    {"hats",
     {"Stylish", "Classic", "Cozy", "Trendy", "Everyday"},
     {"hat", "beanie", "bucket hat", "sun hat", "fashion hat"}},
    {"womens fashion shoes",
     {"Elegant", "Comfortable", "Trendy", "Stylish", "Chic"},
     {"womens shoes", "fashion shoes", "heels", "flats", "gift for her"}},
    {"mens casual shoes",
     {"Classic", "Comfortable", "Everyday", "Stylish", "Versatile"},
     {"mens shoes", "casual shoes", "loafers", "comfortable shoes", "everyday shoes"}},
    {"fashion wallets",
     {"Slim", "Classic", "Minimalist", "Compact", "Everyday"},
     {"wallet", "slim wallet", "card holder", "minimalist wallet", "gift wallet"}},
    {"fashion bracelets",
     {"Charm", "Delicate", "Layering", "Adjustable", "Beaded"},
     {"bracelet", "charm bracelet", "beaded bracelet", "friendship bracelet", "gift bracelet"}},
    {"hair accessories set",
     {"Trendy", "Elegant", "Everyday", "Statement", "Chic"},
     {"hair accessory", "hair clip set", "hair jewelry", "trendy hair", "gift for her"}},
    {"polarized sunglasses",
     {"Retro", "Classic", "UV Protection", "Polarized", "Vintage-Style"},
     {"sunglasses", "polarized", "UV protection", "retro sunglasses", "fashion eyewear"}},
    {"optical frames",
     {"Lightweight", "Classic", "Retro", "Fashion", "Comfortable"},
     {"eyeglasses", "optical frames", "blue light", "fashion glasses", "reading glasses"}},
    {"coin purses",
     {"Compact", "Cute", "Everyday", "Minimalist", "Portable"},
     {"coin purse", "small wallet", "card holder", "mini purse", "cute wallet"}},
    {"waist packs",
     {"Versatile", "Travel-Ready", "Everyday", "Sporty", "Trendy"},
     {"fanny pack", "belt bag", "waist bag", "travel bag", "crossbody bag"}},
    {"sunglasses",
     {"Retro", "Classic", "UV Protection", "Fashion", "Vintage-Style"},
     {"sunglasses", "vintage sunglasses", "retro sunglasses", "UV protection", "fashion eyewear"}},
    {"watches",
     {"Elegant", "Classic", "Minimalist", "Fashion", "Everyday"},
     {"watch", "wristwatch", "fashion watch", "minimalist watch", "gift watch"}},
    {"belts",
     {"Classic", "Versatile", "Fashion", "Adjustable", "Everyday"},
     {"belt", "leather belt", "fashion belt", "dress belt", "waist belt"}},
    {"socks",
     {"Cozy", "Fun", "Colorful", "Comfortable", "Novelty"},
     {"socks", "cozy socks", "fun socks", "novelty socks", "cotton socks"}},
    {"gloves",
     {"Warm", "Elegant", "Touchscreen", "Winter", "Fashion"},
     {"gloves", "winter gloves", "touchscreen gloves", "warm gloves", "fashion gloves"}},
};

// The row whose key equals the lower-cased category; else the longest key that occurs in it or
// that it occurs in (table order among equals); else the jewelry row.
const CategoryRow &categoryRow(const QString &category)
{
    // The exact match comes first. "Sunglasses" lowers to "sunglasses" and takes that row at once,
    // though the substring search would prefer the longer key "polarized sunglasses", which
    // contains it.
    const QString lowered = text::lower(category);
    for (const CategoryRow &row : kCategoryRows)
        if (lowered == QLatin1String(row.key))
            return row;
    const CategoryRow *best = nullptr;
    // An empty category is contained in every key, so the substring search is skipped and the
    // jewelry row comes back.
    if (!lowered.isEmpty()) {
        for (const CategoryRow &row : kCategoryRows) {
            const QLatin1String key(row.key);
            // Both directions count. "bag" is contained in "bags" and in "handbags", and the
            // longer "handbags" wins. The strict > keeps the earlier row when two keys are the
            // same length.
            if ((lowered.contains(key) || key.contains(lowered)) &&
                (!best || key.size() > QLatin1String(best->key).size()))
                best = &row;
        }
    }
    return best ? *best : kCategoryRows[0];
}

// Returns an index in [0, n): the chooser's answer when one is given, otherwise a uniform random
// draw. n is 5 at every call here.
int pick(const EtsyOptimizeMacro::Chooser &choose, int n)
{
    const int choice = choose ? choose(n) : int(QRandomGenerator::global()->bounded(n));
    // An answer out of range is clamped, so a chooser returning 7 for n = 5 yields 4, and -1
    // yields 0.
    return qBound(0, choice, n - 1);
}

// Sourcing and marketing phrases, removed in this order (case-insensitive).
const std::vector<std::pair<QRegularExpression, QString>> &scrubPatterns()
{
    // The patterns are compiled once, on first use. A function-local static is initialized once
    // even with concurrent callers, and later calls share the same expressions.
    static const std::vector<std::pair<QRegularExpression, QString>> patterns = [] {
        // Order matters here. "plus-size yeezy" becomes "Plus-Size" before the bare "yeezy" rule
        // could strip the word and leave "plus size" behind. The edge rules run last, after inner
        // phrases are gone, so "New Hot Selling Ring" first loses "Hot Selling " and then its
        // leading "New ".
        const std::pair<const char *, const char *> sources[] = {
            {R"(manufacturer'?s?\s*direct\s*supply\s*(of)?)", ""},
            {R"(cross[- ]?border\s*(exclusive\s*)?)", ""},
            {R"(drop\s*shipping\s*)", ""},
            {R"(wholesale\s*)", ""},
            {R"(factory\s*direct\s*(sales?)?\s*)", ""},
            {R"(best[- ]?selling\s*)", ""},
            {R"(hot[- ]?selling\s*)", ""},
            {R"(new\s*arrivals?\s*)", ""},
            {R"(export\s*(quality\s*)?)", ""},
            {R"(foreign\s*trade\s*)", ""},
            {R"(large[- ]?scale\s*)", ""},
            {R"(source\s*factory\s*)", ""},
            {R"(supply\s*chain\s*)", ""},
            {R"(one\s*piece\s*drop\s*ship(ping)?\s*)", ""},
            {R"(european\s*and\s*american\s*(style\s*)?)", ""},
            {R"(japanese\s*and\s*korean\s*(style\s*)?)", ""},
            {R"(korean\s*version\s*(of\s*)?)", ""},
            {R"(tiktok\s*)", ""},
            {R"(douyin\s*)", ""},
            {R"(plus[- ]?size\s+yeezy)", "Plus-Size"},
            {R"(\byeezy\b)", ""},
            // The text has no line breaks left here, so ^ and $ are its start and its end.
            {R"(^(new|hot|sale|fashion|,)\s+)", ""},
            {R"(\s+(new|hot sale|free shipping|,)$)", ""},
        };
        std::vector<std::pair<QRegularExpression, QString>> compiled;
        for (const auto &[pattern, replacement] : sources)
            compiled.emplace_back(text::icuRegex(QString::fromUtf8(pattern), true), QString::fromUtf8(replacement));
        return compiled;
    }();
    return patterns;
}

// Every run of white space (line breaks included) as one blank.
QString oneBlankPerRun(const QString &text)
{
    // Compiled once, like the scrub patterns. The input is copied first because replace works in
    // place.
    static const QRegularExpression runs = text::icuRegex(QStringLiteral(R"(\s+)"));
    return QString(text).replace(runs, QStringLiteral(" "));
}

// Holds lower-case entries only. titleWords looks pieces up after lower-casing the whole title, so
// "The" and "the" are both dropped.
const QSet<QString> &stopWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char *word :
             {"the",  "and",      "for",   "with",   "from", "this", "that", "are",   "was",  "were", "been",
              "have", "has",      "had",   "does",   "did",  "will", "its",  "our",   "your", "his",  "her",
              "they", "them",     "their", "not",    "but",  "all",  "each", "every", "both", "few",  "more",
              "most", "other",    "some",  "than",   "too",  "very", "just", "also",  "new",  "hot",  "sale",
              "free", "shipping", "piece", "pieces", "pcs",  "lot",  "set",  "style"})
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

// Only optimizeTitle uses these. The five suffixes are 12 to 16 characters long, and each carries
// its own leading separator.
const char *const kGiftSuffixes[] = {" - Perfect Gift", " - Gift for Her", " - Gift for Him", " - Birthday Gift",
                                     " | Gift Idea"};
// generateTags adds these last, so they only fill whatever room the category, title and spec tags
// leave under the 13-tag cap.
const char *const kGenericTags[] = {"gift idea", "birthday gift", "handpicked", "trendy", "unique gift"};

// Titles are capped at 140 graphemes. A longer title is cut to 137 and ends in "...".
constexpr qsizetype kTitleMax = 140;
// A gift suffix is tried only on titles of at most 109 graphemes. With the longest suffix (16)
// that makes 125, inside the 140 cap.
constexpr qsizetype kRoomForSuffix = 109;
// The ABOUT section keeps at most 1500 graphemes of the cleaned description. It is left out when
// fewer than 21 graphemes remain.
constexpr qsizetype kAboutMax = 1500;
constexpr qsizetype kAboutMin = 21;
// At most ten spec lines go into the description, while tags may draw on every spec entry.
constexpr qsizetype kSpecLines = 10;
// At most 13 tags, each at most 20 graphemes long. TagList and generateTags both enforce the
// length.
constexpr qsizetype kTagsMax = 13;
constexpr qsizetype kTagMax = 20;

// The category section: the first rule one of whose words the lower-cased category contains.
struct CategorySection {
    // Words are matched as substrings of the lower-cased category. So "rings" also matches
    // "earrings", and "shoes" matches "womens fashion shoes".
    std::vector<const char *> words;
    // UTF-16 text ending in a line break, added to the description unchanged.
    const char16_t *text;
};
// Rules are checked in this order and only the first match is used. A category matching no rule,
// such as "hair clips" or "belts", gets no section.
const CategorySection kCategorySections[] = {
    {{"jewelry", "necklaces", "earrings", "rings", "bracelets"},
     u"💝 PERFECT FOR\n• Birthday & anniversary gifts\n• Everyday elegant wear\n• Bridesmaid & wedding "
     u"accessories\n• Treating yourself\n"},
    {{"bags", "handbags", "backpacks", "wallets"},
     u"👜 GREAT FOR\n• Daily commute & work\n• Weekend outings & travel\n• Gift for her or him\n"},
    {{"watches"}, u"\u231A IDEAL FOR\n• Everyday wear\n• Couple matching sets\n• Birthday & holiday gifts\n"},
    {{"shoes", "sandals", "boots", "loafers", "flats"},
     u"👟 PERFECT FOR\n• Everyday comfort & style\n• Work & casual outings\n• Gift for her or him\n"},
    {{"sunglasses", "eyewear", "optical", "glasses"},
     u"\U0001F576\uFE0F GREAT FOR\n• UV protection & style\n• Outdoor activities & travel\n• Everyday fashion "
     u"accessory\n"},
};

// The tags as they are gathered: trimmed, non-empty, at most 20 characters, each text once.
class TagList {
public:
    // Once 13 tags are held, every add is ignored. generateTags also checks this to stop its loops
    // early.
    bool full() const { return tags_.size() >= kTagsMax; }
    void add(const QString &candidate)
    {
        // Trimming happens before the empty, length and duplicate tests, so " hair clip " and
        // "hair clip" count as one tag.
        const QString tag = candidate.trimmed();
        // Duplicates are compared by exact text, so "Sunglasses" and "sunglasses" would both be
        // kept. The length limit counts graphemes, not UTF-16 units.
        if (tag.isEmpty() || full() || text::graphemeCount(tag) > kTagMax || taken_.contains(tag))
            return;
        taken_.insert(tag);
        tags_.append(tag);
    }
    QStringList tags() const { return tags_; }

private:
    // The accepted tags, in the order they were added.
    QStringList tags_;
    // Mirrors tags_ so that duplicate checks are constant-time lookups.
    QSet<QString> taken_;
};

// The lower-cased title split at every code point that is no letter, mark, number or "-";
// the pieces of three characters or more that are no stop words, in title order.
QStringList titleWords(const QString &title)
{
    QStringList words;
    QString piece;
    const auto flush = [&] {
        // Runs at each separator and at the end. It drops pieces such as "for" (a stop word) and
        // "2" or "ok" (too short).
        if (text::graphemeCount(piece) >= 3 && !stopWords().contains(piece))
            words.append(piece);
        piece.clear();
    };
    // Works by code point, so characters outside the BMP are tested whole. For example, "Pearl
    // Hair Clip for Women, 2-Pack" gives pearl, hair, clip, women, 2-pack.
    for (const char32_t c : text::lower(title).toUcs4()) {
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'-')
            piece.append(QStringView(QChar::fromUcs4(c)));
        else
            flush();
    }
    // Flushes the last piece, since no separator followed it.
    flush();
    return words;
}

} // namespace

QString EtsyOptimizeMacro::applyScrub(const QString &title)
{
    // Collapsing first puts the whole title on one line, which the ^ and $ patterns rely on.
    QString text = oneBlankPerRun(title);
    for (const auto &[pattern, replacement] : scrubPatterns())
        text.replace(pattern, replacement);
    // Removing phrases can expose leading or trailing commas and blanks. For example, "Wholesale,
    // Pearl Ring" becomes ", Pearl Ring" and then "Pearl Ring".
    static const QRegularExpression ends = text::icuRegex(QStringLiteral(R"(^[\s,]+|[\s,]+$)"));
    text.remove(ends);
    // A removal in the middle leaves two blanks side by side, so runs are collapsed once more
    // before trimming.
    return oneBlankPerRun(text).trimmed();
}

QString EtsyOptimizeMacro::titleCase(const QString &text)
{
    // Splitting at single blanks lets empty pieces from double blanks survive the join unchanged.
    // Only the first grapheme of each word is upper-cased and the rest lowered, so "PEARL hair
    // clip" becomes "Pearl Hair Clip".
    QStringList words = text.split(QLatin1Char(' '));
    for (QString &word : words) {
        if (word.isEmpty())
            continue;
        // Takes the first grapheme, not the first code unit, so a letter with a combining mark or
        // a surrogate pair is upper-cased whole.
        const QString first = text::graphemePrefix(word, 1);
        word = first.toUpper() + text::lower(word.mid(first.size()));
    }
    return words.join(QLatin1Char(' '));
}

QString EtsyOptimizeMacro::optimizeTitle(const QString &title, const QString &category, const Chooser &choose)
{
    // An empty title gives an empty result without consulting the chooser.
    if (title.isEmpty())
        return QString();
    QString t = titleCase(applyScrub(title));
    // The chooser is asked twice in a fixed order: first here for the category word, then for the
    // suffix, and a scripted chooser must follow that order. For category "hair clips", an answer
    // of 2 picks "Pearl".
    const QString word = QString::fromUtf8(categoryRow(category).titleWords[pick(choose, 5)]);
    // A case-insensitive prefix test. "Pearl Hair Clip" already starts with "pearl", so no second
    // "Pearl" is added.
    if (!text::lower(t).startsWith(text::lower(word)))
        t = word + QLatin1Char(' ') + t;
    if (text::graphemeCount(t) <= kRoomForSuffix) {
        const QString suffix = QString::fromUtf8(kGiftSuffixes[pick(choose, 5)]);
        if (text::graphemeCount(t + suffix) <= kTitleMax)
            t += suffix;
    }
    if (text::graphemeCount(t) <= kTitleMax)
        return t;
    // Cut to 137 graphemes and trimmed so the dots do not follow a blank, then "..." brings the
    // length to at most 140.
    return text::graphemePrefix(t, kTitleMax - 3).trimmed() + QStringLiteral("...");
}

// Callers treat an empty optional from readAttributeList as having no specs at all.
std::optional<std::vector<EtsyOptimizeMacro::SpecEntry>> EtsyOptimizeMacro::parseSpecsArray(const QString &json)
{
    return readAttributeList(json);
}

QString EtsyOptimizeMacro::optimizeDescription(const QString &descEn, const QString &titleEn, const QString &specsJSON,
                                               const QString &category)
{
    QStringList sections;
    // The title line is always the first section, even when titleEn is empty.
    sections << QStringLiteral("✨ ") + oneBlankPerRun(titleEn).trimmed() + QLatin1Char('\n');

    // Strips anything between angle brackets, so HTML tags are gone before blanks are collapsed
    // and the text is cut.
    static const QRegularExpression markup(QStringLiteral("<[^>]+>"));
    // Cut to 1500 graphemes after cleaning, so markup never counts toward the limit.
    const QString about = text::graphemePrefix(oneBlankPerRun(QString(descEn).remove(markup)).trimmed(), kAboutMax);
    if (text::graphemeCount(about) >= kAboutMin)
        sections << QStringLiteral("📋 ABOUT THIS ITEM\n") + about + QLatin1Char('\n');

    // Unreadable specs and an empty list both skip this section. Otherwise the first ten entries
    // become "• name: value" lines, in their given order.
    if (const auto specs = parseSpecsArray(specsJSON); specs && !specs->empty()) {
        QStringList lines;
        for (qsizetype i = 0; i < qsizetype(specs->size()) && i < kSpecLines; ++i)
            lines << QStringLiteral("• ") + (*specs)[i].name + QStringLiteral(": ") + (*specs)[i].value;
        sections << QStringLiteral("📐 SPECIFICATIONS\n") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

    // Lower-cased once so the section words, all lower case, match whatever the category's case.
    const QString lowered = text::lower(category);
    for (const CategorySection &section : kCategorySections) {
        if (std::any_of(section.words.begin(), section.words.end(),
                        [&](const char *word) { return lowered.contains(QLatin1String(word)); })) {
            sections << QString::fromUtf16(section.text);
            break;
        }
    }

    // The care and shipping sections are fixed and close every description.
    sections << QStringLiteral("🔧 CARE INSTRUCTIONS\n• Store in a cool, dry place\n• Avoid contact with water, "
                               "perfume, and chemicals\n• Clean gently with a soft cloth\n");
    sections << QStringLiteral("📦 SHIPPING\n• Ships from our warehouse within 1-3 business days\n• Delivery "
                               "typically takes 10-25 business days\n• Tracking number provided\n");
    // Each section already ends in a line break, so joining with another one leaves a blank line
    // between sections.
    return sections.join(QLatin1Char('\n'));
}

QStringList EtsyOptimizeMacro::generateTags(const QString &titleEn, const QString &category, const QString &specsJSON)
{
    // Tags come in priority order: the category row's five, title word pairs, single title words,
    // material and color spec values, then generic tags. Anything after the 13th is dropped. For
    // "hair clips" with title "Pearl Hair Clip for Women": five row tags, the pairs "pearl hair"
    // and "clip women" ("hair clip" is already held), then pearl, hair, clip and women make 11.
    // With no specs, "gift idea" and "birthday gift" fill the list.
    TagList tags;
    for (const char *tag : categoryRow(category).tags)
        tags.add(QString::fromUtf8(tag));

    const QStringList words = titleWords(titleEn);
    // Only adjacent words are paired. A pair longer than 20 graphemes is skipped here rather than
    // handed to TagList.
    for (qsizetype i = 0; i + 1 < words.size() && !tags.full(); ++i) {
        const QString pair = words[i] + QLatin1Char(' ') + words[i + 1];
        if (text::graphemeCount(pair) <= kTagMax)
            tags.add(pair);
    }
    // Single words need at least 4 graphemes, so three-letter title words only appear inside
    // pairs.
    for (const QString &word : words)
        if (text::graphemeCount(word) >= 4)
            tags.add(word);

    // Unreadable specs give an empty list, so this step adds nothing and the generic tags follow.
    for (const SpecEntry &spec : parseSpecsArray(specsJSON).value_or(std::vector<SpecEntry>())) {
        if (tags.full())
            break;
        const QString name = text::lower(spec.name);
        const QString value = text::lower(spec.value);
        // Values are lower-cased before use, and an over-long value is skipped for both kinds.
        if (text::graphemeCount(value) > kTagMax)
            continue;
        // The name tests look for substrings in the lower-cased name, so "Main Material" and
        // "Color" both qualify. A name matching both offers the value twice, and TagList drops the
        // duplicate.
        if (name.contains(QLatin1String("material")))
            tags.add(value);
        if (name.contains(QLatin1String("color")))
            tags.add(value);
    }

    for (const char *tag : kGenericTags)
        tags.add(QString::fromUtf8(tag));
    return tags.tags();
}

} // namespace zd
