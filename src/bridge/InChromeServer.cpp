#include "bridge/InChromeServer.h"

#include "bridge/BridgeFiles.h"
#include "bridge/BridgePort.h"
#include "bridge/ByteSource.h"
#include "bridge/HTTPRequest.h"
#include "bridge/HttpReply.h"
#include "bridge/InChromeEventLog.h"
#include "bridge/ProcNetTcp.h"
#include "bridge/Reader.h"
#include "bridge/RequestPolicy.h"
#include "bridge/RpcMethods.h"
#include "bridge/Socket.h"
#include "core/Error.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "core/account/CloudBaseURL.h"
#include "core/json/Json.h"
#include "core/net/HttpClient.h"
#include "core/text/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace zd {

namespace {

using Clock = std::chrono::steady_clock;
using Reply = std::pair<int, QByteArray>;

// How long a connection thread waits for another connection before it ends (one always stays
// while the server listens).
constexpr std::chrono::seconds kIdleThreadKeep{10};

QByteArray jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Reply failure(int status, const QString &error)
{
    return {status, jsonBytes({{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}})};
}

// The cloud's root address (scheme, host and port) when "backend_base_url" does not name one.
QString cloudRoot()
{
    return QUrl(CloudBaseURL::value()).adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

// Whether the cloud's answer is an account record: a JSON object with an integer "id".
bool isAccountRecord(const QByteArray &body)
{
    const std::optional<QJsonDocument> doc = json::tryParse(body);
    return doc && doc->isObject() && json::integer(doc->object(), QStringLiteral("id")).has_value();
}

// The reply to a forwarded call: every outcome is a 200.
Reply callReply(const CallOutcome &outcome)
{
    if (!outcome.ok)
        return failure(200, outcome.error);
    return {200, QByteArrayLiteral("{\"ok\":true,\"result\":") +
                     (text::decodeUtf8(outcome.result).has_value() ? outcome.result : QByteArrayLiteral("null")) + '}'};
}

} // namespace

struct InChromeServer::Core : std::enable_shared_from_this<InChromeServer::Core> {
    explicit Core(InChromeServerConfig c) : config(std::move(c)), hub(config, kDaemonVersion) {}

    const InChromeServerConfig config;
    ExtensionHub hub;

    // start() and stop() state.
    mutable std::mutex stateMutex;
    bool started = false;
    quint16 port = 0;
    QString token;

    // Open connections, in the order they were accepted: what each is doing (for the two
    // limits), and its socket, so that destruction and the reading limit can end it.
    struct Connection {
        std::weak_ptr<Socket> socket; // cleared once its reply closes the descriptor
        Clock::time_point accepted;
        bool reading = true;    // still sending its request
        bool answering = false; // holds one of the maxConnections places
        bool displaced = false; // closed to make room for a later connection
    };
    std::mutex connMutex;
    std::condition_variable connDone;
    std::map<quint64, Connection> open;
    int reading = 0;
    int answering = 0;
    quint64 nextId = 0;
    // Cut short by destruction: waits for the cloud end early.
    std::stop_source closing;

    // Connection threads. There is no accepting thread that hands connections over: an idle
    // connection thread takes its turn in accept() (one at a time, so connections are counted
    // in the order they came) and serves what it accepted, so a request costs no thread
    // hand-off. On an otherwise idle server it passes the turn on only once it is about to wait
    // (for the client's bytes, a reply's send, the extension or the cloud): waking the next
    // thread costs as much as a good part of the request, and a lone call goes out to the
    // extension first. While other connections are under way it passes the turn at once. A
    // thread that takes a connection while no other one waits for the turn first starts one
    // that will. A thread that has waited kIdleThreadKeep without a connection ends, unless it
    // is the last one.
    struct Listening {
        std::shared_ptr<Socket> socket;
        quint16 port = 0;
        QString token;
    };
    std::mutex poolMutex;
    std::condition_variable poolWake;   // a listener appeared, or the server is destroyed
    std::condition_variable acceptTurn; // the turn in accept() is free
    std::condition_variable acceptorsLeft;
    std::shared_ptr<const Listening> listening; // none while stopped
    bool accepting = false;                     // a thread has the turn in accept()
    int inAccept = 0;                           // threads in (or on their way into) accept()
    int waitingForTurn = 0;                     // threads waiting for the turn
    int idle = 0;                               // threads waiting for a start
    bool poolClosing = false;

