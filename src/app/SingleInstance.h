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

// One running program per user. The first start listens on a local socket at a full path in a
// private folder of the user (0700: under XDG_RUNTIME_DIR, else the application data folder)
// and holds the folder's InstanceLock for its whole life; a later start connects, hands over
// its request (raise the window, or open a zadodeduv:// address such as the sign-in callback
// the browser sent) and exits. A running program that does not answer in time (its window
// thread busy, or the process stopped) is not replaced: the later start exits too. Both ends
// check the peer's user id on the socket, so another local user can neither send nor receive
// a request.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,      // this process is the running instance and listens
        HandedOver,   // a running instance took the request: this process should exit
        NotAnswering, // a running instance exists but did not answer: this process should exit
        Alone,        // no instance, and none could be made (no private folder): run unguarded
    };

    // What a start asks of the running instance: an empty address means "raise the window".
    struct Request {
        std::optional<QUrl> url;
        QByteArray encode() const;
        static std::optional<Request> decode(const QByteArray &line);
    };

    static constexpr qsizetype kMaxRequest = 16 * 1024;

    explicit SingleInstance(QString socketPath, std::chrono::milliseconds timeout = std::chrono::seconds(3),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // <XDG_RUNTIME_DIR>/zadodeduv/instance.sock when XDG_RUNTIME_DIR is an absolute path and the
    // folder can be made private, else <application data>/instance/instance.sock; the folder is
    // created with mode 0700 and must belong to the user. Empty when neither works.
    static QString defaultSocketPath();

    // Hands `request` to the running instance, or becomes it. A check and the listening happen
    // under a lock file, so two starts at once cannot both become the running instance; another
    // start that holds that lock longer than the time-out counts as a running instance that
    // does not answer.
    Role start(const Request &request);
    // The running instance quits: it stops answering and its socket file goes.
    void close();
    const QString &socketPath() const { return path_; }

    // The user id of the process at the other end of a connected local socket.
    static std::optional<uid_t> peerUid(qintptr socketDescriptor);

signals:
    void activationRequested();
    void urlReceived(const QUrl &url);

private:
    // True when a running instance of this user acknowledged the request.
    bool handOver(const Request &request);
    void acceptConnections();
    void serve(QLocalSocket *socket);

    QString path_;
    std::chrono::milliseconds timeout_;
    QLocalServer server_;
    std::unique_ptr<InstanceLock> running_;
};

} // namespace zd
