/*
 * Checks the bridge server's request guards. It tests which Origin and Host headers RequestPolicy
 * accepts, and how ProcNetTcp finds the user who owns the far end of a loopback TCP connection
 * from kernel socket tables. It also checks that a pairing request from another user's process
 * gets a 403 and no token. The header tests build bare GET /pair requests through requestWith and
 * compare each verdict against a table of cases. The ownership tests first parse fixed table text,
 * then use live sockets of this process, and last fork a child that switches user before sending
 * the same request the parent sent.
 */
#include "BridgeTestSupport.h"

#include "bridge/BridgePort.h"
#include "support/BridgeServerSupport.h"

#include "bridge/InChromeServer.h"
#include "bridge/ProcNetTcp.h"
#include "bridge/RequestPolicy.h"
#include "bridge/Socket.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zd;
using namespace zd::test;

namespace {

// Builds a minimal GET /pair request where only the header map varies, so each case tests one
// header alone; header keys are given in lowercase throughout these tests.
HTTPRequest requestWith(const QMap<QString, QString> &headers)
{
    HTTPRequest request;
    request.method = "GET";
    request.path = "/pair";
    request.headers = headers;
    return request;
}

TEST(RequestPolicy, Origins)
{
    // An absent Origin is allowed. A present one passes only with the chrome-extension scheme and
    // an id; the empty string, the literal null, other extension schemes and a host that merely
    // begins with chrome-extension are all refused.
    const struct {
        std::optional<QString> origin;
        bool allowed;
    } cases[] = {
        {std::nullopt, true},
        {"chrome-extension://abcdefghijklmnopabcdefghijklmnop", true},
        {"http://example.com", false},
        {"http://127.0.0.1:43117", false},
        {"null", false},
        {"", false},
        {"moz-extension://abc", false},
        {"https://chrome-extension.example", false},
    };
    for (const auto &c : cases) {
        QMap<QString, QString> headers;
        // The nullopt row leaves the header out entirely, which is a different case from the row
        // whose value is the empty string.
        if (c.origin)
            headers.insert("origin", *c.origin);
        // The streamed text names the failing case, with (none) standing for an absent header.
        EXPECT_EQ(RequestPolicy::originAllowed(requestWith(headers)), c.allowed)
            << c.origin.value_or("(none)").toStdString();
    }
}

TEST(RequestPolicy, Hosts)
{
    const struct {
        std::optional<QString> host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:43117", true},
        {"localhost:43117", true},
        {"LOCALHOST:43117", true},
        {"127.0.0.1:43118", false},
        {"127.0.0.1", false},
        {"localhost", false},
        {"attacker.example:43117", false},
        {"127.0.0.1.nip.io:43117", false},
        {"[::1]:43117", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto &c : cases) {
        QMap<QString, QString> headers;
        if (c.host)
            headers.insert("host", *c.host);
        EXPECT_EQ(RequestPolicy::hostAllowed(requestWith(headers), 43117), c.allowed)
            << c.host.value_or("(none)").toStdString();
    }
}

// Rows as the kernel writes them: our listener on 127.0.0.1:43117 (uid 0), a client on
// 127.0.0.1:54321 (uid 1000) connected to it, our side of that connection (uid 0), and a
// dual-stack client seen in tcp6 (uid 1001). Only the client's own row names its owner.
const QByteArray kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:A86D 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 100 1 0 100 0 0 10 0\n"
    "   1: 0100007F:D431 0100007F:A86D 01 00000000:00000000 00:00000000 00000000  1000        0 101 1 0 20 4 30 10 -1\n"
    "   2: 0100007F:A86D 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 102 1 0 20 4 30 10 "
    "-1\n";
// The remote end of this row is the listener. The test expects a lookup for IPv4 peer port 54322
// to match this IPv4-mapped row and yield its uid 1001.
const QByteArray kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:D432 0000000000000000FFFF00000100007F:A86D 01 00000000:00000000 "
    "00:00000000 00000000  1001        0 103 1 0 20 4 30 10 -1\n";

TEST(ProcNetTcpOwner, FindsTheOwnerOfTheOtherEnd)
{
    // Both tables go into one list, so a single ownerOf call covers IPv4 rows and mapped IPv6
    // rows; header lines yield no entry, which gives 3 + 1 = 4.
    QList<ProcNetTcp::Entry> entries = ProcNetTcp::parse(kTcp);
    entries.append(ProcNetTcp::parse(kTcp6));
    ASSERT_EQ(entries.size(), 4);
    const quint32 loopback = htonl(INADDR_LOOPBACK);
    // ownerOf needs the row whose local end is the peer and whose remote end is us. Row 2, our own
    // side with uid 0, has those two ends swapped and must not match.
    const ProcNetTcp::Endpoint us = ProcNetTcp::ipv4(loopback, 43117);
    const struct {
        quint16 peerPort;
        std::optional<uid_t> owner;
    } cases[] = {{54321, 1000}, {54322, 1001}, {54323, std::nullopt}};
    for (const auto &c : cases)
        EXPECT_EQ(ProcNetTcp::ownerOf(entries, ProcNetTcp::ipv4(loopback, c.peerPort), us), c.owner) << c.peerPort;
    // A line with non-hex addresses is dropped rather than turned into a partial entry.
    EXPECT_TRUE(ProcNetTcp::parse("garbage\n 0: zz:zz 00:00 0A x x x x x x x\n").isEmpty());
}

TEST(ProcNetTcpOwner, AConnectionOfThisProcessBelongsToThisUser)
{
    // Both ends belong to this process, so the owner found for the accepted connection's peer must
    // equal getuid().
    Socket listener = Socket::listenLoopback(0);
    Socket client = Socket::connectLoopback(listener.localPort());
    const std::optional<Socket> accepted = listener.accept();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(ProcNetTcp::peerOwner(accepted->fd()), ::getuid());
    EXPECT_TRUE(ProcNetTcp::peerIsSameUser(accepted->fd()));

    // A dual-stack client socket shows in tcp6 with the mapped address.
    const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(v6, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(listener.localPort());
    ASSERT_EQ(::inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr), 1);
    ASSERT_EQ(::connect(v6, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // The client row sits in the IPv6 table while the listener is IPv4, so this passes only if the
    // same-user check also searches the mapped rows.
    const std::optional<Socket> acceptedV6 = listener.accept();
    ASSERT_TRUE(acceptedV6);
    EXPECT_TRUE(ProcNetTcp::peerIsSameUser(acceptedV6->fd()));
    ::close(v6);
}

// A process of another user (run as "nobody" when the tests run as root) gets no token.
TEST(ProcNetTcpOwner, AnotherUsersProcessCannotPair)
{
    // Only root can move the child to another uid, so the test skips without it.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    ScopedTempHome home;
    InChromeServer server(anyPortConfig());
    server.start();
    ASSERT_TRUE(server.isRunning());
    const quint16 port = server.port();
    // The Host carries the server's real port, so hostAllowed passes and only the peer-owner check
    // can refuse the child.
    const QByteArray request = "GET /pair HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n";

    // The same request from this user and, in a child turned into nobody, from another.
    {
        // The same request from this user must get 200. That shows the child's 403 comes from who
        // sent it and not from the request itself.
        Socket own = Socket::connectLoopback(port);
        own.sendAll(request);
        EXPECT_TRUE(readUntilClosed(own).startsWith("HTTP/1.1 200 OK"));
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The child reports setup failures through exit codes 2 to 4 and passes whatever reply it gets
    // back over the pipe.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // The group changes first, because once setuid drops root the process can no longer change
        // its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(3);
        if (::send(fd, request.constData(), request.size(), 0) != request.size())
            ::_exit(4);
        char reply[512];
        ssize_t total = 0, n;
        // Reads until the server closes or 512 bytes have arrived; only the status line and the
        // absence of the token are checked.
        while (total < static_cast<ssize_t>(sizeof reply) &&
               (n = ::recv(fd, reply + total, sizeof reply - total, 0)) > 0)
            total += n;
        (void)!::write(pipeFds[1], reply, total);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // The parent closed its write end first. Otherwise the pipe would never report EOF, and this
    // loop would wait forever after the child exits.
    QByteArray seen;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        seen.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A nonzero exit means the child failed to connect or send, which is not a policy verdict, so
    // the test stops here.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(seen.startsWith("HTTP/1.1 403 Forbidden")) << seen.toStdString();
    EXPECT_FALSE(seen.contains(server.token().toUtf8()));
}

} // namespace
