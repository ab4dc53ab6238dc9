/*
 * Runs each tool-call record of a batch in turn. The record is read with defaults, its tool runs
 * under a watchdog thread that also follows the turn's stop, and its text becomes a tool message.
 * Screenshot results split into a note and an image part. Other results are sanitized and checked
 * against seenKeys_, failedKeys_ and the failure counter, which all persist from batch to batch of
 * the same object. After a stop for failures, the remaining calls still get a not-executed
 * message. In the OpenAI form, the collected images are appended last as one user message.
 */
#include "llm/ToolCallExecution.h"

#include "core/text/Text.h"
#include "llm/TextToolCallParser.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace zd {

namespace {

const QString kType = QStringLiteral("type");
const QString kText = QStringLiteral("text");
const QString kContent = QStringLiteral("content");
// screenshotContent takes the media header and data from just after this prefix, so its size is
// the offset where they begin.
const QString kScreenshotPrefix = QStringLiteral("[SCREENSHOT:");

QJsonObject textPart(const QString &text)
{
    return QJsonObject{{kType, kText}, {kText, text}};
}

QJsonObject toolMessage(const QString &id, const QJsonValue &content)
{
    return QJsonObject{
        {QStringLiteral("role"), QStringLiteral("tool")}, {QStringLiteral("tool_call_id"), id}, {kContent, content}};
}

// The fields of a tool-call record, with the defaults for missing or mistyped ones.
struct CallFields {
    QString id;
    QString name;
    QString arguments;
};

// A missing id gets a fresh UUID, so the tool message still pairs with something. A missing name
// becomes empty text, which the executor answers as an unknown tool. Missing arguments become
// "{}", the executor's form for a call without arguments.
CallFields readCall(const QJsonValue &value)
{
    const QJsonObject call = value.toObject();
    const QJsonObject function = call.value(QLatin1String("function")).toObject();
    const QJsonValue id = call.value(QLatin1String("id"));
    const QJsonValue name = function.value(QLatin1String("name"));
    const QJsonValue arguments = function.value(QLatin1String("arguments"));
    return {id.isString() ? id.toString() : text::newUuid(), name.isString() ? name.toString() : QString(),
            arguments.isString() ? arguments.toString() : QStringLiteral("{}")};
}

// Asks a tool to stop once its time is up, unless it finished first.
class Watchdog {
public:
    // Nothing ever notifies the condition variable. The wait ends either when the jthread's own
    // stop is requested, which the destructor does, or when `limit` passes.
    Watchdog(std::stop_source &tool, std::chrono::milliseconds limit)
        : thread_([&tool, limit](std::stop_token finished) {
              std::mutex mutex;
              std::condition_variable_any wake;
              std::unique_lock lock(mutex);
              // The predicate is always false, so it cannot end the wait early; only the stop
              // token or the timeout can.
              wake.wait_for(lock, finished, limit, [] { return false; });
              // Only a timeout gets here without the thread's stop being requested, so only an
              // overrun asks the tool to stop.
              if (!finished.stop_requested())
                  tool.request_stop();
          })
    {
    }
    // Ends the watch: the thread's own stop wakes it at once, and it is joined.
    ~Watchdog() = default;

private:
    std::jthread thread_;
};

} // namespace

const QString ToolCallExecution::kFailedTwiceNote =
    QStringLiteral("\n\n⚠️ This tool has failed twice with the same arguments. Try a different tool or approach.");
const QString ToolCallExecution::kConsecutiveErrorsNote = QStringLiteral(
    "\n\n⚠️ Multiple consecutive errors. Summarize what you've done so far and ask the user for guidance.");
const QString ToolCallExecution::kNotExecuted =
    QStringLiteral("Error: not executed — batch stopped after repeated failures.");
const QString ToolCallExecution::kScreenshotVisionText = QStringLiteral(
    "Screenshot captured. Analyze the image now and immediately perform the next concrete action (click, type, "
    "navigate, scroll). Do NOT take another screenshot unless the page has visibly changed.");
const QString ToolCallExecution::kScreenshotTextOnlyText =
    QStringLiteral("Screenshot captured (image not shown — current model does not support vision). Use browser_read "
                   "or browser_js to inspect the page state instead.");

ToolCallExecution::ToolCallExecution(Settings settings, ToolExecutor &executor,
                                     std::function<void(const QString &)> onToolCall)
    : settings_(settings), executor_(executor), onToolCall_(std::move(onToolCall))
{
}

// Calls whose arguments share their first 100 graphemes share a key. For example, two long URLs
// that differ only after character 100 count as the same call.
QString ToolCallExecution::callKey(const QString &name, const QString &arguments)
{
    return name + QLatin1Char(':') + text::graphemePrefix(arguments, 100);
}

QString ToolCallExecution::loopNote(const QString &name)
{
    if (name == QLatin1String("browser_go") || name == QLatin1String("browser_read"))
        return QStringLiteral("\n\n⚠️ LOOP DETECTED: You already called ") + name +
               QStringLiteral(" with these same arguments. DO NOT repeat it. If the page content says 'read_deferred' "
                              "or is empty, the page HAS loaded — call computer(action=\"screenshot\") RIGHT NOW to "
                              "see it visually. Never call browser_go twice with the same URL.");
    if (name == QLatin1String("computer"))
        return QStringLiteral(
            "\n\n⚠️ LOOP DETECTED: You already called computer(action=\"screenshot\") and received an image. Do "
            "NOT "
            "screenshot again. You must now perform a concrete action: left_click on a specific coordinate, type "
            "text, scroll, or navigate. If you are unsure what to click, describe what you see and ask the user.");
    return QStringLiteral("\n\n⚠️ LOOP DETECTED: You called ") + name +
           QStringLiteral(" with identical arguments twice and got the same result both times. Try a completely "
                          "different approach or tool — repeating this call will produce the same result.");
}