    // Starts one more connection thread; false when none could be had.
    bool spawnThread();
    void threadLoop();
    // Counts a connection just accepted, in the turn that accepted it: one more reading
    // connection, beyond maxReading in place of the one accepted first of them. Its id;
    // `alone` tells whether no other connection was reading or being answered.
    quint64 admit(const std::shared_ptr<Socket> &socket, Clock::time_point accepted, bool &alone);
    // Serves one accepted connection on the calling thread. `passTurn` gives the turn in
    // accept() to the next thread; it runs before anything that may wait (see threadLoop).
    void handle(const std::shared_ptr<Socket> &socket, quint64 id, Clock::time_point accepted, quint16 port,
                const QString &token, const std::function<void()> &passTurn);
    // The request has been read: the connection stops counting as reading. False when it was
    // closed to make room meanwhile (nothing may be sent then).
    bool doneReading(quint64 id);
    // One of the maxConnections places for answering the request; false when all are taken.
    bool startAnswering(quint64 id);
    // The reply is about to be written: the place goes back first, so that a client holding
    // its answer can be answered again at once.
    void stopAnswering(quint64 id);
    // The same, and the socket is about to be closed by its reply: nobody may shut it down
    // any more.
    void forget(quint64 id);
    // Gives back the places the connection holds; connMutex is held.
    void releaseLocked(Connection &connection);
    void finished(quint64 id);
    void endAllConnections();

