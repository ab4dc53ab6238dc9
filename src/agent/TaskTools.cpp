/*
 * Implements three agent tools: running a task, managing custom tasks, and managing pipelines. All
 * three are registered as one group that shares a TaskToolServices. runTask first looks the name
 * up among the registry's macros and runs a match to its end on the calling thread; otherwise it
 * starts a local script through the runner and watches it for up to scriptPeek. The runner and
 * store are fetched on the application thread. Each read or read-modify-write of the store's lists
 * runs as one blocking call on the store's own thread.
 */
#include "agent/TaskTools.h"

#include "core/Error.h"
#include "core/WhenReady.h"
#include "core/json/Json.h"
#include "core/text/Text.h"
#include "tasks/CustomTaskStore.h"
#include "tasks/LocalTaskDef.h"
#include "tasks/TaskError.h"
#include "tasks/TaskRegistry.h"
#include "tasks/TaskRunner.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace zd {

namespace {

// Graphemes of output shown from the start of the log when the script is still running after the
// peek.
constexpr qsizetype kRunningHead = 2000;
// Graphemes shown from the end of the log once the script has finished, so the latest output
// survives a long log.
constexpr qsizetype kFinishedTail = 15000;

// Project given to a new custom task when the call names none.
const QString kDefaultProject = QStringLiteral("1688_scrapper");

// The program's runner and store are made on first use; asked for on the application's thread,
// they are made there.
TaskRunner &runnerOf(const TaskToolServices &services)
{
    return *blockingCallOn(QCoreApplication::instance(), [&] { return &services.runner(); });
}

CustomTaskStore &storeOf(const TaskToolServices &services)
{
    return *blockingCallOn(QCoreApplication::instance(), [&] { return &services.store(); });
}

// Arguments for a macro: texts, booleans and numbers as themselves (integral numbers as
// qlonglong, 5.0 included); arrays, objects and null as compact JSON.
QVariantMap macroArguments(const QJsonObject &args)
{
    QVariantMap out;
    for (auto it = args.begin(); it != args.end(); ++it) {
        const QJsonValue value = it.value();
        // For example, {"n":5,"tags":["a"]} gives n as a number and tags as the text ["a"].
        if (value.isString() || value.isBool() || value.isDouble())
            out.insert(it.key(), json::toVariant(value));
        else
            out.insert(it.key(), QString::fromUtf8(json::compact(value)));
    }
    return out;
}

// Arguments for a script: every value as text, false left out (the runner sets a boolean
// option only for "true").
QMap<QString, QString> scriptArguments(const QJsonObject &args)
{
    QMap<QString, QString> out;
    for (auto it = args.begin(); it != args.end(); ++it) {
        // For example, {"dry":false,"limit":3} passes only limit.
        if (it.value().isBool() && !it.value().toBool())
            continue;
        out.insert(it.key(), json::valueText(it.value()));
    }
    return out;
}

QString runMacro(const TaskMacro &macro, const QString &name, const QJsonObject &args)
{
    // Stays empty when a non-standard exception is caught or an exception describes itself as
    // empty text; both end as "unknown error".
    QString failure;
    try {
        // To its end: the tool gives a macro no time limit and no stop.
        const TaskResult result = macro.run(macroArguments(args), TaskProgressFn(), std::stop_token());
        return QStringLiteral("✅ ") + name + QStringLiteral(": ") + result.summary + QStringLiteral("\nProcessed: ") +
               QString::number(result.succeeded) + QStringLiteral(" succeeded, ") + QString::number(result.failed) +
               QStringLiteral(" failed.");
    } catch (const TaskError &e) {
        failure = e.description();
    } catch (const std::exception &e) {
        failure = userText(e);
    } catch (...) {
    }
    if (failure.isEmpty())
        failure = QStringLiteral("unknown error");
    return QStringLiteral("❌ ") + name + QStringLiteral(" failed: ") + failure;
}

// Starts the script and watches it until it ended, the peek is over or the call is stopped.
QString runScript(const TaskToolServices &services, const LocalTaskDef &task, const QJsonObject &args,
                  const ToolCall &call)
{
    // runAndWait yields the log so far and whether the script was still running when the peek
    // ended or the call's stop was asked for.
    const auto [log, running] =
        runnerOf(services).runAndWait(task, scriptArguments(args), services.scriptPeek, call.stop);
    // A running script shows its first output, and a finished one shows its last.
    if (running)
        return QStringLiteral("Task '") + task.description +
               QStringLiteral("' started successfully. It's running in the Tasks tab with live output.\n\n"
                              "Initial output:\n") +
               text::graphemePrefix(log, kRunningHead);
    return QStringLiteral("Task '") + task.description + QStringLiteral("' completed.\n\n") +
           text::graphemeSuffix(log, kFinishedTail);
}

QString runTask(const TaskToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const std::optional<QString> name = args.text(QStringLiteral("task_name"));
    // A call without task_name gets this error text instead of an exception.
    if (!name)
        return QStringLiteral("Error: Missing task_name");
    // Without "args" an empty ToolArgs stands in, so the task runs with no arguments.
    const QJsonObject taskArgs = args.object(QStringLiteral("args")).value_or(ToolArgs()).json();
    // A registry macro wins over a local script of the same name.
    if (const std::shared_ptr<const TaskMacro> macro = services.registry->get(*name))
        return runMacro(*macro, *name, taskArgs);
    const std::optional<LocalTaskDef> script = findLocalTask(*name);
    if (!script)
        return QStringLiteral("Error: Unknown task '") + *name + QLatin1Char('\'');
    return runScript(services, *script, taskArgs, call);
}

// Removes every record with the id of the first one that `found` accepts; false when none does.
template <typename Record, typename Found> bool removeFirstFound(QList<Record> &records, Found found)
{
    // For example, given [a(id 1, "x"), b(id 2, "x"), c(id 1, "y")] with `found` matching "x", a
    // is first, so a and c go and b stays.
    const auto first = std::find_if(records.cbegin(), records.cend(), found);
    if (first == records.cend())
        return false;
    // Copied because `first` points into the list that removeIf then changes.
    const QString id = first->id;
    records.removeIf([&](const Record &record) { return record.id == id; });
    return true;
}

QString missingName()
{
    return QStringLiteral("Error: Missing name");
}

QString systemTaskLines(const QList<SystemTaskDef> &tasks)
{
    QString out;
    for (const SystemTaskDef &task : tasks)
        out += QStringLiteral("  ") + QString::number(task.order) + QStringLiteral(". ") + task.name +
               QStringLiteral(" — ") + task.displayName + QStringLiteral(": ") + task.description + QLatin1Char('\n');
    return out;
}

QString allTasksText(const CustomTaskStore &store)
{
    // The three system groups are always listed, even when empty; the custom section only appears
    // when there is at least one custom task.
    QString out = QStringLiteral("=== System Tasks (系统任务) ===\n\nSource Pipeline (采集流水线):\n") +
                  systemTaskLines(store.sourcePipelineTasks()) + QStringLiteral("\nPlatform Export (平台上架):\n") +
                  systemTaskLines(store.exportTasks()) + QStringLiteral("\nUtilities (工具):\n") +
                  systemTaskLines(store.utilityTasks());
    if (!store.customTasks().isEmpty()) {
        out += QStringLiteral("\n=== Custom Tasks (自定义任务) ===\n");
        for (const CustomTask &task : store.customTasks())
            out += QStringLiteral("  - ") + task.name + QStringLiteral(": ") + task.description + QLatin1Char('\n');
    }
    return out;
}

QString manageCustomTask(const TaskToolServices &services, const ToolArgs &args, const ToolCall &)
{
    // A missing action becomes empty text and falls through to the unknown-action error.
    const QString action = args.text(QStringLiteral("action")).value_or(QString());
    const std::optional<QString> name = args.text(QStringLiteral("name"));
    if (action == QLatin1String("create")) {
        const std::optional<QString> description = args.text(QStringLiteral("description"));
        const std::optional<QString> script = args.text(QStringLiteral("script"));
        if (!name || !description || !script)
            return QStringLiteral("Error: Missing name/description/script");
        // Each created task gets a fresh id; an existing task with the same name is not checked
        // for, so create can add a second one.
        const CustomTask task{text::newUuid(),
                              *name,
                              *description,
                              *script,
                              args.text(QStringLiteral("project")).value_or(kDefaultProject),
                              {}};
        CustomTaskStore &store = storeOf(services);
        // The copy, append and write happen in one call on the store's thread, so no other call
        // queued there runs between them.
        blockingCallOn(&store, [&] {
            QList<CustomTask> tasks = store.customTasks();
            tasks.append(task);
            store.setCustomTasks(std::move(tasks));
        });
        return QStringLiteral("Custom task '") + *name +
               QStringLiteral("' created. It's now available in the Tasks tab under '自定义任务'.");
    }
    if (action == QLatin1String("delete")) {
        if (!name)
            return missingName();
        CustomTaskStore &store = storeOf(services);
        blockingCallOn(&store, [&] {
            QList<CustomTask> tasks = store.customTasks();
            // The list is only written back when something matched; the reply below says "deleted"
            // either way.
            if (removeFirstFound(tasks, [&](const CustomTask &task) { return task.name == *name; }))
                store.setCustomTasks(std::move(tasks));
        });
        return QStringLiteral("Custom task '") + *name + QStringLiteral("' deleted.");
    }
    if (action == QLatin1String("list")) {
        CustomTaskStore &store = storeOf(services);
        // The list is copied out of the store's thread and formatted here.
        const QList<CustomTask> tasks = blockingCallOn(&store, [&] { return store.customTasks(); });
        if (tasks.isEmpty())
            return QStringLiteral("No custom tasks yet.");
        QStringList lines;
        for (const CustomTask &task : tasks)
            lines.append(QStringLiteral("- ") + task.name + QStringLiteral(": ") + task.description +
                         QStringLiteral(" (") + task.script + QLatin1Char(')'));
        return QStringLiteral("Custom tasks:\n") + lines.join(QLatin1Char('\n'));
    }
    if (action == QLatin1String("list_all")) {
        CustomTaskStore &store = storeOf(services);
        // The whole text is built on the store's thread, since it reads several of the store's
        // lists.
        return blockingCallOn(&store, [&] { return allTasksText(store); });
    }
    return QStringLiteral("Error: Unknown action '") + action +
           QStringLiteral("'. Use: create, delete, list, list_all");
}

QString stepNames(const PipelineDef &pipeline)
{
    QStringList names;
    for (const PipelineStep &step : pipeline.steps)
        names.append(step.task);
    return names.join(QStringLiteral(" → "));
}

bool isNamed(const PipelineDef &pipeline, const QString &name)
{
    // A pipeline answers to either its display name or its name.
    return pipeline.displayName == name || pipeline.name == name;
}

QString pipelineLines(const QList<PipelineDef> &pipelines)
{
    QString out;
    for (const PipelineDef &pipeline : pipelines)
        out += QStringLiteral("- ") + pipeline.displayName + QStringLiteral(": ") + stepNames(pipeline) +
               QLatin1Char('\n');
    return out;
}

QString managePipeline(const TaskToolServices &services, const ToolArgs &args, const ToolCall &)
{
    const QString action = args.text(QStringLiteral("action")).value_or(QString());
    const std::optional<QString> name = args.text(QStringLiteral("name"));
    if (action == QLatin1String("create")) {
        const std::optional<QString> description = args.text(QStringLiteral("description"));
        // Steps come as a list of task names, one new step each, in the order given.
        const std::optional<QStringList> steps = args.texts(QStringLiteral("steps"));
        if (!name || !description || !steps)
            return QStringLiteral("Error: Missing name/description/steps");
        QList<PipelineStep> pipelineSteps;
        for (const QString &task : *steps)
            pipelineSteps.append(PipelineStep{text::newUuid(), task, {}});
        const PipelineDef pipeline = PipelineDef::create(*name, *description, std::move(pipelineSteps));
        CustomTaskStore &store = storeOf(services);
        blockingCallOn(&store, [&] {
            QList<PipelineDef> pipelines = store.customPipelines();
            pipelines.append(pipeline);
            store.setCustomPipelines(std::move(pipelines));
        });
        return QStringLiteral("Pipeline '") + *name + QStringLiteral("' created with ") +
               QString::number(steps->size()) + QStringLiteral(" steps: ") + stepNames(pipeline) +
               QStringLiteral(". Available in the Tasks tab.");
    }
    if (action == QLatin1String("delete")) {
        if (!name)
            return missingName();
        CustomTaskStore &store = storeOf(services);
        blockingCallOn(&store, [&] {
            QList<PipelineDef> pipelines = store.customPipelines();
            // Deletion matches either name, and removes every pipeline sharing the first match's
            // id.
            if (removeFirstFound(pipelines, [&](const PipelineDef &pipeline) { return isNamed(pipeline, *name); }))
                store.setCustomPipelines(std::move(pipelines));
        });
        return QStringLiteral("Pipeline '") + *name + QStringLiteral("' deleted.");
    }
    if (action == QLatin1String("list")) {
        CustomTaskStore &store = storeOf(services);
        return blockingCallOn(&store, [&] {
            // Taken by reference, which is only used inside this call on the store's thread.
            const QList<PipelineDef> &custom = store.customPipelines();
            return QStringLiteral("System pipelines:\n") + pipelineLines(store.systemPipelines()) +
                   QStringLiteral("\nCustom pipelines:\n") +
                   (custom.isEmpty() ? QStringLiteral("(none)\n") : pipelineLines(custom));
        });
    }
    if (action == QLatin1String("run")) {
        if (!name)
            return missingName();
        CustomTaskStore &store = storeOf(services);
        const bool found = blockingCallOn(&store, [&] {
            // System pipelines are searched before custom ones, and the first name match is run,
            // so a custom pipeline sharing a system pipeline's name is never run this way.
            for (const QList<PipelineDef> *pipelines : {&store.systemPipelines(), &store.customPipelines()}) {
                for (const PipelineDef &pipeline : *pipelines) {
                    if (isNamed(pipeline, *name)) {
                        const PipelineDef chosen = pipeline; // the store's lists may change meanwhile
                        store.runPipeline(chosen);
                        return true;
                    }
                }
            }
            return false;
        });
        // Found is true once runPipeline has been called for a match.
        if (!found)
            return QStringLiteral("Error: Pipeline '") + *name + QStringLiteral("' not found");
        return QStringLiteral("Pipeline '") + *name + QStringLiteral("' started. Check the Tasks tab for progress.");
    }
    return QStringLiteral("Error: Unknown action '") + action + QStringLiteral("'. Use: create, delete, list, run");
}

} // namespace

// Uses the shared registry, passes the runner and store as accessors so they are made on first
// use, and watches scripts for 3000 ms before answering.
TaskToolServices TaskToolServices::standard()
{
    return {&TaskRegistry::shared(), &TaskRunner::shared, &CustomTaskStore::shared, std::chrono::milliseconds(3000)};
}

void addTaskTools(ToolTable &table, TaskToolServices services)
{
    // Each of the three handlers is called with these services, the parsed arguments and the call.
    table.addGroup(
        std::move(services),
        {{"run_task", runTask}, {"manage_custom_task", manageCustomTask}, {"manage_pipeline", managePipeline}});
}

} // namespace zd
