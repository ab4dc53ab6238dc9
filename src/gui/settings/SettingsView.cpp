/*
 * Builds the Settings screen as one scrolling column of group boxes and keeps it in step with a
 * SettingsModel and the shared services in GuiEnvironment. The build methods create each widget
 * once. They wire user edits to model setters, except the language and the main category, which go
 * straight to L10n and AEMainCategoryStore. retranslate sets the fixed texts, and render copies
 * the model, account and category state back into the widgets. Both run at the end of construction
 * and again on the signals connected there. Pickers are refilled and reselected under
 * QSignalBlocker, so a change made by code is never taken for a user's choice.
 */
#include "gui/settings/SettingsView.h"

#include "core/account/AuthService.h"
#include "core/catalog/AEMainCategoryStore.h"
#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/settings/DeveloperSection.h"
#include "gui/settings/PipelineApiKeysSection.h"
#include "gui/settings/SettingsModel.h"
#include "gui/settings/AddSelfHostedStoreSheet.h"
#include "gui/settings/SelfHostedRunSheet.h"
#include "gui/settings/SelfHostedStoresSection.h"
#include "gui/settings/SettingsWidgets.h"
#include "gui/widgets/CloudAccountNote.h"
#include "gui/widgets/Controls.h"
#include "gui/widgets/PageWheel.h"
#include "llm/ToolUseQuality.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace zd {

namespace {

// Language codes handed to L10n::setLang and compared with L10n::lang(); the toggle treats any
// code other than kZh as English.
const QString kZh = QStringLiteral("zh");
const QString kEn = QStringLiteral("en");
// The provider id whose choice shows the mirror URL field and its hint in render.
const QString kMirrorProvider = QStringLiteral("api-mirror");

// The personal and provider boxes use this layout: fields widen with the box and labels sit
// right-aligned. Their rows get empty QLabels that retranslate names later through labelForField.
QFormLayout *form(QWidget *parent)
{
    auto *layout = new QFormLayout(parent);
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return layout;
}

// Puts the combo box on the entry whose data is `value`, or on none.
void selectData(QComboBox *combo, const QString &value)
{
    // Blocked so the provider picker's handler does not write the shown value back into the model
    // during render. findData gives -1 for a value not in the list, which clears the selection.
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(combo->findData(value));
}

} // namespace

// model_ is parented to this view, so it is deleted with it. It is built from env_, which the
// header declares first, so env_ has already been moved in.
SettingsView::SettingsView(GuiEnvironment env, QWidget *parent)
    : QWidget(parent), env_(std::move(env)), model_(new SettingsModel(env_, this))
{
    setMinimumSize(500, 400);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    // Every section is built before retranslate and render run below, because both use the widget
    // pointers these builders set.
    column->addWidget(buildLanguage());
    column->addWidget(buildPersonal());
    column->addWidget(buildStore());
    column->addWidget(buildServer());
    auto *developerBox = new QGroupBox;
    auto *developerLayout = new QVBoxLayout(developerBox);
    developer_ = new DeveloperSection(*model_, env_.l10n);
    developerLayout->addWidget(developer_);
    column->addWidget(developerBox);
    column->addWidget(buildProvider());
    apiKeys_ = new PipelineApiKeysSection(*model_, env_.l10n);
    column->addWidget(apiKeys_);
    // This section takes only the store list, not the model, and no member keeps it.
    column->addWidget(new SelfHostedStoresSection(env_.selfHostedStores));
    column->addWidget(buildSave());
    column->addStretch(1);
    scroll->setWidget(content);
    // Lets the wheel scroll the page over a field instead of changing the field, alongside
    // Picker's focus rule.
    PageWheel::scrollOverFields(this);

    // The same pair runs again on each language change, because render also places localised texts
    // such as the key mark and the save error.
    retranslate();
    render();
    connect(model_, &SettingsModel::changed, this, &SettingsView::render);
    connect(&env_.l10n, &L10n::langChanged, this, [this] {
        retranslate();
        render();
    });
    connect(&env_.auth, &AuthService::userChanged, this, &SettingsView::render);
    AEMainCategoryStore &categories = env_.mainCategories;
    // A new list, or a selection changed elsewhere such as in the other instance, rebuilds the
    // picker and reselects the stored id.
    connect(&categories, &AEMainCategoryStore::categoriesChanged, this, &SettingsView::refillMainCategories);
    connect(&categories, &AEMainCategoryStore::selectedIdChanged, this, &SettingsView::refillMainCategories);
    // A load error only changes the red line under the picker, so render is enough.
    connect(&categories, &AEMainCategoryStore::loadErrorChanged, this, &SettingsView::render);
}

