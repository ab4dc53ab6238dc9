#include "core/process/InstanceLock.h"

#include "core/Paths.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

namespace {

constexpr QByteArrayView kDeletedSuffix(" (deleted)");

QByteArray contents(pid_t pid, const QString &socketPath)
{
    QByteArray text = QByteArray::number(static_cast<qint64>(pid)) + '\n';
    if (!socketPath.isEmpty())
        text += QFile::encodeName(socketPath) + '\n';
    return text;
}

bool rewrite(int fd, const QByteArray &text)
{
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.constData(), static_cast<size_t>(text.size()), 0) == text.size();
}

QByteArray readSmallFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, n) : QByteArray();
}

// Whether an open file's path (as /proc shows it) names a running program's lock file.
bool namesLockFile(QByteArrayView target)
{
    if (target.endsWith(kDeletedSuffix))
        target.chop(kDeletedSuffix.size());
    const qsizetype slash = target.lastIndexOf('/');
    return target.sliced(slash + 1) == QByteArrayView(InstanceLock::kFileName);
}

} // namespace

QString InstanceLock::defaultFolder()
{
    return Paths::appDataFile(QStringLiteral("instance"));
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
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !rewrite(fd, contents(::getpid(), QString()))) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool InstanceLock::isInPlace() const
{
    struct stat held {};
    struct stat there {};
    return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::lstat(QFile::encodeName(path_).constData(), &there) == 0 &&
           held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

bool InstanceLock::recordSocket(const QString &socketPath)
{
    return fd_ >= 0 && rewrite(fd_, contents(::getpid(), socketPath));
}

std::optional<InstanceLock::Holder> InstanceLock::holder(const QString &path)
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
    char text[PATH_MAX + 32];
    const ssize_t n = ::pread(fd, text, sizeof text, 0);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    const QList<QByteArray> lines = QByteArray(text, n).split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    Holder found{static_cast<pid_t>(pid), QString()};
    // Only a complete line counts: a path cut off by a write under way is no path.
    if (lines.size() > 2 && !lines.at(1).isEmpty())
        found.socketPath = QFile::decodeName(lines.at(1));
    return found;
}

bool InstanceLock::fdinfoShowsFlock(QByteArrayView fdinfo)
{
    // Each lock on the open file is a line "lock:\t1: FLOCK  ADVISORY  WRITE <pid> <dev:inode> 0 EOF".
    for (const QByteArray &line : fdinfo.toByteArray().split('\n')) {
        if (!line.startsWith("lock:"))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.contains("FLOCK"))
            return true;
    }
    return false;
}

bool InstanceLock::isHeldBy(pid_t pid)
{
    if (pid <= 0)
        return false;
    const QByteArray base = QByteArrayLiteral("/proc/") + QByteArray::number(pid);
    const QByteArray fdDir = base + QByteArrayLiteral("/fd");
    DIR *fds = ::opendir(fdDir.constData());
    if (!fds)
        return errno != ENOENT; // gone: holds nothing; unreadable: cannot be told, so it may
    bool held = false;
    while (const dirent *entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[PATH_MAX];
        const QByteArray link = fdDir + '/' + entry->d_name;
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        if (n <= 0 || n == static_cast<ssize_t>(sizeof target) ||
            !namesLockFile(QByteArrayView(target, static_cast<qsizetype>(n))))
            continue;
        if (fdinfoShowsFlock(readSmallFile(base + QByteArrayLiteral("/fdinfo/") + entry->d_name))) {
            held = true;
            break;
        }
    }
    ::closedir(fds);
    return held;
}

} // namespace zd
