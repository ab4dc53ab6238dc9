#pragma once

#include "agent/ToolCall.h"
#include "agent/ToolTable.h"
#include "llm/ToolExecutor.h"

namespace zd {

// The chat's executor of one turn's tool calls: parses the argument text strictly, finds the
// tool by its exact name and runs it on the calling (worker) thread. It adds nothing to a
// tool's text and keeps no state between calls.
//
// The frame's own answers: "Error: Invalid arguments" for a text that is not JSON or whose top
// level is not an object, "Error: Unknown tool <name>" for a name the table lacks. A tool that
// throws despite its contract answers "Error: " and the error's text.
class ChatToolExecutor : public ToolExecutor {
public:
    ChatToolExecutor(ToolTable table, ToolTurn turn);

    QString execute(const QString &name, const QString &arguments, std::stop_token stop) override;

    static const QString kInvalidArguments;
    static const QString kUnknownTool; // followed by the name

private:
    ToolTable table_;
    ToolTurn turn_;
};

} // namespace zd
