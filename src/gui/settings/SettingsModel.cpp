/*
 * Holds the Settings screen's field values and carries out its saves. The constructor reads the
 * stored choice, mirror, bridge and local-model values. appear() rereads the rest (name, chat key
 * presence, database fields, pipeline keys) each time the screen shows. Setters only change fields
 * and emit changed(). Each save writes settings, the secret store or .env files and then sets a
 * saved flag through showSavedMark(), which a timer clears again. Secret writes go through
 * writeSecret(), which records failures per save kind instead of throwing. The cloud update and
 * the database test finish asynchronously through whenReadyThen(), whose continuation runs with
 * this model as context.
 */
#include "gui/settings/SettingsModel.h"

#include "core/Error.h"
#include "core/LLMModelId.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "core/WhenReady.h"
#include "core/account/APIClient.h"
#include "core/account/AuthService.h"
#include "core/account/RorivuOAuthService.h"
#include "core/l10n/L10n.h"
#include "core/mysql/MysqlPassword.h"
#include "core/net/LoopbackHost.h"
#include "core/secrets/KeychainHelper.h"
#include "core/secrets/MigratedSecret.h"
#include "core/text/Text.h"
#include "tasks/PipelineDB.h"

#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>

namespace zd {

namespace {

// The provider id whose mirror address save() writes to the settings.
const QString kMirrorProvider = QStringLiteral("api-mirror");

const QString kProviderKey = QStringLiteral("llm_provider");
const QString kModelKey = QStringLiteral("llm_model");
const QString kMirrorKey = QStringLiteral("openai_mirror_url");
const QString kChatKeySecret = QStringLiteral("llm_api_key");
const QString kDbHostKey = QStringLiteral("setup_db_host");
const QString kDbPortKey = QStringLiteral("setup_db_port");
const QString kDbUserKey = QStringLiteral("setup_db_user");
const QString kRdModeKey = QStringLiteral("rd_mode");
const QString kInChromeHostKey = QStringLiteral("inchrome_host");
const QString kInChromePortKey = QStringLiteral("inchrome_port");
const QString kLocalHostKey = QStringLiteral("local_llm_host");
const QString kLocalPortKey = QStringLiteral("local_llm_port");

// The secret-store keys of the five pipeline keys, in the order of PipelineApiKeys.
const QStringList kPipelineSecrets{QStringLiteral("tencent_secret_id"), QStringLiteral("tencent_secret_key"),
                                   QStringLiteral("baidu_translate_appid"), QStringLiteral("baidu_translate_secret"),
                                   QStringLiteral("google_cloud_api_key")};

constexpr int kDefaultMysqlPort = 3306;
constexpr qint64 kHighestPort = 65535;
constexpr qsizetype kFailureExcerpt = 200;

// Pointers into `keys` in the same order as kPipelineSecrets, so index i pairs a field with its
// secret-store key. The list is only valid while `keys` lives.
QList<QString *> pipelineFields(PipelineApiKeys &keys)
{
    return {&keys.tencentSecretId, &keys.tencentSecretKey, &keys.baiduAppId, &keys.baiduSecret,
            &keys.googleTranslateKey};
}

// Keeps the outcomes that report a problem, in their original order.
std::vector<EnvFileOutcome> problemsOf(const std::vector<EnvFileOutcome> &outcomes)
{
    std::vector<EnvFileOutcome> problems;
    for (const EnvFileOutcome &outcome : outcomes) {
        if (outcome.isProblem())
            problems.push_back(outcome);
    }
    return problems;
}

// The port the database test connects to: the field as a whole number that fits a port
// argument, else 3306.
int testPort(const QString &typed)
{
    // For example, "3307" gives 3307, while "abc" or a number above the int range gives 3306.
    const std::optional<qint64> port = text::parseStrictInt(typed);
    if (!port || *port < std::numeric_limits<int>::min() || *port > std::numeric_limits<int>::max())
        return kDefaultMysqlPort;
    return static_cast<int>(*port);
}

} // namespace

SettingsModel::SettingsModel(GuiEnvironment env, QObject *parent) : SettingsModel(std::move(env), Options(), parent) {}

SettingsModel::SettingsModel(GuiEnvironment env, Options options, QObject *parent)
    : QObject(parent), env_(std::move(env)), options_(options)
{
    const UserDefaults settings = UserDefaults::standard();
    readChoice();
    mirrorURL_ = mirrorBaseURL(settings);
    // The address the client uses now, so a Save does not silently switch it back.
    serverURL_ = env_.oauth.client().baseURL();

    inchromeHost_ = settings.string(kInChromeHostKey).value_or(QString());
    const std::optional<qint64> port = settings.integer(kInChromePortKey);
    // A stored port of 0 or below, or no stored port, leaves the field empty.
    if (port && *port >= 1)
        inchromePort_ = QString::number(*port);
    // A token that cannot be loaded leaves the field empty.
    inchromeToken_ = MigratedSecret(QString::fromLatin1(MigratedSecret::kInChromeToken)).load().value_or(QString());
    localLLMHost_ = settings.string(kLocalHostKey).value_or(QString());
    localLLMPort_ = settings.string(kLocalPortKey).value_or(QString());
}

void SettingsModel::readChoice()
{
    const UserDefaults settings = UserDefaults::standard();
    provider_ = activeProviderId(settings, env_.auth.user());
    const std::optional<QString> model = settings.string(kModelKey);
    // A stored model name goes through publishedModelId(). A missing or empty one falls to the
    // provider's default below, and stays empty when the provider is not listed.
    selectedModel_ = model && !model->isEmpty() ? publishedModelId(*model) : QString();
    if (selectedModel_.isEmpty()) {
        if (const std::optional<LLMProviderConfig> row = currentProvider())
            selectedModel_ = row->defaultModel;
    }
    // What was just read is the chat's own choice, not the user's, so save() will not store it
    // unless a picker changes.
    choiceChanged_ = false;
}

void SettingsModel::appear()
{
    if (const std::optional<User> &user = env_.auth.user())
        name_ = user->name;
    readChoice();
    // True only when the secret store holds a non-empty chat key.
    chatKeyStored_ = !KeychainHelper::load(kChatKeySecret).value_or(QString()).isEmpty();

    const UserDefaults settings = UserDefaults::standard();
    // Without stored values, the fields show localhost, 3306 and root.
    database_.host = settings.string(kDbHostKey).value_or(QStringLiteral("localhost"));
    database_.port = settings.string(kDbPortKey).value_or(QString::number(kDefaultMysqlPort));
    database_.user = settings.string(kDbUserKey).value_or(QStringLiteral("root"));
    database_.password = MysqlPassword::load().value_or(QString());

    QList<QString *> fields = pipelineFields(apiKeys_);
    // Each pipeline key is loaded from its paired secret; a missing one becomes an empty field.
    for (qsizetype i = 0; i < fields.size(); ++i)
        *fields[i] = KeychainHelper::load(kPipelineSecrets[i]).value_or(QString());
    emit changed();
}

void SettingsModel::setName(const QString &name)
{
    name_ = name;
    emit changed();
}

void SettingsModel::setProvider(const QString &provider)
{
    // Returning on the same provider keeps a model the user picked, and leaves choiceChanged_ as
    // it was.
    if (provider == provider_)
        return;
    provider_ = provider;
    // An unlisted provider keeps whatever model was selected before.
    if (const std::optional<LLMProviderConfig> row = currentProvider())
        selectedModel_ = row->defaultModel;
    choiceChanged_ = true;
    emit changed();
}

void SettingsModel::setSelectedModel(const QString &model)
{
    if (model == selectedModel_)
        return;
    selectedModel_ = model;
    choiceChanged_ = true;
    emit changed();
}

void SettingsModel::setApiKey(const QString &key)
{
    apiKey_ = key;
    emit changed();
}

void SettingsModel::setMirrorURL(const QString &url)
{
    mirrorURL_ = url;
    emit changed();
}

void SettingsModel::setServerURL(const QString &url)
{
    serverURL_ = url;
    emit changed();
}

std::optional<LLMProviderConfig> SettingsModel::currentProvider() const
{
    return findLLMProvider(provider_);
}

SettingsModel::ChatKeyMark SettingsModel::chatKeyMark() const
{
    if (env_.auth.hasCloudAccount())
        return env_.auth.user()->has_llm_key.value_or(false) ? ChatKeyMark::InAccount : ChatKeyMark::None;
    return chatKeyStored_ ? ChatKeyMark::OnThisComputer : ChatKeyMark::None;
}

bool SettingsModel::acceptsServerURL(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(parsed.host()));
}

