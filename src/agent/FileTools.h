#pragma once

#include "agent/ToolTable.h"

namespace zd {

// The file tools: read_file, write_file, edit_file, list_files and multi_edit, on files below
// the install directory. ProjectPath decides where a path may go and opens it below the install
// directory's descriptor, so a link swapped in meanwhile cannot lead a tool outside. Their
// failures are the system's descriptions after "Error: "; a failed tool changes no file
// (write_file may leave the parent folders it made; the edits of multi_edit that succeeded stay).
void addFileTools(ToolTable &table);

namespace file_tools {

inline constexpr qsizetype kReadLineLimit = 200;   // lines of read_file without a limit
inline constexpr qsizetype kReadCharLimit = 15000; // characters of read_file's answer

// The numbered lines of read_file, read in one pass whose memory is bounded by the answer:
// lines from `start` (0-based), at most `limit` of them, the "more lines" note, the cut.
// Throws the "File" error when the file cannot be read or is not UTF-8 from start to end.
QString numberedLines(const QString &path, qint64 start, qint64 limit);
// The same for the file open at `fd` (which stays open); `path` names it in errors.
QString numberedLines(int fd, const QString &path, qint64 start, qint64 limit);

} // namespace file_tools

} // namespace zd
