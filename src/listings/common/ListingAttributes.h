#pragma once

#include "core/json/AttributeList.h"
#include "core/store/Row.h"

#include <QMap>
#include <QString>

namespace zd {

// A SKU's variant_values_json (dimension name -> value name, both as stored): the members of a
// JSON object, non-texts in the text form of json::valueText; anything else (not JSON, not an
// object) gives an empty map.
QMap<QString, QString> parseVariantValueMap(const QString &json);

// A decimal column read as a price: 0 when missing, NULL, not a number, or not finite ("inf"
// and "nan" would otherwise reach the price cells).
double listingPrice(const Row &row, const QString &column);

} // namespace zd
