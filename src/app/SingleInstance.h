#pragma once

#include "core/files/UniqueFd.h"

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
class QSocketNotifier;

namespace zd {

class InstanceLock;

// One running program per home. The first start holds the InstanceLock in the application
// data folder's instance folder for its whole life, listens on a local socket in a private
// folder of the user (0700: under XDG_RUNTIME_DIR, else the instance folder) and writes that
// socket's path into the lock file. A start that cannot have the instance folder as a private
// folder of its own (a link, another owner, no right to make it) ends at once and says which
// folder and how to mend it: it never runs without the lock, which is the only thing that tells
// a running program from a stale copy. A later start of the same home, from whatever session or
// runtime folder, finds the lock held, reads the socket's path from the lock file, hands over
// its request (raise the window, or open a zadodeduv:// address such as the sign-in callback
// the browser sent) and exits. A running program that does not answer in time (its window
// thread busy, or the process stopped), or that takes no requests, is not replaced: the later
// start exits too. Both ends check the peer's user id on the socket, so another local user can
// neither send nor receive a request. Another home has its own lock and its own socket.
//
// The running instance watches its lock folder: when the lock goes from where starts look for
// it (the folder renamed or removed, the lock file removed), it makes the folder again, takes a
// new lock there (listening again when its socket went with the folder) and says so in one
// line; a later start then finds it as before. A folder spoilt under it (a link, another
// owner) keeps the lock the program holds; later starts end, as they say, until it is mended.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,      // this process is the running instance (listening, or unreachable when no socket could be had)
        HandedOver,   // a running instance took the request: this process should exit
        NotAnswering, // a running instance exists but did not take the request: this process should exit
        NoLock,       // the lock folder is not a private folder of this user: this process should exit
    };

    // What a start asks of the running instance: an empty address means "raise the window".
    struct Request {
        std::optional<QUrl> url;
        QByteArray encode() const;
        static std::optional<Request> decode(const QByteArray &line);
    };

    // Where the lock and the socket are.
    struct Places {
        QString lockFolder; // made private (0700, this user's own) by start(); never a link
        // Where this start listens when it becomes the instance; empty: nowhere. When its folder
        // is not the lock folder and cannot be made private, instance.sock in the lock folder.
        QString socketPath;
    };

    static constexpr qsizetype kMaxRequest = 16 * 1024;

    explicit SingleInstance(Places places, std::chrono::milliseconds timeout = std::chrono::seconds(3),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // The lock folder <application data>/instance. The socket
    // <XDG_RUNTIME_DIR>/zadodeduv/instance-<key>.sock, the key telling the application data
    // folders apart, when XDG_RUNTIME_DIR is an absolute path; else instance.sock in the lock
    // folder. Only names them: nothing is made or changed before start() holds the lock.
    static Places defaultPlaces();

    // Hands `request` to the running instance, or becomes it. First the lock folder is made a
    // private folder of this user (created, mode tightened to 0700); when it cannot be (a link,
    // a folder of another user, no right to create it) the start says why and how to mend it
    // in one line and returns NoLock, having written nothing. Then all of it happens under a
    // start lock in the lock folder, so two starts at once cannot both become the running
    // instance; another start that holds that lock longer than the time-out counts as a running
    // instance that does not answer.
    Role start(const Request &request);

    // Why `folder` cannot serve as the lock folder, with how to mend it; nothing when it is a
    // private folder of this user (made so when it was missing or too open).
    static std::optional<QString> makePrivateLockFolder(const QString &folder);
    const Places &places() const { return places_; }
    // Where this instance listens; empty unless it is the running instance and listens.
    QString listeningPath() const { return server_.isListening() ? server_.fullServerName() : QString(); }
    // The running instance quits: it stops answering and its socket file goes.
    void close();
    // The line start() said when it returned NoLock (without the console's "[Zadodeduv] ").
    const QString &refusal() const { return refusal_; }

    // The user id of the process at the other end of a connected local socket.
    static std::optional<uid_t> peerUid(qintptr socketDescriptor);

signals:
    void activationRequested();
    void urlReceived(const QUrl &url);

private:
    // True when a running instance of this user listening at `socketPath` acknowledged the request.
    bool handOver(const QString &socketPath, const Request &request);
    // Where the running instance listens: the socket place when its folder is (or can be made)
    // private, else instance.sock in the lock folder; empty: nowhere.
    QString socketPlace() const;
    void listen(const QString &socketPath);
    void acceptConnections();
    void serve(QLocalSocket *socket);
    // The running instance keeps its lock where later starts look for it: the lock folder is
    // watched, and a lock moved or removed with it is taken there again (see the class).
    void watchLock();
    void keepLock();

    Places places_;
    std::chrono::milliseconds timeout_;
    QLocalServer server_;
    std::unique_ptr<InstanceLock> running_;
    // inotify on the lock folder (see watchLock).
    UniqueFd lockWatch_;
    int lockWatchId_ = -1;
    QString lockProblem_; // the last reason the lock could not be taken again, said once
    std::unique_ptr<QSocketNotifier> lockNotifier_;
    QString refusal_;
};

} // namespace zd
