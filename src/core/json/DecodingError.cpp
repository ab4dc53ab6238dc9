/*
 * Decodes JSON into typed values and reports every failure as a DecodingError that carries a
 * dotted path to the offending member. The require* helpers throw KeyNotFound for a missing key,
 * ValueNotFound for null and TypeMismatch for the wrong kind. The optional* forms return nothing
 * for a missing or null key and otherwise apply the same checks. Callers pass a context path down
 * as they descend, and joinPath and elementPath extend it, so a message can read
 * DecodingError.typeMismatch(items[2].price): expected a number.
 */
#include "core/json/DecodingError.h"

#include "core/json/Json.h"

#include <QJsonDocument>

namespace zd {

namespace {

// The user text sorts the kinds into two groups: absent data and malformed data. TypeMismatch and
// DataCorrupted break out to share the final return, which also covers any value outside the enum.
QString userText(DecodingError::Kind kind)
{
    switch (kind) {
    case DecodingError::KeyNotFound:
    case DecodingError::ValueNotFound:
        return QStringLiteral("The data couldn’t be read because it is missing.");
    case DecodingError::DataCorrupted:
    case DecodingError::TypeMismatch:
        break;
    }
    return QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
}

// These names appear in describe(); for example, KeyNotFound gives "keyNotFound". TypeMismatch
// takes the fallback return.
QString kindName(DecodingError::Kind kind)
{
    switch (kind) {
    case DecodingError::DataCorrupted:
        return QStringLiteral("dataCorrupted");
    case DecodingError::KeyNotFound:
        return QStringLiteral("keyNotFound");
    case DecodingError::ValueNotFound:
        return QStringLiteral("valueNotFound");
    case DecodingError::TypeMismatch:
        break;
    }
    return QStringLiteral("typeMismatch");
}

// An empty context means the root, so the key stands alone: ("", "id") gives "id", and ("order",
// "id") gives "order.id".
QString joinPath(const QString &context, const QString &key)
{
    return context.isEmpty() ? key : context + QLatin1Char('.') + key;
}

// Example: ("order", "lines", 3) gives "order.lines[3]".
QString elementPath(const QString &context, const QString &key, qsizetype index)
{
    return joinPath(context, key) + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

// The member under `key`: throws when it is missing or null.
QJsonValue required(const QJsonObject &object, const QString &key, const QString &context)
{
    // Missing and null are told apart so the kind shows which one happened.
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw DecodingError(DecodingError::KeyNotFound, joinPath(context, key), QStringLiteral("no such key"));
    if (it->isNull())
        throw DecodingError(DecodingError::ValueNotFound, joinPath(context, key), QStringLiteral("null"));
    return *it;
}

// Throws with the member's full path. requireStringMap passes the map's own path as context, so
// the bad entry's key is appended to it.
[[noreturn]] void mismatch(const QString &context, const QString &key, const char *expected)
{
    throw DecodingError(DecodingError::TypeMismatch, joinPath(context, key),
                        QStringLiteral("expected ") + QLatin1String(expected));
}

// The member under `key` when it is present, non-null and of the kind `isKind` tests.
QJsonValue requireKind(const QJsonObject &object, const QString &key, const QString &context,
                       bool (QJsonValue::*isKind)() const, const char *expected)
{
    const QJsonValue value = required(object, key, context);
    // Calls the QJsonValue test through a member-function pointer, so one helper serves arrays,
    // objects, strings, numbers and booleans.
    if (!(value.*isKind)())
        mismatch(context, key, expected);
    return value;
}

} // namespace

// The base Error gets the domain "DecodingError", the kind as its code and the user-facing text.
// The path and detail are kept only for describe().
DecodingError::DecodingError(Kind kind, QString path, QString detail)
    : Error(QStringLiteral("DecodingError"), kind, userText(kind)), path_(std::move(path)), detail_(std::move(detail))
{
}

QString DecodingError::describe() const
{
    // Example: KeyNotFound at "user.name" with detail "no such key" reads
    // DecodingError.keyNotFound(user.name): no such key. An empty path shows as <root>.
    return QStringLiteral("DecodingError.") + kindName(kind()) + QLatin1Char('(') +
           (path_.isEmpty() ? QStringLiteral("<root>") : path_) + QStringLiteral("): ") + detail_;
}

namespace json {

bool isAbsent(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    // Null counts as absent, so an optional member may be left out or written as null with the
    // same result.
    return it == object.constEnd() || it->isNull();
}

QJsonValue decodeDocument(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Any parse error becomes DataCorrupted at the root, with Qt's own text in the detail.
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::DataCorrupted, QString(),
                            QStringLiteral("not valid JSON: ") + error.errorString());
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    // A document that parsed but is neither an object nor an array is rejected as empty data.
    throw DecodingError(DecodingError::DataCorrupted, QString(), QStringLiteral("not valid JSON: empty"));
}

QJsonObject requireObject(const QJsonValue &value, const QString &context)
{
    // Undefined is treated like null, so a value looked up under a missing key reports
    // ValueNotFound at context and not a mismatch.
    if (value.isNull() || value.isUndefined())
        throw DecodingError(DecodingError::ValueNotFound, context, QStringLiteral("null"));
    if (!value.isObject())
        throw DecodingError(DecodingError::TypeMismatch, context, QStringLiteral("expected an object"));
    return value.toObject();
}

// Exposes joinPath so that callers build nested contexts the same way the errors name them.
QString memberPath(const QString &context, const QString &key)
{
    return joinPath(context, key);
}

QJsonArray requireArray(const QJsonValue &value, const QString &context)
{
    if (value.isNull() || value.isUndefined())
        throw DecodingError(DecodingError::ValueNotFound, context, QStringLiteral("null"));
    if (!value.isArray())
        throw DecodingError(DecodingError::TypeMismatch, context, QStringLiteral("expected an array"));
    return value.toArray();
}

QJsonArray requireArray(const QJsonObject &object, const QString &key, const QString &context)
{
    return requireKind(object, key, context, &QJsonValue::isArray, "an array").toArray();
}

QJsonObject requireObject(const QJsonObject &object, const QString &key, const QString &context)
{
    return requireKind(object, key, context, &QJsonValue::isObject, "an object").toObject();
}

QMap<QString, QString> requireStringMap(const QJsonObject &object, const QString &key, const QString &context)
{
    const QJsonObject map = requireObject(object, key, context);
    const QString path = joinPath(context, key);
    QMap<QString, QString> out;
    // Every value must be a string. The first one that is not throws with a path such as
    // "labels.en" for key "en" under "labels".
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!it->isString())
            mismatch(path, it.key(), "a string");
        out.insert(it.key(), it->toString());
    }
    return out;
}

