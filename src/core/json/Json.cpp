/*
 * Reads JSON at the byte level in two styles: typed reads of one key that give nothing for a
 * missing, null or mistyped member, and parsers that either throw zd::Error in the "JSON" domain
 * or give nothing. It also turns values into text, compact bytes and QVariant trees. toInteger is
 * the single test for integral numbers, and both integer() and toVariant() go through it, so 25.0
 * reads as an integer in both. valueText passes arrays and objects to compact, which never calls
 * back.
 */
#include "core/json/Json.h"

#include "core/Error.h"
#include "core/text/Text.h"

#include <QJsonDocument>

#include <algorithm>

namespace zd::json {

std::optional<qint64> toInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Read exactly: integers the parser kept as such come back whole, other numbers only when
    // they are whole and fit. The two defaults differ only when there is no such value.
    const qint64 a = value.toInteger(0);
    // Example: 25 or 25.0 gives 25 for both defaults and is kept. 12.5, or 1e30 beyond 64 bits,
    // gives 0 and then 1, so the result is nothing.
    if (a != value.toInteger(1))
        return std::nullopt;
    return a;
}

std::optional<QString> string(const QJsonObject &object, const QString &key)
{
    // A missing key yields an undefined value, which fails the type test just as null does. The
    // other typed reads below behave the same way.
    const QJsonValue v = object.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> integer(const QJsonObject &object, const QString &key)
{
    return toInteger(object.value(key));
}

std::optional<double> number(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<bool> boolean(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<QJsonObject> object(const QJsonObject &obj, const QString &key)
{
    const QJsonValue v = obj.value(key);
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

std::optional<QJsonArray> array(const QJsonObject &obj, const QString &key)
{
    const QJsonValue v = obj.value(key);
    if (!v.isArray())
        return std::nullopt;
    return v.toArray();
}

namespace {
QJsonDocument parse(const QByteArray &bytes)
{
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // The parser's error enum becomes the Error code, and its byte offset is appended to the
    // message.
    if (error.error != QJsonParseError::NoError)
        throw Error(QStringLiteral("JSON"), error.error,
                    error.errorString() + QStringLiteral(" at offset ") + QString::number(error.offset));
    return doc;
}
} // namespace

QJsonDocument parseDocument(const QByteArray &bytes)
{
    return parse(bytes);
}

QJsonObject parseObject(const QByteArray &bytes)
{
    QJsonDocument doc = parse(bytes);
    // Valid JSON with the wrong top-level shape is reported with code -1, apart from the parser's
    // own codes.
    if (!doc.isObject())
        throw Error(QStringLiteral("JSON"), -1, QStringLiteral("expected a JSON object"));
    return doc.object();
}

QJsonArray parseArray(const QByteArray &bytes)
{
    QJsonDocument doc = parse(bytes);
    if (!doc.isArray())
        throw Error(QStringLiteral("JSON"), -1, QStringLiteral("expected a JSON array"));
    return doc.array();
}

// Same parse as parse(), but a failure gives nothing instead of throwing.
std::optional<QJsonDocument> tryParse(const QByteArray &bytes)
{
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return doc;
}

std::optional<QMap<QString, QString>> parseStringMap(const QByteArray &bytes)
{
    const auto doc = tryParse(bytes);
    if (!doc || !doc->isObject())
        return std::nullopt;
    QMap<QString, QString> map;
    const QJsonObject object = doc->object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One non-string value rejects the whole map rather than being skipped: {"a":"x","b":1}
        // gives nothing.
        if (!it.value().isString())
            return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

QString valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // toInteger() gives 0 when the number is not a whole 64-bit integer, so converting back
        // tells the cases apart. 12.0 gives "12"; 12.5 gives 0, which differs, so it is formatted
        // as a double.
        const qint64 whole = value.toInteger();
        if (static_cast<double>(whole) == d)
            return QString::number(whole);
        return text::formatDouble(d);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    // Arrays, objects and undefined values fall through to compact JSON.
    default:
        return QString::fromUtf8(compact(value));
    }
}

bool allObjects(const QJsonArray &array)
{
    // std::all_of is true on an empty range.
    return std::all_of(array.begin(), array.end(), [](const QJsonValue &value) { return value.isObject(); });
}

QByteArray compact(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // Scalars: wrap in an array and strip the brackets.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QVariant toVariant(const QJsonValue &value, const QVariant &nullAs)
{
    switch (value.type()) {
    case QJsonValue::Null:
    // An undefined value, as read from a missing key, is treated like null.
    case QJsonValue::Undefined:
        return nullAs;
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        // 25.0 becomes qlonglong 25 through toInteger; 2.5 stays a double.
        if (auto i = toInteger(value))
            return QVariant::fromValue<qlonglong>(*i);
        return value.toDouble();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue &item : value.toArray())
            list.append(toVariant(item, nullAs));
        return list;
    }
    case QJsonValue::Object:
        return toVariantMap(value.toObject(), nullAs);
    }
    return nullAs;
}

QVariantMap toVariantMap(const QJsonObject &object, const QVariant &nullAs)
{
    QVariantMap map;
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), toVariant(it.value(), nullAs));
    return map;
}

} // namespace zd::json
