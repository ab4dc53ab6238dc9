/*
 * Holds the Tasks screen's selection and derives, from it and from the runner and store, what the
 * right panel and run button show. Selection changes emit changed, and option edits emit
 * taskArgsChanged. panel, detailRun and runButton recompute from the runner's and store's current
 * contents on every call. The only thing kept between calls is the run count, used to notice added
 * or removed runs. A one-second timer runs only while some run is running.
 */
#include "gui/tasks/TasksState.h"

#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "tasks/CustomTaskStore.h"
#include "tasks/TaskRunner.h"

#include <algorithm>

namespace zd {

namespace {

template <typename List, typename Pred> auto firstWhere(const List &list, Pred pred)
{
    // Returns a copy of the first match, or nullopt, so callers own the value they get.
    const auto it = std::find_if(list.begin(), list.end(), pred);
    return it == list.end() ? std::nullopt : std::optional(*it);
}

} // namespace

TasksState::TasksState(TaskRunner &runner, CustomTaskStore &store, L10n &l10n, QObject *parent)
    : QObject(parent), runner_(runner), store_(store), l10n_(l10n), runCount_(runner.tasks().size())
{
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &TasksState::secondTick);
    connect(&runner_, &TaskRunner::tasksChanged, this, &TasksState::runnerChanged);
    // All six store signals simply forward to changed.
    for (auto signal : {&CustomTaskStore::systemTasksChanged, &CustomTaskStore::customTasksChanged,
                        &CustomTaskStore::systemPipelinesChanged, &CustomTaskStore::customPipelinesChanged,
                        &CustomTaskStore::runningPipelineChanged, &CustomTaskStore::currentStepIndexChanged})
        connect(&store_, signal, this, &TasksState::changed);
    connect(&l10n_, &L10n::langChanged, this, &TasksState::changed);
    // If a run is already running at construction, the tick starts now rather than waiting for the
    // runner's next change.
    if (runner_.runningCount() > 0)
        ticker_.start();
}

void TasksState::runnerChanged()
{
    // A new run or a removal marks the newest run; an emptied list leaves the mark as it was.
    const qsizetype count = runner_.tasks().size();
    // Example: going from 2 runs to 3 marks tasks.first(). Going from 3 to 3 as one finishes keeps
    // the mark. Going from 3 to 0 keeps it too.
    if (count != runCount_ && count > 0)
        selectedRunningTask_ = runner_.tasks().first()->id();
    runCount_ = count;
    if (runner_.runningCount() > 0) {
        // The isActive check avoids restarting a running timer, which would reset its one-second
        // phase.
        if (!ticker_.isActive())
            ticker_.start();
    } else {
        ticker_.stop();
    }
    emit changed();
}

bool TasksState::isExpanded(Section section) const
{
    // The section is cast to an index into the four-entry expanded_ array, one entry per
    // enumerator; all start expanded.
    return expanded_[static_cast<int>(section)];
}

void TasksState::selectTask(const QString &name)
{
    // Example: after running "A" its detail shows; clicking "A" keeps the option values. Clicking
    // "B", or clicking "A" while its form is already shown, clears them.
    const bool backToForm = showsChosenRun_ && name == selectedTask_;
    showsChosenRun_ = false;
    selectedTask_ = name;
    if (!backToForm) {
        taskArgs_.clear();
        emit taskArgsChanged();
    }
    emit changed();
}

void TasksState::selectPipeline(const QString &name)
{
    showsChosenRun_ = false;
    selectedTask_ = QString::fromLatin1(kPipelinePrefix) + name;
    emit changed();
}

void TasksState::selectRun(const QString &id)
{
    selectedRunningTask_ = id;
    // Setting this flag lets chosenRun return the run, so panel shows its detail ahead of the
    // form.
    showsChosenRun_ = true;
    emit changed();
}

void TasksState::toggle(Section section)
{
    bool &flag = expanded_[static_cast<int>(section)];
    flag = !flag;
    emit changed();
}

void TasksState::setOptionText(const QString &name, const QString &text)
{
    // Removing on empty text means a key is either absent or holds non-empty text, never "".
    if (text.isEmpty())
        taskArgs_.remove(name);
    else
        taskArgs_.insert(name, text);
    emit taskArgsChanged();
}

void TasksState::setOptionSwitch(const QString &name, bool on)
{
    // Off goes through the empty-text path, so the key is removed.
    setOptionText(name, on ? QStringLiteral("true") : QString());
}

QString TasksState::tr(const QString &label) const
{
    if (l10n_.lang() == QStringLiteral("zh"))
        return label;
    // In any language other than "zh", a label with no English entry falls back to itself.
    return FixedTexts::taskLabelsEN().value(label, label);
}

std::optional<LocalTaskDef> TasksState::currentLocalTask() const
{
    // Built-in scripts are searched first, so a user task that shares a built-in's name is never
    // the one returned.
    if (auto task = findLocalTask(selectedTask_))
        return task;
    if (auto custom = firstWhere(store_.customTasks(), [this](const CustomTask &t) { return t.name == selectedTask_; }))
        return custom->toLocalTaskDef();
    return std::nullopt;
}

