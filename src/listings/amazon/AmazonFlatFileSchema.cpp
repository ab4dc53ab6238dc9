/*
 * Holds the Amazon flat-file column schema and the lookup tables the listing builders use. These
 * are column names, indexes and labels derived once from kAmazonColumns; product types by category
 * key with alias resolution; colour families and key words; blocked attribute names and values;
 * and promotional and earphone patterns. Each table is a function-local static built on first call
 * and returned by reference, so every caller shares one copy. Cells are reached through
 * AmazonColumn, whose index comes from the name lookup, and setAmazonCell and amazonCell check
 * that index against the row. The text helpers scan for Chinese and white space with cheap
 * code-unit tests before any pattern runs.
 */
#include "listings/amazon/AmazonFlatFileSchema.h"

#include "core/text/Text.h"

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// Reads a UTF-8 literal, so the Chinese keys in the tables below keep their characters.
QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Passes the six texts in parameter order to the record's aggregate initialisation; an empty
// literal gives an empty field.
AmazonProductTypeInfo type(const char *feed, const char *item, const char *theme, const char *connectivity,
                           const char *wireless, const char *components)
{
    return {u(feed), u(item), u(theme), u(connectivity), u(wireless), u(components)};
}

// Compiles each pattern with the same second icuRegex argument the other caseless patterns here
// use, keeping the given order.
std::vector<QRegularExpression> compileAll(std::initializer_list<const char *> patterns)
{
    std::vector<QRegularExpression> out;
    for (const char *pattern : patterns)
        out.push_back(text::icuRegex(u(pattern), true));
    return out;
}

// The ranges are CJK Unified Ideographs, Extension A, CJK Symbols and Punctuation, and Halfwidth
// and Fullwidth Forms. The last one includes fullwidth Latin letters and digits, so those count as
// Chinese too.
bool isChineseCodeUnit(char16_t c)
{
    // Every range lies in the Basic Multilingual Plane, so surrogate halves never count.
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x3000 && c <= 0x303F) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

bool containsAnyWord(const QString &name, const QStringList &words)
{
    // A substring test on the lowered name, so "Colour Family" matches both "colour" and "col".
    const QString lowered = text::lower(name);
    return std::any_of(words.begin(), words.end(), [&](const QString &w) { return lowered.contains(w); });
}

} // namespace

const QStringList &AMAZON_FLAT_FILE_COLUMNS()
{
    // Column names in kAmazonColumns order. The index and label tables below come from the same
    // array, so all three agree.
    static const QStringList names = [] {
        QStringList out;
        for (const AmazonColumnSpec &c : kAmazonColumns)
            out.append(QString::fromLatin1(c.name));
        return out;
    }();
    return names;
}

const QHash<QString, int> &AMAZON_COL_IDX()
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> out;
        for (int i = 0; i < kAmazonColumnCount; ++i)
            out.insert(QString::fromLatin1(kAmazonColumns[i].name), i);
        return out;
    }();
    return index;
}

const QHash<QString, QString> &AMAZON_DISPLAY_NAMES()
{
    static const QHash<QString, QString> labels = [] {
        QHash<QString, QString> out;
        for (const AmazonColumnSpec &c : kAmazonColumns)
            out.insert(QString::fromLatin1(c.name), QString::fromLatin1(c.label));
        return out;
    }();
    return labels;
}

int amazonCol(const QString &name)
{
    // -1 for a name that is not a column.
    return AMAZON_COL_IDX().value(name, -1);
}

AmazonRow emptyAmazonRow()
{
    AmazonRow row;
    // One empty QString per column.
    row.resize(kAmazonColumnCount);
    return row;
}

AmazonColumn::AmazonColumn(const QString &name) : index_(amazonCol(name))
{
    // The assert only acts in debug builds. Otherwise the index stays -1, and the cell helpers
    // below skip it.
    Q_ASSERT_X(index_ >= 0, "AmazonColumn", qPrintable(name));
}

// The numbered columns are next to each other, so they are reached from the first.
static_assert(AmazonColumn("bullet_point5").index() == AmazonColumn("bullet_point1").index() + 4);
static_assert(AmazonColumn("other_image_url8").index() == AmazonColumn("other_image_url1").index() + 7);

