#pragma once

#include "tasks/LocalTaskDef.h"
#include "tasks/PipelineDef.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace zd {

class CustomTaskStore;
class L10n;
class RunningTask;
class TaskRunner;

// The Tasks screen's state and what follows from it, for the widgets to draw: the selection
// (a task name, or "pipeline:" and a pipeline's name), the typed option values, the marked run,
// the expanded sections, what the right panel shows and the run button's state. It starts
// task scripts through the runner and pipelines through the store, never a macro. GUI thread;
// `changed` follows every change of its own state and of the runner, store and language.
class TasksState : public QObject {
    Q_OBJECT
public:
    enum class Section { Pipelines, Source, Export, Custom };
    // What the right panel shows, the first that applies.
    enum class Panel {
        RunningPipeline, // a pipeline runs (found among the cloud's, then the user's)
        TaskForm,        // currentLocalTask()
        PipelinePanel,   // the selected pipeline
        Nothing,         // a pipeline selection that names no pipeline
        Hint,            // no runs at all
        RunDetail,       // detailRun(): the run the seller chose, else the newest running or newest
    };
    enum class RunButton { Run, AlreadyRunning, BlockedByBrowser };

    static constexpr const char *kPipelinePrefix = "pipeline:";

    TasksState(TaskRunner &runner, CustomTaskStore &store, L10n &l10n, QObject *parent = nullptr);

    TaskRunner &runner() const { return runner_; }
    CustomTaskStore &store() const { return store_; }
    L10n &l10n() const { return l10n_; }

    const QString &selectedTask() const { return selectedTask_; }
    const QMap<QString, QString> &taskArgs() const { return taskArgs_; }
    const std::optional<QString> &selectedRunningTask() const { return selectedRunningTask_; }
    // Whether the marked run's detail stands in for the form or pipeline (after a click on a
    // run row or a run from the form) until a task or pipeline is chosen again.
    bool showsChosenRun() const { return showsChosenRun_; }
    bool isExpanded(Section section) const;

    // A task button: selects the task and empties the option values, except when it brings
    // back the form of the selected task from a run's detail: the values of the last run stay.
    void selectTask(const QString &name);
    // A pipeline row: selects "pipeline:" + name; the option values stay.
    void selectPipeline(const QString &name);
    // A run row: marks the run and shows its detail.
    void selectRun(const QString &id);
    void toggle(Section section);
    // The form's controls. A text option keeps the text as typed; the empty text removes it.
    // A boolean option is "true" while on and absent while off.
    void setOptionText(const QString &name, const QString &text);
    void setOptionSwitch(const QString &name, bool on);

    // The label in the interface language: unchanged in Chinese, else the English twin of the
    // task and option labels that have one.
    QString tr(const QString &label) const;
    // The runnable definition of the selection: the built-in script of that name, else the
    // user's own task of that name; nothing for a cloud task, a pipeline or nothing.
    std::optional<LocalTaskDef> currentLocalTask() const;
    // The pipeline a "pipeline:" selection names: the cloud's first, then the user's.
    std::optional<PipelineDef> selectedPipeline() const;
    // The pipeline being run, when it is one of the listed ones.
    std::optional<PipelineDef> runningPipeline() const;
    Panel panel() const;
    // The run the detail shows: the chosen one while it is shown, else the newest running one,
    // else the newest.
    std::shared_ptr<RunningTask> detailRun() const;
    RunButton runButton() const;

    // Starts the form's task with the option values (they stay for the next run) and shows the
    // new run's detail.
    void runTask();
    void runPipeline(const PipelineDef &pipeline);
    void stopPipeline();
    void clearFinished();
    // The user's own entries, removed by id; the whole remaining list is written.
    void deleteCustomTask(const QString &id);
    void deleteCustomPipeline(const QString &id);

signals:
    // Everything but the option values changed or may have.
    void changed();
    void taskArgsChanged();
    // Once a second while a run is running: the elapsed times to redraw.
    void secondTick();

private:
    void runnerChanged();
    bool isRunningTaskNamed(const QString &name) const;
    std::shared_ptr<RunningTask> chosenRun() const;

    TaskRunner &runner_;
    CustomTaskStore &store_;
    L10n &l10n_;
    QString selectedTask_;
    QMap<QString, QString> taskArgs_;
    std::optional<QString> selectedRunningTask_;
    bool showsChosenRun_ = false;
    bool expanded_[4] = {true, true, true, true};
    qsizetype runCount_ = 0;
    QTimer ticker_;
};

} // namespace zd
