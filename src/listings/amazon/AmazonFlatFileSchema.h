#pragma once

#include "listings/common/ListingAttributes.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// Everything constant about the Amazon US flat file (a custom tab-separated template: row 1
// metadata, row 2 display labels, row 3 attribute names, products from row 4), and the text
// operations every Amazon builder shares. Tables are built once, on first use (function-local
// statics, safe against concurrent first use), and only read afterwards.
//
// "Characters" are user-perceived characters (grapheme clusters); byte limits count UTF-8.

namespace zd {

inline constexpr int kAmazonColumnCount = 112;

// One row of the file: 112 cells in the column order of AMAZON_FLAT_FILE_COLUMNS().
using AmazonRow = QStringList;

// One English attribute of a product, as parsed from specifications_en.
using AmazonSpec = ListingAttribute;
using AmazonSpecs = std::vector<AmazonSpec>;

// What follows from a product type. An empty text means the type has no such value.
struct AmazonProductTypeInfo {
    QString feedProductType;        // feed_product_type, and the file grouping key
    QString itemTypeKeyword;        // item_type
    QString variationTheme;         // variation_theme of products with variants
    QString connectivityTechnology; // connectivity_technology
    QString wirelessTechnology;     // wireless_communication_technology
    QString includedComponents;     // included_components1, comma-separated
    bool operator==(const AmazonProductTypeInfo &) const = default;
};

// The two 1688 products that R&D mode never lists, whatever their title.
inline constexpr const char *kAmazonPermanentlyExcluded1688IDs[] = {"620413585571", "652078340219"};

// Columns: the 112 attribute names in file order, their 0-based index, and the row-2 labels.
const QStringList &AMAZON_FLAT_FILE_COLUMNS();
const QHash<QString, int> &AMAZON_COL_IDX();
const QHash<QString, QString> &AMAZON_DISPLAY_NAMES();

// The 0-based column of an attribute name; -1 for a name that is no column (callers pass
// fixed literals, and the tests check every one of them).
int amazonCol(const QString &name);

// A row of 112 empty cells, and cell access by attribute name.
AmazonRow emptyAmazonRow();
void setAmazonCell(AmazonRow &row, const QString &name, const QString &value);
QString amazonCell(const AmazonRow &row, const QString &name);

// Row 1: the template's metadata cells, the signature being the Base64 of the feed product type.
QStringList buildAmazonMetadataRow(const QString &feedProductType);

// The 31 category keys in their table order, with their type values, and the 20 further
// category texts (Chinese phrases and one-word English names) that map to a key.
const std::vector<std::pair<QString, AmazonProductTypeInfo>> &AMAZON_PRODUCT_TYPES();
const std::vector<std::pair<QString, QString>> &AMAZON_CATEGORY_ALIASES();
// Exact, case-sensitive lookup of a category key.
std::optional<AmazonProductTypeInfo> amazonProductType(const QString &categoryKey);

// The category key for a category text: the key itself, an alias's target, the target of the
// first alias (table order) that contains the text or that the text contains, else the text
// unchanged (which then names no product type).
QString resolveAmazonCategory(const QString &category);

// The 45 colour words (lower case, table order) with their colour family.
const std::vector<std::pair<QString, QString>> &amazonColorMap();
const QStringList &amazonColorKeyWords();
const QStringList &amazonSizeKeyWords();

// The colour family for color_map: an exact key, else the longest key the text contains
// (equal lengths in table order, so "rose gold" is Gold, not Pink), else "Multicolor".
QString toAmazonColorMap(const QString &color);
// The text for color_name, at most 50 characters: a bracketed head "[Red - Blue] 2 pcs" gives
// "Red Blue"; of "中文丨Red" the part after the bar is taken.
QString cleanAmazonColorName(const QString &raw);
// Substring tests of the lower-cased name against the key words ("col" also hits "collar").
bool amazonIsColorKey(const QString &name);
bool amazonIsSizeKey(const QString &name);

// Chinese text: code points of U+4E00–U+9FFF, U+3400–U+4DBF, U+3000–U+303F, U+FF00–U+FFEF.
// A text counts as Chinese from three such code points on.
bool amazonContainsChinese(const QString &text);
// Removes them, collapses runs of white space to one blank and trims.
QString amazonStripChinese(const QString &text);
// Replaces each run of two or more whitespace characters with one space.
QString &amazonCollapseSpaces(QString &text);

// Filter tables. Patterns are case-insensitive ICU expressions matched anywhere.
const QSet<QString> &amazonBlockedSpecNames();
const std::vector<QRegularExpression> &amazonBlockedValuePatterns();
const std::vector<QRegularExpression> &amazonBannedPromoPhrases();
const std::vector<QRegularExpression> &amazonEarphonePatterns();
const QSet<QString> &amazonPermanentlyExcluded1688IDs();

// The stored specifications_en JSON, read as parseListingAttributes reads it.
inline AmazonSpecs parseAmazonSpecs(const QString &json)
{
    return parseListingAttributes(json);
}

} // namespace zd