void setAmazonCell(AmazonRow &row, AmazonColumn column, const QString &value)
{
    const int index = column.index();
    // A bad index is asserted in debug builds and ignored otherwise, so nothing is written outside
    // the row.
    Q_ASSERT_X(index >= 0 && index < row.size(), "setAmazonCell", "not a row of the file");
    if (index >= 0 && index < row.size())
        row[index] = value;
}

QString amazonCell(const AmazonRow &row, AmazonColumn column)
{
    const int index = column.index();
    Q_ASSERT_X(index >= 0 && index < row.size(), "amazonCell", "not a row of the file");
    // A bad index reads as an empty cell outside debug builds.
    return index >= 0 && index < row.size() ? row[index] : QString();
}

QStringList buildAmazonMetadataRow(const QString &feedProductType)
{
    // The first template row: five fixed cells, then empty cells up to the column count. The third
    // cell carries the feed product type as Base64 of its UTF-8 bytes, e.g. "HEADPHONES" gives
    // "SEVBRFBIT05FUw==".
    QStringList row(kAmazonColumnCount);
    row[0] = QStringLiteral("TemplateType=fptcustomcustom");
    row[1] = QStringLiteral("Version=2021.0703");
    row[2] = QStringLiteral("TemplateSignature=") + QString::fromLatin1(feedProductType.toUtf8().toBase64());
    row[3] = QStringLiteral("settings=contentLanguageTag=en_US&feedType=113&headerLanguageTag=en_US&"
                            "primaryMarketplaceId=amzn1.mp.o.ATVPDKIKX0DER&attributeRow=3&dataRow=4");
    row[4] = QStringLiteral("Use ENGLISH to fill this template.The top 3 rows are for Amazon.com use only. "
                            "Do not modify or delete the top 3 rows");
    return row;
}

