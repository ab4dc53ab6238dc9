#pragma once

#include "core/env/ProjectEnvFiles.h"
#include "gui/GuiEnvironment.h"
#include "llm/LLMProviderConfig.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zd {

// The state of one Settings screen and its actions: what the fields hold, the saved marks and
// the outcomes of the saves and of the database test. The widgets only draw it and hand typed
// values to the setters; every store it writes (settings, secrets, the cloud account, the
// project .env files) is written here.
//
// GUI thread. Fields start from the stored values when the model is made; appear() fills the
// rest each time the screen comes into view. Every change is followed by changed().
class SettingsModel : public QObject {
    Q_OBJECT
public:
    // The saves that write the secret store.
    enum class SecretWrite { Account, ApiKeys, Database, Bridge };

    struct Options {
        // How long a saved mark shows. Each save schedules its own reset, which clears the mark
        // whatever saved since.
        std::chrono::milliseconds savedMarkDuration{3000};
    };

    explicit SettingsModel(GuiEnvironment env, QObject *parent = nullptr);
    SettingsModel(GuiEnvironment env, Options options, QObject *parent = nullptr);

    // The screen came into view: the signed-in user's name, the chat's provider and model as
    // the chat itself reads them (activeProviderId(); the stored model, else the provider's
    // default), whether the secret store holds a chat key, the database fields from the
    // settings and the five pipeline keys from the secret store. Typed choices of provider and
    // model are dropped.
    void appear();

    // Personal data, provider, server.
    const QString &name() const { return name_; }
    void setName(const QString &name);
    const QString &provider() const { return provider_; }
    // A change to a listed provider selects its default model. The user's choice: Save stores
    // it.
    void setProvider(const QString &provider);
    const QString &selectedModel() const { return selectedModel_; }
    void setSelectedModel(const QString &model);
    // Whether the user changed the provider or model since the screen appeared; only then does
    // Save store them, so a Save that leaves the pickers alone keeps the chat's choice as it is.
    bool choiceChanged() const { return choiceChanged_; }
    const QString &apiKey() const { return apiKey_; }
    void setApiKey(const QString &key);
    const QString &mirrorURL() const { return mirrorURL_; }
    void setMirrorURL(const QString &url);
    const QString &serverURL() const { return serverURL_; }
    void setServerURL(const QString &url);
    // The row of LLM_PROVIDERS() with the provider's id.
    std::optional<LLMProviderConfig> currentProvider() const;

    // The Save of the screen: the server address for this run (only https, or http on this
    // machine), the chat key when typed, the provider and model when the user changed them,
    // the mirror setting, then, for a cloud account, the account's name, provider and key (the
    // local guest and a screen without a user have no account: the cloud is not asked). The
    // future finishes once the key field is emptied and the mark shows.
    QFuture<void> save();
    bool saved() const { return saved_; }
    // The last Save refused the server address (it was not applied).
    bool serverURLRejected() const { return serverURLRejected_; }
    // The cloud's error of the last Save's account update, until the next Save: the local
    // values were saved, the account was not updated.
    const std::optional<QString> &saveError() const { return saveError_; }

    // Where a chat key is known to be kept: in the cloud account (a signed-in account's
    // has_llm_key), or, without an account, in the secret store of this computer.
    enum class ChatKeyMark { None, InAccount, OnThisComputer };
    ChatKeyMark chatKeyMark() const;

    // Pipeline API keys: trimmed into the secret store (an empty one removed), as typed into
    // the scraper project's .env.
    const PipelineApiKeys &apiKeys() const { return apiKeys_; }
    void setApiKeys(const PipelineApiKeys &keys);
    void saveApiKeys();
    bool apiKeysSaved() const { return apiKeysSaved_; }
    // The files the last key save could not write or skipped.
    const std::vector<EnvFileOutcome> &apiKeysEnvProblems() const { return apiKeysEnvProblems_; }
    // What became of the scraper project's .env file in the last key save (nothing before one).
    const std::optional<EnvFileOutcome> &apiKeysEnvOutcome() const { return apiKeysEnvOutcome_; }
    // The saved mark's line of the last key save: where the keys went (the secret file, the
    // .env file it wrote, or that it wrote none as the project folder does not exist yet);
    // nothing when they went nowhere. Paths under the home folder start with "~".
    std::optional<QString> apiKeysSavedText(const L10n &l10n) const;

