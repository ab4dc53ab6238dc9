/*
 * Tests how the bridge chooses its loopback port. It covers the window of ports from the wanted
 * one up to 65535, the wanted port taken from user settings, and the parsing of kernel TCP tables
 * and fdinfo text used to find which process listens on a port. A taken port is reclaimed only
 * when its holder is an earlier copy of this executable that answers like a bridge and holds no
 * instance lock. Any other holder is skipped in favour of the next port. startEarlierCopy forks
 * this test executable into a child that listens and replies like a bridge, so the child is seen
 * as the same program.
 */
#include "bridge/BridgePort.h"
#include "bridge/Socket.h"
#include "core/Error.h"
#include "core/UserDefaults.h"
#include "core/process/InstanceLock.h"
#include "support/LoopbackSocket.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zd;
using namespace zd::test;

namespace {

// The child sends this fixed reply to any request. The Content-Length of 41 is the byte length of
// the JSON body that follows.
const char kBridgeReply[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 41\r\n"
                            "Connection: close\r\n\r\n{\"ok\":true,\"daemonVersion\":\"0.1.0\",\"x\":1}";

// An earlier copy of this program: a child of this test process (the same executable, the
// same user) that listens on the port and answers every request like a bridge. Only system
// calls run in the child.
pid_t startEarlierCopy(quint16 port, const QByteArray &instanceLock = QByteArray())
{
    // The child writes one byte on this pipe once it listens ('1') or has failed ('0'), so the
    // parent never probes before the port is bound.
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        // When given a lock path, the child takes a non-blocking exclusive flock and writes its
        // pid into the file. If any step fails the child exits before writing to the pipe, so the
        // parent reads end of file, keeps '0' and returns -1.
        if (!instanceLock.isEmpty()) {
            // The running program: it holds the single-instance lock, naming itself.
            const int lock = ::open(instanceLock.constData(), O_RDWR | O_CREAT, 0600);
            char text[24];
            const int n = std::snprintf(text, sizeof text, "%d", static_cast<int>(::getpid()));
            if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0 || ::write(lock, text, static_cast<size_t>(n)) != n)
                ::_exit(1);
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // SO_REUSEADDR lets the bind succeed while earlier connections on this port are still in
        // TIME_WAIT.
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const char ok = (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                         ::listen(fd, 16) == 0)
                            ? '1'
                            : '0';
        (void)!::write(ready[1], &ok, 1);
        // The child serves forever, reading one request and writing one reply per connection,
        // until it is signalled.
        for (;;) {
            const int conn = ::accept(fd, nullptr, nullptr);
            if (conn < 0)
                continue;
            char request[4096];
            (void)!::read(conn, request, sizeof request);
            (void)!::write(conn, kBridgeReply, sizeof kBridgeReply - 1);
            ::close(conn);
        }
    }
    ::close(ready[1]);
    char ok = '0';
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    if (ok != '1') {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

TEST(BridgePortWindow, FourteenPortsEndingAt65535)
{
    // From 43117 the window runs to 43130, 14 ports. From 65530 it stops at 65535 after 6 ports,
    // and 65535 alone gives one, so the window never wraps past the last port.
    const QList<quint16> window = BridgePort::window(43117);
    ASSERT_EQ(window.size(), 14);
    EXPECT_EQ(window.first(), 43117);
    EXPECT_EQ(window.last(), 43130);
    EXPECT_EQ(BridgePort::window(65530), (QList<quint16>{65530, 65531, 65532, 65533, 65534, 65535}));
    EXPECT_EQ(BridgePort::window(65535), QList<quint16>{65535});
}

class BridgePortSettingsTest : public TempHomeTest {};

TEST_F(BridgePortSettingsTest, WantedPortComesFromTheSettingWhenItIsAPort)
{
    UserDefaults defaults = UserDefaults::standard();
    const struct {
        QVariant stored; // invalid: unset
        quint16 wanted;
    } cases[] = {{QVariant(), 43117},  {50000, 50000}, {QStringLiteral("50001"), 50001}, {0, 43117},
                 {-3, 43117},          {70000, 43117}, {65535, 65535},                   {QStringLiteral("abc"), 43117}};
    for (const auto &c : cases) {
        // Each case sets or removes the key, so no case sees the previous case's value.
        if (c.stored.isValid())
            defaults.set(QStringLiteral("inchrome_port"), c.stored);
        else
            defaults.remove(QStringLiteral("inchrome_port"));
        EXPECT_EQ(BridgePort::wantedPort(defaults), c.wanted) << c.stored.toString().toStdString();
    }
}

TEST(BridgePortProc, ListeningInodesOfThePortOnly)
{
    // The local port A86D is hex for 43117, and A86E is 43118. State 0A is listening and 01 is an
    // established connection, so only the first line's inode, 4242, counts.
    const QByteArray tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:A86D 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0 100 0 0 10 0\n"
        "   1: 0100007F:A86D 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 4343 1 0 20 4 30 10 -1\n"
        "   2: 0100007F:A86E 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4444 1 0 100 0 0 10 0\n";
    EXPECT_EQ(BridgePort::listeningInodes(tcp, 43117), QList<quint64>{4242});
    const QByteArray tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000000000000:A86D 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000  1000        0 5151 1 0 100 0 0 10 0\n";
    // The IPv6 table has 32-digit addresses but the same port, state and inode columns.
    EXPECT_EQ(BridgePort::listeningInodes(tcp6, 43117), QList<quint64>{5151});
    // Lines that do not parse give no inodes rather than an error.
    EXPECT_TRUE(BridgePort::listeningInodes("garbage\nmore garbage", 43117).isEmpty());
}

TEST(BridgePortProc, ReplacedExecutableStillCounts)
{
    EXPECT_TRUE(BridgePort::sameExecutable("/opt/zd/zadodeduv", "/opt/zd/zadodeduv"));
    // The " (deleted)" suffix, which the kernel adds to a process's executable link once the file
    // is replaced, is ignored. Two empty paths never match.
    EXPECT_TRUE(BridgePort::sameExecutable("/opt/zd/zadodeduv (deleted)", "/opt/zd/zadodeduv"));
    EXPECT_FALSE(BridgePort::sameExecutable("/usr/bin/python3", "/opt/zd/zadodeduv"));
    EXPECT_FALSE(BridgePort::sameExecutable("", ""));
}

TEST(BridgePortProc, OwnListenerIsFoundButNeverSignalled)
{
    // Port 0 lets the system pick a free port.
    Socket listener = Socket::listenLoopback(0);
    const quint16 port = listener.localPort();
    // The test process itself is found as the listener, yet neither it nor pid 1 is an earlier
    // copy, so reclaimPort signals nothing and returns an empty result.
    EXPECT_TRUE(BridgePort::listeningProcesses(port).contains(::getpid()));
    EXPECT_FALSE(BridgePort::isEarlierCopyOfThisProgram(::getpid()));
    EXPECT_FALSE(BridgePort::isEarlierCopyOfThisProgram(1));
    EXPECT_TRUE(BridgePort::reclaimPort(port).isEmpty());
}

TEST(BridgePortChoice, FreeWantedPortIsTaken)
{
    const quint16 port = freeLoopbackPort(2);
    EXPECT_EQ(BridgePort::choose(port), std::optional<quint16>(port));
}

TEST(BridgePortChoice, ForeignListenerIsSkipped)
{
    const quint16 port = freeLoopbackPort(2);
    // This listener never replies like a bridge. The probe gives up after 300 ms, and choose moves
    // on to the next port.
    Socket foreign = Socket::listenLoopback(port); // answers nothing like a bridge
    EXPECT_FALSE(BridgePort::holderIsStaleZadodeduvDaemon(port, std::chrono::milliseconds(300)));
    EXPECT_EQ(BridgePort::choose(port, std::chrono::milliseconds(300)), std::optional<quint16>(port + 1));
}

// Another program that answers like a bridge is still left alone: only copies of this program
// are signalled.
TEST(BridgePortChoice, OtherProgramAnsweringLikeABridgeIsNotSignalled)
{
    const quint16 port = freeLoopbackPort(2);
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import http.server, sys\n"
                                 "class H(http.server.BaseHTTPRequestHandler):\n"
                                 "    def do_GET(self):\n"
                                 "        body = b'{\"daemonVersion\": \"0.1.0\"}'\n"
                                 "        self.send_response(200)\n"
                                 "        self.send_header('Content-Length', str(len(body)))\n"
                                 "        self.end_headers()\n"
                                 "        self.wfile.write(body)\n"
                                 "    def log_message(self, *a):\n"
                                 "        pass\n"
                                 "s = http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H)\n"
                                 "print('ready', flush=True)\n"
                                 "s.serve_forever()\n"),
                  QString::number(port)});
    // Python with its HTTP server takes seconds to start on a loaded machine.
    ASSERT_TRUE(python.waitForStarted(120000)) << "python3 is needed (scripts/setup installs it)";
    // The script prints its ready line only after the server is bound, so the probe below does not
    // race the server's start.
    ASSERT_TRUE(python.waitForReadyRead(120000)) << python.readAllStandardError().toStdString();

