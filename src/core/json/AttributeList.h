#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace zd {

// One English attribute of a product (a name and its value), as stored in
// products_en.specifications_en and read by every marketplace channel.
struct ListingAttribute {
    QString name;
    QString value;
    bool operator==(const ListingAttribute &) const = default;
};

// The stored attributes JSON: an array of {"name", "value"} objects (string members only, a
// missing or other one read as empty; an element with both empty is left out), or one object
// of name to value, in key order (non-texts in the text form of json::valueText). Nothing for
// anything else: text that is not JSON, a scalar, an array with an element that is no object.
std::optional<std::vector<ListingAttribute>> readAttributeList(const QString &json);

// The same, with nothing read as no attributes.
std::vector<ListingAttribute> parseListingAttributes(const QString &json);

} // namespace zd
