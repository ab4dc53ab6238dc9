/*
 * Picks the port the bridge listens on and takes it back from an earlier copy of this program that
 * still holds it. choose() probes the wanted port; when it is busy and the holder answers /health
 * like a bridge, reclaimPort finds the holders by matching listening socket inodes from
 * /proc/net/tcp and tcp6 against each readable /proc/<pid>/fd link. It then keeps only processes
 * of this user running the same executable and holding no instance lock, and signals them.
 * Whatever happens, the result comes from scanning a window of up to 14 ports starting at the
 * wanted one.
 */
#include "bridge/BridgePort.h"

#include "bridge/ProcNetTcp.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "core/json/Json.h"
#include "core/net/LoopbackPort.h"
#include "core/net/HttpClient.h"
#include "core/process/InstanceLock.h"

#include <QFile>
#include <QStringList>

#include <thread>

#include <climits>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

namespace {

// Linux appends this to the /proc/<pid>/exe target when the executable was replaced or removed
// after the process started, so an upgraded copy still matches the current path.
constexpr QLatin1StringView kDeletedSuffix(" (deleted)");

// The target of a symbolic link as stored (no resolving), empty when it cannot be read.
QString readLink(const QByteArray &path)
{
    char target[PATH_MAX];
    // readlink adds no terminating null; a result filling the whole buffer may be cut short, so it
    // is refused rather than returned truncated.
    const ssize_t n = ::readlink(path.constData(), target, sizeof target);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target))
        return QString();
    return QFile::decodeName(QByteArray(target, n));
}

QString executableOf(pid_t pid)
{
    return readLink(QByteArrayLiteral("/proc/") + QByteArray::number(pid) + QByteArrayLiteral("/exe"));
}

QList<quint64> inodesListeningOn(const QList<ProcNetTcp::Entry> &entries, quint16 port)
{
    QList<quint64> inodes;
    for (const ProcNetTcp::Entry &entry : entries) {
        // Only LISTEN sockets on this port with a known inode count, and each inode is kept once
        // so its processes are not searched twice.
        if (entry.state == ProcNetTcp::kListen && entry.local.port == port && entry.inode != 0 &&
            !inodes.contains(entry.inode))
            inodes.append(entry.inode);
    }
    return inodes;
}

} // namespace

quint16 BridgePort::wantedPort(const UserDefaults &defaults)
{
    const std::optional<qint64> port = defaults.integer(QStringLiteral("inchrome_port"));
    if (port && *port >= 1 && *port <= 65535)
        return static_cast<quint16>(*port);
    return kDefaultPort;
}

QList<quint16> BridgePort::window(quint16 start)
{
    QList<quint16> ports;
    // An int counter avoids quint16 wrap-around: with start 65530 the window is 65530 to 65535,
    // six ports, and the loop stops there.
    for (int port = start; port < start + kWindowSize && port <= 65535; ++port)
        ports.append(static_cast<quint16>(port));
    return ports;
}

bool BridgePort::isFree(quint16 port)
{
    return loopbackPortIsFree(port).value_or(false); // no socket: count the port as busy
}

std::optional<quint16> BridgePort::firstFreePort(quint16 start)
{
    for (quint16 port : window(start)) {
        if (isFree(port))
            return port;
    }
    return std::nullopt;
}

bool BridgePort::holderIsStaleZadodeduvDaemon(quint16 port, std::chrono::milliseconds wait)
{
    HttpRequest request;
    request.url = QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/health");
    // The per-step timeout is capped at 1.5 s and the whole exchange at `wait`, so with the
    // default 2000 ms a silent holder costs about 2 s at most.
    request.timeout = std::min(wait, std::chrono::milliseconds(1500));
    request.totalTimeout = wait;
    request.maxBytes = 1 << 20;
    request.followRedirects = false;
    try {
        const HttpResponse response = HttpClient::send(request);
        // Any body that parses to an object with a string daemonVersion counts; a failed request
        // or unparsable body, reported as Error, gives false.
        return json::string(json::parseObject(response.body), QStringLiteral("daemonVersion")).has_value();
    } catch (const Error &) {
        return false;
    }
}

QList<quint64> BridgePort::listeningInodes(QByteArrayView procNetTcp, quint16 port)
{
    return inodesListeningOn(ProcNetTcp::parse(procNetTcp), port);
}

