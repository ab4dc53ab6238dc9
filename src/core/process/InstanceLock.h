#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace zd {

// The lock the running program holds for its whole life: an exclusive advisory lock (flock) on
// "running.lock" in the instance folder of the application data folder, the file naming the
// holder's process id and the local socket where it takes requests from later starts. The
// application data folder is the same for every start of one home, whatever runtime folder or
// session the start comes from, so one home has one running program. The lock also tells a
// copy that merely holds a port (and may be ended to free it) from a running program, which is
// left alone even when it does not answer.
class InstanceLock {
public:
    static constexpr const char *kFileName = "running.lock";

    // <application data>/instance.
    static QString defaultFolder();

    explicit InstanceLock(QString path);
    ~InstanceLock(); // releases the lock when held
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock without waiting and writes this process's id into the file; false when
    // another open of the file (in any process) holds it or the file cannot be made.
    bool tryAcquire();
    // Adds the socket where this process listens to the file. False when the lock is not held
    // or the file cannot be written.
    bool recordSocket(const QString &socketPath);
    bool isHeld() const { return fd_ >= 0; }
    // Whether the file the lock is held on is still the one at the path (not moved or removed,
    // alone or with its folder).
    bool isInPlace() const;
    const QString &path() const { return path_; }

    // What the file of a held lock says.
    struct Holder {
        pid_t pid = 0;
        QString socketPath; // empty: the holder takes no requests
        bool operator==(const Holder &) const = default;
    };
    // The holder of the lock at `path`; nothing when nobody holds it.
    static std::optional<Holder> holder(const QString &path);

    // Whether `pid` holds a running program's lock, found among its open files (a file named
    // "running.lock" that carries an flock), whichever home or folder it was started with. A
    // process whose open files cannot be read counts as holding one.
    static bool isHeldBy(pid_t pid);
    // Whether the text of /proc/<pid>/fdinfo/<fd> shows an flock on that open file.
    static bool fdinfoShowsFlock(QByteArrayView fdinfo);

private:
    QString path_;
    int fd_ = -1;
};

} // namespace zd
