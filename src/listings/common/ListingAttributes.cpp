#include "listings/common/ListingAttributes.h"

#include "core/json/Json.h"

#include <QJsonArray>
#include <QJsonObject>

namespace zd {

std::vector<ListingAttribute> parseListingAttributes(const QString &json)
{
    const std::optional<QJsonDocument> doc = json::tryParse(json.toUtf8());
    if (!doc)
        return {};
    std::vector<ListingAttribute> specs;
    if (doc->isArray()) {
        const QJsonArray array = doc->array();
        if (!json::allObjects(array))
            return {};
        for (const QJsonValue &element : array) {
            const QJsonObject object = element.toObject();
            ListingAttribute spec{json::string(object, QStringLiteral("name")).value_or(QString()),
                                  json::string(object, QStringLiteral("value")).value_or(QString())};
            if (!spec.name.isEmpty() || !spec.value.isEmpty())
                specs.push_back(std::move(spec));
        }
    } else if (doc->isObject()) {
        const QJsonObject object = doc->object();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            specs.push_back({it.key(), json::valueText(it.value())});
    }
    return specs;
}

} // namespace zd
