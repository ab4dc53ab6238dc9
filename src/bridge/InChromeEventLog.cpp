#include "bridge/InChromeEventLog.h"

#include "core/Paths.h"
#include "core/files/AtomicFile.h"

#include <QFile>

#include <mutex>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

namespace {

bool needsEscape(char16_t c)
{
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029 || c == '\\';
}

} // namespace

QString InChromeEventLog::path()
{
    return Paths::appDataFile(QStringLiteral("in-chrome.log"));
}

QString InChromeEventLog::previousPath()
{
    return path() + QStringLiteral(".1");
}

QString InChromeEventLog::escaped(const QString &message)
{
    QString out;
    out.reserve(message.size());
    for (const QChar c : message) {
        const char16_t u = c.unicode();
        if (!needsEscape(u)) {
            out += c;
            continue;
        }
        switch (u) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += QStringLiteral("\\u%1").arg(static_cast<uint>(u), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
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
    const QByteArray line = stamp + escaped(message).toUtf8() + '\n';
    const QByteArray file = QFile::encodeName(path());
    const auto openLog = [&file] { return ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600); };

    // One line at a time: a line that needs more than one write is not split by another
    // thread's, and only one thread rolls the file over.
    const std::lock_guard lock(mutex);
    int fd = openLog();
    if (fd < 0 && errno == ENOENT && Paths::ensureDir(Paths::appDataDir()))
        fd = openLog();
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        if (info.st_size >= kMaxBytes) {
            ::close(fd);
            const QByteArray previous = QFile::encodeName(previousPath());
            if (::rename(file.constData(), previous.constData()) != 0)
                return;
            fd = openLog();
            if (fd < 0)
                return;
        } else if ((info.st_mode & 07777) != 0600) {
            ::fchmod(fd, 0600); // a log an earlier version made readable by others
        }
    }
    writeAll(fd, line); // a failed write loses the line; the log is not worth failing a request for
    ::close(fd);
}

} // namespace zd
