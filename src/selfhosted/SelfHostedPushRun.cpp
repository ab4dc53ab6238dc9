/*
 * Runs the push script for one connection as a child process and turns its output into a bounded
 * log. start() checks that the script exists and that a token is stored, and refuses with a fixed
 * exit code otherwise. launch() builds the node command, puts the token into the environment and
 * starts the child through the login shell. Until the child ends, the run holds a shared pointer
 * to itself and is listed in runsWithChild(). readOutput() decodes both pipes as bytes arrive;
 * childEnded() drains them, records a health test's outcome in the store and drops the
 * self-reference on the next event-loop turn.
 */
#include "selfhosted/SelfHostedPushRun.h"

#include "core/Paths.h"
#include "core/process/LoginShell.h"
#include "core/process/ProcessGroup.h"
#include "core/secrets/KeychainHelper.h"
#include "core/text/Text.h"
#include "selfhosted/SelfHostedTargetStore.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <csignal>

namespace zd {

namespace {

// UTF-8 of one pipe, decoded as it arrives: a character split between two reads waits for its
// remaining bytes, and bytes that are not UTF-8 become U+FFFD instead of taking their
// neighbours with them.
class Utf8Stream {
public:
    // Decodes only the prefix that ends on a whole character and keeps the rest: a 3-byte
    // character arriving as 2 bytes, then 1 byte, yields nothing on the first read and the
    // character on the second.
    QString decode(const QByteArray &bytes)
    {
        pending_ += bytes;
        const qsizetype whole = text::utf8BoundaryPrefix(pending_);
        QString out = QString::fromUtf8(pending_.constData(), whole);
        pending_.remove(0, whole);
        return out;
    }
    // What is left when the pipe has closed: a cut character, shown as U+FFFD.
    QString finish() { return QString::fromUtf8(std::exchange(pending_, QByteArray())); }

private:
    // Bytes of an incomplete trailing character, carried over to the next decode() or to finish().
    QByteArray pending_;
};

const QString kProject = QStringLiteral("/1688_scrapper");
// Relative to the project folder; scriptPath() joins the install dir, kProject and this.
const QString kScript = QStringLiteral("/dist/tasks/task-selfhosted-push.js");

// The runs whose child has been started and not yet ended (GUI thread).
QList<SelfHostedPushRun *> &runsWithChild()
{
    // Holds raw pointers. A run is added only in launch() and removes itself in childEnded(), in
    // the failed-launch handler and in its destructor, so a listed run is never a destroyed one.
    static QList<SelfHostedPushRun *> runs;
    return runs;
}

} // namespace

// One decoder per pipe, so a character cut in stdout is never joined to bytes from stderr; a fresh
// pair is made for each launch.
struct SelfHostedPushRun::Pipes {
    Utf8Stream out;
    Utf8Stream err;
};

const QString &SelfHostedPushRun::truncationMarker()
{
    static const QString marker = QStringLiteral("(truncated earlier output…)\n");
    return marker;
}

QString SelfHostedPushRun::actionRawValue(Action action)
{
    return action == Action::Health ? QStringLiteral("health") : QStringLiteral("push");
}

std::shared_ptr<SelfHostedPushRun> SelfHostedPushRun::create(SelfHostedTargetStore &store, SelfHostedTarget target,
                                                             Action action, int limit, Options options)
{
    // Uses new rather than make_shared because the constructor is private. The run must already be
    // owned by a shared_ptr before launch() calls shared_from_this().
    return std::shared_ptr<SelfHostedPushRun>(new SelfHostedPushRun(store, std::move(target), action, limit, options));
}

std::shared_ptr<SelfHostedPushRun> SelfHostedPushRun::create(SelfHostedTargetStore &store, SelfHostedTarget target,
                                                             Action action, int limit)
{
    return create(store, std::move(target), action, limit, Options());
}

SelfHostedPushRun::SelfHostedPushRun(SelfHostedTargetStore &store, SelfHostedTarget target, Action action, int limit,
                                     Options options)
    : store_(&store), target_(std::move(target)), action_(action), limit_(limit), options_(options),
      log_(kLogLimit, kLogKeep, truncationMarker())
{
}

SelfHostedPushRun::~SelfHostedPushRun()
{
    // Removed first, so endAll() can no longer reach a run that is being destroyed.
    runsWithChild().removeAll(this);
    // Only reached while a child runs when the program itself goes away.
    if (process_ && process_->state() != QProcess::NotRunning) {
        // Disconnected so that the kill's finished signal cannot call childEnded() on an object
        // being destroyed.
        process_->disconnect(this);
        // SIGKILL goes to the whole group; the wait of up to 5000 ms lets the child end before the
        // QProcess, parented to this run, is deleted with it.
        ProcessGroup::signal(process_->processId(), SIGKILL);
        process_->waitForFinished(5000);
    }
}

QString SelfHostedPushRun::tokenVariable(SelfHostedFramework framework)
{
    switch (framework.value()) {
    case SelfHostedFramework::Shopify:
        return QStringLiteral("SHOPIFY_ADMIN_TOKEN");
    case SelfHostedFramework::WooCommerce:
        return QStringLiteral("WOOCOMMERCE_API_TOKEN");
    case SelfHostedFramework::Magento2:
        return QStringLiteral("MAGENTO2_ACCESS_TOKEN");
    case SelfHostedFramework::OpenCart:
        return QStringLiteral("OPENCART_API_KEY");
    case SelfHostedFramework::BigCommerce:
        return QStringLiteral("BIGCOMMERCE_ACCESS_TOKEN");
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

QString SelfHostedPushRun::projectDir()
{
    return Paths::installDir() + kProject;
}

QString SelfHostedPushRun::scriptPath()
{
    return Paths::installDir() + kProject + kScript;
}

QStringList SelfHostedPushRun::nodeCommand(const SelfHostedTarget &target, Action action, int limit,
                                           const QString &scriptPath)
{
    // Only the name of the token variable is passed, never the token itself, so the command line
    // that launch() logs holds no secret.
    QStringList words{QStringLiteral("node"),           scriptPath,
                      QStringLiteral("--framework"),    target.framework.rawValue(),
                      QStringLiteral("--store-url"),    target.storeUrl,
                      QStringLiteral("--store-name"),   target.storeName,
                      QStringLiteral("--keychain-ref"), target.keychainRef,
                      QStringLiteral("--action"),       actionRawValue(action),
                      QStringLiteral("--token-env"),    tokenVariable(target.framework)};
    // An empty stored version is treated like no version, and the option is left out.
    if (target.apiVersion && !target.apiVersion->isEmpty())
        words << QStringLiteral("--api-version") << *target.apiVersion;
    // Health runs take no limit; a push with a limit of 20 ends the list with --limit 20.
    if (action == Action::Push)
        words << QStringLiteral("--limit") << QString::number(limit);
    return words;
}

void SelfHostedPushRun::appendLog(const QString &text)
{
    // Empty text, such as a finish() with nothing held back, emits no signal.
    if (text.isEmpty())
        return;
    // append() returns how many leading UTF-16 units it cut (0 when none). That count is passed on
    // so views can drop the same prefix instead of reloading the whole log.
    const qsizetype cut = log_.append(text);
    emit logAppended(text, cut);
}

void SelfHostedPushRun::refuse(const QString &log, int code)
{
    // A refusal replaces the whole log and sets the exit code. isRunning_ never turns true, and
    // finished() is not emitted.
    log_.reset(log);
    emit logReset();
    exitCode_ = code;
    emit stateChanged();
}

void SelfHostedPushRun::start()
{
    // started_ makes start() one-shot: a refused run cannot be retried on the same object.
    if (started_ || isRunning_)
        return;
    started_ = true;

    const QString script = scriptPath();
    if (!QFileInfo::exists(script)) {
        // The script comes with a task project that does not ship with the program: the advice
        // names the folder it belongs in.
        refuse(QStringLiteral("❌ Script not found:\n   ") + script +
                   QStringLiteral("\n\nThe push script is part of the 1688_scrapper task project, which does not "
                                  "come with Zadodeduv: put the built project in ") +
                   projectDir() + QStringLiteral(".\n"),
               kScriptMissing);
        return;
    }
    // Used as stored: a token may end in a space.
    const std::optional<QString> token = KeychainHelper::load(target_.keychainRef);
    // An empty stored token is refused just like a missing one, with exit code 2.
    if (!token || token->isEmpty()) {
        refuse(QStringLiteral("❌ No API token found in Zadodeduv's secret file under '") + target_.keychainRef +
                   QStringLiteral("'.\n\nRe-add the connection from Self-hosted Stores so the token gets stored.\n"),
               kTokenMissing);
        return;
    }
    launch(*token);
}

void SelfHostedPushRun::launch(const QString &token)
{
    isRunning_ = true;
    // Clears any earlier text before the command line is logged.
    log_.reset();
    emit logReset();
    emit stateChanged();

    const QString folder = projectDir();
    const QStringList words = nodeCommand(target_, action_, limit_, scriptPath());
    // The words are joined with single spaces and no quoting, for reading only.
    appendLog(QStringLiteral("$ ") + words.join(QLatin1Char(' ')) + QLatin1Char('\n'));
    appendLog(QStringLiteral("cwd: ") + folder + QStringLiteral("\n\n"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The token goes into the child's environment only, under the same variable named by
    // --token-env.
    environment.insert(tokenVariable(target_.framework), token);

    pipes_ = std::make_unique<Pipes>();
    // Parented to the run, so the run's QObject cleanup deletes it if it is still there.
    process_ = new QProcess(this);
    // The words reach the script as its arguments, whatever quotes, `$` or line breaks they hold.
    LoginShell::prepare(*process_, LoginShell::execInFolder(folder, words, 0));
    process_->setWorkingDirectory(folder);
    process_->setProcessEnvironment(environment);
    connect(process_, &QProcess::readyReadStandardOutput, this, &SelfHostedPushRun::readOutput);
    connect(process_, &QProcess::readyReadStandardError, this, &SelfHostedPushRun::readOutput);
    // The ExitStatus is dropped: only the code reaches childEnded().
    connect(process_, &QProcess::finished, this, [this](int status, QProcess::ExitStatus) { childEnded(status); });
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start is handled here. Qt emits no finished signal for it, so this handler
        // does the end-of-run work itself.
        if (error != QProcess::FailedToStart)
            return;
        appendLog(QStringLiteral("❌ Failed to launch: ") + process_->errorString() + QLatin1Char('\n'));
        runsWithChild().removeAll(this);
        process_->disconnect(this);
        process_->deleteLater();
        process_ = nullptr;
        isRunning_ = false;
        exitCode_ = kLaunchFailed;
        emit stateChanged();
        emit finished();
        // Moving keepAlive_ into a lambda run on the next event-loop turn drops the last
        // self-reference after this handler returns, so the run is not destroyed inside a QProcess
        // signal.
        QTimer::singleShot(0, this, [keep = std::move(keepAlive_)] {});
    });
    // Taken before the child starts, so the run stays alive even if its creator drops its pointer.
    keepAlive_ = shared_from_this();
    runsWithChild().append(this);
    process_->start();
}

void SelfHostedPushRun::readOutput()
{
    // A readyRead that arrives after the process was cleared finds nothing to do.
    if (!process_ || !pipes_)
        return;
    const QByteArray out = process_->readAllStandardOutput();
    if (!out.isEmpty())
        appendLog(pipes_->out.decode(out));
    const QByteArray err = process_->readAllStandardError();
    if (!err.isEmpty())
        appendLog(pipes_->err.decode(err));
}

void SelfHostedPushRun::childEnded(int status)
{
    // Whatever the child wrote just before it ended is still in the pipes: it goes first.
    readOutput();
    // After the final read, bytes of a cut character left in either decoder are flushed and show
    // as U+FFFD.
    appendLog(pipes_->out.finish());
    appendLog(pipes_->err.finish());

    isRunning_ = false;
    // Set before stateChanged(), so listeners see "not running" and the exit code together.
    exitCode_ = status;
    appendLog(QStringLiteral("\n— process exited with code ") + QString::number(status) + QStringLiteral(" —\n"));
    // store_ is a QPointer, so a store destroyed during the run is skipped; only health runs
    // change a connection's status.
    if (action_ == Action::Health && store_)
        store_->recordTestOutcome(target_.id, status == 0);
    emit stateChanged();

    // The same teardown as a failed launch: unlist the run, disconnect it and delete the process
    // later.
    runsWithChild().removeAll(this);
    process_->disconnect(this);
    process_->deleteLater();
    process_ = nullptr;
    emit finished();
    // Released once the process has finished emitting, never from inside its signal.
    QTimer::singleShot(0, this, [keep = std::move(keepAlive_)] {});
}

void SelfHostedPushRun::cancel()
{
    if (!process_ || !isRunning_)
        return;
    ProcessGroup::terminate(process_->processId(), options_.stopGrace);
    // isRunning_ turns false at once while process_ stays set until childEnded(). A second
    // cancel() therefore returns early, so terminate is asked for only once per run.
    isRunning_ = false;
    emit stateChanged();
}

void SelfHostedPushRun::endAll()
{
    // A copy: a run may end while it is cancelled.
    const QList<SelfHostedPushRun *> runs = runsWithChild();
    for (SelfHostedPushRun *run : runs)
        run->cancel(); // one cancelled before has its SIGKILL on its way already
}

} // namespace zd
