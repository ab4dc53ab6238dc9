#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

#include <sys/types.h>

namespace zd {

class UserDefaults;

// The choice of the bridge's listening port on 127.0.0.1: the wanted port, taken back from an
// earlier copy of this program that still holds it, else the first free port of the window.
class BridgePort {
public:
    static constexpr quint16 kDefaultPort = 43117;
    // The wanted port and the ports after it that may be used instead.
    static constexpr int kWindowSize = 14;

    // The setting "inchrome_port" when it is a port (1 to 65535), else the default. A stored
    // value above 65535 cannot be a port and falls back to the default too.
    static quint16 wantedPort(const UserDefaults &defaults);

    // The search window: `start` and the 13 ports after it, ending early at 65535.
    static QList<quint16> window(quint16 start);

    // Whether the port can be bound on 127.0.0.1 right now.
    static bool isFree(quint16 port);
    // The first port of the window from `start` that is free; nothing when none is.
    static std::optional<quint16> firstFreePort(quint16 start);

    // Whether whatever listens on the port answers the bridge's health route like a bridge: a
    // JSON object with a string "daemonVersion". Waits at most about `wait`.
    static bool holderIsStaleZadodeduvDaemon(quint16 port,
                                             std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

    // The socket inodes listening on the port, from the text of /proc/net/tcp or tcp6.
    static QList<quint64> listeningInodes(QByteArrayView procNetTcp, quint16 port);
    // The processes holding a socket that listens on the port (those whose descriptors this
    // user may inspect).
    static QList<pid_t> listeningProcesses(quint16 port);
    // Whether two executable paths name the same program; a path of a replaced executable
    // carries " (deleted)".
    static bool sameExecutable(const QString &a, const QString &b);
    // Whether the process belongs to this user, is not this process or process 1, and runs
    // this program's executable.
    static bool isEarlierCopyOfThisProgram(pid_t pid);

    // Makes the earlier copies of this program that listen on the port exit: SIGTERM, then up
    // to 20 probes `step` apart, then SIGKILL and up to 10 more probes. Other listeners, and a
    // copy that holds a running program's instance lock among its open files (whatever home or
    // runtime folder it was started with), are never signalled. Returns the processes signalled.
    static QList<pid_t> reclaimPort(quint16 port, std::chrono::milliseconds step = std::chrono::milliseconds(100));

    // The port to listen on: the wanted port when free; else, when an earlier copy of this
    // program holds it and answers like a bridge, that port after reclaiming it; else the
    // first free port of the window. Nothing when the window has no free port. `healthWait`
    // bounds the question put to the holder.
    static std::optional<quint16> choose(quint16 wanted,
                                         std::chrono::milliseconds healthWait = std::chrono::milliseconds(2000));
};

} // namespace zd
