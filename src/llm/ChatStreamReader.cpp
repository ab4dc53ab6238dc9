/*
 * Turns the byte chunks of a streamed chat response into answer text and tool calls. SseLineReader
 * splits the chunks into lines and hands each one to handleLine. handleLine keeps only "data: "
 * lines, stops at "[DONE]", parses the JSON and passes it to the handler of the configured wire
 * style. Both handlers send text through addText, which accumulates the answer and streams it on,
 * and they build Fragment records in fragments_, keyed by index. finish flushes the unfinished
 * line unless the stream has already ended, and returns the assembled assistant message.
 */
#include "llm/ChatStreamReader.h"

#include "core/json/Json.h"
#include "core/text/Text.h"
#include "llm/TextToolCallParser.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zd {

namespace {

// Only space and tab are removed, from both ends; an all-blank view becomes empty.
QByteArrayView trimSpacesAndTabs(QByteArrayView v)
{
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t'))
        v = v.sliced(1);
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t'))
        v.chop(1);
    return v;
}

// Reads by reference into the parsed document: no temporary values on the hot path, which runs
// once per streamed piece.
QJsonObject::const_iterator find(const QJsonObject &object, QLatin1String key)
{
    return object.constFind(key);
}

QString textOf(const QJsonObject &object, QLatin1String key)
{
    const auto it = find(object, key);
    return it != object.constEnd() && it.value().isString() ? it.value().toString() : QString();
}

// The object under `key`; an empty one when it is missing or not an object.
QJsonObject objectOf(const QJsonObject &object, QLatin1String key)
{
    const auto it = find(object, key);
    return it != object.constEnd() ? it.value().toObject() : QJsonObject();
}

} // namespace

// lines_ holds a callback bound to this object's address.
ChatStreamReader::ChatStreamReader(LLMWireStyle style, bool toolsOffered, ContentHandler onContent)
    : style_(style), toolsOffered_(toolsOffered), onContent_(std::move(onContent)),
      lines_([this](QByteArrayView line) { return handleLine(line); })
{
}

bool ChatStreamReader::feed(QByteArrayView chunk)
{
    lines_.feed(chunk);
    // Returns false as soon as an end marker has been seen, in this chunk or an earlier one.
    return !ended_;
}

bool ChatStreamReader::handleLine(QByteArrayView line)
{
    static constexpr QByteArrayView prefix("data: ");
    // Lines without the exact prefix, including "data:{...}" with no space after the colon, are
    // skipped and reading goes on.
    if (!line.startsWith(prefix))
        return true;
    const QByteArrayView payload = trimSpacesAndTabs(line.sliced(prefix.size()));
    if (payload == QByteArrayView("[DONE]")) {
        ended_ = true;
        return false;
    }
    // The line is parsed where it lies; fromRawData makes no copy.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(payload.data(), payload.size()));
    // An unparsable payload or non-object JSON is dropped, and the stream continues.
    if (!doc.isObject())
        return true;
    if (style_ == LLMWireStyle::openAI)
        handleOpenAI(doc.object());
    else
        handleAnthropic(doc.object());
    // message_stop sets ended_ inside handleAnthropic, so it is reported here as well.
    return !ended_;
}

void ChatStreamReader::addText(const QString &piece)
{
    answer_ += piece;
    // Once a tool call has begun, text is kept for the message but not shown as the answer.
    if (!piece.isEmpty() && onContent_ && !(toolsOffered_ && !fragments_.empty()))
        onContent_(piece);
}

void ChatStreamReader::handleOpenAI(const QJsonObject &event)
{
    const auto choices = find(event, QLatin1String("choices"));
    if (choices == event.constEnd() || !choices.value().isArray())
        return;
    // Only the first choice is read; any other choices are ignored.
    const QJsonValue firstChoice = choices.value().toArray().at(0);
    if (!firstChoice.isObject())
        return;
    const QJsonObject first = firstChoice.toObject();
    const auto deltaIt = find(first, QLatin1String("delta"));
    if (deltaIt == first.constEnd() || !deltaIt.value().isObject())
        return;
    const QJsonObject delta = deltaIt.value().toObject();

    addText(textOf(delta, QLatin1String("content")));

    const auto toolCalls = find(delta, QLatin1String("tool_calls"));
    if (toolCalls == delta.constEnd() || !toolCalls.value().isArray())
        return;
    for (const QJsonValue &element : toolCalls.value().toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject call = element.toObject();
        // A missing or non-integer index maps to 0. Pieces with the same index extend one call: a
        // non-empty id or name replaces the old one, and arguments are concatenated, so "{\"a\""
        // followed by ":1}" gives "{\"a\":1}".
        const qint64 index = json::toInteger(call.value(QLatin1String("index"))).value_or(0);
        Fragment &fragment = fragments_[index];
        const QString id = textOf(call, QLatin1String("id"));
        if (!id.isEmpty())
            fragment.id = id;
        const auto function = find(call, QLatin1String("function"));
        if (function != call.constEnd() && function.value().isObject()) {
            const QJsonObject f = function.value().toObject();
            const QString name = textOf(f, QLatin1String("name"));
            if (!name.isEmpty())
                fragment.name = name;
            const QJsonValue arguments = f.value(QLatin1String("arguments"));
            if (arguments.isString())
                fragment.arguments += arguments.toString();
        }
    }
}

void ChatStreamReader::handleAnthropic(const QJsonObject &event)
{
    const QString type = textOf(event, QLatin1String("type"));
    if (type == QLatin1String("content_block_start")) {
        const QJsonObject block = objectOf(event, QLatin1String("content_block"));
        if (textOf(block, QLatin1String("type")) == QLatin1String("tool_use")) {
            // Keyed by arrival, not by the event's own index: text blocks have indexes too.
            const QJsonValue id = block.value(QLatin1String("id"));
            // The new key is the current count, so keys run 0, 1, 2 in arrival order. A block
            // without a string id gets a fresh UUID.
            fragments_[static_cast<qint64>(fragments_.size())] =
                Fragment{id.isString() ? id.toString() : text::newUuid(), textOf(block, QLatin1String("name")), {}};
        }
    } else if (type == QLatin1String("content_block_delta")) {
        const QJsonObject delta = objectOf(event, QLatin1String("delta"));
        const QString deltaType = textOf(delta, QLatin1String("type"));
        if (deltaType == QLatin1String("text_delta")) {
            addText(textOf(delta, QLatin1String("text")));
        } else if (deltaType == QLatin1String("input_json_delta")) {
            // Argument pieces extend the most recently started tool call.
            const qint64 key = fragments_.empty() ? 0 : static_cast<qint64>(fragments_.size()) - 1;
            // When no call has started yet, the pieces go to key 0 and create a fragment with no
            // name.
            fragments_[key].arguments += textOf(delta, QLatin1String("partial_json"));
        }
    } else if (type == QLatin1String("message_stop")) {
        ended_ = true;
    }
}

QJsonObject ChatStreamReader::finish()
{
    // After an end marker, a leftover partial line is discarded rather than flushed.
    if (!ended_)
        lines_.finish();
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}};
    if (!answer_.isEmpty())
        message.insert(QStringLiteral("content"), answer_);
    if (!fragments_.empty()) {
        QJsonArray calls;
        // std::map orders the calls by key, so the index fixes their order, not the arrival of
        // their first piece.
        for (const auto &[index, f] : fragments_)
            calls.append(TextToolCallParser::toolCallRecord(f.id, f.name, f.arguments));
        message.insert(QStringLiteral("tool_calls"), calls);
    }
    return message;
}

} // namespace zd
