/*
 * Reads /proc/<pid>/stat and uses a Linux pidfd to tell whether a process has ended, to wait until
 * it has, and to find its process group.
 */
#include "support/Processes.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zd::test {

bool processIsGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The state letter follows the last ')' and one space. The search runs from the end because
    // the command name in parentheses may itself hold ')'.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

bool waitForProcessEnd(qint64 pid, int timeoutMs)
{
    // A pidfd turns readable when its process has ended, child of ours or not.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    // ESRCH means no such process; any other failure falls back to reading /proc.
    if (fd < 0)
        return errno == ESRCH || processIsGone(pid);
    pollfd wait{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&wait, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    ::close(fd);
    // A timeout or poll failure still counts as ended when /proc shows the process gone or a
    // zombie.
    return ready > 0 || processIsGone(pid);
}

qint64 processGroupOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // pid (comm) state ppid pgrp ...
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // After the ')', fields are state, ppid, pgrp, so index 2; the result is 0 when there are too
    // few fields.
    return fields.size() > 2 ? fields[2].toLongLong() : 0;
}

} // namespace zd::test
