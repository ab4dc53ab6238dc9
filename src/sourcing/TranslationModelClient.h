#pragma once

#include "core/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <stop_token>

namespace zd {

// One outside model service of the translation stage. This table is the stage's own: it is not
// the chat's provider list, and its rows and default models differ from it on purpose.
struct TranslationProvider {
    QString id;       // the value of the setting "llm_provider"; compared exactly
    QString host;     // scheme and host, "https://api.deepseek.com"
    QString basePath; // "/v1"; the client appends "/chat/completions"
    QString defaultModel;

    QString baseURL() const { return host + basePath; }
};

// deepseek, qwen, kimi, zhipu, openai, claude.
const QList<TranslationProvider> &TRANSLATION_PROVIDERS();
std::optional<TranslationProvider> findTranslationProvider(const QString &id);

// A translated product: English title, English description, English attributes as the
// text of a JSON array.
struct TranslatedFields {
    QString title;
    QString description;
    QString specsJSON;

    bool operator==(const TranslatedFields &) const = default;
};

// Sends Chinese product texts to a language model and reads its English JSON back: one
// non-streaming OpenAI-style chat-completion request to the provider of the user's settings
// (every row, the Anthropic one included, gets the same request), and when that cannot be made
// or fails, one request to the local model server. No state: the settings and the key are read
// again at every call. Blocking: call it from a worker thread.
class TranslationModelClient {
public:
    static constexpr const char *kLocalBaseURL = "http://127.0.0.1:18080/v1";
    static constexpr const char *kLocalModel = "zadodeduv-mini";
    // The local server checks no key; something must stand in the header.
    static constexpr const char *kLocalAPIKey = "local";

    static constexpr const char *kSystemMessage =
        "You are a precise English translator. Output only the requested JSON object — no preamble, no commentary.";
    static constexpr const char *kPromptHead =
        "Translate the following 1688 product fields from Chinese to natural English.\n"
        "Output ONLY a single JSON object with keys: title (string), description (string), specs (array of {name, "
        "value}).\n"
        "- title: max 120 chars, natural English, no Chinese characters, no marketing fluff.\n"
        "- description: factual English, keep structure if specs are bullet-listed.\n"
        "- specs: same array order, each name and value translated.\n"
        "Input:\n";

    // Why a request gave no reply (the error's code); only "reply or not" matters to callers.
    enum Failure { NotConfigured = 1, BadServerResponse = 2 };

    struct Options {
        QString localBaseURL = QString::fromLatin1(kLocalBaseURL);
        // Tests only: when not empty, it replaces the scheme and host of every provider row
        // (the row's base path stays), so a fake server can play all of them.
        QString providerHostOverride;
        std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    };

    TranslationModelClient() = default;
    explicit TranslationModelClient(Options options) : options_(std::move(options)) {}

    // The English fields, or nothing when no model gave a readable reply. Throws only
    // zd::Cancelled.
    std::optional<TranslatedFields> translateZh(const QString &title, const QString &description,
                                                const QString &specsJSON, std::stop_token stop = {}) const;

    // The configured cloud model's reply, else the local server's, else nothing. Throws only
    // zd::Cancelled.
    std::optional<QString> callConfiguredLLM(const QString &userPrompt, std::stop_token stop = {}) const;

    // The configured provider's reply. Throws zd::Error (NotConfigured without a provider row or
    // a key, before any request; BadServerResponse), HttpError, or zd::Cancelled.
    QString callCloudLLM(const QString &prompt, std::stop_token stop = {}) const;

    // One request to <baseURL>/chat/completions; the reply's first message content, unchanged.
    // Throws like callCloudLLM.
    QString openAICompatibleChat(const QString &baseURL, const QString &apiKey, const QString &model,
                                 const QString &prompt, std::stop_token stop = {}) const;

    // The prompt for the three fields: kPromptHead followed by their compact JSON.
    static QString buildPrompt(const QString &title, const QString &description, const QString &specsJSON);
    // The compact JSON body of one request.
    static QByteArray requestBody(const QString &model, const QString &prompt);
    // Reads a model reply (a JSON object, perhaps fenced as a code block); nothing when it has no
    // usable title. `description` is the input's, kept whole when the reply has none; a reply
    // without attributes gives "[]".
    static std::optional<TranslatedFields> readReply(const QString &reply, const QString &description);

private:
    Options options_;
};

} // namespace zd
