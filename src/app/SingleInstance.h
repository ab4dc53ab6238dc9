#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

#include <sys/types.h>

class QLocalSocket;

namespace zd {

class InstanceLock;

// One running program per home. The first start holds the InstanceLock in the application
// data folder's instance folder for its whole life, listens on a local socket in a private
// folder of the user (0700: under XDG_RUNTIME_DIR, else the instance folder) and writes that
// socket's path into the lock file. A later start of the same home, from whatever session or
// runtime folder, finds the lock held, reads the socket's path from the lock file, hands over
// its request (raise the window, or open a zadodeduv:// address such as the sign-in callback
// the browser sent) and exits. A running program that does not answer in time (its window
// thread busy, or the process stopped), or that takes no requests, is not replaced: the later
// start exits too. Both ends check the peer's user id on the socket, so another local user can
// neither send nor receive a request. Another home has its own lock and its own socket.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,      // this process is the running instance (listening, or unreachable when no socket could be had)
        HandedOver,   // a running instance took the request: this process should exit
        NotAnswering, // a running instance exists but did not take the request: this process should exit
        Alone,        // no instance, and none could be made (no private folder): run unguarded
    };

    // What a start asks of the running instance: an empty address means "raise the window".
    struct Request {
        std::optional<QUrl> url;
        QByteArray encode() const;
        static std::optional<Request> decode(const QByteArray &line);
    };

    // Where the lock and the socket are.
    struct Places {
        QString lockFolder; // private; empty: none could be had
        QString socketPath; // where this start listens when it becomes the instance; empty: nowhere
    };

    static constexpr qsizetype kMaxRequest = 16 * 1024;

    explicit SingleInstance(Places places, std::chrono::milliseconds timeout = std::chrono::seconds(3),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // The lock folder <application data>/instance, made private (0700, the user's own). The
    // socket <XDG_RUNTIME_DIR>/zadodeduv/instance-<key>.sock, the key telling the application
    // data folders apart, when XDG_RUNTIME_DIR is an absolute path and that folder can be made
    // private; else instance.sock in the lock folder.
    static Places defaultPlaces();

    // Hands `request` to the running instance, or becomes it. All of it happens under a start
    // lock in the lock folder, so two starts at once cannot both become the running instance;
    // another start that holds that lock longer than the time-out counts as a running instance
    // that does not answer.
    Role start(const Request &request);
    const Places &places() const { return places_; }
    // Where this instance listens; empty unless it is the running instance and listens.
    QString listeningPath() const { return server_.isListening() ? server_.fullServerName() : QString(); }
    // The running instance quits: it stops answering and its socket file goes.
    void close();

    // The user id of the process at the other end of a connected local socket.
    static std::optional<uid_t> peerUid(qintptr socketDescriptor);

signals:
    void activationRequested();
    void urlReceived(const QUrl &url);

private:
    // True when a running instance of this user listening at `socketPath` acknowledged the request.
    bool handOver(const QString &socketPath, const Request &request);
    void acceptConnections();
    void serve(QLocalSocket *socket);

    Places places_;
    std::chrono::milliseconds timeout_;
    QLocalServer server_;
    std::unique_ptr<InstanceLock> running_;
};

} // namespace zd
