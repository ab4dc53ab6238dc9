/*
 * Builds the developer settings panel and keeps it in step with SettingsModel. The widgets are
 * made by buildDatabase and buildEndpoints, put into a DisclosureGroup, and only then given texts
 * by retranslate and values by render, since both touch every widget. User edits push the whole
 * set of fields of a block to the model, and each save button calls that block's save on the
 * model. Every model change re-renders the whole section; a language change re-translates and then
 * re-renders.
 */
#include "gui/settings/DeveloperSection.h"

#include "core/Paths.h"
#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/settings/SettingsModel.h"
#include "gui/settings/SettingsWidgets.h"
#include "gui/widgets/Controls.h"
#include "gui/widgets/DisclosureGroup.h"
#include "gui/widgets/Spinner.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// Shared by every endpoint row, so the bridge and local-model fields start at the same x and line
// up.
constexpr int kEndpointLabelWidth = 60;

// A row of the endpoint blocks: a right-aligned label of fixed width before the field.
QHBoxLayout *endpointRow(QLabel *label, QLineEdit *field)
{
    auto *row = new QHBoxLayout;
    label->setFixedWidth(kEndpointLabelWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(label);
    // Stretch 1 gives the field all of the row's width left over after the fixed-width label.
    row->addWidget(field, 1);
    return row;
}

// A save button with its saved mark just after it, pushed to the left by the trailing stretch.
QHBoxLayout *saveRow(QPushButton *button, QWidget *mark)
{
    auto *row = new QHBoxLayout;
    row->addWidget(button);
    row->addWidget(mark);
    row->addStretch(1);
    return row;
}

// A caption at 10-point system font, used for the notes under the R&D switch and under each
// endpoint block.
QLabel *smallNote()
{
    QLabel *note = SettingsWidgets::caption();
    note->setFont(Style::systemFont(10));
    return note;
}

} // namespace

// The content is built before the group that wraps it. After construction every widget pointer is
// set, which retranslate and render rely on.
DeveloperSection::DeveloperSection(SettingsModel &model, L10n &l10n, QWidget *parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    // The 18-pixel left margin indents the group's content from its title.
    column->setContentsMargins(18, 4, 0, 4);
    column->setSpacing(8);
    column->addWidget(buildDatabase());
    column->addWidget(buildEndpoints());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    group_ = new DisclosureGroup(content);
    layout->addWidget(group_);

    // Texts first, then model values. Both need every widget built above.
    retranslate();
    render();
    // Any change in the model redraws the whole section, including the flags for testing and
    // saved.
    connect(&model_, &SettingsModel::changed, this, &DeveloperSection::render);
    connect(&l10n_, &L10n::langChanged, this, [this] {
        retranslate();
        render();
    });
}

QWidget *DeveloperSection::buildDatabase()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    hint_ = SettingsWidgets::caption();
    column->addWidget(hint_);
    column->addSpacing(4);

    // The switch's text is a label beside it: a button would take the "&" of "R&D" for a
    // keyboard mnemonic.
    auto *rdRow = new QHBoxLayout;
    rdRow->setSpacing(6);
    rdMode_ = new QCheckBox;
    // toggled also fires on a programmatic setChecked, so render blocks this box's signals while
    // it sets it; without that, rendering would write the value back into the model.
    connect(rdMode_, &QCheckBox::toggled, this, [this](bool on) { model_.setRdMode(on); });
    rdRow->addWidget(rdMode_);
    rdLabel_ = new QLabel;
    // Lets a click on the label toggle the box; see eventFilter.
    rdLabel_->installEventFilter(this);
    rdRow->addWidget(rdLabel_);
    rdRow->addStretch(1);
    column->addLayout(rdRow);
    rdNote_ = smallNote();
    column->addWidget(rdNote_);

    column->addSpacing(4);
    column->addWidget(Controls::divider());
    column->addSpacing(4);
    mysqlHeading_ = SettingsWidgets::heading();
    column->addWidget(mysqlHeading_);

    dbForm_ = new QFormLayout;
    // Four fields in the order host, port, user, password; retranslate and render index them the
    // same way.
    for (int i = 0; i < 4; ++i) {
        dbFields_[i] = new QLineEdit;
        // textEdited fires only for user edits, not for render's programmatic text, so redrawing
        // does not send values back. Each edit sends all four fields as one DatabaseFields value,
        // never just the changed one.
        connect(dbFields_[i], &QLineEdit::textEdited, this, [this] {
            model_.setDatabase(
                {dbFields_[0]->text(), dbFields_[1]->text(), dbFields_[2]->text(), dbFields_[3]->text()});
        });
        // The empty label is a slot; retranslate finds it through labelForField and sets its text.
        dbForm_->addRow(new QLabel, dbFields_[i]);
    }
    dbFields_[3]->setEchoMode(QLineEdit::Password);
    column->addLayout(dbForm_);

    auto *buttons = new QHBoxLayout;
    test_ = new QPushButton;
    connect(test_, &QPushButton::clicked, this, [this] { model_.testDBConnection(); });
    buttons->addWidget(test_);
    saveDb_ = Controls::accentButton();
    connect(saveDb_, &QPushButton::clicked, this, [this] { model_.saveDBSettings(); });
    buttons->addWidget(saveDb_);
    // Shown only while the model reports a test in progress; render drives its visibility.
    testing_ = new Spinner(11);
    buttons->addWidget(testing_);
    dbSaved_ = SettingsWidgets::savedMark();
    buttons->addWidget(dbSaved_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // Starts as the success symbol; render replaces symbol and colour for each test result.
    result_ = new SettingsWidgets::SymbolLine(QStringLiteral("checkmark.circle.fill"), Style::Color::Green);
    column->addWidget(result_);
    dbSecretError_ = new SettingsWidgets::SecretErrorLine;
    column->addWidget(dbSecretError_);
    dbProblems_ = new SettingsWidgets::EnvProblemLines;
    column->addWidget(dbProblems_);
    dbHint_ = SettingsWidgets::caption();
    column->addWidget(dbHint_);

    column->addSpacing(4);
    column->addWidget(Controls::divider());
    column->addSpacing(4);
    sqliteHeading_ = SettingsWidgets::heading();
    column->addWidget(sqliteHeading_);
    // Set once from Paths::databaseFile and never touched by render or retranslate. Mouse
    // selection lets the path be copied.
    sqlitePath_ = Style::label(Paths::databaseFile(), Style::Text::CaptionMono, Style::Color::Secondary);
    sqlitePath_->setWordWrap(true);
    sqlitePath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(sqlitePath_);
    return box;
}