const std::vector<std::pair<QString, AmazonProductTypeInfo>> &AMAZON_PRODUCT_TYPES()
{
    // Keys are the category keys that amazonProductType matches exactly. Several keys share a feed
    // type, e.g. "engraved necklaces" and "necklaces" both give NECKLACE. Entries with an empty
    // connectivity get no dangerous-goods cell in buildCommonFields.
    static const std::vector<std::pair<QString, AmazonProductTypeInfo>> types = {
        {u("earphones"),
         type("HEADPHONES", "headphones", "Color", "Bluetooth", "Bluetooth", "Earphones, Charging Cable, User Manual")},
        {u("smart watches"), type("SMARTWATCH", "smartwatch", "ColorSize", "Bluetooth", "Bluetooth",
                                  "Smart Watch, Charging Cable, User Manual")},
        {u("action cameras"),
         type("CAMCORDER", "action-cameras", "Color", "Wi-Fi", "Wi-Fi", "Camera, USB Cable, Mount, User Manual")},
        {u("portable projector"), type("PROJECTOR", "portable-projector", "Color", "Wi-Fi", "Wi-Fi",
                                       "Projector, Power Cable, Remote Control, User Manual")},
        {u("vr glasses"), type("VR_HEADSET", "virtual-reality-headsets", "Color", "Bluetooth", "Bluetooth",
                               "VR Headset, Controller, Charging Cable, User Manual")},
        {u("power station"), type("PORTABLE_BATTERY_PACK", "portable-power-stations", "Size", "USB", "",
                                  "Power Station, Charging Cable, User Manual")},
        {u("ip camera"), type("SECURITY_CAMERA", "ip-surveillance-cameras", "Color", "Wi-Fi", "Wi-Fi",
                              "Camera, Power Adapter, Mount Kit, User Manual")},
        {u("smart doorbell"), type("VIDEO_DOORBELL", "video-doorbells", "Color", "Wi-Fi", "Wi-Fi",
                                   "Doorbell, Mount Kit, Screws, User Manual")},
        {u("soundbar"), type("SPEAKER", "home-audio-sound-bars", "Size", "Bluetooth", "Bluetooth",
                             "Speaker, Charging Cable, User Manual")},
        {u("solar panel"),
         type("SOLAR_PANEL", "solar-panels", "Size", "USB", "", "Solar Panel, USB Cable, User Manual")},
        {u("gimbal stabilizer"), type("CAMERA_ACCESSORY", "camera-gimbal", "Color", "Bluetooth", "Bluetooth",
                                      "Gimbal Stabilizer, Tripod, Charging Cable, User Manual")},
        {u("lavalier microphone"), type("MICROPHONE", "lavalier-microphone", "Color", "Bluetooth", "Bluetooth",
                                        "Microphone, Receiver, Charging Cable, User Manual")},
        {u("smart ring"),
         type("SMART_RING", "smart-ring", "Size", "Bluetooth", "Bluetooth", "Smart Ring, Charging Case, User Manual")},
        {u("optical frames"),
         type("EYEGLASS_FRAME", "eyeglass-frames", "ColorSize", "", "", "Eyeglass Frame, Cleaning Cloth, Case")},
        {u("engraved necklaces"), type("NECKLACE", "necklaces", "Color", "", "", "Necklace, Gift Box")},
        {u("custom phone cases"), type("CELLULAR_PHONE_CASE", "cell-phone-cases", "Color", "", "", "Phone Case")},
        {u("pet tags"), type("PET_ACCESSORY", "pet-id-tags", "Color", "", "", "Pet Tag, Split Ring")},
        {u("custom stamps"), type("STAMP", "stamps", "Size", "", "", "Stamp, Ink Pad")},
        {u("oil paintings"), type("WALL_ART", "paintings", "ColorSize", "", "", "Painting, Hanging Kit")},
        {u("handmade crafts"), type("HOME", "decorative-objects", "Color", "", "", "Decorative Piece")},
        {u("necklaces"), type("NECKLACE", "necklaces", "Color", "", "", "Necklace, Gift Box")},
        {u("body chains"), type("NECKLACE", "body-chains", "Color", "", "", "Body Chain")},
        {u("tie chains"), type("APPAREL_PIN", "tie-pins-and-tie-tacks", "Color", "", "", "Tie Chain")},
        {u("handkerchiefs"), type("APPAREL", "handkerchiefs", "Color", "", "", "Handkerchief")},
        {u("pocket squares"), type("APPAREL", "handkerchiefs", "Color", "", "", "Pocket Square")},
        {u("earmuffs"), type("EARMUFF", "cold-weather-earmuffs", "Color", "", "", "Earmuffs")},
        {u("hair accessories"), type("HAIR_CLIP", "hair-accessories", "Color", "", "", "Hair Accessories Set")},
        {u("hair claws"), type("HAIR_CLIP", "hair-claws-and-clips", "Color", "", "", "Hair Claw Clip")},
        {u("hair clips"), type("HAIR_CLIP", "hair-clips", "Color", "", "", "Hair Clip")},
        {u("headbands"), type("HAIR_CLIP", "headbands", "Color", "", "", "Headband")},
        {u("oversleeves"), type("ARM_SLEEVE", "fashion-arm-warmers", "Color", "", "", "Oversleeve Pair")},
    };
    return types;
}

const std::vector<std::pair<QString, QString>> &AMAZON_CATEGORY_ALIASES()
{
    // Each pair maps a stored category text to a product-type key. The pairs are tried in this
    // order, so an earlier entry wins whenever several match in the containment step.
    static const std::vector<std::pair<QString, QString>> aliases = {
        {u("定制刻字项链 姓名 跨境"), u("engraved necklaces")},
        {u("定制项链 刻字"), u("engraved necklaces")},
        {u("刻字项链 个性"), u("engraved necklaces")},
        {u("刻名字项链"), u("engraved necklaces")},
        {u("宠物吊牌定制 刻字"), u("pet tags")},
        {u("狗牌刻字 不锈钢"), u("pet tags")},
        {u("宠物身份牌 定制"), u("pet tags")},
        {u("手工油画 定制 装饰画 跨境"), u("oil paintings")},
        {u("复古手工艺品 装饰品 跨境"), u("handmade crafts")},
        {u("Necklace"), u("necklaces")},
        {u("BodyChain"), u("body chains")},
        {u("TieChains"), u("tie chains")},
        {u("Handkerchiefs"), u("handkerchiefs")},
        {u("PocketSquares"), u("pocket squares")},
        {u("Earmuffs"), u("earmuffs")},
        {u("HairAccessoriesSet"), u("hair accessories")},
        {u("HairClaw"), u("hair claws")},
        {u("HairClip"), u("hair clips")},
        {u("Headband"), u("headbands")},
        {u("Oversleeve"), u("oversleeves")},
    };
    return aliases;
}

