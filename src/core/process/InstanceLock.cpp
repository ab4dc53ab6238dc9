#include "core/process/InstanceLock.h"

#include "core/Paths.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zd {

QStringList InstanceLock::candidateFolders()
{
    QStringList folders;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        folders << runtime + QStringLiteral("/zadodeduv");
    folders << Paths::appDataFile(QStringLiteral("instance"));
    return folders;
}

InstanceLock::InstanceLock(QString path) : path_(std::move(path)) {}

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0)
        ::close(fd_); // closing the last descriptor of the open file releases the lock
}

bool InstanceLock::tryAcquire()
{
    if (fd_ >= 0)
        return true;
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid()));
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0) != pid.size()) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

std::optional<pid_t> InstanceLock::holder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    // A lock of our own on a new open of the file is refused while anybody (this process
    // included) holds the running program's.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::close(fd);
        return std::nullopt;
    }
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    ::close(fd);
    bool ok = false;
    const qint64 pid = n > 0 ? QByteArray(text, n).trimmed().toLongLong(&ok) : 0;
    if (!ok || pid <= 0)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool InstanceLock::isHeldBy(pid_t pid)
{
    for (const QString &folder : candidateFolders()) {
        if (holder(folder + QLatin1Char('/') + QLatin1String(kFileName)) == pid)
            return true;
    }
    return false;
}

} // namespace zd
