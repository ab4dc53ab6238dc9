/*
 * Runs one named tool call for a turn. It parses the argument text, looks the tool up in the
 * table, and invokes it with a ToolCall built from the turn's fixed context plus the caller's stop
 * token. Any failure comes back as an error text rather than an exception.
 */
#include "agent/ChatToolExecutor.h"

#include "core/Error.h"

namespace zd {

const QString ChatToolExecutor::kInvalidArguments = QStringLiteral("Error: Invalid arguments");
const QString ChatToolExecutor::kUnknownTool = QStringLiteral("Error: Unknown tool ");

ChatToolExecutor::ChatToolExecutor(ToolTable table, ToolTurn turn) : table_(std::move(table)), turn_(std::move(turn)) {}

QString ChatToolExecutor::execute(const QString &name, const QString &arguments, std::stop_token stop)
{
    // Arguments are checked before the name, so a call with bad arguments and an unknown name gets
    // the invalid-arguments text.
    const std::optional<ToolArgs> args = ToolArgs::parse(arguments);
    if (!args)
        return kInvalidArguments;
    const AgentTool *tool = table_.find(name);
    if (!tool)
        return kUnknownTool + name;

    const ToolCall call{turn_.conversationId, std::move(stop), turn_.tabs, turn_.tracker, turn_.editTurnMessage};
    try {
        return (*tool)(*args, call);
    } catch (const Cancelled &) {
        return QStringLiteral("Error: Cancelled");
    } catch (const std::exception &e) {
        return QStringLiteral("Error: ") + userText(e);
    }
}

} // namespace zd
