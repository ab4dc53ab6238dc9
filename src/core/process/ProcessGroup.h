#pragma once

#include <QtGlobal>

#include <chrono>

class QProcess;

namespace zd {

// A child started in a process group of its own, so that stopping it reaches everything it
// started in turn (a script's own children), not only the process the program holds.
class ProcessGroup {
public:
    ProcessGroup() = delete;

    // Makes the child leave the program's group, before it executes anything.
    static void placeInOwnGroup(QProcess &process);

    // Sends `signal` to the group led by `leader`; to the process alone when it leads none.
    static void signal(qint64 leader, int signal);

    // SIGTERM to the group now and, after `grace`, SIGKILL to whatever of it is still there
    // (the leader may have gone while a child ignored the request). Returns at once. The second
    // signal comes from a small watcher process of its own (/bin/sh in a session of its own), so
    // it arrives also when this program has ended in the meantime (a stop just before quitting,
    // or the quit itself); only when that cannot be started does the calling thread's event
    // loop send it, as long as it runs.
    static void terminate(qint64 leader, std::chrono::milliseconds grace);
};

} // namespace zd
