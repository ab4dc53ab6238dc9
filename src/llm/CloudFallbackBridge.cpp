/*
 * Answers a one-off question through the cloud provider chosen in the user's settings and returns
 * the result as plain text. resolveCloudProvider reads the provider id, the model and the stored
 * API key, and pairs a row of kRows with the provider table's address. ask sends that provider one
 * non-streamed chat completion request. It turns the answer, HTTP errors, network failures and
 * cancellation into strings instead of exceptions. When no provider resolves, noProviderText tells
 * the reader how the user can set one up.
 */
#include "llm/CloudFallbackBridge.h"

#include "core/Error.h"
#include "core/LLMModelId.h"
#include "core/UserDefaults.h"
#include "core/json/Json.h"
#include "core/net/HttpClient.h"
#include "core/secrets/KeychainHelper.h"
#include "core/text/Text.h"
#include "llm/LLMProviderConfig.h"
#include "llm/PromptResources.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace zd {

namespace {

// One fallback entry: the id matched against the llm_provider setting, the model used when none is
// stored, and the name shown in replies and errors.
struct FallbackRow {
    const char *id;
    const char *defaultModel;
    const char *displayName;
};

// The fallback's own models and names: other default models than the chat's, cheap and quick
// ones. The addresses are the chat's provider table's.
const FallbackRow kRows[] = {
    {"deepseek", "deepseek-chat", "DeepSeek"},
    {"qwen", "qwen-plus", "Qwen (通义千问)"},
    {"kimi", "moonshot-v1-32k", "Kimi (Moonshot)"},
    {"zhipu", "glm-4-flash", "Zhipu (智谱)"},
    {"openai", "gpt-4o-mini", "OpenAI"},
    {"claude", kClaudeSmallModel, "Claude (Anthropic)"},
    {"gemini", "gemini-2.5-flash", "Gemini (Google)"},
    {"grok", "grok-3-mini", "Grok (xAI)"},
    {"api-mirror", "gpt-4o-mini", "API Mirror"},
};

} // namespace

CloudFallbackBridge::CloudFallbackBridge() : CloudFallbackBridge(Options{}) {}

CloudFallbackBridge::CloudFallbackBridge(Options options) : options_(options) {}

CloudFallbackBridge &CloudFallbackBridge::shared()
{
    // A function-local static: it is built on first use with the default Options, and its
    // initialisation is thread-safe in standard C++.
    static CloudFallbackBridge bridge;
    return bridge;
}

QString CloudFallbackBridge::systemPrompt()
{
    return PromptResources::text(QStringLiteral("cloud-fallback-system"));
}

QString CloudFallbackBridge::noProviderText()
{
    // An id missing from the provider table gives an empty host, which leaves "()" in the text.
    const auto host = [](const char *id) {
        const std::optional<LLMProviderConfig> row =
            findLLMProvider(QString::fromLatin1(id), GLOBAL_AND_CHINA_PROVIDERS());
        return row ? QUrl(row->baseURL).host() : QString();
    };
    return QStringLiteral("Error: cloud_fallback was called but no cloud provider is configured.\n"
                          "\n"
                          "Tell the user to open Settings → LLM and choose one of:\n"
                          "  - DeepSeek (") +
           host("deepseek") + QStringLiteral(")\n  - Qwen / 通义千问 (") + host("qwen") +
           QStringLiteral(")\n  - Kimi / Moonshot (") + host("kimi") + QStringLiteral(")\n  - Zhipu / 智谱 (") +
           host("zhipu") + QStringLiteral(")\n  - OpenAI (") + host("openai") + QStringLiteral(")\n  - Claude (") +
           host("claude") +
           QStringLiteral(")\n"
                          "  - Gemini (Google)\n"
                          "  - Grok (xAI)\n"
                          "\n"
                          "Then paste their API key and click Save. Without a cloud\n"
                          "provider, you must answer using your own knowledge + the\n"
                          "tools you already have access to.");
}

