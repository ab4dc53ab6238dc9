#pragma once

#include "bridge/InChromeServerConfig.h"
#include "core/net/HttpClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

// Helpers for the bridge server's tests and benchmark; no test framework inside, so the
// benchmark can use them too.
namespace zd {
class Socket;
}

namespace zd::test {

// The Node.js stand-in for the browser extension (tests/support/peers/peer.js), one process holding any
// number of named WebSocket connections. Commands go in as JSON lines, events come back as JSON
// lines (see the script's header).
class NodePeerHost {
public:
    // Starts the script against the bridge on `port`; `sourceDir` is the repository's root.
    // `quiet` leaves out the events of every message (for benchmarks, which read none).
    NodePeerHost(const QString &sourceDir, quint16 port, bool quiet = false);
    ~NodePeerHost();
    NodePeerHost(const NodePeerHost &) = delete;
    NodePeerHost &operator=(const NodePeerHost &) = delete;

    // Whether the script started and said it is ready; `problem()` tells why not.
    bool ready() const { return ready_; }
    QString problem() const { return problem_; }

    // Sends a command without waiting.
    void send(QJsonObject command);
    // Sends a command and waits until the script confirms it; false on time-out.
    bool run(QJsonObject command, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The first unclaimed event that matches, waiting for it at most `timeout`; the event is
    // claimed (not found again).
    std::optional<QJsonObject> waitFor(const std::function<bool(const QJsonObject &)> &match,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The first unclaimed event of that kind (and connection, when given).
    std::optional<QJsonObject> waitEvent(const QString &event, const QString &name = QString(),
                                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Whether such an event arrives within `within` (claims it when it does).
    bool sees(const QString &event, const QString &name, std::chrono::milliseconds within);

    // Convenience commands.
    bool pair();
    // Opens a connection and greets with the paired token; true once the greeting is answered.
    bool connectAndGreet(const QString &name, QJsonObject extra = {});

private:
    void readAvailable(std::chrono::milliseconds wait);

    QProcess process_;
    QByteArray partial_;
    std::deque<QJsonObject> events_;
    int nextSeq_ = 0;
    bool ready_ = false;
    QString problem_;
};

// The server's standard clocks and limits, listening on any free port.
InChromeServerConfig anyPortConfig();

// One HTTP request to the bridge on 127.0.0.1:port through the program's HTTP client. Extra
// headers are sent as given (a "Host" header replaces the client's own).
HttpResponse bridgeRequest(quint16 port, const QByteArray &method, const QString &path, const HttpHeaders &headers = {},
                           const QByteArray &body = QByteArray(),
                           std::chrono::milliseconds timeout = std::chrono::seconds(30));

// POST /rpc with the bearer token and {"method": method, "params": params}.
HttpResponse rpcRequest(quint16 port, const QString &token, const QString &method,
                        const QJsonValue &params = QJsonObject(),
                        std::chrono::milliseconds timeout = std::chrono::seconds(30));

// For a stand-in HTTP server: reads one request from the connection (its head, and the body its
// Content-Length names); nothing when the peer closes before all of it came.
std::optional<QByteArray> readHttpRequest(Socket &connection);

// The body of a reply as a JSON object (empty when it is none).
QJsonObject replyObject(const HttpResponse &response);

// The user's text of what `fn` threw, or "no error".
template <typename Fn> QString failureText(Fn fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        return userText(e);
    }
    return QStringLiteral("no error");
}

} // namespace zd::test
