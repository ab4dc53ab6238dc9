/*
 * Builds the table of language-model providers and answers questions about it: which row is
 * active, what name a screen shows for it and where its requests go. buildBuiltInProvider and
 * buildGlobalAndChinaProviders make rows from a settings store, reading the local server's host
 * and port and the mirror address, and buildLLMProviders joins them with the built-in row first.
 * LLM_PROVIDERS and GLOBAL_AND_CHINA_PROVIDERS cache that result from the standard settings in
 * function-local statics, so the first call fixes the addresses for the rest of the run. Display
 * names go through the localisation table, with the row's own name as fallback, and
 * findLLMProvider searches a list by exact id, by default the cached one.
 */
#include "llm/LLMProviderConfig.h"

#include "core/LLMModelId.h"
#include "core/UserDefaults.h"
#include "core/l10n/L10n.h"

#include <QUrl>

namespace zd {

namespace {

const QString kDefaultLocalHost = QStringLiteral("127.0.0.1");
const QString kDefaultLocalPort = QStringLiteral("18080");

// A stored text, or nothing when the setting is absent or empty: an empty host or port would
// only make an address like "http://:18080/v1" that can never be reached.
std::optional<QString> nonEmptySetting(const UserDefaults &settings, const QString &key)
{
    // An absent key and a key holding the empty text both end as nullopt, so callers can use
    // value_or for one default covering both.
    auto value = settings.string(key);
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

// Positional aggregate initialisation, so the arguments must follow the field order of
// LLMProviderConfig; the id and default model arrive as Latin-1 literals and become QStrings here.
LLMProviderConfig row(const char *id, const QString &name, const QString &baseURL, const char *defaultModel,
                      const QStringList &models, qint64 maxOutputTokens, qint64 maxIterations, qint64 contextWindowSize)
{
    return LLMProviderConfig{
        QString::fromLatin1(id), name,          baseURL,          QString::fromLatin1(defaultModel), models,
        maxOutputTokens,         maxIterations, contextWindowSize};
}

} // namespace

QString mirrorBaseURL(const UserDefaults &settings)
{
    // A set but empty openai_mirror_url falls back to kDefaultMirrorBase exactly as an absent one
    // does.
    return nonEmptySetting(settings, QStringLiteral("openai_mirror_url"))
        .value_or(QString::fromLatin1(kDefaultMirrorBase));
}

QList<LLMProviderConfig> buildGlobalAndChinaProviders(const UserDefaults &settings)
{
    // Read on every call, so building from a different settings store gives the api-mirror row a
    // different address.
    const QString mirror = mirrorBaseURL(settings);
    const QStringList openAIModels = {QStringLiteral("gpt-4o"), QStringLiteral("gpt-4o-mini"),
                                      QStringLiteral("gpt-5.3-codex"), QStringLiteral("gpt-5.4"),
                                      QStringLiteral("o3-mini")};
    // Starts as a copy of the openai row's five models and gets four more appended, so the
    // api-mirror row offers nine, the first five in the openai order.
    QStringList mirrorModels = openAIModels;
    mirrorModels << QStringLiteral("gemini-2.5-flash") << QStringLiteral("gemini-2.5-pro")
                 << QStringLiteral("gemini-2.5-flash-lite") << QStringLiteral("claude-sonnet-4-20250514");

    // The nine outside rows in display order; the three trailing numbers of each are
    // maxOutputTokens, maxIterations and contextWindowSize, e.g. openai allows 16384 output
    // tokens, 100 iterations and a 128000 context. The id "claude" is also what
    // LLMRequestBuilder::wireStyle tests to pick the Anthropic form.
    return {
        row("openai", QStringLiteral("OpenAI"), QStringLiteral("https://api.openai.com/v1"), "gpt-4o", openAIModels,
            16384, 100, 128000),
        row("api-mirror", QStringLiteral("API 镜像 (China Proxy)"), mirror, "gpt-4o", mirrorModels, 16384, 100,
            1000000),
        row("claude", QStringLiteral("Claude (Anthropic)"), QStringLiteral("https://api.anthropic.com/v1"),
            "claude-sonnet-4-20250514",
            {QStringLiteral("claude-sonnet-4-20250514"), QString::fromLatin1(kClaudeSmallModel)}, 8192, 100, 200000),
        row("gemini", QStringLiteral("Gemini (Google)"),
            QStringLiteral("https://generativelanguage.googleapis.com/v1beta/openai"), "gemini-2.5-flash",
            {QStringLiteral("gemini-2.5-flash"), QStringLiteral("gemini-2.5-pro"),
             QStringLiteral("gemini-2.5-flash-lite"), QStringLiteral("gemini-3-flash-preview")},
            8192, 100, 1000000),
        row("grok", QStringLiteral("Grok (xAI)"), QStringLiteral("https://api.x.ai/v1"), "grok-3-mini",
            {QStringLiteral("grok-3"), QStringLiteral("grok-3-mini")}, 8192, 100, 131000),
        row("deepseek", QStringLiteral("DeepSeek"), QStringLiteral("https://api.deepseek.com/v1"), "deepseek-chat",
            {QStringLiteral("deepseek-chat"), QStringLiteral("deepseek-coder"), QStringLiteral("deepseek-reasoner")},
            8192, 100, 64000),
        row("qwen", QStringLiteral("Qwen (通义千问)"),
            QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1"), "qwen3.6-plus",
            {QStringLiteral("qwen3.6-plus"),
             QStringLiteral("qwen-max"),
             QStringLiteral("qwen-plus-2025-07-28"),
             QStringLiteral("qwen2.5-14b-instruct"),
             QStringLiteral("qwen2.5-7b-instruct"),
             QStringLiteral("qwen3-32b"),
             QStringLiteral("qwen-coder-turbo-0919"),
             QStringLiteral("qwen3-vl-235b-a22b-thinking"),
             QStringLiteral("qwen3-vl-32b-thinking"),
             QStringLiteral("qwen3-vl-30b-a3b-thinking"),
             QStringLiteral("deepseek-r1-distill-qwen-7b"),
             QStringLiteral("qwen-vl-plus-2025-05-07"),
             QStringLiteral("qwen-vl-ocr-latest"),
             QStringLiteral("qwen2.5-vl-72b-instruct"),
             QStringLiteral("qwen2.5-vl-3b-instruct"),
             QStringLiteral("qvq-max-2025-03-25"),
             QStringLiteral("qwen-math-turbo"),
             QStringLiteral("qwen2.5-math-7b-instruct"),
             QStringLiteral("qwen-mt-flash"),
             QStringLiteral("glm-5")},
            8192, 100, 128000),
        row("kimi", QStringLiteral("Kimi (Moonshot)"), QStringLiteral("https://api.moonshot.cn/v1"), "moonshot-v1-32k",
            {QStringLiteral("moonshot-v1-8k"), QStringLiteral("moonshot-v1-32k"), QStringLiteral("moonshot-v1-128k")},
            4096, 100, 32000),
        row("zhipu", QStringLiteral("Zhipu (智谱)"), QStringLiteral("https://open.bigmodel.cn/api/paas/v4"),
            "glm-4-flash", {QStringLiteral("glm-4"), QStringLiteral("glm-4-flash"), QStringLiteral("glm-4-plus")}, 4096,
            100, 128000),
    };
}

LLMProviderConfig buildBuiltInProvider(const UserDefaults &settings)
{
    const QString host = nonEmptySetting(settings, QStringLiteral("local_llm_host")).value_or(kDefaultLocalHost);
    const QString port = nonEmptySetting(settings, QStringLiteral("local_llm_port")).value_or(kDefaultLocalPort);
    // Far tighter limits than the outside rows: 1024 output tokens, 3 iterations, a 6500-token
    // context, and kBuiltInModel as its only model and default.
    return row(kBuiltInProviderId, QStringLiteral("Zadodeduv Cloud (免费)"),
               QStringLiteral("http://") + host + QLatin1Char(':') + port + QStringLiteral("/v1"), kBuiltInModel,
               {QString::fromLatin1(kBuiltInModel)}, 1024, 3, 6500);
}

QList<LLMProviderConfig> buildLLMProviders(const UserDefaults &settings)
{
    // The built-in row comes first, so it is index 0 of the result, as in LLM_PROVIDERS.
    return QList<LLMProviderConfig>{buildBuiltInProvider(settings)} + buildGlobalAndChinaProviders(settings);
}

const QList<LLMProviderConfig> &GLOBAL_AND_CHINA_PROVIDERS()
{
    // Initialised once on first call, so a later change of openai_mirror_url is not seen by this
    // list until the next start.
    static const QList<LLMProviderConfig> rows = buildGlobalAndChinaProviders(UserDefaults::standard());
    return rows;
}

const QList<LLMProviderConfig> &LLM_PROVIDERS()
{
    // The built-in row is read from the settings at this first call, while the outside rows come
    // from GLOBAL_AND_CHINA_PROVIDERS; if that was called earlier, its mirror address reflects
    // that earlier moment.
    static const QList<LLMProviderConfig> rows =
        QList<LLMProviderConfig>{buildBuiltInProvider(UserDefaults::standard())} + GLOBAL_AND_CHINA_PROVIDERS();
    return rows;
}

namespace {

QString displayNameKey(const LLMProviderConfig &row)
{
    // E.g. the row with id "deepseek" gives the key "llm_provider.deepseek".
    return QStringLiteral("llm_provider.") + row.id;
}

// The table's text for the row's key, else the row's own name.
QString displayName(const LLMProviderConfig &row, const QString &text)
{
    // A looked-up text equal to the key itself is treated as no translation, and the row's own
    // name is shown instead.
    return text == displayNameKey(row) ? row.name : text;
}

} // namespace

QString providerDisplayName(const LLMProviderConfig &row, const L10n &l10n)
{
    return displayName(row, l10n.t(displayNameKey(row)));
}

QString providerDisplayNameIn(const LLMProviderConfig &row, const QString &lang)
{
    // Same rule, but reads the table for an explicit language instead of an L10n instance.
    return displayName(row, L10n::textIn(lang, displayNameKey(row)));
}

QString providerHost(const LLMProviderConfig &row)
{
    // When the text yields no host, e.g. an empty baseURL, the raw text is returned unchanged.
    const QUrl url(row.baseURL);
    if (url.host().isEmpty())
        return row.baseURL;
    return url.port() == -1 ? url.host() : url.host() + QLatin1Char(':') + QString::number(url.port());
}

QString activeProviderId(const UserDefaults &settings, const std::optional<User> &user)
{
    // Three levels in order, an empty text counting as unset at each: a stored "" with an account
    // provider "qwen" gives "qwen", and with neither the result is "deepseek".
    const std::optional<QString> stored = settings.string(QStringLiteral("llm_provider"));
    if (stored && !stored->isEmpty())
        return *stored;
    if (user && user->llm_provider && !user->llm_provider->isEmpty())
        return *user->llm_provider;
    return QStringLiteral("deepseek");
}

std::optional<LLMProviderConfig> findLLMProvider(const QString &id, const QList<LLMProviderConfig> &providers)
{
    // Linear scan returning the first match; QString comparison is case-sensitive, so "DeepSeek"
    // does not find the "deepseek" row and the result is nullopt.
    for (const auto &p : providers) {
        if (p.id == id)
            return p;
    }
    return std::nullopt;
}

} // namespace zd