    // Developer database.
    const DatabaseFields &database() const { return database_; }
    void setDatabase(const DatabaseFields &fields);
    // Runs "SHOW DATABASES" with the fields as typed (the port 3306 when it is no number). The
    // future finishes once the result line is set.
    QFuture<void> testDBConnection();
    bool dbTesting() const { return dbTesting_; }
    // The line of the last finished test, in the language of the moment it finished.
    const std::optional<QString> &dbTestResult() const { return dbTestResult_; }
    // Stores the fields (the password through MysqlPassword) and rewrites the projects' .env
    // files.
    void saveDBSettings();
    bool dbSaved() const { return dbSaved_; }
    const std::vector<EnvFileOutcome> &dbEnvProblems() const { return dbEnvProblems_; }
    // The setting "rd_mode", read and written at once.
    bool rdMode() const;
    void setRdMode(bool on);

    // Browser bridge and local model endpoints.
    const QString &inchromeHost() const { return inchromeHost_; }
    const QString &inchromePort() const { return inchromePort_; }
    const QString &inchromeToken() const { return inchromeToken_; }
    void setInChrome(const QString &host, const QString &port, const QString &token);
    void saveInChromeSettings();
    bool inchromeSaved() const { return inchromeSaved_; }
    const QString &localLLMHost() const { return localLLMHost_; }
    const QString &localLLMPort() const { return localLLMPort_; }
    void setLocalLLM(const QString &host, const QString &port);
    void saveLocalLLMSettings();
    bool localLLMSaved() const { return localLLMSaved_; }

    // The secret store's error of the last save of that kind (a secret it could not write),
    // until that save runs again. The save's other steps happen all the same.
    std::optional<QString> secretError(SecretWrite write) const;

    // Whether Save applies `url` as the cloud base: https, or http on this machine.
    static bool acceptsServerURL(const QString &url);
    // The result line of a failed database test for the error's description, in `lang`.
    static QString dbFailureText(const QString &description, const L10n &l10n);

    const GuiEnvironment &environment() const { return env_; }

signals:
    void changed();

private:
    // Runs one write of the secret store; a failure is kept as the save's error (the first one
    // when a save writes several secrets).
    void writeSecret(SecretWrite write, const std::function<void()> &store);
    // Sets the flag and schedules its reset.
    void showSavedMark(bool SettingsModel::*flag);

    GuiEnvironment env_;
    Options options_;
    std::map<SecretWrite, QString> secretErrors_;

    // Reads the chat's provider and model as the chat does.
    void readChoice();

    QString name_;
    QString provider_;
    QString selectedModel_;
    bool choiceChanged_ = false;
    bool chatKeyStored_ = false;
    QString apiKey_;
    QString mirrorURL_;
    QString serverURL_;
    bool saved_ = false;
    bool serverURLRejected_ = false;
    std::optional<QString> saveError_;

    PipelineApiKeys apiKeys_;
    bool apiKeysSaved_ = false;
    std::vector<EnvFileOutcome> apiKeysEnvProblems_;
    std::optional<EnvFileOutcome> apiKeysEnvOutcome_;

    DatabaseFields database_;
    bool dbTesting_ = false;
    std::optional<QString> dbTestResult_;
    bool dbSaved_ = false;
    std::vector<EnvFileOutcome> dbEnvProblems_;

    QString inchromeHost_;
    QString inchromePort_;
    QString inchromeToken_;
    bool inchromeSaved_ = false;
    QString localLLMHost_;
    QString localLLMPort_;
    bool localLLMSaved_ = false;
};

} // namespace zd
