/*
 * Fills the tasks area. The upper part is chosen by TasksState's panel: a task's option form, a
 * pipeline's steps, the running pipeline's progress, one run in detail, a hint or nothing. Below
 * it sits a compact list of the runner's runs. Each TasksState::changed signal calls refresh,
 * which rebuilds the upper part only when its key changes and otherwise updates the run button and
 * pipeline widgets in place, then schedules the run list to be rebuilt after the current event.
 * Pointers to widgets inside the upper part are reset on each rebuild, and the update methods skip
 * those the current part lacks.
 */
#include "gui/tasks/TaskPanel.h"

#include "core/l10n/L10n.h"
#include "gui/tasks/TaskDetailView.h"
#include "gui/tasks/TasksWidgets.h"
#include "gui/widgets/Controls.h"
#include "tasks/CustomTaskStore.h"
#include "tasks/RunningTask.h"
#include "tasks/TaskRunner.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zd {

namespace {

using Controls::divider;
using tasksui::boldLabel;

// The content resizes with the area, and no frame is drawn, so it sits flush with the panel.
QScrollArea *scrolling(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

// A run of the compact list: a click marks it.
class RunRow : public QWidget {
public:
    // The row holds a share of its run, so the id can be read at click time.
    RunRow(TasksState &state, std::shared_ptr<RunningTask> task) : state_(state), task_(std::move(task))
    {
        setObjectName(QStringLiteral("run"));
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Only a left click selects the run; the event is still passed on to QWidget's own
        // handling.
        if (event->button() == Qt::LeftButton)
            state_.selectRun(task_->id());
        QWidget::mousePressEvent(event);
    }

private:
    TasksState &state_;
    std::shared_ptr<RunningTask> task_;
};

} // namespace

TaskPanel::TaskPanel(TasksState &state, QWidget *parent) : QWidget(parent), state_(state)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(12, 12, 12, 12);
    column_->setSpacing(0);
    // The store's pipeline log changes on its own schedule, apart from TasksState's changes, so it
    // gets its own route to updateRunningPipeline.
    connect(&state_, &TasksState::changed, this, &TaskPanel::refresh);
    connect(&state_.store(), &CustomTaskStore::pipelineLogChanged, this, &TaskPanel::updateRunningPipeline);
    refresh();
}

void TaskPanel::refresh()
{
    // What the upper area shows, and which one: a new key builds it anew.
    const TasksState::Panel panel = state_.panel();
    // The key joins the panel's number, "|", the language and the id of what the panel shows.
    // Another language or another selected task gives a new key and a rebuild; the same key keeps
    // the widgets, and with them typed text and scroll positions.
    QString key = QString::number(static_cast<int>(panel)) + QLatin1Char('|') + state_.l10n().lang();
    switch (panel) {
    case TasksState::Panel::RunningPipeline:
        // These are dereferenced without a check, so TasksState must have a running pipeline, or a
        // detail run further down, whenever it reports the matching panel.
        key += state_.runningPipeline()->id;
        break;
    case TasksState::Panel::TaskForm:
    case TasksState::Panel::PipelinePanel:
        key += state_.selectedTask();
        break;
    case TasksState::Panel::RunDetail:
        key += state_.detailRun()->id();
        break;
    case TasksState::Panel::Nothing:
    case TasksState::Panel::Hint:
        break;
    }
    // upper_ is null only before the first build.
    if (!upper_ || key != shownKey_) {
        shownKey_ = key;
        shown_ = panel;
        buildUpper();
    }
    // These also run right after a rebuild, because the run button is built with no text and the
    // step count empty.
    updateRunButton();
    updateRunningPipeline();
    if (pipelineRun_)
        pipelineRun_->setEnabled(!state_.store().runningPipeline());
    // The run list follows after the current event: a stop button must not delete itself.
    if (!runsScheduled_) {
        runsScheduled_ = true;
        QMetaObject::invokeMethod(this, &TaskPanel::renderRuns, Qt::QueuedConnection);
    }
}

