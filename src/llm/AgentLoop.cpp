/*
 * Runs one chat turn as a loop of model requests. AgentLoop::run builds a Turn, whose constructor
 * puts a system prompt in front of the given history, and Turn::run then iterates. Each answer
 * either carries tool calls, structured or found in its text, which ToolCallExecution runs on the
 * conversation, or is plain text, which NudgeRules either accepts as final or answers with a
 * pushing user message. The conversation in call_ grows across iterations and is sent whole with
 * each request. When the iteration limit is reached or a later request fails, one request without
 * tools closes the turn.
 */
#include "llm/AgentLoop.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/text/Text.h"
#include "llm/LLMTools.h"
#include "llm/LocalLLMService.h"
#include "llm/NudgeRules.h"
#include "llm/SystemPromptBuilder.h"
#include "llm/TextToolCallParser.h"
#include "llm/ToolCallExecution.h"

namespace zd {

namespace {

const QString kRole = QStringLiteral("role");
const QString kContent = QStringLiteral("content");
const QString kToolCalls = QStringLiteral("tool_calls");

// The content of the last message whose role is the text "user"; empty when that content is
// not plain text (a list of parts) or there is no user message.
QString lastUserText(const QJsonArray &messages)
{
    // Walks back from the newest message and stops at the first user message, even when its
    // content is not a string. For example, [user "a", assistant, user with a list of parts] gives
    // an empty string, not "a".
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject message = messages[i].toObject();
        const QJsonValue role = message.value(kRole);
        if (role.isString() && role.toString() == QLatin1String("user")) {
            const QJsonValue content = message.value(kContent);
            return content.isString() ? content.toString() : QString();
        }
    }
    return QString();
}

// True only for a result that has a message whose content is a non-empty string. The closing and
// recovery calls use it to decide whether their own notice is needed.
bool hasAnswerText(const LLMCallResult &result)
{
    if (!result.message)
        return false;
    const QJsonValue content = result.message->value(kContent);
    return content.isString() && !content.toString().isEmpty();
}

// The state and steps of one running turn.
class Turn {
public:
    // model_ is the turn's own model when it is given and non-empty, else the provider's default.
    // tools_ is declared after model_, so model_ is already set when tools_ derives vision support
    // from it; reordering the members would break this.
    Turn(const LocalLLMService &service, const ChatTurn &turn, const ChatCallbacks &callbacks, ToolExecutor &executor,
         std::chrono::milliseconds toolWatchdog, std::stop_token stop)
        : service_(service), callbacks_(callbacks), stop_(std::move(stop)), maxIterations_(turn.provider.maxIterations),
          model_(turn.model && !turn.model->isEmpty() ? *turn.model : turn.provider.defaultModel),
          tools_({AgentLoop::modelSupportsVision(model_, turn.provider.id), LLMRequestBuilder::wireStyle(turn.provider),
                  toolWatchdog},
                 executor, callbacks.onToolCall)
    {
        call_.provider = turn.provider;
        call_.apiKey = turn.apiKey;
        call_.model = model_;
        call_.supportsTools = model_ != QLatin1String("deepseek-reasoner");
        call_.onContent = callbacks.onContent;

        consoleLine(QStringLiteral("[Zadodeduv LLM] Provider: ") + turn.provider.id + QStringLiteral(", Model: ") +
                    model_ + QStringLiteral(", Tools: ") + QString::number(service.toolList().size()) +
                    QStringLiteral(", SupportsTools: ") +
                    (call_.supportsTools ? QStringLiteral("true") : QStringLiteral("false")));

        // The system prompt is built from the newest user text and goes first, ahead of the copied
        // history.
        const QString system = buildSystemPrompt(turn.installDir, lastUserText(turn.messages), model_);
        call_.conversation.append(QJsonObject{{kRole, QStringLiteral("system")}, {kContent, system}});
        for (const QJsonValue &message : turn.messages)
            call_.conversation.append(message);
    }

