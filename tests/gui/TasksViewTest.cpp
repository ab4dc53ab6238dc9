/*
 * Tests the task screen through Qt Test and GoogleTest, covering the TasksState model and the
 * TasksView widgets built on it. The tests select built-in, cloud and user tasks and pipelines,
 * type option values, run scripts, and check the run rows, detail panes, logs and figures that
 * follow, plus the sheets that add user tasks and pipelines and the buttons that delete them.
 * Fixtures from test::GuiTest supply the runner `tasks`, `taskStore`, `l10n`, the fake `server`
 * and env(). Runs execute dist/peer.js, which test::makeTaskProject copies into a project folder;
 * the script's behaviour is picked by its --mode option or by a fake-mode file. Widgets are looked
 * up by object name, and the tests pump events or use waitUntil before asserting, because layouts
 * change from the event loop.
 */
#include "GuiTestSupport.h"

#include "gui/tasks/TaskDetailView.h"
#include "gui/tasks/TaskPanel.h"
#include "gui/tasks/TaskRowView.h"
#include "gui/tasks/TaskSheets.h"
#include "gui/tasks/TerminalText.h"
#include "gui/tasks/TasksView.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"
#include "support/Utf8.h"
#include "tasks/RunningTask.h"
#include "tasks/TaskScriptFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextLayout>

namespace zd {
namespace {

using test::FakeResponse;
using test::u8;
using test::waitUntil;
using Panel = TasksState::Panel;
using RunButton = TasksState::RunButton;

// .env text written into task projects; installBuiltIn relies on these keys being enough for the
// built-in 1688 scripts to start.
const QByteArray k1688Env = "MYSQL_PASSWORD=secret\nALIBABA_1688_USERNAME=u\n";
// The same text with two more keys appended. Tests that run their own or cloud tasks in project
// "proj" write this one.
const QByteArray kFullEnv = k1688Env + "AE_EMAIL=a@b\nETSY_API_KEY=k\n";

// Builds one option entry of a cloud task definition. The flag is "--" plus the name, and the
// description repeats the name; for example, option("mode") gives flag "--mode" with type
// "string".
QJsonObject option(const char *name, const char *type = "string")
{
    return {
        {"name", name}, {"flag", QStringLiteral("--") + QLatin1String(name)}, {"type", type}, {"description", name}};
}

// A cloud task running the stand-in script of project "proj".
QJsonObject cloudTask(const char *name, const char *displayName, const char *category, int order)
{
    // Every task built here runs dist/peer.js in "proj" and has a single "mode" option, so
    // pipeline steps can choose the script's behaviour through their args.
    return {{"name", name},
            {"type", "script"},
            {"category", category},
            {"displayName", u8(displayName)},
            {"description", "d"},
            {"script", "dist/peer.js"},
            {"projectDir", "proj"},
            {"order", order},
            {"options", QJsonArray{option("mode")}}};
}

// Builds a system pipeline definition whose steps call the named tasks in the given order. A null
// mode leaves that step's args empty, so the script falls back to the mode in its project's
// fake-mode file.
QJsonObject cloudPipeline(const char *id, const char *name, const char *displayName,
                          const std::vector<std::pair<const char *, const char *>> &steps)
{
    QJsonArray list;
    int n = 0;
    for (const auto &[task, mode] : steps) {
        QJsonObject args;
        if (mode)
            args.insert("mode", mode);
        // The counter is incremented before use, so the steps get ids "s1", "s2", … with no "s0".
        list.append(QJsonObject{{"id", QStringLiteral("s%1").arg(++n)}, {"task", task}, {"args", args}});
    }
    return {{"id", id},         {"name", name},      {"displayName", displayName},
            {"type", "system"}, {"description", ""}, {"steps", list}};
}

// Adds helpers for installing scripts, serving cloud definitions, and finding or clicking widgets
// by object name; the env() passed to each view comes from test::GuiTest.
class TasksViewTest : public test::GuiTest {
protected:
    // The root under the test home where task projects are created; installBuiltIn and release
    // build their paths from it.
    QString installDir() const { return homeFile(QStringLiteral("projects/zadodeduv")); }

    // The built-in script of that name, played by the stand-in script in `mode` (when it gets
    // no --mode), with a .env that the 1688 scripts accept.
    void installBuiltIn(const char *name, const char *mode = "hold")
    {
        // ASSERT_TRUE returns only from this helper, so a test that calls it with an unknown name
        // fails but keeps running.
        const std::optional<LocalTaskDef> task = findLocalTask(QString::fromLatin1(name));
        ASSERT_TRUE(task);
        // Creates the task's project folder with the .env text and returns its path, which is then
        // joined with the script path the built-in definition expects.
        const QString folder = test::makeTaskProject(installDir(), task->projectDir, k1688Env);
        const QString script = folder + QLatin1Char('/') + task->script;
        QDir().mkpath(QFileInfo(script).path());
        // QFile::copy does not overwrite an existing target, so any earlier copy is removed first.
        QFile::remove(script);
        ASSERT_TRUE(QFile::copy(folder + QStringLiteral("/dist/peer.js"), script));
        // The default mode read by the script when no --mode is passed; "hold" keeps the run alive
        // until release() is called.
        test::writeFile(folder + QStringLiteral("/fake-mode"), mode);
    }

    void serveCloud(const QJsonArray &cloudTasks, const QJsonArray &pipelines = {})
    {
        // Syncs the definitions through the fake server into taskStore. Tests call this before
        // they build the state or view that lists the entries.
        ASSERT_TRUE(test::syncCloudDefinitions(server, taskStore, cloudTasks, pipelines));
    }

    // Lets the hold scripts of a project end.
    void release(const char *project) { test::writeFile(installDir() + QLatin1Char('/') + project + "/release", ""); }

    // Clicks at (4, 4) rather than at the centre, then handles the events the click posted, so
    // later checks see its effects.
    static void click(QWidget *widget)
    {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, 4));
        QCoreApplication::processEvents();
    }

    // The visible widget of that name; widgets that a change adds are laid out and shown from
    // the event loop, so it waits for them.
    template <typename W = QWidget> static W *find(const QWidget *root, const QString &name)
    {
        // Each round starts again from nullptr and keeps the last visible match in findChildren
        // order. After 10 seconds without a match the helper returns nullptr, and the caller's
        // checks then fail.
        W *found = nullptr;
        waitUntil(
            [&] {
                QCoreApplication::processEvents();
                found = nullptr;
                for (W *widget : root->findChildren<W *>(name)) {
                    if (widget->isVisibleTo(root))
                        found = widget;
                }
                return found != nullptr;
            },
            10000);
        return found;
    }

