#pragma once

#include "selfhosted/BoundedLog.h"
#include "selfhosted/SelfHostedTarget.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QProcess;

namespace zd {

class SelfHostedTargetStore;

// One run of the push script against a self-hosted store connection: a connection test
// (`health`) or a push of `limit` products (`push`). The script,
// <install dir>/1688_scrapper/dist/tasks/task-selfhosted-push.js, runs under node through the
// login shell, in its project folder, in a process group of its own; the connection's fields
// are its arguments and the token reaches it only in the framework's environment variable
// (never on a command line or in the log). Its output, both pipes, fills the log; a connection
// test records its outcome in the store.
//
// GUI thread only. Made by create(); a run that has started keeps itself alive until its child
// has ended, so closing the view that shows it does not lose the outcome of a test. The
// program's quit ends every run still going (endAll()): a push does not outlive the program.
class SelfHostedPushRun : public QObject, public std::enable_shared_from_this<SelfHostedPushRun> {
    Q_OBJECT
public:
    enum class Action { Health, Push };
    static QString actionRawValue(Action action);

    // The log past kLogLimit characters becomes kTruncationMarker and its last kLogKeep.
    static constexpr qsizetype kLogLimit = 50000;
    static constexpr qsizetype kLogKeep = 40000;
    static const QString &truncationMarker();

    // Exit codes the run sets itself.
    static constexpr int kScriptMissing = 127;
    static constexpr int kTokenMissing = 2;
    static constexpr int kLaunchFailed = -1;

    struct Options {
        // After Cancel, what is left of the process group gets SIGKILL this much later.
        std::chrono::milliseconds stopGrace{3000};
    };

    static std::shared_ptr<SelfHostedPushRun> create(SelfHostedTargetStore &store, SelfHostedTarget target,
                                                     Action action, int limit, Options options);
    static std::shared_ptr<SelfHostedPushRun> create(SelfHostedTargetStore &store, SelfHostedTarget target,
                                                     Action action, int limit);
    ~SelfHostedPushRun() override;

    // The environment variable that carries a framework's token.
    static QString tokenVariable(SelfHostedFramework framework);
    // Under the install directory as it is now.
    static QString projectDir();
    static QString scriptPath();
    // "node", the script and its options, in the script's order.
    static QStringList nodeCommand(const SelfHostedTarget &target, Action action, int limit, const QString &scriptPath);

    // Checks (script present, token stored), then launches. Never throws: a refusal or a failed
    // launch ends in the log and the exit code. Does nothing once the run has started.
    void start();
    // Ends the whole process group while the child runs; isRunning() turns false at once, the
    // exit line and the exit code follow when the child has ended. What ignores the SIGTERM
    // gets SIGKILL after the stop grace, also when the program has ended by then.
    void cancel();
    // Cancels every run whose child still runs (the program quits).
    static void endAll();

    const SelfHostedTarget &target() const { return target_; }
    Action action() const { return action_; }
    int limit() const { return limit_; }

    const QString &log() const { return log_.text(); }
    bool isRunning() const { return isRunning_; }
    // Absent until the run has an outcome: the child's exit status (the signal's number when a
    // signal ended it), or one of the codes above.
    const std::optional<int> &exitCode() const { return exitCode_; }

    // Appends to the log as output of the child does, cutting it to its bounds.
    void appendLog(const QString &text);

signals:
    // `text` went to the end of the log; when `cut` > 0, the first `cut` UTF-16 units of the
    // log as it then stood were replaced by the truncation marker.
    void logAppended(const QString &text, qsizetype cut);
    // The whole log was replaced (start, refusals).
    void logReset();
    // isRunning() or exitCode() changed.
    void stateChanged();
    // The child has ended and its outcome is recorded.
    void finished();

private:
    struct Pipes;

    SelfHostedPushRun(SelfHostedTargetStore &store, SelfHostedTarget target, Action action, int limit, Options options);
    void refuse(const QString &log, int code);
    void launch(const QString &token);
    void readOutput();
    void childEnded(int status);

    QPointer<SelfHostedTargetStore> store_;
    SelfHostedTarget target_;
    Action action_;
    int limit_;
    Options options_;

    BoundedLog log_;
    bool started_ = false;
    bool isRunning_ = false;
    std::optional<int> exitCode_;
    QProcess *process_ = nullptr;
    std::unique_ptr<Pipes> pipes_;
    // Held while the child runs.
    std::shared_ptr<SelfHostedPushRun> keepAlive_;
};

} // namespace zd
