#pragma once

#include "core/telemetry/Telemetry.h"

#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace zd {

// The state one chat turn shares between the controller and every callback of that turn.
// Taken when the turn starts and handed around by value; the cells are shared, not copied.
struct TurnContext {
    // What the agent loop's thread and the GUI thread both touch.
    struct Cells {
        // Set (on the loop's thread) by a tool call, cleared by the first text after it.
        std::atomic<bool> toolCalledSinceText{false};
        // The highest request number the loop has reported.
        std::atomic<qint64> llmRounds{0};
        // The reply text streamed since the last tool call. GUI thread only.
        QString streamedText;
    };

    QString pinnedConversationId; // every write of the turn goes to this conversation
    QString turnId;               // the turn's own assistant message
    QString prompt;               // the cleaned composer text, without the attachment line
    QString providerId;
    QUuid token; // the controller's streaming token when the turn started
    std::chrono::steady_clock::time_point startedAt;
    std::shared_ptr<Cells> cells = std::make_shared<Cells>();
};

// How a turn ended, for its record.
struct TurnOutcome {
    Telemetry::MatchKind matched = Telemetry::MatchKind::LlmAgent;
    std::optional<QString> routeLabel; // the rule route's label; none on the agent route
    bool directAnswer = false;
    qint64 llmRounds = 0;
    QString responseText; // the text that ends the turn; its length is counted in characters
    std::optional<QString> error;
};

// The one writer of turn records, for both routes: "turn" with the context's ids and prompt,
// the outcome, latency in whole milliseconds on the monotonic clock since the turn started
// and the response's length in user-perceived characters. Returns at once.
void writeTurnRecord(Telemetry &telemetry, const TurnContext &turn, const TurnOutcome &outcome);

// The line a tool call adds to the turn's message: an icon for the tool, a blank, the name,
// "..." and a line feed ("📋 list_tables...\n"; 🔧 for tools without an icon of their own).
QString toolProgressLine(const QString &toolName);

} // namespace zd
