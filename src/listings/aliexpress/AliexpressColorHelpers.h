#pragma once

#include <QMap>
#include <QSet>
#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace zd {

// Maps the free colour and size texts of sourced SKUs onto the vocabulary of the AliExpress
// category sheets: a colour family ("Black", "Navy Blue", "MULTI"; Chinese family names on the
// sheets of ZH_COLOR_TEMPLATES) and a size value ("Regular-M", "General-XL", "Child size-110",
// "Free size-One Size"). Pure functions over constant tables; safe from any thread.
class AliexpressColorHelpers {
public:
    AliexpressColorHelpers() = delete;

    struct ColorRow {
        QString needle;   // lower-case text or Chinese characters
        QString family;   // in the default vocabulary
        QString familyZh; // in the Chinese vocabulary
    };
    struct ColorVariant {
        QString label;
        QString colorFamily;
        bool operator==(const ColorVariant &) const = default;
    };

    // The 47 needles in the order they are tried: the first one found in the text wins.
    static std::span<const ColorRow> colorTable();
    // Sheets whose colour column takes Chinese family names.
    static const QSet<QString> &ZH_COLOR_TEMPLATES();
    // Sheets whose size values start with another prefix than "Regular".
    static const QMap<QString, QString> &SHEET_SIZE_PREFIX();
    // Sheets that write extra-large sizes with a number ("1XL", "2XL", "3XL").
    static const QSet<QString> &NUMBERED_XL_SHEETS();

    // The family of the first needle found in the lower-cased text; "MULTI" ("多色" on a
    // Chinese sheet) for an absent or empty text or when none is found.
    static QString findClosestColorFamily(const std::optional<QString> &text,
                                          const std::optional<QString> &sheetName = std::nullopt);

    // The sheet's size value for a free size text; the empty text for an empty (or, once the
    // remarks are removed, blank) one.
    static QString mapToAESize(const QString &size, const QString &sheetName);

    // One (label, family) per colour family of a colour specification ("Red; Dark Grey"), in
    // order: pieces split at ";" (else ","), the label being a piece's first word.
    static std::vector<ColorVariant> parseColorVariantsFromSpec(const QString &spec);
};

} // namespace zd
