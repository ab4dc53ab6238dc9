/*
 * Turns Chinese product fields into English through a chat-completion model. translateZh builds
 * the prompt with buildPrompt and hands it to callConfiguredLLM. That call tries callCloudLLM with
 * the provider, key and model from the settings and keychain, and after any zd::Error it makes one
 * request to the local server. Both attempts go through openAICompatibleChat, which posts the body
 * from requestBody and returns the first choice's content, and readReply turns that text into
 * TranslatedFields.
 */
#include "sourcing/TranslationModelClient.h"

#include "core/LLMModelId.h"
#include "core/UserDefaults.h"
#include "core/json/Json.h"
#include "core/net/HttpClient.h"
#include "core/secrets/KeychainHelper.h"
#include "core/text/Text.h"

#include <QJsonArray>
#include <QJsonObject>

namespace zd {

namespace {

// Descriptions are cut to this many graphemes for the prompt, so a 2500-grapheme description sends
// only its first 2000; readReply's fallback still gets the whole text.
constexpr qsizetype kPromptDescriptionLength = 2000;

TranslationProvider provider(const char *id, const char *host, const char *basePath, const char *defaultModel)
{
    return TranslationProvider{QString::fromLatin1(id), QString::fromLatin1(host), QString::fromLatin1(basePath),
                               QString::fromLatin1(defaultModel)};
}

// Every failure of this client is a zd::Error of domain "TranslationModelClient" whose code is the
// Failure value.
Error failure(TranslationModelClient::Failure kind, const QString &text)
{
    return Error(QStringLiteral("TranslationModelClient"), kind, text);
}

// The input attributes as the model gets them: the objects whose name and value are both
// texts, reduced to those two keys; anything that is not an array of objects gives [].
QJsonArray promptSpecs(const QString &specsJSON)
{
    QJsonArray specs;
    const auto doc = json::tryParse(specsJSON.toUtf8());
    if (!doc || !doc->isArray())
        return specs;
    const QJsonArray items = doc->array();
    // One element that is not an object empties the whole result; objects without a text name or
    // value are dropped one by one, so [{"name":"color","value":"red"},{"name":"size"}] keeps only
    // the first.
    if (!json::allObjects(items))
        return specs;
    for (const QJsonValue &item : items) {
        const QJsonObject object = item.toObject();
        const auto name = json::string(object, QStringLiteral("name"));
        const auto value = json::string(object, QStringLiteral("value"));
        if (name && value)
            specs.append(QJsonObject{{QStringLiteral("name"), *name}, {QStringLiteral("value"), *value}});
    }
    return specs;
}

} // namespace

const QList<TranslationProvider> &TRANSLATION_PROVIDERS()
{
    // Built once, on the first call, and reused; the returned reference stays valid for the rest
    // of the program.
    static const QList<TranslationProvider> rows = {
        provider("deepseek", "https://api.deepseek.com", "/v1", "deepseek-chat"),
        provider("qwen", "https://dashscope.aliyuncs.com", "/compatible-mode/v1", "qwen-plus"),
        provider("kimi", "https://api.moonshot.cn", "/v1", "moonshot-v1-32k"),
        provider("zhipu", "https://open.bigmodel.cn", "/api/paas/v4", "glm-4-flash"),
        provider("openai", "https://api.openai.com", "/v1", "gpt-4o-mini"),
        provider("claude", "https://api.anthropic.com", "/v1", kClaudeSmallModel),
    };
    return rows;
}

std::optional<TranslationProvider> findTranslationProvider(const QString &id)
{
    // Exact, case-sensitive comparison; the first row with that id wins, and an unknown or empty
    // id gives nothing.
    for (const TranslationProvider &row : TRANSLATION_PROVIDERS()) {
        if (row.id == id)
            return row;
    }
    return std::nullopt;
}

QString TranslationModelClient::buildPrompt(const QString &title, const QString &description, const QString &specsJSON)
{
    // The three keys are the ones kPromptHead asks the reply to use, so the model answers in the
    // shape readReply reads.
    const QJsonObject input{
        {QStringLiteral("title"), title},
        {QStringLiteral("description"), text::graphemePrefix(description, kPromptDescriptionLength)},
        {QStringLiteral("specs"), promptSpecs(specsJSON)},
    };
    return QString::fromUtf8(kPromptHead) + QString::fromUtf8(json::compact(input));
}

QByteArray TranslationModelClient::requestBody(const QString &model, const QString &prompt)
{
    // A system message plus the prompt, temperature 0.2 and a 2048-token cap; stream is false so
    // the reply comes as one JSON body that openAICompatibleChat parses whole.
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"),
         QJsonArray{
             QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                         {QStringLiteral("content"), QString::fromUtf8(kSystemMessage)}},
             QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}},
         }},
        {QStringLiteral("temperature"), 0.2},
        {QStringLiteral("max_tokens"), 2048},
        {QStringLiteral("stream"), false},
    };
    return json::compact(body);
}

