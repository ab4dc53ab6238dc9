/*
 * Starts, watches and stops a local llama-server process that serves an OpenAI-style API on a
 * loopback port, and downloads its model file first when it is missing. ensureRunning creates one
 * shared Attempt whose promise every caller waits on. It checks the binary, its execute permission
 * and the machine's memory, then either downloads the model on the thread pool or goes straight to
 * spawn, which launches the process and polls /health until an answer, an exit or maxPolls. Every
 * queued callback checks isCurrent, so a stop or a newer attempt silences older work, and
 * finishAttempt resolves the promise. The status and its localized message change together through
 * update.
 */
#include "llm/LocalLLMRunner.h"

#include "core/Error.h"
#include "core/Paths.h"
#include "core/WhenReady.h"
#include "core/l10n/L10n.h"
#include "core/net/HttpClient.h"
#include "core/net/LoopbackPort.h"
#include "core/process/ProcessGroup.h"
#include "llm/LLMProviderConfig.h"
#include "llm/ModelDownloadTask.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPromise>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>
#include <stop_token>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace zd {

// One pass of ensureRunning, from the checks to ready or failure. Workers and timers hold it
// through shared_ptr, so their callbacks can compare it with attempt_, and its stop token reaches
// the download and the pings.
struct LocalLLMRunner::Attempt {
    QPromise<void> promise;
    std::stop_source stop;
    bool starting = false; // the server process has been launched and is being polled
    // Health checks made so far; compared with options_.maxPolls and shown in the starting_for
    // message.
    int polls = 0;
};

// Gives the kind's name, and adds the progress or exit code for the two kinds that carry one, for
// example "crashed(exitCode: 1)".
QString LocalLLMRunner::Status::describe() const
{
    switch (kind) {
    case Kind::Downloading:
        return QStringLiteral("downloading(progress: ") + QString::number(progress) + QStringLiteral(")");
    case Kind::Crashed:
        return QStringLiteral("crashed(exitCode: ") + QString::number(exitCode) + QStringLiteral(")");
    case Kind::NotStarted:
        return QStringLiteral("notStarted");
    case Kind::MissingBinary:
        return QStringLiteral("missingBinary");
    case Kind::MissingModel:
        return QStringLiteral("missingModel");
    case Kind::InsufficientMemory:
        return QStringLiteral("insufficientMemory");
    case Kind::Starting:
        return QStringLiteral("starting");
    case Kind::Ready:
        return QStringLiteral("ready");
    case Kind::Stopped:
        return QStringLiteral("stopped");
    }
    // Reached only if kind holds a value outside the enumeration.
    return QStringLiteral("unknown");
}

namespace {

// True only for an HTTP 200 within the timeout. Any exception, including a network failure or a
// cancel through stop, counts as no answer, so onPing keeps polling. Redirects are not followed
// and the body is capped at 1 MiB.
bool ping(const QString &url, std::chrono::milliseconds timeout, std::stop_token stop)
{
    HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    request.totalTimeout = timeout;
    request.followRedirects = false;
    request.maxBytes = 1 << 20;
    try {
        return HttpClient::send(request, stop).status == 200;
    } catch (...) {
        return false;
    }
}

} // namespace

LocalLLMRunner &LocalLLMRunner::shared()
{
    // Created on first call and never deleted, so the shared runner's destructor does not run at
    // program exit.
    static LocalLLMRunner *runner = new LocalLLMRunner();
    return *runner;
}

LocalLLMRunner::LocalLLMRunner(QObject *parent) : LocalLLMRunner(Options(), parent) {}

// l10n_ uses the L10n given in the options, or the shared one when none is given.
LocalLLMRunner::LocalLLMRunner(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options)), l10n_(options_.l10n ? *options_.l10n : L10n::shared())
{
    // One download and one health check at a time, with a spare for a check still timing out.
    pool_.setMaxThreadCount(2);
    // Only the text is rendered again from the stored key and values; the status stays as it is.
    connect(&l10n_, &L10n::langChanged, this, [this] { emit statusMessageChanged(statusMessage()); });
}

