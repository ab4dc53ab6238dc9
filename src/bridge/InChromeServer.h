#pragma once

#include "bridge/ExtensionHub.h"
#include "bridge/InChromeServerConfig.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <utility>

namespace zd {

// The browser bridge server: HTTP and WebSocket on 127.0.0.1, reached by the browser extension
// (pairing, then a WebSocket on "/ws") and by the program's own bridge client ("/health",
// "/rpc"). Calls posted to "/rpc" are forwarded to a connected extension (ExtensionHub).
//
// Routes: GET /health, GET /pair, POST /auth, POST /rpc (bearer token), OPTIONS for any path,
// and the upgrade on /ws. Every request must come without an Origin or from an extension
// origin, with a Host naming the loopback address or localhost and our port; /pair and /auth
// answer only processes of the user the program runs as.
//
// Threads: connection threads that wait in accept() themselves, each serving the connection it
// took for its whole life. start() and stop() belong to one thread (the GUI thread in the program). Destruction stops
// the server, ends every connection and waits for their threads.
//
// Why it speaks HTTP/1.1 and WebSocket itself, over plain POSIX sockets (bridge/Socket, Reader,
// WebSocket), rather than through Qt's network classes or a web library:
// - it must keep answering while the GUI thread is busy, so its threads block in accept() and
//   recv() instead of waiting for an event loop to hand them the bytes;
// - it needs the socket itself: the peer's user from /proc/net/tcp for /pair and /auth, send
//   time-outs, a lingering close so that a refused client still reads its 503, 413 or 431;
// - a forwarded call's reply is written by the thread that reads the extension's answer, the
//   moment it arrives, with no queue between (bench/bridge_roundtrip.cpp measures the round trip);
// - its readers take any ByteSource, so the request and frame parsers are fuzzed without a socket.
class InChromeServer {
public:
    static inline const QString kDaemonVersion = QStringLiteral("0.1.0");

    explicit InChromeServer(InChromeServerConfig config = {});
    ~InChromeServer();
    InChromeServer(const InChromeServer &) = delete;
    InChromeServer &operator=(const InChromeServer &) = delete;

    // The program's one server, with the standard clocks and limits.
    static InChromeServer &shared();

    // Reads (or makes) the token, chooses the port, listens and writes the port file. Never
    // throws: a failure leaves the server stopped and writes a console line. A second start
    // while running does nothing.
    void start();
    // Stops listening, closes every extension connection and fails the waiting calls with
    // "daemon shutting down". The token and port files stay. start() may follow.
    void stop();

    bool isRunning() const;
    // The port listened on (0 before the first start).
    quint16 port() const;
    // The bridge token of the current run.
    QString token() const;

    // The extension status object, as "/health" and "daemon_status" report it.
    QJsonObject statusDict() const;

    // Appends one line to the event log (InChromeEventLog).
    static void flog(const QString &message);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace zd
