#pragma once

#include "core/Error.h"
#include "core/json/DecodingError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// The bridge's records are read with the strict readers of core/json/DecodingError.h: a
// required member must be present, not null and of its type; an optional one that is missing
// or null is absent, and present with another type fails the whole record; unlisted members
// are ignored. Every failure is a DecodingError naming the member's path ("extension.connected",
// "result[1].tabId").
namespace zd {

// Thrown when a params record cannot be written as JSON (a coordinate that is not finite).
class RecordEncodeError : public Error {
public:
    explicit RecordEncodeError(QString description);
};

// A JSON value of any kind as the bridge hands it on: an integral number as qlonglong, another
// number as double, a string, a Boolean, an array as QVariantList and an object as QVariantMap,
// members by the same rules; null (at any depth) as the empty string.
QVariant anyValue(const QJsonValue &value);

// Writing helpers for params records: optional fields are left out when empty, never null.
namespace record {
void putOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value);
void putOptional(QJsonObject &object, const QString &key, const std::optional<qint64> &value);
void putOptional(QJsonObject &object, const QString &key, const std::optional<bool> &value);
// Throws RecordEncodeError when a number is not finite.
QJsonArray coordinate(const QList<double> &values, const QString &key);
} // namespace record

// How a reply's result of type R is read at `path`: R::read for records, element by element
// for lists, as it stands for a raw QJsonValue.
template <class R> struct RecordTraits {
    static R read(const QJsonValue &value, const QString &path) { return R::read(value, path); }
};
template <class T> struct RecordTraits<QList<T>> {
    static QList<T> read(const QJsonValue &value, const QString &path)
    {
        return json::decodeListWith<T>(value, path, &RecordTraits<T>::read);
    }
};
template <> struct RecordTraits<QJsonValue> {
    static QJsonValue read(const QJsonValue &value, const QString &) { return value; }
};

} // namespace zd
