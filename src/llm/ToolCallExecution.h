#pragma once

#include "llm/ChatStreamReader.h"
#include "llm/ToolExecutor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <stop_token>

namespace zd {

// Runs the tool calls of one model answer (a batch) through the chat's tool executor, one after
// another, and turns each result into a tool message for the conversation. Guards the turn
// against a model that repeats itself: a repeated successful call gets a loop warning, a
// repeated failing call a failed-twice warning, and the third failure in a row stops the batch.
// One object serves a whole turn: the guard state carries over from batch to batch.
class ToolCallExecution {
public:
    struct Settings {
        bool supportsVision = false;
        // Where a screenshot's image goes: OpenAI-style servers refuse images in tool messages.
        LLMWireStyle style = LLMWireStyle::openAI;
        // How long a tool may run before it is asked to stop.
        std::chrono::milliseconds watchdog{std::chrono::seconds(45)};
    };

    enum class BatchEnd {
        done,                 // every call executed
        stoppedAfterFailures, // the third failure in a row ended it
        cancelled,            // the turn was stopped while a tool ran; nothing of that call was added
    };
    struct BatchResult {
        BatchEnd end = BatchEnd::done;
        QString lastToolName; // the name of the last call that was executed
    };

    // `onToolCall` hears each tool name before its call runs.
    ToolCallExecution(Settings settings, ToolExecutor &executor, std::function<void(const QString &name)> onToolCall);

    // Executes `calls` (tool-call records) in order and appends the tool messages to
    // `conversation`: one per call, also for the calls a stopped batch leaves unexecuted, so
    // that the next request stays well formed. In the OpenAI form, the images of the batch's
    // screenshots follow in one user message after the tool messages.
    BatchResult runBatch(const QJsonArray &calls, QJsonArray &conversation, std::stop_token turnStop);

    int consecutiveFailures() const { return consecutiveFailures_; }

    // The loop guard's key: the tool name, ":" and the first 100 characters of the arguments.
    static QString callKey(const QString &name, const QString &arguments);
    // The warning appended to a repeated successful call of the tool.
    static QString loopNote(const QString &name);

    static const QString kFailedTwiceNote;
    static const QString kConsecutiveErrorsNote;
    static const QString kNotExecuted;
    static const QString kScreenshotVisionText;
    static const QString kScreenshotTextOnlyText;

private:
    // The executor's text, with the watchdog and the turn's stop as requests to finish early.
    QString runTool(const QString &name, const QString &arguments, std::stop_token turnStop);
    // A tool message's content for a screenshot result; the image part goes to `images`
    // instead of the content in the OpenAI form.
    QJsonArray screenshotContent(const QString &result, QJsonArray &images) const;

    Settings settings_;
    ToolExecutor &executor_;
    std::function<void(const QString &)> onToolCall_;
    QSet<QString> seenKeys_;
    QSet<QString> failedKeys_;
    int consecutiveFailures_ = 0;
};

} // namespace zd
