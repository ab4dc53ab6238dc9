#pragma once

#include "llm/LLMProviderConfig.h"

#include <QJsonArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace zd {

class LocalLLMService;
class ToolExecutor;

// What the chat hears of a turn. Every callback is called on the turn's own thread, in order.
struct ChatCallbacks {
    std::function<void(const QString &toolName)> onToolCall; // before each tool call runs
    std::function<void(const QString &piece)> onContent;     // streamed text and the loop's closing texts
    // Before each loop request: its number from 1 and the provider's iteration limit.
    std::function<void(qint64 request, qint64 limit)> onIteration;
    std::function<void()> onDone;                      // the turn ended normally, or was stopped
    std::function<void(const QString &error)> onError; // the first request failed; onDone is not called
};

// What one turn is given by the chat.
struct ChatTurn {
    QJsonArray messages; // the history for the model, the new user message last
    LLMProviderConfig provider;
    QString apiKey;
    std::optional<QString> model; // none (or empty): the provider's default model
    QString installDir;
};

// One chat turn from the history to the final answer: the system prompt in front of the
// history, model requests in a bounded number of iterations, the tool calls of each answer run
// through the chat's executor, and for an answer without tool calls the choice between
// finishing and pushing the model on. Then, when the iterations are used up, one closing
// request without tools; when a later request fails, one recovery request.
// Exactly one of onDone and onError ends every turn. Blocking: run it on a worker thread.
class AgentLoop {
public:
    AgentLoop(const LocalLLMService &service, std::chrono::milliseconds toolWatchdog);

    void run(const ChatTurn &turn, const ChatCallbacks &callbacks, ToolExecutor &executor,
             std::stop_token stop = {}) const;

    // Whether screenshots reach the model as images: ids that name a known vision-capable
    // family; on the provider "api-mirror" also any id containing "vision".
    static bool modelSupportsVision(const QString &model, const QString &providerId);

    static const QString kDoneText;

private:
    const LocalLLMService &service_;
    std::chrono::milliseconds toolWatchdog_;
};

} // namespace zd
