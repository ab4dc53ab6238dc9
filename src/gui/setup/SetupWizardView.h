#pragma once

#include <QWidget>

class QPushButton;
class QStackedWidget;

namespace zd {

class DisclosureGroup;

// The setup page: a welcome that tells the user what is built in (the store, the listing files,
// the checks) and what they add (Node.js and the task projects for the scripts, llama-server or
// an own API key for the model), and a last step that shows where the local database lives and
// where to go next. It looks at nothing and stores nothing; its texts are fixed Chinese texts,
// the same whatever the state of the model.
// A new page is built each time the sidebar shows it, on the welcome step.
class SetupWizardView : public QWidget {
    Q_OBJECT
public:
    enum class Step { welcome, done };

    explicit SetupWizardView(QWidget *parent = nullptr);

    Step step() const { return step_; }
    // The welcome step's default button; Return presses it.
    QPushButton *finishButton() const { return finish_; }
    DisclosureGroup *advancedGroup() const { return advanced_; }
    DisclosureGroup *changeSettingsGroup() const { return changeSettings_; }

private:
    QWidget *welcomeView();
    QWidget *doneView();
    void finish();

    Step step_ = Step::welcome;
    QStackedWidget *steps_ = nullptr;
    QPushButton *finish_ = nullptr;
    DisclosureGroup *advanced_ = nullptr;
    DisclosureGroup *changeSettings_ = nullptr;
};

} // namespace zd
