#pragma once

#include <QString>

namespace zd {

// The bridge server's event log, "in-chrome.log" in the application data folder: one line per
// event, the UTC time in ISO 8601 with whole seconds ("2024-05-01T08:30:00Z"), a space, the
// message. Safe from any thread: each line is appended whole. A log that cannot be written
// loses the line silently. Never pass secrets here.
class InChromeEventLog {
public:
    static QString path();
    static void append(const QString &message);
};

} // namespace zd
