#pragma once

#include "llm/ChatStreamReader.h"
#include "llm/LLMProviderConfig.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace zd {

// What one model request is made of, taken from the chat turn that sends it.
struct LLMCallContext {
    QJsonArray conversation; // OpenAI chat messages, system message first
    LLMProviderConfig provider;
    QString apiKey; // not sent to the built-in provider
    QString model;
    bool supportsTools = true; // false for models that cannot call tools at all
    // A piece of answer text, called on the requesting thread in stream order.
    std::function<void(const QString &piece)> onContent;
};

// The JSON bodies of a streamed chat request in the two wire styles.
class LLMRequestBuilder {
public:
    // Anthropic's messages form for the provider "claude", the OpenAI form for every other.
    static LLMWireStyle wireStyle(const LLMProviderConfig &provider);

    // `offeredTools`: the tool list in OpenAI form when tools are offered, else nothing. An
    // empty list is never sent.
    static QJsonObject openAIBody(const LLMCallContext &call, const std::optional<QJsonArray> &offeredTools);

    // The Anthropic form of the same request, the system text lifted out (left out when empty). `availableTools` is the
    // tool list the turn would offer; it is sent with tool_choice "none" when no tools are offered but the history
    // holds tool blocks, which the provider refuses to read without the definitions.
    static QJsonObject anthropicBody(const LLMCallContext &call, bool toolsOffered, const QJsonArray &availableTools);

    // OpenAI messages (the system message left out) in Anthropic's form: assistant tool calls
    // become tool_use blocks, runs of tool results one user message of tool_result blocks,
    // image data addresses image blocks. Empty texts and empty messages are left out.
    static QJsonArray anthropicMessages(const QJsonArray &conversation);
    // OpenAI tool definitions as {"name", "description", "input_schema"}.
    static QJsonArray anthropicTools(const QJsonArray &tools);
    // Whether any message carries tool calls or is a tool result.
    static bool hasToolBlocks(const QJsonArray &conversation);
};

} // namespace zd
