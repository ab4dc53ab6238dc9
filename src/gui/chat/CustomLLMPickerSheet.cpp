/*
 * Keeps a draft provider and model for ModelChoiceState and writes them only on confirm. The
 * constructor collects the providers other than the built-in one, builds the two menus, and calls
 * fillDrafts to seed the drafts from the current choice. Each user change updates a draft first.
 * showDrafts then redraws the provider selection, the model list and the tool-use warning from the
 * drafts. The filling_ flag keeps the menus' own index signals from writing back into the drafts
 * during that redraw.
 */
#include "gui/chat/CustomLLMPickerSheet.h"

#include "core/l10n/L10n.h"
#include "gui/chat/ModelChoice.h"
#include "gui/widgets/Icons.h"
#include "gui/widgets/Style.h"
#include "llm/ToolUseQuality.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// The secondary-coloured caption used for the description and for the section titles.
QLabel *captionLabel(const QString &text, QWidget *parent)
{
    return Style::label(text, Style::Text::Caption, Style::Color::Secondary, parent);
}

} // namespace

CustomLLMPickerSheet::CustomLLMPickerSheet(ModelChoiceState &choice, L10n &l10n, QWidget *parent)
    : QDialog(parent), choice_(choice), l10n_(l10n)
{
    // The built-in provider is kept out of custom_, and so out of the menu; it cannot be picked
    // here.
    for (const LLMProviderConfig &row : choice_.providers())
        if (row.id != QLatin1String(kBuiltInProviderId))
            custom_ << row;

    setWindowModality(Qt::WindowModal);
    setFixedSize(380, 320);
    setWindowTitle(l10n_.t(QStringLiteral("custom_llm.title")));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    QLabel *title = Style::label(l10n_.t(QStringLiteral("custom_llm.title")), Style::Text::Title2, std::nullopt, this);
    QFont semibold = title->font();
    semibold.setWeight(QFont::DemiBold);
    title->setFont(semibold);
    header->addWidget(title);
    header->addStretch(1);
    close_ = new QPushButton(this);
    close_->setFlat(true);
    // Not auto-default, so Return always reaches confirm_, the dialog's default button.
    close_->setAutoDefault(false);
    close_->setIcon(Icons::symbol(QStringLiteral("xmark.circle.fill"), Style::color(Style::Color::Secondary)));
    close_->setIconSize(QSize(18, 18));
    header->addWidget(close_);
    column->addLayout(header);

    QLabel *desc = captionLabel(l10n_.t(QStringLiteral("custom_llm.desc")), this);
    desc->setWordWrap(true);
    column->addWidget(desc);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto *providerSection = new QVBoxLayout;
    providerSection->setSpacing(6);
    providerSection->addWidget(captionLabel(l10n_.t(QStringLiteral("custom_llm.provider")), this));
    providers_ = new QComboBox(this);
    for (const LLMProviderConfig &row : custom_)
        providers_->addItem(providerDisplayName(row, l10n_), row.id);
    providerSection->addWidget(providers_);
    column->addLayout(providerSection);

    modelSection_ = new QWidget(this);
    auto *modelColumn = new QVBoxLayout(modelSection_);
    modelColumn->setContentsMargins(0, 0, 0, 0);
    modelColumn->setSpacing(6);
    modelColumn->addWidget(captionLabel(l10n_.t(QStringLiteral("custom_llm.model")), modelSection_));
    models_ = new QComboBox(modelSection_);
    models_->setMinimumWidth(240);
    modelColumn->addWidget(models_, 0, Qt::AlignLeft);
    warning_ = Style::label(QString(), Style::Text::Caption2, Style::Color::Orange, modelSection_);
    warning_->setWordWrap(true);
    warning_->setContentsMargins(0, 2, 0, 0);
    modelColumn->addWidget(warning_);
    column->addWidget(modelSection_);
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    cancel_ = new QPushButton(l10n_.t(QStringLiteral("custom_llm.cancel")), this);
    cancel_->setAutoDefault(false);
    confirm_ = new QPushButton(l10n_.t(QStringLiteral("custom_llm.confirm")), this);
    confirm_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);

    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &CustomLLMPickerSheet::confirm);
    // currentIndexChanged also fires when showDrafts sets indexes or refills menus, which is why
    // both handlers return early while filling_ is set.
    connect(providers_, &QComboBox::currentIndexChanged, this, &CustomLLMPickerSheet::providerPicked);
    connect(models_, &QComboBox::currentIndexChanged, this, &CustomLLMPickerSheet::modelPicked);

    fillDrafts();
}

