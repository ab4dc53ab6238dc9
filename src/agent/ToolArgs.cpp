/*
 * Turns a tool call's JSON text into a ToolArgs and answers typed reads by key. Scalar and object
 * reads go straight to the json helpers; the typed array reads go through listOf, which accepts an
 * array only when every element passes its type test.
 */
#include "agent/ToolArgs.h"

#include "core/json/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace zd {

std::optional<ToolArgs> ToolArgs::parse(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // Both a syntax error and valid JSON whose top level is an array or scalar give nothing, so
    // tools never see a half-read argument set.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return ToolArgs(document.object());
}

std::optional<QString> ToolArgs::text(const QString &key) const
{
    return json::string(object_, key);
}

std::optional<qint64> ToolArgs::integer(const QString &key) const
{
    return json::integer(object_, key);
}

std::optional<bool> ToolArgs::boolean(const QString &key) const
{
    return json::boolean(object_, key);
}

std::optional<ToolArgs> ToolArgs::object(const QString &key) const
{
    // A nested object is wrapped in its own ToolArgs, so it is read with the same rules: wrong
    // types read as missing.
    if (const std::optional<QJsonObject> value = json::object(object_, key))
        return ToolArgs(*value);
    return std::nullopt;
}

namespace {

// The array under `key` when every element is of the type `accepted` tests for, converted.
template <typename List, typename Accepted, typename Convert>
std::optional<List> listOf(const QJsonObject &object, const QString &key, Accepted accepted, Convert convert)
{
    // A missing key or a non-array value ends here; an empty array gets through and yields an
    // empty list.
    const std::optional<QJsonArray> array = json::array(object, key);
    if (!array)
        return std::nullopt;
    List out;
    out.reserve(array->size());
    for (const QJsonValue &element : *array) {
        // One element of the wrong type rejects the whole array: for texts, ["a", 1] gives nothing
        // rather than ["a"].
        if (!accepted(element))
            return std::nullopt;
        out.append(convert(element));
    }
    return out;
}

} // namespace

std::optional<QList<ToolArgs>> ToolArgs::objects(const QString &key) const
{
    return listOf<QList<ToolArgs>>(
        object_, key, [](const QJsonValue &v) { return v.isObject(); },
        [](const QJsonValue &v) { return ToolArgs(v.toObject()); });
}

std::optional<QStringList> ToolArgs::texts(const QString &key) const
{
    return listOf<QStringList>(
        object_, key, [](const QJsonValue &v) { return v.isString(); },
        [](const QJsonValue &v) { return v.toString(); });
}

std::optional<QList<double>> ToolArgs::numbers(const QString &key) const
{
    // isDouble holds for every JSON number, so 2 and 2.5 both pass and come back as doubles.
    return listOf<QList<double>>(
        object_, key, [](const QJsonValue &v) { return v.isDouble(); },
        [](const QJsonValue &v) { return v.toDouble(); });
}

std::optional<QJsonArray> ToolArgs::list(const QString &key) const
{
    // No element check: mixed arrays come back as they are, for tools that read elements one by
    // one.
    return json::array(object_, key);
}

} // namespace zd
