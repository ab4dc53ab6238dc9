#include "bridge/InChromeClient.h"

#include "bridge/BridgeFiles.h"
#include "bridge/LoopbackHttp.h"
#include "core/UserDefaults.h"
#include "core/WhenReady.h"
#include "core/net/HttpClient.h"
#include "core/secrets/MigratedSecret.h"
#include "core/text/Text.h"

#include <QThread>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <limits>

namespace zd {

namespace {

const QString kHostKey = QStringLiteral("inchrome_host");
const QString kPortKey = QStringLiteral("inchrome_port");
const QString kTokenKey = QString::fromLatin1(MigratedSecret::kInChromeToken);

QString resolveHost(const std::optional<QString> &given)
{
    // A given host is used as is, even when empty; an empty host then fails url()'s check and
    // polls report "bad url".
    if (given)
        return *given;
    const std::optional<QString> setting = UserDefaults::standard().string(kHostKey);
    if (setting && !setting->isEmpty())
        return *setting;
    return QStringLiteral("127.0.0.1");
}

// The setting "inchrome_port" when it is 1 or more (no upper bound: a port that makes no
// address ends as "bad url").
std::optional<qint64> portSetting()
{
    const std::optional<qint64> port = UserDefaults::standard().integer(kPortKey);
    // A missing setting, 0 or a negative value falls back to the other port sources.
    if (port && *port >= 1)
        return port;
    return std::nullopt;
}

// Refused, lost and timed-out connections are what a server that is not (yet) running gives;
// the poll does not record them as errors.
bool isConnectionRefused(const HttpError &error)
{
    // A time-out counts as refused, as does a transport error whose connection kind is anything
    // but Other.
    return error.kind() == HttpError::TimedOut ||
           (error.kind() == HttpError::Transport && error.connection() != HttpError::Connection::Other);
}

// A reply body for a diagnostic or an error: its text, or "<binary>" when it is not UTF-8.
QString bodyText(const QByteArray &body)
{
    return text::decodeUtf8(body).value_or(QStringLiteral("<binary>"));
}

std::chrono::milliseconds intervalOf(double seconds)
{
    // Only finite intervals of 0 or more are passed; anything else polls without a pause
    // (negative, NaN) or once a day at most (huge).
    if (!(seconds > 0))
        return std::chrono::milliseconds(0);
    // The cap keeps the cast in range: 1.5 s gives 1500 ms, 1e12 s gives 2147483647 ms, and 0.0004
    // s rounds to 0.
    const double ms = std::min(seconds * 1000.0, double(std::numeric_limits<int>::max()));
    return std::chrono::milliseconds(static_cast<qint64>(std::llround(ms)));
}

} // namespace

InChromeClient &InChromeClient::shared()
{
    // The object is allocated once and never deleted, so its destructor does not run at program
    // exit.
    static auto *client = new InChromeClient();
    return *client;
}

InChromeClient::InChromeClient(QObject *parent) : InChromeClient(Options(), parent) {}

InChromeClient::InChromeClient(Options options, QObject *parent)
    : QObject(parent), port_(portSetting().value_or(options.port)), host_(resolveHost(options.host)),
      options_(std::move(options)), token_(readTokenFile())
{
    pollTimer_.setSingleShot(true);
    connect(&pollTimer_, &QTimer::timeout, this, &InChromeClient::pollOnce);
}

InChromeClient::~InChromeClient()
{
    // Stopping first lets in-flight requests observe the stop token; waiting is needed because
    // pool tasks capture `this`.
    stopping_.request_stop();
    pool_.waitForDone();
}

std::optional<InChromeHealth> InChromeClient::health() const
{
    const std::lock_guard lock(mutex_);
    return health_;
}

std::optional<InChromeError> InChromeClient::lastError() const
{
    const std::lock_guard lock(mutex_);
    return lastError_;
}

std::optional<QString> InChromeClient::token() const
{
    const std::lock_guard lock(mutex_);
    return token_;
}

QString InChromeClient::lastHealthDiagnostic() const
{
    const std::lock_guard lock(mutex_);
    return lastHealthDiagnostic_;
}

bool InChromeClient::isExtensionConnected() const
{
    const std::lock_guard lock(mutex_);
    // The extension counts as connected only when a health snapshot exists and says so.
    return health_ && health_->extensionStatus.connected;
}

bool InChromeClient::isServerStarting() const
{
    const std::lock_guard lock(mutex_);
    return serverStarting_;
}

QString InChromeClient::diagnosticSummary() const
{
    const std::lock_guard lock(mutex_);
    QString healthPart = QStringLiteral("health=nil");
    if (health_)
        healthPart = QStringLiteral("daemonVersion=") + health_->daemonVersion +
                     QStringLiteral(" extension.connected=") +
                     (health_->extensionStatus.connected ? QStringLiteral("true") : QStringLiteral("false")) +
                     QStringLiteral(" methods=") + QString::number(health_->methods.size());
    const QString tokenPart =
        token_ && !token_->isEmpty()
            ? QStringLiteral("present(") + QString::number(text::graphemeCount(*token_)) + QLatin1Char(')')
            : QStringLiteral("missing");
    return QLatin1Char('[') + healthPart + QStringLiteral("; token=") + tokenPart + QStringLiteral("; last=") +
           lastHealthDiagnostic_ + QLatin1Char(']');
}

qint64 InChromeClient::resolvedPort() const
{
    if (const std::optional<qint64> setting = portSetting())
        return *setting;
    // The port file is consulted only for the two loopback names; any other host uses port_.
    if (host_ == QLatin1String("127.0.0.1") || host_ == QLatin1String("localhost")) {
        if (const std::optional<quint16> file = BridgeFiles::readPort())
            return *file;
    }
    return port_;
}

std::optional<QString> InChromeClient::readTokenFile()
{
    // The stored secret is trimmed; a blank or whitespace-only value falls through to the token
    // file.
    if (const std::optional<QString> stored = MigratedSecret(kTokenKey).load()) {
        const QString trimmed = stored->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return BridgeFiles::readToken();
}

QString InChromeClient::url(const QString &path) const
{
    const QString text = QStringLiteral("http://") + host_ + QLatin1Char(':') + QString::number(resolvedPort()) + path;
    const QUrl parsed(text, QUrl::StrictMode);
    // The port is always written into the text, so port() < 0 means it did not parse; a setting
    // such as 70000 makes the URL invalid, and an empty string is returned for callers to report
    // as "bad url".
    if (!parsed.isValid() || parsed.host().isEmpty() || parsed.port() < 0)
        return QString();
    return text;
}

// ---- The health poll ----

void InChromeClient::notifyChanged()
{
    // On the owner thread the signal is emitted directly; from a pool thread it is queued, so
    // slots run on the owner thread.
    if (QThread::currentThread() == thread())
        emit changed();
    else
        QMetaObject::invokeMethod(this, &InChromeClient::changed, Qt::QueuedConnection);
}

void InChromeClient::refreshHealth(std::stop_token stop)
{
    quint64 number = 0;
    {
        const std::lock_guard lock(mutex_);
        // The number is taken before the request, so poll order reflects start order, not finish
        // order.
        number = ++pollsBegun_;
    }
    const QString address = url(QStringLiteral("/health"));

    // The outcome, gathered first and published at once.
    struct Outcome {
        std::optional<InChromeHealth> health;
        QString diagnostic;
        bool keepHealth = false;
        // Replace lastError with this (a value, or nothing to clear it).
        std::optional<std::optional<InChromeError>> error;
        bool rereadToken = false;
    } outcome;

    if (address.isEmpty()) {
        // With a bad address, the previous health snapshot, lastError and token are all left
        // untouched.
        outcome.keepHealth = true;
        outcome.diagnostic = QStringLiteral("bad url");
    } else {
        HttpRequest request;
        request.url = address;
        request.timeout = options_.healthIdleTimeout;
        request.totalTimeout = options_.healthTotalTimeout;
        try {
            const HttpResponse response = HttpClient::send(request, stop);
            if (response.status <= 0) {
                outcome.diagnostic = QStringLiteral("non-HTTP response");
            } else if (response.status != 200) {
                outcome.diagnostic =
                    QStringLiteral("HTTP ") + QString::number(response.status) + QStringLiteral(" from /health");
            } else {
                // The token is re-read after any 200, even if decoding then fails, and after fetch
                // failures other than InvalidUrl; it is not re-read after a non-200 status or a
                // non-HTTP reply.
                outcome.rereadToken = true;
                try {
                    outcome.health = InChromeHealth::read(response.body);
                    // An engaged empty optional clears lastError.
                    outcome.error = std::optional<InChromeError>();
                    outcome.diagnostic =
                        QStringLiteral("ok (ext.connected=") +
                        (outcome.health->extensionStatus.connected ? QStringLiteral("true") : QStringLiteral("false")) +
                        QLatin1Char(')');
                } catch (const DecodingError &e) {
                    // The body is cut to its first 120 graphemes to keep the diagnostic short.
                    outcome.diagnostic = QStringLiteral("decode failed: ") + e.describe() + QStringLiteral("; body=") +
                                         text::graphemePrefix(bodyText(response.body), 120);
                }
            }
        } catch (const HttpError &e) {
            if (e.kind() == HttpError::InvalidUrl) {
                // The address was checked above: what the HTTP client refuses now is the reply,
                // one without an HTTP status line.
                outcome.diagnostic = QStringLiteral("non-HTTP response");
            } else {
                outcome.diagnostic = QStringLiteral("fetch failed: ") + e.domain() + QStringLiteral(" code=") +
                                     QString::number(e.code()) + QLatin1Char(' ') + e.description();
                // For refused or timed-out connections `error` stays disengaged, so lastError
                // keeps whatever it held before.
                if (!isConnectionRefused(e))
                    outcome.error = std::optional<InChromeError>(InChromeError::daemonUnreachable(e));
                outcome.rereadToken = true;
            }
        }
    }

    // The token is read before taking the lock, so the mutex is not held while storage is read.
    const std::optional<QString> token = outcome.rereadToken ? readTokenFile() : std::nullopt;
    {
        const std::lock_guard lock(mutex_);
        // Polls overlap (the loop's, a retry, a caller's): one that began before the published
        // one is out of date, such as a poll that found the server not listening yet ending
        // after the one that found it answering.
        if (number < lastPublished_)
            return;
        lastPublished_ = number;
        // Example: serverStarted() sets startingEndsAfter_ to the current poll count of 7, so poll
        // 7, begun before the server was up, publishes without ending the starting state, and poll
        // 8 ends it. While serverStarting() is in effect, the maximum value keeps every poll from
        // ending it.
        if (number > startingEndsAfter_)
            serverStarting_ = false;
        if (!outcome.keepHealth)
            health_ = std::move(outcome.health);
        if (outcome.error)
            lastError_ = std::move(*outcome.error);
        lastHealthDiagnostic_ = outcome.diagnostic;
        if (outcome.rereadToken)
            token_ = token;
    }
    notifyChanged();
}

QFuture<void> InChromeClient::refreshHealthAsync()
{
    // Each task carries the current stop token; if it is cancelled, refreshHealth() throws before
    // publishing, and nothing changes.
    return QtConcurrent::run(&pool_, [this, stop = stopping_.get_token()] {
        try {
            refreshHealth(stop);
        } catch (const Cancelled &) {
            // The client is going away.
        }
    });
}

bool InChromeClient::confirmExtensionConnected(std::stop_token stop)
{
    if (isExtensionConnected())
        return true;
    // Otherwise one synchronous poll runs on the calling thread, and its published result decides.
    refreshHealth(stop);
    return isExtensionConnected();
}

void InChromeClient::serverStarting()
{
    {
        const std::lock_guard lock(mutex_);
        serverStarting_ = true;
        startingEndsAfter_ = std::numeric_limits<quint64>::max();
    }
    emit changed();
}

void InChromeClient::serverStarted()
{
    {
        const std::lock_guard lock(mutex_);
        // Polls begun up to now may have found the server not yet listening; only later ones may
        // end the starting state.
        startingEndsAfter_ = pollsBegun_;
    }
    // The loop's next poll would come only after its interval: poll now, and time the loop anew.
    if (polling_) {
        // stopPolling() bumps the generation so the running poll's completion will not re-arm the
        // timer; polling_ is set again afterwards because stopPolling() clears it.
        stopPolling();
        polling_ = true;
        pollOnce();
    } else {
        refreshHealthAsync();
    }
}

void InChromeClient::start(double intervalSeconds)
{
    // Restarting this way discards any pending timer and any re-arm from the previous loop.
    stopPolling();
    polling_ = true;
    pollInterval_ = intervalOf(intervalSeconds);
    pollOnce();
}

void InChromeClient::stopPolling()
{
    polling_ = false;
    ++pollGeneration_;
    pollTimer_.stop();
}

void InChromeClient::pollOnce()
{
    if (!polling_)
        return;
    const quint64 generation = pollGeneration_;
    // The next poll is timed from the end of this one, and only while this loop still runs.
    whenFinished(refreshHealthAsync(), this, [this, generation](const QFuture<void> &) {
        if (polling_ && generation == pollGeneration_)
            pollTimer_.start(pollInterval_);
    });
}

// ---- Calls ----

InChromeClient::Target InChromeClient::rpcTarget(const QString &method) const
{
    const std::optional<QString> current = token();
    // An empty token is treated the same as a missing one.
    if (!current || current->isEmpty())
        throw InChromeError::tokenMissing();
    const QString address = url(QStringLiteral("/rpc"));
    if (address.isEmpty())
        throw InChromeError::rpcFailed(method, QStringLiteral("bad url"));
    return {address, *current};
}

QByteArray InChromeClient::post(const Target &target, const QByteArray &body, std::stop_token stop) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = target.url;
    request.body = body;
    request.timeout = options_.callIdleTimeout;
    request.totalTimeout = options_.callTotalTimeout;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + target.token.toUtf8()}};
    // The bridge server answers every call itself: a redirect is never taken elsewhere.
    request.followRedirects = false;
    HttpResponse response;
    try {
        response = LoopbackHttp::send(request, stop);
    } catch (const HttpError &e) {
        // Every transport failure of the POST is reported as the daemon being unreachable.
        throw InChromeError::daemonUnreachable(e);
    }
    if (response.status == 401)
        throw InChromeError::unauthorized();
    return response.body;
}

void InChromeClient::throwDecodeFailed(const QByteArray &reply)
{
    throw InChromeError::decodeFailed(bodyText(reply));
}

bool InChromeClient::isStaleTabError(const QString &message)
{
    static const QStringList kStale = {QStringLiteral("no current window"), QStringLiteral("tab not found"),
                                       QStringLiteral("no tab with id"), QStringLiteral("no such tab"),
                                       QStringLiteral("frame was detached")};
    // Lower-casing the message makes the match case-insensitive against the lower-case phrases:
    // "Error: No tab with id: 5" matches.
    const QString lowered = text::lower(message);
    for (const QString &phrase : kStale) {
        if (lowered.contains(phrase))
            return true;
    }
    return false;
}

} // namespace zd
