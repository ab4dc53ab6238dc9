#pragma once

#include <QString>

#include <stop_token>

namespace zd {

// The chat agent's side of a tool call: runs one tool and returns its result text for the
// model. The agent loop hands every call of a turn to the executor the chat gives it.
//
// `execute` blocks until the tool is done and never throws: a failure is a result that begins
// with "Error: " ("Error: Unknown tool <name>" for a name it does not know). A screenshot is
// "[SCREENSHOT:image/png;base64," + data + "]", possibly followed by text. `arguments` is a
// JSON object as text ("{}" for a call without arguments). `stop` is triggered when the call
// overruns its watchdog or the turn is stopped; it is a request only: an executor may finish
// early with any text, or ignore it and finish normally.
class ToolExecutor {
public:
    virtual ~ToolExecutor() = default;
    virtual QString execute(const QString &name, const QString &arguments, std::stop_token stop) = 0;
};

} // namespace zd
