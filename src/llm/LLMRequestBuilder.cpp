/*
 * Turns one chat turn, kept as OpenAI-style messages, into the JSON body of a streamed request in
 * either wire style. wireStyle picks the style from the provider id; openAIBody sends the
 * conversation as it is, while anthropicBody lifts the system messages into one system text and
 * passes the rest through anthropicMessages, which rewrites assistant tool calls, tool results,
 * images and content parts with the helpers in the unnamed namespace. anthropicTools reshapes the
 * tool definitions, and hasToolBlocks decides whether they must travel even when no tools are
 * offered. Every function builds new JSON values from const inputs and keeps no state between
 * calls.
 */
#include "llm/LLMRequestBuilder.h"

#include "core/text/Text.h"

#include <QJsonDocument>

namespace zd {

namespace {

const QString kRole = QStringLiteral("role");
const QString kContent = QStringLiteral("content");
const QString kType = QStringLiteral("type");
const QString kText = QStringLiteral("text");

QString textOf(const QJsonObject &object, const QString &key)
{
    // Anything that is not a JSON string, including an absent key or a number, reads as the empty
    // text, which the callers then treat as missing.
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : QString();
}

QJsonObject textBlock(const QString &text)
{
    return QJsonObject{{kType, kText}, {kText, text}};
}

// An OpenAI image part's address as an Anthropic image block: inline data as a base64 source,
// a web address as a URL source; nothing for anything else.
std::optional<QJsonObject> imageBlock(const QJsonObject &part)
{
    // image_url may be an object with a "url" field or a bare string; any other value gives an
    // empty url, which matches neither prefix and is dropped.
    const QJsonValue image = part.value(QLatin1String("image_url"));
    const QString url = image.isObject() ? textOf(image.toObject(), QStringLiteral("url")) : image.toString();
    QJsonObject source;
    if (url.startsWith(QLatin1String("data:"))) {
        // For "data:image/png;base64,AAAA" the media type is the text between the five characters
        // of "data:" and the marker, "image/png", and the data starts eight characters after the
        // marker, the length of ";base64,".
        const qsizetype marker = url.indexOf(QLatin1String(";base64,"));
        // A data address without the base64 marker has no encoding this block can carry, so the
        // image is dropped.
        if (marker < 0)
            return std::nullopt;
        source = QJsonObject{{kType, QStringLiteral("base64")},
                             {QStringLiteral("media_type"), url.mid(5, marker - 5)},
                             {QStringLiteral("data"), url.mid(marker + 8)}};
    } else if (url.startsWith(QLatin1String("https://")) || url.startsWith(QLatin1String("http://"))) {
        source = QJsonObject{{kType, QStringLiteral("url")}, {QStringLiteral("url"), url}};
    } else {
        return std::nullopt;
    }
    return QJsonObject{{kType, QStringLiteral("image")}, {QStringLiteral("source"), source}};
}

// Content parts in Anthropic's block form; empty texts and unusable images are left out, parts
// of other kinds pass unchanged.
QJsonArray contentBlocks(const QJsonArray &parts)
{
    QJsonArray blocks;
    // Non-object parts are skipped, text parts with an empty text are dropped, image parts go
    // through imageBlock, and parts of any other type are copied unchanged.
    for (const QJsonValue &value : parts) {
        if (!value.isObject())
            continue;
        const QJsonObject part = value.toObject();
        const QString type = textOf(part, kType);
        if (type == kText) {
            const QString text = textOf(part, kText);
            if (!text.isEmpty())
                blocks.append(textBlock(text));
        } else if (type == QLatin1String("image_url")) {
            if (auto block = imageBlock(part))
                blocks.append(*block);
        } else {
            blocks.append(part);
        }
    }
    return blocks;
}

// A message's content in Anthropic form: a non-empty text as it is, a list of parts as blocks;
// nothing when it would be empty.
std::optional<QJsonValue> translatedContent(const QJsonValue &content)
{
    // Null content, such as an assistant message that only calls tools, and any value that is
    // neither string nor array give nullopt, as do an empty string and a part list whose parts all
    // drop out.
    if (content.isString()) {
        if (content.toString().isEmpty())
            return std::nullopt;
        return content;
    }
    if (content.isArray()) {
        QJsonArray blocks = contentBlocks(content.toArray());
        if (blocks.isEmpty())
            return std::nullopt;
        return blocks;
    }
    return std::nullopt;
}

QJsonObject toolUseBlock(const QJsonObject &call)
{
    // A missing or non-object "function" reads as an empty object, leaving the block's name empty.
    const QJsonObject function = call.value(QLatin1String("function")).toObject();
    // The arguments travel as JSON text; Anthropic wants the object itself.
    QJsonObject input;
    // Arguments that fail to parse or parse to a non-object, e.g. "" or "[1,2]", become an empty
    // input object instead of failing the request.
    const QJsonDocument doc = QJsonDocument::fromJson(textOf(function, QStringLiteral("arguments")).toUtf8());
    if (doc.isObject())
        input = doc.object();
    return QJsonObject{{kType, QStringLiteral("tool_use")},
                       {QStringLiteral("id"), textOf(call, QStringLiteral("id"))},
                       {QStringLiteral("name"), textOf(function, QStringLiteral("name"))},
                       {QStringLiteral("input"), input}};
}

std::optional<QJsonObject> assistantMessage(const QJsonObject &message)
{
    const QJsonValue calls = message.value(QLatin1String("tool_calls"));
    // Without tool calls the message keeps its translated content, or is dropped entirely when
    // that content would be empty.
    if (!calls.isArray() || calls.toArray().isEmpty()) {
        auto content = translatedContent(message.value(kContent));
        if (!content)
            return std::nullopt;
        return QJsonObject{{kRole, QStringLiteral("assistant")}, {kContent, *content}};
    }
    QJsonArray blocks;
    // A string content is wrapped in a text block because it has to share one block list with the
    // tool_use blocks; text always comes before the calls.
    if (auto content = translatedContent(message.value(kContent))) {
        if (content->isString())
            blocks.append(textBlock(content->toString()));
        else
            for (const QJsonValue &block : content->toArray())
                blocks.append(block);
    }
    // Non-object entries in tool_calls are skipped; each object becomes one tool_use block, in
    // order.
    for (const QJsonValue &call : calls.toArray()) {
        if (call.isObject())
            blocks.append(toolUseBlock(call.toObject()));
    }
    // An assistant message with neither usable content nor usable calls is left out.
    if (blocks.isEmpty())
        return std::nullopt;
    return QJsonObject{{kRole, QStringLiteral("assistant")}, {kContent, blocks}};
}

QJsonObject toolResultBlock(const QJsonObject &message)
{
    // The tool_use_id is kept even when the result text is empty; the content key is then simply
    // omitted.
    QJsonObject block{{kType, QStringLiteral("tool_result")},
                      {QStringLiteral("tool_use_id"), textOf(message, QStringLiteral("tool_call_id"))}};
    if (auto content = translatedContent(message.value(kContent)))
        block.insert(kContent, *content);
    return block;
}

} // namespace

LLMWireStyle LLMRequestBuilder::wireStyle(const LLMProviderConfig &provider)
{
    // Exact id comparison, so only the "claude" row uses the Anthropic form; the api-mirror row,
    // which also lists a claude model, stays on the OpenAI form.
    return provider.id == QLatin1String("claude") ? LLMWireStyle::anthropic : LLMWireStyle::openAI;
}

QJsonObject LLMRequestBuilder::openAIBody(const LLMCallContext &call, const std::optional<QJsonArray> &offeredTools)
{
    // The conversation goes out as it is, system messages included, and max_tokens comes from the
    // provider row.
    QJsonObject body{{QStringLiteral("model"), call.model},
                     {QStringLiteral("messages"), call.conversation},
                     {QStringLiteral("max_tokens"), call.provider.maxOutputTokens},
                     {QStringLiteral("stream"), true}};
    // The small local model answers best without sampling noise.
    if (text::lower(call.model) == QLatin1String(kBuiltInModel)) {
        // Set only when the model name, after text::lower, equals kBuiltInModel; every other model
        // keeps the provider's own sampling defaults.
        body.insert(QStringLiteral("temperature"), 0);
        body.insert(QStringLiteral("top_p"), 1.0);
    }
    // Both nullopt and an empty array leave out tools and tool_choice together.
    if (offeredTools && !offeredTools->isEmpty()) {
        body.insert(QStringLiteral("tools"), *offeredTools);
        body.insert(QStringLiteral("tool_choice"), QStringLiteral("auto"));
    }
    return body;
}

QJsonObject LLMRequestBuilder::anthropicBody(const LLMCallContext &call, bool toolsOffered,
                                             const QJsonArray &availableTools)
{
    // Anthropic takes one system text: the system prompt and a summary of older turns (a second
    // system message) both go in, in order.
    QStringList systemTexts;
    // Every system message anywhere in the conversation is collected in order, not only the first;
    // a non-string content reads as empty and is skipped.
    for (const QJsonValue &value : call.conversation) {
        const QJsonObject message = value.toObject();
        if (message.value(kRole) == QLatin1String("system")) {
            const QString text = textOf(message, kContent);
            if (!text.isEmpty())
                systemTexts << text;
        }
    }
    // Two system texts "A" and "B" become "A\n\nB".
    const QString system = systemTexts.join(QStringLiteral("\n\n"));
    QJsonObject body{{QStringLiteral("model"), call.model},
                     {QStringLiteral("messages"), anthropicMessages(call.conversation)},
                     {QStringLiteral("max_tokens"), call.provider.maxOutputTokens},
                     {QStringLiteral("stream"), true}};
    // The provider refuses an empty system text like any other empty text.
    if (!system.isEmpty())
        body.insert(QStringLiteral("system"), system);
    // Tools offered: definitions sent with no tool_choice. Not offered but the history has tool
    // blocks: definitions plus tool_choice "none". Neither: nothing. An empty availableTools sends
    // nothing in every case.
    const bool sendDefinitions = toolsOffered || hasToolBlocks(call.conversation);
    const QJsonArray tools = sendDefinitions ? anthropicTools(availableTools) : QJsonArray();
    if (!tools.isEmpty()) {
        body.insert(QStringLiteral("tools"), tools);
        if (!toolsOffered)
            body.insert(QStringLiteral("tool_choice"), QJsonObject{{kType, QStringLiteral("none")}});
    }
    return body;
}

QJsonArray LLMRequestBuilder::anthropicMessages(const QJsonArray &conversation)
{
    QJsonArray out;
    // Tool messages are buffered instead of appended so that a run of them becomes a single user
    // message, e.g. tool, tool, user becomes a user message of two tool_result blocks followed by
    // the user message.
    QJsonArray pendingResults; // consecutive tool results travel as one user message
    const auto flushResults = [&] {
        if (pendingResults.isEmpty())
            return;
        out.append(QJsonObject{{kRole, QStringLiteral("user")}, {kContent, pendingResults}});
        pendingResults = QJsonArray();
    };

    for (const QJsonValue &value : conversation) {
        const QJsonObject message = value.toObject();
        const QJsonValue roleValue = message.value(kRole);
        const QString role = roleValue.toString();
        // The isString checks keep a message whose role is missing or not a string out of the
        // named branches; it is copied unchanged below.
        if (roleValue.isString() && role == QLatin1String("system"))
            continue;
        if (roleValue.isString() && role == QLatin1String("tool")) {
            pendingResults.append(toolResultBlock(message));
            continue;
        }
        // Any message other than a tool result first closes the pending run, so results stay
        // before the message that followed them.
        flushResults();
        if (!roleValue.isString()) {
            out.append(value);
        } else if (role == QLatin1String("assistant")) {
            if (auto translated = assistantMessage(message))
                out.append(*translated);
        } else if (role == QLatin1String("user")) {
            // User messages whose content would be empty are left out.
            if (auto content = translatedContent(message.value(kContent)))
                out.append(QJsonObject{{kRole, role}, {kContent, *content}});
        } else {
            // Roles other than system, tool, assistant and user pass through unchanged.
            out.append(value);
        }
    }
    // A conversation ending in tool results still sends them, as one last user message.
    flushResults();
    return out;
}

QJsonArray LLMRequestBuilder::anthropicTools(const QJsonArray &tools)
{
    QJsonArray out;
    for (const QJsonValue &value : tools) {
        // Entries without a "function" object, including non-object entries, are skipped.
        const QJsonValue function = value.toObject().value(QLatin1String("function"));
        if (!function.isObject())
            continue;
        const QJsonObject f = function.toObject();
        const QJsonValue parameters = f.value(QLatin1String("parameters"));
        // A missing "parameters" becomes an empty object schema; a present one, of any type, is
        // copied as it is.
        out.append(QJsonObject{
            {QStringLiteral("name"), textOf(f, QStringLiteral("name"))},
            {QStringLiteral("description"), textOf(f, QStringLiteral("description"))},
            {QStringLiteral("input_schema"), parameters.isUndefined() ? QJsonValue(QJsonObject()) : parameters}});
    }
    return out;
}

bool LLMRequestBuilder::hasToolBlocks(const QJsonArray &conversation)
{
    // Returns on the first tool message or the first non-empty tool_calls array; an empty
    // tool_calls array does not count, the same test assistantMessage uses.
    for (const QJsonValue &value : conversation) {
        const QJsonObject message = value.toObject();
        if (message.value(kRole) == QLatin1String("tool"))
            return true;
        const QJsonValue calls = message.value(QLatin1String("tool_calls"));
        if (calls.isArray() && !calls.toArray().isEmpty())
            return true;
    }
    return false;
}

} // namespace zd
