/*
 * Builds the Tasks screen as a horizontal splitter: a scrolling left column on one side and a
 * TaskPanel on the other, both working over one TasksState. renderLeft rebuilds the left column
 * from nothing each time it runs. It runs once at construction, then whenever TasksState emits
 * changed, queued through scheduleLeft. Every row and button in the column sends its click back
 * into state_ (select, toggle, run, delete, clear) rather than changing widgets directly. The two
 * add buttons open sheets parented to this view, and the sheets delete themselves when closed.
 */
#include "gui/tasks/TasksView.h"

#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/tasks/TaskPanel.h"
#include "gui/tasks/TaskRowView.h"
#include "gui/tasks/TaskSheets.h"
#include "gui/tasks/TasksWidgets.h"
#include "gui/widgets/CloudAccountNote.h"
#include "gui/widgets/Controls.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/PageWheel.h"
#include "tasks/CustomTaskStore.h"
#include "tasks/RunningTask.h"
#include "tasks/TaskRunner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStringList>
#include <QVBoxLayout>

namespace zd {

namespace {

using tasksui::badge;
using tasksui::plainButton;

// A clickable row (task button, pipeline row) that calls `onClick` when its content is pressed.
class ClickableRow : public QWidget {
public:
    // Stores the callback by value, so it must capture by value anything it needs after the
    // current render's locals are gone.
    explicit ClickableRow(std::function<void()> onClick) : onClick_(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Only a left press fires the callback. It may change state_, but the rebuild it triggers
        // is queued, so this row is still alive when the call returns.
        if (event->button() == Qt::LeftButton)
            onClick_();
        // The press is still passed to the base handler after the callback.
        QWidget::mousePressEvent(event);
    }

private:
    std::function<void()> onClick_;
};

// Each call returns a new 12x12 blue check mark label. The layout it is added to takes ownership,
// so one label is never shared between rows.
QLabel *checkmark()
{
    auto *mark = new QLabel;
    mark->setObjectName(QStringLiteral("checkmark"));
    mark->setPixmap(Icons::symbol(QStringLiteral("checkmark"), Style::color(Style::Color::Blue)).pixmap(12, 12));
    return mark;
}

// A red trash icon with no text. Its object name "delete" lets the rows that use it be told apart
// from their run or select parts.
QPushButton *trashButton()
{
    QPushButton *trash = plainButton(QStringLiteral("trash"), QString(), Style::Color::Red);
    trash->setObjectName(QStringLiteral("delete"));
    return trash;
}

} // namespace

// state_ is built from members of env_, which only works because env_ is declared before state_ in
// the class and so is initialised first.
TasksView::TasksView(GuiEnvironment env, QWidget *parent)
    : QWidget(parent), env_(std::move(env)), state_(env_.taskRunner, env_.taskStore, env_.l10n)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal);
    // Neither pane can be dragged down to nothing; together with the left minimum width of 300,
    // the catalogue always stays visible.
    split->setChildrenCollapsible(false);
    layout->addWidget(split);

    scroll_ = new QScrollArea;
    // widgetResizable lets left_ follow the viewport's width. The vertical bar is always on so the
    // width does not jump when sections open. The horizontal bar is off, so long rows are cut
    // instead of scrolled.
    scroll_->setWidgetResizable(true);
    scroll_->setMinimumWidth(300);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    left_ = new QWidget;
    left_->setObjectName(QStringLiteral("tasksLeft"));
    leftColumn_ = new QVBoxLayout(left_);
    leftColumn_->setContentsMargins(12, 12, 12, 12);
    leftColumn_->setSpacing(16);
    scroll_->setWidget(left_);
    split->addWidget(scroll_);
    // The left column and the task forms of the panel.
    PageWheel::scrollOverFields(this);

    panel_ = new TaskPanel(state_);
    split->addWidget(panel_);
    // Only the panel takes extra width when the window grows; 320 and 700 are just the starting
    // split.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({320, 700});

    // Goes through scheduleLeft rather than renderLeft, so several changes in one event cost one
    // rebuild, and the button that caused them is not deleted while its handler runs.
    connect(&state_, &TasksState::changed, this, &TasksView::scheduleLeft);
    renderLeft();
}

