#pragma once

#include "bridge/BridgePort.h"
#include "bridge/InChromeError.h"
#include "bridge/InChromeHealth.h"
#include "bridge/RecordJson.h"
#include "bridge/RpcEnvelope.h"
#include "bridge/RpcParams.h"
#include "bridge/RpcResults.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>

namespace zd {

// The program's client of its own browser bridge (InChromeServer): the health poll whose
// outcome the status card, the chat and the agent's tools read, and typed calls to "/rpc" with
// the bridge token, each failure an InChromeError. The browser operations (open, read, click,
// type, fill, run scripts, screenshots, list tabs) are thin typed wrappers over call().
//
// Threads: the published state (health, lastError, token, lastHealthDiagnostic) may be read
// from any thread; `changed()` is always emitted on the client's own thread (the GUI thread).
// The poll loop (start/stopPolling) belongs to that thread. Calls, the browser operations and
// refreshHealth() block until the server answers: run them on worker threads (task macros and
// the chat's tool executor already are), never on the GUI thread; refreshHealthAsync() is the
// GUI thread's form of one poll.
class InChromeClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The fixed port, used when neither the setting "inchrome_port" nor the port file (for a
        // server on this machine) names one.
        quint16 port = BridgePort::kDefaultPort;
        // The host; nothing: the setting "inchrome_host" when not empty, else 127.0.0.1.
        std::optional<QString> host;
        // A health GET: the longest wait without data, and the cap on the whole exchange.
        std::chrono::milliseconds healthIdleTimeout{30000};
        std::chrono::milliseconds healthTotalTimeout{45000};
        // A call to "/rpc": the server waits up to 60 s for the extension and then answers with
        // its own time-out text, so the client waits a little longer, with data or without.
        std::chrono::milliseconds callIdleTimeout{65000};
        std::chrono::milliseconds callTotalTimeout{65000};
    };

    // What screenshot() returns: the image as the extension encoded it, its description of the
    // tab, and the image's type (each empty when it gave none).
    struct Screenshot {
        QString data;
        QString context;
        QString mimeType;
    };

    // The program's one client (the server's default port, no host), created on first use, never destroyed.
    static InChromeClient &shared();

    explicit InChromeClient(QObject *parent = nullptr);
    explicit InChromeClient(Options options, QObject *parent = nullptr);
    ~InChromeClient() override;

    // ---- Published state (any thread) ----

    // The last decoded "/health" reply; nothing before the first good poll and after a failed
    // one (but "bad url").
    std::optional<InChromeHealth> health() const;
    // The last poll failure worth showing: a transport failure other than a refused, lost or
    // timed-out connection. Cleared by a good poll.
    std::optional<InChromeError> lastError() const;
    // The bridge token sent with every call; never empty.
    std::optional<QString> token() const;
    // One line on the last poll's outcome; "never polled" at first.
    QString lastHealthDiagnostic() const;
    // Whether the last poll saw an extension connected (false without a health record).
    bool isExtensionConnected() const;
    // Whether the program's own bridge server is starting: from serverStarting() until a poll
    // that began after serverStarted() has published. Until then a failed poll says nothing
    // about the server, which may simply not listen yet.
    bool isServerStarting() const;
    // The raw status line of the agent's browser_status tool:
    // [daemonVersion=0.1.0 extension.connected=true methods=11; token=present(64); last=ok (ext.connected=true)]
    QString diagnosticSummary() const;

    const QString &host() const { return host_; }
    // The fixed port: the setting "inchrome_port" at construction when 1 or more, else the
    // Options' port.
    qint64 port() const { return port_; }
    // The port asked now: the setting "inchrome_port" when 1 or more, else (host 127.0.0.1 or
    // localhost) the port file, else the fixed port. Read anew for every poll and call.
    qint64 resolvedPort() const;

    // ---- The health poll ----

    // Replaces any running poll loop with one that polls at once and then `intervalSeconds`
    // after each poll ends, until stopPolling() or the next start(). GUI thread.
    void start(double intervalSeconds);
    // Stops the loop (a poll already on its way still publishes). GUI thread.
    void stopPolling();
    bool isPolling() const { return polling_; }

    // The program's own server is about to start (GUI thread): the state reads "starting".
    void serverStarting();
    // The server's start has returned, listening or not (GUI thread): polls at once, and the
    // first poll begun from now on ends the starting state when it publishes.
    void serverStarted();

    // One poll, published before it returns (unless a poll begun later has published already:
    // an outcome never replaces a newer one). Blocking; never throws (but zd::Cancelled when
    // `stop` is triggered, which publishes nothing).
    void refreshHealth(std::stop_token stop = {});
    // One poll on a worker; the future finishes once its outcome is published.
    QFuture<void> refreshHealthAsync();
    // For readers that trust the last poll: true at once when it saw the extension connected;
    // otherwise one fresh poll, and what it saw. Blocking.
    bool confirmExtensionConnected(std::stop_token stop = {});

    // ---- Calls ----

