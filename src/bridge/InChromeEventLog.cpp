#include "bridge/InChromeEventLog.h"

#include "core/Paths.h"
#include "core/files/AtomicFile.h"

#include <QDateTime>
#include <QFile>

#include <mutex>

#include <cerrno>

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
    const QByteArray line =
        (QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char(' ') + message + QLatin1Char('\n'))
            .toUtf8();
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