QWidget *DeveloperSection::buildEndpoints()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The bridge daemon: host, port and token, saved together.
    column->addWidget(Controls::divider());
    bridgeHeading_ = SettingsWidgets::heading();
    column->addWidget(bridgeHeading_);
    // Three rows in the order host, port, token. Any edit sends all three to setInChrome together,
    // and only the save button persists them.
    for (int i = 0; i < 3; ++i) {
        bridgeLabels_[i] = new QLabel;
        bridgeFields_[i] = new QLineEdit;
        connect(bridgeFields_[i], &QLineEdit::textEdited, this, [this] {
            model_.setInChrome(bridgeFields_[0]->text(), bridgeFields_[1]->text(), bridgeFields_[2]->text());
        });
        column->addLayout(endpointRow(bridgeLabels_[i], bridgeFields_[i]));
    }
    // The port placeholder and the token label are fixed texts set once here; retranslate sets the
    // host and port labels and the other placeholders.
    bridgeFields_[1]->setPlaceholderText(FixedTexts::kBridgePortPlaceholder);
    bridgeLabels_[2]->setText(FixedTexts::kToken);
    bridgeFields_[2]->setEchoMode(QLineEdit::Password);
    saveBridge_ = Controls::accentButton();
    connect(saveBridge_, &QPushButton::clicked, this, [this] { model_.saveInChromeSettings(); });
    bridgeSaved_ = SettingsWidgets::savedMark();
    column->addLayout(saveRow(saveBridge_, bridgeSaved_));
    bridgeSecretError_ = new SettingsWidgets::SecretErrorLine;
    column->addWidget(bridgeSecretError_);
    bridgeNote_ = smallNote();
    column->addWidget(bridgeNote_);

    // The local model server: host and port.
    column->addWidget(Controls::divider());
    localHeading_ = SettingsWidgets::heading();
    column->addWidget(localHeading_);
    // Host and port only; each edit sends both to setLocalLLM.
    for (int i = 0; i < 2; ++i) {
        localLabels_[i] = new QLabel;
        localFields_[i] = new QLineEdit;
        connect(localFields_[i], &QLineEdit::textEdited, this,
                [this] { model_.setLocalLLM(localFields_[0]->text(), localFields_[1]->text()); });
        column->addLayout(endpointRow(localLabels_[i], localFields_[i]));
    }
    localFields_[1]->setPlaceholderText(FixedTexts::kLocalModelPortPlaceholder);
    saveLocal_ = Controls::accentButton();
    connect(saveLocal_, &QPushButton::clicked, this, [this] { model_.saveLocalLLMSettings(); });
    localSaved_ = SettingsWidgets::savedMark();
    column->addLayout(saveRow(saveLocal_, localSaved_));
    localNote_ = smallNote();
    column->addWidget(localNote_);
    return box;
}

bool DeveloperSection::eventFilter(QObject *watched, QEvent *event)
{
    // A release over the label clicks the box, which toggles it and emits toggled like a direct
    // click. The event is not consumed; it still goes on to the base filter.
    if (watched == rdLabel_ && event->type() == QEvent::MouseButtonRelease)
        rdMode_->click();
    return QWidget::eventFilter(watched, event);
}

