#pragma once

#include "core/Error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <type_traits>

namespace zd {

// A bridge reply that does not match its record: a required key missing or null, or a value of
// the wrong type. The description names the record and the key.
class RecordDecodeError : public Error {
public:
    explicit RecordDecodeError(QString description);
};

// Thrown when a params record cannot be written as JSON (a coordinate that is not finite).
class RecordEncodeError : public Error {
public:
    explicit RecordEncodeError(QString description);
};

// Reads the fields of one record object by the bridge's rules: a required field must be
// present, not null and of its type; an optional one that is missing or null is absent, and
// present with another type fails the whole record; unlisted keys are ignored. Int is a JSON
// number without fraction that fits in 64 bits.
class RecordReader {
public:
    // Throws RecordDecodeError when `value` is not an object.
    RecordReader(const QJsonValue &value, QString recordName);

    qint64 requiredInt(const QString &key) const;
    QString requiredString(const QString &key) const;
    bool requiredBool(const QString &key) const;
    QStringList requiredStringList(const QString &key) const;

    std::optional<qint64> optionalInt(const QString &key) const;
    std::optional<QString> optionalString(const QString &key) const;
    std::optional<bool> optionalBool(const QString &key) const;
    // A coordinate: an array of numbers, taken as it comes.
    std::optional<QList<double>> optionalCoordinate(const QString &key) const;

    // The raw value of a key that must be present (null allowed).
    QJsonValue requiredPresent(const QString &key) const;

    template <class R> R requiredRecord(const QString &key) const
    {
        return R::read(requiredValue(key));
    }
    template <class R> std::optional<R> optionalRecord(const QString &key) const
    {
        const QJsonValue v = object_.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return R::read(v);
    }

    [[noreturn]] void fail(const QString &key, const QString &problem) const;

private:
    QJsonValue requiredValue(const QString &key) const;
    QJsonValue optionalValue(const QString &key) const;

    QJsonObject object_;
    QString name_;
};

// Parses a reply body that must hold one JSON object; throws RecordDecodeError otherwise.
QJsonObject parseRecordBody(const QByteArray &body, const QString &recordName);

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

// How a reply's result of type R is read: R::read for records, element by element for lists,
// as it stands for a raw QJsonValue.
template <class R> struct RecordTraits {
    static R read(const QJsonValue &value) { return R::read(value); }
};
template <class T> struct RecordTraits<QList<T>> {
    static QList<T> read(const QJsonValue &value)
    {
        if (!value.isArray())
            throw RecordDecodeError(QStringLiteral("expected an array of records"));
        QList<T> items;
        for (const QJsonValue &item : value.toArray())
            items.append(RecordTraits<T>::read(item));
        return items;
    }
};
template <> struct RecordTraits<QJsonValue> {
    static QJsonValue read(const QJsonValue &value) { return value; }
};

} // namespace zd
