#include "app/SingleInstance.h"

#include "core/Log.h"
#include "core/process/InstanceLock.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <pwd.h>

namespace zd {

namespace {

const QByteArray kActivate = "activate";
const QByteArray kOpen = "open ";
const QByteArray kAcknowledge = "ok\n";
const QString kSocketName = QStringLiteral("instance.sock");

// Creates the folder (with its parents) and makes sure it is a real folder of this user with
// mode 0700, tightening the mode when needed. False when it cannot be had.
bool ensurePrivateDir(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

// A path as one word of a shell command.
QString shellQuoted(const QString &path)
{
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The user's name; nothing for a user without one.
std::optional<QString> userName(uid_t uid)
{
    passwd entry{};
    passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_name)
        return std::nullopt;
    return QString::fromLocal8Bit(found->pw_name);
}

// "name (uid N)", or "uid N" for a user without a name.
QString describeUser(uid_t uid)
{
    const QString number = QStringLiteral("uid ") + QString::number(uid);
    const std::optional<QString> name = userName(uid);
    return name ? *name + QStringLiteral(" (") + number + QLatin1Char(')') : number;
}

// The user's name alone, for a command the user types; the number when it has none.
QString userWord(uid_t uid)
{
    return userName(uid).value_or(QString::number(uid));
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool fitsSocketAddress(const QString &path)
{
    return static_cast<size_t>(QFile::encodeName(path).size()) < sizeof(sockaddr_un::sun_path);
}

} // namespace

QByteArray SingleInstance::Request::encode() const
{
    return (url ? kOpen + url->toEncoded() : kActivate) + '\n';
}

std::optional<SingleInstance::Request> SingleInstance::Request::decode(const QByteArray &line)
{
    if (line == kActivate)
        return Request{};
    if (line.startsWith(kOpen)) {
        const QUrl url = QUrl::fromEncoded(line.mid(kOpen.size()), QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            return Request{url};
    }
    return std::nullopt;
}

SingleInstance::SingleInstance(Places places, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent), places_(std::move(places)), timeout_(timeout)
{
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

SingleInstance::~SingleInstance()
{
    server_.close(); // also removes the socket file
}

SingleInstance::Places SingleInstance::defaultPlaces()
{
    Places places;
    places.lockFolder = InstanceLock::defaultFolder();
    // Homes share the runtime folder of their user: each data folder gets a socket of its own.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(places.lockFolder)), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const QString path = runtime + QStringLiteral("/zadodeduv/instance-") + key + QStringLiteral(".sock");
        if (fitsSocketAddress(path)) {
            places.socketPath = path;
            return places;
        }
    }
    const QString path = places.lockFolder + QLatin1Char('/') + kSocketName;
    if (fitsSocketAddress(path))
        places.socketPath = path;
    return places;
}

std::optional<QString> SingleInstance::makePrivateLockFolder(const QString &folder)
{
    const QString parent = QFileInfo(folder).absolutePath();
    const QString me = describeUser(::getuid());
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        const int lookError = errno;
        if (lookError != ENOENT)
            return folder + QStringLiteral(" cannot be looked at (") + systemText(lookError) +
                   QStringLiteral("); make ") + shellQuoted(parent) + QStringLiteral(" a folder of ") + me +
                   QStringLiteral(" and start again");
        // Only the folder itself is made here, so that it is this user's from its first moment.
        if (!QDir().mkpath(parent) || (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) ||
            ::lstat(native.constData(), &info) != 0)
            return folder + QStringLiteral(" cannot be made (") + systemText(errno) + QStringLiteral("); make ") +
                   shellQuoted(parent) + QStringLiteral(" a writable folder of ") + me +
                   QStringLiteral(" and start again");
    }
    // A link is never followed: whoever can change it could move the lock from under a running
    // program.
    if (S_ISLNK(info.st_mode))
        return folder +
               QStringLiteral(" is a link, not a folder; end any Zadodeduv still running, remove the link (rm ") +
               shellQuoted(folder) + QStringLiteral(") and start again");
    if (!S_ISDIR(info.st_mode))
        return folder + QStringLiteral(" is not a folder; move it away (mv ") + shellQuoted(folder) + QLatin1Char(' ') +
               shellQuoted(folder + QStringLiteral(".old")) + QStringLiteral(") and start again");
    // Another user (after a start under sudo, say) could replace the lock file under us.
    if (info.st_uid != ::getuid())
        return folder + QStringLiteral(" belongs to ") + describeUser(info.st_uid) + QStringLiteral(", not to ") + me +
               QStringLiteral("; start Zadodeduv as ") + userWord(info.st_uid) +
               QStringLiteral(", or if the data folder is yours: sudo chown -R ") + userWord(::getuid()) +
               QLatin1Char(' ') + shellQuoted(parent);
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return folder + QStringLiteral(" cannot be made private (") + systemText(errno) +
               QStringLiteral("); run chmod 700 ") + shellQuoted(folder) + QStringLiteral(" and start again");
    return std::nullopt;
}

std::optional<uid_t> SingleInstance::peerUid(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return std::nullopt;
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials))
        return std::nullopt;
    return credentials.uid;
}

SingleInstance::Role SingleInstance::start(const Request &request)
{
    // Without its lock a program could be taken for a stale copy and ended, or run beside
    // another on the same store: a start that cannot have it does not run.
    if (const std::optional<QString> problem = makePrivateLockFolder(places_.lockFolder)) {
        refusal_ = QStringLiteral("no instance lock can be held, so this start ends: ") + *problem;
        consoleLine(QStringLiteral("[Zadodeduv] ") + refusal_);
        return Role::NoLock;
    }
    const QString waited = QString::number(timeout_.count()) + QStringLiteral(" ms");
    // Every way out of a start beside a running program says where it waited.
    const auto notAnswering = [](const QString &where) {
        consoleLine(QStringLiteral("[Zadodeduv] Zadodeduv is already running and not answering (") + where +
                    QStringLiteral("); this start ends"));
        return Role::NotAnswering;
    };
    QLockFile section(places_.lockFolder + QStringLiteral("/instance.lock"));
    if (!section.tryLock(static_cast<int>(timeout_.count())))
        return notAnswering(QStringLiteral("another start held the start lock for ") + waited);

    auto running = std::make_unique<InstanceLock>(places_.lockFolder + QLatin1Char('/') +
                                                  QLatin1String(InstanceLock::kFileName));
    if (!running->tryAcquire()) {
        // The running program of this home, started from whichever session: it holds its lock
        // for its whole life and says in the lock file where it takes requests.
        const std::optional<InstanceLock::Holder> holder = InstanceLock::holder(running->path());
        const QString pid = holder ? QStringLiteral("pid ") + QString::number(holder->pid) : QStringLiteral("pid unknown");
        if (!holder || holder->socketPath.isEmpty())
            return notAnswering(pid + QStringLiteral(", it takes no requests"));
        if (!handOver(holder->socketPath, request))
            return notAnswering(pid + QStringLiteral(", no answer at ") + holder->socketPath + QStringLiteral(" within ") +
                                waited);
        consoleLine(QStringLiteral("[Zadodeduv] Zadodeduv is already running (") + pid +
                    QStringLiteral("); it took this start's request"));
        return Role::HandedOver;
    }

    const QString socketPath = socketPlace();
    if (!socketPath.isEmpty()) {
        if (QFileInfo::exists(socketPath)) {
            // Something still accepts at the socket (an earlier version without the lock)? Then
            // leave it alone as well.
            QLocalSocket probe;
            probe.connectToServer(socketPath);
            if (probe.waitForConnected(static_cast<int>(timeout_.count())))
                return notAnswering(QStringLiteral("a program without the lock listens at ") + socketPath);
            // The socket of an instance that ended without cleaning up.
            QLocalServer::removeServer(socketPath);
        }
        listen(socketPath);
    }
    // The program runs under its lock also when it cannot listen: later starts then say it
    // runs and end, rather than running a second copy on the same store.
    if (!running->recordSocket(listeningPath()))
        consoleLine(QStringLiteral("[Zadodeduv] cannot record the instance socket; later starts will not reach this one"));
    running_ = std::move(running);
    watchLock();
    return Role::Primary;
}

void SingleInstance::watchLock()
{
    if (!lockWatch_) {
        lockWatch_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!lockWatch_)
            return;
        lockNotifier_ = std::make_unique<QSocketNotifier>(lockWatch_.get(), QSocketNotifier::Read);
        connect(lockNotifier_.get(), &QSocketNotifier::activated, this, [this] {
            char events[4096];
            while (::read(lockWatch_.get(), events, sizeof events) > 0) {
            }
            keepLock();
        });
    }
    // The folder itself moved or removed, and what goes from it. A folder that took the old
    // one's place is watched from now on (the same folder keeps its watch).
    const int watch =
        ::inotify_add_watch(lockWatch_.get(), QFile::encodeName(places_.lockFolder).constData(),
                            IN_MOVE_SELF | IN_DELETE_SELF | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR);
    if (watch < 0 || watch == lockWatchId_)
        return;
    if (lockWatchId_ >= 0)
        ::inotify_rm_watch(lockWatch_.get(), lockWatchId_);
    lockWatchId_ = watch;
}

