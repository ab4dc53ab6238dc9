#pragma once

#include <QString>

namespace zd {

// The bridge server's event log, "in-chrome.log" in the application data folder (mode 0600):
// one line per event, the UTC time in ISO 8601 with whole seconds ("2024-05-01T08:30:00Z"), a
// space, the message. Control characters and line separators in a message are written escaped
// (a line break as \n, others as \u followed by four hex digits, a backslash doubled), so a
// name taken from a request can never start a line of its own. Safe from any thread: each
// line is appended whole. A log that has reached kMaxBytes is renamed "in-chrome.log.1"
// (replacing an earlier one) before the next line. A log that cannot be written loses the line
// silently. Never pass secrets here.
class InChromeEventLog {
public:
    static constexpr qint64 kMaxBytes = 10LL * 1024 * 1024;

    static QString path();
    // The one older copy kept beside it.
    static QString previousPath();
    static void append(const QString &message);
    // The message as it is written: control characters escaped.
    static QString escaped(const QString &message);
};

} // namespace zd