QList<pid_t> BridgePort::listeningProcesses(quint16 port)
{
    // Reading both tables covers IPv4 and IPv6 listeners.
    const QList<quint64> inodes = inodesListeningOn(ProcNetTcp::readBoth(), port);
    QList<pid_t> pids;
    if (inodes.isEmpty())
        return pids;
    QList<QString> wanted;
    for (quint64 inode : inodes)
        wanted.append(QStringLiteral("socket:[") + QString::number(inode) + QLatin1Char(']'));

    DIR *proc = ::opendir("/proc");
    if (!proc)
        return pids;
    while (const dirent *entry = ::readdir(proc)) {
        bool numeric = false;
        // Only numeric names under /proc are processes; entries such as "self" or "net" are
        // skipped.
        const pid_t pid = QByteArray(entry->d_name).toInt(&numeric);
        if (!numeric || pid <= 0)
            continue;
        const QByteArray fdDir = QByteArrayLiteral("/proc/") + entry->d_name + QByteArrayLiteral("/fd");
        DIR *fds = ::opendir(fdDir.constData()); // fails for other users' processes
        if (!fds)
            continue;
        bool holds = false;
        while (const dirent *fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            // One matching descriptor is enough; the process is recorded once and the rest of its
            // descriptors are not read.
            if (wanted.contains(readLink(fdDir + '/' + fd->d_name))) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (holds)
            pids.append(pid);
    }
    ::closedir(proc);
    return pids;
}

bool BridgePort::sameExecutable(const QString &a, const QString &b)
{
    const auto strip = [](QString path) {
        if (path.endsWith(kDeletedSuffix))
            path.chop(kDeletedSuffix.size());
        return path;
    };
    const QString left = strip(a);
    // An empty path, as when a link cannot be read, never matches, not even another empty one.
    return !left.isEmpty() && left == strip(b);
}

bool BridgePort::isEarlierCopyOfThisProgram(pid_t pid)
{
    // Process 1 and this process itself are never candidates, so reclaiming can signal neither
    // init nor the caller.
    if (pid <= 1 || pid == ::getpid())
        return false;
    struct stat info {};
    const QByteArray procDir = QByteArrayLiteral("/proc/") + QByteArray::number(pid);
    // The owner of /proc/<pid> is the process's user; a process of another user is never treated
    // as a copy.
    if (::stat(procDir.constData(), &info) != 0 || info.st_uid != ::getuid())
        return false;
    return sameExecutable(executableOf(pid), executableOf(::getpid()));
}

QList<pid_t> BridgePort::reclaimPort(quint16 port, std::chrono::milliseconds step)
{
    QList<pid_t> holders;
    for (pid_t pid : listeningProcesses(port)) {
        // A running program (holding an instance lock, of this home or another) is never
        // ended, even when it does not answer: only a copy left behind without one.
        if (isEarlierCopyOfThisProgram(pid) && !InstanceLock::isHeldBy(pid))
            holders.append(pid);
    }
    if (holders.isEmpty())
        return holders;

    QStringList ids;
    for (pid_t pid : holders)
        ids.append(QString::number(pid));
    consoleLine(QStringLiteral("[in-chrome] reclaiming port ") + QString::number(port) +
                QStringLiteral(" from stale zadodeduv daemon pid(s) [") + ids.join(QStringLiteral(", ")) +
                QLatin1Char(']'));

    // Signals go to every holder at once, so several stale copies on the port share the same
    // waits.
    const auto signalAll = [&holders](int signal) {
        for (pid_t pid : holders)
            ::kill(pid, signal);
    };
    const auto waitFree = [port, step](int probes) {
        for (int i = 0; i < probes; ++i) {
            if (isFree(port))
                return true;
            std::this_thread::sleep_for(step);
        }
        return false;
    };
    // With the default 100 ms step: SIGTERM, then up to 20 probes, about 2 s; if the port is still
    // busy, SIGKILL and up to 10 more probes, about 1 s. The last wait's result is unused because
    // the caller rescans the window.
    signalAll(SIGTERM);
    if (!waitFree(20)) {
        signalAll(SIGKILL);
        waitFree(10);
    }
    return holders;
}

std::optional<quint16> BridgePort::choose(quint16 wanted, std::chrono::milliseconds healthWait)
{
    // Only a busy wanted port whose holder answers like a bridge is reclaimed; reclaimPort's own
    // checks still decide which processes are signalled.
    if (!isFree(wanted) && holderIsStaleZadodeduvDaemon(wanted, healthWait))
        reclaimPort(wanted);
    // The port may still be busy after reclaiming, so the window scan decides: the wanted port if
    // it is free now, else the next free one.
    return firstFreePort(wanted);
}

} // namespace zd
