#pragma once

#include "core/process/LoginShell.h"
#include "tasks/LocalTaskDef.h"
#include "tasks/RunningTask.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace zd {

// Starts the Node.js task scripts of the task projects as child processes and keeps one
// RunningTask per run, newest first. A script runs as
//   /bin/zsh -l -c '<prologue>; cd -- "$1" && shift && exec nice -n 10 "$@"' zd <folder> node <script> <flags>...
// (see LoginShell), in a process group of its own, after the project's .env passed the
// credential check. Output of both pipes is decoded as UTF-8 across reads, gathered in a
// buffer of at most kBufferCap characters and moved into the record's log every
// `flushInterval`.
//
// Lives on the GUI thread: run(), removeFinished() and every change of the records happen
// there. Runs are not stopped when the program quits (the program's runner is never destroyed);
// a runner that is destroyed kills what it still runs.
class TaskRunner : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds flushInterval{200};
        // Between SIGTERM and SIGKILL when a run is stopped.
        std::chrono::milliseconds stopGrace{3000};
        // The login shell that starts the scripts; a system without it fails every start.
        QString shell = QString::fromLatin1(LoginShell::kShell);
    };

    // Output arriving between two flushes keeps only its last kBufferCap characters.
    static constexpr qsizetype kBufferCap = 50000;
    static constexpr int kNiceness = 10;

    static TaskRunner &shared();

    explicit TaskRunner(QObject *parent = nullptr);
    explicit TaskRunner(Options options, QObject *parent = nullptr);
    ~TaskRunner() override;

    const QList<std::shared_ptr<RunningTask>> &tasks() const { return tasks_; }
    int runningCount() const;

    // Starts one run and returns its record, already first in tasks(). Never throws: a refused
    // run (script location outside the projects, missing script, missing credentials) or a
    // failed launch gives a finished record whose log says why. `args` maps option names to
    // values; keys that name no option are ignored.
    std::shared_ptr<RunningTask> run(const LocalTaskDef &task, const QMap<QString, QString> &args);
    // Drops every finished record, keeping the order of the others.
    void removeFinished();

    // What a run looked like when a wait for it ended.
    struct Peek {
        QString log;
        bool running = false;
    };
    // For worker threads (never the runner's own): starts the run on the runner's thread and
    // waits until it ends, `wait` passes or `stop` comes, whichever is first. The end is awaited
    // on the record's signal, not polled; the record stays with the runner's thread.
    Peek runAndWait(const LocalTaskDef &task, const QMap<QString, QString> &args, std::chrono::milliseconds wait,
                    std::stop_token stop);

    // Nothing when the project's .env holds the database password and the platform's account
    // key (values as ProjectEnvFiles reads them); else the message that refuses the run.
    static std::optional<QString> checkCredentials(const QString &projectDir, const QString &platform);
    // "node", the script path, then for each option of the task (in the task's order) that
    // `args` holds: a boolean's flag when the value is exactly "true", any other type's flag and
    // value.
    static QStringList commandWords(const LocalTaskDef &task, const QString &scriptPath,
                                    const QMap<QString, QString> &args);
    // Whether a task's location stays inside the install directory, judged on the texts alone:
    // `projectDir` one path component (not "." or ".."), `script` a relative path without ".."
    // components.
    static bool isConfinedLocation(const QString &projectDir, const QString &script);

signals:
    // The list changed, or a record in it started or stopped running.
    void tasksChanged();

private:
    std::shared_ptr<RunningTask> makeRecord(const LocalTaskDef &task);
    std::shared_ptr<RunningTask> refuse(const LocalTaskDef &task, const QString &log);
    void launch(const std::shared_ptr<RunningTask> &record, const QString &projectFolder, const QStringList &words);

    Options options_;
    QList<std::shared_ptr<RunningTask>> tasks_;
};

} // namespace zd
