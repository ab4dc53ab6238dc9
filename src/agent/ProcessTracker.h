#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <mutex>

namespace zd {

// The one record of the child process an agent tool is running, through which the chat's stop
// action ends it. It holds one entry at a time: the running shell command (first 40
// characters of it, and how to end it), or "mysql query" while the MySQL runner works (that one
// cannot be ended). A later entry replaces an earlier one.
//
// Readers and cancel() are safe from any thread; changed() is emitted on the tracker's own
// thread (the GUI thread for shared()), after the state changed.
class ProcessTracker : public QObject {
    Q_OBJECT
public:
    explicit ProcessTracker(QObject *parent = nullptr);
    // The program's tracker, on the application's thread.
    static ProcessTracker &shared();

    // Whether a command that can be ended is running.
    bool isRunning() const;
    // The running work's name; empty when idle.
    QString currentToolName() const;
    // Ends the running command (its whole process group) and clears the record. Idle or a MySQL
    // query: clears the record only.
    void cancel();

    // For the runners. Records the work under `toolName`; `terminate` is how cancel() ends it,
    // empty for work that cannot be ended. Returns the entry's id for finish().
    quint64 begin(const QString &toolName, std::function<void()> terminate);
    // Clears the record, but only while `entry` is still the current one: the end of work that
    // was replaced or cancelled leaves the record of what came after it.
    void finish(quint64 entry);

signals:
    void changed();

private:
    void notifyChanged();

    mutable std::mutex mutex_;
    quint64 lastEntry_ = 0;
    quint64 current_ = 0; // 0: idle
    QString toolName_;
    std::function<void()> terminate_;
};

} // namespace zd