// Order matters. Ending the attempt first makes isCurrent false for every pending callback, and
// its stop token cancels a download or ping. The server is then ended while waiting. Finally the
// pool is drained, so no worker lambda is left posting to a destroyed object.
LocalLLMRunner::~LocalLLMRunner()
{
    if (attempt_) {
        attempt_->stop.request_stop();
        finishAttempt();
    }
    endServer(true);
    // A server still ending after the last poll goes now, not with the program.
    for (QProcess *ending : findChildren<QProcess *>()) {
        if (ending->state() != QProcess::NotRunning) {
            ProcessGroup::signal(ending->processId(), SIGKILL);
            ending->waitForFinished(5000);
        }
    }
    pool_.waitForDone();
}

QString LocalLLMRunner::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(options_.port) + QStringLiteral("/v1");
}

QString LocalLLMRunner::statusMessage() const
{
    // An empty key means no message is shown.
    if (statusMessage_.key.isEmpty())
        return QString();
    const QString text = l10n_.t(statusMessage_.key);
    const QStringList &values = statusMessage_.values;
    // One pass over the text, so a value holding "%2" stays as it is.
    switch (values.size()) {
    case 0:
        return text;
    case 1:
        return text.arg(values[0]);
    default:
        // Only the first two values are used, for example a key with {"1", log path} for
        // exited_at_start.
        return text.arg(values[0], values[1]);
    }
}

QStringList LocalLLMRunner::serverCandidates() const
{
    QStringList candidates;
    // A non-empty options_.resourceDirs replaces the default directories. The list order is the
    // priority: ensureRunning takes the first candidate that is a file.
    for (const QString &dir : options_.resourceDirs.isEmpty() ? Paths::resourceDirs() : options_.resourceDirs)
        candidates << dir + QStringLiteral("/llama-server");
    return candidates;
}

qint64 LocalLLMRunner::serverPid() const
{
    // 0 while no server process is held.
    return process_ ? process_->processId() : 0;
}

QString LocalLLMRunner::modelDir()
{
    const QString dir = Paths::appDataDir() + QStringLiteral("/models");
    Paths::ensureDir(dir); // a failure shows later, when the model file cannot be written
    return dir;
}

QString LocalLLMRunner::modelFile()
{
    return modelDir() + QLatin1Char('/') + QLatin1String(kModelFilename);
}

QString LocalLLMRunner::serverLogFile()
{
    return Paths::appDataFile(QStringLiteral("llama-server.log"));
}

QString LocalLLMRunner::lowMemoryMarker()
{
    return Paths::appDataFile(QStringLiteral("allow_low_memory"));
}

// Leaves two cores for everything else, with at least 2 threads: 8 cores give 6, and 3 cores give
// 2.
int LocalLLMRunner::serverThreadCount(int activeCores)
{
    return std::max(activeCores - 2, 2);
}

// The server binds to loopback only, on the given port; --alias makes it report kBuiltInModel as
// its model name.
QStringList LocalLLMRunner::serverArguments(quint16 port, const QString &modelPath, int threads)
{
    return {
        QStringLiteral("--host"),
        QStringLiteral("127.0.0.1"),
        QStringLiteral("--port"),
        QString::number(port),
        QStringLiteral("-m"),
        modelPath,
        QStringLiteral("-c"),
        QStringLiteral("8192"),
        QStringLiteral("-np"),
        QStringLiteral("1"),
        QStringLiteral("-t"),
        QString::number(threads),
        QStringLiteral("-ngl"),
        QStringLiteral("99"),
        QStringLiteral("--cache-type-k"),
        QStringLiteral("q8_0"),
        QStringLiteral("--cache-type-v"),
        QStringLiteral("q8_0"),
        QStringLiteral("--chat-template"),
        QStringLiteral("chatml"),
        QStringLiteral("--jinja"),
        QStringLiteral("--alias"),
        QString::fromLatin1(kBuiltInModel),
    };
}

// options_.physicalMemory overrides the sysconf reading. A 0 result, when sysconf fails, trips the
// memory guard in ensureRunning, since 0 >> 30 is below 15.
quint64 LocalLLMRunner::physicalMemory() const
{
    if (options_.physicalMemory)
        return options_.physicalMemory();
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<quint64>(pages) * static_cast<quint64>(pageSize);
}