    // Whether no widget of that name is shown once the events of the change are handled.
    static bool absent(const QWidget *root, const QString &name)
    {
        // A fixed number of rounds lets follow-up events posted by the change run before checking,
        // without waiting for a timeout to prove absence.
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
        const QList<QWidget *> widgets = root->findChildren<QWidget *>(name);
        // Widgets that exist but are hidden count as absent.
        return std::none_of(widgets.begin(), widgets.end(), [root](QWidget *w) { return w->isVisibleTo(root); });
    }

    // The panel keeps its run button state in the integer "look" property; casting it back lets
    // tests compare against RunButton values.
    static RunButton look(const TaskPanel *panel)
    {
        return static_cast<RunButton>(panel->runButton()->property("look").toInt());
    }
};

// Only exact known labels are translated. A label with a doubled space, the user's own text and
// the empty string pass through unchanged in English, and every label is unchanged in Chinese.
TEST_F(TasksViewTest, LabelsFollowTheLanguageOnlyForTheKnownChineseLabels)
{
    TasksState state(tasks, taskStore, l10n);
    const std::pair<const char *, const char *> rows[] = {
        {"图片检查", "Image Check"},  {"eBay 导入", "eBay Import"}, {"仅单款", "Single only"},
        {"eBay  导入", "eBay  导入"}, {"My own", "My own"},         {"", ""},
    };
    // The language is set back to Chinese on each row, so each English result starts from the same
    // state.
    for (const auto &[label, english] : rows) {
        l10n.setLang(QStringLiteral("zh"));
        EXPECT_EQ(state.tr(u8(label)), u8(label));
        l10n.setLang(QStringLiteral("en"));
        EXPECT_EQ(state.tr(u8(label)), u8(english)) << label;
    }
}

// The user's task "my-checker" has no built-in twin, while "shadow" reuses the built-in name
// task4-translate. The cloud pipeline and a user pipeline share the name "same".
TEST_F(TasksViewTest, TheSelectionGivesTheBuiltInScriptFirstThenTheUsersOwn)
{
    const CustomTask own{
        QStringLiteral("A1"),
        QStringLiteral("my-checker"),
        QStringLiteral("检查"),
        QStringLiteral("custom/scripts/c.js"),
        QStringLiteral("1688_scrapper"),
        {TaskOptionDef{QStringLiteral("n"), QStringLiteral("--n"), QStringLiteral("number"), QStringLiteral("数量")}}};
    const CustomTask shadow{QStringLiteral("A2"),   QStringLiteral("task4-translate"),
                            QStringLiteral("mine"), QStringLiteral("x.js"),
                            QStringLiteral("ebay"), {}};
    taskStore.setCustomTasks({own, shadow});
    serveCloud({cloudTask("cloud-only", "云", "utility", 1)},
               {cloudPipeline("P1", "same", "System", {{"cloud-only", nullptr}})});
    taskStore.setCustomPipelines({PipelineDef::create(QStringLiteral("same"), QString(), {})});

    TasksState state(tasks, taskStore, l10n);
    state.selectTask(QStringLiteral("my-checker"));
    // A user task's definition keeps its name, takes its project dir ("1688_scrapper") as the
    // category and its description as the display name, and turns each option definition into a
    // TaskOption.
    const LocalTaskDef expectedOwn{
        QStringLiteral("my-checker"),
        QStringLiteral("1688_scrapper"),
        u8("检查"),
        QStringLiteral("custom/scripts/c.js"),
        QStringLiteral("1688_scrapper"),
        {TaskOption{QStringLiteral("n"), QStringLiteral("--n"), QStringLiteral("number"), u8("数量")}}};
    EXPECT_EQ(state.currentLocalTask(), expectedOwn);
    state.selectTask(QStringLiteral("task4-translate"));
    // Selecting the shadowed name yields the built-in definition, not the user's "mine"/x.js
    // entry.
    EXPECT_EQ(state.currentLocalTask(), findLocalTask(QStringLiteral("task4-translate")));
    // A cloud task has no form; neither has a name that nothing has.
    for (const char *nothing : {"cloud-only", "gone", ""}) {
        state.selectTask(QString::fromLatin1(nothing));
        EXPECT_EQ(state.currentLocalTask(), std::nullopt) << nothing;
        EXPECT_EQ(state.panel(), Panel::Hint) << nothing;
    }
    // Pipelines by name, the cloud's first; an unknown one leaves the panel empty.
    state.selectPipeline(QStringLiteral("same"));
    EXPECT_EQ(state.panel(), Panel::PipelinePanel);
    // Both pipelines are named "same"; the cloud one, id P1, wins.
    EXPECT_EQ(state.selectedPipeline()->id, QStringLiteral("P1"));
    state.selectPipeline(QStringLiteral("missing"));
    // An unknown pipeline gives Panel::Nothing, unlike an unknown task, which gives Panel::Hint.
    EXPECT_EQ(state.panel(), Panel::Nothing);
}

// Only ebay-list is selected here, so the options set below are those of that built-in task.
TEST_F(TasksViewTest, OptionValuesAreWordsKeptAsTypedAndClearedOnlyByATaskButton)
{
    TasksState state(tasks, taskStore, l10n);
    state.selectTask(QStringLiteral("ebay-list"));
    // A value of only spaces is kept as typed, not trimmed away.
    state.setOptionText(QStringLiteral("category"), QStringLiteral("  "));
    state.setOptionText(QStringLiteral("product-id"), QStringLiteral("1\"; rm -rf ~ '"));
    state.setOptionText(QStringLiteral("limit"), QStringLiteral("3"));
    // Setting an empty text removes the key instead of storing "".
    state.setOptionText(QStringLiteral("limit"), QString());
    // A switch that is on is stored as "true"; one that is turned off, as single-only is,
    // disappears from the map.
    state.setOptionSwitch(QStringLiteral("dry-run"), true);
    state.setOptionSwitch(QStringLiteral("single-only"), true);
    state.setOptionSwitch(QStringLiteral("single-only"), false);
    const QMap<QString, QString> typed{{QStringLiteral("category"), QStringLiteral("  ")},
                                       {QStringLiteral("product-id"), QStringLiteral("1\"; rm -rf ~ '")},
                                       {QStringLiteral("dry-run"), QStringLiteral("true")}};
    // A value with quotes and shell characters is stored unchanged.
    EXPECT_EQ(state.taskArgs(), typed);
    // The words follow the task's option order: category, product-id, dry-run. The QMap alone
    // would sort them as category, dry-run, product-id. A value becomes one word after its flag,
    // and a switch gives only its flag. Because no shell is involved, the quoted text reaches the
    // script as a single argument.
    EXPECT_EQ(
        TaskRunner::commandWords(*state.currentLocalTask(), QStringLiteral("s.js"), state.taskArgs()),
        (QStringList{QStringLiteral("node"), QStringLiteral("s.js"), QStringLiteral("--category"), QStringLiteral("  "),
                     QStringLiteral("--product-id"), QStringLiteral("1\"; rm -rf ~ '"), QStringLiteral("--dry-run")}));
    // Choosing a pipeline keeps the typed values, but choosing a task, even the same one, clears
    // them.
    state.selectPipeline(QStringLiteral("p"));
    EXPECT_EQ(state.taskArgs(), typed);
    state.selectTask(QStringLiteral("ebay-list"));
    EXPECT_TRUE(state.taskArgs().isEmpty());
}

