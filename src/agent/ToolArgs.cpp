#include "agent/ToolArgs.h"

#include "core/json/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace zd {

std::optional<ToolArgs> ToolArgs::parse(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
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
    if (const std::optional<QJsonObject> value = json::object(object_, key))
        return ToolArgs(*value);
    return std::nullopt;
}

std::optional<QList<ToolArgs>> ToolArgs::objects(const QString &key) const
{
    const std::optional<QJsonArray> array = json::array(object_, key);
    if (!array)
        return std::nullopt;
    QList<ToolArgs> out;
    out.reserve(array->size());
    for (const QJsonValue &element : *array) {
        if (!element.isObject())
            return std::nullopt;
        out.append(ToolArgs(element.toObject()));
    }
    return out;
}

std::optional<QStringList> ToolArgs::texts(const QString &key) const
{
    const std::optional<QJsonArray> array = json::array(object_, key);
    if (!array)
        return std::nullopt;
    QStringList out;
    out.reserve(array->size());
    for (const QJsonValue &element : *array) {
        if (!element.isString())
            return std::nullopt;
        out.append(element.toString());
    }
    return out;
}

std::optional<QList<double>> ToolArgs::numbers(const QString &key) const
{
    const std::optional<QJsonArray> array = json::array(object_, key);
    if (!array)
        return std::nullopt;
    QList<double> out;
    out.reserve(array->size());
    for (const QJsonValue &element : *array) {
        if (!element.isDouble())
            return std::nullopt;
        out.append(element.toDouble());
    }
    return out;
}

std::optional<QJsonArray> ToolArgs::list(const QString &key) const
{
    return json::array(object_, key);
}

} // namespace zd
