#pragma once

#include "core/store/Row.h"

#include <QMap>
#include <QString>

#include <vector>

namespace zd {

// One English attribute of a product, as the listing generators read it from
// specifications_en.
struct ListingAttribute {
    QString name;
    QString value;
    bool operator==(const ListingAttribute &) const = default;
};

// The stored attributes JSON, as both listing generators read it: an array of
// {"name", "value"} objects (string members only, a missing or other one read as empty; a row
// with both empty is skipped; an element that is no object gives no attribute at all), or
// one object of name to value (non-texts in the text form of json::valueText). Anything else
// gives no attribute.
std::vector<ListingAttribute> parseListingAttributes(const QString &json);

// A SKU's variant_values_json (dimension name -> value name, both as stored): the members of a
// JSON object, non-texts in the text form of json::valueText; anything else (not JSON, not an
// object) gives an empty map.
QMap<QString, QString> parseVariantValueMap(const QString &json);

// A decimal column read as a price: 0 when missing, NULL, not a number, or not finite ("inf"
// and "nan" would otherwise reach the price cells).
double listingPrice(const Row &row, const QString &column);

} // namespace zd
