#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

#include <sys/types.h>

namespace zd {

// The kernel's tables of TCP sockets (/proc/net/tcp and /proc/net/tcp6): who listens on a port,
// and which user owns the other end of a loopback connection.
class ProcNetTcp {
public:
    // One end point; IPv4 addresses are kept in their IPv4-mapped IPv6 form (::ffff:a.b.c.d), so
    // a socket of either table compares equal to the same address seen from the other.
    struct Endpoint {
        QByteArray address; // 16 bytes, network order
        quint16 port = 0;
        bool operator==(const Endpoint &) const = default;
    };
    struct Entry {
        Endpoint local;
        Endpoint remote;
        int state = 0; // 0x0A: listening
        uid_t uid = 0;
        quint64 inode = 0;
    };
    static constexpr int kListen = 0x0A;

    // The rows of one table's text; malformed rows are skipped.
    static QList<Entry> parse(QByteArrayView table);
    // The rows of both tables of this machine.
    static QList<Entry> readBoth();

    // The end point in the mapped form for an IPv4 address given in network order.
    static Endpoint ipv4(quint32 networkOrderAddress, quint16 port);

    // The owner of the socket whose local end is `peer` and whose remote end is `us`: the
    // process at the other end of a connection we accepted. Nothing when no row matches.
    static std::optional<uid_t> ownerOf(const QList<Entry> &entries, const Endpoint &peer, const Endpoint &us);

    // The owner of the process at the other end of a connected loopback socket, from this
    // machine's tables; nothing when it cannot be told.
    static std::optional<uid_t> peerOwner(int connectedFd);
    // Whether that owner is the user this process runs as. False when it cannot be told.
    static bool peerIsSameUser(int connectedFd);
};

} // namespace zd
