/*
 * Draws one run as a row: a status mark, the run's display and task names, and a right-aligned
 * label holding the elapsed time or an end status. The whole row is redrawn when the run's running
 * flag changes. While the run runs, the shared state's once-a-second tick updates only the time
 * text. A left click passes the run's id to the state, which marks it.
 */
#include "gui/tasks/TaskRowView.h"

#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/tasks/TasksState.h"
#include "gui/tasks/TasksWidgets.h"
#include "gui/widgets/Style.h"
#include "tasks/RunningTask.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace zd {

TaskRowView::TaskRowView(std::shared_ptr<RunningTask> task, bool isSelected, TasksState &state, QWidget *parent)
    : QFrame(parent), task_(std::move(task)), isSelected_(isSelected), state_(state)
{
    setObjectName(QStringLiteral("taskRow"));
    setCursor(Qt::PointingHandCursor);
    // The tint is chosen once, at construction, and nothing in this class restyles the row later,
    // so a change of selection needs a new row.
    if (isSelected_) {
        // The selector names this frame by object name because QLabel is itself a QFrame; a bare
        // QFrame rule would also tint the labels inside the row.
        setStyleSheet(QStringLiteral("QFrame#taskRow { background: ") +
                      Style::blend(Style::color(Style::Color::Blue), palette().color(QPalette::Window), 0.15).name() +
                      QStringLiteral("; border-radius: 6px; }"));
    }
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    mark_ = new QLabel;
    mark_->setObjectName(QStringLiteral("mark"));
    row->addWidget(mark_);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel *display = Style::label(task_->displayName(), Style::Text::Caption);
    QFont medium = display->font();
    medium.setWeight(QFont::Medium);
    display->setFont(medium);
    names->addWidget(display);
    names->addWidget(Style::label(task_->taskName(), Style::Text::Caption, Style::Color::Secondary));
    row->addLayout(names);
    row->addStretch(1);
    time_ = new QLabel;
    time_->setObjectName(QStringLiteral("time"));
    row->addWidget(time_);

    // A finished run gets its final font, colour and text from render; the tick below never
    // touches them.
    connect(task_.get(), &RunningTask::isRunningChanged, this, &TaskRowView::render);
    // Only the text is replaced here, and only while the run runs, so the label keeps the green
    // mono styling render gave it.
    connect(&state_, &TasksState::secondTick, this, [this] {
        if (task_->isRunning())
            time_->setText(task_->elapsedTime());
    });
    render();
}

void TaskRowView::render()
{
    // The mark is drawn at 12 and 8 (size − 4), and its label is pinned to 12 px so the names line
    // up from row to row.
    const int size = 12;
    mark_->setPixmap(tasksui::runMark(*task_, Style::Color::Gray, size, size - 4));
    mark_->setFixedWidth(size);
    // The switch covers all four outcomes; a succeeded run and a stopped run look the same.
    switch (task_->outcome()) {
    case RunningTask::Outcome::Running:
        time_->setFont(Style::font(Style::Text::Caption2Mono));
        Style::setTextColor(time_, Style::color(Style::Color::Green));
        time_->setText(task_->elapsedTime());
        break;
    case RunningTask::Outcome::Failed:
        time_->setFont(Style::font(Style::Text::Caption));
        Style::setTextColor(time_, Style::color(Style::Color::Red));
        time_->setText(state_.l10n().t(QStringLiteral("tasks.failed")));
        break;
    case RunningTask::Outcome::Succeeded:
    case RunningTask::Outcome::Stopped:
        time_->setFont(Style::font(Style::Text::Caption));
        Style::setTextColor(time_, Style::color(Style::Color::Secondary));
        time_->setText(FixedTexts::kRowFinished);
        break;
    }
}

void TaskRowView::mousePressEvent(QMouseEvent *event)
{
    // Any button still reaches QFrame's handler, but only the left button selects the run.
    if (event->button() == Qt::LeftButton)
        state_.selectRun(task_->id());
    QFrame::mousePressEvent(event);
}

} // namespace zd