QGroupBox *SettingsView::buildLanguage()
{
    languageBox_ = new QGroupBox;
    auto *row = new QHBoxLayout(languageBox_);
    languageLabel_ = new QLabel;
    row->addWidget(languageLabel_);
    // A QButtonGroup is exclusive by default, so checking one button unchecks the other; render
    // sets the checked state from L10n again afterwards.
    auto *choice = new QButtonGroup(languageBox_);
    zh_ = new QPushButton(FixedTexts::kChinese);
    en_ = new QPushButton(FixedTexts::kEnglish);
    for (QPushButton *button : {zh_, en_}) {
        button->setCheckable(true);
        choice->addButton(button);
        row->addWidget(button);
    }
    row->addStretch(1);
    // Only L10n is told here; its langChanged signal, connected in the constructor, then
    // retranslates and renders this view.
    connect(zh_, &QPushButton::clicked, this, [this] { env_.l10n.setLang(kZh); });
    connect(en_, &QPushButton::clicked, this, [this] { env_.l10n.setLang(kEn); });
    return languageBox_;
}

QGroupBox *SettingsView::buildPersonal()
{
    personalBox_ = new QGroupBox;
    personalForm_ = form(personalBox_);
    name_ = new QLineEdit;
    // textEdited fires for typing but not for setText, so render's showText never loops back into
    // the model.
    connect(name_, &QLineEdit::textEdited, model_, &SettingsModel::setName);
    personalForm_->addRow(new QLabel, name_);
    email_ = new QLabel;
    role_ = new QLabel;
    for (QLabel *value : {email_, role_}) {
        // Email and role come from the signed-in user and cannot be edited, only selected for
        // copying.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        personalForm_->addRow(new QLabel, value);
    }
    return personalBox_;
}

QGroupBox *SettingsView::buildStore()
{
    storeBox_ = new QGroupBox;
    auto *column = new QVBoxLayout(storeBox_);
    auto *row = new QHBoxLayout;
    mainCategoryLabel_ = new QLabel;
    row->addWidget(mainCategoryLabel_);
    mainCategory_ = new SettingsWidgets::Picker;
    mainCategory_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(mainCategory_, 1);
    column->addLayout(row);
    // Refills run with the picker's signals blocked, so only a choice of the user stores one.
    connect(mainCategory_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 while the picker is empty or cleared; skipping it keeps such a state
        // from being stored as a choice.
        if (index >= 0)
            env_.mainCategories.setSelectedId(mainCategory_->itemData(index).toString());
    });
    mainCategoryHint_ = SettingsWidgets::caption();
    column->addWidget(mainCategoryHint_);
    // render fills this line from the store's load error and hides it for the local guest.
    categoryError_ = SettingsWidgets::caption(Style::Color::Red);
    column->addWidget(categoryError_);
    // The category list comes from the cloud: the local guest gets this note instead.
    storeNote_ = new CloudAccountNote(env_.l10n, CloudAccountNote::Look::Line);
    column->addWidget(storeNote_);
    return storeBox_;
}

QGroupBox *SettingsView::buildServer()
{
    serverBox_ = new QGroupBox;
    auto *column = new QVBoxLayout(serverBox_);
    auto *row = new QHBoxLayout;
    serverLabel_ = new QLabel;
    row->addWidget(serverLabel_);
    server_ = new QLineEdit;
    // Every keystroke reaches the model; serverRejected_ then shows or hides according to the
    // model's serverURLRejected.
    connect(server_, &QLineEdit::textEdited, model_, &SettingsModel::setServerURL);
    row->addWidget(server_, 1);
    column->addLayout(row);
    serverHint_ = SettingsWidgets::caption();
    column->addWidget(serverHint_);
    serverRejected_ = SettingsWidgets::caption(Style::Color::Red);
    column->addWidget(serverRejected_);
    return serverBox_;
}

