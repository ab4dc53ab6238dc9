/*
 * Builds the two window-modal dialogs that add the user's own entries. Each has a bold title,
 * captioned fields and a cancel/confirm row. The confirm button stays disabled until the inputs
 * are complete. On click it reads the store's current list, appends the new entry, writes the
 * whole list back and accepts. The pipeline sheet keeps its chosen steps in steps_ and rebuilds
 * the step rows from that list after every add or remove; removeButton and shownSteps read those
 * rows back by item position.
 */
#include "gui/tasks/TaskSheets.h"

#include "core/text/Text.h"
#include "gui/FixedTexts.h"
#include "gui/widgets/ButtonStyle.h"
#include "gui/widgets/Controls.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/PageWheel.h"
#include "gui/widgets/Style.h"
#include "tasks/CustomTaskStore.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace {

QLabel *titleLabel(const QString &text)
{
    // The label's own font is copied and made bold, so the Title2 size is kept.
    QLabel *title = Style::label(text, Style::Text::Title2);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    return title;
}

// Tells addField whether to add the red required mark next to the caption.
enum class Field { Optional, Required };

// A caption above its control; a field that must be filled for the confirming button carries a
// red mark beside its caption.
void addField(QVBoxLayout *form, const QString &caption, QWidget *control, Field field = Field::Optional)
{
    // The caption and its optional mark share one small widget, and the stretch keeps both at the
    // leading edge.
    auto *line = new QWidget;
    line->setObjectName(QStringLiteral("caption"));
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(Style::label(caption, Style::Text::Caption, Style::Color::Secondary));
    if (field == Field::Required) {
        QLabel *mark = Style::label(FixedTexts::kRequiredMark, Style::Text::Caption, Style::Color::Red);
        mark->setObjectName(QStringLiteral("required"));
        mark->setToolTip(FixedTexts::kRequired);
        row->addWidget(mark);
    }
    row->addStretch(1);
    form->addWidget(line);
    form->addWidget(control);
}

QLineEdit *textField(const QString &placeholder, const QString &text = QString())
{
    // With no text given, the field starts empty and shows only its placeholder.
    auto *field = new QLineEdit(text);
    field->setPlaceholderText(placeholder);
    return field;
}

// Cancel at the leading end, the confirming button (the default, in the prominent style) at the
// trailing end.
QHBoxLayout *buttonRow(QPushButton *cancel, QPushButton *confirm)
{
    // The stretch pushes confirm to the trailing edge. Making it the default lets Enter in a field
    // press it, which still does nothing while it is disabled.
    auto *row = new QHBoxLayout;
    row->addWidget(cancel);
    row->addStretch(1);
    confirm->setDefault(true);
    ButtonStyle::prominent(confirm);
    row->addWidget(confirm);
    return row;
}

} // namespace

const QStringList &AddCustomTaskSheet::projects()
{
    // Built once and shared. QComboBox selects the first item added, so "1688_scrapper" is
    // preselected.
    static const QStringList folders{QStringLiteral("1688_scrapper"), QStringLiteral("aliexpress"),
                                     QStringLiteral("ebay"), QStringLiteral("etsy"), QStringLiteral("amazon")};
    return folders;
}

AddCustomTaskSheet::AddCustomTaskSheet(CustomTaskStore &store, QWidget *parent)
    : QDialog(parent), store_(store), name_(textField(FixedTexts::kTaskNameExample)),
      description_(textField(FixedTexts::kTaskDescriptionExample)),
      script_(textField(FixedTexts::kScriptPathExample, QStringLiteral("custom/scripts/"))), project_(new QComboBox),
      add_(new QPushButton(FixedTexts::kAdd)), cancel_(new QPushButton(FixedTexts::kCancel))
{
    // Window-modal blocks only the parent window, not the rest of the application.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(FixedTexts::kAddCustomTaskTitle);
    PageWheel::scrollOverFields(this);
    setFixedWidth(450);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(titleLabel(FixedTexts::kAddCustomTaskTitle));

    auto *form = new QVBoxLayout;
    form->setSpacing(8);
    // Name, description and script are needed to add the task.
    addField(form, FixedTexts::kTaskName, name_, Field::Required);
    addField(form, FixedTexts::kDescription, description_, Field::Required);
    addField(form, FixedTexts::kScriptPath, script_, Field::Required);
    project_->addItems(projects());
    project_->setToolTip(FixedTexts::kProjectPicker);
    addField(form, FixedTexts::kProjectCaption, project_);
    column->addLayout(form);
    column->addLayout(buttonRow(cancel_, add_));

    // Each field rechecks all three. isEmpty treats only "" as empty, so a single space counts as
    // filled. The script field starts prefilled, so in practice the name and the description
    // decide the state.
    for (QLineEdit *field : {name_, description_, script_}) {
        connect(field, &QLineEdit::textChanged, this, [this] {
            add_->setEnabled(!name_->text().isEmpty() && !description_->text().isEmpty() && !script_->text().isEmpty());
        });
    }
    // Set explicitly because textChanged never fired for the prefilled script, and the name and
    // description start empty.
    add_->setEnabled(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, &AddCustomTaskSheet::add);
}

