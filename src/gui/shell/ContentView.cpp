#include "gui/shell/ContentView.h"

#include "core/WhenReady.h"
#include "core/account/AuthService.h"
#include "gui/signin/LoginView.h"
#include "gui/shell/MainView.h"
#include "llm/LocalLLMService.h"
#include "tasks/CustomTaskStore.h"

#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace zd {

ContentView::ContentView(GuiEnvironment env, QWidget *parent) : QWidget(parent), env_(std::move(env))
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&env_.auth, &AuthService::userChanged, this, &ContentView::applyGate);
    applyGate();
}

void ContentView::applyGate()
{
    askForCloudTaskLists();
    const bool signedIn = env_.auth.user().has_value();
    if (page_ && signedIn == showingMain_)
        return; // a change of the signed-in user's details: the page stays
    showingMain_ = signedIn;
    if (page_) {
        layout_->removeWidget(page_);
        page_->hide();
        // Later: the change may come from inside the old page (log-out, a finished sign-in).
        page_->deleteLater();
    }
    if (signedIn)
        page_ = new MainView(env_);
    else
        page_ = new LoginView(env_);
    layout_->addWidget(page_);
}

void ContentView::askForCloudTaskLists()
{
    if (taskListsAsked_ || !env_.auth.hasCloudAccount())
        return;
    taskListsAsked_ = true;
    env_.taskStore.syncFromServer();
}

ContentView::~ContentView()
{
    stop_.request_stop();
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!started_) {
        started_ = true;
        runStartTask();
    }
}

void ContentView::runStartTask()
{
    // The user first; the chat agent's tool list from the cloud after that, whatever came of
    // it (both never fail). The sync stops when this view goes away.
    whenReady(env_.auth.loadUser(), this, [this] {
        const std::stop_token stop = stop_.get_token();
        LocalLLMService *models = &env_.models;
        whenReady(QtConcurrent::run([models, stop] { models->syncSkills(stop); }), this,
                  [this] { emit startTaskFinished(); });
    });
}

} // namespace zd
