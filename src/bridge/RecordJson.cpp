/*
 * Holds the write-side helpers for params records and the JSON-to-variant conversion used for
 * replies. Optional values are written only when present. Coordinate lists are checked before they
 * become JSON, because JSON has no form for NaN or infinity.
 */
#include "bridge/RecordJson.h"

#include "core/json/Json.h"

#include <cmath>

namespace zd {

RecordEncodeError::RecordEncodeError(QString description)
    : Error(QStringLiteral("InChromeRecord"), 2, std::move(description))
{
}

// The conversion rules are json::toVariant's, applied to the whole value including nested arrays
// and objects.
QVariant anyValue(const QJsonValue &value)
{
    return json::toVariant(value, QString(QLatin1String("")));
}

namespace record {

void putOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

void putOptional(QJsonObject &object, const QString &key, const std::optional<qint64> &value)
{
    if (value)
        object.insert(key, *value);
}

void putOptional(QJsonObject &object, const QString &key, const std::optional<bool> &value)
{
    if (value)
        object.insert(key, *value);
}

QJsonArray coordinate(const QList<double> &values, const QString &key)
{
    QJsonArray array;
    // For example, values [12.5, NaN] with key "coordinate" append 12.5 and then throw at NaN, so
    // no partial array is returned.
    for (double v : values) {
        if (!std::isfinite(v))
            throw RecordEncodeError(QStringLiteral("cannot write \"") + key +
                                    QStringLiteral("\": a coordinate holds a number that is not finite"));
        array.append(v);
    }
    return array;
}

} // namespace record
} // namespace zd