void AddCustomTaskSheet::add()
{
    // Repeats the enable rule, so a call with an incomplete form appends nothing.
    if (!add_->isEnabled())
        return;
    // The list is read at click time, not when the sheet opened, so entries stored in the meantime
    // are written back too.
    QList<CustomTask> tasks = store_.customTasks();
    tasks.append(
        CustomTask{text::newUuid(), name_->text(), description_->text(), script_->text(), project_->currentText(), {}});
    store_.setCustomTasks(std::move(tasks));
    accept();
}

// pickerNote is placed in the layout, which reparents it to the sheet.
AddPipelineSheet::AddPipelineSheet(CustomTaskStore &store, QWidget *parent, QWidget *pickerNote)
    : QDialog(parent), store_(store), displayName_(textField(FixedTexts::kPipelineNameExample)),
      description_(textField(FixedTexts::kPipelineDescriptionExample)),
      noSteps_(Style::label(FixedTexts::kNoStepsYet, Style::Text::Caption, Style::Color::Secondary)),
      stepRows_(new QVBoxLayout), picker_(new QComboBox), addStep_(new QPushButton(FixedTexts::kAdd)),
      create_(new QPushButton(FixedTexts::kCreate)), cancel_(new QPushButton(FixedTexts::kCancel))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(FixedTexts::kCreatePipelineTitle);
    PageWheel::scrollOverFields(this);
    setFixedWidth(500);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(titleLabel(FixedTexts::kCreatePipelineTitle));

    auto *form = new QVBoxLayout;
    form->setSpacing(8);
    // Neither field carries the required mark, yet updateButtons still requires a name before
    // create is enabled.
    addField(form, FixedTexts::kPipelineName, displayName_);
    addField(form, FixedTexts::kDescription, description_);
    column->addLayout(form);
    column->addWidget(Controls::divider());
    column->addWidget(Style::label(FixedTexts::kPipelineSteps, Style::Text::Headline));
    column->addWidget(noSteps_);
    stepRows_->setSpacing(4);
    column->addLayout(stepRows_);

    // Every cloud task, then every task of the seller's own, as the store lists them.
    picker_->addItem(FixedTexts::kChooseTask, QString());
    for (const SystemTaskDef &task : store_.systemTasks())
        picker_->addItem(labelOf(task.name), task.name);
    for (const CustomTask &task : store_.customTasks())
        picker_->addItem(labelOf(task.name), task.name);
    picker_->setMaximumWidth(200);
    picker_->setToolTip(FixedTexts::kAddStepPicker);
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(picker_);
    addRow->addWidget(addStep_);
    addRow->addStretch(1);
    column->addLayout(addRow);
    if (pickerNote)
        column->addWidget(pickerNote);
    column->addWidget(Controls::divider());
    column->addLayout(buttonRow(cancel_, create_));

    // The description is not watched because it does not gate either button.
    connect(picker_, &QComboBox::currentIndexChanged, this, &AddPipelineSheet::updateButtons);
    connect(displayName_, &QLineEdit::textChanged, this, &AddPipelineSheet::updateButtons);
    connect(addStep_, &QPushButton::clicked, this, [this] {
        const QString task = picker_->currentData().toString();
        if (task.isEmpty())
            return;
        // Each step gets a fresh id, so the same task can be added twice and each copy removed on
        // its own.
        steps_.append(PipelineStep{text::newUuid(), task, {}});
        // Going back to the placeholder fires currentIndexChanged, which disables the add-step
        // button until another task is picked.
        picker_->setCurrentIndex(0);
        renderSteps();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, &AddPipelineSheet::create);
    // The first render shows the "no steps" label and disables create.
    renderSteps();
}

