/*
 * Converts between JSON values and AnyCodable's QVariant: decoding tries each kind in a fixed
 * order, and encoding switches on the variant's stored type.
 */
#include "core/account/AnyCodable.h"

#include "core/json/DecodingError.h"
#include "core/json/Json.h"

#include <limits>

namespace zd {

AnyCodable AnyCodable::fromJson(const QJsonValue &json)
{
    if (json.isUndefined())
        throw DecodingError(DecodingError::ValueNotFound, QString(), QStringLiteral("no value"));
    // Tried before isDouble, so a value that json::toInteger accepts is stored as qlonglong and
    // only numbers it rejects become double.
    if (const auto integer = json::toInteger(json))
        return AnyCodable(QVariant::fromValue<qlonglong>(*integer));
    if (json.isDouble())
        return AnyCodable(QVariant(json.toDouble()));
    if (json.isString())
        return AnyCodable(QVariant(json.toString()));
    if (json.isBool())
        return AnyCodable(QVariant(json.toBool()));
    return AnyCodable(QVariant(QString()));
}

QJsonValue AnyCodable::toJson() const
{
    switch (value_.typeId()) {
    case QMetaType::Bool:
        return value_.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QJsonValue(value_.toLongLong());
    case QMetaType::ULong:
    // Unsigned values above the qint64 maximum, e.g. 2^63, have no JSON integer form and are
    // written as double, losing precision.
    case QMetaType::ULongLong: {
        const qulonglong v = value_.toULongLong();
        return v <= qulonglong(std::numeric_limits<qint64>::max()) ? QJsonValue(qint64(v)) : QJsonValue(double(v));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return value_.toDouble();
    case QMetaType::QString:
        return value_.toString();
    default:
        return QString();
    }
}

} // namespace zd
