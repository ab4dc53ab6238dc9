#pragma once

#include <QJsonArray>
#include <QSet>
#include <QString>

namespace zd {

// The agent's 33 tools in the OpenAI function-tool form ({"type": "function", "function":
// {"name", "description", "parameters"}}), in catalogue order. The names, parameter names,
// enumerations and descriptions are read and copied back by models, so every word matters.
// Built once, at first use; read-only afterwards.
const QJsonArray &LLM_TOOLS();

// The "function" "name" of every definition of a tool list that has one.
QSet<QString> toolNames(const QJsonArray &tools);

} // namespace zd
