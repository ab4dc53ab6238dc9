#include "app/SingleInstance.h"

#include "core/Log.h"
#include "core/Paths.h"
#include "core/process/InstanceLock.h"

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

SingleInstance::SingleInstance(QString socketPath, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent), path_(std::move(socketPath)), timeout_(timeout)
{
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

SingleInstance::~SingleInstance()
{
    server_.close(); // also removes the socket file
}

QString SingleInstance::defaultSocketPath()
{
    for (const QString &folder : InstanceLock::candidateFolders()) {
        const QString path = folder + QLatin1Char('/') + kSocketName;
        if (fitsSocketAddress(path) && ensurePrivateDir(folder))
            return path;
    }
    return QString();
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
    if (path_.isEmpty()) {
        consoleLine(QStringLiteral("[Zadodeduv] no private folder for the instance socket; running unguarded"));
        return Role::Alone;
    }
    const QString folder = QFileInfo(path_).absolutePath();
    const auto notAnswering = [] {
        consoleLine(QStringLiteral("[Zadodeduv] Zadodeduv is already running and not answering; this start ends"));
        return Role::NotAnswering;
    };
    QLockFile lock(folder + QStringLiteral("/instance.lock"));
    if (!lock.tryLock(static_cast<int>(timeout_.count())))
        return notAnswering(); // another start is stuck handing over to it
    if (handOver(request))
        return Role::HandedOver;
    // The running program holds its lock for its whole life; one that did not answer is busy
    // or stopped, and a second copy beside it would fight it for the bridge's port.
    auto running = std::make_unique<InstanceLock>(folder + QLatin1Char('/') + QLatin1String(InstanceLock::kFileName));
    if (!running->tryAcquire())
        return notAnswering();
    if (QFileInfo::exists(path_)) {
        // Something still accepts at the socket (an earlier version without the lock)? Then
        // leave it alone as well.
        QLocalSocket probe;
        probe.connectToServer(path_);
        if (probe.waitForConnected(static_cast<int>(timeout_.count())))
            return notAnswering();
        // The socket of an instance that ended without cleaning up.
        QLocalServer::removeServer(path_);
    }
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(path_)) {
        consoleLine(QStringLiteral("[Zadodeduv] cannot listen for other starts: ") + server_.errorString());
        return Role::Alone;
    }
    running_ = std::move(running);
    return Role::Primary;
}

void SingleInstance::close()
{
    server_.close();
}

bool SingleInstance::handOver(const Request &request)
{
    QLocalSocket socket;
    socket.connectToServer(path_);
    const int waitMs = static_cast<int>(timeout_.count());
    if (!socket.waitForConnected(waitMs))
        return false;
    if (peerUid(socket.socketDescriptor()) != ::getuid()) {
        consoleLine(QStringLiteral("[Zadodeduv] the instance socket belongs to another user; not used"));
        return false;
    }
    socket.write(request.encode());
    if (!socket.waitForBytesWritten(waitMs))
        return false;
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() < 64 && socket.waitForReadyRead(waitMs))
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