TEST_F(TasksViewTest, RunFromTheFormThenTheBrowserConflictAndAStopFromTheRunList)
{
    // Both scripts start in hold mode, so the first run stays alive for the conflict checks below.
    installBuiltIn("task1-discover");
    installBuiltIn("task2-scrape-details");
    serveCloud({cloudTask("task1-discover", "产品发现", "source_pipeline", 1),
                cloudTask("task2-scrape-details", "详情采集", "source_pipeline", 2)});
    TasksView view(env());
    view.resize(1100, 700);
    view.show();
    TaskPanel *panel = view.panel();
    EXPECT_EQ(panel->shown(), Panel::Hint);

    click(find(view.leftPane(), QStringLiteral("task:task1-discover")));
    ASSERT_EQ(panel->shown(), Panel::TaskForm);
    // Typed (an edit by hand, as an input method commits it).
    find<QLineEdit>(panel, QStringLiteral("option:category"))->insert(u8("女装 \"连衣裙\""));
    QTest::keyClicks(find<QLineEdit>(panel, QStringLiteral("option:limit")), QStringLiteral("5"));
    // Three clicks leave the box checked. The check between them shows that an unchecked switch is
    // dropped from the args, not stored as false.
    auto *blueOcean = find<QCheckBox>(panel, QStringLiteral("option:all-blue-ocean"));
    blueOcean->click();
    blueOcean->click();
    EXPECT_FALSE(view.state().taskArgs().contains(QStringLiteral("all-blue-ocean")));
    blueOcean->click();
    EXPECT_EQ(look(panel), RunButton::Run);
    EXPECT_EQ(panel->runButton()->text(), QStringLiteral("Run Task"));
    ASSERT_TRUE(panel->runButton()->isEnabled());

    panel->runButton()->click();
    ASSERT_EQ(tasks.tasks().size(), 1);
    const std::shared_ptr<RunningTask> run = tasks.tasks().first();
    // In this mode the script prints "ARGV " followed by its arguments as a JSON array; the test
    // waits for that line before matching it.
    ASSERT_TRUE(waitUntil([&] { return run->logOutput().contains(QStringLiteral("ARGV ")); }));
    // The Chinese value with embedded quotes arrives as one argument, with its quotes escaped only
    // by the JSON printing.
    EXPECT_TRUE(run->logOutput().contains(
        QStringLiteral(R"(ARGV ["--category","女装 \"连衣裙\"","--limit","5","--all-blue-ocean"])")))
        << run->logOutput().toStdString();
    // The new run's detail at once; the task's button brings the form back with the values of
    // the run, its button waiting for the run.
    ASSERT_EQ(panel->shown(), Panel::RunDetail);
    EXPECT_EQ(qobject_cast<TaskDetailView *>(panel->upper())->task(), run);
    click(find(view.leftPane(), QStringLiteral("task:task1-discover")));
    ASSERT_EQ(panel->shown(), Panel::TaskForm);
    // The form for the task that is running shows a disabled "Running..." button instead of
    // starting a second run.
    EXPECT_EQ(look(panel), RunButton::AlreadyRunning);
    EXPECT_FALSE(panel->runButton()->isEnabled());
    EXPECT_EQ(panel->runButton()->text(), QStringLiteral("Running..."));
    // The limit typed before the run is still in the field.
    EXPECT_EQ(find<QLineEdit>(panel, QStringLiteral("option:limit"))->text(), QStringLiteral("5"));

    // Another 1688 script waits for the browser.
    click(find(view.leftPane(), QStringLiteral("task:task2-scrape-details")));
    // Another script needing the browser waits for it; the button names the conflict and stays
    // disabled.
    EXPECT_EQ(look(panel), RunButton::BlockedByBrowser);
    EXPECT_FALSE(panel->runButton()->isEnabled());
    EXPECT_EQ(panel->runButton()->text(), QStringLiteral("Browser in use by another task"));

    // Stopped from the run list: both buttons are green again.
    click(find<QPushButton>(panel, QStringLiteral("stopRun")));
    ASSERT_TRUE(waitUntil([&] { return !run->isRunning(); }));
    EXPECT_EQ(look(panel), RunButton::Run);
    click(find(view.leftPane(), QStringLiteral("task:task1-discover")));
    EXPECT_EQ(look(panel), RunButton::Run);
    EXPECT_TRUE(panel->runButton()->isEnabled());
    // Choosing task1 after task2 starts its form empty, because selecting a task clears the typed
    // values.
    EXPECT_TRUE(view.state().taskArgs().isEmpty());
}

TEST_F(TasksViewTest, ARunThatNeverRanOrFailedIsShownFailedInItsRowAndDetail)
{
    // Each run started from the form of the seller's own task, in Chinese and then in English.
    test::makeTaskProject(installDir(), QStringLiteral("proj"), kFullEnv);
    // A second runner whose shell path points under the test home where nothing in this file
    // creates it, so starting a process fails. The two durations are passed as given.
    TaskRunner noShell(TaskRunner::Options{std::chrono::milliseconds(100), std::chrono::milliseconds(300),
                                           homeFile(QStringLiteral("no/zsh"))});
    const QList<TaskOptionDef> exitOptions{
        TaskOptionDef{QStringLiteral("mode"), QStringLiteral("--mode"), QStringLiteral("string"), QStringLiteral("m")},
        TaskOptionDef{QStringLiteral("code"), QStringLiteral("--code"), QStringLiteral("number"), QStringLiteral("c")}};
    // Each case names the runner to use, the script path, the exit code the script is asked for,
    // whether the run counts as failed, and a piece of text its log must contain.
    struct Case {
        const char *name;
        TaskRunner *runner;
        const char *script;
        const char *code;
        bool failed;
        const char *logHolds;
    };
    const Case cases[] = {
        {"refused: no script", &tasks, "dist/missing.js", "0", true, "错误: 脚本不存在 "},
        {"failed start", &noShell, "dist/peer.js", "0", true, "\n错误: "},
        {"non-zero exit", &tasks, "dist/peer.js", "3", true, "[任务结束 — 退出码: 3]"},
        {"zero exit", &tasks, "dist/peer.js", "0", false, "[任务结束 — 退出码: 0]"},
    };
    // The red cross that a failed row shows, rendered at the row mark's size, so the mark's pixmap
    // can be compared image to image.
    const QImage cross =
        Icons::symbol(QStringLiteral("xmark.circle.fill"), Style::color(Style::Color::Red)).pixmap(12, 12).toImage();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        l10n.setLang(QStringLiteral("zh"));
        taskStore.setCustomTasks({CustomTask{QStringLiteral("C1"), QStringLiteral("mine"), u8("我的任务"),
                                             QString::fromLatin1(c.script), QStringLiteral("proj"), exitOptions}});
        // The view gets the same environment as env(), apart from the runner, so the "failed
        // start" case runs through noShell.
        GuiEnvironment over = env();
        TasksView view(GuiEnvironment{over.auth, over.oauth, over.l10n, over.store, over.bridge, over.catalog,
                                      over.mainCategories, over.thumbnails, over.updates, over.models, *c.runner,
                                      over.taskStore, over.pipelineDB, over.selfHostedStores});
        view.resize(1100, 700);
        view.show();
        click(find(view.leftPane(), QStringLiteral("task:mine")));
        // In "exit" mode the script exits with the number given by --code; "3" gives a non-zero
        // exit and "0" a clean one.
        view.state().setOptionText(QStringLiteral("mode"), QStringLiteral("exit"));
        view.state().setOptionText(QStringLiteral("code"), QString::fromLatin1(c.code));
        view.panel()->runButton()->click();
        // removeFinished at the end of each case empties the runner's list, so first() is this
        // case's run.
        const std::shared_ptr<RunningTask> run = c.runner->tasks().first();
        ASSERT_TRUE(waitUntil([&] { return !run->isRunning(); }));
        EXPECT_TRUE(run->logOutput().contains(u8(c.logHolds))) << run->logOutput().toStdString();

        // The detail and the row are checked in both languages, so switching language must relabel
        // them without another selection.
        for (const char *lang : {"zh", "en"}) {
            SCOPED_TRACE(lang);
            l10n.setLang(QString::fromLatin1(lang));
            // The panel moves to the run's detail by itself after the run button is clicked.
            ASSERT_TRUE(waitUntil([&] { return view.panel()->shown() == Panel::RunDetail; }));
            auto *detail = qobject_cast<TaskDetailView *>(view.panel()->upper());
            ASSERT_TRUE(detail);
            EXPECT_EQ(detail->task(), run);
            // The detail shows the log with its terminal sequences removed.
            EXPECT_EQ(detail->logView()->toPlainText(), TerminalText::plain(run->logOutput()));
            TaskRowView *row = find<TaskRowView>(view.leftPane(), QStringLiteral("taskRow"));
            ASSERT_TRUE(row);
            const QString rowText = find<QLabel>(row, QStringLiteral("time"))->text();
            // The row shows the cross only for a failed run, compared pixel by pixel with the
            // rendered symbol.
            const bool crossed = find<QLabel>(row, QStringLiteral("mark"))->pixmap().toImage() == cross;
            if (c.failed) {
                const QString failedText = QLatin1String(lang) == "zh" ? u8("失败") : QStringLiteral("Failed");
                EXPECT_EQ(find<QLabel>(detail, QStringLiteral("failed"))->text(), failedText);
                EXPECT_TRUE(find<QLabel>(detail, QStringLiteral("failedMark")));
                EXPECT_TRUE(absent(detail, QStringLiteral("finished")));
                EXPECT_EQ(rowText, failedText);
                EXPECT_TRUE(crossed);
            } else {
                EXPECT_EQ(find<QLabel>(detail, QStringLiteral("finished"))->text(), u8("已完成"));
                EXPECT_TRUE(absent(detail, QStringLiteral("failed")));
                EXPECT_TRUE(absent(detail, QStringLiteral("failedMark")));
                EXPECT_EQ(rowText, u8("完成"));
                EXPECT_FALSE(crossed);
            }
        }
        // Clears this case's run, so the next case's first() and its single task row refer to the
        // new run.
        c.runner->removeFinished();
    }
}

