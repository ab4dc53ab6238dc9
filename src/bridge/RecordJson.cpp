#include "bridge/RecordJson.h"

#include "core/json/Json.h"

#include <QJsonDocument>

#include <cmath>

namespace zd {

namespace {
const QString kDomainDecode = QStringLiteral("InChromeRecord");

QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a Boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("missing");
}
} // namespace

RecordDecodeError::RecordDecodeError(QString description) : Error(kDomainDecode, 1, std::move(description)) {}

RecordEncodeError::RecordEncodeError(QString description) : Error(kDomainDecode, 2, std::move(description)) {}

RecordReader::RecordReader(const QJsonValue &value, QString recordName) : name_(std::move(recordName))
{
    if (!value.isObject())
        throw RecordDecodeError(name_ + QStringLiteral(": expected an object, found ") + typeName(value));
    object_ = value.toObject();
}

void RecordReader::fail(const QString &key, const QString &problem) const
{
    throw RecordDecodeError(name_ + QStringLiteral(": key \"") + key + QStringLiteral("\" ") + problem);
}

QJsonValue RecordReader::requiredValue(const QString &key) const
{
    const QJsonValue v = object_.value(key);
    if (v.isUndefined())
        fail(key, QStringLiteral("is missing"));
    if (v.isNull())
        fail(key, QStringLiteral("is null"));
    return v;
}

QJsonValue RecordReader::optionalValue(const QString &key) const
{
    const QJsonValue v = object_.value(key);
    return v.isNull() ? QJsonValue(QJsonValue::Undefined) : v;
}

QJsonValue RecordReader::requiredPresent(const QString &key) const
{
    const QJsonValue v = object_.value(key);
    if (v.isUndefined())
        fail(key, QStringLiteral("is missing"));
    return v;
}

namespace {
template <class T, class Convert>
std::optional<T> convertOrFail(const RecordReader &reader, const QString &key, const QJsonValue &v, const QString &type,
                               Convert convert)
{
    if (v.isUndefined())
        return std::nullopt;
    std::optional<T> converted = convert(v);
    if (!converted)
        reader.fail(key, QStringLiteral("must be ") + type + QStringLiteral(", found ") + typeName(v));
    return converted;
}

std::optional<qint64> asInt(const QJsonValue &v)
{
    return json::toInteger(v);
}
std::optional<QString> asString(const QJsonValue &v)
{
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
std::optional<bool> asBool(const QJsonValue &v)
{
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}
} // namespace

qint64 RecordReader::requiredInt(const QString &key) const
{
    return *convertOrFail<qint64>(*this, key, requiredValue(key), QStringLiteral("Int"), asInt);
}

QString RecordReader::requiredString(const QString &key) const
{
    return *convertOrFail<QString>(*this, key, requiredValue(key), QStringLiteral("String"), asString);
}

bool RecordReader::requiredBool(const QString &key) const
{
    return *convertOrFail<bool>(*this, key, requiredValue(key), QStringLiteral("Bool"), asBool);
}

QStringList RecordReader::requiredStringList(const QString &key) const
{
    const QJsonValue v = requiredValue(key);
    if (!v.isArray())
        fail(key, QStringLiteral("must be an array of String, found ") + typeName(v));
    QStringList items;
    for (const QJsonValue &item : v.toArray()) {
        if (!item.isString())
            fail(key, QStringLiteral("must be an array of String, holds ") + typeName(item));
        items.append(item.toString());
    }
    return items;
}

std::optional<qint64> RecordReader::optionalInt(const QString &key) const
{
    return convertOrFail<qint64>(*this, key, optionalValue(key), QStringLiteral("Int"), asInt);
}

std::optional<QString> RecordReader::optionalString(const QString &key) const
{
    return convertOrFail<QString>(*this, key, optionalValue(key), QStringLiteral("String"), asString);
}

std::optional<bool> RecordReader::optionalBool(const QString &key) const
{
    return convertOrFail<bool>(*this, key, optionalValue(key), QStringLiteral("Bool"), asBool);
}

std::optional<QList<double>> RecordReader::optionalCoordinate(const QString &key) const
{
    const QJsonValue v = optionalValue(key);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isArray())
        fail(key, QStringLiteral("must be an array of numbers, found ") + typeName(v));
    QList<double> values;
    for (const QJsonValue &item : v.toArray()) {
        if (!item.isDouble())
            fail(key, QStringLiteral("must be an array of numbers, holds ") + typeName(item));
        values.append(item.toDouble());
    }
    return values;
}

QJsonObject parseRecordBody(const QByteArray &body, const QString &recordName)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw RecordDecodeError(recordName + QStringLiteral(": not JSON: ") + error.errorString());
    if (!doc.isObject())
        throw RecordDecodeError(recordName + QStringLiteral(": expected an object"));
    return doc.object();
}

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