QString requireString(const QJsonObject &object, const QString &key, const QString &context)
{
    return requireKind(object, key, context, &QJsonValue::isString, "a string").toString();
}

qint64 requireInteger(const QJsonObject &object, const QString &key, const QString &context)
{
    // Whatever toInteger rejects is reported as a mismatch expecting "an integer". A missing or
    // null member has already thrown inside required.
    const std::optional<qint64> value = toInteger(required(object, key, context));
    if (!value)
        mismatch(context, key, "an integer");
    return *value;
}

double requireNumber(const QJsonObject &object, const QString &key, const QString &context)
{
    // Any JSON number passes, whether integral or not.
    return requireKind(object, key, context, &QJsonValue::isDouble, "a number").toDouble();
}

bool requireBool(const QJsonObject &object, const QString &key, const QString &context)
{
    return requireKind(object, key, context, &QJsonValue::isBool, "a boolean").toBool();
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key, const QString &context)
{
    // Only a missing or null member yields nothing. A present member of the wrong kind still
    // throws.
    if (isAbsent(object, key))
        return std::nullopt;
    return requireString(object, key, context);
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key, const QString &context)
{
    if (isAbsent(object, key))
        return std::nullopt;
    return requireInteger(object, key, context);
}

std::optional<bool> optionalBool(const QJsonObject &object, const QString &key, const QString &context)
{
    if (isAbsent(object, key))
        return std::nullopt;
    return requireBool(object, key, context);
}

std::optional<double> optionalNumber(const QJsonObject &object, const QString &key, const QString &context)
{
    if (isAbsent(object, key))
        return std::nullopt;
    return requireNumber(object, key, context);
}

namespace {

// The list under `key` whose every element is of the kind `isKind` tests, each converted.
template <typename T, typename Convert>
QList<T> requireElements(const QJsonObject &object, const QString &key, const QString &context,
                         bool (QJsonValue::*isKind)() const, const char *expected, Convert convert)
{
    const QJsonArray array = requireArray(object, key, context);
    QList<T> out;
    out.reserve(array.size());
    // Elements are checked in order, and the first wrong one names its index; for example, key
    // "tags" under an empty context gives "tags[2]".
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!(array.at(i).*isKind)())
            throw DecodingError(DecodingError::TypeMismatch, elementPath(context, key, i),
                                QStringLiteral("expected ") + QLatin1String(expected));
        out.append(convert(array.at(i)));
    }
    return out;
}

} // namespace

QStringList requireStringList(const QJsonObject &object, const QString &key, const QString &context)
{
    return requireElements<QString>(object, key, context, &QJsonValue::isString, "a string",
                                    [](const QJsonValue &v) { return v.toString(); });
}

std::optional<QStringList> optionalStringList(const QJsonObject &object, const QString &key, const QString &context)
{
    if (isAbsent(object, key))
        return std::nullopt;
    return requireStringList(object, key, context);
}

std::optional<QList<double>> optionalNumberList(const QJsonObject &object, const QString &key, const QString &context)
{
    if (isAbsent(object, key))
        return std::nullopt;
    return requireElements<double>(object, key, context, &QJsonValue::isDouble, "a number",
                                   [](const QJsonValue &v) { return v.toDouble(); });
}

// Unlike required, this accepts null and returns it, so the caller can tell a null member from a
// missing one.
QJsonValue requirePresent(const QJsonObject &object, const QString &key, const QString &context)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw DecodingError(DecodingError::KeyNotFound, joinPath(context, key), QStringLiteral("no such key"));
    return *it;
}

} // namespace json
} // namespace zd