void CustomLLMPickerSheet::fillDrafts()
{
    const ModelChoice &chosen = choice_.current();
    // A current outside provider is kept even if the table no longer lists it. Its model then
    // stays as chosen, or stays empty when no row supplies a default. With the built-in provider
    // chosen and no outside providers, both drafts stay empty.
    if (!chosen.providerId.isEmpty() && chosen.providerId != QLatin1String(kBuiltInProviderId)) {
        draftProviderId_ = chosen.providerId;
        if (!chosen.model.isEmpty())
            draftModel_ = chosen.model;
        else if (const std::optional<LLMProviderConfig> row = findLLMProvider(chosen.providerId, choice_.providers()))
            draftModel_ = row->defaultModel;
    } else if (!custom_.isEmpty()) {
        // Example: with the built-in provider current, the drafts become the first outside
        // provider and that provider's default model.
        draftProviderId_ = custom_.first().id;
        draftModel_ = custom_.first().defaultModel;
    }
    showDrafts();
}

void CustomLLMPickerSheet::showDrafts()
{
    filling_ = true;
    // An id missing from the menu gives −1, which leaves the provider menu with no current item.
    providers_->setCurrentIndex(providers_->findData(draftProviderId_));
    const std::optional<LLMProviderConfig> provider = findLLMProvider(draftProviderId_, choice_.providers());
    // The model section hides when no table row matches the draft provider, for instance when the
    // draft is empty.
    modelSection_->setVisible(provider.has_value());
    // clear and addItem fire currentIndexChanged, and filling_ keeps those signals from
    // overwriting draftModel_.
    models_->clear();
    if (provider) {
        for (const QString &model : provider->models) {
            // Models with the vision mark get an eye icon; the shown text and the data are the
            // model name either way.
            if (hasVisionMark(model))
                models_->addItem(Icons::symbol(QStringLiteral("eye.fill"), Style::color(Style::Color::Purple)), model,
                                 model);
            else
                models_->addItem(model, model);
        }
    }
    // A draft model that is not in the list leaves no model selected, yet draftModel_ keeps it and
    // confirm writes it.
    models_->setCurrentIndex(models_->findData(draftModel_));
    // The warning depends only on the draft model and the language, and it is hidden when there is
    // none.
    const std::optional<QString> warning = modelToolUseWarning(draftModel_, l10n_.lang());
    warning_->setText(warning.value_or(QString()));
    warning_->setVisible(warning.has_value());
    filling_ = false;
}

void CustomLLMPickerSheet::providerPicked(int index)
{
    // This skips the signals raised while showDrafts refills the menus, and the −1 index an
    // emptied menu reports.
    if (filling_ || index < 0)
        return;
    draftProviderId_ = providers_->itemData(index).toString();
    // A new provider replaces the draft model with that provider's default. If the id has no table
    // row, the old model stays.
    if (const std::optional<LLMProviderConfig> row = findLLMProvider(draftProviderId_, choice_.providers()))
        draftModel_ = row->defaultModel;
    showDrafts();
}

void CustomLLMPickerSheet::modelPicked(int index)
{
    if (filling_ || index < 0)
        return;
    draftModel_ = models_->itemData(index).toString();
    // Redrawn so the tool-use warning follows the newly picked model.
    showDrafts();
}

void CustomLLMPickerSheet::confirm()
{
    // Writes the drafts exactly as they stand, an empty provider or model included.
    choice_.choose({draftProviderId_, draftModel_});
    accept();
}

} // namespace zd
