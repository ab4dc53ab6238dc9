/*
 * Writes a turn's telemetry record and makes the progress line that marks each tool call in the
 * reply. writeTurnRecord copies the ids and prompt from the context and the result fields from the
 * outcome. It measures latency itself, so the record shows the time up to the call, and it counts
 * the reply's length in graphemes. toolProgressLine looks the tool up in a fixed icon table.
 */
#include "agent/TurnContext.h"

#include "core/text/Text.h"

#include <QHash>

namespace zd {

void writeTurnRecord(Telemetry &telemetry, const TurnContext &turn, const TurnOutcome &outcome)
{
    // Measured on the steady clock when the record is written, so a late call shows a longer
    // latency. It cannot jump with wall-clock changes.
    const auto elapsed = std::chrono::steady_clock::now() - turn.startedAt;
    Telemetry::Turn record;
    record.turnId = turn.turnId;
    record.prompt = turn.prompt;
    record.providerId = turn.providerId;
    record.matched = outcome.matched;
    record.routeLabel = outcome.routeLabel;
    record.directAnswer = outcome.directAnswer;
    record.llmRounds = outcome.llmRounds;
    // Truncated to whole milliseconds: 1.9 ms is recorded as 1.
    record.latencyMs = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // Counts user-perceived characters, so an emoji built from several code points counts as one.
    record.responseChars = text::graphemeCount(outcome.responseText);
    record.error = outcome.error;
    telemetry.recordTurn(record);
}

QString toolProgressLine(const QString &toolName)
{
    // Built once, on first use; several tools share an icon (the three edit tools all get the
    // pencil).
    static const QHash<QString, QString> icons{
        {QStringLiteral("query_database"), QStringLiteral("🔍")},
        {QStringLiteral("list_tables"), QStringLiteral("📋")},
        {QStringLiteral("describe_table"), QStringLiteral("📊")},
        {QStringLiteral("read_file"), QStringLiteral("📄")},
        {QStringLiteral("write_file"), QStringLiteral("✏️")},
        {QStringLiteral("edit_file"), QStringLiteral("✏️")},
        {QStringLiteral("multi_edit"), QStringLiteral("✏️")},
        {QStringLiteral("list_files"), QStringLiteral("📁")},
        {QStringLiteral("search_code"), QStringLiteral("🔎")},
        {QStringLiteral("find_files"), QStringLiteral("📂")},
        {QStringLiteral("run_command"), QStringLiteral("⚡")},
        {QStringLiteral("run_task"), QStringLiteral("🚀")},
        {QStringLiteral("open_url"), QStringLiteral("🌐")},
        {QStringLiteral("browser_login"), QStringLiteral("🔐")},
        {QStringLiteral("list_open_tabs"), QStringLiteral("🗂")},
        {QStringLiteral("computer"), QStringLiteral("🖥")},
        {QStringLiteral("browser_go"), QStringLiteral("🌐")},
        {QStringLiteral("browser_read"), QStringLiteral("👁")},
        {QStringLiteral("browser_click"), QStringLiteral("👆")},
        {QStringLiteral("browser_type"), QStringLiteral("⌨️")},
        {QStringLiteral("browser_js"), QStringLiteral("💻")},
        {QStringLiteral("todo_write"), QStringLiteral("📝")},
        {QStringLiteral("web_fetch"), QStringLiteral("🌐")},
    };
    // Unknown names fall back to the wrench: "foo" gives "🔧 foo...\n".
    return icons.value(toolName, QStringLiteral("🔧")) + QLatin1Char(' ') + toolName + QStringLiteral("...\n");
}

} // namespace zd
