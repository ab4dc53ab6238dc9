#pragma once

#include "listings/common/ListingAttributes.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <vector>

namespace zd {

// The values written into the attribute columns of the AliExpress category sheets: a default
// per required (and some optional) attribute header of each category, the keywords that map a
// product's own English specifications onto those headers, and the few free-text headers where
// a product's value beats the default even in a required column.
//
// Values take the template's form: a drop-down option is its text followed by the same text in
// parentheses ("Casual(Casual)"), a free-text or numeric value is plain ("Universal", "10000").
// Tables are built once on first use; the functions are pure and safe from any thread.
class AliexpressAttributeDefaults {
public:
    AliexpressAttributeDefaults() = delete;

    using HeaderValues = QMap<QString, QString>; // attribute header -> value

    // "Material", "Model Number", "DPI", "Number of Buttons".
    static const QSet<QString> &FREETEXT_ATTRIBUTES();
    // Sheet -> spec keyword (lower-case) -> attribute header; 54 sheets.
    static const QMap<QString, HeaderValues> &SPEC_MAPS();
    // Sheet -> required header -> default; 92 sheets, of which 31 carry defaults and the rest
    // are empty.
    static const QMap<QString, HeaderValues> &REQUIRED_DEFAULTS();
    // Sheet -> optional header -> default; 33 sheets, 70 pairs.
    static const QMap<QString, HeaderValues> &OPTIONAL_DEFAULTS();

    // Attribute header -> the product's value, for the specifications whose lower-cased,
    // trimmed name holds a keyword of the sheet's map. When a name holds several keywords the
    // longest decides (equal lengths: the first in keyword order); a later specification
    // reaching the same header replaces the earlier value.
    static HeaderValues mapSpecsToAttributes(const std::vector<ListingAttribute> &specs, const QString &sheetName);

    // A required column: the product's non-empty value for a free-text header, else the
    // sheet's default, else the empty text.
    static QString getAttributeValue(const QString &header, const QString &sheetName, const HeaderValues &specValues);
    // An optional column: the product's non-empty value for any header, else the sheet's
    // optional default, else the empty text.
    static QString getOptionalAttributeValue(const QString &header, const QString &sheetName,
                                             const HeaderValues &specValues);
};

} // namespace zd
