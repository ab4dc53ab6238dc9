/*
 * Turns a raw macro result into a streamed summary from the local model. prepareSummaryData trims
 * the result, summaryRequestBody wraps it with the kind's instruction, and summarizeMacroResult
 * posts that body and passes each received chunk to an SseLineReader. The reader's handler adds
 * each delta to the summary and calls show with the text so far. When the handler sees "[DONE]"
 * the reader is stopped, and the chunk handler throws a local Done to leave the transfer at once.
 * Request failures and empty replies fall back to showing the prepared data itself.
 */
#include "agent/MacroSummariser.h"

#include "core/Error.h"
#include "core/net/HttpClient.h"
#include "core/text/Text.h"
#include "llm/PromptResources.h"
#include "llm/SseLineReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zd {

namespace {

// Compared with text::graphemeCount rather than QString::size, so the cut is made between whole
// characters.
constexpr qsizetype kDataLimit = 6000;

QString instruction(SummaryKind kind)
{
    switch (kind) {
    case SummaryKind::pageSnapshot:
        return PromptResources::text(QStringLiteral("summary-page-snapshot"));
    case SummaryKind::databaseResult:
        return PromptResources::text(QStringLiteral("summary-database-result"));
    case SummaryKind::workflowReport:
        // workflowReport leaves the switch and reaches the shared return below, so a value outside
        // the enum also gets the workflow instruction and every path returns a text.
        break;
    }
    return PromptResources::text(QStringLiteral("summary-workflow-report"));
}

// The text of an event's first choice's delta; empty for anything else.
QString deltaContent(QByteArrayView payload)
{
    // A payload that is not JSON gives a null document whose object is empty, so choices is empty
    // and the result is the empty string.
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray());
    const QJsonArray choices = document.object().value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty())
        return QString();
    return choices.first()
        .toObject()
        .value(QStringLiteral("delta"))
        .toObject()
        .value(QStringLiteral("content"))
        .toString();
}

} // namespace

QString prepareSummaryData(const QString &macroResult)
{
    QString data = macroResult;
    // Only the first occurrence counts, and everything from it on is dropped, marker included:
    // "A\n---\n任务已完成…" becomes "A".
    const qsizetype block = data.indexOf(QStringLiteral("\n---\n任务已完成"));
    if (block >= 0)
        data.truncate(block);
    if (text::graphemeCount(data) > kDataLimit)
        data = text::graphemePrefix(data, kDataLimit) + QStringLiteral("\n…(已截断)");
    return data;
}

QByteArray summaryRequestBody(const QString &userPrompt, const QString &preparedData, SummaryKind kind)
{
    const QJsonObject body{
        {QStringLiteral("model"), QStringLiteral("zadodeduv-mini")},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                {QStringLiteral("content"), instruction(kind)}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"),
                                 QStringLiteral("Q: ") + userPrompt + QStringLiteral("\n\n") + preparedData}}}},
        {QStringLiteral("max_tokens"), 800},
        {QStringLiteral("temperature"), 0},
        {QStringLiteral("top_p"), 1},
        {QStringLiteral("stream"), true},
    };
    // stream true makes the server answer with "data: " event lines, which is what the reader in
    // summarizeMacroResult parses.
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void summarizeMacroResult(const QString &userPrompt, const QString &macroResult, SummaryKind kind,
                          const std::function<void(const QString &content)> &show, const SummariserOptions &options,
                          std::stop_token stop)
{
    const QString data = prepareSummaryData(macroResult);
    HttpRequest request;
    request.method = "POST";
    request.url = options.baseUrl + QStringLiteral("/v1/chat/completions");
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body = summaryRequestBody(userPrompt, data, kind);
    request.timeout = options.timeout;

    // Thrown from the body's handler once "[DONE]" arrived: the server may keep the connection.
    struct Done {};
    QString summary;
    SseLineReader lines([&](QByteArrayView line) {
        // Returning true keeps the reader going; lines without the prefix, such as blank
        // separators, are skipped. sliced(6) drops exactly the six bytes of "data: ".
        if (!line.startsWith("data: "))
            return true;
        const QByteArrayView payload = line.sliced(6);
        if (payload == "[DONE]")
            return false;
        const QString piece = deltaContent(payload);
        if (!piece.isEmpty()) {
            summary += piece;
            // show receives the whole summary so far, not just the new piece, so each call
            // replaces what was shown before.
            show(summary);
        }
        return true;
    });
    try {
        HttpClient::send(request, stop, [&](const HttpResponseHead &, QByteArrayView chunk) {
            lines.feed(chunk);
            if (lines.stopped())
                throw Done();
        });
        // Reached only when the body ended without "[DONE]"; finish handles a last line that had
        // no line break.
        lines.finish();
    } catch (const Done &) {
    } catch (const HttpError &e) {
        // An invalid URL shows the plain data, without the failure note the other HTTP errors get.
        if (e.kind() == HttpError::InvalidUrl) {
            show(data);
            return;
        }
        show(QStringLiteral("（自动总结失败：") + e.description() + QStringLiteral("）\n\n以下是页面原始数据：\n\n") +
             data);
        return;
    }
    // Also reached after Done: a stream that ended with "[DONE]" but carried no text still shows
    // the data.
    if (summary.trimmed().isEmpty())
        show(data);
}

} // namespace zd