void SingleInstance::keepLock()
{
    if (!running_)
        return;
    // The held lock still at its place (the folder spoilt under it included: later starts then
    // end, as they say, until it is mended).
    if (running_->isInPlace()) {
        watchLock();
        return;
    }
    // Moved or removed with its folder: a later start would find no lock, make its own and run
    // beside this one on the same store. The lock is taken again where starts look for it.
    const QString path = places_.lockFolder + QLatin1Char('/') + QLatin1String(InstanceLock::kFileName);
    // Each change in the folder asks again: a reason that stays is said once.
    const auto cannot = [this](const QString &why) {
        const QString line = QStringLiteral("[Zadodeduv] the instance lock is gone from ") + places_.lockFolder +
                             QStringLiteral(" and ") + why;
        if (line != lockProblem_)
            consoleLine(line);
        lockProblem_ = line;
        watchLock();
    };
    if (const std::optional<QString> problem = makePrivateLockFolder(places_.lockFolder))
        return cannot(QStringLiteral("cannot be taken there again: ") + *problem);
    auto lock = std::make_unique<InstanceLock>(path);
    if (!lock->tryAcquire()) {
        const std::optional<InstanceLock::Holder> holder = InstanceLock::holder(path);
        return cannot(QStringLiteral("another start holds a new one there (") +
                      (holder ? QStringLiteral("pid ") + QString::number(holder->pid) : QStringLiteral("pid unknown")) +
                      QLatin1Char(')'));
    }
    lockProblem_.clear();
    // A socket in the lock folder went with it: this instance listens again.
    const QString socketPath = listeningPath();
    struct stat socketInfo {};
    if (!socketPath.isEmpty() &&
        (::lstat(QFile::encodeName(socketPath).constData(), &socketInfo) != 0 || !S_ISSOCK(socketInfo.st_mode))) {
        server_.close();
        listen(socketPlace());
    }
    if (!lock->recordSocket(listeningPath()))
        consoleLine(QStringLiteral("[Zadodeduv] cannot record the instance socket; later starts will not reach this one"));
    running_ = std::move(lock);
    consoleLine(QStringLiteral("[Zadodeduv] the instance lock was gone from ") + places_.lockFolder +
                QStringLiteral("; took it there again"));
    watchLock();
}