bool LocalLLMRunner::modelIsComplete() const
{
    const QFileInfo model(modelFile());
    // The size must be strictly above minBytesForReady, so a file cut short by an interrupted
    // download is fetched again rather than launched.
    return model.exists() && model.size() > options_.minBytesForReady;
}

void LocalLLMRunner::update(const Status &status, Message message)
{
    // Both are set before either signal goes out, so a screen reading the pair sees them match.
    status_ = status;
    statusMessage_ = std::move(message);
    emit statusChanged(status_);
    emit statusMessageChanged(statusMessage());
}

void LocalLLMRunner::finishAttempt()
{
    // attempt_ is empty before the promise finishes, so code reacting to the finished future sees
    // no attempt and can start a new one.
    std::shared_ptr<Attempt> attempt = std::move(attempt_);
    attempt_.reset();
    if (attempt)
        attempt->promise.finish();
}

bool LocalLLMRunner::isCurrent(const std::shared_ptr<Attempt> &attempt) const
{
    // A null attempt never counts as current.
    return attempt && attempt == attempt_;
}

QFuture<void> LocalLLMRunner::ensureRunning()
{
    // A download or a start under way is never doubled: one file, one port.
    if (attempt_)
        return attempt_->promise.future();
    // Ready returns a finished future without checking that the process still runs.
    if (status_.kind == Status::Kind::Ready)
        return QtFuture::makeReadyFuture();

    attempt_ = std::make_shared<Attempt>();
    attempt_->promise.start();
    const QFuture<void> future = attempt_->promise.future();

    QString binary;
    serverLookedAt_ = QDateTime::currentDateTime();
    const QStringList candidates = serverCandidates();
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            binary = candidate;
            break;
        }
    }
    if (binary.isEmpty()) {
        // No server comes with the program: the user places one, so the message says where.
        update(Status::missingBinary(),
               {QStringLiteral("local_llm.no_server"), {candidates.join(QStringLiteral(", "))}});
        finishAttempt();
        return future;
    }
    // The path is passed in the local file-name encoding; a file that exists but cannot be
    // executed is reported with its own message.
    if (::access(QFile::encodeName(binary).constData(), X_OK) != 0) {
        update(Status::missingBinary(), {QStringLiteral("local_llm.not_executable"), {binary}});
        finishAttempt();
        return future;
    }

    // The guard is lifted by the environment variable set to exactly "1" or by the marker file in
    // the app data directory.
    const bool guardLifted = qgetenv("ZADODEDUV_ALLOW_LOW_MEMORY") == "1" || QFileInfo::exists(lowMemoryMarker());
    if (!guardLifted) {
        const quint64 memory = physicalMemory();
        // Compares whole GiB, rounded down: 15.9 GiB gives 15 and passes, 14.99 GiB gives 14 and
        // is refused. The message shows the memory in GiB with no decimals, so 8589934592 bytes
        // shows as "8".
        if ((memory >> 30) < 15) {
            update(Status::insufficientMemory(),
                   {QStringLiteral("local_llm.low_memory"), {QString::number(double(memory) / 1073741824.0, 'f', 0)}});
            finishAttempt();
            return future;
        }
    }

    if (modelIsComplete())
        spawn(binary);
    else
        downloadModel(binary);
    return future;
}