QFuture<void> SettingsModel::save()
{
    // A refused address is not applied to the client. The flag reports it until the next save.
    serverURLRejected_ = !acceptsServerURL(serverURL_);
    if (!serverURLRejected_)
        env_.oauth.client().setBaseURL(serverURL_.trimmed());
    saveError_.reset();

    // The old account error is cleared first, so secretError() reflects only this save.
    secretErrors_.erase(SecretWrite::Account);
    if (!apiKey_.isEmpty()) {
        writeSecret(SecretWrite::Account, [key = apiKey_] { KeychainHelper::save(kChatKeySecret, key); });
        // The computer is marked as holding a key only when the write succeeded.
        if (!secretError(SecretWrite::Account))
            chatKeyStored_ = true;
    }
    UserDefaults settings = UserDefaults::standard();
    // Left alone, the pickers show the chat's own choice: storing it would pin what is only a
    // fallback (the account's provider, the provider's default model).
    if (choiceChanged_) {
        settings.set(kProviderKey, provider_);
        settings.set(kModelKey, selectedModel_);
        choiceChanged_ = false;
    }
    // The mirror address is written whenever the mirror provider is selected, even if the pickers
    // were left alone.
    if (provider_ == kMirrorProvider)
        settings.set(kMirrorKey, mirrorURL_);
    emit changed();

    // Only a cloud account has settings in the cloud.
    if (!env_.auth.hasCloudAccount()) {
        // Without a cloud account the typed key only went to the secret store. The field is
        // cleared and a ready future is returned.
        apiKey_.clear();
        showSavedMark(&SettingsModel::saved_);
        return QtFuture::makeReadyFuture();
    }
    // An empty key field is sent as no key.
    const std::optional<QString> key = apiKey_.isEmpty() ? std::nullopt : std::optional<QString>(apiKey_);
    return whenReadyThen(env_.auth.updateSettings(name_, provider_, key), this,
                         [this](const std::optional<QString> &error) {
                             // Whatever the cloud replied, the key field is cleared and the saved
                             // mark shows; a failure is kept in saveError_.
                             saveError_ = error;
                             apiKey_.clear();
                             showSavedMark(&SettingsModel::saved_);
                         });
}