void TaskPanel::buildUpper()
{
    if (upper_) {
        // It is deleted later rather than now, because the refresh may come from a signal of a
        // widget inside the old part, such as a click. It is hidden at once so it never shows in
        // the meantime.
        column_->removeWidget(upper_);
        upper_->hide();
        upper_->deleteLater();
    }
    // These point into the old part. Each build method sets only the ones it creates, and the rest
    // stay null so the update methods return early.
    runButton_ = nullptr;
    pipelineRun_ = nullptr;
    stepCount_ = nullptr;
    pipelineLog_ = nullptr;
    switch (shown_) {
    case TasksState::Panel::RunningPipeline:
        upper_ = buildRunningPipeline(*state_.runningPipeline());
        break;
    case TasksState::Panel::TaskForm:
        upper_ = scrolling(buildForm(*state_.currentLocalTask()));
        break;
    case TasksState::Panel::PipelinePanel:
        upper_ = scrolling(buildPipeline(*state_.selectedPipeline()));
        break;
    case TasksState::Panel::Nothing:
        upper_ = new QWidget;
        break;
    case TasksState::Panel::Hint:
        upper_ = buildHint();
        break;
    case TasksState::Panel::RunDetail:
        upper_ = new TaskDetailView(state_.detailRun(), state_);
        break;
    }
    upper_->setObjectName(QStringLiteral("upper"));
    // At index 0 with stretch 1, the upper part stays above the run list and takes the spare
    // height.
    column_->insertWidget(0, upper_, 1);
}

QWidget *TaskPanel::buildRunningPipeline(const PipelineDef &pipeline)
{
    const L10n &l10n = state_.l10n();
    auto *view = new QWidget;
    auto *column = new QVBoxLayout(view);
    column->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->addWidget(boldLabel(l10n.t(QStringLiteral("tasks.pipeline_label")) + QLatin1Char(' ') + pipeline.displayName,
                              Style::Text::Title2));
    head->addStretch(1);
    auto *stop = new QPushButton(l10n.t(QStringLiteral("tasks.stop")));
    stop->setObjectName(QStringLiteral("stopPipeline"));
    Style::setTextColor(stop, Style::color(Style::Color::Red));
    connect(stop, &QPushButton::clicked, this, [this] { state_.stopPipeline(); });
    head->addWidget(stop);
    column->addLayout(head);
    // Filled by updateRunningPipeline, which refresh calls right after the build.
    stepCount_ = Style::label(QString(), Style::Text::Caption, Style::Color::Secondary);
    stepCount_->setObjectName(QStringLiteral("stepCount"));
    column->addWidget(stepCount_);
    column->addWidget(divider());
    pipelineLog_ = new QPlainTextEdit;
    pipelineLog_->setObjectName(QStringLiteral("pipelineLog"));
    pipelineLog_->setReadOnly(true);
    pipelineLog_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    pipelineLog_->setFont(Style::font(Style::Text::CaptionMono));
    pipelineLog_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border: none; border-radius: 8px; padding: 8px; }")
            .arg(Style::blend(Style::color(Style::Color::Secondary), palette().color(QPalette::Base), 0.05).name()));
    column->addWidget(pipelineLog_, 1);
    return view;
}

void TaskPanel::updateRunningPipeline()
{
    // stepCount_ exists only while the running-pipeline part is shown; otherwise the store's log
    // signal changes nothing here.
    if (!stepCount_)
        return;
    const std::optional<PipelineDef> pipeline = state_.runningPipeline();
    if (!pipeline)
        return; // the panel changes with the next state change
    const CustomTaskStore &store = state_.store();
    // Steps are shown counted from 1: currentStepIndex 0 of a three-step pipeline reads "1/3".
    stepCount_->setText(state_.l10n().t(QStringLiteral("tasks.step_count")) + QLatin1Char(' ') +
                        QString::number(store.currentStepIndex() + 1) + QLatin1Char('/') +
                        QString::number(pipeline->steps.size()));
    // The pipeline's log is short (a line or two per step); it does not scroll by itself.
    if (pipelineLog_->toPlainText() != store.pipelineLog()) {
        // The scroll position is saved before the text is replaced and put back after it.
        const int at = pipelineLog_->verticalScrollBar()->value();
        pipelineLog_->setPlainText(store.pipelineLog());
        pipelineLog_->verticalScrollBar()->setValue(at);
    }
}

