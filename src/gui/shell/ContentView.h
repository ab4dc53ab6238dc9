#pragma once

#include "gui/GuiEnvironment.h"

#include <QWidget>

#include <stop_token>

class QVBoxLayout;

namespace zd {

// The root view of the main window: the sign-in gate. Without a signed-in user (also while the
// user is still loading) it shows the sign-in screen, with one the main view; each switch
// builds the page anew. When first shown it loads the signed-in user and then synchronises
// the chat agent's tool list from the cloud. The cloud's task and pipeline lists come with an
// account: the task store asks for them once, when the first signed-in account is set (the
// local guest has none and asks nothing).
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(GuiEnvironment env, QWidget *parent = nullptr);
    ~ContentView() override;

    bool showsMainView() const { return showingMain_; }
    QWidget *page() const { return page_; }

signals:
    // The start task has run: the user loading and the tool-list synchronisation have returned.
    void startTaskFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Shows the page that fits the signed-in state, built anew when the state changed.
    void applyGate();
    void askForCloudTaskLists();
    void runStartTask();

    GuiEnvironment env_;
    QVBoxLayout *layout_ = nullptr;
    QWidget *page_ = nullptr;
    bool showingMain_ = false;
    bool started_ = false;
    bool taskListsAsked_ = false;
    std::stop_source stop_;
};

} // namespace zd
