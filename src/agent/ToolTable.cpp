/*
 * Keeps the name-to-tool map that group functions fill and the executor looks up.
 */
#include "agent/ToolTable.h"

namespace zd {

void ToolTable::add(const QString &name, AgentTool tool)
{
    // A second add under the same name silently replaces the first.
    tools_.insert_or_assign(name, std::move(tool));
}

const AgentTool *ToolTable::find(const QString &name) const
{
    const auto found = tools_.find(name);
    // The pointer stays valid until that name is replaced or the table is destroyed.
    return found == tools_.end() ? nullptr : &found->second;
}

QStringList ToolTable::names() const
{
    // Map order is QString's code-unit order, so "Zeta" comes before "alpha".
    QStringList out;
    for (const auto &[name, tool] : tools_)
        out.append(name);
    return out;
}

} // namespace zd