void SettingsModel::setApiKeys(const PipelineApiKeys &keys)
{
    apiKeys_ = keys;
    emit changed();
}

void SettingsModel::saveApiKeys()
{
    secretErrors_.erase(SecretWrite::ApiKeys);
    QList<QString *> fields = pipelineFields(apiKeys_);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString key = kPipelineSecrets[i];
        const QString value = fields[i]->trimmed();
        // Capturing by reference is fine here because writeSecret() runs the lambda before
        // returning. An empty trimmed value removes the secret instead of storing an empty one.
        writeSecret(SecretWrite::ApiKeys, [&] {
            if (value.isEmpty())
                KeychainHelper::remove(key);
            else
                KeychainHelper::save(key, value);
        });
    }
    // The .env file receives the keys as typed, untrimmed.
    apiKeysEnvOutcome_ = ProjectEnvFiles::writeApiKeysToEnv(apiKeys_);
    apiKeysEnvProblems_ = problemsOf({*apiKeysEnvOutcome_});
    showSavedMark(&SettingsModel::apiKeysSaved_);
}

std::optional<QString> SettingsModel::apiKeysSavedText(const L10n &l10n) const
{
    // There is no line before the first key save.
    if (!apiKeysEnvOutcome_)
        return std::nullopt;
    const EnvFileOutcome &env = *apiKeysEnvOutcome_;
    const QString home = Paths::home() + QLatin1Char('/');
    const auto shown = [&home](const QString &path) {
        // For example, with the home folder "/home/u", the path "/home/u/proj/.env" is shown as
        // "~/proj/.env".
        return path.startsWith(home) ? QStringLiteral("~/") + path.mid(home.size()) : path;
    };
    const bool envWritten = env.result == EnvFileOutcome::Result::Written;
    // When the secret store failed, the line mentions only the .env file, and there is no line at
    // all when that file was not written either.
    if (secretError(SecretWrite::ApiKeys)) {
        if (!envWritten)
            return std::nullopt;
        return l10n.t(QStringLiteral("settings.keys_saved_env_only")).arg(shown(env.path));
    }
    if (envWritten)
        return l10n.t(QStringLiteral("settings.keys_saved")).arg(shown(env.path));
    if (env.result == EnvFileOutcome::Result::NoProjectFolder)
        return l10n.t(QStringLiteral("settings.keys_saved_no_project")).arg(shown(QFileInfo(env.path).path()));
    return l10n.t(QStringLiteral("settings.keys_saved_secret_only"));
}

