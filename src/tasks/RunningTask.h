#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <chrono>
#include <optional>

namespace zd {

// The observable record of one task-script run: what was run, when, the collected output, and
// whether it still runs. Made by TaskRunner::run and shared by the runner's list and whoever
// holds the returned pointer. Lives on the GUI thread; every change happens there and is
// followed by its signal.
class RunningTask : public QObject {
    Q_OBJECT
public:
    // The visible log keeps at most this many characters, after kTruncationLine.
    static constexpr qsizetype kLogCap = 200000;
    static constexpr const char *kTruncationLine = "[... log truncated ...]\n";

    RunningTask(QString taskName, QString displayName,
                std::chrono::milliseconds stopGrace = std::chrono::milliseconds(3000), QObject *parent = nullptr);

    const QString &id() const { return id_; }
    const QString &taskName() const { return taskName_; }
    const QString &displayName() const { return displayName_; }
    const QDateTime &startedAt() const { return startedAt_; }

    const QString &logOutput() const { return logOutput_; }
    // The characters appended to the log since the start, those cut from its head included:
    // a view that has shown n of them appends the last logAppended() - n characters of the log.
    qint64 logAppended() const { return logAppended_; }
    bool isRunning() const { return isRunning_; }
    // The child while it runs; null once it ended, failed to start or was stopped.
    QProcess *process() const { return process_; }
    // Whole seconds since the start as "m:ss" (minutes not wrapped: "75:03").
    QString elapsedTime() const;
    static QString formatElapsed(qint64 seconds);

    // Whether a child was started at all (false for a refused run or a failed launch).
    bool wasLaunched() const { return wasLaunched_; }
    // How the run went, as its seller sees it.
    enum class Outcome {
        Running,
        Succeeded, // the child exited with 0
        Stopped,   // stopped by hand while it ran
        Failed,    // refused before a child was started, failed to start, or ended with another status
    };
    Outcome outcome() const;
    // The child's exit status once it has ended: its exit code, or the number of the signal
    // that ended it. The same number the log's exit line shows.
    std::optional<int> exitStatus() const { return exitStatus_; }

    // Ends the child and everything it started (SIGTERM to its process group, SIGKILL to what
    // is left after the grace period), clears `process`, appends "\n[任务已手动停止]\n" and
    // marks the record finished. On a record that already ended only the line and the flag.
    void stop();

signals:
    void logOutputChanged();
    void isRunningChanged();
    void processChanged();
    // The child has ended; exitStatus() holds its status.
    void exited();

private:
    friend class TaskRunner;

    void appendLog(const QString &text);
    // Appends flushed output, then keeps the log within kLogCap characters.
    void appendCapped(const QString &text);
    void setRunning(bool running);
    void setProcess(QProcess *process);
    void markLaunched() { wasLaunched_ = true; }
    void setExited(int status);

    QString id_;
    QString taskName_;
    QString displayName_;
    QDateTime startedAt_;
    QElapsedTimer clock_;
    std::chrono::milliseconds stopGrace_;
    QString logOutput_;
    qint64 logAppended_ = 0;
    bool isRunning_ = true;
    QPointer<QProcess> process_;
    bool wasLaunched_ = false;
    bool stoppedByHand_ = false;
    std::optional<int> exitStatus_;
};

} // namespace zd
