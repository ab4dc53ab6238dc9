#include "listings/common/ListingAttributes.h"

#include "core/json/Json.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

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

QMap<QString, QString> parseVariantValueMap(const QString &json)
{
    const std::optional<QJsonDocument> doc = json::tryParse(json.toUtf8());
    if (!doc || !doc->isObject())
        return {};
    QMap<QString, QString> values;
    const QJsonObject object = doc->object();
    for (auto it = object.begin(); it != object.end(); ++it)
        values.insert(it.key(), json::valueText(it.value()));
    return values;
}

double listingPrice(const Row &row, const QString &column)
{
    const std::optional<double> value = row.doubleValue(column);
    return value && std::isfinite(*value) ? *value : 0.0;
}

} // namespace zd
