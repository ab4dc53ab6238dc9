#include "listings/common/ListingAttributes.h"

#include "core/json/Json.h"

#include <QJsonObject>

#include <cmath>

namespace zd {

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