    Reply route(const HTTPRequest &request, const QByteArray &body, const QString &token,
                const ExtensionHub::EarlyOutcome &early, const std::function<void()> &passTurn);
    Reply auth(const QByteArray &body, const QString &token);
    Reply rpc(const QByteArray &body, const ExtensionHub::EarlyOutcome &early, const std::function<void()> &passTurn);
};

InChromeServer::InChromeServer(InChromeServerConfig config) : core_(std::make_shared<Core>(std::move(config))) {}

InChromeServer::~InChromeServer()
{
    stop();
    core_->endAllConnections();
    const std::lock_guard lock(core_->poolMutex);
    core_->poolClosing = true;
    core_->poolWake.notify_all();
    core_->acceptTurn.notify_all();
}

InChromeServer &InChromeServer::shared()
{
    static InChromeServer server;
    return server;
}

void InChromeServer::flog(const QString &message)
{
    InChromeEventLog::append(message);
}

bool InChromeServer::isRunning() const
{
    Core &core = *core_;
    const std::scoped_lock lock(core.stateMutex, core.poolMutex);
    return core.started && core.listening;
}

quint16 InChromeServer::port() const
{
    const std::lock_guard lock(core_->stateMutex);
    return core_->port;
}

QString InChromeServer::token() const
{
    const std::lock_guard lock(core_->stateMutex);
    return core_->token;
}

QJsonObject InChromeServer::statusDict() const
{
    return core_->hub.statusDict();
}

void InChromeServer::start()
{
    Core &core = *core_;
    {
        const std::lock_guard lock(core.stateMutex);
        if (core.started)
            return;
        core.started = true;
    }
    const auto fail = [&core](const QString &line) {
        consoleLine(line);
        const std::lock_guard lock(core.stateMutex);
        core.started = false;
    };

    const QString token = BridgeFiles::loadOrCreateToken();
    quint16 chosen = 0;
    if (core.config.listenPort) {
        chosen = *core.config.listenPort;
    } else {
        const quint16 wanted = BridgePort::wantedPort(UserDefaults::standard());
        const std::optional<quint16> port = BridgePort::choose(wanted);
        if (!port) {
            fail(QStringLiteral("[in-chrome] no free port in ") + QString::number(wanted) + QStringLiteral("..") +
                 QString::number(BridgePort::window(wanted).constLast()));
            return;
        }
        chosen = *port;
    }

    std::shared_ptr<Socket> listener;
    try {
        listener = std::make_shared<Socket>(Socket::listenLoopback(chosen));
    } catch (const Error &e) {
        fail(QStringLiteral("[in-chrome] listener failed: ") + e.description());
        return;
    }
    // Accepted connections inherit these, so no connection waits for a system call to set them:
    // sends are bounded, and small frames and replies leave at once.
    listener->setSendTimeout(core.config.sendTimeout);
    listener->setNoDelay();
    // A connection thread waiting in accept() wakes this often to see whether it may end.
    // Accepted sockets inherit it too: handle() takes it off again.
    listener->setReceiveTimeout(kIdleThreadKeep);
    const quint16 port = listener->localPort();

    core.hub.open(token);
    {
        const std::lock_guard lock(core.stateMutex);
        core.token = token;
        core.port = port;
    }
    bool needThread = false;
    {
        const std::lock_guard lock(core.poolMutex);
        core.listening = std::make_shared<const Core::Listening>(Core::Listening{listener, port, token});
        // Idle threads kept from an earlier run take up the new listener; else one is started.
        needThread = core.idle == 0;
        core.poolWake.notify_all();
        core.acceptTurn.notify_all();
    }
    if (needThread && !core.spawnThread()) {
        {
            const std::lock_guard lock(core.poolMutex);
            core.listening.reset();
        }
        listener->shutdown();
        const std::lock_guard lock(core.stateMutex);
        core.started = false;
        consoleLine(QStringLiteral("[in-chrome] listener failed: no thread for connections"));
        return;
    }
    BridgeFiles::writePort(port);
    consoleLine(QStringLiteral("[in-chrome] native server listening on 127.0.0.1:") + QString::number(port));
}

void InChromeServer::stop()
{
    Core &core = *core_;
    std::shared_ptr<const Core::Listening> listening;
    {
        std::unique_lock lock(core.poolMutex);
        listening = std::exchange(core.listening, nullptr);
        if (listening) {
            // Wakes the thread blocked in accept(); none goes back to this listener.
            listening->socket->shutdown();
            core.acceptTurn.notify_all();
            core.acceptorsLeft.wait(lock, [&core] { return core.inAccept == 0; });
        }
    }
    // The listening socket closes with the last reference, which is this one now.
    listening.reset();
    core.hub.shutdown();
    const std::lock_guard lock(core.stateMutex);
    core.started = false;
}

bool InChromeServer::Core::spawnThread()
{
    try {
        std::thread([self = shared_from_this()] { self->threadLoop(); }).detach();
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

void InChromeServer::Core::threadLoop()
{
    std::unique_lock lock(poolMutex);
    for (;;) {
        if (poolClosing)
            break;
        if (!listening) {
            // Stopped: wait a while for the next start.
            ++idle;
            const bool woken = poolWake.wait_for(lock, kIdleThreadKeep, [this] { return listening || poolClosing; });
            --idle;
            if (!woken || poolClosing)
                break;
            continue;
        }
        if (accepting) {
            // Another thread has the turn; this one waits for it, and ends after a long idle
            // wait (the thread with the turn stays).
            ++waitingForTurn;
            const bool woken =
                acceptTurn.wait_for(lock, kIdleThreadKeep, [this] { return !accepting || !listening || poolClosing; });
            --waitingForTurn;
            if (!woken)
                break;
            continue;
        }
        accepting = true;
        std::shared_ptr<const Listening> on = listening;
        ++inAccept;
        lock.unlock();
        const int fd = ::accept4(on->socket->fd(), nullptr, nullptr, SOCK_CLOEXEC);
        const int error = errno;
        const auto accepted = Clock::now();
        std::shared_ptr<Socket> socket;
        quint64 id = 0;
        bool alone = false;
        if (fd >= 0) {
            // Counted before the turn passes on: connections are counted in the order they
            // were accepted.
            socket = std::make_shared<Socket>(fd);
            id = admit(socket, accepted, alone);
        }
        lock.lock();
        const bool current = listening == on;
        const quint16 port = on->port;
        const QString token = on->token;
        // Dropped before stop() learns that nobody is in accept() any more, so the listening
        // socket closes in stop().
        on.reset();
        if (--inAccept == 0)
            acceptorsLeft.notify_all();
        if (fd < 0) {
            accepting = false;
            acceptTurn.notify_one();
            if (error == EAGAIN || error == EWOULDBLOCK) {
                // Idle for kIdleThreadKeep: end, unless nobody else would be left to accept.
                if (!current || waitingForTurn > 0)
                    break;
                continue;
            }
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                // Out of descriptors or memory: let the pressure pass instead of spinning.
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                lock.lock();
            }
            // EINTR, a connection reset before it was taken, or the listener shut down by stop().
            continue;
        }
        // Somebody must take the turn in accept() while this thread serves its connection.
        const bool needThread = current && waitingForTurn == 0;
        // While other connections are under way more may follow at once: the turn passes now.
        bool turnPassed = !alone;
        if (turnPassed) {
            accepting = false;
            acceptTurn.notify_one();
        }
        lock.unlock();
        const std::function<void()> passTurn = [this, &turnPassed] {
            if (std::exchange(turnPassed, true))
                return;
            const std::lock_guard guard(poolMutex);
            accepting = false;
            acceptTurn.notify_one();
        };
        if (needThread && !spawnThread()) {
            // No thread to be had: the connection is closed unanswered, and this thread goes
            // back to accepting.
            passTurn();
            socket->shutdown();
        } else {
            handle(socket, id, accepted, port, token, passTurn);
        }
        passTurn();
        finished(id);
        lock.lock();
    }
}

quint64 InChromeServer::Core::admit(const std::shared_ptr<Socket> &socket, Clock::time_point accepted, bool &alone)
{
    const std::lock_guard lock(connMutex);
    alone = reading == 0 && answering == 0;
    if (reading >= config.maxReading) {
        // The connection accepted first of those still sending their request gives way once it
        // has had its grace (a client that sends its request at once is done long before);
        // while none has, the newcomer comes in beyond the limit, and at twice the limit the
        // earliest gives way all the same.
        const auto earliest = std::find_if(open.begin(), open.end(), [](const auto &c) { return c.second.reading; });
        if (earliest != open.end() &&
            (accepted - earliest->second.accepted >= config.readingGrace || reading >= 2 * config.maxReading)) {
            Connection &connection = earliest->second;
            connection.reading = false;
            connection.displaced = true;
            --reading;
            if (const std::shared_ptr<Socket> socket = connection.socket.lock())
                socket->shutdown();
        }
    }
    const quint64 id = ++nextId;
    open[id] = Connection{socket, accepted};
    ++reading;
    return id;
}

bool InChromeServer::Core::doneReading(quint64 id)
{
    const std::lock_guard lock(connMutex);
    Connection &connection = open.at(id);
    if (connection.displaced)
        return false;
    if (connection.reading) {
        connection.reading = false;
        --reading;
    }
    return true;
}

bool InChromeServer::Core::startAnswering(quint64 id)
{
    const std::lock_guard lock(connMutex);
    if (answering >= config.maxConnections)
        return false;
    ++answering;
    open.at(id).answering = true;
    return true;
}

void InChromeServer::Core::releaseLocked(Connection &connection)
{
    if (connection.reading) {
        connection.reading = false;
        --reading;
    }
    if (connection.answering) {
        connection.answering = false;
        --answering;
    }
}

void InChromeServer::Core::stopAnswering(quint64 id)
{
    const std::lock_guard lock(connMutex);
    releaseLocked(open.at(id));
}

void InChromeServer::Core::forget(quint64 id)
{
    const std::lock_guard lock(connMutex);
    Connection &connection = open.at(id);
    connection.socket.reset();
    releaseLocked(connection);
}

void InChromeServer::Core::finished(quint64 id)
{
    const std::lock_guard lock(connMutex);
    const auto it = open.find(id);
    releaseLocked(it->second);
    open.erase(it);
    connDone.notify_all();
}

void InChromeServer::Core::endAllConnections()
{
    closing.request_stop();
    std::unique_lock lock(connMutex);
    for (const auto &[id, connection] : open) {
        if (const std::shared_ptr<Socket> socket = connection.socket.lock())
            socket->shutdown();
    }
    connDone.wait(lock, [this] { return open.empty(); });
}

void InChromeServer::Core::handle(const std::shared_ptr<Socket> &socket, quint64 id, Clock::time_point accepted,
                                  quint16 port, const QString &token, const std::function<void()> &passTurn)
{
    // The send time-out and no-delay come from the listener; its accept time-out must go.
    socket->setReceiveTimeout(std::chrono::milliseconds(0));
    auto ownedSource = std::make_unique<TimedSocketSource>(socket);
    TimedSocketSource &source = *ownedSource;
    // Time limits for the whole head, and a shorter one for its first byte, counted from the
    // accept: a connection cannot hold its place by sending nothing or by sending slowly.
    source.setFirstByteDeadline(accepted + config.firstByteTimeout);
    source.setDeadline(accepted + config.headTimeout);
    source.setBeforeWait(passTurn);
    Reader reader(std::move(ownedSource), config.ungreetedMessageBytes);

    // Every reply ends the connection; the socket leaves the open list first, so that nobody
    // shuts down a descriptor that the reply's close has already given back. A connection
    // closed to make room for a later one gets no reply.
    const auto reply = [&](const Reply &r) {
        if (!doneReading(id))
            return;
        passTurn();
        forget(id);
        sendHTTP(*socket, reader, r.first, r.second);
    };

    const Reader::Head head = reader.readHead();
    if (head.status == Reader::HeadStatus::Ended)
        return;
    if (head.status == Reader::HeadStatus::TooLarge)
        return reply(failure(431, QStringLiteral("request head too large")));
    source.clearLimits();

    const std::optional<HTTPRequest> request = HTTPRequest::parse(head.bytes);
    if (!request)
        return reply(failure(400, QStringLiteral("bad request")));
    // A refusal leaves any body unread: the reply's close must let the client finish sending.
    const auto refuse = [&](int status, const QString &error) {
        if (request->contentLength())
            reader.markRequestBytesUnread();
        reply(failure(status, error));
    };
    if (!RequestPolicy::originAllowed(*request))
        return refuse(403, QStringLiteral("forbidden origin"));
    if (!RequestPolicy::hostAllowed(*request, port))
        return refuse(403, QStringLiteral("forbidden host"));

    const std::optional<QString> upgrade = request->header(QStringLiteral("upgrade"));
    const std::optional<QString> key = request->header(QStringLiteral("sec-websocket-key"));
    if (request->path == QLatin1StringView("/ws") && upgrade &&
        text::lower(*upgrade) == QLatin1StringView("websocket") && key) {
        // From here on the extension hub's own limits apply.
        passTurn();
        if (doneReading(id))
            hub.upgradeWS(socket, reader, source, *key);
        return;
    }
    if (request->method == QLatin1StringView("OPTIONS")) {
        if (!doneReading(id))
            return;
        passTurn();
        forget(id);
        sendReplyAndClose(*socket, reader, HttpReply::options());
        return;
    }

    const bool isRpc = request->method == QLatin1StringView("POST") && request->path == QLatin1StringView("/rpc");
    const bool pairs = (request->method == QLatin1StringView("GET") && request->path == QLatin1StringView("/pair")) ||
                       (request->method == QLatin1StringView("POST") && request->path == QLatin1StringView("/auth"));
    // The token is checked before a byte of the body is read: only the client may send large ones.
    if (isRpc && !RequestPolicy::authorized(*request, token))
        return refuse(401, QStringLiteral("unauthorized"));

    source.setDeadline(Clock::now() + config.bodyTimeout);
    source.setIdleLimit(config.bodyIdleTimeout);
    const RequestBody body =
        RequestBody::read(reader, *request, isRpc ? config.rpcBodyBytes : RequestBody::kDefaultLimit);
    source.clearLimits();
    if (body.status == RequestBody::Status::TooLarge)
        return reply(failure(413, QStringLiteral("request body too large")));
    // Whatever is checked from here on is the server's time, not the client's.
    if (!doneReading(id))
        return;
    // The token goes only to processes of this user (the connection tables take a while to read).
    if (pairs)
        passTurn();
    if (pairs && !ProcNetTcp::peerIsSameUser(socket->fd()))
        return reply(failure(403, QStringLiteral("forbidden")));
    if (!startAnswering(id))
        return reply(failure(503, QStringLiteral("too many connections")));

    // The reply to a forwarded call is written by the thread that reads the extension's answer,
    // the moment it arrives (as much as the socket takes without waiting); this thread, woken
    // after it, writes whatever is left and closes the connection as usual.
    struct {
        QByteArray bytes;
        qsizetype sent = 0;
        bool made = false;
    } early;
    const ExtensionHub::EarlyOutcome sendEarly = [this, id, &early, &socket](const CallOutcome &outcome) {
        const Reply r = callReply(outcome);
        early.bytes = HttpReply::json(r.first, r.second);
        early.made = true;
        stopAnswering(id);
        early.sent = socket->sendNow(early.bytes);
        // The reply is whole: the client may read the end of it at once.
        if (early.sent == early.bytes.size())
            socket->shutdownWrite();
    };
    const Reply routed = route(*request, body.bytes, token, sendEarly, passTurn);
    if (!early.made)
        return reply(routed);
    passTurn();
    forget(id);
    sendReplyAndClose(*socket, reader, early.bytes.sliced(early.sent));
}

Reply InChromeServer::Core::route(const HTTPRequest &request, const QByteArray &body, const QString &token,
                                  const ExtensionHub::EarlyOutcome &early, const std::function<void()> &passTurn)
{
    const auto is = [&request](QLatin1StringView method, QLatin1StringView path) {
        return request.method == method && request.path == path;
    };
    if (is(QLatin1StringView("GET"), QLatin1StringView("/health"))) {
        return {200, jsonBytes({{QStringLiteral("ok"), true},
                                {QStringLiteral("daemonVersion"), kDaemonVersion},
                                {QStringLiteral("extension"), hub.statusDict()},
                                {QStringLiteral("methods"), QJsonArray::fromStringList(RpcMethods::all())}})};
    }
    if (is(QLatin1StringView("GET"), QLatin1StringView("/pair"))) {
        const std::optional<QJsonObject> user = BridgeFiles::readPairedUser();
        return {200, jsonBytes({{QStringLiteral("ok"), true},
                                {QStringLiteral("bridgeToken"), token},
                                {QStringLiteral("user"), user ? QJsonValue(*user) : QJsonValue(QJsonValue::Null)},
                                {QStringLiteral("daemonVersion"), kDaemonVersion}})};
    }
    if (is(QLatin1StringView("POST"), QLatin1StringView("/auth"))) {
        passTurn(); // the cloud may take its time
        return auth(body, token);
    }
    // handle() has refused "/rpc" without the token before reading its body.
    if (is(QLatin1StringView("POST"), QLatin1StringView("/rpc")))
        return rpc(body, early, passTurn);
    return RequestPolicy::authorized(request, token) ? failure(404, QStringLiteral("not found"))
                                                     : failure(401, QStringLiteral("unauthorized"));
}

Reply InChromeServer::Core::auth(const QByteArray &body, const QString &token)
{
    const std::optional<QJsonDocument> doc = json::tryParse(body);
    const std::optional<QString> jwt =
        doc && doc->isObject() ? json::string(doc->object(), QStringLiteral("jwt")) : std::nullopt;
    if (!jwt || jwt->isEmpty())
        return failure(400, QStringLiteral("missing jwt"));

    QString base = UserDefaults::standard().string(QStringLiteral("backend_base_url")).value_or(QString());
    if (base.isEmpty())
        base = cloudRoot();
    const QString address = base + QStringLiteral("/api/auth/me");
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1StringView("http") && url.scheme() != QLatin1StringView("https")))
        return failure(502, QStringLiteral("bad backend url"));

