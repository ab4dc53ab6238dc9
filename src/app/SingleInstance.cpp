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
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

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
    const QString lockFolder = InstanceLock::defaultFolder();
    if (!ensurePrivateDir(lockFolder))
        return places;
    places.lockFolder = lockFolder;
    // Homes share the runtime folder of their user: each data folder gets a socket of its own.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(lockFolder)), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const QString folder = runtime + QStringLiteral("/zadodeduv");
        const QString path = folder + QStringLiteral("/instance-") + key + QStringLiteral(".sock");
        if (fitsSocketAddress(path) && ensurePrivateDir(folder)) {
            places.socketPath = path;
            return places;
        }
    }
    const QString path = lockFolder + QLatin1Char('/') + kSocketName;
    if (fitsSocketAddress(path))
        places.socketPath = path;
    return places;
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
    if (places_.lockFolder.isEmpty()) {
        consoleLine(QStringLiteral("[Zadodeduv] no private folder for the instance lock; running unguarded"));
        return Role::Alone;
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

    if (!places_.socketPath.isEmpty()) {
        if (QFileInfo::exists(places_.socketPath)) {
            // Something still accepts at the socket (an earlier version without the lock)? Then
            // leave it alone as well.
            QLocalSocket probe;
            probe.connectToServer(places_.socketPath);
            if (probe.waitForConnected(static_cast<int>(timeout_.count())))
                return notAnswering(QStringLiteral("a program without the lock listens at ") + places_.socketPath);
            // The socket of an instance that ended without cleaning up.
            QLocalServer::removeServer(places_.socketPath);
        }
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        if (!server_.listen(places_.socketPath))
            consoleLine(QStringLiteral("[Zadodeduv] cannot listen for other starts: ") + server_.errorString());
    }
    // The program runs under its lock also when it cannot listen: later starts then say it
    // runs and end, rather than running a second copy on the same store.
    if (!running->recordSocket(listeningPath()))
        consoleLine(QStringLiteral("[Zadodeduv] cannot record the instance socket; later starts will not reach this one"));
    running_ = std::move(running);
    return Role::Primary;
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
