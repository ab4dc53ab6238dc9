#pragma once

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

} // namespace zd
