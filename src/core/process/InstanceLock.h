#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

namespace zd {

// The lock the running program holds for its whole life: an exclusive advisory lock on
// "running.lock" in the private folder of the single-instance socket, the file naming the
// holder's process id. It tells a copy that merely holds a port (and may be ended to free it)
// from the running program, which is left alone even when it does not answer.
class InstanceLock {
public:
    static constexpr const char *kFileName = "running.lock";

    // Where the instance folder may be, in order: <XDG_RUNTIME_DIR>/zadodeduv when
    // XDG_RUNTIME_DIR is an absolute path, then <application data>/instance.
    static QStringList candidateFolders();

    explicit InstanceLock(QString path);
    ~InstanceLock(); // releases the lock when held
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock without waiting and writes this process's id into the file; false when
    // another open of the file (in any process) holds it or the file cannot be made.
    bool tryAcquire();
    bool isHeld() const { return fd_ >= 0; }
    const QString &path() const { return path_; }

    // The process holding the lock at `path`; nothing when nobody holds it.
    static std::optional<pid_t> holder(const QString &path);
    // Whether `pid` holds the lock in any of the candidate folders.
    static bool isHeldBy(pid_t pid);

private:
    QString path_;
    int fd_ = -1;
};

} // namespace zd