void SingleInstance::listen(const QString &socketPath)
{
    if (socketPath.isEmpty())
        return;
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath))
        consoleLine(QStringLiteral("[Zadodeduv] cannot listen for other starts: ") + server_.errorString());
}

QString SingleInstance::socketPlace() const
{
    if (places_.socketPath.isEmpty())
        return QString();
    const QString folder = QFileInfo(places_.socketPath).absolutePath();
    if (QDir::cleanPath(folder) == QDir::cleanPath(places_.lockFolder) || ensurePrivateDir(folder))
        return places_.socketPath;
    // A runtime folder that is not ours: the private lock folder serves instead.
    const QString inLockFolder = places_.lockFolder + QLatin1Char('/') + kSocketName;
    return fitsSocketAddress(inLockFolder) ? inLockFolder : QString();
}

void SingleInstance::close()
{
    server_.close();
}

bool SingleInstance::handOver(const QString &socketPath, const Request &request)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    const QDeadlineTimer deadline(timeout_);
    const auto left = [&deadline] { return static_cast<int>(std::max<qint64>(0, deadline.remainingTime())); };
    if (!socket.waitForConnected(left()))
        return false;
    if (peerUid(socket.socketDescriptor()) != ::getuid()) {
        consoleLine(QStringLiteral("[Zadodeduv] the instance socket belongs to another user; not used"));
        return false;
    }
    socket.write(request.encode());
    if (!socket.waitForBytesWritten(left()))
        return false;
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() < 64 && socket.waitForReadyRead(left()))
        reply += socket.readAll();
    return reply == kAcknowledge;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        if (peerUid(socket->socketDescriptor()) != ::getuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void SingleInstance::serve(QLocalSocket *socket)
{
    // A client that says nothing useful in time is dropped.
    QTimer::singleShot(timeout_, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxRequest) {
                socket->abort();
                socket->deleteLater();
            }
            return;
        }
        const QByteArray line = socket->readLine(kMaxRequest + 1).trimmed();
        const std::optional<Request> request = Request::decode(line);
        socket->write(kAcknowledge);
        socket->flush();
        socket->disconnectFromServer();
        if (!request)
            return;
        if (request->url)
            emit urlReceived(*request->url);
        else
            emit activationRequested();
    });
}

} // namespace zd
