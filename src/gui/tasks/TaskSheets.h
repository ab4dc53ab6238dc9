#pragma once

#include "tasks/PipelineStep.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace zd {

class CustomTaskStore;

// The window-modal sheet that records a task script of the seller's own: name, description,
// script path below the project folder, project folder. "添加" (enabled once the three texts
// are not empty; blanks count) appends the task with a fresh upper-case UUID and no options to
// the store, which writes the whole list, and closes; "取消" closes and writes nothing.
class AddCustomTaskSheet : public QDialog {
    Q_OBJECT
public:
    static const QStringList &projects();

    explicit AddCustomTaskSheet(CustomTaskStore &store, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return name_; }
    QLineEdit *descriptionField() const { return description_; }
    QLineEdit *scriptField() const { return script_; }
    QComboBox *projectPicker() const { return project_; }
    QPushButton *addButton() const { return add_; }
    QPushButton *cancelButton() const { return cancel_; }

private:
    void add();

    CustomTaskStore &store_;
    QLineEdit *name_;
    QLineEdit *description_;
    QLineEdit *script_;
    QComboBox *project_;
    QPushButton *add_;
    QPushButton *cancel_;
};

// The window-modal sheet that composes a pipeline of the seller's own from a name, a
// description and steps picked among the cloud's and the seller's tasks (each step its own id,
// no arguments). "创建" (enabled with a name and at least one step) appends it as a "custom"
// pipeline, whose name is the display name in lower case with blanks as "-", and closes.
// `pickerNote`, when given, stands under the task picker (the sheet takes it over).
class AddPipelineSheet : public QDialog {
    Q_OBJECT
public:
    explicit AddPipelineSheet(CustomTaskStore &store, QWidget *parent = nullptr, QWidget *pickerNote = nullptr);

    QLineEdit *nameField() const { return displayName_; }
    QLineEdit *descriptionField() const { return description_; }
    QComboBox *taskPicker() const { return picker_; }
    QPushButton *addStepButton() const { return addStep_; }
    QPushButton *createButton() const { return create_; }
    QPushButton *cancelButton() const { return cancel_; }
    const QList<PipelineStep> &steps() const { return steps_; }
    // The remove button of the step at `index`.
    QPushButton *removeButton(int index) const;
    // The rows as shown: "1." and the step's label.
    QList<std::pair<QString, QString>> shownSteps() const;

private:
    // The label of a task name: the display name of the first cloud task of that name.
    QString labelOf(const QString &task) const;
    void renderSteps();
    void updateButtons();
    void create();

    CustomTaskStore &store_;
    QList<PipelineStep> steps_;
    QLineEdit *displayName_;
    QLineEdit *description_;
    QLabel *noSteps_;
    QVBoxLayout *stepRows_;
    QComboBox *picker_;
    QPushButton *addStep_;
    QPushButton *create_;
    QPushButton *cancel_;
};

} // namespace zd
