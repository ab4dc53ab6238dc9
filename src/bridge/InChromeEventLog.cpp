#include "bridge/InChromeEventLog.h"

#include "core/Paths.h"
#include "core/files/AtomicFile.h"

#include <QFile>

#include <mutex>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace zd {

QString InChromeEventLog::path()
{
    return Paths::appDataFile(QStringLiteral("in-chrome.log"));
}

void InChromeEventLog::append(const QString &message)
{
    // Never destroyed: connection threads may still log while the program exits.
    static std::mutex &mutex = *new std::mutex;
    // The UTC time in ISO 8601 with whole seconds, "2024-05-01T08:30:00Z".
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02dZ ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    const QByteArray line = stamp + message.toUtf8() + '\n';
    const QByteArray file = QFile::encodeName(path());
    const auto openLog = [&file] { return ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); };
    int fd = openLog();
    if (fd < 0 && errno == ENOENT && Paths::ensureDir(Paths::appDataDir()))
        fd = openLog();
    if (fd < 0)
        return;
    {
        // Appends go to the end of the file whatever the descriptor; the lock only keeps a line
        // that needs more than one write from being split by another thread's line.
        const std::lock_guard lock(mutex);
        writeAll(fd, line); // a failed write loses the line; the log is not worth failing a request for
    }
    ::close(fd);
}

} // namespace zd
