#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace zd::json {

// Typed reads of one key. Each gives nothing when the key is missing, null, or of another
// type; numbers are integers only when they are integral and fit in 64 bits.
std::optional<QString> string(const QJsonObject &object, const QString &key);
std::optional<qint64> integer(const QJsonObject &object, const QString &key);
std::optional<double> number(const QJsonObject &object, const QString &key);
std::optional<bool> boolean(const QJsonObject &object, const QString &key);
std::optional<QJsonObject> object(const QJsonObject &object, const QString &key);
std::optional<QJsonArray> array(const QJsonObject &object, const QString &key);

std::optional<qint64> toInteger(const QJsonValue &value);

// Parses bytes that must hold one JSON object; throws zd::Error (domain "JSON") with the
// parser's message otherwise.
QJsonObject parseObject(const QByteArray &bytes);
QJsonArray parseArray(const QByteArray &bytes);
// Bytes that must hold an object or an array at the top; throws the same error otherwise.
QJsonDocument parseDocument(const QByteArray &bytes);
// The document in `bytes` (an object or an array), or nothing when they are not valid JSON.
std::optional<QJsonDocument> tryParse(const QByteArray &bytes);
// Bytes that hold one JSON object whose every value is a string, as a map; nothing when they
// are anything else (not JSON, not an object, a value of another type).
std::optional<QMap<QString, QString>> parseStringMap(const QByteArray &bytes);

// The text form of a JSON value where a text is expected (a member of a map of texts): a string
// as it is, integral numbers without a fraction ("12"), other numbers in their shortest form
// ("12.5"), booleans and null by name, arrays and objects as compact JSON.
QString valueText(const QJsonValue &value);

// Whether every element of the array is a JSON object (true for an empty array).
bool allObjects(const QJsonArray &array);

// Compact UTF-8 JSON of a value, object or array.
QByteArray compact(const QJsonValue &value);

// A JSON value as a task argument: integral numbers become qlonglong (25.0 included), other
// numbers double, objects and arrays QVariantMap and QVariantList. A null, at any depth, becomes
// `nullAs` (an invalid QVariant unless given).
QVariant toVariant(const QJsonValue &value, const QVariant &nullAs = QVariant());
QVariantMap toVariantMap(const QJsonObject &object, const QVariant &nullAs = QVariant());

} // namespace zd::json