QString ToolCallExecution::runTool(const QString &name, const QString &arguments, std::stop_token turnStop)
{
    // Declared first, so it outlives the callback and the watchdog, which both hold references to
    // it and are destroyed first on return.
    std::stop_source toolStop;
    // If the turn is already stopped, the callback runs at once, so the tool starts with its stop
    // already requested.
    std::stop_callback forwardTurnStop(turnStop, [&toolStop] { toolStop.request_stop(); });
    Watchdog watchdog(toolStop, settings_.watchdog);
    return executor_.execute(name, arguments, toolStop.get_token());
}

QJsonArray ToolCallExecution::screenshotContent(const QString &result, QJsonArray &images) const
{
    // Relies on runBatch having checked the prefix and a ']'. For
    // "[SCREENSHOT:image/png;base64,AAAA] done", inside is "image/png;base64,AAAA", header
    // "image/png;base64", data "AAAA", mediaType "image/png" and trailing "done".
    const qsizetype close = result.indexOf(QLatin1Char(']'));
    const QString inside = result.mid(kScreenshotPrefix.size(), close - kScreenshotPrefix.size());
    const qsizetype comma = inside.indexOf(QLatin1Char(','));
    const QString header = comma < 0 ? inside : inside.left(comma);
    const QString data = comma < 0 ? QString() : inside.mid(comma + 1);
    // Without a header the media type falls back to PNG. Without a comma the data stays empty.
    const QString mediaType = header.isEmpty() ? QStringLiteral("image/png") : header.section(QLatin1Char(';'), 0, 0);
    const QString trailing = result.mid(close + 1).trimmed();

    QString note = settings_.supportsVision ? kScreenshotVisionText : kScreenshotTextOnlyText;
    if (!trailing.isEmpty())
        note += QLatin1Char('\n') + trailing;
    QJsonArray content{textPart(note)};
    if (settings_.supportsVision) {
        const QJsonObject image{{kType, QStringLiteral("image_url")},
                                {QStringLiteral("image_url"),
                                 QJsonObject{{QStringLiteral("url"),
                                              QStringLiteral("data:") + mediaType + QStringLiteral(";base64,") + data},
                                             {QStringLiteral("detail"), QStringLiteral("auto")}}}};
        // Only the Anthropic form keeps the image in the tool message; otherwise runBatch sends it
        // later in a user message.
        if (settings_.style == LLMWireStyle::anthropic)
            content.append(image); // becomes an image block inside the tool result, which Anthropic accepts
        else
            images.append(image);
    }
    return content;
}

ToolCallExecution::BatchResult ToolCallExecution::runBatch(const QJsonArray &calls, QJsonArray &conversation,
                                                           std::stop_token turnStop)
{
    BatchResult outcome;
    QJsonArray images;
    // Kept outside the loop so the second loop resumes where a stop for failures left off.
    qsizetype next = 0;
    for (; next < calls.size(); ++next) {
        const CallFields call = readCall(calls[next]);
        if (onToolCall_)
            onToolCall_(call.name);
        const QString result = runTool(call.name, call.arguments, turnStop);
        // A cancel returns at once. No message is added for this call or the later ones, the
        // collected images are dropped, and lastToolName keeps the previous call's name.
        if (turnStop.stop_requested())
            return {BatchEnd::cancelled, outcome.lastToolName};
        outcome.lastToolName = call.name;

        // A screenshot needs its closing bracket; without one the result is read as text.
        if (result.startsWith(kScreenshotPrefix) && result.contains(QLatin1Char(']'))) {
            conversation.append(toolMessage(call.id, screenshotContent(result, images)));
            // A screenshot ends a run of failures and never enters seenKeys_ or failedKeys_.
            consecutiveFailures_ = 0; // screenshots are outside the loop guard: repeating one is expected
            continue;
        }

        QString text = TextToolCallParser::sanitizeToolResult(result, settings_.supportsVision);
        const QString key = callKey(call.name, call.arguments);
        // The test runs on the sanitized text, so the "Error:" must survive sanitizing.
        if (text.startsWith(QLatin1String("Error:"))) {
            // For three errors in a row, the counter goes 1, 2, 3, and the third stops the batch.
            // The counter is not reset by that stop, so the first error of a later batch makes it
            // 4 and stops that batch too.
            ++consecutiveFailures_;
            // A key's first failure is only remembered; the second and later failures get the
            // failed-twice note.
            if (failedKeys_.contains(key))
                text += kFailedTwiceNote;
            else
                failedKeys_.insert(key);
            if (consecutiveFailures_ > 2) {
                text += kConsecutiveErrorsNote;
                conversation.append(toolMessage(call.id, text));
                outcome.end = BatchEnd::stoppedAfterFailures;
                // The stopping call already has its message, so the second loop must start after
                // it.
                ++next;
                break;
            }
        } else {
            // seenKeys_ holds only successful calls. A success after an earlier failure of the
            // same key gets no loop note unless that key had also succeeded before.
            if (seenKeys_.contains(key))
                text += loopNote(call.name);
            seenKeys_.insert(key);
            consecutiveFailures_ = 0;
        }
        conversation.append(toolMessage(call.id, text));
    }
    // Every call of the assistant message needs an answer, or the provider refuses the next request.
    for (; next < calls.size(); ++next)
        conversation.append(toolMessage(readCall(calls[next]).id, kNotExecuted));
    // Added only after every tool message, so the tool messages stay together right after the
    // assistant message.
    if (!images.isEmpty())
        conversation.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {kContent, images}});
    return outcome;
}

} // namespace zd