void DeveloperSection::retranslate()
{
    // Wraps a Latin-1 key into the QString that l10n_.t takes.
    const auto t = [this](const char *key) { return l10n_.t(QString::fromLatin1(key)); };
    group_->setTitle(t("settings.developer_group"));
    hint_->setText(t("settings.developer_hint"));
    rdLabel_->setText(t("settings.rd_mode"));
    rdMode_->setToolTip(t("settings.rd_mode_help"));
    rdLabel_->setToolTip(t("settings.rd_mode_help"));
    rdNote_->setText(t("settings.rd_mode_note"));
    mysqlHeading_->setText(t("settings.mysql_heading"));
    // Keys in dbFields_ order, so index i labels field i.
    const char *dbLabels[] = {"settings.host", "settings.port", "settings.username", "settings.password"};
    for (int i = 0; i < 4; ++i)
        qobject_cast<QLabel *>(dbForm_->labelForField(dbFields_[i]))->setText(t(dbLabels[i]));
    test_->setText(t("settings.test_connection"));
    saveDb_->setText(t("settings.save_db"));
    dbSaved_->setText(t("settings.saved"));
    dbHint_->setText(t("settings.db_hint"));
    sqliteHeading_->setText(t("settings.sqlite_heading"));

    bridgeHeading_->setText(t("settings.bridge_heading"));
    bridgeLabels_[0]->setText(t("settings.endpoint_host"));
    bridgeLabels_[1]->setText(t("settings.endpoint_port"));
    bridgeFields_[0]->setPlaceholderText(t("settings.endpoint_host_placeholder"));
    bridgeFields_[2]->setPlaceholderText(t("settings.bridge_token_placeholder"));
    saveBridge_->setText(t("settings.save_bridge"));
    bridgeSaved_->setText(t("settings.saved"));
    bridgeNote_->setText(t("settings.restart_note"));

    localHeading_->setText(t("settings.local_llm_heading"));
    localLabels_[0]->setText(t("settings.endpoint_host"));
    localLabels_[1]->setText(t("settings.endpoint_port"));
    localFields_[0]->setPlaceholderText(t("settings.endpoint_host_placeholder"));
    saveLocal_->setText(t("settings.save_local_llm"));
    localSaved_->setText(t("settings.saved"));
    localNote_->setText(t("settings.restart_note"));
}

void DeveloperSection::render()
{
    {
        // The blocker lasts only for this scope, so the checkbox's signals work again before the
        // rest of the drawing.
        const QSignalBlocker block(rdMode_);
        rdMode_->setChecked(model_.rdMode());
    }
    const DatabaseFields &db = model_.database();
    // Pointers in dbFields_ order: host, port, user, password.
    const QString *values[] = {&db.host, &db.port, &db.user, &db.password};
    for (int i = 0; i < 4; ++i)
        SettingsWidgets::showText(dbFields_[i], *values[i]);
    // The test button is off while a test runs, so the button cannot start a second test on top of
    // it.
    test_->setEnabled(!model_.dbTesting());
    testing_->setVisible(model_.dbTesting());
    dbSaved_->setVisible(model_.dbSaved());
    if (const std::optional<QString> &result = model_.dbTestResult()) {
        const QString mark = QStringLiteral("✓");
        // Success is read from the check mark in the model's text. For example, "✓ Connected"
        // gives the green symbol and shows "Connected"; a text without the mark shows red and is
        // shown unchanged.
        const bool ok = result->contains(mark);
        result_->setSymbol(ok ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"),
                           ok ? Style::Color::Green : Style::Color::Red);
        // The success text carries its mark (that is how success is told); the green symbol
        // already shows it, so the line shows the words alone.
        result_->setText(ok ? QString(*result).remove(mark).trimmed() : *result);
    }
    result_->setVisible(model_.dbTestResult().has_value());
    // Both lines get l10n_ so they can translate what they show.
    dbSecretError_->render(model_.secretError(SettingsModel::SecretWrite::Database), l10n_);
    dbProblems_->render(model_.dbEnvProblems(), l10n_);

    SettingsWidgets::showText(bridgeFields_[0], model_.inchromeHost());
    SettingsWidgets::showText(bridgeFields_[1], model_.inchromePort());
    SettingsWidgets::showText(bridgeFields_[2], model_.inchromeToken());
    bridgeSaved_->setVisible(model_.inchromeSaved());
    bridgeSecretError_->render(model_.secretError(SettingsModel::SecretWrite::Bridge), l10n_);
    SettingsWidgets::showText(localFields_[0], model_.localLLMHost());
    SettingsWidgets::showText(localFields_[1], model_.localLLMPort());
    localSaved_->setVisible(model_.localLLMSaved());
}

} // namespace zd
