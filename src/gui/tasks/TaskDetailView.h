#pragma once

#include <QWidget>

#include <memory>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zd {

class RunningTask;
class TasksState;

// One run in detail: its names, the elapsed time and a stop button while it runs ("已完成"
// after), the figures parseLogStats draws from its log, and the log itself. New output is
// appended and the view follows it; when the runner cuts the log's head, whole leading lines
// go from the view too, so a long run never redraws the whole text.
class TaskDetailView : public QWidget {
    Q_OBJECT
public:
    TaskDetailView(std::shared_ptr<RunningTask> task, TasksState &state, QWidget *parent = nullptr);

    const std::shared_ptr<RunningTask> &task() const { return task_; }
    QPlainTextEdit *logView() const { return log_; }
    // The figures as shown: label and value per cell.
    QList<std::pair<QString, QString>> shownStats() const;

private:
    void updateHeader();
    void updateLog();
    void updateStats();

    std::shared_ptr<RunningTask> task_;
    QLabel *elapsed_ = nullptr;
    QLabel *finished_ = nullptr;
    QPushButton *stop_ = nullptr;
    QWidget *statsRow_ = nullptr;
    QHBoxLayout *stats_ = nullptr;
    QPlainTextEdit *log_ = nullptr;
    // How much of the run's output the view holds: the characters appended to the log so far.
    qint64 shownAppended_ = 0;
};

} // namespace zd
