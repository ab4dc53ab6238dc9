#include "gui/chat/ModelChoice.h"

#include "core/LLMModelId.h"
#include "core/UserDefaults.h"
#include "gui/FixedTexts.h"
#include "llm/ToolUseQuality.h"

namespace zd {

namespace {

const QString kProviderKey = QStringLiteral("llm_provider");
const QString kModelKey = QStringLiteral("llm_model");

} // namespace

StoredModelChoice StoredModelChoice::read(const UserDefaults &settings)
{
    return {settings.string(kProviderKey).value_or(QStringLiteral("deepseek")),
            settings.string(kModelKey).value_or(QString())};
}

void StoredModelChoice::write(UserDefaults &settings) const
{
    settings.set(kProviderKey, providerId);
    settings.set(kModelKey, model);
}

bool hasVisionMark(const QString &model)
{
    const QString lower = model.toLower();
    return lower.contains(QLatin1String("vl")) || lower.contains(QLatin1String("vision"));
}

ShownModel shownModel(const StoredModelChoice &choice, const QList<LLMProviderConfig> &providers)
{
    ShownModel shown;
    shown.provider = findLLMProvider(choice.providerId, providers).value_or(providers.first());
    shown.model = publishedModelId(choice.model.isEmpty() ? shown.provider.defaultModel : choice.model);
    shown.vision = hasVisionMark(shown.model);
    shown.builtInSelected = choice.providerId == QLatin1String(kBuiltInProviderId);
    return shown;
}

std::optional<ModelNote> modelNote(const ShownModel &shown, const QString &lang)
{
    if (shown.builtInSelected)
        return std::nullopt;
    if (const std::optional<QString> warning = modelToolUseWarning(shown.model, lang))
        return ModelNote{ModelNote::Kind::Warning, *warning};
    if (shown.vision)
        return ModelNote{ModelNote::Kind::Vision, FixedTexts::kVisionNote.in(lang)};
    return std::nullopt;
}

ModelChoiceState::ModelChoiceState(QList<LLMProviderConfig> providers, QObject *parent)
    : QObject(parent), providers_(std::move(providers)), stored_(StoredModelChoice::read(UserDefaults::standard()))
{
}

void ModelChoiceState::reload()
{
    const StoredModelChoice now = StoredModelChoice::read(UserDefaults::standard());
    if (now == stored_)
        return;
    stored_ = now;
    emit changed();
}

void ModelChoiceState::chooseBuiltIn()
{
    UserDefaults settings = UserDefaults::standard();
    const QString id = QString::fromLatin1(kBuiltInProviderId);
    settings.set(kProviderKey, id);
    if (const std::optional<LLMProviderConfig> row = findLLMProvider(id, providers_))
        settings.set(kModelKey, row->defaultModel);
    stored_ = StoredModelChoice::read(settings);
    emit changed();
}

void ModelChoiceState::choose(const StoredModelChoice &choice)
{
    UserDefaults settings = UserDefaults::standard();
    choice.write(settings);
    stored_ = choice;
    emit changed();
}

} // namespace zd