    // POST "/rpc" {"method", "params"} with the bearer token; the method's result record.
    // Throws InChromeError (tokenMissing without sending, rpcFailed "bad url", daemonUnreachable,
    // unauthorized on 401, decodeFailed, rpcFailed with the reply's error or "unknown"), the
    // params record's RecordEncodeError, or zd::Cancelled. Blocking; changes no published state.
    template <class R, class P> R call(const QString &method, const P &params, std::stop_token stop = {}) const
    {
        const Target target = rpcTarget(method);
        const QByteArray body = RpcBody::make(method, params).toJson();
        return decodeReply<R>(method, post(target, body, stop));
    }

    // Whether an error message says the tab (or its frame) is gone.
    static bool isStaleTabError(const QString &message);

    // ---- Browser operations (blocking; errors of call() unless said otherwise) ----

    // Opens the address in the tab, or in one the extension chooses. When the tab has gone
    // stale, once more without a tab.
    inchrome::OpenUrlResult openUrl(const QString &url, std::optional<qint64> tabId, std::stop_token stop = {}) const;
    // The page's title, address, inputs, buttons, text and accessibility tree as one text, from
    // two calls sent at once. Never fails: what could not be had is left empty.
    QString readPage(qint64 tabId, std::stop_token stop = {}) const;
    QList<inchrome::Tab> listOpenTabs(const std::optional<QString> &urlContains, std::stop_token stop = {}) const;
    void click(qint64 tabId, const QString &selector, std::stop_token stop = {}) const;
    inchrome::ClickByTextResult clickByText(qint64 tabId, const QString &text, const std::optional<QString> &tag,
                                            std::optional<qint64> nth, const std::optional<QString> &frameUrlContains,
                                            std::stop_token stop = {}) const;
    inchrome::FillSubmitResult fillSubmit(qint64 tabId, const std::optional<QString> &selector,
                                          const std::optional<QString> &nearLabel, const QString &value,
                                          const std::optional<QString> &submitText,
                                          const std::optional<QString> &submitTag, std::stop_token stop = {}) const;
    void type(qint64 tabId, const QString &selector, const QString &text, bool submit, std::stop_token stop = {}) const;
    // The expression's value: see anyValue() (an object as a map, null as the empty string).
    QVariant eval(qint64 tabId, const QString &expression, std::stop_token stop = {}) const;
    // A pixel-level action; points go out as [x, y].
    inchrome::ComputerResult computer(qint64 tabId, const QString &action, std::optional<QPointF> coordinate,
                                      std::optional<QPointF> endCoordinate, const std::optional<QString> &text,
                                      const std::optional<QString> &key, const std::optional<QString> &scrollDirection,
                                      std::optional<qint64> scrollAmount, std::stop_token stop = {}) const;
    // The tab as an image. A reply without one fails with the zd::Error of domain
    // "InChromeClient", code 1, "screenshot returned no data".
    Screenshot screenshot(qint64 tabId, std::stop_token stop = {}) const;

signals:
    // Some published field changed.
    void changed();

private:
    // The token as the secret "inchrome_token", else the token file, gives it (trimmed, never
    // empty).
    static std::optional<QString> readTokenFile();
    // The address of `path` on the bridge, or empty when host and port make no address.
    QString url(const QString &path) const;
    // Where a call goes and with which token.
    struct Target {
        QString url;
        QString token;
    };
    // Throws tokenMissing, then rpcFailed "bad url".
    Target rpcTarget(const QString &method) const;
    // Sends the body; the reply's bytes unless 401 (unauthorized) or a transport failure.
    QByteArray post(const Target &target, const QByteArray &body, std::stop_token stop) const;
    [[noreturn]] static void throwDecodeFailed(const QByteArray &reply);

    template <class R> static R decodeReply(const QString &method, const QByteArray &reply)
    {
        std::optional<InChromeRpcEnvelope<R>> envelope;
        try {
            envelope = InChromeRpcEnvelope<R>::read(reply);
        } catch (const DecodingError &) {
            throwDecodeFailed(reply);
        }
        if (envelope->ok && envelope->result)
            return std::move(*envelope->result);
        throw InChromeError::rpcFailed(method, envelope->error.value_or(QStringLiteral("unknown")));
    }

    void notifyChanged();
    void pollOnce();

    const qint64 port_;
    const QString host_;
    const Options options_;

    mutable std::mutex mutex_; // guards the published state below
    std::optional<InChromeHealth> health_;
    std::optional<InChromeError> lastError_;
    std::optional<QString> token_;
    QString lastHealthDiagnostic_ = QStringLiteral("never polled");
    bool serverStarting_ = false;
    quint64 pollsBegun_ = 0;     // numbers the polls in the order they begin
    quint64 lastPublished_ = 0;  // the number of the poll whose outcome is published
    quint64 startingEndsAfter_ = std::numeric_limits<quint64>::max(); // polls above this one end "starting"

    // The poll loop (GUI thread).
    bool polling_ = false;
    quint64 pollGeneration_ = 0;
    std::chrono::milliseconds pollInterval_{0};
    QTimer pollTimer_;

    std::stop_source stopping_; // ends the polls on their way when the client goes
    QThreadPool pool_;          // the polls of refreshHealthAsync(); waited for on destruction
};

} // namespace zd