std::optional<TranslatedFields> TranslationModelClient::readReply(const QString &reply, const QString &description)
{
    // Only a reply that is a JSON object, or one wrapped whole in a code fence, is read: prose
    // around the object is not searched.
    QString cleaned = reply.trimmed();
    // Every "```json" is removed before every bare "```", since the other order would leave a
    // stray "json" before the object; "```json\n{...}\n```" becomes "{...}".
    if (cleaned.startsWith(QLatin1String("```"))) {
        cleaned.remove(QStringLiteral("```json"));
        cleaned.remove(QStringLiteral("```"));
        cleaned = cleaned.trimmed();
    }
    const auto doc = json::tryParse(cleaned.toUtf8());
    if (!doc || !doc->isObject())
        return std::nullopt;
    const QJsonObject object = doc->object();

    const auto title = json::string(object, QStringLiteral("title"));
    // A missing, non-text or empty title makes the whole reply unusable, whatever the other keys
    // hold.
    if (!title || title->isEmpty())
        return std::nullopt;

    TranslatedFields fields;
    fields.title = *title;
    // A missing or non-text description falls back to the caller's untruncated text, not the
    // prefix the prompt carried.
    fields.description = json::string(object, QStringLiteral("description")).value_or(description);
    const auto specs = json::array(object, QStringLiteral("specs"));
    // Specs that are missing, not an array or hold a non-object become "[]"; accepted objects are
    // kept as written, not reduced to name and value.
    fields.specsJSON = QString::fromUtf8(json::compact(specs && json::allObjects(*specs) ? *specs : QJsonArray()));
    return fields;
}

std::optional<TranslatedFields> TranslationModelClient::translateZh(const QString &title, const QString &description,
                                                                    const QString &specsJSON,
                                                                    std::stop_token stop) const
{
    // A reply that readReply rejects is final: the local server is asked only when no reply text
    // was obtained, not when the text is unreadable.
    const auto reply = callConfiguredLLM(buildPrompt(title, description, specsJSON), stop);
    if (!reply)
        return std::nullopt;
    return readReply(*reply, description);
}

std::optional<QString> TranslationModelClient::callConfiguredLLM(const QString &userPrompt, std::stop_token stop) const
{
    try {
        // Without a provider or key this throws before sending anything, so an unconfigured
        // program goes straight to the local server.
        return callCloudLLM(userPrompt, stop);
    } catch (const Error &) {
        // Not configured, unreachable or refused: the local server is the second chance.
    }
    try {
        return openAICompatibleChat(options_.localBaseURL, QString::fromLatin1(kLocalAPIKey),
                                    QString::fromLatin1(kLocalModel), userPrompt, stop);
    } catch (const Error &) {
        return std::nullopt;
    }
}

QString TranslationModelClient::callCloudLLM(const QString &prompt, std::stop_token stop) const
{
    const UserDefaults settings = UserDefaults::standard();
    // Settings are read anew on each call; an absent provider setting becomes an empty id, which
    // matches no row.
    const auto row = findTranslationProvider(settings.string(QStringLiteral("llm_provider")).value_or(QString()));
    if (!row)
        throw failure(NotConfigured, QStringLiteral("no translation provider configured"));
    const auto key = KeychainHelper::load(QStringLiteral("llm_api_key"));
    if (!key || key->isEmpty())
        throw failure(NotConfigured, QStringLiteral("no API key for the translation provider"));

    const QString storedModel = settings.string(QStringLiteral("llm_model")).value_or(QString());
    // An empty stored model falls back to the row's default; either name then passes through
    // publishedModelId.
    const QString model = publishedModelId(storedModel.isEmpty() ? row->defaultModel : storedModel);
    // With an override H, a row whose base path is "/v1" is reached at H/v1/chat/completions.
    const QString base =
        options_.providerHostOverride.isEmpty() ? row->baseURL() : options_.providerHostOverride + row->basePath;
    return openAICompatibleChat(base, *key, model, prompt, stop);
}

QString TranslationModelClient::openAICompatibleChat(const QString &baseURL, const QString &apiKey,
                                                     const QString &model, const QString &prompt,
                                                     std::stop_token stop) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = baseURL + QStringLiteral("/chat/completions");
    request.timeout = options_.timeout;
    request.headers = {{"Authorization", "Bearer " + apiKey.toUtf8()}, {"Content-Type", "application/json"}};
    request.body = requestBody(model, prompt);
    const HttpResponse response = HttpClient::send(request, stop);

    // The body of a refused reply is never read further nor logged.
    auto refused = [] { return failure(BadServerResponse, QStringLiteral("unusable reply from the model")); };
    // Any status but 200 is a refusal, whatever the body holds.
    if (response.status != 200)
        throw refused();
    const auto doc = json::tryParse(response.body);
    if (!doc || !doc->isObject())
        throw refused();
    const auto choices = json::array(doc->object(), QStringLiteral("choices"));
    // An empty choices array, or one with a non-object element, is refused; only the first choice
    // is read, so {"choices":[{"message":{"content":"X"}}]} returns X.
    if (!choices || choices->isEmpty() || !json::allObjects(*choices))
        throw refused();
    const auto message = json::object(choices->first().toObject(), QStringLiteral("message"));
    const auto content = message ? json::string(*message, QStringLiteral("content")) : std::nullopt;
    if (!content || content->isEmpty())
        throw refused();
    return *content;
}

} // namespace zd
