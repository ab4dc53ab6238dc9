/*
 * Turns the stored attributes JSON into name and value pairs, read either from an array of objects
 * or from one object. parseListingAttributes only turns the result for unreadable input into an
 * empty list.
 */
#include "core/json/AttributeList.h"

#include "core/json/Json.h"

namespace zd {

std::optional<std::vector<ListingAttribute>> readAttributeList(const QString &json)
{
    const std::optional<QJsonDocument> doc = json::tryParse(json.toUtf8());
    if (!doc)
        return std::nullopt;
    std::vector<ListingAttribute> specs;
    if (doc->isArray()) {
        const QJsonArray array = doc->array();
        // A single element that is not an object rejects the whole array instead of being skipped.
        if (!json::allObjects(array))
            return std::nullopt;
        for (const QJsonValue &element : array) {
            const QJsonObject object = element.toObject();
            ListingAttribute spec{json::string(object, QStringLiteral("name")).value_or(QString()),
                                  json::string(object, QStringLiteral("value")).value_or(QString())};
            // Example: {"name":"","value":""} and {} are dropped, while {"name":"Colour"} is kept
            // with an empty value.
            if (!spec.name.isEmpty() || !spec.value.isEmpty())
                specs.push_back(std::move(spec));
        }
    } else { // tryParse gives an array or an object
        const QJsonObject object = doc->object();
        // QJsonObject iterates in sorted key order, so {"b":1,"a":2} yields a before b.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            specs.push_back({it.key(), json::valueText(it.value())});
    }
    return specs;
}

std::vector<ListingAttribute> parseListingAttributes(const QString &json)
{
    return readAttributeList(json).value_or(std::vector<ListingAttribute>());
}

} // namespace zd