QGroupBox *SettingsView::buildProvider()
{
    providerBox_ = new QGroupBox;
    providerForm_ = form(providerBox_);
    provider_ = new SettingsWidgets::Picker;
    // Items follow LLM_PROVIDERS() order with the id as data. retranslate relies on that order
    // when it renames item i from row i, and selectData relies on the id when it finds the model's
    // provider.
    for (const LLMProviderConfig &row : LLM_PROVIDERS())
        provider_->addItem(row.name, row.id);
    // Not blocked here: a user's choice goes to the model, whose changed signal makes render
    // refill the model picker for the new provider.
    connect(provider_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            model_->setProvider(provider_->itemData(index).toString());
    });
    providerForm_->addRow(new QLabel, provider_);

    modelPicker_ = new SettingsWidgets::Picker;
    // The model is stored by its text, because the picker holds plain model names without item
    // data.
    connect(modelPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            model_->setSelectedModel(modelPicker_->itemText(index));
    });
    providerForm_->addRow(new QLabel, modelPicker_);

    mirror_ = new QLineEdit;
    connect(mirror_, &QLineEdit::textEdited, model_, &SettingsModel::setMirrorURL);
    // This label is a fixed text, so retranslate never sets it, unlike the other rows' labels.
    providerForm_->addRow(new QLabel(FixedTexts::kMirrorURL), mirror_);
    mirrorHint_ = SettingsWidgets::caption();
    providerForm_->addRow(mirrorHint_);

    // The warning's text carries its own mark (⚠ or ⛔): no symbol beside it.
    warning_ = SettingsWidgets::caption(Style::Color::Orange);
    warning_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    providerForm_->addRow(warning_);

    apiKey_ = new QLineEdit;
    apiKey_->setEchoMode(QLineEdit::Password);
    connect(apiKey_, &QLineEdit::textEdited, model_, &SettingsModel::setApiKey);
    providerForm_->addRow(new QLabel, apiKey_);
    // Its text is set in render: local or account wording, depending on the model's key mark.
    keySet_ = new SettingsWidgets::SymbolLine(QStringLiteral("checkmark.circle.fill"), Style::Color::Green);
    providerForm_->addRow(keySet_);
    return providerBox_;
}

QWidget *SettingsView::buildSave()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    save_ = Controls::accentButton();
    // Stays enabled while a save runs: each press is a save of its own.
    connect(save_, &QPushButton::clicked, this, [this] { model_->save(); });
    row->addWidget(save_);
    // Shown by render only after a save that had no error.
    saved_ = SettingsWidgets::savedMark();
    row->addWidget(saved_);
    row->addStretch(1);
    column->addLayout(row);
    saveError_ = SettingsWidgets::caption(Style::Color::Orange);
    saveError_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(saveError_);
    // Shows the model's failure to store the account secret, if any.
    secretError_ = new SettingsWidgets::SecretErrorLine;
    column->addWidget(secretError_);
    return box;
}

QPushButton *SettingsView::languageButton(const QString &lang) const
{
    // Any code other than kZh gives the English button, as in render's check.
    return lang == kZh ? zh_ : en_;
}

void SettingsView::showEvent(QShowEvent *event)
{
    // The base handler runs first, so the widget is shown before the model and store are asked for
    // anything.
    QWidget::showEvent(event);
    // A window coming back from being minimised is no new appearance: typed values stay.
    if (event->spontaneous())
        return;
    model_->appear();
    // The picker asks for the list whenever it comes into view, until the list has loaded;
    // never for the local guest, who has no cloud account.
    if (!isLocalGuest(env_.auth))
        env_.mainCategories.loadCategories(false);
}

void SettingsView::retranslate()
{
    // Keys are Latin-1 literals turned into QString before the L10n lookup.
    const auto t = [this](const char *key) { return env_.l10n.t(QString::fromLatin1(key)); };
    // Each field passed in was added with a QLabel in its builder, so the cast finds that label.
    const auto setLabel = [](QFormLayout *layout, QWidget *field, const QString &text) {
        qobject_cast<QLabel *>(layout->labelForField(field))->setText(text);
    };
    languageBox_->setTitle(t("settings.language"));
    languageLabel_->setText(t("settings.language"));

    personalBox_->setTitle(t("settings.personal"));
    setLabel(personalForm_, name_, t("settings.name"));
    setLabel(personalForm_, email_, t("settings.email"));
    setLabel(personalForm_, role_, t("settings.role"));

    storeBox_->setTitle(t("settings.store_section"));
    mainCategoryLabel_->setText(t("settings.main_category"));
    mainCategoryHint_->setText(t("settings.main_category_hint"));
    // Refilled because the "not set" entry and each category's label depend on the language.
    refillMainCategories();

    serverBox_->setTitle(t("settings.server"));
    serverLabel_->setText(t("settings.api_url"));
    serverHint_->setText(t("settings.api_url_hint"));
    serverRejected_->setText(t("settings.server_https_only"));

    providerBox_->setTitle(t("settings.llm_config"));
    setLabel(providerForm_, provider_, t("settings.provider"));
    // The picker's items are the table's rows in order.
    for (int i = 0; i < provider_->count(); ++i)
        provider_->setItemText(i, providerDisplayName(LLM_PROVIDERS().at(i), env_.l10n));
    setLabel(providerForm_, modelPicker_, t("settings.models"));
    // The hint is filled with the default mirror base address.
    mirrorHint_->setText(FixedTexts::fill(t("settings.mirror_hint"), QString::fromLatin1(kDefaultMirrorBase)));
    setLabel(providerForm_, apiKey_, t("settings.api_key"));

    save_->setText(t("settings.save"));
    saved_->setText(t("settings.saved_ok"));
}

