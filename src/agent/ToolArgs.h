#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

// The arguments of one tool call: the JSON object the model wrote, read by key and type.
//
// A key counts as present only when it holds a value of the reader's type; a value of any other
// JSON type (null included) reads exactly like a missing key. Nothing is converted: a string of
// digits is no integer, a number is no text. Texts are taken as they are (no trimming; an empty
// string is present).
class ToolArgs {
public:
    ToolArgs() = default;
    explicit ToolArgs(QJsonObject object) : object_(std::move(object)) {}

    // The arguments of a call's JSON text: nothing unless the text is valid JSON (no lenient
    // parsing) whose top level is an object.
    static std::optional<ToolArgs> parse(const QString &json);

    // A JSON string.
    std::optional<QString> text(const QString &key) const;
    // A JSON number with an integral value that fits in 64 bits (2 and 2.0 alike).
    std::optional<qint64> integer(const QString &key) const;
    // JSON true or false.
    std::optional<bool> boolean(const QString &key) const;
    // A JSON object, read with these same readers.
    std::optional<ToolArgs> object(const QString &key) const;
    // Arrays whose every element has the type (an empty array is present).
    std::optional<QList<ToolArgs>> objects(const QString &key) const;
    std::optional<QStringList> texts(const QString &key) const;
    std::optional<QList<double>> numbers(const QString &key) const;
    // Any array.
    std::optional<QJsonArray> list(const QString &key) const;

    const QJsonObject &json() const { return object_; }

private:
    QJsonObject object_;
};

} // namespace zd
