#pragma once

#include <QWidget>

class QPushButton;
class QStackedWidget;

namespace zd {

class DisclosureGroup;

// The setup page: a welcome that tells the user the local setup needs no database, no Node.js
// and no API key, and a last step that confirms everything is ready and shows where the local
// database lives. It looks at nothing and stores nothing; its texts are fixed Chinese texts.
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