void SettingsView::refillMainCategories()
{
    const AEMainCategoryStore &store = env_.mainCategories;
    // Without the blocker, clear() and then the first addItem would move the index to 0. The
    // handler would then store the "not set" entry's empty id and wipe the user's choice.
    const QSignalBlocker block(mainCategory_);
    mainCategory_->clear();
    mainCategory_->addItem(env_.l10n.t(QStringLiteral("settings.main_category_not_set")), QString());
    for (const AEMainCategory &category : store.categories())
        mainCategory_->addItem(category.label(env_.l10n.lang()), category.catId);
    // A stored id that is not in the list gives -1, so the picker shows nothing.
    mainCategory_->setCurrentIndex(mainCategory_->findData(store.selectedId()));
}

void SettingsView::render()
{
    const SettingsModel &m = *model_;
    // Any language other than kZh checks the English button.
    const bool chinese = env_.l10n.lang() == kZh;
    zh_->setChecked(chinese);
    en_->setChecked(!chinese);

    SettingsWidgets::showText(name_, m.name());
    const std::optional<User> &user = env_.auth.user();
    email_->setText(user ? user->email : QString());
    role_->setText(user ? user->role : QString());
    // The email and role rows appear only while a user is signed in.
    personalForm_->setRowVisible(email_, user.has_value());
    personalForm_->setRowVisible(role_, user.has_value());
    // The name lives in the cloud account: without one a Save could not keep an edit of it.
    name_->setReadOnly(!env_.auth.hasCloudAccount());

    const bool guest = isLocalGuest(env_.auth);
    const std::optional<QString> &categoryError = env_.mainCategories.loadError();
    categoryError_->setText(categoryError.value_or(QString()));
    categoryError_->setVisible(categoryError.has_value() && !guest);
    // For the local guest the picker is disabled and the cloud note is shown. The load error stays
    // hidden even when the store reports one.
    mainCategory_->setEnabled(!guest);
    storeNote_->setVisible(guest);

    // render runs on each model change caused by typing, so showText leaves the field alone when
    // the text already matches and the cursor keeps its place.
    SettingsWidgets::showText(server_, m.serverURL());
    serverRejected_->setVisible(m.serverURLRejected());

    selectData(provider_, m.provider());
    const std::optional<LLMProviderConfig> row = m.currentProvider();
    // A provider id not in the table hides the model row and also suppresses the mirror row and
    // the warning below.
    providerForm_->setRowVisible(modelPicker_, row.has_value());
    if (row) {
        // Blocked so clearing, refilling and reselecting never call setSelectedModel.
        const QSignalBlocker block(modelPicker_);
        QStringList shown;
        for (int i = 0; i < modelPicker_->count(); ++i)
            shown << modelPicker_->itemText(i);
        // Rebuilt only when the list differs. For example, a switch from one provider to another
        // replaces the items, while a re-render for the same provider keeps them.
        if (shown != row->models) {
            modelPicker_->clear();
            modelPicker_->addItems(row->models);
        }
        // A selected model that is not in the provider's list gives -1, an empty selection.
        modelPicker_->setCurrentIndex(modelPicker_->findText(m.selectedModel()));
    }
    const bool mirror = row && m.provider() == kMirrorProvider;
    providerForm_->setRowVisible(mirror_, mirror);
    providerForm_->setRowVisible(mirrorHint_, mirror);
    SettingsWidgets::showText(mirror_, m.mirrorURL());
    // The warning is asked for only when the provider is known; nullopt hides its row.
    const std::optional<QString> warning =
        row ? modelToolUseWarning(m.selectedModel(), env_.l10n.lang()) : std::nullopt;
    warning_->setText(warning.value_or(QString()));
    providerForm_->setRowVisible(warning_, warning.has_value());
    SettingsWidgets::showText(apiKey_, m.apiKey());
    // None hides the line; OnThisComputer uses the local wording, and any other mark uses the
    // account wording.
    const SettingsModel::ChatKeyMark keyMark = m.chatKeyMark();
    keySet_->setText(env_.l10n.t(keyMark == SettingsModel::ChatKeyMark::OnThisComputer
                                     ? QStringLiteral("settings.api_key_set_local")
                                     : QStringLiteral("settings.api_key_set")));
    providerForm_->setRowVisible(keySet_, keyMark != SettingsModel::ChatKeyMark::None);

    // One line says what the Save did: all of it, or the local part without the account.
    saved_->setVisible(m.saved() && !m.saveError());
    saveError_->setText(
        m.saveError()
            ? FixedTexts::fill(env_.l10n.t(QStringLiteral("settings.saved_local_account_failed")), *m.saveError())
            : QString());
    saveError_->setVisible(m.saveError().has_value());
    // Only a failed write of the account secret is shown under this button.
    secretError_->render(m.secretError(SettingsModel::SecretWrite::Account), env_.l10n);
}

} // namespace zd
