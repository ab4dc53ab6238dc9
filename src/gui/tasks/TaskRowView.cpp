#include "gui/tasks/TaskRowView.h"

#include "gui/FixedTexts.h"
#include "gui/tasks/TasksState.h"
#include "gui/widgets/Icons.h"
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
    if (isSelected_) {
        setStyleSheet(QStringLiteral("QFrame#taskRow { background: ") +
                      Style::blend(Style::color(Style::Color::Blue), palette().color(QPalette::Window), 0.15).name() +
                      QStringLiteral("; border-radius: 6px; }"));
    }
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    mark_ = new QLabel;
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

    connect(task_.get(), &RunningTask::isRunningChanged, this, &TaskRowView::render);
    connect(&state_, &TasksState::secondTick, this, [this] {
        if (task_->isRunning())
            time_->setText(task_->elapsedTime());
    });
    render();
}

void TaskRowView::render()
{
    const bool running = task_->isRunning();
    const int size = 12;
    mark_->setPixmap(
        running
            ? Icons::symbol(QStringLiteral("circle.fill"), Style::color(Style::Color::Green)).pixmap(size - 4, size - 4)
            : Icons::symbol(QStringLiteral("checkmark.circle.fill"), Style::color(Style::Color::Gray))
                  .pixmap(size, size));
    mark_->setFixedWidth(size);
    if (running) {
        time_->setFont(Style::font(Style::Text::Caption2Mono));
        Style::setTextColor(time_, Style::color(Style::Color::Green));
        time_->setText(task_->elapsedTime());
    } else {
        time_->setFont(Style::font(Style::Text::Caption));
        Style::setTextColor(time_, Style::color(Style::Color::Secondary));
        time_->setText(FixedTexts::kRowFinished);
    }
}

void TaskRowView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        state_.selectRun(task_->id());
    QFrame::mousePressEvent(event);
}

} // namespace zd
