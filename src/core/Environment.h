#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace zd {

// Reads one environment variable: nothing when it is unset, the empty text when it is set but
// empty. Code that takes configuration from the environment takes one of these, so tests hand
// in a map instead of changing the process environment.
using EnvironmentLookup = std::function<std::optional<QString>(const QString &name)>;

// The process environment, read at each call (values decoded from the locale's encoding).
EnvironmentLookup processEnvironment();

// A fixed environment: the names in the map are set, every other name is unset.
EnvironmentLookup environmentOf(QMap<QString, QString> variables);

} // namespace zd
