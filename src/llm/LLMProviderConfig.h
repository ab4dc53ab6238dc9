#pragma once

#include "core/account/User.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

class L10n;
class UserDefaults;

// One language-model service the program can talk to, with what a caller needs to address it
// and to bound a chat turn. A plain value, copied freely.
struct LLMProviderConfig {
    QString id;      // the key stored in the setting "llm_provider"; compared exactly
    QString name;    // display name
    QString baseURL; // without a trailing slash; the client appends "/chat/completions" or "/messages"
    QString defaultModel;
    QStringList models; // in display order
    qint64 maxOutputTokens = 0;
    qint64 maxIterations = 0;
    qint64 contextWindowSize = 0;

    bool operator==(const LLMProviderConfig &) const = default;
};

// The id of the built-in row, served by the local model server the program supervises.
inline constexpr const char *kBuiltInProviderId = "zadodeduv-cloud";
// The one model of the built-in row, the name the local server is started under.
inline constexpr const char *kBuiltInModel = "zadodeduv-mini";

// The base address of the "api-mirror" row when the user has set none.
inline constexpr const char *kDefaultMirrorBase = "https://api.openai-proxy.org/v1";
// The setting "openai_mirror_url" when it holds a text other than the empty one, else kDefaultMirrorBase.
QString mirrorBaseURL(const UserDefaults &settings);

// The nine outside providers, in display order. Built once, at first use.
const QList<LLMProviderConfig> &GLOBAL_AND_CHINA_PROVIDERS();
// The built-in row followed by the nine outside rows. Built once, at first use, from the
// settings as they are then: later changes of the host, port or mirror take effect at the
// next start.
const QList<LLMProviderConfig> &LLM_PROVIDERS();

// Build the rows from the given settings: the built-in row's address from `local_llm_host` and
// `local_llm_port`, the mirror's from `openai_mirror_url`; an absent or empty setting gives the
// default. LLM_PROVIDERS() is buildLLMProviders with the standard settings, once.
LLMProviderConfig buildBuiltInProvider(const UserDefaults &settings);
QList<LLMProviderConfig> buildGlobalAndChinaProviders(const UserDefaults &settings);
QList<LLMProviderConfig> buildLLMProviders(const UserDefaults &settings);

// The name screens show for the row: the language file's text for "llm_provider.<id>" where
// it has one (the rows whose own name is partly Chinese), else the row's name. The id stays.
QString providerDisplayName(const LLMProviderConfig &row, const L10n &l10n);
// The same name in `lang` from the program's own language table, for texts made on any thread.
QString providerDisplayNameIn(const LLMProviderConfig &row, const QString &lang);
// "host" or "host:port" of the row's base address (the address itself when it has no host):
// where its requests go, as the user's texts name it.
QString providerHost(const LLMProviderConfig &row);

// The id of the provider the chat works with: the setting "llm_provider" when it holds a text
// other than the empty one, else the signed-in account's provider when it names one (an empty
// one names none), else "deepseek". The one rule for everything that shows or uses the chat's
// provider (the model bar's chip, its popover, the local model's status row, the turn, the
// Settings screen), so what the chip names is what answers. Only reads: nothing is stored
// until the user picks a model.
QString activeProviderId(const UserDefaults &settings, const std::optional<User> &user);

// The first row of `providers` whose id equals `id` exactly.
std::optional<LLMProviderConfig> findLLMProvider(const QString &id,
                                                 const QList<LLMProviderConfig> &providers = LLM_PROVIDERS());

} // namespace zd
