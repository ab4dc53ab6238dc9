#include "bridge/InChromeEventLog.h"

#include "core/Paths.h"
#include "core/files/AtomicFile.h"

#include <QDateTime>
#include <QFile>

#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace zd {

QString InChromeEventLog::path()
{
    return Paths::appDataFile(QStringLiteral("in-chrome.log"));
}

void InChromeEventLog::append(const QString &message)
{
    static std::mutex mutex;
    const QByteArray line =
        (QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char(' ') + message + QLatin1Char('\n'))
            .toUtf8();
    const std::lock_guard lock(mutex);
    if (!Paths::ensureDir(Paths::appDataDir()))
        return;
    const int fd = ::open(QFile::encodeName(path()).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    writeAll(fd, line); // a failed write loses the line; the log is not worth failing a request for
    ::close(fd);
}

} // namespace zd