    HttpRequest check;
    check.url = address;
    check.headers = {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + jwt->toUtf8()}};
    check.timeout = std::chrono::seconds(60);
    check.totalTimeout = config.authWait;
    check.maxBytes = 1 << 20;
    const Reply rejected = failure(401, QStringLiteral("Invalid or expired token. Please sign in again."));
    const Reply unreachable = failure(502, QStringLiteral("Could not reach Zadodeduv backend"));
    try {
        const HttpResponse response = HttpClient::send(check, closing.get_token());
        // Only an account record pairs: any other 2xx (a captive portal, a proxy's page) does not.
        if (response.status >= 200 && response.status <= 299 && isAccountRecord(response.body))
            return {200, jsonBytes({{QStringLiteral("ok"), true}, {QStringLiteral("token"), token}})};
        return rejected;
    } catch (const HttpError &e) {
        if (e.kind() == HttpError::TimedOut)
            return unreachable;
        if (e.kind() == HttpError::InvalidUrl)
            return failure(502, QStringLiteral("bad backend url"));
        return rejected;
    } catch (const Cancelled &) {
        return unreachable;
    }
}

Reply InChromeServer::Core::rpc(const QByteArray &body, const ExtensionHub::EarlyOutcome &early,
                                const std::function<void()> &passTurn)
{
    const std::optional<QJsonDocument> doc = json::tryParse(body);
    if (!doc || !doc->isObject())
        return failure(400, QStringLiteral("missing method"));
    const QJsonObject object = doc->object();
    const std::optional<QString> method = json::string(object, QStringLiteral("method"));
    if (!method || method->isEmpty())
        return failure(400, QStringLiteral("missing method"));

    const auto logCall = [&method] { InChromeEventLog::append(QStringLiteral("rpc ") + *method); };
    if (*method == RpcMethods::kDaemonStatus) {
        logCall();
        return {200, jsonBytes({{QStringLiteral("ok"), true}, {QStringLiteral("result"), hub.statusDict()}})};
    }
    if (!RpcMethods::contains(*method)) {
        logCall();
        return failure(200, QStringLiteral("unknown method: ") + *method);
    }

    const QJsonValue params = object.value(QStringLiteral("params"));
    const QByteArray paramsText =
        params.isObject() || params.isArray() ? json::compact(params) : QByteArrayLiteral("{}");
    // The call's line is written once the call is on its way: the extension starts meanwhile.
    return callReply(hub.call(*method, paramsText, config.callTimeout, early, [&] {
        passTurn();
        logCall();
    }));
}

} // namespace zd
