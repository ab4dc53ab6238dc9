#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <optional>

namespace zd {

// Reads a tool call that a model wrote into its reply as text instead of returning it
// structured, and prepares tool results for the model. Stateless; never fails.
class TextToolCallParser {
public:
    // At most one call (the first found) as an OpenAI tool-call record, for a name in `knownTools`:
    // a run_task JSON object in a fenced block, then the first meaningful line of each fenced
    // block, then any bare line such as `computer(action="screenshot")`.
    static QJsonArray extractMarkdownToolCalls(const QString &text, const QSet<QString> &knownTools);

    // Replaces inline screenshot data by a short note and cuts a result to 8000 characters.
    static QString sanitizeToolResult(const QString &result, bool supportsVision);

    // The tool-call record {"id", "type": "function", "function": {"name", "arguments"}}.
    static QJsonObject toolCallRecord(const QString &id, const QString &name, const QString &arguments);
    // A record with a fresh id "mkd_" + 12 upper-case hexadecimal digits.
    static QJsonObject makeToolCall(const QString &name, const QString &arguments);

    static std::optional<QJsonObject> detectRunTaskHallucination(const QString &text, const QSet<QString> &knownTools);
    static std::optional<QJsonObject> parseSingleToolCall(const QString &line, const QSet<QString> &knownTools);
    // `key="text", n=5, flag=true, xs=[1, 2], obj={"a": 1}` to a JSON object.
    static QJsonObject parseKwargs(const QString &text);
};

} // namespace zd