std::optional<CloudProvider> CloudFallbackBridge::resolveCloudProvider()
{
    const UserDefaults settings = UserDefaults::standard();
    const QString id = settings.string(QStringLiteral("llm_provider")).value_or(QString());
    // No provider set, or the built-in one, means no cloud fallback.
    if (id.isEmpty() || id == QLatin1String(kBuiltInProviderId))
        return std::nullopt;
    const FallbackRow *row = nullptr;
    // A linear search; an id that is absent from kRows gives no provider, even when the provider
    // table knows it.
    for (const FallbackRow &candidate : kRows) {
        if (id == QLatin1String(candidate.id)) {
            row = &candidate;
            break;
        }
    }
    // Built from the settings of this call, so a changed mirror address counts at once.
    const std::optional<LLMProviderConfig> address = findLLMProvider(id, buildGlobalAndChinaProviders(settings));
    // Both are needed: the row supplies the default model and the display name, and the table
    // entry supplies the base URL.
    if (!row || !address)
        return std::nullopt;
    const std::optional<QString> key = KeychainHelper::load(QStringLiteral("llm_api_key"));
    // An empty stored key counts as no key.
    if (!key || key->isEmpty())
        return std::nullopt;
    // The stored model is used as it is, even when it names another provider's model; only an
    // id no provider serves is read as its published one.
    const std::optional<QString> model = settings.string(QStringLiteral("llm_model"));
    // For example, an empty llm_model falls back to the row's default model before
    // publishedModelId is applied.
    return CloudProvider{address->baseURL,
                         publishedModelId(model && !model->isEmpty() ? *model : QString::fromLatin1(row->defaultModel)),
                         *key, QString::fromUtf8(row->displayName)};
}

QString CloudFallbackBridge::ask(const QString &task, const QString &want, std::stop_token stop) const
{
    // The provider is resolved on every call, so changed settings apply to the next question.
    const std::optional<CloudProvider> provider = resolveCloudProvider();
    if (!provider)
        return noProviderText();
    const QString &name = provider->displayName;

    // One OpenAI-style request for every row: each provider of the table answers this form.
    const QJsonObject body{{QStringLiteral("model"), provider->model},
                           {QStringLiteral("messages"),
                            QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                                   {QStringLiteral("content"), systemPrompt()}},
                                       QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                   {QStringLiteral("content"),
                                                    QStringLiteral("want=") + want + QStringLiteral("\n\n") + task}}}},
                           {QStringLiteral("temperature"), 0.3},
                           {QStringLiteral("max_tokens"), 1500},
                           {QStringLiteral("stream"), false}};
    HttpRequest request;
    request.method = "POST";
    request.url = provider->baseURL + QStringLiteral("/chat/completions");
    // The key is sent as a bearer token. The URL is the base address with "/chat/completions"
    // appended, and the timeout comes from Options.
    request.headers.emplace_back("Authorization", "Bearer " + provider->apiKey.toUtf8());
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json::compact(body);
    request.timeout = options_.timeout;

    HttpResponse response;
    // Network failures and cancellation both become error text for the caller rather than
    // exceptions.
    try {
        response = HttpClient::send(request, stop);
    } catch (const HttpError &e) {
        return QStringLiteral("Error: network call to ") + name + QStringLiteral(" failed — ") + e.description() +
               QStringLiteral(". Likely the cloud provider's endpoint is unreachable from this machine.");
    } catch (const Cancelled &) {
        return QStringLiteral("Error: network call to ") + name +
               QStringLiteral(" failed — cancelled. Likely the cloud provider's endpoint is unreachable from this "
                              "machine.");
    }

    const QString status = QString::number(response.status);
    // 401 and 403 are reported as a key problem that points the user to the settings. Any other
    // non-200 status returns up to 300 grapheme clusters of the body, or no body text when
    // decoding fails.
    if (response.status == 401 || response.status == 403)
        return QStringLiteral("Error: ") + name + QStringLiteral(" rejected the API key (HTTP ") + status +
               QStringLiteral("). Tell the user to fix their key in Settings → LLM.");
    if (response.status != 200)
        return QStringLiteral("Error: ") + name + QStringLiteral(" returned HTTP ") + status + QStringLiteral(": ") +
               text::graphemePrefix(text::decodeUtf8(response.body).value_or(QString()), 300);

    // Only choices[0] is read. An unparsable body, missing choices or message, or empty or
    // non-string content all fall through to the same unexpected-shape error.
    const std::optional<QJsonDocument> document = json::tryParse(response.body);
    const QJsonArray choices = document ? document->object().value(QLatin1String("choices")).toArray() : QJsonArray();
    const QJsonValue content =
        choices.isEmpty()
            ? QJsonValue()
            : choices.first().toObject().value(QLatin1String("message")).toObject().value(QLatin1String("content"));
    if (!content.isString() || content.toString().isEmpty())
        return QStringLiteral("Error: ") + name + QStringLiteral(" returned an unexpected JSON shape.");
    // A successful answer is prefixed with the provider's display name and the model id that
    // answered.
    return QStringLiteral("↗ [") + name + QStringLiteral(" / ") + provider->model + QStringLiteral("]\n\n") +
           content.toString();
}

} // namespace zd
