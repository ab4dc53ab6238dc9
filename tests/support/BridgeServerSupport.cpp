/*
 * Drives the Node peer script through its standard input and output and makes plain HTTP calls to
 * the bridge for the tests. NodePeerHost writes each command as a compact JSON line; readAvailable
 * splits the script's output into lines and queues each JSON object line in events_. waitFor
 * removes the first queued match, or reads more output in steps of at most 50 ms until the
 * deadline or the process ends. run tags a command with a fresh seq and waits for the "done" event
 * with that seq, and pair and connectAndGreet are built on run and waitEvent.
 */
#include "support/BridgeServerSupport.h"

#include "bridge/Socket.h"

#include <QJsonDocument>

namespace zd::test {

using Clock = std::chrono::steady_clock;

NodePeerHost::NodePeerHost(const QString &sourceDir, quint16 port, bool quiet)
{
    const QString script = sourceDir + QStringLiteral("/tests/support/peers/peer.js");
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setProgram(QStringLiteral("node"));
    QStringList arguments{script, QStringLiteral("--port"), QString::number(port)};
    if (quiet)
        arguments.append(QStringLiteral("--quiet"));
    process_.setArguments(arguments);
    process_.start();
    // On either failure ready_ stays false and problem_ says why, with the script's error output
    // when it started but never got ready.
    if (!process_.waitForStarted(10000)) {
        problem_ = QStringLiteral("node did not start: ") + process_.errorString();
        return;
    }
    if (waitEvent(QStringLiteral("ready"), QString(), std::chrono::seconds(120))) {
        ready_ = true;
        return;
    }
    problem_ = QStringLiteral("the peer script did not get ready (are tests/support/peers/node_modules installed? "
                              "scripts/setup does it): ") +
               QString::fromUtf8(process_.readAllStandardError());
}

NodePeerHost::~NodePeerHost()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.closeWriteChannel(); // the script exits when its input ends
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void NodePeerHost::send(QJsonObject command)
{
    process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    // Blocks up to 5 s so the command has been handed to the script before the caller starts
    // waiting for its events.
    process_.waitForBytesWritten(5000);
}

bool NodePeerHost::run(QJsonObject command, std::chrono::milliseconds timeout)
{
    // seq counts up from 1 per host, so a late "done" of an earlier command that timed out carries
    // another seq and cannot satisfy this wait.
    const int seq = ++nextSeq_;
    command.insert(QStringLiteral("seq"), seq);
    send(command);
    return waitFor(
               [seq](const QJsonObject &e) {
                   return e.value(QStringLiteral("event")).toString() == QLatin1StringView("done") &&
                          e.value(QStringLiteral("seq")).toInt() == seq;
               },
               timeout)
        .has_value();
}

void NodePeerHost::readAvailable(std::chrono::milliseconds wait)
{
    // Waits only when nothing is buffered yet.
    if (process_.bytesAvailable() == 0)
        process_.waitForReadyRead(static_cast<int>(wait.count()));
    // Only the new bytes are searched for the line's end: an event of many megabytes arrives
    // in many reads.
    qsizetype from = partial_.size();
    partial_ += process_.readAllStandardOutput();
    // After the first line `from` drops to 0, since what is left begins after the removed line:
    // with "ab" buffered and "c\nd\n" read, the search starts at 2, yields "abc", then finds "d"
    // from 0. Lines that are not a JSON object are dropped.
    for (qsizetype end; (end = partial_.indexOf('\n', from)) >= 0; from = 0) {
        const QByteArray line = partial_.left(end);
        partial_.remove(0, end + 1);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            events_.push_back(doc.object());
    }
}

std::optional<QJsonObject> NodePeerHost::waitFor(const std::function<bool(const QJsonObject &)> &match,
                                                 std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        for (auto it = events_.begin(); it != events_.end(); ++it) {
            if (match(*it)) {
                // Copied before erase and returned at once, so the invalidated iterator is never
                // used again.
                QJsonObject event = *it;
                events_.erase(it);
                return event;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || process_.state() == QProcess::NotRunning)
            return std::nullopt;
        // The 50 ms cap makes the loop recheck the deadline and the process state often.
        readAvailable(std::min(left, std::chrono::milliseconds(50)));
    }
}

std::optional<QJsonObject> NodePeerHost::waitEvent(const QString &event, const QString &name,
                                                   std::chrono::milliseconds timeout)
{
    return waitFor(
        [&](const QJsonObject &e) {
            return e.value(QStringLiteral("event")).toString() == event &&
                   (name.isEmpty() || e.value(QStringLiteral("name")).toString() == name);
        },
        timeout);
}

bool NodePeerHost::sees(const QString &event, const QString &name, std::chrono::milliseconds within)
{
    return waitEvent(event, name, within).has_value();
}

bool NodePeerHost::pair()
{
    if (!run({{QStringLiteral("cmd"), QStringLiteral("pair")}}))
        return false;
    const std::optional<QJsonObject> paired = waitEvent(QStringLiteral("paired"), QString(), std::chrono::seconds(60));
    // The "done" event only confirms the command; the "paired" event carries the status, which
    // must be 200.
    return paired && paired->value(QStringLiteral("status")).toInt() == 200;
}

bool NodePeerHost::connectAndGreet(const QString &name, QJsonObject extra)
{
    // Inserted last, so these two keys replace any given in `extra`.
    extra.insert(QStringLiteral("cmd"), QStringLiteral("connect"));
    extra.insert(QStringLiteral("name"), name);
    if (!run(extra))
        return false;
    return waitEvent(QStringLiteral("hello-ack"), name, std::chrono::seconds(60)).has_value();
}

InChromeServerConfig anyPortConfig()
{
    InChromeServerConfig config;
    // Port 0 lets the system pick a free port.
    config.listenPort = 0;
    return config;
}

HttpResponse bridgeRequest(quint16 port, const QByteArray &method, const QString &path, const HttpHeaders &headers,
                           const QByteArray &body, std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.method = method;
    request.url = QStringLiteral("http://127.0.0.1:") + QString::number(port) + path;
    request.headers = headers;
    request.body = body;
    request.timeout = timeout;
    // Off so tests see redirect replies themselves.
    request.followRedirects = false;
    return HttpClient::send(request);
}

HttpResponse rpcRequest(quint16 port, const QString &token, const QString &method, const QJsonValue &params,
                        std::chrono::milliseconds timeout)
{
    const QJsonObject body{{QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    return bridgeRequest(port, "POST", QStringLiteral("/rpc"),
                         {{"Authorization", "Bearer " + token.toUtf8()}, {"Content-Type", "application/json"}},
                         QJsonDocument(body).toJson(QJsonDocument::Compact), timeout);
}

QJsonObject replyObject(const HttpResponse &response)
{
    return QJsonDocument::fromJson(response.body).object();
}

std::optional<QByteArray> readHttpRequest(Socket &connection)
{
    QByteArray in;
    char buffer[4096];
    for (;;) {
        const qsizetype headEnd = in.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            // The head is searched lower-cased for "content-length: " with one space, and the
            // number runs from 16 characters later to the next \r: "Content-Length: 5\r\n" gives
            // 5. No such header means a body length of 0.
            const qsizetype at = in.left(headEnd).toLower().indexOf("content-length: ");
            const qint64 length = at >= 0 ? in.mid(at + 16, in.indexOf('\r', at) - at - 16).toLongLong() : 0;
            // Returns the whole buffer, including any bytes received beyond the request.
            if (in.size() >= headEnd + 4 + length)
                return in;
        }
        const ssize_t n = connection.receive(buffer, sizeof buffer);
        // A close or receive error before the request is complete discards what was read.
        if (n <= 0)
            return std::nullopt;
        in.append(buffer, n);
    }
}

} // namespace zd::test