    const auto probing = std::chrono::steady_clock::now();
    // This server does answer like a bridge, yet choose still moves to port + 1 and the server
    // keeps running, because it is not this executable.
    EXPECT_TRUE(BridgePort::holderIsStaleZadodeduvDaemon(port))
        << "no bridge answer after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - probing).count()
        << " ms";
    EXPECT_EQ(BridgePort::choose(port), std::optional<quint16>(port + 1));
    EXPECT_EQ(python.state(), QProcess::Running);
    python.kill();
    python.waitForFinished(5000);
}

TEST(BridgePortChoice, EarlierCopyOfThisProgramIsReclaimed)
{
    const quint16 port = freeLoopbackPort(2);
    const pid_t child = startEarlierCopy(port);
    ASSERT_GT(child, 0);
    EXPECT_FALSE(BridgePort::isFree(port));
    EXPECT_TRUE(BridgePort::listeningProcesses(port).contains(child));
    EXPECT_TRUE(BridgePort::isEarlierCopyOfThisProgram(child));
    EXPECT_TRUE(BridgePort::holderIsStaleZadodeduvDaemon(port));

    // The child is this executable, answers like a bridge and holds no instance lock, so choose
    // ends it and returns the wanted port itself.
    EXPECT_EQ(BridgePort::choose(port), std::optional<quint16>(port));

    int status = 0;
    // WNOHANG reaps the child if choose has already ended it. The status must then show death by
    // SIGTERM, not by the SIGKILL that cleanup sends here.
    if (::waitpid(child, &status, WNOHANG) != child) { // not reclaimed: do not leave it running
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// A running program holds its instance lock in its own home's data folder: found among its open
// files, it is spared whatever home (or runtime folder) it was started with.
TEST(BridgePortChoice, ARunningProgramOfAnyHomeIsNeverReclaimedEvenWhenItHoldsThePort)
{
    ScopedTempHome home;
    ScopedTempHome otherHome;
    // The lock lies under a second home, not the one the test runs with, so the program must be
    // spared by finding the lock among its open files rather than at the current home's lock path.
    const QString folder = otherHome.file(QStringLiteral("data/instance"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString lockPath = folder + QStringLiteral("/running.lock");
    const quint16 port = freeLoopbackPort(2);
    const pid_t child = startEarlierCopy(port, QFile::encodeName(lockPath));
    ASSERT_GT(child, 0);
    // The holder is read back as the child's pid, with an empty second value.
    EXPECT_EQ(InstanceLock::holder(lockPath), (InstanceLock::Holder{child, QString()}));
    EXPECT_TRUE(BridgePort::isEarlierCopyOfThisProgram(child));
    EXPECT_TRUE(InstanceLock::isHeldBy(child));

    EXPECT_TRUE(BridgePort::reclaimPort(port).isEmpty());
    EXPECT_EQ(BridgePort::choose(port), std::optional<quint16>(port + 1));
    // A return of 0 from waitpid with WNOHANG means the child is still alive.
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the running program was ended";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Killing the child releases its flock, so no holder is reported.
    EXPECT_EQ(InstanceLock::holder(lockPath), std::nullopt);
}

TEST(BridgePortProc, OnlyAnFlockOnTheOpenFileCounts)
{
    const struct {
        const char *fdinfo;
        bool locked;
    } cases[] = {
        {"pos:\t0\nflags:\t02100002\nmnt_id:\t27\nino:\t42\nlock:\t1: FLOCK  ADVISORY  WRITE 4242 fe:00:42 0 EOF\n",
         true},
        {"pos:\t0\nlock:\t1: FLOCK  ADVISORY  READ 4242 fe:00:42 0 EOF\n", true},
        {"pos:\t0\nflags:\t02100002\nmnt_id:\t27\nino:\t42\n", false},
        {"pos:\t0\nlock:\t1: POSIX  ADVISORY  WRITE 4242 fe:00:42 0 EOF\n", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InstanceLock::fdinfoShowsFlock(c.fdinfo), c.locked) << c.fdinfo;
}

TEST(BridgePortChoice, FullWindowGivesNoPort)
{
    std::vector<Socket> held;
    // The test listens on all six ports from 65530 to 65535. If another process holds any of them
    // the window cannot be filled, so the test is skipped.
    for (quint16 port : BridgePort::window(65530)) {
        try {
            held.push_back(Socket::listenLoopback(port));
        } catch (const Error &) {
            GTEST_SKIP() << "port " << port << " is in use by something else";
        }
    }
    // With every port in the window listened on, no port is free.
    EXPECT_EQ(BridgePort::firstFreePort(65530), std::nullopt);
}

} // namespace