    void run()
    {
        // Cancelled, thrown by a request or a tool batch inside iterate, ends the turn through
        // onDone, not onError.
        try {
            iterate();
        } catch (const Cancelled &) {
            // A request stopped in flight: the turn ends quietly, as a stopped turn.
            done();
        }
    }

private:
    void iterate()
    {
        // A limit of 0 or less skips the loop, so the only request is the closing one without
        // tools.
        if (maxIterations_ < 1)
            return closingCall();
        for (qint64 iteration = 0;; ++iteration) {
            if (stop_.stop_requested())
                return done();
            if (callbacks_.onIteration)
                callbacks_.onIteration(iteration + 1, maxIterations_);
            // The iteration counts from 0, while onIteration reports it from 1. With a limit of 3,
            // iterations 0 and 1 pass true to callLLM, and iteration 2 is the last one, passing
            // false like the closing call.
            const bool last = iteration + 1 >= maxIterations_;
            const LLMCallResult result = service_.callLLM(call_, !last, stop_);
            // Only a failure of the very first request goes to onError, and onDone is then
            // skipped. A later failure gets one recovery call on the conversation built so far.
            if (result.error) {
                if (iteration == 0) {
                    if (callbacks_.onError)
                        callbacks_.onError(*result.error);
                    return;
                }
                return recoveryCall(*result.error);
            }

            QJsonObject message = *result.message;
            const QJsonValue content = message.value(kContent);
            QJsonArray calls = message.value(kToolCalls).toArray();
            if (calls.isEmpty() && content.isString()) {
                // Weaker models write the call into their text; it runs like a structured one,
                // also where no tools were offered.
                const QSet<QString> known = toolNames(service_.toolList()) | toolNames(LLM_TOOLS());
                // A name is accepted when it is in the service's tool list or in LLM_TOOLS. The
                // parsed calls are written into the message, so the history holds them as
                // structured calls.
                calls = TextToolCallParser::extractMarkdownToolCalls(content.toString(), known);
                if (!calls.isEmpty())
                    message.insert(kToolCalls, calls);
            }

            if (!calls.isEmpty()) {
                // The assistant message with its calls is appended before the batch runs on the
                // same conversation.
                call_.conversation.append(message);
                const auto batch = tools_.runBatch(calls, call_.conversation, stop_);
                if (batch.end == ToolCallExecution::BatchEnd::cancelled)
                    return done();
                // On the last iteration no further request with tools follows, so the closing call
                // sums up the tool results.
                if (last)
                    return closingCall();
                lastToolName_ = batch.lastToolName;
                // A tool round resets the count, so nudges are counted only since the latest tool
                // batch.
                nudgeCount_ = 0;
                continue;
            }

            const QString answer = content.isString() ? content.toString() : QString();
            // No nudge means the answer is final.
            const std::optional<QString> nudge = NudgeRules::nudgeFor(answer, model_, nudgeCount_, lastToolName_);
            if (!nudge) {
                // The streamed text has already reached the chat.
                if (answer.isEmpty() && iteration > 0)
                    say(AgentLoop::kDoneText);
                return done();
            }
            if (!content.isString())
                message.insert(kContent, QString()); // an assistant message needs its content
            // The rejected answer stays in the history, followed by the nudge as a user message,
            // so the next request replies to the nudge.
            call_.conversation.append(message);
            call_.conversation.append(QJsonObject{{kRole, QStringLiteral("user")}, {kContent, *nudge}});
            // A nudge given on the last iteration is answered by the closing call instead.
            if (last)
                return closingCall();
            ++nudgeCount_;
        }
    }

    // The iterations are used up: one more request without tools lets the model sum up.
    void closingCall()
    {
        const LLMCallResult result = service_.callLLM(call_, false, stop_);
        // The model's own text has already been streamed through call_.onContent, so the limit
        // notice is spoken only when no text came back.
        if (!hasAnswerText(result))
            say(QStringLiteral("已达到最大执行步数 (") + QString::number(maxIterations_) +
                QStringLiteral(")。如需继续，请再次发送消息。"));
        done();
    }

    // A request after the first failed: one request without tools on what the turn has so far.
    void recoveryCall(const QString &error)
    {
        const LLMCallResult result = service_.callLLM(call_, false, stop_);
        // The error is cut to its first 200 grapheme clusters for the notice.
        if (!hasAnswerText(result))
            say(QStringLiteral("操作已完成，但最后一步出现了错误: ") + text::graphemePrefix(error, 200));
        done();
    }

    void say(const QString &text)
    {
        if (callbacks_.onContent)
            callbacks_.onContent(text);
    }

    void done()
    {
        if (callbacks_.onDone)
            callbacks_.onDone();
    }

    // These are references: the service and the callbacks must outlive the Turn, which lives only
    // for the duration of AgentLoop::run.
    const LocalLLMService &service_;
    const ChatCallbacks &callbacks_;
    std::stop_token stop_;
    qint64 maxIterations_;
    QString model_;
    LLMCallContext call_;
    ToolCallExecution tools_;
    int nudgeCount_ = 0;
    // Stays empty until a tool batch has run.
    QString lastToolName_;
};

} // namespace

const QString AgentLoop::kDoneText = QStringLiteral("操作已完成。");

AgentLoop::AgentLoop(const LocalLLMService &service, std::chrono::milliseconds toolWatchdog)
    : service_(service), toolWatchdog_(toolWatchdog)
{
}

void AgentLoop::run(const ChatTurn &turn, const ChatCallbacks &callbacks, ToolExecutor &executor,
                    std::stop_token stop) const
{
    // A fresh Turn is built for each call, so no turn state survives between runs and a const
    // AgentLoop can run turns.
    Turn(service_, turn, callbacks, executor, toolWatchdog_, std::move(stop)).run();
}

bool AgentLoop::modelSupportsVision(const QString &model, const QString &providerId)
{
    // The match is a lower-cased substring test: "Model-VL-7b" matches "vl", and "grok-3-mini" is
    // refused by the "mini" check.
    const QString id = text::lower(model);
    for (const char *family : {"vl", "gpt-4o", "gpt-4-v", "gpt-4-turbo", "claude", "gemini"}) {
        if (id.contains(QLatin1String(family)))
            return true;
    }
    if (id.contains(QLatin1String("grok-3")) && !id.contains(QLatin1String("mini")))
        return true;
    return providerId == QLatin1String("api-mirror") && id.contains(QLatin1String("vision"));
}

} // namespace zd
