#pragma once

#include "core/Error.h"

#include <QByteArray>
#include <QString>

namespace zd {

// The error of a failed file operation: domain "File", the errno value as code, and a text that
// names what failed, the path and the system's reason ("cannot open /a/b: No such file or directory").
Error fileError(const QString &what, const QString &path, int err);

// Reads a whole regular file; throws fileError when it cannot be opened or read.
QByteArray readWholeFile(const QString &path);

} // namespace zd
