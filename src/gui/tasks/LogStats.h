#pragma once

#include <QString>

#include <vector>

namespace zd {

// One figure of a run's statistics row: the number shown and the label under it.
struct LogStat {
    QString key;   // the label; unique within one result
    QString value; // a decimal number; the line figure has "行" after it

    friend bool operator==(const LogStat &, const LogStat &) = default;
};

// The figures a task script's log gives: the task's own count (by what its name contains: found
// and pages for "discover", collected, inspected, translated, verified, imported, else
// processed; each only when not 0), the distinct categories and search terms, the red error
// lines, and always the number of lines ("\n" separates them; an empty log is one line). Only
// the first match of each pattern in a line counts; counts add up with saturation at the
// largest 64-bit number, and a number too large to read is skipped. Pure; any thread.
std::vector<LogStat> parseLogStats(const QString &log, const QString &taskName);

} // namespace zd
