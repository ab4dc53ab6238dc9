#pragma once

#include "core/Error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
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

std::optional<QString> optionalString(const QJsonObject &object, const QString &key,
                                      const QString &context = QString());
std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key,
                                      const QString &context = QString());
std::optional<bool> optionalBool(const QJsonObject &object, const QString &key, const QString &context = QString());
std::optional<double> optionalNumber(const QJsonObject &object, const QString &key,
                                     const QString &context = QString());
// A list of texts: every element must be a string.
std::optional<QStringList> optionalStringList(const QJsonObject &object, const QString &key,
                                              const QString &context = QString());

} // namespace json
} // namespace zd
