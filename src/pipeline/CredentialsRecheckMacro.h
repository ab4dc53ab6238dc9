#pragma once

#include "tasks/TaskMacro.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace zd {

class ZadodeduvDB;

// "credentials-recheck": checks, one after another, what the tasks need to reach: the local
// store ("SELECT 1 AS ok"), the configured cloud model provider with the stored API key (one
// one-token completion), and the local model server on 127.0.0.1:18080. Each probe says whether
// it works, what it saw and, when it fails, what the user should do. Nothing is written.
//
// The cloud probe reads the setting "llm_provider" and the secret "llm_api_key" at each run and
// sends nothing when either is missing or the provider is unknown. A response body shown back is
// cut to 150 characters with the stored key (and any run of its last eight or more characters)
// replaced by "***", so an echoed key never reaches a summary or a log.
//
// Argument: check, "all" (default, also for a value that is not text or is empty), "mysql",
// "cloud" or "local", in any case; another value runs no probe. Never throws but zd::Cancelled,
// when stopped during a request.
class CredentialsRecheckMacro : public TaskMacroBase<CredentialsRecheckMacro> {
public:
    static constexpr const char *kId = "credentials-recheck";
    static constexpr const char *kDescription = "Validate local DB + cloud-LLM + local-LLM credentials. Recovery for "
                                                "401 / 'credential missing' errors.";
    static constexpr const char *kLocalServer = "http://127.0.0.1:18080";

    struct Options {
        // The store to probe; the program's shared store when none.
        ZadodeduvDB *db = nullptr;
        // The local model server's scheme, host and port.
        QString localServer = QString::fromLatin1(kLocalServer);
        // Tests only: when not empty, the scheme and host (and port) of every provider; the
        // provider's base path stays.
        QString providerHostOverride;
        std::chrono::milliseconds cloudTimeout{std::chrono::seconds(10)};
        std::chrono::milliseconds localTimeout{std::chrono::seconds(5)};
    };

    struct Probe {
        QString name;
        bool ok = false;
        QString detail;
        std::optional<QString> fix;
    };

    // A row of the cloud probe's own provider table: the path of the API base on the provider's
    // host, and the model asked for.
    struct ProbeProvider {
        const char *id;
        const char *basePath;
        const char *model;
    };
    static const std::vector<ProbeProvider> &probeProviders();

    CredentialsRecheckMacro() = default;
    explicit CredentialsRecheckMacro(Options options) : options_(std::move(options)) {}

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

    // The first 150 characters of a response body decoded as UTF-8 (empty when it is not valid
    // UTF-8), with `key` and every run of its last eight or more characters replaced by "***".
    static QString redactedBodyPrefix(const QByteArray &body, const QString &key);

private:
    Probe probeMySQL() const;
    Probe probeCloudLLM(std::stop_token stop) const;
    Probe probeLocalLLM(std::stop_token stop) const;
    // The probe's API base for a provider of its table: the host of the program's provider row of
    // the same id (or the test override) followed by the table's path.
    QString apiBase(const ProbeProvider &provider) const;

    Options options_;
};

} // namespace zd
