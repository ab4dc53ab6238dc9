#pragma once

#include <QString>

#include <optional>

namespace zd {

// The UTF-8 text of a compiled-in Qt resource (":/..."), without the one line break its file
// ends with; nothing when there is no such resource. The resource's library must have
// registered its resources first (Q_INIT_RESOURCE).
std::optional<QString> resourceText(const QString &path);

} // namespace zd
