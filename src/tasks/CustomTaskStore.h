#pragma once

#include "tasks/CustomTask.h"
#include "tasks/PipelineDef.h"
#include "tasks/SystemTaskDef.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace zd {

class TaskRunner;

// Every task and pipeline definition besides LOCAL_TASKS: the cloud's tasks and pipelines
// (GET /skills/tasks and /skills/pipelines on CloudBaseURL, without a token; the program's
// store fetches them when the root view sees the first signed-in account) and the user's own
// (~/.zadodeduv/custom-tasks.json and custom-pipelines.json). It also runs one pipeline at a
// time: its steps one after another as task scripts through the TaskRunner, waiting for each
// to end, with a log in Chinese.
//
// Lives on the GUI thread; every field changes there, followed by its signal. The cloud
// requests run on worker threads and hand their replies back.
class CustomTaskStore : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Fetch the cloud's lists once when the store is made (the program's store does not: the
        // lists come with an account, so the root view asks for them once one is signed in).
        bool syncAtStart = true;
        // How often a pipeline looks whether its step's script still runs.
        std::chrono::milliseconds stepPollInterval{2000};
    };

    static constexpr const char *kCompletionLines = "═══════════════════════\n▶ 流水线完成!\n";

    // The program's store, over TaskRunner::shared(); it fetches nothing when made.
    static CustomTaskStore &shared();

    explicit CustomTaskStore(TaskRunner &runner, QObject *parent = nullptr);
    CustomTaskStore(TaskRunner &runner, Options options, QObject *parent = nullptr);
    ~CustomTaskStore() override;

    const QList<SystemTaskDef> &systemTasks() const { return systemTasks_; }
    const QList<CustomTask> &customTasks() const { return customTasks_; }
    const QList<PipelineDef> &systemPipelines() const { return systemPipelines_; }
    const QList<PipelineDef> &customPipelines() const { return customPipelines_; }
    // The id of the pipeline being run; nothing when idle.
    const std::optional<QString> &runningPipeline() const { return runningPipeline_; }
    // The step being run (0-based); keeps the last step's index after a run.
    int currentStepIndex() const { return currentStepIndex_; }
    // The log of the current or last pipeline run.
    const QString &pipelineLog() const { return pipelineLog_; }
    const QString &customTasksPath() const { return customTasksPath_; }
    const QString &customPipelinesPath() const { return customPipelinesPath_; }

    // The system tasks of category "source_pipeline", "platform_export" or "utility", by
    // ascending order (equal orders keep the cloud's order).
    QList<SystemTaskDef> sourcePipelineTasks() const;
    QList<SystemTaskDef> exportTasks() const;
    QList<SystemTaskDef> utilityTasks() const;

    // The writers (Tasks screen, chat agent) replace a whole list; it is published and the
    // whole list written to its file atomically (~/.zadodeduv made first). A failed write is
    // logged to the console and returns false; the published list stays the new one.
    bool setCustomTasks(QList<CustomTask> tasks);
    bool setCustomPipelines(QList<PipelineDef> pipelines);

    // Fetches both cloud lists, tasks first. A reply that is no JSON object, a value that is
    // no list or a list with one bad element leaves that list as it was; a reply without the
    // key (an error object) empties it; a failed request leaves it. Nothing is reported. The
    // future finishes after both outcomes are published.
    QFuture<void> syncFromServer();

    // Starts running the pipeline's steps and returns; ignored while a pipeline runs.
    void runPipeline(const PipelineDef &pipeline);
    // Stops every running task script (not only the pipeline's), ends the pipeline and logs
    // "\n[流水线已手动停止]\n"; also when none runs.
    void stopPipeline();
    // The first system task of that exact name.
    std::optional<SystemTaskDef> findTask(const QString &name) const;

signals:
    void systemTasksChanged();
    void customTasksChanged();
    void systemPipelinesChanged();
    void customPipelinesChanged();
    void runningPipelineChanged();
    void currentStepIndexChanged();
    void pipelineLogChanged();

private:
    struct PipelineRun;

    QList<SystemTaskDef> tasksOfCategory(const QString &category) const;
    void applyTasksReply(const std::optional<QByteArray> &body);
    void applyPipelinesReply(const std::optional<QByteArray> &body);
    void runSteps(const std::shared_ptr<PipelineRun> &run);
    void waitForStep(const std::shared_ptr<PipelineRun> &run);
    bool isCurrent(const PipelineRun &run) const;
    bool stepIsRunning(const PipelineRun &run) const;
    void appendLog(const QString &text);
    void setRunningPipeline(std::optional<QString> id);
    void setCurrentStepIndex(int index);

    TaskRunner &runner_;
    Options options_;
    QList<SystemTaskDef> systemTasks_;
    QList<CustomTask> customTasks_;
    QList<PipelineDef> systemPipelines_;
    QList<PipelineDef> customPipelines_;
    std::optional<QString> runningPipeline_;
    int currentStepIndex_ = 0;
    QString pipelineLog_;
    QString customTasksPath_;
    QString customPipelinesPath_;
    // Tells the step loop of a stopped run from that of a later run of the same pipeline.
    quint64 runSerial_ = 0;
};

} // namespace zd
