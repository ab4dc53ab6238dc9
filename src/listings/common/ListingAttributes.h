#pragma once

#include "core/json/AttributeList.h"
#include "core/store/Row.h"

#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

namespace zd {

// A SKU's variant_values_json (dimension name -> value name, both as stored): the members of a
// JSON object, non-texts in the text form of json::valueText; anything else (not JSON, not an
// object) gives an empty map.
QMap<QString, QString> parseVariantValueMap(const QString &json);

// The usual form of such a map, an object whose members are texts without escapes, control
// characters or surrogates, read without the JSON parser; nothing for any other text, which is
// left to the parser. For these texts the parser gives the same members in the same order (by
// key; without surrogates, UTF-16 order is the order of code points).
std::optional<QMap<QString, QString>> plainTextMap(QStringView json);

// A decimal column read as a price: 0 when missing, NULL, not a number, or not finite ("inf"
// and "nan" would otherwise reach the price cells).
double listingPrice(const Row &row, const QString &column);

} // namespace zd
