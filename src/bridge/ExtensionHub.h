#pragma once

#include "bridge/InChromeServerConfig.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zd {

class Reader;
class Socket;
class TimedSocketSource;
class WSPeer;

// The outcome of one forwarded call: the JSON text of the extension's result, or a failure text.
struct CallOutcome {
    bool ok = false;
    QByteArray result;
    QString error;

    static CallOutcome success(QByteArray result) { return {true, std::move(result), QString()}; }
    static CallOutcome failure(QString error) { return {false, QByteArray(), std::move(error)}; }
};

// The extension side of the bridge server: the WebSocket conversation with each extension
// connection (greeting, heartbeat, answers), the roster of greeted connections and the calls
// forwarded to them.
//
// Threads: every connection runs upgradeWS() on its own thread for its whole life; call() runs
// on the threads of HTTP connections, several at once; each greeted connection has a heartbeat
// thread. One lock guards the roster, the connections still waiting for their greeting, the
// waiting calls and the frame counters; a peer's send lock is only ever taken after it.
class ExtensionHub {
public:
    static inline const QString kNotConnected =
        QStringLiteral("Zadodeduv Chrome extension is not connected. Install the extension and paste the bridge token "
                       "into its popup.");
    static inline const QString kDisconnected = QStringLiteral("extension disconnected");
    static inline const QString kShuttingDown = QStringLiteral("daemon shutting down");

    ExtensionHub(const InChromeServerConfig &config, QString daemonVersion);
    ~ExtensionHub();
    ExtensionHub(const ExtensionHub &) = delete;
    ExtensionHub &operator=(const ExtensionHub &) = delete;

    // Greetings with this token are accepted from now on.
    void open(const QString &token);
    // The server stops: every connection, greeted or not, is closed, every waiting call fails
    // with kShuttingDown, and greetings are refused until the next open().
    void shutdown();

    // One extension connection from the handshake reply to its end, on the connection's
    // thread; returns when the connection has ended. `reader` reads from `source`, both over
    // `socket`, and may already hold the first frames.
    void upgradeWS(const std::shared_ptr<Socket> &socket, Reader &reader, TimedSocketSource &source,
                   const QString &key);

    // Receives the outcome of an answered call on the thread that read the answer, before the
    // caller wakes, so the caller's own reply can leave at once. Must not block or take the
    // hub's lock. Not called for calls that fail without an answer (time-out, disconnection,
    // shut-down), nor while that thread has further messages of the connection in hand.
    using EarlyOutcome = std::function<void(const CallOutcome &outcome)>;

    // Forwards one call to the chosen connection and waits for its answer at most `timeout`.
    // `method` must be one of the bridge's method names; `params` is JSON text. `sent` runs once on
    // the calling thread: once the call has gone out, or before its sending would wait (another
    // sender's frame, a full buffer), or at once when no extension is connected; always before
    // the wait for the answer.
    CallOutcome call(const QString &method, const QByteArray &params, std::chrono::milliseconds timeout,
                     EarlyOutcome early = {}, const std::function<void()> &sent = {});

    // The extension status object: "connected", "connectedSinceMs", "pendingCalls", "peers",
    // "livePeers".
    QJsonObject statusDict() const;

private:
    using Clock = std::chrono::steady_clock;
    struct CallSlot;

    // One greeted connection. It is mute while framesAfterHello is 0, live after.
    struct PeerState {
        std::shared_ptr<WSPeer> peer;
        int framesAfterHello = 0;
        Clock::time_point lastFrameAt;
    };
    struct Pending {
        std::shared_ptr<PeerState> target; // only its answer counts
        QString method;
        std::shared_ptr<CallSlot> slot; // where the waiting caller finds the outcome
        EarlyOutcome early;
    };

    bool acceptGreeting(const std::shared_ptr<PeerState> &state, const QJsonObject &hello);
    // `replyNow`: the caller's early outcome may run (see EarlyOutcome).
    void handleAnswer(const std::shared_ptr<PeerState> &state, const QJsonObject &answer, bool replyNow);
    void endConnection(const std::shared_ptr<WSPeer> &peer, const std::shared_ptr<PeerState> &state);
    std::shared_ptr<PeerState> choosePeerLocked() const;

    const InChromeServerConfig config_;
    const QString daemonVersion_;

    mutable std::mutex lock_;
    QString token_;
    bool accepting_ = false;
    std::vector<std::shared_ptr<PeerState>> peers_;    // in order of acceptance
    std::list<std::shared_ptr<WSPeer>> ungreeted_;     // in order of upgrade
    std::map<QString, Pending> pending_;               // by call id
    std::optional<Clock::time_point> lastConnectedAt_; // never cleared
};

} // namespace zd
