#pragma once

#include <QString>

namespace zd {

// One line on the console (stderr), the program's own diagnostic channel. Never pass secrets,
// tokens, headers or request bodies here.
void consoleLine(const QString &line);

} // namespace zd