TEST_F(TasksViewTest, AClickOnARunRowShowsItsDetailUntilATaskIsChosenAgain)
{
    test::makeTaskProject(installDir(), QStringLiteral("proj"), kFullEnv);
    const TaskOptionDef limit{QStringLiteral("limit"), QStringLiteral("--limit"), QStringLiteral("number"), u8("数量")};
    // "gone" points at a script that does not exist, so its run is refused; "done" runs the script
    // and ends.
    taskStore.setCustomTasks({CustomTask{QStringLiteral("C1"),
                                         QStringLiteral("gone"),
                                         u8("缺少的脚本"),
                                         QStringLiteral("dist/gone.js"),
                                         QStringLiteral("proj"),
                                         {limit}},
                              CustomTask{QStringLiteral("C2"),
                                         QStringLiteral("done"),
                                         u8("完成的任务"),
                                         QStringLiteral("dist/peer.js"),
                                         QStringLiteral("proj"),
                                         {limit}}});
    TasksView view(env());
    view.resize(1100, 700);
    view.show();
    TaskPanel *panel = view.panel();
    // Runs are started directly on the runner, bypassing the form, while the form's typed value is
    // checked later.
    const std::shared_ptr<RunningTask> refused = tasks.run(view.state().store().customTasks()[0].toLocalTaskDef(), {});
    const std::shared_ptr<RunningTask> ended = tasks.run(view.state().store().customTasks()[1].toLocalTaskDef(), {});
    ASSERT_TRUE(waitUntil([&] { return !ended->isRunning(); }));
    // Returns the run the panel's detail shows, or nullptr when the upper part is not a detail
    // view.
    const auto shownRun = [&] {
        QCoreApplication::processEvents();
        auto *detail = qobject_cast<TaskDetailView *>(panel->upper());
        return detail ? detail->task() : nullptr;
    };
    // Returns the visible left-pane row of that run, waiting for the list to add it; returns
    // nullptr when no such row appears in time.
    const auto leftRowOf = [&](const std::shared_ptr<RunningTask> &run) -> QWidget * {
        TaskRowView *found = nullptr;
        waitUntil([&] {
            QCoreApplication::processEvents();
            for (TaskRowView *row : view.leftPane()->findChildren<TaskRowView *>()) {
                if (row->task() == run && row->isVisibleTo(view.leftPane()))
                    found = row;
            }
            return found != nullptr;
        });
        return found;
    };

    // The form of a task with a value typed.
    click(find(view.leftPane(), QStringLiteral("task:done")));
    ASSERT_EQ(panel->shown(), Panel::TaskForm);
    // The typed value that must survive the visits to run details below.
    view.state().setOptionText(QStringLiteral("limit"), QStringLiteral("7"));

    // A row of the left list, then one of the panel's own list (newest first): each shows that
    // run and its log.
    click(leftRowOf(refused));
    ASSERT_TRUE(waitUntil([&] { return shownRun() == refused; }));
    EXPECT_EQ(view.state().selectedRunningTask(), refused->id());
    // A refused run's log starts with the error line naming the full script path under the install
    // dir.
    EXPECT_TRUE(qobject_cast<TaskDetailView *>(panel->upper())
                    ->logView()
                    ->toPlainText()
                    .startsWith(u8("错误: 脚本不存在 ") + installDir() + QStringLiteral("/proj/dist/gone.js\n")));
    QWidget *list = find(panel, QStringLiteral("runList"));
    ASSERT_TRUE(list);
    const QList<QWidget *> listRows = list->findChildren<QWidget *>(QStringLiteral("run"));
    // The panel's list shows both runs, newest first, so listRows[0] is `ended`.
    ASSERT_EQ(listRows.size(), 2);
    click(listRows[0]);
    ASSERT_TRUE(waitUntil([&] { return shownRun() == ended; }));
    EXPECT_EQ(qobject_cast<TaskDetailView *>(panel->upper())->logView()->toPlainText(),
              TerminalText::plain(ended->logOutput()));

    // The selected task brings its form back as it was; another task starts empty.
    click(find(view.leftPane(), QStringLiteral("task:done")));
    ASSERT_EQ(panel->shown(), Panel::TaskForm);
    // Returning to the selected task restores its form with the 7 typed before.
    EXPECT_EQ(find<QLineEdit>(panel, QStringLiteral("option:limit"))->text(), QStringLiteral("7"));
    click(leftRowOf(ended));
    ASSERT_TRUE(waitUntil([&] { return shownRun() == ended; }));
    // Choosing a different task starts its form with no values.
    click(find(view.leftPane(), QStringLiteral("task:gone")));
    ASSERT_EQ(panel->shown(), Panel::TaskForm);
    EXPECT_TRUE(view.state().taskArgs().isEmpty());
}

