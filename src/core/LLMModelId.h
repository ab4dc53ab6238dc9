#pragma once

#include <QString>

namespace zd {

// The small Claude model under the id its provider publishes.
inline constexpr const char *kClaudeSmallModel = "claude-haiku-4-5";

// A model id as it is sent to a provider. Older settings and tables hold "claude-haiku-35",
// an id no provider serves (every call with it fails): it is read as kClaudeSmallModel. Every
// other id comes back unchanged. Apply it wherever a model id comes from the setting
// "llm_model" or a built-in default.
QString publishedModelId(const QString &model);

} // namespace zd