std::optional<PipelineDef> TasksState::selectedPipeline() const
{
    const QString prefix = QString::fromLatin1(kPipelinePrefix);
    if (!selectedTask_.startsWith(prefix))
        return std::nullopt;
    // Example: "pipeline:daily" is looked up by the name "daily".
    const QString name = selectedTask_.mid(prefix.size());
    const auto named = [&name](const PipelineDef &p) { return p.name == name; };
    if (auto pipeline = firstWhere(store_.systemPipelines(), named))
        return pipeline;
    return firstWhere(store_.customPipelines(), named);
}

std::optional<PipelineDef> TasksState::runningPipeline() const
{
    const std::optional<QString> &id = store_.runningPipeline();
    if (!id)
        return std::nullopt;
    // An id found in neither list gives nothing, and panel falls through to its later cases.
    const auto withId = [&id](const PipelineDef &p) { return p.id == *id; };
    if (auto pipeline = firstWhere(store_.systemPipelines(), withId))
        return pipeline;
    return firstWhere(store_.customPipelines(), withId);
}

TasksState::Panel TasksState::panel() const
{
    // Order decides the panel. A running pipeline beats everything. A chosen run beats the form. A
    // pipeline selection with no match gives Nothing rather than the hint.
    if (runningPipeline())
        return Panel::RunningPipeline;
    if (chosenRun())
        return Panel::RunDetail;
    if (currentLocalTask())
        return Panel::TaskForm;
    if (selectedTask_.startsWith(QString::fromLatin1(kPipelinePrefix)))
        return selectedPipeline() ? Panel::PipelinePanel : Panel::Nothing;
    return runner_.tasks().isEmpty() ? Panel::Hint : Panel::RunDetail;
}

std::shared_ptr<RunningTask> TasksState::chosenRun() const
{
    // A marked id whose run is no longer in the runner's list gives nullptr.
    if (!showsChosenRun_ || !selectedRunningTask_)
        return nullptr;
    const auto &tasks = runner_.tasks();
    const auto chosen =
        std::find_if(tasks.begin(), tasks.end(), [this](const auto &t) { return t->id() == *selectedRunningTask_; });
    return chosen != tasks.end() ? *chosen : nullptr;
}

std::shared_ptr<RunningTask> TasksState::detailRun() const
{
    if (auto chosen = chosenRun())
        return chosen;
    const auto &tasks = runner_.tasks();
    if (tasks.isEmpty())
        return nullptr;
    // The list is searched in order, so the first running run found is taken; with none running,
    // the first run is.
    const auto running = std::find_if(tasks.begin(), tasks.end(), [](const auto &t) { return t->isRunning(); });
    return running != tasks.end() ? *running : tasks.first();
}

bool TasksState::isRunningTaskNamed(const QString &name) const
{
    const auto &tasks = runner_.tasks();
    return std::any_of(tasks.begin(), tasks.end(),
                       [&name](const auto &t) { return t->isRunning() && t->taskName() == name; });
}

TasksState::RunButton TasksState::runButton() const
{
    const std::optional<LocalTaskDef> task = currentLocalTask();
    // A run of the selected name is checked first, so a 1688 script that is running itself reports
    // AlreadyRunning, not BlockedByBrowser.
    if (isRunningTaskNamed(selectedTask_))
        return RunButton::AlreadyRunning;
    // The 1688 scripts share one browser: the first running record that is a 1688 script
    // blocks every other.
    if (task && task->platform == QStringLiteral("1688")) {
        // Example: the selection is a 1688 script, and a different 1688 script is running, so the
        // result is BlockedByBrowser.
        for (const auto &record : runner_.tasks()) {
            if (!record->isRunning())
                continue;
            const std::optional<LocalTaskDef> row = findLocalTask(record->taskName());
            if (row && row->platform == QStringLiteral("1688"))
                return RunButton::BlockedByBrowser;
        }
    }
    return RunButton::Run;
}

void TasksState::runTask()
{
    const std::optional<LocalTaskDef> task = currentLocalTask();
    // Rechecking the button state makes a call while blocked or already running start nothing.
    if (!task || runButton() != RunButton::Run)
        return;
    // Whatever became of it (refused, failed to start, running), the seller sees it at once.
    selectRun(runner_.run(*task, taskArgs_)->id());
}

void TasksState::runPipeline(const PipelineDef &pipeline)
{
    // Pipelines are started and stopped through the store, not through the runner.
    store_.runPipeline(pipeline);
}

void TasksState::stopPipeline()
{
    store_.stopPipeline();
}

void TasksState::clearFinished()
{
    runner_.removeFinished();
}

void TasksState::deleteCustomTask(const QString &id)
{
    QList<CustomTask> tasks = store_.customTasks();
    // A copy is filtered by id and written back; an unknown id writes the list back unchanged.
    tasks.removeIf([&id](const CustomTask &t) { return t.id == id; });
    store_.setCustomTasks(std::move(tasks));
}

void TasksState::deleteCustomPipeline(const QString &id)
{
    QList<PipelineDef> pipelines = store_.customPipelines();
    pipelines.removeIf([&id](const PipelineDef &p) { return p.id == id; });
    store_.setCustomPipelines(std::move(pipelines));
}

} // namespace zd
