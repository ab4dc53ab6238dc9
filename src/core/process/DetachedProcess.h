#pragma once

#include <QString>
#include <QStringList>

namespace zd {

// Starts programs that must outlive the program itself.
class DetachedProcess {
public:
    DetachedProcess() = delete;

    // Starts `program` with `arguments` in a session of its own, reparented away from this
    // process (nothing to reap), with standard input and output on /dev/null and no other
    // descriptor of this process open in it (no listening socket or lock file outlives us
    // through it). Returns once the program has been executed; throws the "File" error when it
    // cannot be (fork or exec failed, with the reason).
    static void start(const QString &program, const QStringList &arguments);
};

} // namespace zd
