/*
 * Reads and writes the chat's two model settings, derives what the bar shows, and keeps the choice
 * as an observable state. ModelChoice::read and write talk to UserDefaults. shownModel turns a
 * choice into a provider row, a model and marks, and modelNote picks the popover's line from that.
 * ModelChoiceState holds current_: reload() replaces it only on a difference, while
 * chooseBuiltIn() and choose() write the settings first and emit changed unconditionally.
 */
#include "gui/chat/ModelChoice.h"

#include "core/LLMModelId.h"
#include "core/UserDefaults.h"
#include "core/account/AuthService.h"
#include "gui/FixedTexts.h"
#include "llm/ToolUseQuality.h"

namespace zd {

namespace {

const QString kProviderKey = QStringLiteral("llm_provider");
const QString kModelKey = QStringLiteral("llm_model");

} // namespace

ModelChoice ModelChoice::read(const UserDefaults &settings, const std::optional<User> &user)
{
    // A missing model setting becomes the empty string, which shownModel reads as the provider's
    // default.
    return {activeProviderId(settings, user), settings.string(kModelKey).value_or(QString())};
}

void ModelChoice::write(UserDefaults &settings) const
{
    settings.set(kProviderKey, providerId);
    settings.set(kModelKey, model);
}

bool hasVisionMark(const QString &model)
{
    // A plain substring test on the lower-cased name: "Some-VL-7B" becomes "some-vl-7b", which
    // contains "vl", so it is marked.
    const QString lower = model.toLower();
    return lower.contains(QLatin1String("vl")) || lower.contains(QLatin1String("vision"));
}

ShownModel shownModel(const ModelChoice &choice, const QList<LLMProviderConfig> &providers)
{
    ShownModel shown;
    shown.provider = findLLMProvider(choice.providerId, providers).value_or(providers.first());
    // The vision mark is judged on the published id, the same name the chip displays.
    shown.model = publishedModelId(choice.model.isEmpty() ? shown.provider.defaultModel : choice.model);
    shown.vision = hasVisionMark(shown.model);
    shown.builtInSelected = choice.providerId == QLatin1String(kBuiltInProviderId);
    return shown;
}

std::optional<ModelNote> modelNote(const ShownModel &shown, const QString &lang)
{
    // Checked in this order, so a vision model that also has a tool-use warning shows only the
    // warning.
    if (shown.builtInSelected)
        return std::nullopt;
    if (const std::optional<QString> warning = modelToolUseWarning(shown.model, lang))
        return ModelNote{ModelNote::Kind::Warning, *warning};
    if (shown.vision)
        return ModelNote{ModelNote::Kind::Vision, FixedTexts::kVisionNote.in(lang)};
    return std::nullopt;
}

ModelChoiceState::ModelChoiceState(QList<LLMProviderConfig> providers, const AuthService *auth, QObject *parent)
    : QObject(parent), providers_(std::move(providers)), auth_(auth), current_(read())
{
    // A sign-in, a sign-out or a settings update may change the account's provider.
    if (auth_)
        connect(auth_, &AuthService::userChanged, this, &ModelChoiceState::reload);
}

ModelChoice ModelChoiceState::read() const
{
    // Without an AuthService, the choice is read as for no signed-in account.
    static const std::optional<User> noUser;
    return ModelChoice::read(UserDefaults::standard(), auth_ ? auth_->user() : noUser);
}

void ModelChoiceState::reload()
{
    const ModelChoice now = read();
    // Compares both fields; an unchanged choice emits nothing, so listeners do not redraw.
    if (now == current_)
        return;
    current_ = now;
    emit changed();
}

void ModelChoiceState::chooseBuiltIn()
{
    UserDefaults settings = UserDefaults::standard();
    const QString id = QString::fromLatin1(kBuiltInProviderId);
    settings.set(kProviderKey, id);
    // When the table lacks the built-in row, only the provider is written and the model setting
    // keeps its old value.
    if (const std::optional<LLMProviderConfig> row = findLLMProvider(id, providers_))
        settings.set(kModelKey, row->defaultModel);
    // Re-read rather than assigned, so current_ matches whatever read() resolves from the settings
    // just written.
    current_ = read();
    emit changed();
}

void ModelChoiceState::choose(const ModelChoice &choice)
{
    UserDefaults settings = UserDefaults::standard();
    choice.write(settings);
    // Taken as given without re-reading, and changed is emitted even when the choice equals the
    // old one.
    current_ = choice;
    emit changed();
}

} // namespace zd