void LocalLLMRunner::downloadModel(const QString &binary)
{
    update(Status::downloading(0), {QStringLiteral("local_llm.downloading")});

    HttpRequest request;
    request.url = options_.modelDownloadURL;
    request.timeout = options_.downloadIdleTimeout;
    request.totalTimeout = options_.downloadTotalTimeout;
    const QString destination = modelFile();
    // This copy lets the progress and completion callbacks tell whether a stop or a new attempt
    // has replaced this one.
    const std::shared_ptr<Attempt> attempt = attempt_;
    const std::stop_token stop = attempt->stop.get_token();

    // The worker reports back through queued calls on this object; the destructor waits for
    // the worker, so `this` outlives every call it posts.
    auto work = [this, attempt, request, destination, stop]() -> std::optional<QString> {
        // Runs on the worker thread, so each fraction is posted as a queued call; a fraction of
        // 0.4237 is shown as "42.4".
        ModelDownloadTask task(request, destination, [this, attempt](double fraction) {
            QMetaObject::invokeMethod(
                this,
                [this, attempt, fraction] {
                    if (isCurrent(attempt))
                        update(Status::downloading(fraction), {QStringLiteral("local_llm.download_progress"),
                                                               {QString::number(fraction * 100.0, 'f', 1)}});
                },
                Qt::QueuedConnection);
        });
        try {
            task.run(stop);
            return std::nullopt;
        } catch (const Cancelled &) {
            return QStringLiteral("cancelled"); // the attempt is over; nobody reads this
        } catch (const Error &e) {
            return e.shownText(); // a network failure in the interface language
        } catch (const std::exception &e) {
            return describeError(e);
        }
    };
    // Runs on this object's thread. Whatever the task reported, the file on disk decides: a
    // complete file starts the server, otherwise the attempt ends with the missingModel status
    // just set.
    whenReady(QtConcurrent::run(&pool_, std::move(work)), this,
              [this, attempt, binary](const std::optional<QString> &failure) {
                  if (!isCurrent(attempt))
                      return;
                  if (failure)
                      update(Status::missingModel(), {QStringLiteral("local_llm.download_failed"), {*failure}});
                  else
                      update(Status::missingModel(), {QStringLiteral("local_llm.downloaded")});
                  if (modelIsComplete())
                      spawn(binary);
                  else
                      finishAttempt();
              });
}

void LocalLLMRunner::spawn(const QString &binary)
{
    // Nobody else's server is taken for ours: a port in use means ours could not listen, and
    // the other one's answers must not make us ready.
    if (!loopbackPortIsFree(options_.port).value_or(true)) { // cannot tell: let the server try
        update(Status::crashed(-1), {QStringLiteral("local_llm.port_taken"), {QString::number(options_.port)}});
        finishAttempt();
        return;
    }

    update(Status::starting(), {QStringLiteral("local_llm.starting")});

    // Parented to this, so the destructor finds it among the children even after endServer has let
    // go of it.
    auto *process = new QProcess(this);
    process->setProgram(binary);
    process->setArguments(serverArguments(options_.port, modelFile(), serverThreadCount(QThread::idealThreadCount())));
    process->setStandardInputFile(QProcess::nullDevice());
    const QString log = serverLogFile();
    QFile logFile(log);
    // Opening with Truncate empties the previous run's log. If it cannot be opened, the server's
    // output goes to this program's own stdout and stderr.
    if (logFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logFile.close();
        // Both channels append to the one emptied file, so their lines interleave intact.
        process->setStandardOutputFile(log, QIODevice::Append);
        process->setStandardErrorFile(log, QIODevice::Append);
    } else {
        process->setProcessChannelMode(QProcess::ForwardedChannels);
    }
    // In the child, before exec: a process group of its own (a stop reaches all of it), and
    // death with us, so no server outlives the program and keeps the port. The death signal
    // follows the forking thread, which is the GUI thread: it lasts as long as the program.
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) // we died before the line above took effect
            ::_exit(127);
    });
    // The exit code is passed on; the exit status is ignored.
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus) { onProcessFinished(process, exitCode); });

    process->start();
    // Blocks the calling thread until the start succeeds or fails. The handlers are dropped so
    // nothing reacts to a process that is being thrown away.
    if (!process->waitForStarted()) {
        const QString why = process->errorString();
        disconnect(process, nullptr, this, nullptr);
        process->deleteLater();
        update(Status::crashed(-1), {QStringLiteral("local_llm.start_failed"), {why}});
        finishAttempt();
        return;
    }
    process_ = process;
    // From here an exit counts as a failed start in onProcessFinished.
    attempt_->starting = true;
    schedulePoll();
}

void LocalLLMRunner::schedulePoll()
{
    const std::shared_ptr<Attempt> attempt = attempt_;
    // Each poll first waits pollInterval, and does nothing if the attempt has been stopped or
    // replaced meanwhile.
    QTimer::singleShot(options_.pollInterval, this, [this, attempt] {
        if (!isCurrent(attempt))
            return;
        ++attempt->polls;
        const QString url =
            QStringLiteral("http://127.0.0.1:") + QString::number(options_.port) + QStringLiteral("/health");
        // The ping runs on the pool with the attempt's stop token, so stop() or the destructor can
        // cut it short.
        whenReady(QtConcurrent::run(&pool_, [url, timeout = options_.pingTimeout,
                                             stop = attempt->stop.get_token()] { return ping(url, timeout, stop); }),
                  this, [this, attempt](bool answered) { onPing(attempt, answered); });
    });
}