std::optional<AmazonProductTypeInfo> amazonProductType(const QString &categoryKey)
{
    // QHash::insert replaces, so a key repeated in the table would resolve to its last entry.
    static const QHash<QString, AmazonProductTypeInfo> byKey = [] {
        QHash<QString, AmazonProductTypeInfo> out;
        for (const auto &[key, info] : AMAZON_PRODUCT_TYPES())
            out.insert(key, info);
        return out;
    }();
    const auto it = byKey.constFind(categoryKey);
    if (it == byKey.constEnd())
        return std::nullopt;
    return *it;
}

QString resolveAmazonCategory(const QString &category)
{
    // First an exact product-type key, then an exact alias whose target is a known key.
    if (amazonProductType(category))
        return category;
    for (const auto &[alias, target] : AMAZON_CATEGORY_ALIASES()) {
        if (alias == category && amazonProductType(target))
            return target;
    }
    // An empty text is returned here, before the containment step. An empty category is contained
    // in every alias, so it would otherwise resolve to the first alias's target.
    if (category.isEmpty())
        return category;
    // Case-sensitive containment in either direction, without checking the target. Example:
    // "Necklace Pendant" contains "Necklace" and gives "necklaces"; "Hair" lies inside
    // "HairAccessoriesSet", which comes before "HairClaw", so it gives "hair accessories". A text
    // that matches nothing is returned unchanged, and amazonProductType then finds no type for it.
    for (const auto &[alias, target] : AMAZON_CATEGORY_ALIASES()) {
        if (category.contains(alias) || alias.contains(category))
            return target;
    }
    return category;
}

const std::vector<std::pair<QString, QString>> &amazonColorMap()
{
    // English keys are lower case, because toAmazonColorMap lowers its input before looking them
    // up. Several keys fold to one family.
    static const std::vector<std::pair<QString, QString>> colors = {
        {u("black"), u("Black")},
        {u("white"), u("White")},
        {u("red"), u("Red")},
        {u("blue"), u("Blue")},
        {u("green"), u("Green")},
        {u("yellow"), u("Yellow")},
        {u("orange"), u("Orange")},
        {u("purple"), u("Purple")},
        {u("pink"), u("Pink")},
        {u("gray"), u("Gray")},
        {u("grey"), u("Gray")},
        {u("silver"), u("Silver")},
        {u("gold"), u("Gold")},
        {u("brown"), u("Brown")},
        {u("beige"), u("Beige")},
        {u("navy"), u("Blue")},
        {u("cyan"), u("Blue")},
        {u("teal"), u("Teal")},
        {u("rose"), u("Pink")},
        {u("rose gold"), u("Gold")},
        {u("space gray"), u("Gray")},
        {u("midnight"), u("Black")},
        {u("transparent"), u("Clear")},
        {u("clear"), u("Clear")},
        {u("multicolor"), u("Multicolor")},
        {u("黑色"), u("Black")},
        {u("白色"), u("White")},
        {u("红色"), u("Red")},
        {u("蓝色"), u("Blue")},
        {u("绿色"), u("Green")},
        {u("黄色"), u("Yellow")},
        {u("橙色"), u("Orange")},
        {u("紫色"), u("Purple")},
        {u("粉色"), u("Pink")},
        {u("灰色"), u("Gray")},
        {u("银色"), u("Silver")},
        {u("金色"), u("Gold")},
        {u("棕色"), u("Brown")},
        {u("米色"), u("Beige")},
        {u("深蓝"), u("Blue")},
        {u("浅蓝"), u("Blue")},
        {u("玫瑰金"), u("Gold")},
        {u("深灰"), u("Gray")},
        {u("透明"), u("Clear")},
        {u("彩色"), u("Multicolor")},
    };
    return colors;
}

const QStringList &amazonColorKeyWords()
{
    static const QStringList words = {u("color"), u("colour"), u("颜色"), u("clr"), u("col")};
    return words;
}

const QStringList &amazonSizeKeyWords()
{
    static const QStringList words = {u("size"), u("尺寸"), u("大小"), u("型号"), u("sz")};
    return words;
}

