/*
 * Reads the kernel's TCP socket tables and matches a connected socket against them to learn which
 * uid owns the other end. peerIsSameUser calls peerOwner, which gets both addresses with
 * getpeername and getsockname and turns them into 16-byte endpoints. It then reads /proc/net/tcp
 * and /proc/net/tcp6 and looks for the row whose local end is our peer and whose remote end is us.
 * IPv4 addresses from sockets and tables are all put in the mapped IPv6 form, so they compare
 * across tables. Any failure gives nothing, which peerIsSameUser reports as false.
 */
#include "bridge/ProcNetTcp.h"

#include <QFile>

#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zd {

namespace {

// The kernel writes an address as 32-bit words, each in the machine's byte order: turning each
// word back into memory gives the address bytes in network order.
std::optional<QByteArray> addressBytes(QByteArrayView hex)
{
    // 8 hex digits for IPv4 and 32 for IPv6. For example, "0100007F" parses to 0x0100007F; on a
    // little-endian machine its memory bytes are 7F 00 00 01, which is 127.0.0.1.
    if (hex.size() != 8 && hex.size() != 32)
        return std::nullopt;
    QByteArray bytes;
    for (qsizetype at = 0; at < hex.size(); at += 8) {
        bool ok = false;
        const quint32 word = hex.sliced(at, 8).toByteArray().toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        bytes.append(reinterpret_cast<const char *>(&word), sizeof word);
    }
    if (bytes.size() == 4)
        bytes.prepend(QByteArray("\0\0\0\0\0\0\0\0\0\0\xff\xff", 12));
    return bytes;
}

std::optional<ProcNetTcp::Endpoint> endpoint(const QByteArray &field)
{
    // Each field is "ADDRESS:PORT" in hex; the port "1F90", for example, is 8080.
    const qsizetype colon = field.lastIndexOf(':');
    if (colon < 0)
        return std::nullopt;
    const std::optional<QByteArray> address = addressBytes(QByteArrayView(field).first(colon));
    bool ok = false;
    const uint port = field.mid(colon + 1).toUInt(&ok, 16);
    if (!address || !ok || port > 0xFFFF)
        return std::nullopt;
    return ProcNetTcp::Endpoint{*address, static_cast<quint16>(port)};
}

QByteArray readTable(const char *path)
{
    QFile file(QString::fromLatin1(path));
    // An unreadable table gives empty text, which parse turns into no rows.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll(); // /proc files report no size: read to the end
}

// IPv4 goes through ipv4() so it matches the mapped form of the tables. Any family other than IPv4
// or IPv6 gives nothing.
std::optional<ProcNetTcp::Endpoint> endpointOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        return ProcNetTcp::ipv4(v4.sin_addr.s_addr, ntohs(v4.sin_port));
    }
    if (address.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
        return ProcNetTcp::Endpoint{QByteArray(reinterpret_cast<const char *>(&v6.sin6_addr), 16), ntohs(v6.sin6_port)};
    }
    return std::nullopt;
}

} // namespace

// The first line is skipped as titles. simplified() drops the leading padding and collapses runs
// of spaces, so "sl" is field 0. A trailing empty line has fewer than 10 fields and is skipped.
// The state is hex, while uid and inode are decimal.
QList<ProcNetTcp::Entry> ProcNetTcp::parse(QByteArrayView table)
{
    // Each row: "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid
    // timeout inode ...", the first line being the titles.
    QList<Entry> entries;
    const QList<QByteArray> lines = table.toByteArray().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        if (fields.size() < 10)
            continue;
        const std::optional<Endpoint> local = endpoint(fields.at(1));
        const std::optional<Endpoint> remote = endpoint(fields.at(2));
        bool stateOk = false, uidOk = false, inodeOk = false;
        const int state = fields.at(3).toInt(&stateOk, 16);
        const uint uid = fields.at(7).toUInt(&uidOk);
        const quint64 inode = fields.at(9).toULongLong(&inodeOk);
        if (!local || !remote || !stateOk || !uidOk || !inodeOk)
            continue;
        entries.append({*local, *remote, state, static_cast<uid_t>(uid), inode});
    }
    return entries;
}

QList<ProcNetTcp::Entry> ProcNetTcp::readBoth()
{
    QList<Entry> entries = parse(readTable("/proc/net/tcp"));
    entries.append(parse(readTable("/proc/net/tcp6")));
    return entries;
}

ProcNetTcp::Endpoint ProcNetTcp::ipv4(quint32 networkOrderAddress, quint16 port)
{
    // s_addr is already in network order, so its four bytes are copied as they lie.
    QByteArray bytes("\0\0\0\0\0\0\0\0\0\0\xff\xff", 12);
    bytes.append(reinterpret_cast<const char *>(&networkOrderAddress), 4);
    return {bytes, port};
}

std::optional<uid_t> ProcNetTcp::ownerOf(const QList<Entry> &entries, const Endpoint &peer, const Endpoint &us)
{
    // The first matching row wins.
    for (const Entry &entry : entries) {
        if (entry.local == peer && entry.remote == us)
            return entry.uid;
    }
    return std::nullopt;
}

std::optional<uid_t> ProcNetTcp::peerOwner(int connectedFd)
{
    sockaddr_storage peerAddress{}, localAddress{};
    socklen_t peerLength = sizeof peerAddress, localLength = sizeof localAddress;
    if (::getpeername(connectedFd, reinterpret_cast<sockaddr *>(&peerAddress), &peerLength) != 0 ||
        ::getsockname(connectedFd, reinterpret_cast<sockaddr *>(&localAddress), &localLength) != 0)
        return std::nullopt;
    const std::optional<Endpoint> peer = endpointOf(peerAddress);
    const std::optional<Endpoint> us = endpointOf(localAddress);
    if (!peer || !us)
        return std::nullopt;
    // Both tables are read afresh on every call.
    return ownerOf(readBoth(), *peer, *us);
}

bool ProcNetTcp::peerIsSameUser(int connectedFd)
{
    const std::optional<uid_t> owner = peerOwner(connectedFd);
    // Compared with the real uid of this process.
    return owner && *owner == ::getuid();
}

} // namespace zd