QWidget *TaskPanel::buildForm(const LocalTaskDef &task)
{
    const L10n &l10n = state_.l10n();
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setSpacing(12);
    column->addWidget(boldLabel(state_.tr(task.description), Style::Text::Title2));
    column->addWidget(Style::label(task.name, Style::Text::CaptionMono, Style::Color::Secondary));
    if (!task.options.isEmpty()) {
        column->addWidget(divider());
        column->addWidget(Style::label(l10n.t(QStringLiteral("tasks.params")), Style::Text::Headline));
        for (const TaskOption &option : task.options) {
            auto *block = new QVBoxLayout;
            block->setSpacing(4);
            block->addWidget(Style::label(state_.tr(option.description), Style::Text::Subheadline));
            const QString value = state_.taskArgs().value(option.name);
            // Only options of type "boolean" become a check box; every other type gets a text
            // field.
            if (option.type == QStringLiteral("boolean")) {
                auto *toggle = new QCheckBox(option.name);
                toggle->setObjectName(QStringLiteral("option:") + option.name);
                // The box is checked only when the stored value is exactly "true".
                toggle->setChecked(value == QStringLiteral("true"));
                connect(toggle, &QCheckBox::toggled, this,
                        [this, name = option.name](bool on) { state_.setOptionSwitch(name, on); });
                block->addWidget(toggle);
            } else {
                auto *field = new QLineEdit(value);
                field->setObjectName(QStringLiteral("option:") + option.name);
                field->setPlaceholderText(option.flag);
                // textEdited fires on the user's edits and not on text set by code, so filling the
                // field from the state does not write back to it.
                connect(field, &QLineEdit::textEdited, this,
                        [this, name = option.name](const QString &text) { state_.setOptionText(name, text); });
                block->addWidget(field);
            }
            column->addLayout(block);
        }
    }
    column->addWidget(divider());
    // Built with no text; updateRunButton, called from refresh after the build, gives it its look.
    runButton_ = tasksui::prominentButton(QStringLiteral("play.fill"), QString(), Style::Color::Green);
    runButton_->setObjectName(QStringLiteral("runTask"));
    connect(runButton_, &QPushButton::clicked, this, [this] { state_.runTask(); });
    column->addWidget(runButton_);
    column->addStretch(1);
    return form;
}

void TaskPanel::updateRunButton()
{
    if (!runButton_)
        return;
    struct Look {
        const char *key;
        const char *symbol;
        Style::Color color;
    };
    // Indexed by TasksState::RunButton's value, so the entries must follow that enum's order.
    static const Look looks[] = {
        {"tasks.run_task", "play.fill", Style::Color::Green},
        {"tasks.running_state", "clock.fill", Style::Color::Orange},
        {"tasks.browser_conflict", "exclamationmark.triangle", Style::Color::Yellow},
    };
    const TasksState::RunButton state = state_.runButton();
    const Look &look = looks[static_cast<int>(state)];
    // A throwaway button supplies the icon, text and style. Copying them onto runButton_ keeps the
    // button in place along with its click connection, and fresh is deleted straight after.
    QPushButton *fresh = tasksui::prominentButton(QString::fromLatin1(look.symbol),
                                                  state_.l10n().t(QString::fromLatin1(look.key)), look.color);
    // The look of a fresh button, kept on the one in place.
    runButton_->setIcon(fresh->icon());
    runButton_->setText(fresh->text());
    runButton_->setStyleSheet(fresh->styleSheet());
    runButton_->setProperty("look", static_cast<int>(state));
    // The button is clickable only in the Run state.
    runButton_->setEnabled(state == TasksState::RunButton::Run);
    delete fresh;
}

QWidget *TaskPanel::buildPipeline(const PipelineDef &pipeline)
{
    const L10n &l10n = state_.l10n();
    auto *view = new QWidget;
    auto *column = new QVBoxLayout(view);
    column->setSpacing(12);
    column->addWidget(boldLabel(pipeline.displayName, Style::Text::Title2));
    if (!pipeline.description.isEmpty())
        column->addWidget(Style::label(pipeline.description, Style::Text::Subheadline, Style::Color::Secondary));
    column->addWidget(divider());
    column->addWidget(Style::label(l10n.t(QStringLiteral("tasks.steps")), Style::Text::Headline));
    const QColor circle = Style::blend(Style::color(Style::Color::Blue), palette().color(QPalette::Window), 0.15);
    for (int i = 0; i < pipeline.steps.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel *number = boldLabel(QString::number(i + 1), Style::Text::Caption);
        // A 24 by 24 label with a 12-pixel radius draws as a round badge behind the number.
        number->setFixedSize(24, 24);
        number->setAlignment(Qt::AlignCenter);
        number->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 12px; }").arg(circle.name()));
        row->addWidget(number);
        QLabel *task = Style::label(pipeline.steps[i].task, Style::Text::CaptionMono);
        task->setFont(Style::font(Style::Text::CaptionMono));
        task->setObjectName(QStringLiteral("step"));
        row->addWidget(task);
        row->addStretch(1);
        column->addLayout(row);
    }
    column->addWidget(divider());
    pipelineRun_ = tasksui::prominentButton(QStringLiteral("play.fill"), l10n.t(QStringLiteral("tasks.run_pipeline")),
                                            Style::Color::Green);
    pipelineRun_->setObjectName(QStringLiteral("runPipeline"));
    // The pipeline is captured by value, so a click runs the definition as it was when this part
    // was built.
    connect(pipelineRun_, &QPushButton::clicked, this, [this, pipeline] { state_.runPipeline(pipeline); });
    column->addWidget(pipelineRun_);
    column->addStretch(1);
    return view;
}

