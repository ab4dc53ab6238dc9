#pragma once

#include "gui/GuiEnvironment.h"
#include "gui/tasks/TasksState.h"

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace zd {

class TaskPanel;

// The Tasks screen: on the left the catalogue in collapsible sections (pipelines with their
// run buttons, the cloud's sourcing and utility tasks, its export tasks, the seller's own tasks
// with delete buttons and the two add buttons) and the runs since the start; on the right the
// TaskPanel. It only draws TasksState, which it builds over the environment's runner and store.
class TasksView : public QWidget {
    Q_OBJECT
public:
    explicit TasksView(GuiEnvironment env, QWidget *parent = nullptr);

    TasksState &state() { return state_; }
    TaskPanel *panel() const { return panel_; }
    QWidget *leftPane() const { return left_; }

    // Open the sheets (window-modal; the buttons of the left pane call these).
    void openAddCustomTask();
    void openAddPipeline();

private:
    // Draws the left pane again once the current event is handled (a click that changes the
    // state must not delete its own button while it runs).
    void scheduleLeft();
    void renderLeft();

    GuiEnvironment env_;
    TasksState state_;
    QScrollArea *scroll_ = nullptr;
    QWidget *left_ = nullptr;
    QVBoxLayout *leftColumn_ = nullptr;
    TaskPanel *panel_ = nullptr;
    bool leftScheduled_ = false;
};

} // namespace zd
