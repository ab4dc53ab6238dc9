#pragma once

#include "core/Error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

// The failure of strict decoding of a record from JSON (a cloud reply, a file read as a
// whole): what went wrong (`kind`) and where (`path`, such as "user.email"). The description
// is the short text a user sees; describe() names the kind, the path and the detail.
class DecodingError : public Error {
public:
    enum Kind { DataCorrupted = 1, KeyNotFound = 2, ValueNotFound = 3, TypeMismatch = 4 };
    DecodingError(Kind kind, QString path, QString detail);

    Kind kind() const noexcept { return static_cast<Kind>(code()); }
    const QString &path() const noexcept { return path_; }
    const QString &detail() const noexcept { return detail_; }
    QString describe() const override;

private:
    QString path_;
    QString detail_;
};

// Strict readers for decoding records: a required member must be present, non-null and of its
// type; an optional one may be missing or null (nothing) but must have its type when present.
// Integers must be integral numbers that fit in 64 bits. Every failure throws DecodingError
// whose path is `context` joined with the key.
namespace json {

// The body as a JSON object or array; anything else (empty, not JSON, trailing bytes) throws.
QJsonValue decodeDocument(const QByteArray &bytes);

QJsonObject requireObject(const QJsonValue &value, const QString &context = QString());
QJsonArray requireArray(const QJsonValue &value, const QString &context = QString());
QString requireString(const QJsonObject &object, const QString &key, const QString &context = QString());
qint64 requireInteger(const QJsonObject &object, const QString &key, const QString &context = QString());
double requireNumber(const QJsonObject &object, const QString &key, const QString &context = QString());
bool requireBool(const QJsonObject &object, const QString &key, const QString &context = QString());

// The list under `key`.
QJsonArray requireArray(const QJsonObject &object, const QString &key, const QString &context = QString());
// The object under `key`.
QJsonObject requireObject(const QJsonObject &object, const QString &key, const QString &context = QString());
// An object whose every value is a string, as a map (a number or any other value fails).
QMap<QString, QString> requireStringMap(const QJsonObject &object, const QString &key,
                                        const QString &context = QString());

// Every element of a list through `read(element, path)`: one element that does not decode
// fails the whole list.
template <typename T, typename Read> QList<T> decodeListWith(const QJsonValue &value, const QString &context, Read read)
{
    const QJsonArray array = requireArray(value, context);
    QList<T> out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        out.append(read(array.at(i), context + QLatin1Char('[') + QString::number(i) + QLatin1Char(']')));
    return out;
}

// Whether the member is missing or null: what an optional member may be.
bool isAbsent(const QJsonObject &object, const QString &key);

// Every element of a list through `T::fromJson(element, path)`.
template <typename T> QList<T> decodeList(const QJsonValue &value, const QString &context = QString())
{
    return decodeListWith<T>(value, context,
                             [](const QJsonValue &element, const QString &path) { return T::fromJson(element, path); });
}

// The path of a member in error messages: "user.email", or "email" at the top.
QString memberPath(const QString &context, const QString &key);

// The list under `key`, decoded as decodeList does.
template <typename T>
QList<T> requireList(const QJsonObject &object, const QString &key, const QString &context = QString())
{
    return decodeList<T>(requireArray(object, key, context), memberPath(context, key));
}

// The JSON array of every element's `toJson()`.
template <typename T> QJsonArray encodeList(const QList<T> &list)
{
    QJsonArray array;
    for (const T &element : list)
        array.append(element.toJson());
    return array;
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key,
                                      const QString &context = QString());
std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key,
                                      const QString &context = QString());
std::optional<bool> optionalBool(const QJsonObject &object, const QString &key, const QString &context = QString());
std::optional<double> optionalNumber(const QJsonObject &object, const QString &key, const QString &context = QString());
// A list of texts: every element must be a string.
QStringList requireStringList(const QJsonObject &object, const QString &key, const QString &context = QString());
std::optional<QStringList> optionalStringList(const QJsonObject &object, const QString &key,
                                              const QString &context = QString());
// A list of numbers, taken as they come (any count, fractions allowed).
std::optional<QList<double>> optionalNumberList(const QJsonObject &object, const QString &key,
                                                const QString &context = QString());
// The member under `key` as it stands, which must be present; null is a value here.
QJsonValue requirePresent(const QJsonObject &object, const QString &key, const QString &context = QString());

} // namespace json
} // namespace zd
