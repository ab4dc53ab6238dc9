#pragma once

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

// The constant tables and text operations of the eBay bulk-listing CSV: the 109 columns of the
// marketplace's template, the settings per product category, the title clean-up patterns, the
// Chinese colour and size names, and the cell-level text operations every row relies on.
//
// Every table is built once on first use (function-local statics: thread-safe, exactly one
// builder), never changed afterwards, and shared by any number of readers without locks.

inline constexpr int kEbayColumnCount = 109;

// One row of the file: one text per column, in column order.
using EbayRow = std::array<QString, kEbayColumnCount>;

struct EbayCategoryInfo {
    qint64 ebayCategoryId = 0;       // the eBay leaf category
    qint64 conditionId = 0;          // the eBay item condition
    QStringList variationDimensions; // the dimensions a variation listing may use, in order
    // Item-specific name to value, in table order; every entry holds
    // "Country/Region of Manufacture" = "China".
    std::vector<std::pair<QString, QString>> itemSpecifics;

    std::optional<QString> specific(const QString &name) const;
};

struct EbayTitlePattern {
    QRegularExpression pattern;
    QString replacement;
};

// The 109 column names in template order (the header line and the cells of every row).
const std::array<QString, kEbayColumnCount> &EBAY_COLUMNS();
// Column name to 0-based position.
const QHash<QString, int> &EBAY_COL_IDX();
// Category text (exact, case-sensitive) to its settings: 65 keys.
const QHash<QString, EbayCategoryInfo> &EBAY_CATEGORY_MAP();
// The keys of EBAY_CATEGORY_MAP in table order.
const QStringList &ebayCategoryKeys();
// The 37 title clean-up patterns, applied in this order.
const std::vector<EbayTitlePattern> &EBAY_PROHIBITED_TITLE_PATTERNS();
// Chinese colour and size names (whole values) to English listing values: 87 keys.
const QHash<QString, QString> &EBAY_CHINESE_VALUE_MAP();
// One character eBay rejects in variation values.
const QRegularExpression &EBAY_VARIANT_ILLEGAL_CHARS();

// The categories a run keeps to: the given category alone when it is a key of
// EBAY_CATEGORY_MAP, none when it is not, every key when no category is given.
QStringList ebayCategoriesFor(const std::optional<QString> &category);
// Those categories as the body of an SQL IN list: each an escaped literal, joined by ", ".
QString ebaySqlCategoryList(const QStringList &categories);
// The result text of a run whose category is not a key: "Category '<category>' is not in the
// EBAY_CATEGORY_MAP. No-op." (the category empty when none was given).
QString ebayUnknownCategoryText(const std::optional<QString> &category);

// The position of one of the 109 column names. Any other name is a programming error.
int colIdx(const QString &column);

bool isEbayColorKey(const QString &dimension);
bool isEbaySizeKey(const QString &dimension);
// True when a code point lies in U+4E00..U+9FFF.
bool containsChineseText(const QString &text);

// Runs every title pattern in table order over the whole text, each on the previous output.
QString applyEbayTitlePatterns(const QString &text);

// A raw variation value as listed; never empty ("Other" stands for nothing usable).
QString cleanEbayVariantValue(const QString &raw);

// One cell ready for a comma-separated line: quoted (inner quotes doubled) when it holds a
// comma, a double quote, a line feed or a carriage return; unchanged otherwise.
QString escapeEbayCSV(const QString &cell);
// The same in two steps, for writers that fill a buffer measured beforehand: the length of the
// escaped cell, then writing it at `out` (returns the position after it).
qsizetype ebayCsvCellLength(const QString &cell);
char16_t *writeEbayCsvCell(char16_t *out, const QString &cell, qsizetype escapedLength);

} // namespace zd