TEST_F(TasksViewTest, TheDetailAndTheRowAfterAStop)
{
    test::makeTaskProject(installDir(), QStringLiteral("proj"), kFullEnv);
    // Hold mode keeps the run alive until it is stopped.
    test::writeFile(installDir() + QStringLiteral("/proj/fake-mode"), "hold");
    TasksView view(env());
    view.show();
    const LocalTaskDef task{QStringLiteral("task4-translate-own"), QStringLiteral("ebay"), u8("我的翻译"),
                            QStringLiteral("dist/peer.js"),        QStringLiteral("proj"), {}};
    // A run started on the runner, not through the form, still switches the open view to that
    // run's detail.
    const std::shared_ptr<RunningTask> run = tasks.run(task, {});
    ASSERT_TRUE(waitUntil([&] { return run->logOutput().contains(QStringLiteral("ARGV")); }));
    ASSERT_EQ(view.panel()->shown(), Panel::RunDetail);
    auto *detail = qobject_cast<TaskDetailView *>(view.panel()->upper());
    ASSERT_TRUE(detail);
    EXPECT_TRUE(find<QPushButton>(detail, QStringLiteral("stop")));
    // While the run is alive the detail has a stop button and no "finished" label.
    EXPECT_TRUE(absent(detail, QStringLiteral("finished")));
    // The new run is the marked one.
    EXPECT_EQ(view.state().selectedRunningTask(), run->id());

    click(find<QPushButton>(detail, QStringLiteral("stop")));
    ASSERT_TRUE(waitUntil([&] { return !run->isRunning(); }));
    QCoreApplication::processEvents();
    // After the stop, the stop button is gone and the run is labelled finished, not failed.
    EXPECT_TRUE(absent(detail, QStringLiteral("stop")));
    EXPECT_EQ(find<QLabel>(detail, QStringLiteral("finished"))->text(), u8("已完成"));
    EXPECT_TRUE(detail->logView()->toPlainText().contains(u8("[任务已手动停止]")));
    // This run's output has no terminal sequences, so the shown text equals the raw log.
    EXPECT_EQ(detail->logView()->toPlainText(), run->logOutput());
    const auto stats = detail->shownStats();
    ASSERT_FALSE(stats.isEmpty());
    // The figures end with the log entry.
    EXPECT_EQ(stats.last().first, u8("日志"));

    ASSERT_TRUE(waitUntil([&] { return find<TaskRowView>(view.leftPane(), QStringLiteral("taskRow")) != nullptr; }));
    TaskRowView *row = find<TaskRowView>(view.leftPane(), QStringLiteral("taskRow"));
    // The run's row is selected, and its time label reads as done.
    EXPECT_TRUE(row->isSelected());
    EXPECT_EQ(find<QLabel>(row, QStringLiteral("time"))->text(), u8("完成"));
}