void SettingsModel::setDatabase(const DatabaseFields &fields)
{
    database_ = fields;
    emit changed();
}

QString SettingsModel::dbFailureText(const QString &description, const L10n &l10n)
{
    // The checks run in order: a missing client, then a server that is not running, then a refused
    // password. Anything else gets the generic line plus at most 200 grapheme clusters of the
    // description.
    if (description.contains(QLatin1String("command not found")) || description.contains(QLatin1String("mysql client")))
        return l10n.t(QStringLiteral("settings.db_client_missing"));
    if (description.contains(QLatin1String("Can't connect")) ||
        description.contains(QLatin1String("Connection refused")))
        return l10n.t(QStringLiteral("settings.db_not_running"));
    if (description.contains(QLatin1String("Access denied")))
        return l10n.t(QStringLiteral("settings.db_wrong_password"));
    return l10n.t(QStringLiteral("settings.db_failed")) + text::graphemePrefix(description, kFailureExcerpt);
}

QFuture<void> SettingsModel::testDBConnection()
{
    // The testing flag is set and the old result cleared before the worker starts, so the screen
    // shows the test as running.
    dbTesting_ = true;
    dbTestResult_.reset();
    emit changed();

    const PipelineDB *db = &env_.pipelineDB;
    // The worker gets copies of the fields and the port, so edits made during the test do not
    // reach it.
    const DatabaseFields fields = database_;
    const int port = testPort(fields.port);
    // The failure's description, nothing after a success.
    auto test = QtConcurrent::run([db, fields, port]() -> std::optional<QString> {
        try {
            db->runSQLAdHoc(fields.host, port, fields.user, fields.password, std::nullopt,
                            QStringLiteral("SHOW DATABASES"));
            return std::nullopt;
        } catch (const Error &e) {
            return e.description();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    });
    return whenReadyThen(test, this, [this](const std::optional<QString> &failure) {
        // The line is translated when the test finishes, in the language current at that moment.
        dbTestResult_ = failure ? dbFailureText(*failure, env_.l10n) : env_.l10n.t(QStringLiteral("settings.conn_ok"));
        dbTesting_ = false;
        emit changed();
    });
}

void SettingsModel::saveDBSettings()
{
    UserDefaults settings = UserDefaults::standard();
    // Host, port and user are stored as typed strings. The port is not checked here.
    settings.set(kDbHostKey, database_.host);
    settings.set(kDbPortKey, database_.port);
    settings.set(kDbUserKey, database_.user);
    secretErrors_.erase(SecretWrite::Database);
    writeSecret(SecretWrite::Database, [this] { MysqlPassword::save(database_.password); });
    // The .env files are rewritten even when the password could not be stored.
    dbEnvProblems_ = problemsOf(ProjectEnvFiles::updateEnvFiles(database_));
    showSavedMark(&SettingsModel::dbSaved_);
}

bool SettingsModel::rdMode() const
{
    return UserDefaults::standard().boolean(kRdModeKey);
}

void SettingsModel::setRdMode(bool on)
{
    UserDefaults::standard().set(kRdModeKey, on);
    emit changed();
}

void SettingsModel::setInChrome(const QString &host, const QString &port, const QString &token)
{
    inchromeHost_ = host;
    inchromePort_ = port;
    inchromeToken_ = token;
    emit changed();
}

void SettingsModel::saveInChromeSettings()
{
    UserDefaults settings = UserDefaults::standard();
    // Host and token are trimmed of spaces and tabs before they are stored.
    settings.set(kInChromeHostKey, text::trimSpacesAndTabs(inchromeHost_));
    secretErrors_.erase(SecretWrite::Bridge);
    writeSecret(SecretWrite::Bridge, [this] {
        MigratedSecret(QString::fromLatin1(MigratedSecret::kInChromeToken))
            .save(text::trimSpacesAndTabs(inchromeToken_));
    });
    // Only a port the bridge server can listen on, so client and server agree.
    const std::optional<qint64> port = text::parseStrictInt(text::trimSpacesAndTabs(inchromePort_));
    // For example, "8080" is stored as 8080, while "0", "70000" or "abc" removes the stored port.
    if (port && *port > 0 && *port <= kHighestPort)
        settings.set(kInChromePortKey, *port);
    else
        settings.remove(kInChromePortKey);
    showSavedMark(&SettingsModel::inchromeSaved_);
}

void SettingsModel::setLocalLLM(const QString &host, const QString &port)
{
    localLLMHost_ = host;
    localLLMPort_ = port;
    emit changed();
}

void SettingsModel::saveLocalLLMSettings()
{
    UserDefaults settings = UserDefaults::standard();
    const QString host = text::trimSpacesAndTabs(localLLMHost_);
    // An empty host removes the setting rather than storing an empty one.
    if (host.isEmpty())
        settings.remove(kLocalHostKey);
    else
        settings.set(kLocalHostKey, host);
    const QString port = text::trimSpacesAndTabs(localLLMPort_);
    // The port is stored as the trimmed string whenever parseStrictInt() accepts it, and removed
    // otherwise.
    if (text::parseStrictInt(port))
        settings.set(kLocalPortKey, port);
    else
        settings.remove(kLocalPortKey);
    showSavedMark(&SettingsModel::localLLMSaved_);
}

std::optional<QString> SettingsModel::secretError(SecretWrite write) const
{
    const auto it = secretErrors_.find(write);
    return it == secretErrors_.end() ? std::nullopt : std::optional<QString>(it->second);
}

void SettingsModel::writeSecret(SecretWrite write, const std::function<void()> &store)
{
    try {
        store();
    } catch (const Error &e) {
        // try_emplace keeps the first failure of a save that writes several secrets. Only Error is
        // caught here; any other exception propagates to the caller.
        secretErrors_.try_emplace(write, e.description());
    }
}

void SettingsModel::showSavedMark(bool SettingsModel::*flag)
{
    // `flag` points to one of the saved-flag members, so one routine serves every save.
    this->*flag = true;
    emit changed();
    // Each call schedules its own reset, so an earlier timer can clear the mark of a later save.
    // Because the model is the context object, the reset is dropped if the model is destroyed
    // first.
    QTimer::singleShot(options_.savedMarkDuration, this, [this, flag] {
        this->*flag = false;
        emit changed();
    });
}

} // namespace zd
