/*
 * Holds the cloud's and the user's task and pipeline definitions and runs pipelines of them. The
 * user's lists are read from their files in the constructor and rewritten whole by the setters.
 * The cloud's lists change only through syncFromServer, whose fetches run on worker threads and
 * whose replies are applied here. runPipeline starts a chain of runSteps and waitForStep calls,
 * driven by timers, that launches each step through the TaskRunner and logs its outcome. isCurrent
 * lets the loop of a stopped or replaced run notice this and end.
 */
#include "tasks/CustomTaskStore.h"

#include "core/Log.h"
#include "core/Paths.h"
#include "core/WhenReady.h"
#include "core/account/CloudBaseURL.h"
#include "core/files/AtomicFile.h"
#include "core/json/DecodingError.h"
#include "core/json/Json.h"
#include "core/net/HttpClient.h"
#include "tasks/TaskRunner.h"

#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace zd {

namespace {

// The list a definition file holds; nothing when the file is missing, unreadable or does not
// decode as a whole.
template <typename T> std::optional<QList<T>> decodeListFile(const QString &path)
{
    try {
        return json::decodeList<T>(json::decodeDocument(readWholeFile(path)));
    } catch (const Error &) { // a file error or a DecodingError
        return std::nullopt;
    }
}

// Any failure to read or decode gives an empty list, so the store starts without user definitions
// rather than failing.
template <typename T> QList<T> readListFile(const QString &path)
{
    return decodeListFile<T>(path).value_or(QList<T>());
}

// Compact JSON with every slash escaped, the form the files have always had. A "/" occurs in
// compact JSON only inside strings, where "\/" means the same.
template <typename T> bool writeListFile(const QString &path, const QList<T> &list)
{
    // The bytes are made before the disk is touched; "a/b" inside a string is written as "a\/b".
    QByteArray bytes = json::compact(json::encodeList(list));
    bytes.replace("/", "\\/");
    try {
        Paths::requireDir(Paths::dotZadodeduvDir());
        // A file that does not decode (a slip in a hand edit) is kept aside, not written over:
        // the definitions in it can still be mended by hand.
        if (QFileInfo::exists(path) && !decodeListFile<T>(path))
            setFileAside(path, QStringLiteral("corrupt"));
        writeFileAtomically(path, bytes, 0644, TemporarySweep::OwnFolder);
        return true;
    } catch (const Error &e) {
        consoleLine(QStringLiteral("CustomTaskStore: cannot save ") + path + QStringLiteral(": ") + e.description());
        return false;
    }
}

// The reply body of a plain GET; nothing when the request failed. The status is not looked at.
std::optional<QByteArray> fetch(const QString &url)
{
    HttpRequest request;
    request.url = url;
    try {
        // Any exception, of whatever type, becomes nothing, so none escapes the worker thread.
        return HttpClient::send(request).body;
    } catch (...) {
        return std::nullopt;
    }
}

// The list under `key` of a reply: nothing when the list must stay as it was (no reply, not a
// JSON object, a value that is no list, an element that does not decode); an empty list when
// the key is missing.
template <typename T> std::optional<QList<T>> listFromReply(const std::optional<QByteArray> &body, const QString &key)
{
    if (!body)
        return std::nullopt;
    const std::optional<QJsonDocument> document = json::tryParse(*body);
    if (!document || !document->isObject())
        return std::nullopt;
    const QJsonValue value = document->object().value(key);
    // A missing or null key, as in an error object {"error":"..."}, empties the list, while
    // {"tasks":{}} keeps it as it was.
    if (value.isUndefined() || value.isNull())
        return QList<T>();
    if (!value.isArray())
        return std::nullopt;
    try {
        return json::decodeList<T>(value, key);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

// One run's progress, shared by the timer callbacks that carry it: serial tells the run apart,
// index is the step being run, record is that step's launch.
struct CustomTaskStore::PipelineRun {
    PipelineDef pipeline;
    quint64 serial = 0;
    qsizetype index = 0;
    std::shared_ptr<RunningTask> record; // the current step's run
};

CustomTaskStore &CustomTaskStore::shared()
{
    // Made on the first call and never destroyed, so references to it stay valid until the program
    // exits.
    static CustomTaskStore *store = new CustomTaskStore(TaskRunner::shared(), Options{.syncAtStart = false});
    return *store;
}

CustomTaskStore::CustomTaskStore(TaskRunner &runner, QObject *parent) : CustomTaskStore(runner, Options(), parent) {}

CustomTaskStore::CustomTaskStore(TaskRunner &runner, Options options, QObject *parent)
    : QObject(parent), runner_(runner), options_(options),
      customTasksPath_(Paths::dotZadodeduvDir() + QStringLiteral("/custom-tasks.json")),
      customPipelinesPath_(Paths::dotZadodeduvDir() + QStringLiteral("/custom-pipelines.json"))
{
    // Both user lists are loaded synchronously, before any signal can be connected, so no changed
    // signal accompanies them.
    customTasks_ = readListFile<CustomTask>(customTasksPath_);
    customPipelines_ = readListFile<PipelineDef>(customPipelinesPath_);
    // Posted to the event loop so the fetch starts after construction, once callers have connected
    // to the changed signals.
    if (options_.syncAtStart)
        QTimer::singleShot(0, this, [this] { syncFromServer(); });
}

CustomTaskStore::~CustomTaskStore() = default;

QList<SystemTaskDef> CustomTaskStore::tasksOfCategory(const QString &category) const
{
    QList<SystemTaskDef> out;
    // Filters before sorting; stable_sort keeps the cloud's order among equal orders, so orders 3,
    // 1, 3 come out as 1, then both 3s as received.
    std::copy_if(systemTasks_.begin(), systemTasks_.end(), std::back_inserter(out),
                 [&category](const SystemTaskDef &task) { return task.category == category; });
    std::stable_sort(out.begin(), out.end(),
                     [](const SystemTaskDef &a, const SystemTaskDef &b) { return a.order < b.order; });
    return out;
}

QList<SystemTaskDef> CustomTaskStore::sourcePipelineTasks() const
{
    return tasksOfCategory(QStringLiteral("source_pipeline"));
}

QList<SystemTaskDef> CustomTaskStore::exportTasks() const
{
    return tasksOfCategory(QStringLiteral("platform_export"));
}

QList<SystemTaskDef> CustomTaskStore::utilityTasks() const
{
    return tasksOfCategory(QStringLiteral("utility"));
}

bool CustomTaskStore::setCustomTasks(QList<CustomTask> tasks)
{
    customTasks_ = std::move(tasks);
    emit customTasksChanged();
    return writeListFile(customTasksPath_, customTasks_);
}

bool CustomTaskStore::setCustomPipelines(QList<PipelineDef> pipelines)
{
    customPipelines_ = std::move(pipelines);
    emit customPipelinesChanged();
    return writeListFile(customPipelinesPath_, customPipelines_);
}

QFuture<void> CustomTaskStore::syncFromServer()
{
    const QString base = CloudBaseURL::value();
    const QString tasksUrl = base + QStringLiteral("/skills/tasks");
    const QString pipelinesUrl = base + QStringLiteral("/skills/pipelines");
    // The tasks are published before the pipelines are asked for.
    return whenReadyThen(QtConcurrent::run(fetch, tasksUrl), this,
                         [this, pipelinesUrl](const std::optional<QByteArray> &body) {
                             applyTasksReply(body);
                             // The outer continuation returns the pipelines future, and unwrap
                             // makes the returned future end only when that inner one does.
                             return whenReadyThen(
                                 QtConcurrent::run(fetch, pipelinesUrl), this,
                                 [this](const std::optional<QByteArray> &body) { applyPipelinesReply(body); });
                         })
        .unwrap();
}

void CustomTaskStore::applyTasksReply(const std::optional<QByteArray> &body)
{
    // A nothing from listFromReply leaves the list and emits no signal; an empty list replaces it
    // and does signal.
    if (auto tasks = listFromReply<SystemTaskDef>(body, QStringLiteral("tasks"))) {
        systemTasks_ = std::move(*tasks);
        emit systemTasksChanged();
    }
}

void CustomTaskStore::applyPipelinesReply(const std::optional<QByteArray> &body)
{
    if (auto pipelines = listFromReply<PipelineDef>(body, QStringLiteral("pipelines"))) {
        systemPipelines_ = std::move(*pipelines);
        emit systemPipelinesChanged();
    }
}

std::optional<SystemTaskDef> CustomTaskStore::findTask(const QString &name) const
{
    for (const SystemTaskDef &task : systemTasks_) {
        if (task.name == name)
            return task;
    }
    return std::nullopt;
}

void CustomTaskStore::runPipeline(const PipelineDef &pipeline)
{
    // A request to run while a pipeline runs is dropped without a log line.
    if (runningPipeline_)
        return;
    setRunningPipeline(pipeline.id);
    setCurrentStepIndex(0);
    pipelineLog_ = QStringLiteral("▶ 开始运行流水线: ") + pipeline.displayName + QStringLiteral("\n\n");
    emit pipelineLogChanged();

    auto run = std::make_shared<PipelineRun>();
    run->pipeline = pipeline;
    // Each run gets a fresh serial, so a loop left from an earlier, stopped run of the same
    // pipeline id fails isCurrent.
    run->serial = ++runSerial_;
    // The steps start from the event loop, after runPipeline has returned and its state signals
    // have gone out.
    QTimer::singleShot(0, this, [this, run] { runSteps(run); });
}

void CustomTaskStore::stopPipeline()
{
    // Clearing runningPipeline_ below makes the loop end at its next isCurrent check, without
    // logging that step's outcome.
    const QList<std::shared_ptr<RunningTask>> tasks = runner_.tasks();
    for (const auto &task : tasks) {
        if (task->isRunning())
            task->stop();
    }
    setRunningPipeline(std::nullopt);
    appendLog(QStringLiteral("\n[流水线已手动停止]\n"));
}

bool CustomTaskStore::isCurrent(const PipelineRun &run) const
{
    // Both must match: the id alone cannot tell two runs of one pipeline apart, and the serial
    // alone would keep a loop going after stopPipeline cleared the id.
    return runningPipeline_ == run.pipeline.id && run.serial == runSerial_;
}

bool CustomTaskStore::stepIsRunning(const PipelineRun &run) const
{
    const QString &name = run.pipeline.steps.at(run.index).task;
    const auto &tasks = runner_.tasks();
    // Any running task of the step's name counts, even one this pipeline did not start.
    const bool byName = std::any_of(tasks.begin(), tasks.end(), [&name](const auto &task) {
        return task->taskName() == name && task->isRunning();
    });
    // A run stopped from elsewhere is no longer "running" while its child may still be ending:
    // its exit status is what the step's outcome line reports.
    const bool ownChildLives = run.record && run.record->wasLaunched() && !run.record->exitStatus();
    return byName || ownChildLives;
}

void CustomTaskStore::runSteps(const std::shared_ptr<PipelineRun> &run)
{
    const QList<PipelineStep> &steps = run->pipeline.steps;
    const QString total = QString::number(steps.size());
    // A step whose task is not found is logged and skipped within this loop; a found one returns
    // from it, and waitForStep re-enters later. For the second of five steps named X the log reads
    // "[2/5] X...".
    while (run->index < steps.size()) {
        if (!isCurrent(*run))
            return;
        const PipelineStep &step = steps.at(run->index);
        setCurrentStepIndex(static_cast<int>(run->index));
        appendLog(QLatin1Char('[') + QString::number(run->index + 1) + QLatin1Char('/') + total + QStringLiteral("] ") +
                  step.task + QStringLiteral("...\n"));

        // The cloud's tasks first, then the user's own of that name.
        std::optional<LocalTaskDef> task;
        // A cloud task shadows a user task of the same name; among user tasks the first match
        // wins.
        if (const auto system = findTask(step.task)) {
            task = system->toLocalTaskDef();
        } else {
            const auto custom = std::find_if(customTasks_.begin(), customTasks_.end(),
                                             [&step](const CustomTask &t) { return t.name == step.task; });
            if (custom != customTasks_.end())
                task = custom->toLocalTaskDef();
        }
        if (!task) {
            appendLog(QStringLiteral("  ✗ 未找到任务: ") + step.task + QStringLiteral("\n\n"));
            ++run->index;
            continue;
        }

        run->record = runner_.run(*task, step.args);
        appendLog(QStringLiteral("  启动: ") + task->description + QLatin1Char('\n'));
        waitForStep(run);
        return;
    }
    // Reached once the index passes the last step; a pipeline with no steps logs its start and its
    // completion at once.
    appendLog(QString::fromUtf8(kCompletionLines));
    setRunningPipeline(std::nullopt);
}

void CustomTaskStore::waitForStep(const std::shared_ptr<PipelineRun> &run)
{
    if (!isCurrent(*run))
        return;
    // Polls every stepPollInterval, 2000 ms by default, until neither a same-named task nor this
    // step's own child is running.
    if (stepIsRunning(*run)) {
        QTimer::singleShot(options_.stepPollInterval, this, [this, run] { waitForStep(run); });
        return;
    }
    const RunningTask &record = *run->record;
    // A record that never launched is reported as not started, exit status 0 as done, and anything
    // else as failed with its code, or -1 when there is none.
    if (!record.wasLaunched())
        appendLog(QStringLiteral("  ✗ 未启动\n\n"));
    else if (record.exitStatus() == 0)
        appendLog(QStringLiteral("  ✓ 完成\n\n"));
    else
        appendLog(QStringLiteral("  ✗ 失败 (退出码: ") + QString::number(record.exitStatus().value_or(-1)) +
                  QStringLiteral(")\n\n"));
    // The finished record is released here; the next step that is found sets a new one.
    run->record.reset();
    ++run->index;
    runSteps(run);
}

void CustomTaskStore::appendLog(const QString &text)
{
    pipelineLog_ += text;
    emit pipelineLogChanged();
}

void CustomTaskStore::setRunningPipeline(std::optional<QString> id)
{
    // Setters emit only on a real change, so repeated calls with the same value stay silent.
    if (runningPipeline_ == id)
        return;
    runningPipeline_ = std::move(id);
    emit runningPipelineChanged();
}

void CustomTaskStore::setCurrentStepIndex(int index)
{
    if (currentStepIndex_ == index)
        return;
    currentStepIndex_ = index;
    emit currentStepIndexChanged();
}

} // namespace zd