QString toAmazonColorMap(const QString &color)
{
    // Exact keys, and the keys for the containment step longest first (stable, so equal
    // lengths keep table order).
    static const QHash<QString, QString> exact = [] {
        QHash<QString, QString> out;
        for (const auto &[key, family] : amazonColorMap())
            out.insert(key, family);
        return out;
    }();
    static const std::vector<std::pair<QString, QString>> longestFirst = [] {
        auto out = amazonColorMap();
        std::stable_sort(out.begin(), out.end(),
                         [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
        return out;
    }();
    // The exact lowered, trimmed key is tried first. Then comes the first key contained in it,
    // longest first, so "rose gold metallic" gives "Gold" through "rose gold" (9 units) before
    // "rose" could give "Pink". No match gives "Multicolor". Lengths are UTF-16 units, so the two-
    // and three-unit Chinese keys are tried late.
    const QString key = text::lower(color).trimmed();
    if (const auto it = exact.constFind(key); it != exact.constEnd())
        return *it;
    for (const auto &[word, family] : longestFirst) {
        if (key.contains(word))
            return family;
    }
    return QStringLiteral("Multicolor");
}

QString cleanAmazonColorName(const QString &raw)
{
    static const QRegularExpression bracketed = text::icuRegex(QStringLiteral("^\\[([^\\]]+)\\]"));
    static const QRegularExpression hyphen = text::icuRegex(QStringLiteral("\\s*-\\s*"));
    static const QRegularExpression bar(QStringLiteral(u"[丨|]"));
    const QString trimmed = raw.trimmed();
    // A text of only white space is returned as given, untrimmed.
    if (trimmed.isEmpty())
        return raw;
    QString result;
    if (!trimmed.startsWith(QLatin1Char('[')) && !trimmed.contains(QLatin1Char('|')) && !trimmed.contains(u'丨')) {
        result = trimmed; // neither a bracketed head nor a bar: the patterns would keep it whole
    } else if (const QRegularExpressionMatch m = bracketed.match(trimmed); m.hasMatch()) {
        result = m.captured(1).replace(hyphen, QStringLiteral(" ")).trimmed();
    } else {
        QStringList pieces;
        for (const QString &piece : trimmed.split(bar)) {
            if (const QString p = piece.trimmed(); !p.isEmpty())
                pieces.append(p);
        }
        // With either bar character the second non-empty piece is used: "Model A | Black | Set"
        // gives "Black". A single non-empty piece keeps the whole trimmed text.
        result = pieces.size() >= 2 ? pieces[1] : trimmed;
    }
    if (result.size() >= 51 && text::graphemeCount(result) >= 51) // no cluster is shorter than a unit
        result = text::graphemePrefix(result, 50).trimmed();
    // An empty result, e.g. "[ - ]", whose capture becomes a blank and then trims to nothing,
    // falls back to the first 50 clusters of the raw text.
    return result.isEmpty() ? text::graphemePrefix(raw, 50) : result;
}

bool amazonIsColorKey(const QString &name)
{
    return containsAnyWord(name, amazonColorKeyWords());
}

bool amazonIsSizeKey(const QString &name)
{
    return containsAnyWord(name, amazonSizeKeyWords());
}

bool amazonContainsChinese(const QString &text)
{
    // Counts code units, not distinct characters, and stops at the third, so two Chinese
    // characters alone do not make a text Chinese.
    int count = 0;
    for (const QChar c : text) {
        if (isChineseCodeUnit(c.unicode()) && ++count == 3)
            return true;
    }
    return false;
}

namespace {

// A code unit that the whitespace class could match: ASCII controls and space, and anything
// beyond ASCII (left to the pattern to decide).
bool maybeSpace(char16_t c)
{
    return c <= 0x20 || c >= 0x80;
}

} // namespace

// Changes the text in place and returns it. Only when two neighbouring code units could both be
// white space does the \s{2,} pattern run, turning each run of two or more into one blank. A
// single tab between words stays a tab, and a text shorter than two units is returned untouched.
QString &amazonCollapseSpaces(QString &text)
{
    static const QRegularExpression spaces = text::icuRegex(QStringLiteral("\\s{2,}"));
    // Most cells hold no run of two spaces; those skip the pattern.
    const char16_t *data = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (maybeSpace(data[i]) && maybeSpace(data[i - 1]))
            return text.replace(spaces, QStringLiteral(" "));
    }
    return text;
}

QString amazonStripChinese(const QString &text)
{
    // A new string is built only when a Chinese code unit is present, and then every such unit is
    // dropped. Either way blanks are collapsed and the ends trimmed: "Black X Case" with X Chinese
    // becomes "Black  Case", then "Black Case".
    const auto chinese = std::find_if(text.begin(), text.end(), [](QChar c) { return isChineseCodeUnit(c.unicode()); });
    QString out;
    if (chinese == text.end()) {
        out = text; // nothing to remove: shared, not copied
    } else {
        out.reserve(text.size());
        for (const QChar c : text) {
            if (!isChineseCodeUnit(c.unicode()))
                out.append(c);
        }
    }
    return amazonCollapseSpaces(out).trimmed();
}

const QSet<QString> &amazonBlockedSpecNames()
{
    // isListable looks these up with a lowered, trimmed name, so entries must be lower case. The
    // match is exact, so "color family" passes while "color" is blocked.
    static const QSet<QString> names = {
        u("main downstream platform"),
        u("main downstream platforms"),
        u("main sales area"),
        u("main sales areas"),
        u("whether to support one-piece distribution"),
        u("whether to support dropshipping"),
        u("support mixed batch"),
        u("whether mixed batch is supported"),
        u("whether to support mixed batch"),
        u("licensable private label"),
        u("whether the source of cross-border export is exclusive"),
        u("whether to exclusively supply goods for cross-border export"),
        u("whether to provide exclusive supply for cross-border exports"),
        u("after-sales service"),
        u("after sales service"),
        u("invoice"),
        u("time to market"),
        u("time on the market"),
        u("fastest shipping time"),
        u("source category"),
        u("supply category"),
        u("packing list"),
        u("color"),
        u("colour"),
    };
    return names;
}

namespace {

// The blocked values: each a list of plain words and phrases in lower case, matched anywhere
// and caselessly, one pattern a list.
constexpr const char *kBlockedValueWords[] = {
    "ebay|aliexpress|wish|lazada|independent station|shopify|independent_station",
    "africa|south america|southeast asia|north america|northeast asia|middle east", "support1|support2"};

} // namespace

const std::vector<QRegularExpression> &amazonBlockedValuePatterns()
{
    // Each word list is compiled as one alternation, in the array's order.
    static const auto patterns = compileAll({kBlockedValueWords[0], kBlockedValueWords[1], kBlockedValueWords[2]});
    return patterns;
}

bool amazonIsBlockedValue(const QString &value)
{
    static const QStringList words = [] {
        QStringList out;
        for (const char *list : kBlockedValueWords)
            out += u(list).split(QLatin1Char('|'));
        return out;
    }();
    // The caseless patterns also match letters beyond ASCII that fold to ASCII ones (the
    // Kelvin sign for "k"); an ASCII text can only hold a word as ASCII letters.
    if (!QtPrivate::isAscii(value)) {
        const auto &patterns = amazonBlockedValuePatterns();
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const QRegularExpression &re) { return re.match(value).hasMatch(); });
    }
    return std::any_of(words.begin(), words.end(),
                       [&](const QString &word) { return value.contains(word, Qt::CaseInsensitive); });
}

