#include "core/process/ProcessGroup.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/process/DetachedProcess.h"

#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace zd {

void ProcessGroup::placeInOwnGroup(QProcess &process)
{
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void ProcessGroup::signal(qint64 leader, int signal)
{
    if (leader <= 0)
        return;
    if (::kill(static_cast<pid_t>(-leader), signal) != 0)
        ::kill(static_cast<pid_t>(leader), signal);
}

void ProcessGroup::terminate(qint64 leader, std::chrono::milliseconds grace)
{
    if (leader <= 0)
        return;
    signal(leader, SIGTERM);
    // A group id is not handed to a new process while any member of the group lives, so while
    // stragglers remain the late signal reaches only them. Once none is left the id is free,
    // but pids are handed out in sequence, not again within seconds.
    const qint64 ms = std::max<qint64>(grace.count(), 0);
    const QString seconds = QString::number(ms / 1000) + QLatin1Char('.') +
                            QString::number(ms % 1000).rightJustified(3, QLatin1Char('0'));
    try {
        DetachedProcess::start(QStringLiteral("/bin/sh"),
                               {QStringLiteral("-c"),
                                QStringLiteral("PATH=/usr/bin:/bin:$PATH; sleep \"$1\"; "
                                               "kill -s KILL -- \"-$2\" 2>/dev/null; exit 0"),
                                QStringLiteral("zd-stop-group"), seconds, QString::number(leader)});
        return;
    } catch (const Error &e) {
        consoleLine(QStringLiteral("[Zadodeduv] no watcher for a stopped process group (") + e.describe() +
                    QStringLiteral("); its SIGKILL waits for this program's event loop"));
    }
    QTimer::singleShot(grace, [leader] {
        if (::kill(static_cast<pid_t>(-leader), 0) == 0)
            ::kill(static_cast<pid_t>(-leader), SIGKILL);
    });
}

} // namespace zd
