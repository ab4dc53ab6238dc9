/*
 * Hands a tool call the install directory and edits of its turn's message.
 */
#include "agent/ToolCall.h"

#include "core/Paths.h"

namespace zd {

QString ToolCall::installDir() const
{
    return Paths::installDir();
}

void ToolCall::editTurnMessage(MessageEdit edit) const
{
    if (editor)
        editor(std::move(edit));
}

} // namespace zd
