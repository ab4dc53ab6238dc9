#pragma once

#include "gui/tasks/TasksState.h"

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QLabel;
class QVBoxLayout;

namespace zd {

// The right side of the Tasks screen: the running pipeline (its step and log, a stop button),
// the selected task's option form with its run button (green, orange while that task runs,
// yellow while another 1688 script holds the browser), the selected pipeline's steps, the hint,
// or the detail of the newest running (else newest) run; below it the compact run list with
// stop buttons. Widgets are made anew only when what is shown changes, so typing in the form
// and a growing log keep their widgets.
class TaskPanel : public QWidget {
    Q_OBJECT
public:
    explicit TaskPanel(TasksState &state, QWidget *parent = nullptr);

    TasksState::Panel shown() const { return shown_; }
    QWidget *upper() const { return upper_; }
    // The form's run button, while a form is shown.
    QPushButton *runButton() const { return runButton_; }

private:
    void refresh();
    void buildUpper();
    QWidget *buildRunningPipeline(const PipelineDef &pipeline);
    QWidget *buildForm(const LocalTaskDef &task);
    QWidget *buildPipeline(const PipelineDef &pipeline);
    QWidget *buildHint();
    void updateRunButton();
    void updateRunningPipeline();
    void renderRuns();

    TasksState &state_;
    QVBoxLayout *column_;
    QWidget *upper_ = nullptr;
    QWidget *runs_ = nullptr;
    TasksState::Panel shown_ = TasksState::Panel::Hint;
    QString shownKey_;
    QPushButton *runButton_ = nullptr;
    QPushButton *pipelineRun_ = nullptr;
    QLabel *stepCount_ = nullptr;
    QPlainTextEdit *pipelineLog_ = nullptr;
    bool runsScheduled_ = false;
};

} // namespace zd
