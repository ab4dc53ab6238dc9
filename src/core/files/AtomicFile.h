#pragma once

#include <QByteArray>
#include <QString>

namespace zd {

// Writes a whole file so that readers see either the old or the new content, never a part:
// the bytes go to a temporary file in the same folder, created with `mode` from its first
// moment (so a secret is never readable by others, not even briefly), flushed to disk, then
// renamed over `path`. The folder must exist. Throws zd::Error (domain "File") on failure and
// leaves any earlier file at `path` untouched.
void writeFileAtomically(const QString &path, const QByteArray &bytes, unsigned mode = 0644);

// Throws zd::Error (domain "File", code `err`): what + " " + path + ": " + the system's text.
[[noreturn]] void throwFileError(const QString &what, const QString &path, int err);

// Writes all of `bytes` to the descriptor, again after an interruption. False, with errno
// set, when a write fails.
bool writeAll(int fd, QByteArrayView bytes);

} // namespace zd
