/*
 * Builds the text cells of an Amazon listing row from a product's English title and attributes.
 * Each attribute is judged listable once by listableFlags, and the bullet, description and
 * search-term builders read that flag vector by index, so it must come from the same specs. Cheap
 * ASCII scans decide whether a regular-expression pass is needed at all, and any text beyond ASCII
 * always goes on to the patterns. buildCommonFields then writes the cleaned texts, fixed
 * commercial values, type values and images into a copy of the row and returns it. The only shared
 * state is the process-wide banned-brand cache and the function-local static patterns.
 */
#include "listings/amazon/AmazonContent.h"

#include "core/text/Text.h"
#include "listings/amazon/AmazonAttributes.h"
#include "listings/common/BannedTermsCache.h"
#include "listings/common/Utf8Cut.h"

#include <algorithm>
#include <set>

namespace zd {

namespace {

// Limits in bytes passed to truncateToBytes: each bullet, the whole description, the joined search
// terms and the title cell.
constexpr int kBulletBytes = 500;
constexpr int kDescriptionBytes = 2000;
constexpr int kSearchTermBytes = 250;
constexpr int kTitleBytes = 200;

// Whether a text can hold one of the phrases cleanProhibited removes. Every phrase holds
// "amazon", "selling" or "border"; a text beyond ASCII is left to the caseless patterns, which
// also match letters that fold to ASCII ones.
bool mayHoldProhibited(const QString &text)
{
    // For example "Wireless Earbuds" is ASCII and holds none of the three words, so this returns
    // false and cleanProhibited skips its four replacements.
    return !QtPrivate::isAscii(text) || text.contains(QLatin1String("amazon"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("selling"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("border"), Qt::CaseInsensitive);
}

// Whether a text can hold one of the promotional phrases: each ends in "day" (Black Friday,
// Cyber Monday, Prime Day); a text beyond ASCII is left to the caseless patterns.
bool mayHoldPromoPhrase(const QString &text)
{
    // Tested on the joined description: "Black Friday sale" holds "day" inside "Friday", so the
    // three patterns run; "Blue, 10W" does not, and they are skipped.
    return !QtPrivate::isAscii(text) || text.contains(QLatin1String("day"), Qt::CaseInsensitive);
}

// Whether a comma is followed, across characters that may be white space, by another comma or
// a line feed: only then can the comma patterns of the description match. Anything beyond
// ASCII is left to the patterns.
bool mayHoldCommaRun(const QString &text)
{
    // Walks each comma in turn. The inner loop steps over code units up to 0x20 and stops at the
    // first other ASCII character, which rules this comma out. Counting every control as possible
    // white space only makes the result true more often, never hides a real match. Example: in "a,
    // ,b" the comma at index 1 sees a blank, then a comma, so true; in "a, b" it sees a blank,
    // then 'b', and moves on.
    for (qsizetype i = text.indexOf(QLatin1Char(',')); i >= 0; i = text.indexOf(QLatin1Char(','), i + 1)) {
        for (qsizetype j = i + 1; j < text.size(); ++j) {
            const char16_t c = text[j].unicode();
            if (c == u',' || c == u'\n' || c >= 0x80)
                return true;
            if (c > 0x20)
                break;
        }
    }
    // No comma at all, or every comma followed by a visible ASCII character or by the end of the
    // text, gives false.
    return false;
}

// Splits at runs of white space and drops empty pieces, giving the same result as splitting with
// the static \s+ pattern and SkipEmptyParts.
QStringList whitespacePieces(const QString &text)
{
    static const QRegularExpression whitespace = text::icuRegex(QStringLiteral("\\s+"));
    // An ASCII text splits at the ASCII whitespace the pattern matches, without the pattern.
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // The first code unit beyond ASCII drops the pieces gathered so far and splits the whole
        // text with the pattern instead, since white space beyond ASCII can only be judged by it.
        if (c >= 0x80)
            return text.split(whitespace, Qt::SkipEmptyParts);
        // A blank or 0x09 to 0x0d ends a piece. In a run of them, start moves past each one, so
        // the i > start test skips the empty pieces in between. Example: "a  b" gives "a" at i=1,
        // nothing at i=2, then "b" after the loop.
        if (c == u' ' || (c >= 0x09 && c <= 0x0d)) {
            if (i > start)
                pieces.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    // The piece after the last separator. A text that ends in white space adds nothing here.
    if (text.size() > start)
        pieces.append(text.sliced(start));
    return pieces;
}

// The words of a text for the search terms: pieces of more than two characters (counted
// before filtering) reduced to a-z and 0-9.
void addSearchWords(std::set<QString> &words, const QString &text)
{
    // The text is lowered first, so capitals survive as a-z. The length test counts grapheme
    // clusters of the raw piece, so "4k," (three) is kept as "4k", while "hi" is dropped.
    for (const QString &piece : whitespacePieces(text::lower(text))) {
        if (text::graphemeCount(piece) <= 2)
            continue;
        QString word;
        for (const QChar c : piece) {
            if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
                word.append(c);
        }
        // A piece with no a-z or 0-9 at all, such as "---", adds nothing. The set merges words
        // that repeat across the title and the values.
        if (!word.isEmpty())
            words.insert(word);
    }
}

} // namespace

// A function-local static, built on first use and shared by every caller in the process.
BannedTermsCache &amazonBannedBrandCache()
{
    static BannedTermsCache cache;
    return cache;
}

void invalidateAmazonBannedBrandCache()
{
    amazonBannedBrandCache().invalidate();
}

bool AmazonContent::isBannedBrand(const QString &title, ZadodeduvDB &db, BannedTermsCache *cache)
{
    return (cache ? *cache : amazonBannedBrandCache()).isBanned(title, db);
}

bool AmazonContent::isListable(const AmazonSpec &spec)
{
    // The name is lowered and trimmed before the exact set lookup, so " Color " is rejected. Then
    // come the value test and the Chinese test, which needs three Chinese code units in the name
    // or the value.
    if (amazonBlockedSpecNames().contains(text::lower(spec.name).trimmed()))
        return false;
    if (amazonIsBlockedValue(spec.value))
        return false;
    return !amazonContainsChinese(spec.name) && !amazonContainsChinese(spec.value);
}

namespace {

// Whether each attribute is listable, in the attributes' order.
std::vector<bool> listableFlags(const AmazonSpecs &specs)
{
    // One flag per attribute, at the same index as in specs. bulletPoints, description and
    // searchTerms read listable[i] for the same i.
    std::vector<bool> listable;
    listable.reserve(specs.size());
    for (const AmazonSpec &spec : specs)
        listable.push_back(AmazonContent::isListable(spec));
    return listable;
}

QStringList bulletPoints(const AmazonSpecs &specs, const std::vector<bool> &listable)
{
    QStringList bullets;
    // Stops once kBulletCount bullets are gathered. An attribute with an empty name or value, or
    // one that is not listable, is skipped without using a slot.
    for (std::size_t i = 0; i < specs.size() && bullets.size() < AmazonContent::kBulletCount; ++i) {
        const AmazonSpec &spec = specs[i];
        if (spec.name.isEmpty() || spec.value.isEmpty() || !listable[i])
            continue;
        // The cut is made after joining, so an overlong attribute loses the tail of its value, not
        // its name.
        bullets.append(truncateToBytes(spec.name + QStringLiteral(": ") + spec.value, kBulletBytes));
    }
    // Pads with empty texts, so the list always has exactly kBulletCount entries.
    while (bullets.size() < AmazonContent::kBulletCount)
        bullets.append(QString());
    return bullets;
}

QString description(const QString &title, const AmazonSpecs &specs, const std::vector<bool> &listable)
{
    static const QRegularExpression doubleComma = text::icuRegex(QStringLiteral(",\\s*,"));
    static const QRegularExpression commaAtLineEnd = text::icuRegex(QStringLiteral(",\\s*\\n"));
    QStringList lines{title};
    // The blank line is added whenever there are attributes, even if none is listable. In that
    // case the text ends in "\n", which trimmed removes below.
    if (!specs.empty())
        lines.append(QString());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const AmazonSpec &spec = specs[i];
        if (!spec.name.isEmpty() && !spec.value.isEmpty() && listable[i])
            lines.append(spec.name + QStringLiteral(": ") + spec.value);
    }
    QString description = lines.join(QLatin1Char('\n'));
    if (mayHoldPromoPhrase(description)) {
        for (const QRegularExpression &phrase : amazonBannedPromoPhrases())
            description.remove(phrase);
    }
    // Removing a phrase can leave stray commas. Example: the line "Tags: Black Friday, Prime Day"
    // becomes "Tags: , " before its line feed; commaAtLineEnd then drops ", \n" down to "\n". The
    // double-comma pass runs first, so ", ," becomes one comma that the second pass can still
    // remove.
    if (mayHoldCommaRun(description)) {
        description.replace(doubleComma, QStringLiteral(","));
        description.replace(commaAtLineEnd, QStringLiteral("\n"));
    }
    // Trimmed before the 2000-byte cut, so blanks left at the ends by the removals use no bytes.
    return truncateToBytes(description.trimmed(), kDescriptionBytes);
}

QString searchTerms(const QString &title, const AmazonSpecs &specs, const std::vector<bool> &listable)
{
    std::set<QString> words; // code-unit order: digits before letters, "10" before "2"
    addSearchWords(words, title);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (listable[i])
            addSearchWords(words, specs[i].value);
    }
    // The set is already sorted and holds no repeats. The 250-byte cut takes bytes from the end,
    // so the words that sort last are lost first.
    QStringList sorted(words.begin(), words.end());
    return truncateToBytes(sorted.join(QLatin1Char(' ')), kSearchTermBytes);
}

} // namespace

QStringList AmazonContent::generateBulletPoints(const AmazonSpecs &specs)
{
    return bulletPoints(specs, listableFlags(specs));
}

QString AmazonContent::generateDescription(const QString &title, const AmazonSpecs &specs)
{
    return description(title, specs, listableFlags(specs));
}

QString AmazonContent::generateSearchTerms(const QString &title, const AmazonSpecs &specs)
{
    return searchTerms(title, specs, listableFlags(specs));
}

AmazonContent::Texts AmazonContent::generateTexts(const QString &title, const AmazonSpecs &specs)
{
    // Computes the flags once and hands the same vector to all three builders; each single
    // generate function computes its own.
    const std::vector<bool> listable = listableFlags(specs);
    return {bulletPoints(specs, listable), description(title, specs, listable), searchTerms(title, specs, listable)};
}

QString AmazonContent::deriveModelName(const QString &title)
{
    QStringList words;
    // Keeps whitespace pieces of two grapheme clusters or more until three are found. Example: "A
    // 4K Action Camera Pro" skips "A", keeps "4K Action Camera" and stops. An empty title, or one
    // with only one-character pieces, gives "Generic Model".
    for (const QString &piece : whitespacePieces(title)) {
        if (words.size() == 3)
            break;
        if (text::graphemeCount(piece) >= 2)
            words.append(piece);
    }
    QString name = words.join(QLatin1Char(' '));
    // A name of 51 clusters or more is cut to its first 50.
    if (text::graphemeCount(name) >= 51)
        name = text::graphemePrefix(name, 50);
    return name.isEmpty() ? QStringLiteral("Generic Model") : name;
}

QString AmazonContent::cleanProhibited(const QString &input)
{
    // "[\s-]" accepts "Best-Selling" as well as "Best Selling". Removals leave extra blanks: "Best
    // Selling Amazon Earbuds" becomes "  Earbuds", which the collapse and trim at the end turn
    // into "Earbuds".
    static const std::vector<std::pair<QRegularExpression, QString>> replacements = {
        {text::icuRegex(QStringLiteral("\\bBest[\\s-]Selling\\b"), true), QString()},
        {text::icuRegex(QStringLiteral("\\bCross[\\s-]Border\\b"), true), QString()},
        {text::icuRegex(QStringLiteral("\\bNew Amazon\\b"), true), QStringLiteral("New")},
        {text::icuRegex(QStringLiteral("\\bAmazon\\b"), true), QString()},
    };
    QString out = input;
    if (mayHoldProhibited(out)) {
        for (const auto &[pattern, replacement] : replacements)
            out.replace(pattern, replacement);
    }
    // Chinese is stripped even when the prefilter skipped the patterns.
    out = amazonStripChinese(out);
    return amazonCollapseSpaces(out).trimmed();
}

QString AmazonContent::cellClean(const QString &value)
{
    QString out = value;
    // Each of the three characters becomes one blank, and nothing is collapsed, so "a\r\nb"
    // becomes "a  b" with two blanks.
    for (const char16_t breakChar : {u'\t', u'\r', u'\n'})
        out.replace(QChar(breakChar), QLatin1Char(' '));
    return out.trimmed();
}

AmazonRow AmazonContent::buildCommonFields(AmazonRow row, const AmazonExportProduct &prod,
                                           const AmazonProductTypeInfo &typeInfo, const QString &sku,
                                           const QString &title, const QString &description, const QStringList &bullets,
                                           const QString &searchTerms, const QString &modelName,
                                           const std::vector<AmazonExportImage> &gallery)
{
    // The row is taken by value, filled and returned, so the caller's row is unchanged. Cells set
    // here overwrite whatever the row held.
    setAmazonCell(row, "feed_product_type", typeInfo.feedProductType);
    setAmazonCell(row, "item_sku", sku);
    // Prohibited phrases are removed first, then the text is cut to 200 bytes, then its breaks are
    // blanked. Each break becomes one blank of the same size, so the cell stays within 200 bytes.
    setAmazonCell(row, "item_name", cellClean(truncateToBytes(cleanProhibited(title), kTitleBytes)));
    setAmazonCell(row, "brand_name", QStringLiteral("Generic"));
    setAmazonCell(row, "manufacturer", QStringLiteral("Generic"));
    setAmazonCell(row, "part_number", prod.id1688);
    setAmazonCell(row, "model_name", cellClean(cleanProhibited(modelName)));
    setAmazonCell(row, "model", prod.id1688);
    setAmazonCell(row, "gtin_exemption_reason", QString());
    // Description, bullets and search terms are stripped of Chinese again here and made
    // single-line, whatever produced them.
    setAmazonCell(row, "product_description", cellClean(amazonStripChinese(description)));
    // At most kBulletCount bullets are written. With a shorter list the remaining bullet cells
    // keep what the row held. bullet_point1 plus i reaches the (i+1)th bullet column because those
    // columns sit next to each other.
    for (int i = 0; i < std::min<qsizetype>(bullets.size(), kBulletCount); ++i)
        setAmazonCell(row, AmazonColumn::after("bullet_point1", i), cellClean(amazonStripChinese(bullets[i])));
    setAmazonCell(row, "included_components1", cellClean(typeInfo.includedComponents));
    setAmazonCell(row, "generic_keywords", cellClean(amazonStripChinese(searchTerms)));
    setAmazonCell(row, "fulfillment_channel", QStringLiteral("DEFAULT"));
    setAmazonCell(row, "fulfillment_latency", QStringLiteral("10"));
    setAmazonCell(row, "condition_type", QStringLiteral("New"));
    setAmazonCell(row, "age_range_description", QStringLiteral("Adult"));
    setAmazonCell(row, "country_of_origin", QStringLiteral("China"));
    setAmazonCell(row, "warranty_description", QStringLiteral("1 Year Manufacturer Warranty"));
    setAmazonCell(row, "connectivity_technology", typeInfo.connectivityTechnology);
    setAmazonCell(row, "wireless_communication_technology", typeInfo.wirelessTechnology);
    setAmazonCell(row, "item_type", typeInfo.itemTypeKeyword);
    setAmazonCell(row, "number_of_items", QStringLiteral("1"));
    // Only types with a connectivity value get this cell. For the others it stays as the row had
    // it.
    if (!typeInfo.connectivityTechnology.isEmpty())
        setAmazonCell(row, "dangerous_goods_regulations1", QStringLiteral("Not Applicable"));

    // The type-specific writers run after the common cells, so any cell they also set ends up with
    // their value.
    AmazonAttributes::applyTypeSpecificFields(row, typeInfo, title);
    if (typeInfo.feedProductType == QLatin1String("HEADPHONES"))
        setAmazonCell(row, "headphones_form_factor", AmazonAttributes::detectHeadphoneFormFactor(title, prod.specsEn));
    if (typeInfo.feedProductType == QLatin1String("CAMCORDER"))
        AmazonAttributes::applyCamcorderFields(row, title, prod.specsEn);

    if (!gallery.empty()) {
        // The gallery is copied because moveCleanImageFirst reorders it. The front image becomes
        // the main image, and images 2 to 9 fill other_image_url1..8; any beyond the ninth are not
        // written.
        std::vector<AmazonExportImage> images = gallery;
        moveCleanImageFirst(images);
        setAmazonCell(row, "main_image_url", images.front().imageUrl);
        for (int i = 1; i < static_cast<int>(images.size()) && i <= kOtherImages; ++i)
            setAmazonCell(row, AmazonColumn::after("other_image_url1", i - 1), images[i].imageUrl);
    }
    return row;
}

} // namespace zd
