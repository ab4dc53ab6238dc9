#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <stop_token>

namespace zd {

// Which of the summariser's three instructions fits a raw result.
enum class SummaryKind {
    pageSnapshot,   // a back-office page read in the seller's browser
    databaseResult, // a database or catalogue count
    workflowReport, // the post-listings report and task runs
};

// Where the summariser asks the local model server.
struct SummariserOptions {
    QString baseUrl = QStringLiteral("http://127.0.0.1:18080");
    std::chrono::milliseconds timeout{60000}; // without data
};

// What the model sees and what the user sees without a summary: the result before the closing
// instruction block of the page shortcuts ("\n---\n任务已完成"), cut to 6,000 characters
// and "\n…(已截断)".
QString prepareSummaryData(const QString &macroResult);

// The streamed chat-completion request: the kind's instruction as the system message and
// "Q: <prompt>\n\n<data>" as the user message, for the local model.
QByteArray summaryRequestBody(const QString &userPrompt, const QString &preparedData, SummaryKind kind);

// Has the local model phrase a raw macro result in a few lines of Chinese: `show` receives the
// answer so far after each streamed piece; the prepared data when no text came (no server
// answer with usable events); "（自动总结失败：<why>）" and the data when the request failed.
// Blocking, on a worker thread; throws zd::Cancelled when `stop` comes.
void summarizeMacroResult(const QString &userPrompt, const QString &macroResult, SummaryKind kind,
                          const std::function<void(const QString &content)> &show, const SummariserOptions &options,
                          std::stop_token stop);

} // namespace zd
