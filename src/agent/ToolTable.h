#pragma once

#include "agent/ToolArgs.h"
#include "agent/ToolCall.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>

namespace zd {

// One agent tool: blocking, on the turn's worker thread; returns its text for the model and
// never throws (a failure of the whole call is a text that begins with "Error: ").
using AgentTool = std::function<QString(const ToolArgs &, const ToolCall &)>;

// Tool name to tool. Names are matched whole and case-sensitively. Filled by the group
// functions (addFileTools, addShellTools, ...), then only read; cheap to copy.
class ToolTable {
public:
    // Adds the tool, replacing any tool of that name.
    void add(const QString &name, AgentTool tool);

    // A group's tools: functions that also take the group's services, which they share.
    template <typename Services> using GroupTool = QString (*)(const Services &, const ToolArgs &, const ToolCall &);
    template <typename Services>
    void addGroup(Services services,
                  std::initializer_list<std::pair<const char *, GroupTool<std::type_identity_t<Services>>>> tools)
    {
        const auto shared = std::make_shared<const Services>(std::move(services));
        // No structured binding: clang before 16 cannot capture one in a lambda.
        for (const auto &entry : tools)
            add(QString::fromUtf8(entry.first),
                [shared, tool = entry.second](const ToolArgs &args, const ToolCall &call) {
                    return tool(*shared, args, call);
                });
    }
    const AgentTool *find(const QString &name) const;
    bool contains(const QString &name) const { return find(name) != nullptr; }
    // Every name, sorted.
    QStringList names() const;

private:
    std::map<QString, AgentTool> tools_;
};

} // namespace zd