QWidget *TaskPanel::buildHint()
{
    auto *hint = new QWidget;
    auto *column = new QVBoxLayout(hint);
    // The stretches on both sides centre the hint vertically.
    column->addStretch(1);
    QLabel *text =
        Style::label(state_.l10n().t(QStringLiteral("tasks.select_hint")), Style::Text::Body, Style::Color::Secondary);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addStretch(1);
    return hint;
}

void TaskPanel::renderRuns()
{
    // Cleared first, so a refresh that comes during or after this render schedules another one.
    runsScheduled_ = false;
    // The old list is hidden and deleted later, like the upper part, because one of its own stop
    // buttons may be the sender.
    if (runs_) {
        column_->removeWidget(runs_);
        runs_->hide();
        runs_->deleteLater();
        runs_ = nullptr;
    }
    const TaskRunner &runner = state_.runner();
    // With no runs the list is left out entirely, heading and clear button included.
    if (runner.tasks().isEmpty())
        return;
    const L10n &l10n = state_.l10n();
    runs_ = new QWidget;
    runs_->setObjectName(QStringLiteral("runList"));
    auto *column = new QVBoxLayout(runs_);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    column->addWidget(divider());
    auto *head = new QHBoxLayout;
    head->addWidget(boldLabel(l10n.t(QStringLiteral("tasks.task_list")), Style::Text::Caption));
    // The running badge appears only when at least one run is going.
    if (const int running = runner.runningCount(); running >= 1)
        head->addWidget(
            tasksui::badge(QString::number(running) + QLatin1Char(' ') + l10n.t(QStringLiteral("tasks.running")),
                           Style::Color::Green, 0.2));
    head->addStretch(1);
    QPushButton *clear = tasksui::plainButton(QString(), l10n.t(QStringLiteral("tasks.clear")), Style::Color::Blue);
    connect(clear, &QPushButton::clicked, this, [this] { state_.clearFinished(); });
    head->addWidget(clear);
    column->addLayout(head);

    auto *rows = new QWidget;
    auto *list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    const QColor marked = Style::blend(Style::color(Style::Color::Blue), palette().color(QPalette::Window), 0.10);
    for (const auto &task : runner.tasks()) {
        auto *row = new RunRow(state_, task);
        // Only the selected run gets the tinted background. The "#run" selector keeps the tint on
        // the row itself and off its labels.
        if (state_.selectedRunningTask() == task->id())
            row->setStyleSheet(
                QStringLiteral("QWidget#run { background: %1; border-radius: 4px; }").arg(marked.name()));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(4, 2, 4, 2);
        line->setSpacing(6);
        auto *mark = new QLabel;
        mark->setObjectName(QStringLiteral("mark"));
        mark->setPixmap(tasksui::runMark(*task, Style::Color::Secondary, 10, 10));
        line->addWidget(mark);
        line->addWidget(Style::label(task->displayName(), Style::Text::Caption));
        line->addStretch(1);
        if (task->isRunning()) {
            QLabel *elapsed = Style::label(task->elapsedTime(), Style::Text::Caption2Mono, Style::Color::Secondary);
            // With the label as context, the connection ends when the list is rebuilt and the
            // label deleted. Finished runs get no label and so no ticks.
            connect(&state_, &TasksState::secondTick, elapsed,
                    [elapsed, task] { elapsed->setText(task->elapsedTime()); });
            line->addWidget(elapsed);
            QPushButton *stop = tasksui::plainButton(QStringLiteral("stop.circle"), QString(), Style::Color::Red);
            stop->setObjectName(QStringLiteral("stopRun"));
            // The lambda captures the run's shared pointer and stops that run directly.
            connect(stop, &QPushButton::clicked, this, [task] { task->stop(); });
            line->addWidget(stop);
        }
        list->addWidget(row);
    }
    list->addStretch(1);
    QScrollArea *scroll = scrolling(rows);
    // The list grows to 120 pixels at most and scrolls past that.
    scroll->setMaximumHeight(120);
    column->addWidget(scroll);
    // Added after the upper part, so the list always sits at the bottom of the column.
    column_->addWidget(runs_);
}

} // namespace zd
