#include "core/process/ProcessGroup.h"

#include <QProcess>
#include <QTimer>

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
    // but pids are handed out in sequence through millions, not again within seconds.
    QTimer::singleShot(grace, [leader] {
        if (::kill(static_cast<pid_t>(-leader), 0) == 0)
            ::kill(static_cast<pid_t>(-leader), SIGKILL);
    });
}

} // namespace zd
