#pragma once

#include <QFrame>

#include <memory>

class QLabel;

namespace zd {

class RunningTask;
class TasksState;

// One run in the left pane's run list: a green dot and the elapsed time while it runs, a red
// cross and the failed text once it failed (refused, not started, or a status other than 0), a
// check mark and "完成" once it succeeded or was stopped; its names; a blue background while it
// is the marked run. A click marks it and shows its detail.
class TaskRowView : public QFrame {
    Q_OBJECT
public:
    TaskRowView(std::shared_ptr<RunningTask> task, bool isSelected, TasksState &state, QWidget *parent = nullptr);

    const std::shared_ptr<RunningTask> &task() const { return task_; }
    bool isSelected() const { return isSelected_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void render();

    std::shared_ptr<RunningTask> task_;
    bool isSelected_;
    TasksState &state_;
    QLabel *mark_ = nullptr;
    QLabel *time_ = nullptr;
};

} // namespace zd