const std::vector<QRegularExpression> &amazonBannedPromoPhrases()
{
    // \s* lets "BlackFriday" and "Black  Friday" match alike. The description removes every match
    // of each pattern.
    static const auto patterns = compileAll({"black\\s*friday", "cyber\\s*monday", "prime\\s*day"});
    return patterns;
}

const std::vector<QRegularExpression> &amazonEarphonePatterns()
{
    // Word-bounded alternatives: "over-?ear" matches "overear" and "over-ear", and
    // "noise.?cancell?ing" matches both "noise cancelling" and "noise-canceling".
    static const auto patterns =
        compileAll({"\\b(earphone|earphones|earbud|earbuds|headphone|headphones|headset|headsets)\\b", "\\btws\\b",
                    "\\bover-?ear\\b", "\\bin-?ear\\b", "\\bnoise.?cancell?ing\\b"});
    return patterns;
}

const QSet<QString> &amazonPermanentlyExcluded1688IDs()
{
    // Built once from kAmazonPermanentlyExcluded1688IDs, read as Latin-1; a repeated id is kept
    // once.
    static const QSet<QString> ids = [] {
        QSet<QString> out;
        for (const char *id : kAmazonPermanentlyExcluded1688IDs)
            out.insert(QString::fromLatin1(id));
        return out;
    }();
    return ids;
}

} // namespace zd