QString AddPipelineSheet::labelOf(const QString &task) const
{
    // When the name is not found among the cloud tasks, the raw task name is shown.
    const std::optional<SystemTaskDef> system = store_.findTask(task);
    return system ? system->displayName : task;
}

void AddPipelineSheet::renderSteps()
{
    // Each row is a nested layout, so its widgets are deleted one by one. Deleting the outer item
    // then deletes the nested layout itself.
    while (QLayoutItem *item = stepRows_->takeAt(0)) {
        if (QLayout *row = item->layout()) {
            while (QLayoutItem *part = row->takeAt(0)) {
                delete part->widget();
                delete part;
            }
        }
        delete item;
    }
    // Numbering starts at 1 and follows the current list. Example: removing the middle of three
    // steps rebuilds two rows, numbered 1 and 2.
    for (int i = 0; i < steps_.size(); ++i) {
        auto *row = new QHBoxLayout;
        QLabel *number = Style::label(FixedTexts::fill(FixedTexts::kStepNumber, QString::number(i + 1)),
                                      Style::Text::Caption, Style::Color::Secondary);
        number->setFixedWidth(20);
        number->setObjectName(QStringLiteral("stepNumber"));
        row->addWidget(number);
        QLabel *label = Style::label(labelOf(steps_[i].task), Style::Text::Caption);
        label->setObjectName(QStringLiteral("stepLabel"));
        row->addWidget(label);
        row->addStretch(1);
        auto *remove =
            new QPushButton(Icons::symbol(QStringLiteral("minus.circle"), Style::color(Style::Color::Red)), QString());
        remove->setFlat(true);
        remove->setObjectName(QStringLiteral("removeStep"));
        // The lambda captures the id rather than i, because indexes shift after any removal while
        // ids stay put.
        const QString id = steps_[i].id;
        connect(remove, &QPushButton::clicked, this, [this, id] {
            steps_.removeIf([&id](const PipelineStep &step) { return step.id == id; });
            // Not inside the button's own signal: it goes with its row.
            QMetaObject::invokeMethod(this, &AddPipelineSheet::renderSteps, Qt::QueuedConnection);
        });
        row->addWidget(remove);
        stepRows_->addLayout(row);
    }
    // The "no steps" label shows only while the list is empty.
    noSteps_->setVisible(steps_.isEmpty());
    updateButtons();
}

QPushButton *AddPipelineSheet::removeButton(int index) const
{
    // An index outside the rows gives nullptr. Position 3 depends on the order in which
    // renderSteps adds the row's items.
    if (index < 0 || index >= stepRows_->count())
        return nullptr;
    // Number, label, space, button.
    return qobject_cast<QPushButton *>(stepRows_->itemAt(index)->layout()->itemAt(3)->widget());
}

QList<std::pair<QString, QString>> AddPipelineSheet::shownSteps() const
{
    QList<std::pair<QString, QString>> rows;
    // Reads items 0 and 1 of each row, so this also depends on renderSteps' item order.
    for (int i = 0; i < stepRows_->count(); ++i) {
        QLayout *row = stepRows_->itemAt(i)->layout();
        rows.append({qobject_cast<QLabel *>(row->itemAt(0)->widget())->text(),
                     qobject_cast<QLabel *>(row->itemAt(1)->widget())->text()});
    }
    return rows;
}

void AddPipelineSheet::updateButtons()
{
    // Adding a step is possible only while a real task, not the placeholder, is picked.
    addStep_->setEnabled(!picker_->currentData().toString().isEmpty());
    // The description is optional. Example: name "a" with no steps stays disabled; adding one step
    // enables create.
    create_->setEnabled(!displayName_->text().isEmpty() && !steps_.isEmpty());
}

void AddPipelineSheet::create()
{
    if (!create_->isEnabled())
        return;
    // Same pattern as adding a task: the store's list is read now, one entry is appended, and the
    // whole list is written back.
    QList<PipelineDef> pipelines = store_.customPipelines();
    pipelines.append(PipelineDef::create(displayName_->text(), description_->text(), steps_));
    store_.setCustomPipelines(std::move(pipelines));
    accept();
}

} // namespace zd