void TasksView::openAddCustomTask()
{
    // Parented to this view and deleted on close, so each click creates a fresh sheet and none is
    // kept.
    auto *sheet = new AddCustomTaskSheet(env_.taskStore, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void TasksView::openAddPipeline()
{
    // A guest's picker has no cloud tasks: the note says where they come from.
    QWidget *note = isLocalGuest(env_.auth) ? new CloudAccountNote(env_.l10n, CloudAccountNote::Look::Line) : nullptr;
    // The note is null for a signed-in user, so the sheet gets it only for a local guest.
    auto *sheet = new AddPipelineSheet(env_.taskStore, this, note);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void TasksView::scheduleLeft()
{
    // The flag keeps at most one rebuild queued; for example, three changed signals from one click
    // lead to a single renderLeft.
    if (leftScheduled_)
        return;
    leftScheduled_ = true;
    // The queued lambda runs once control returns to the event loop. It is tied to this as
    // context, and clears the flag first so that changes made during the render can queue another
    // one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            leftScheduled_ = false;
            renderLeft();
        },
        Qt::QueuedConnection);
}

void TasksView::renderLeft()
{
    // Empties the column item by item. Widgets are hidden at once so they vanish this frame, and
    // deleted later so a widget still on the call stack is not destroyed. Deleting the item also
    // frees the trailing stretch spacer from the last render.
    while (QLayoutItem *item = leftColumn_->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const L10n &l10n = env_.l10n;
    const CustomTaskStore &store = env_.taskStore;
    // Read once per render. Task rows compare it with the task name; pipeline rows compare it with
    // the pipeline prefix plus the name.
    const QString selected = state_.selectedTask();
    const auto add = [this](QWidget *widget) { leftColumn_->addWidget(widget); };

    // Adds a section header and returns whether the section is expanded, so the caller builds the
    // section's rows only when it is open. The chevron points down when open and right when
    // closed.
    const auto header = [&](const char *key, TasksState::Section section) {
        const bool open = state_.isExpanded(section);
        QPushButton *button =
            plainButton(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                        l10n.t(QString::fromLatin1(key)), Style::Color::Secondary, Style::Text::Headline);
        // Overrides plainButton's secondary text colour with the window text colour; the chevron
        // keeps the secondary colour.
        Style::setTextColor(button, palette().color(QPalette::WindowText));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setObjectName(QStringLiteral("section"));
        // The click only toggles the section in state_; the column is redrawn when state_ emits
        // changed.
        connect(button, &QPushButton::clicked, this, [this, section] { state_.toggle(section); });
        add(button);
        return open;
    };
    // A task entry: its label, a badge, a check mark while selected.
    const auto taskButton = [&](const QString &name, const QString &label, const QString &badgeText) {
        // The task name is copied into the callback because the row outlives this lambda call.
        auto *row = new ClickableRow([this, name] { state_.selectTask(name); });
        row->setObjectName(QStringLiteral("task:") + name);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        QLabel *text = Style::label(label, Style::Text::Caption);
        text->setObjectName(QStringLiteral("label"));
        line->addWidget(text);
        if (!badgeText.isEmpty())
            line->addWidget(badge(badgeText, Style::Color::Blue, 0.15));
        line->addStretch(1);
        if (selected == name)
            line->addWidget(checkmark());
        return row;
    };
    const auto pipelineRow = [&](const PipelineDef &pipeline) {
        // Selection goes by pipeline name, while the object name below uses the pipeline id.
        auto *row = new ClickableRow([this, name = pipeline.name] { state_.selectPipeline(name); });
        row->setObjectName(QStringLiteral("pipeline:") + pipeline.id);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new QHBoxLayout;
        QLabel *name = Style::label(pipeline.displayName, Style::Text::Caption);
        QFont medium = name->font();
        medium.setWeight(QFont::Medium);
        name->setFont(medium);
        title->addWidget(name);
        if (pipeline.type == QStringLiteral("system"))
            title->addWidget(badge(l10n.t(QStringLiteral("tasks.system")), Style::Color::Blue, 0.15));
        title->addStretch(1);
        texts->addLayout(title);
        QStringList steps;
        // The steps are joined with FixedTexts::kStepArrow; for steps "a", "b", "c" the label
        // reads a, arrow, b, arrow, c.
        for (const PipelineStep &step : pipeline.steps)
            steps << step.task;
        QLabel *chain = Style::label(steps.join(FixedTexts::kStepArrow), Style::Text::Caption, Style::Color::Secondary);
        chain->setObjectName(QStringLiteral("steps"));
        // One line, cut at the pane's edge rather than widening it.
        chain->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(chain);
        line->addLayout(texts, 1);
        // A pipeline's selection key is kPipelinePrefix followed by its name, which keeps
        // pipelines apart from tasks with the same name.
        if (selected == QString::fromLatin1(TasksState::kPipelinePrefix) + pipeline.name)
            line->addWidget(checkmark());
        QPushButton *run = plainButton(QStringLiteral("play.circle.fill"), QString(), Style::Color::Green);
        run->setObjectName(QStringLiteral("run"));
        run->setIconSize(QSize(18, 18));
        // Every run button is disabled while the store reports a running pipeline. The pipeline is
        // copied into the click handler so that it stays valid after this render's data.
        run->setEnabled(!store.runningPipeline());
        connect(run, &QPushButton::clicked, this, [this, pipeline] { state_.runPipeline(pipeline); });
        line->addWidget(run);
        return row;
    };

    if (header("tasks.pipelines", TasksState::Section::Pipelines)) {
        auto *block = new QWidget;
        auto *rows = new QVBoxLayout(block);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(4);
        // System pipelines get no trash button; only custom ones do, and they are deleted by id.
        for (const PipelineDef &pipeline : store.systemPipelines())
            rows->addWidget(pipelineRow(pipeline));
        for (const PipelineDef &pipeline : store.customPipelines()) {
            auto *line = new QHBoxLayout;
            line->addWidget(pipelineRow(pipeline), 1);
            QPushButton *trash = trashButton();
            connect(trash, &QPushButton::clicked, this, [this, id = pipeline.id] { state_.deleteCustomPipeline(id); });
            line->addWidget(trash);
            rows->addLayout(line);
        }
        QPushButton *create =
            plainButton(QStringLiteral("plus"), l10n.t(QStringLiteral("tasks.create_pipeline")), Style::Color::Blue);
        create->setObjectName(QStringLiteral("createPipeline"));
        connect(create, &QPushButton::clicked, this, &TasksView::openAddPipeline);
        rows->addWidget(create);
        add(block);
    }
    // The divider is added whether or not the pipelines section is open.
    add(Controls::divider());

    // The cloud's task lists come with an account: the local guest's sections hold the note.
    const bool guest = isLocalGuest(env_.auth);
    const auto accountNote = [&] { add(new CloudAccountNote(env_.l10n, CloudAccountNote::Look::Line)); };
    if (header("tasks.source_pipeline", TasksState::Section::Source)) {
        if (guest)
            accountNote();
        // Source tasks carry the system badge and utility tasks the tools badge, both in the one
        // Source section; export tasks further down get no badge.
        for (const SystemTaskDef &task : store.sourcePipelineTasks())
            add(taskButton(task.name, state_.tr(task.displayName), l10n.t(QStringLiteral("tasks.system"))));
        for (const SystemTaskDef &task : store.utilityTasks())
            add(taskButton(task.name, state_.tr(task.displayName), l10n.t(QStringLiteral("tasks.tools"))));
    }
    if (header("tasks.platform_export", TasksState::Section::Export)) {
        if (guest)
            accountNote();
        for (const SystemTaskDef &task : store.exportTasks())
            add(taskButton(task.name, state_.tr(task.displayName), QString()));
    }
    if (header("tasks.custom", TasksState::Section::Custom)) {
        // Custom rows show the task's description through state_.tr, select by name and delete by
        // id.
        for (const CustomTask &task : store.customTasks()) {
            auto *line = new QWidget;
            auto *row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(taskButton(task.name, state_.tr(task.description), QString()), 1);
            QPushButton *trash = trashButton();
            connect(trash, &QPushButton::clicked, this, [this, id = task.id] { state_.deleteCustomTask(id); });
            row->addWidget(trash);
            add(line);
        }
        QPushButton *addTask =
            plainButton(QStringLiteral("plus"), l10n.t(QStringLiteral("tasks.add_custom")), Style::Color::Blue);
        addTask->setObjectName(QStringLiteral("addCustomTask"));
        connect(addTask, &QPushButton::clicked, this, &TasksView::openAddCustomTask);
        add(addTask);
    }

    const TaskRunner &runner = env_.taskRunner;
    // The run list and its header appear only once the runner holds at least one task.
    if (!runner.tasks().isEmpty()) {
        add(Controls::divider());
        auto *head = new QWidget;
        auto *line = new QHBoxLayout(head);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(Style::label(l10n.t(QStringLiteral("tasks.task_list")), Style::Text::Headline));
        // The badge appears only when a run is active; for 2 running it reads "2 " followed by the
        // translated word.
        if (const int running = runner.runningCount(); running >= 1) {
            QLabel *count = badge(QString::number(running) + QLatin1Char(' ') + l10n.t(QStringLiteral("tasks.running")),
                                  Style::Color::Green, 0.2);
            count->setObjectName(QStringLiteral("runningCount"));
            line->addWidget(count);
        }
        line->addStretch(1);
        QPushButton *clear = plainButton(QString(), l10n.t(QStringLiteral("tasks.clear")), Style::Color::Blue);
        clear->setObjectName(QStringLiteral("clear"));
        connect(clear, &QPushButton::clicked, this, [this] { state_.clearFinished(); });
        line->addWidget(clear);
        add(head);
        for (const auto &task : runner.tasks())
            add(new TaskRowView(task, state_.selectedRunningTask() == task->id(), state_));
    }
    // A final stretch keeps the rows packed at the top when they are shorter than the viewport.
    leftColumn_->addStretch(1);
}

} // namespace zd
