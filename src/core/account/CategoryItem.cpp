/*
 * Converts a CategoryItem to and from a JSON object; all five members are required on decode and
 * written on encode, so a decoded record encodes back to the same members.
 */
#include "core/account/CategoryItem.h"

#include "core/json/DecodingError.h"

#include <QJsonArray>

namespace zd {

CategoryItem CategoryItem::fromJson(const QJsonValue &json, const QString &context)
{
    // Each require call throws DecodingError at the first missing or mistyped member, in the order
    // shown; an object lacking "l1" fails there before search_terms is checked.
    const QJsonObject o = json::requireObject(json, context);
    CategoryItem item;
    item.name = json::requireString(o, QStringLiteral("name"), context);
    item.l1 = json::requireString(o, QStringLiteral("l1"), context);
    item.search_terms = json::requireStringList(o, QStringLiteral("search_terms"), context);
    item.brand_safe = json::requireBool(o, QStringLiteral("brand_safe"), context);
    item.enabled = json::requireBool(o, QStringLiteral("enabled"), context);
    return item;
}

QJsonObject CategoryItem::toJson() const
{
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("l1"), l1},
                       {QStringLiteral("search_terms"), QJsonArray::fromStringList(search_terms)},
                       {QStringLiteral("brand_safe"), brand_safe},
                       {QStringLiteral("enabled"), enabled}};
}

} // namespace zd
