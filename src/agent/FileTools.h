#pragma once

#include "agent/ToolTable.h"

namespace zd {

// The file tools: read_file, write_file, edit_file, list_files and multi_edit, on files below
// the install directory. ProjectPath decides where a path may go and opens it below the install
// directory's descriptor, so a link swapped in meanwhile cannot lead a tool outside. What a tool
// reads is opened without blocking and must be a regular file ("not a regular file" for a FIFO,
// a device or a socket), so no tool waits on a FIFO or reads a device for ever. Their failures
// are the system's descriptions after "Error: "; a failed tool changes no file (write_file may
// leave the parent folders it made; the edits of multi_edit that succeeded stay).
void addFileTools(ToolTable &table);

namespace file_tools {

inline constexpr qsizetype kReadLineLimit = 200;   // lines of read_file without a limit
inline constexpr qsizetype kReadCharLimit = 15000; // characters of read_file's answer
// The largest file edit_file and multi_edit change: an edit holds the file several times over,
// so a larger one is refused from its size before it is read. read_file streams any size.
inline constexpr qint64 kEditByteLimit = qint64(16) << 20;

// The numbered lines of read_file, read in one pass whose memory is bounded by the answer:
// lines from `start` (0-based), at most `limit` of them, the "more lines" note, the cut.
// Throws the "File" error when the file cannot be read, is not a regular file or is not UTF-8
// from start to end.
QString numberedLines(const QString &path, qint64 start, qint64 limit);
// The same for the regular file open at `fd` (which stays open); `path` names it in errors.
QString numberedLines(int fd, const QString &path, qint64 start, qint64 limit);

} // namespace file_tools

} // namespace zd
