#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <stop_token>

namespace zd {

// The cloud provider the fallback asks: the user's chosen provider with its key.
struct CloudProvider {
    QString baseURL;
    QString model;
    QString apiKey;
    QString displayName;
};

// One self-contained question to the cloud model the user has configured, for the agent tool
// cloud_fallback: when the small local model is stuck it hands a sub-question (`task`) and the
// shape of answer it wants (`want`) to a larger model. Every outcome is a text for the model,
// every failure one that begins with "Error: ". Keeps no state: the settings and the secret
// store are read at every call, and any number of calls may run at once. Blocking.
class CloudFallbackBridge {
public:
    struct Options {
        std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    };

    CloudFallbackBridge();
    explicit CloudFallbackBridge(Options options);
    static CloudFallbackBridge &shared();

    QString ask(const QString &task, const QString &want, std::stop_token stop = {}) const;

    // The provider of the setting "llm_provider" in the fallback's own table, with the model of
    // "llm_model" (else the row's default) and the stored "llm_api_key"; nothing when any is
    // missing. The built-in provider has no row.
    static std::optional<CloudProvider> resolveCloudProvider();

    // The system message of every request.
    static QString systemPrompt();
    // The answer when no provider is configured.
    static QString noProviderText();

private:
    Options options_;
};

} // namespace zd