TEST_F(TasksViewTest, TheLogViewAppendsAndDropsLeadingLinesWhenTheLogIsCut)
{
    test::makeTaskProject(installDir(), QStringLiteral("proj"), kFullEnv);
    TasksView view(env());
    view.show();
    // 2,500 coloured lines of 100 characters in one go, then pieces of 400 lines: beyond the
    // log's cap, with colour sequences cut wherever the pipe and the flushes cut the output.
    const QString ack = homeFile(QStringLiteral("ack"));
    const auto word = [](const char *name) {
        return TaskOption{QLatin1String(name), QStringLiteral("--") + QLatin1String(name), QStringLiteral("string"),
                          QLatin1String(name)};
    };
    const LocalTaskDef task{QStringLiteral("paced"),
                            QStringLiteral("ebay"),
                            QStringLiteral("paced"),
                            QStringLiteral("dist/peer.js"),
                            QStringLiteral("proj"),
                            {word("mode"), word("pieces"), word("lines"), word("ack"), word("colour")}};
    const std::shared_ptr<RunningTask> run = tasks.run(task, {{QStringLiteral("mode"), QStringLiteral("paced")},
                                                              {QStringLiteral("pieces"), QStringLiteral("8")},
                                                              {QStringLiteral("lines"), QStringLiteral("400")},
                                                              {QStringLiteral("ack"), ack},
                                                              {QStringLiteral("colour"), QStringLiteral("yes")}});
    QCoreApplication::processEvents();
    auto *detail = qobject_cast<TaskDetailView *>(view.panel()->upper());
    ASSERT_TRUE(detail);
    TaskLogView *shownLog = detail->logView();
    const QString truncation = QString::fromLatin1(RunningTask::kTruncationLine);
    // Each round waits for the piece's marker line, lets the view take in the new output, checks
    // it, then writes the ack so the script prints the next piece.
    for (int piece = 1; piece <= 8; ++piece) {
        ASSERT_TRUE(waitUntil([&] { return run->logOutput().contains(QStringLiteral("PIECE %1\n").arg(piece)); }));
        QCoreApplication::processEvents();
        const QString shown = shownLog->toPlainText();
        const QString log = run->logOutput();
        const QString plain = TerminalText::plain(log);
        // The same tail as the log without its sequences, and no more than the log holds.
        EXPECT_FALSE(shown.contains(QChar(0x1b))) << piece;
        // Only a 1000-character tail is compared, because the view and the log may drop different
        // amounts from the front.
        EXPECT_TRUE(shown.endsWith(plain.right(1000))) << piece;
        EXPECT_LE(shown.size(), plain.size()) << piece;
        // Once the log has been cut, it starts with the truncation line, and the view's first
        // block must show that same line.
        if (log.startsWith(truncation)) {
            EXPECT_EQ(shownLog->document()->firstBlock().text() + QLatin1Char('\n'), truncation);
            // 200 characters allows the view to hold at most one line less than the log without
            // sequences.
            EXPECT_GE(shown.size(), plain.size() - 200) << piece; // at most a line less
        }
        test::writeFile(ack, QByteArray::number(piece));
    }
    // The run has ended once it has an exit status; the final check compares a longer
    // 2000-character tail.
    ASSERT_TRUE(waitUntil([&] { return run->exitStatus().has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(run->logOutput().startsWith(truncation));
    EXPECT_TRUE(shownLog->toPlainText().endsWith(TerminalText::plain(run->logOutput()).right(2000)));
    // Every numbered line after the truncation line shows its number in its colour and the rest
    // in the view's own.
    int checked = 0;
    // The loop starts at the block after the first, skipping the truncation line.
    for (QTextBlock block = shownLog->document()->firstBlock().next(); block.isValid(); block = block.next()) {
        bool numbered = false;
        // A numbered line is six digits, a space and 83 more characters, 90 in all; any other
        // block is skipped.
        const int n = block.text().left(6).toInt(&numbered);
        if (!numbered || block.text().size() != 6 + 1 + 83)
            continue;
        const QTextLayout::FormatRange first = block.textFormats().value(0);
        EXPECT_EQ(first.length, 6) << block.text().toStdString();
        EXPECT_EQ(first.format.foreground().color(), shownLog->terminalColour(n % 8)) << n;
        EXPECT_FALSE(block.textFormats().value(1).format.hasProperty(QTextFormat::ForegroundBrush)) << n;
        ++checked;
    }
    // More than 1000 checked lines ensures the loop did not pass by finding almost nothing.
    EXPECT_GT(checked, 1000);
}

TEST_F(TasksViewTest, TheLogShowsTheScriptsColoursAndTheFiguresCountItsRawLines)
{
    test::makeTaskProject(installDir(), QStringLiteral("proj"), kFullEnv);
    TasksView view(env());
    view.show();
    const LocalTaskDef task{QStringLiteral("task1-discover-own"),
                            QStringLiteral("ebay"),
                            u8("我的发现"),
                            QStringLiteral("dist/peer.js"),
                            QStringLiteral("proj"),
                            {TaskOption{QStringLiteral("mode"), QStringLiteral("--mode"), QStringLiteral("string"),
                                        QStringLiteral("mode")}}};
    // In "coloured" mode the script prints lines with colour and bold sequences, an error line,
    // progress and page figures.
    const std::shared_ptr<RunningTask> run = tasks.run(task, {{QStringLiteral("mode"), QStringLiteral("coloured")}});
    // Waits until the output reports page 5, so every figure the test reads has been printed.
    ASSERT_TRUE(waitUntil([&] { return run->logOutput().contains(QStringLiteral("\"page\":5")); }));
    QCoreApplication::processEvents();
    auto *detail = qobject_cast<TaskDetailView *>(view.panel()->upper());
    ASSERT_TRUE(detail);

    // The stored log keeps what the script printed; the figures count its red error line.
    EXPECT_TRUE(run->logOutput().contains(QStringLiteral("\x1b[31merror: detail page timed out")));
    const auto stats = detail->shownStats();
    // The figures count one error line and report 5 pages.
    EXPECT_TRUE(stats.contains(std::pair(u8("错误"), QStringLiteral("1")))) << stats.size();
    EXPECT_TRUE(stats.contains(std::pair(u8("翻页"), QStringLiteral("5"))));

    const QString shown = detail->logView()->toPlainText();
    EXPECT_FALSE(shown.contains(QChar(0x1b)));
    // A sequence that ends with a BEL (0x07) is removed whole, not left as visible text.
    EXPECT_FALSE(shown.contains(QStringLiteral("task1-discover\x07")));
    // The progress line shows as a line of its own.
    EXPECT_TRUE(shown.contains(u8("\n进度 60%\n")));
    // Each coloured piece in its colour (red, bold, grey), the rest of its line in the view's own.
    const auto formatOf = [&](const QString &text) {
        const QTextCursor found = detail->logView()->document()->find(text);
        EXPECT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor inside(found);
        inside.setPosition(found.selectionStart() + 1);
        return inside.charFormat();
    };
    // Terminal colour index 1 is the red used by the script's error sequence.
    const QColor red = detail->logView()->terminalColour(1);
    EXPECT_EQ(formatOf(QStringLiteral("error: detail page timed out")).foreground().color(), red);
    EXPECT_EQ(formatOf(QStringLiteral("[discover]")).fontWeight(), QFont::Bold);
    EXPECT_FALSE(formatOf(u8(" 开始采集")).hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(formatOf(u8("女装")).foreground().color(), detail->logView()->terminalColour(6));
    // Index 8 is the grey used for the stack line.
    EXPECT_EQ(formatOf(QStringLiteral("at fetchDetail")).foreground().color(), detail->logView()->terminalColour(8));
    // Checks that the colours for indexes 1 and 2 differ, so the equality with red above could not
    // pass by accident.
    EXPECT_NE(red, detail->logView()->terminalColour(2));
    // Stops the run so it does not outlive the test.
    run->stop();
}

TEST_F(TasksViewTest, ATwoStepPipelineRunsShowsItsStepAndStops)
{
    test::makeTaskProject(installDir(), QStringLiteral("proj"), kFullEnv);
    serveCloud({cloudTask("step-a", "第一步", "utility", 1), cloudTask("step-b", "第二步", "utility", 2)},
               {cloudPipeline("P1", "two-steps", "Two Steps", {{"step-a", "hold"}, {"step-b", "argv"}})});
    TasksView view(env());
    view.resize(1100, 700);
    view.show();
    TaskPanel *panel = view.panel();
    click(find(view.leftPane(), QStringLiteral("pipeline:P1")));
    ASSERT_EQ(panel->shown(), Panel::PipelinePanel);
    QStringList steps;
    for (QLabel *step : panel->upper()->findChildren<QLabel *>(QStringLiteral("step")))
        steps << step->text();
    // The pipeline panel lists its steps by task name.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("step-a"), QStringLiteral("step-b")}));

    find<QPushButton>(panel, QStringLiteral("runPipeline"))->click();
    ASSERT_TRUE(waitUntil([&] { return panel->shown() == Panel::RunningPipeline; }));
    // Waits until exactly one task runs, meaning the first step has started.
    ASSERT_TRUE(waitUntil([&] { return tasks.runningCount() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(find<QLabel>(panel, QStringLiteral("stepCount"))->text(), QStringLiteral("Step 1/2"));
    auto *log = find<QPlainTextEdit>(panel, QStringLiteral("pipelineLog"));
    EXPECT_TRUE(log->toPlainText().contains(QStringLiteral("[1/2] step-a...")));
    EXPECT_TRUE(log->toPlainText().contains(u8("启动: 第一步")));
    // Every pipeline's run button waits while one runs.
    EXPECT_FALSE(
        find<QPushButton>(find(view.leftPane(), QStringLiteral("pipeline:P1")), QStringLiteral("run"))->isEnabled());

    find<QPushButton>(panel, QStringLiteral("stopPipeline"))->click();
    QCoreApplication::processEvents();
    // Stopping returns the panel to the pipeline's description and logs a manual-stop line.
    EXPECT_EQ(panel->shown(), Panel::PipelinePanel);
    EXPECT_TRUE(taskStore.pipelineLog().contains(u8("[流水线已手动停止]")));
    ASSERT_TRUE(waitUntil([&] { return tasks.runningCount() == 0; }));
    // Step B never started, so its name is absent from the pipeline log.
    EXPECT_FALSE(taskStore.pipelineLog().contains(QStringLiteral("step-b")));
}

TEST_F(TasksViewTest, AUsersOwnTaskRunsAsAPipelineStep)
{
    test::makeTaskProject(installDir(), QStringLiteral("proj"), kFullEnv);
    // The user's task runs the test script in "proj"; the pipeline below refers to it by name.
    taskStore.setCustomTasks({CustomTask{QStringLiteral("C1"),
                                         QStringLiteral("my-step"),
                                         QStringLiteral("mine"),
                                         QStringLiteral("dist/peer.js"),
                                         QStringLiteral("proj"),
                                         {}}});
    PipelineDef pipeline = PipelineDef::create(QStringLiteral("Mine"), QString(),
                                               {PipelineStep{QStringLiteral("S"), QStringLiteral("my-step"), {}}});
    taskStore.setCustomPipelines({pipeline});
    TasksView view(env());
    view.show();
    click(find<QPushButton>(find(view.leftPane(), QStringLiteral("pipeline:") + pipeline.id), QStringLiteral("run")));
    // The pipeline has finished once the store reports none running.
    ASSERT_TRUE(waitUntil([&] { return !taskStore.runningPipeline(); }));
    EXPECT_TRUE(taskStore.pipelineLog().contains(u8("  ✓ 完成\n"))) << taskStore.pipelineLog().toStdString();
    // A finished pipeline's log ends with the store's completion lines.
    EXPECT_TRUE(taskStore.pipelineLog().endsWith(QString::fromUtf8(CustomTaskStore::kCompletionLines)));
    ASSERT_EQ(tasks.tasks().size(), 1);
    // The step started exactly one run, under the user task's name.
    EXPECT_EQ(tasks.tasks().first()->taskName(), QStringLiteral("my-step"));
}

TEST_F(TasksViewTest, TheCustomTaskSheet)
{
    const QString file = homeFile(QStringLiteral(".zadodeduv/custom-tasks.json"));
    {
        AddCustomTaskSheet sheet(taskStore);
        // The script field starts with its directory prefix, and the project picker starts on
        // 1688_scrapper.
        EXPECT_EQ(sheet.scriptField()->text(), QStringLiteral("custom/scripts/"));
        EXPECT_EQ(sheet.projectPicker()->currentText(), QStringLiteral("1688_scrapper"));
        // The fields that "添加" waits for carry the red mark, the picker none.
        QList<std::pair<QString, bool>> captions;
        for (const QWidget *caption : sheet.findChildren<QWidget *>(QStringLiteral("caption")))
            captions.append({caption->findChild<QLabel *>()->text(),
                             caption->findChild<QLabel *>(QStringLiteral("required")) != nullptr});
        // Three captions carry the "required" mark; the project picker has none.
        EXPECT_EQ(captions, (QList<std::pair<QString, bool>>{{u8("任务名称"), true},
                                                             {u8("描述"), true},
                                                             {u8("脚本路径 (相对于项目目录)"), true},
                                                             {u8("所属项目"), false}}));
        struct Step {
            QLineEdit *field;
            const char *text;
            bool enabled;
        };
        // The add button needs a non-empty name, description and script. The prefilled script
        // prefix counts as non-empty, and a name of one space also counts, because nothing is
        // trimmed. Clearing the description disables the button again.
        const Step steps[] = {
            {sheet.nameField(), "checker", false}, {sheet.descriptionField(), "检查价格", true},
            {sheet.scriptField(), "", false},      {sheet.scriptField(), "c.js", true},
            {sheet.nameField(), " ", true},        {sheet.descriptionField(), "", false},
        };
        EXPECT_FALSE(sheet.addButton()->isEnabled());
        for (const Step &step : steps) {
            step.field->setText(u8(step.text));
            EXPECT_EQ(sheet.addButton()->isEnabled(), step.enabled) << step.text;
        }
        // Cancelling writes no file and adds no task.
        sheet.cancelButton()->click();
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(taskStore.customTasks().isEmpty());
    }
    const CustomTask earlier{QStringLiteral("E"),    QStringLiteral("e"),    QStringLiteral("e"),
                             QStringLiteral("e.js"), QStringLiteral("ebay"), {}};
    taskStore.setCustomTasks({earlier});
    AddCustomTaskSheet sheet(taskStore);
    // The second sheet does not keep the values from the cancelled one.
    EXPECT_EQ(sheet.nameField()->text(), QString()); // a new sheet starts over
    sheet.nameField()->setText(QStringLiteral(" my-checker "));
    sheet.descriptionField()->setText(u8("检查 \"价格\""));
    sheet.scriptField()->setText(QStringLiteral("custom/scripts/c.js"));
    // Index 3 of the project picker is etsy, as the written projectDir below shows.
    sheet.projectPicker()->setCurrentIndex(3);
    sheet.addButton()->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);

    // The file holds the existing task first and the new one after it.
    const QJsonArray written = QJsonDocument::fromJson(test::readFile(file)).array();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].toObject(), earlier.toJson());
    const QJsonObject added = written[1].toObject();
    // The new task's id has the form of an upper-case UUID.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\z"))
                    .match(added["id"].toString())
                    .hasMatch())
        << added["id"].toString().toStdString();
    // The name is stored with its surrounding spaces.
    EXPECT_EQ(added["name"], QStringLiteral(" my-checker "));
    EXPECT_EQ(added["description"], u8("检查 \"价格\""));
    EXPECT_EQ(added["script"], QStringLiteral("custom/scripts/c.js"));
    EXPECT_EQ(added["projectDir"], QStringLiteral("etsy"));
    EXPECT_EQ(added["options"], QJsonArray());
    EXPECT_EQ(taskStore.customTasks().last().toJson(), added);
}

TEST_F(TasksViewTest, ThePipelineSheet)
{
    serveCloud({cloudTask("step-a", "第一步", "utility", 1)});
    taskStore.setCustomTasks({CustomTask{QStringLiteral("C1"),
                                         QStringLiteral("my-step"),
                                         QStringLiteral("mine"),
                                         QStringLiteral("x.js"),
                                         QStringLiteral("proj"),
                                         {}}});
    const QString file = homeFile(QStringLiteral(".zadodeduv/custom-pipelines.json"));
    {
        // A step is added and then the sheet is cancelled; neither the file nor the store may
        // change.
        AddPipelineSheet sheet(taskStore);
        sheet.nameField()->setText(QStringLiteral("Cancelled"));
        sheet.taskPicker()->setCurrentIndex(1);
        sheet.addStepButton()->click();
        sheet.cancelButton()->click();
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(taskStore.customPipelines().isEmpty());
    }
    AddPipelineSheet sheet(taskStore);
    QStringList entries;
    for (int i = 0; i < sheet.taskPicker()->count(); ++i)
        entries << sheet.taskPicker()->itemText(i);
    // The picker starts with a placeholder entry, then cloud tasks by display name, then user
    // tasks by name.
    EXPECT_EQ(entries, (QStringList{u8("选择任务..."), u8("第一步"), QStringLiteral("my-step")}));
    EXPECT_FALSE(sheet.addStepButton()->isEnabled());
    EXPECT_FALSE(sheet.createButton()->isEnabled());

    // The same task may be added twice, and each add resets the picker to the placeholder, so the
    // add button waits for a new choice.
    for (int entry : {1, 1, 2}) {
        sheet.taskPicker()->setCurrentIndex(entry);
        ASSERT_TRUE(sheet.addStepButton()->isEnabled());
        sheet.addStepButton()->click();
        EXPECT_EQ(sheet.taskPicker()->currentIndex(), 0);
    }
    EXPECT_EQ(sheet.shownSteps(),
              (QList<std::pair<QString, QString>>{{QStringLiteral("1."), u8("第一步")},
                                                  {QStringLiteral("2."), u8("第一步")},
                                                  {QStringLiteral("3."), QStringLiteral("my-step")}}));
    // Steps for the same task still get distinct ids.
    EXPECT_NE(sheet.steps()[0].id, sheet.steps()[1].id);
    EXPECT_FALSE(sheet.createButton()->isEnabled()); // steps, no name
    // Removing the first step renumbers the rest from "1.".
    sheet.removeButton(0)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.shownSteps(),
              (QList<std::pair<QString, QString>>{{QStringLiteral("1."), u8("第一步")},
                                                  {QStringLiteral("2."), QStringLiteral("my-step")}}));
    sheet.nameField()->setText(QStringLiteral("My Flow 2"));
    ASSERT_TRUE(sheet.createButton()->isEnabled());
    sheet.createButton()->click();

    const QJsonArray written = QJsonDocument::fromJson(test::readFile(file)).array();
    ASSERT_EQ(written.size(), 1);
    const PipelineDef pipeline = PipelineDef::fromJson(written[0]);
    // The name is derived from the display name: "My Flow 2" becomes "my-flow-2", lowercased with
    // spaces turned into hyphens.
    EXPECT_EQ(pipeline.name, QStringLiteral("my-flow-2"));
    EXPECT_EQ(pipeline.displayName, QStringLiteral("My Flow 2"));
    EXPECT_EQ(pipeline.type, QStringLiteral("custom"));
    ASSERT_EQ(pipeline.steps.size(), 2);
    // Steps store task names, not the display names the sheet shows.
    EXPECT_EQ(pipeline.steps[0].task, QStringLiteral("step-a"));
    EXPECT_EQ(pipeline.steps[1].task, QStringLiteral("my-step"));
    EXPECT_TRUE(pipeline.steps[0].args.isEmpty());
    EXPECT_EQ(taskStore.customPipelines(), QList<PipelineDef>{pipeline});
}

TEST_F(TasksViewTest, DeleteButtonsRewriteTheFilesAndLeaveTheSelection)
{
    const PipelineDef first = PipelineDef::create(QStringLiteral("First"), QString(), {});
    const PipelineDef second = PipelineDef::create(QStringLiteral("Second"), QString(), {});
    taskStore.setCustomPipelines({first, second});
    taskStore.setCustomTasks({CustomTask{QStringLiteral("C1"),
                                         QStringLiteral("mine"),
                                         QStringLiteral("desc"),
                                         QStringLiteral("x.js"),
                                         QStringLiteral("proj"),
                                         {}}});
    TasksView view(env());
    view.show();
    click(find(view.leftPane(), QStringLiteral("task:mine")));
    // The delete button is found among the siblings of the named row's widget, under the row's
    // parent.
    const auto trashOf = [&](const QString &rowName) {
        return find<QPushButton>(find(view.leftPane(), rowName)->parentWidget(), QStringLiteral("delete"));
    };
    trashOf(QStringLiteral("task:mine"))->click();
    QCoreApplication::processEvents();
    // Deleting the only user task rewrites the file as an empty JSON array.
    EXPECT_EQ(test::readFile(homeFile(QStringLiteral(".zadodeduv/custom-tasks.json"))), "[]");
    // The deleted task stays selected in the state, while the panel falls back to the hint.
    EXPECT_EQ(view.state().selectedTask(), QStringLiteral("mine"));
    EXPECT_EQ(view.panel()->shown(), Panel::Hint);

    const auto pipelineFile = [&] {
        return QJsonDocument::fromJson(test::readFile(homeFile(QStringLiteral(".zadodeduv/custom-pipelines.json"))))
            .array();
    };
    // Both pipeline rows share one parent, so their two delete buttons are found together; the
    // first belongs to "First".
    const QList<QPushButton *> trashes = find(view.leftPane(), QStringLiteral("pipeline:") + first.id)
                                             ->parentWidget()
                                             ->findChildren<QPushButton *>(QStringLiteral("delete"));
    ASSERT_EQ(trashes.size(), 2);
    trashes[0]->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(pipelineFile(), QJsonArray{second.toJson()});
    // The deleted pipeline's row no longer shows, and the file keeps only "Second".
    EXPECT_TRUE(absent(view.leftPane(), QStringLiteral("pipeline:") + first.id));
}

} // namespace
} // namespace zd
