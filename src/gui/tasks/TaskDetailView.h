#pragma once

#include "gui/tasks/TaskLogView.h"

#include <QWidget>

#include <memory>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace zd {

class RunningTask;
class TasksState;

// One run in detail: its names, the elapsed time and a stop button while it runs, then "已完成"
// or, for a run that failed (refused, not started, a status other than 0), a red cross and the
// failed text; the figures parseLogStats draws from its log as the script printed it, and the log
// itself in a TaskLogView, with the script's colours and without its other escape sequences.
class TaskDetailView : public QWidget {
    Q_OBJECT
public:
    TaskDetailView(std::shared_ptr<RunningTask> task, TasksState &state, QWidget *parent = nullptr);

    const std::shared_ptr<RunningTask> &task() const { return task_; }
    TaskLogView *logView() const { return log_; }
    // The figures as shown: label and value per cell.
    QList<std::pair<QString, QString>> shownStats() const;

private:
    void updateHeader();
    void updateLog();
    void updateStats();

    std::shared_ptr<RunningTask> task_;
    QLabel *elapsed_ = nullptr;
    QLabel *finished_ = nullptr;
    QLabel *failedMark_ = nullptr;
    QLabel *failed_ = nullptr;
    QPushButton *stop_ = nullptr;
    QWidget *statsRow_ = nullptr;
    QHBoxLayout *stats_ = nullptr;
    TaskLogView *log_ = nullptr;
};

} // namespace zd
