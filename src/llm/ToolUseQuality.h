#pragma once

#include <QString>

#include <optional>

namespace zd {

// How well a model calls tools.
enum class ToolUseQuality {
    good = 0, // calls tools reliably
    weak = 1, // weak tool-call discipline
    none = 2, // cannot call tools
};

// Sorts a model name (any letter case) by the known weaknesses of model families.
ToolUseQuality modelToolUseQuality(const QString &model);

// The banner shown under a model that calls tools badly or not at all: Chinese for `lang` "zh",
// English for any other code; nothing for a good model.
std::optional<QString> modelToolUseWarning(const QString &model, const QString &lang);

} // namespace zd