void LocalLLMRunner::onPing(const std::shared_ptr<Attempt> &attempt, bool answered)
{
    if (!isCurrent(attempt))
        return;
    // An answer counts only while our own child runs. Collecting an exit that happened
    // meanwhile reports it (onProcessFinished) and ends the attempt.
    const bool alive = process_ && process_->state() != QProcess::NotRunning && !process_->waitForFinished(0);
    // waitForFinished(0) can deliver finished on the spot, and onProcessFinished then ends the
    // attempt, which is why this check is repeated.
    if (!isCurrent(attempt))
        return;
    if (!alive) {
        update(Status::crashed(-1),
               {QStringLiteral("local_llm.exited_at_start"), {QStringLiteral("-1"), serverLogFile()}});
        finishAttempt();
        return;
    }
    if (answered) {
        update(Status::ready(), {QStringLiteral("local_llm.ready"), {QString::number(options_.port)}});
        finishAttempt();
        return;
    }
    // With maxPolls of 3, the third unanswered poll shows starting_for with "3" and then gives up.
    const int n = attempt->polls;
    update(Status::starting(), {QStringLiteral("local_llm.starting_for"), {QString::number(n)}});
    if (n >= options_.maxPolls) {
        update(Status::crashed(-1), {QStringLiteral("local_llm.not_ready_in_time")});
        // Not waiting keeps the GUI thread free while the grace period runs.
        endServer(false);
        finishAttempt();
        return;
    }
    schedulePoll();
}

void LocalLLMRunner::onProcessFinished(QProcess *process, int exitCode)
{
    // Ignores a process no longer held, such as one replaced by a newer start.
    if (process != process_)
        return;
    process_ = nullptr;
    process->deleteLater();
    const QString code = QString::number(exitCode);
    // During a start, any exit ends the attempt as crashed. After ready the attempt is gone, so
    // the exit code alone decides between crashed and stopped.
    if (attempt_ && attempt_->starting) {
        update(Status::crashed(exitCode), {QStringLiteral("local_llm.exited_at_start"), {code, serverLogFile()}});
        finishAttempt();
        return;
    }
    if (exitCode != 0)
        update(Status::crashed(exitCode), {QStringLiteral("local_llm.exited"), {code, serverLogFile()}});
    else
        update(Status::stopped(), {QStringLiteral("local_llm.exited_normally")});
}

void LocalLLMRunner::endServer(bool wait)
{
    QProcess *process = process_;
    process_ = nullptr;
    if (!process)
        return;
    // Its exit was asked for: the status set by the caller stands, not the signal's exit code.
    disconnect(process, nullptr, this, nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    const qint64 pid = process->processId();
    // The child leads its own process group with its pid, so SIGTERM reaches everything it
    // started.
    ProcessGroup::signal(pid, SIGTERM);
    const int grace = static_cast<int>(options_.stopGrace.count());
    // Waiting blocks for up to the grace period plus 5 seconds.
    if (wait) {
        if (!process->waitForFinished(grace)) {
            ProcessGroup::signal(pid, SIGKILL);
            process->waitForFinished(5000);
        }
        process->deleteLater();
        return;
    }
    // Without waiting, the process deletes itself once finished, and the timer sends SIGKILL after
    // the grace period. The timer belongs to the process, so it is dropped if the process goes
    // first.
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QTimer::singleShot(grace, process, [process, pid] {
        if (process->state() != QProcess::NotRunning)
            ProcessGroup::signal(pid, SIGKILL);
    });
}

// Always ends in the stopped status, even when nothing was running or starting.
void LocalLLMRunner::stop()
{
    if (attempt_) {
        attempt_->stop.request_stop();
        finishAttempt();
    }
    endServer(true);
    update(Status::stopped(), {QStringLiteral("local_llm.stopped")});
}

} // namespace zd
