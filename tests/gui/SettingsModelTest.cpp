// The Settings screen's state and saves, without widgets: over the fake cloud, the real secret
// store and settings of a temporary home, and the MariaDB test server.
#include "GuiTestSupport.h"

#include "core/UserDefaults.h"
#include "core/env/ProjectEnvFiles.h"
#include "core/mysql/MysqlPassword.h"
#include "core/secrets/KeychainHelper.h"
#include "core/secrets/MigratedSecret.h"
#include "gui/settings/SettingsModel.h"
#include "llm/LLMProviderConfig.h"
#include "support/LoopbackSocket.h"
#include "support/TestMariaDB.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using zd::KeychainHelper;
using zd::SettingsModel;
using zd::UserDefaults;
using zd::test::FakeRequest;
using zd::test::FakeResponse;
using namespace std::chrono_literals;

namespace {

// The cloud's account reply: its provider differs from those the tests set locally and it reports
// a stored chat key, so cloud values can be told from local ones.
const QByteArray kAccount = R"({"id":7,"email":"ann@shop.example","name":"Ann","role":"admin",
                                "llm_provider":"qwen","has_llm_key":true})";

// Fixture over GuiTest's environment, fake server, auth service and settings.
class SettingsModelTest : public zd::test::GuiTest {
protected:
    // Saved marks clear after 50 ms, short enough for the tests to wait for them.
    SettingsModel::Options quickMarks() const { return {50ms}; }

    // The fixture's environment with the given database swapped in, so database tests can use
    // another client.
    zd::GuiEnvironment envWith(zd::PipelineDB &db)
    {
        return zd::GuiEnvironment{auth,       oauth,   l10n,   env().store, bridge,    catalog, mainCategories,
                                  thumbnails, updates, models, tasks,       taskStore, db, selfHostedStores};
    }

    // The bodies the fake cloud received on PUT /auth/settings; it answers with `reply`.
    std::shared_ptr<std::vector<QJsonObject>> acceptSettings(const QByteArray &path = "/api/auth/settings",
                                                             FakeResponse reply = FakeResponse::json(kAccount))
    {
        // Shared with the handler, so bodies recorded during a save stay readable after this
        // helper returns.
        auto bodies = std::make_shared<std::vector<QJsonObject>>();
        // Each PUT to path records its JSON body in arrival order and is answered with reply.
        server.on("PUT", path, [bodies, reply](const FakeRequest &request) {
            bodies->push_back(QJsonDocument::fromJson(request.body).object());
            return reply;
        });
        return bodies;
    }

    // The standard settings the model reads and writes.
    UserDefaults settings = UserDefaults::standard();
};

TEST_F(SettingsModelTest, AppearanceReadsTheChatsChoice)
{
    settings.set("llm_provider", "openai");
    settings.set("llm_model", "gpt-4o");
    KeychainHelper::save("baidu_translate_appid", "app-1");

    {
        // No signed-in user: the stored provider and model stay, the name stays empty.
        SettingsModel model(env());
        // appear() loads stored values into the model.
        model.appear();
        EXPECT_EQ(model.provider(), "openai");
        EXPECT_EQ(model.selectedModel(), "gpt-4o");
        EXPECT_EQ(model.name(), "");
        // Pipeline keys are read from the secret store.
        EXPECT_EQ(model.apiKeys().baiduAppId, "app-1");
        // With nothing stored, the database fields fall back to localhost, 3306, root and an empty
        // password.
        EXPECT_EQ(model.database().host, "localhost");
        EXPECT_EQ(model.database().port, "3306");
        EXPECT_EQ(model.database().user, "root");
        EXPECT_EQ(model.database().password, "");
    }

    // The setting is what the chat uses, over the account's provider.
    auth.setUser(zd::User::fromJson(QJsonDocument::fromJson(kAccount).object()));
    // After sign-in the name comes from the account, but the stored provider and model still win.
    SettingsModel model(env());
    model.appear();
    EXPECT_EQ(model.name(), "Ann");
    EXPECT_EQ(model.provider(), "openai");
    EXPECT_EQ(model.selectedModel(), "gpt-4o");

    // Without the setting (or with an empty one) the account's provider, with its default
    // model when none is stored; an account without a provider means deepseek.
    settings.remove("llm_model");
    for (const char *unset : std::initializer_list<const char *>{"", nullptr}) {
        if (unset)
            settings.set("llm_provider", unset);
        else
            settings.remove("llm_provider");
        // appear() runs again on the same model, replacing what it read before.
        model.appear();
        EXPECT_EQ(model.provider(), "qwen");
        // With no stored model, the fallback provider's default model is chosen.
        EXPECT_EQ(model.selectedModel(), zd::findLLMProvider("qwen")->defaultModel);
    }
    // A copy of the account with its provider cleared.
    zd::User plain = *auth.user();
    plain.llm_provider.reset();
    auth.setUser(plain);
    model.appear();
    EXPECT_EQ(model.provider(), "deepseek");
    EXPECT_EQ(model.selectedModel(), zd::findLLMProvider("deepseek")->defaultModel);
    // Falling back counts as no change of choice, and appear writes nothing to settings.
    EXPECT_FALSE(model.choiceChanged());
    EXPECT_FALSE(settings.contains("llm_provider")) << "appearing stores nothing";

    // A provider no row has keeps the model and has no row.
    model.setProvider("no-such-provider");
    // An unknown provider keeps the current model, finds no provider entry, and counts as a
    // changed choice.
    EXPECT_EQ(model.selectedModel(), zd::findLLMProvider("deepseek")->defaultModel);
    EXPECT_EQ(model.currentProvider(), std::nullopt);
    EXPECT_TRUE(model.choiceChanged());
}

TEST_F(SettingsModelTest, SaveStoresLocallyAndSendsTheAccountSettings)
{
    const auto bodies = acceptSettings();
    // The local user has no provider, so the reply's provider becoming the user is visible
    // afterwards.
    auth.setUser(zd::User{7, "ann@shop.example", "Ann", "admin"});
    SettingsModel model(env(), quickMarks());
    model.appear();
    // The server field starts as the client's current base.
    EXPECT_EQ(model.serverURL(), client.baseURL());

    // Without a typed key: no secret, no key in the body; the name always.
    model.setName("");
    // Picking a provider without a model stores that provider's default model.
    model.setProvider("openai");
    zd::test::await(model.save());
    ASSERT_EQ(bodies->size(), 1u);
    // The body holds exactly name and provider, even with an empty name.
    EXPECT_EQ((*bodies)[0], (QJsonObject{{"name", ""}, {"llm_provider", "openai"}}));
    EXPECT_EQ(settings.string("llm_provider"), "openai");
    EXPECT_EQ(settings.string("llm_model"), zd::findLLMProvider("openai")->defaultModel);
    EXPECT_FALSE(settings.contains("openai_mirror_url"));
    EXPECT_EQ(KeychainHelper::load("llm_api_key"), std::nullopt);
    EXPECT_TRUE(model.saved());
    EXPECT_EQ(model.saveError(), std::nullopt);
    EXPECT_EQ(auth.user()->llm_provider, "qwen"); // the cloud's reply is the user now

    // With a key and the mirror: the key is stored and sent, then the field is empty.
    model.setName("Ann Lee");
    model.setProvider("api-mirror");
    model.setMirrorURL("https://mirror.example/v1");
    // The key is stored and sent untrimmed.
    model.setApiKey(" sk-typed ");
    zd::test::await(model.save());
    ASSERT_EQ(bodies->size(), 2u);
    EXPECT_EQ((*bodies)[1],
              (QJsonObject{{"name", "Ann Lee"}, {"llm_provider", "api-mirror"}, {"llm_api_key", " sk-typed "}}));
    EXPECT_EQ(KeychainHelper::load("llm_api_key"), " sk-typed ");
    EXPECT_EQ(settings.string("openai_mirror_url"), "https://mirror.example/v1");
    EXPECT_EQ(model.apiKey(), "");

    // The mark goes away by itself.
    zd::test::waitUntil([&] { return !model.saved(); });
}

TEST_F(SettingsModelTest, TheServerAddressAppliesOnlyWhenSafe)
{
    const struct {
        const char *url;
        bool accepted;
    } cases[] = {
        {"https://cloud.example/api", true}, {"HTTPS://cloud.example:8443/api", true},
        {"http://127.0.0.1:9000/api", true}, {"http://localhost/api", true},
        {"http://[::1]:9000/api", true},     {" https://cloud.example/api ", true},
        {"http://cloud.example/api", false}, {"http://127.0.0.1.evil.example/api", false},
        {"ftp://cloud.example/api", false},  {"https:///api", false},
        {"cloud.example/api", false},        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SettingsModel::acceptsServerURL(c.url), c.accepted) << c.url;

    // An accepted address is where the account update goes; a refused one leaves the base.
    const auto moved = acceptSettings("/v2/auth/settings");
    auth.setUser(zd::User{7, "ann@shop.example", "Ann", "admin"});
    SettingsModel model(env());
    // Moving the base to /v2 sends the account update to /v2/auth/settings.
    model.setServerURL(server.url("/v2"));
    zd::test::await(model.save());
    EXPECT_EQ(client.baseURL(), server.url("/v2"));
    EXPECT_EQ(moved->size(), 1u);
    EXPECT_FALSE(model.serverURLRejected());

    // A refused address keeps the previous base and sets the rejected flag, yet the save still
    // sends the account update to that base.
    model.setServerURL("http://cloud.example/api");
    zd::test::await(model.save());
    EXPECT_EQ(client.baseURL(), server.url("/v2"));
    EXPECT_TRUE(model.serverURLRejected());
    EXPECT_EQ(moved->size(), 2u);
}

TEST_F(SettingsModelTest, AFailedAccountUpdateShowsUntilTheNextSave)
{
    int calls = 0;
    // The first PUT fails with status 400 and a message; later ones succeed.
    server.on("PUT", "/api/auth/settings", [&calls](const FakeRequest &) {
        return ++calls == 1 ? FakeResponse::json(R"({"message":"No LLM API key"})", 400) : FakeResponse::json(kAccount);
    });
    auth.setUser(zd::User{7, "ann@shop.example", "Ann", "admin"});
    SettingsModel model(env());
    model.setApiKey("sk-1");
    zd::test::await(model.save());
    ASSERT_TRUE(model.saveError());
    // The error shown is the auth service's own error.
    EXPECT_EQ(model.saveError(), auth.error());
    // The local steps happened all the same.
    EXPECT_TRUE(model.saved());
    EXPECT_EQ(model.apiKey(), "");
    EXPECT_EQ(KeychainHelper::load("llm_api_key"), "sk-1");

    // A successful second save clears the error.
    zd::test::await(model.save());
    EXPECT_EQ(model.saveError(), std::nullopt);
}

// Without a cloud account (the local guest, or no user at all) a Save stays on this computer:
// the cloud hears nothing, the mark is the one success line, and the chat key it stored is
// marked as kept here.
TEST_F(SettingsModelTest, ASaveWithoutACloudAccountAsksNoCloud)
{
    // Both the guest and an absent user count as having no cloud account.
    const std::optional<zd::User> noAccount[] = {zd::AuthService::guestUser(), std::nullopt};
    for (const std::optional<zd::User> &user : noAccount) {
        SCOPED_TRACE(user ? "the guest" : "no user");
        // Each pass starts with no stored key or provider and an empty request log.
        KeychainHelper::remove("llm_api_key");
        settings.remove("llm_provider");
        auth.setUser(user);
        server.clearRequests();
        SettingsModel model(env(), quickMarks());
        model.appear();
        EXPECT_EQ(model.chatKeyMark(), SettingsModel::ChatKeyMark::None);
        model.setApiKey("sk-own");
        model.setProvider("qwen");
        zd::test::await(model.save());
        // The local save sends no request at all.
        EXPECT_EQ(server.requestCount(), 0);
        EXPECT_TRUE(model.saved());
        EXPECT_EQ(model.saveError(), std::nullopt);
        EXPECT_EQ(settings.string("llm_provider"), "qwen");
        EXPECT_EQ(KeychainHelper::load("llm_api_key"), "sk-own");
        EXPECT_EQ(model.apiKey(), "");
        EXPECT_EQ(model.chatKeyMark(), SettingsModel::ChatKeyMark::OnThisComputer);
        // A fresh model reads the mark back from what was stored, not from the previous model.
        SettingsModel next(env());
        next.appear();
        EXPECT_EQ(next.chatKeyMark(), SettingsModel::ChatKeyMark::OnThisComputer);
    }

    // A cloud account's mark is the account's word, whatever this computer holds.
    KeychainHelper::save("llm_api_key", "sk-local");
    // A local key exists in both passes, so the mark follows only the account's has_llm_key.
    for (const bool held : {true, false}) {
        zd::User account{7, "ann@shop.example", "Ann", "admin"};
        account.has_llm_key = held;
        auth.setUser(account);
        SettingsModel model(env());
        model.appear();
        EXPECT_EQ(model.chatKeyMark(), held ? SettingsModel::ChatKeyMark::InAccount : SettingsModel::ChatKeyMark::None);
    }
}

// The line beside the keys' Save names where they went, or that no project .env was written.
TEST_F(SettingsModelTest, TheKeysSavedLineSaysWhereTheKeysWent)
{
    const QString scraper = zd::ProjectEnvFiles::projectsRoot() + "/1688_scrapper";
    const QString secretFolder = QFileInfo(KeychainHelper::storePath()).absolutePath();
    // The saved line names the .env file in this short form.
    const QString envFile = "~/projects/zadodeduv/1688_scrapper/.env";
    const struct {
        const char *name;
        const char *lang;
        bool projectFolder;
        const char *envText; // what the .env file holds before, when it exists
        bool secretFileWritable;
        // Empty when the keys were stored nowhere.
        std::optional<QString> expected;
    } cases[] = {
        {"both", "en", true, nullptr, true, "Saved to Zadodeduv's secret file and " + envFile},
        {"both, in Chinese", "zh", true, nullptr, true, "已保存到 Zadodeduv 的密钥文件和 " + envFile},
        {"no project folder", "en", false, nullptr, true,
         "Saved to Zadodeduv's secret file; no .env written: the project folder "
         "~/projects/zadodeduv/1688_scrapper does not exist yet"},
        {"a .env that is not UTF-8", "en", true, "A=\xff\n", true, "Saved to Zadodeduv's secret file"},
        {"the secret file cannot be written", "en", true, nullptr, false, "Saved to " + envFile},
        {"neither", "en", false, nullptr, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the projects and secret folders from nothing.
        QDir(zd::ProjectEnvFiles::projectsRoot()).removeRecursively();
        if (c.projectFolder)
            QDir().mkpath(scraper);
        if (c.envText)
            zd::test::writeFile(scraper + "/.env", c.envText);
        QDir(secretFolder).removeRecursively();
        // A file at the secret folder's path makes the secret store unwritable.
        if (!c.secretFileWritable)
            zd::test::writeFile(secretFolder, "a file where the folder should be");
        l10n.setLang(c.lang);

        SettingsModel model(env());
        EXPECT_EQ(model.apiKeysSavedText(l10n), std::nullopt) << "before a save";
        // Only the first two key fields are filled.
        model.setApiKeys({"id", "key", "", "", ""});
        model.saveApiKeys();
        // A .env that is not UTF-8 is not counted as a place the keys went.
        EXPECT_EQ(model.apiKeysSavedText(l10n), c.expected);
        // A secret error is recorded only when the secret store could not be written.
        EXPECT_EQ(model.secretError(SettingsModel::SecretWrite::ApiKeys).has_value(), !c.secretFileWritable);
        // Removes the blocking file so the next case can create the folder.
        QFile::remove(secretFolder);
    }
}

TEST_F(SettingsModelTest, PipelineKeysGoTrimmedToTheSecretStoreAndAsTypedToTheEnvFile)
{
    QDir().mkpath(zd::ProjectEnvFiles::projectsRoot() + "/1688_scrapper");
    KeychainHelper::save("google_cloud_api_key", "old");
    SettingsModel model(env(), quickMarks());
    // Whitespace-only and empty fields count as empty.
    model.setApiKeys({" id ", "key", "   ", "secret\n", ""});
    model.saveApiKeys();
    // The secret store gets trimmed values; a field that trims to empty removes its entry, as the
    // earlier stored key shows.
    EXPECT_EQ(KeychainHelper::load("tencent_secret_id"), "id");
    EXPECT_EQ(KeychainHelper::load("tencent_secret_key"), "key");
    EXPECT_EQ(KeychainHelper::load("baidu_translate_appid"), std::nullopt);
    EXPECT_EQ(KeychainHelper::load("baidu_translate_secret"), "secret");
    EXPECT_EQ(KeychainHelper::load("google_cloud_api_key"), std::nullopt);
    // The .env gets values as typed, whitespace-only included, one line per key in field order;
    // the empty fifth field gets no line.
    EXPECT_EQ(
        zd::test::readFile(zd::ProjectEnvFiles::envPath("1688_scrapper")),
        "TENCENT_SECRET_ID= id \nTENCENT_SECRET_KEY=key\nBAIDU_TRANSLATE_APPID=   \nBAIDU_TRANSLATE_SECRET=secret");
    EXPECT_TRUE(model.apiKeysSaved());
    EXPECT_TRUE(model.apiKeysEnvProblems().empty());
    EXPECT_EQ(model.apiKeys().tencentSecretId, " id "); // the field keeps what was typed
    zd::test::waitUntil([&] { return !model.apiKeysSaved(); });

    // The next screen shows the stored values; a file that is not UTF-8 is named, not written.
    SettingsModel next(env());
    next.appear();
    // Reading back gives the trimmed stored value, not the typed one.
    EXPECT_EQ(next.apiKeys().tencentSecretId, "id");
    // A non-UTF-8 .env is reported as NotUtf8 and left byte for byte unchanged.
    zd::test::writeFile(zd::ProjectEnvFiles::envPath("1688_scrapper"), "A=\xff\n");
    next.saveApiKeys();
    ASSERT_EQ(next.apiKeysEnvProblems().size(), 1u);
    EXPECT_EQ(next.apiKeysEnvProblems()[0].result, zd::EnvFileOutcome::Result::NotUtf8);
    EXPECT_EQ(zd::test::readFile(zd::ProjectEnvFiles::envPath("1688_scrapper")), "A=\xff\n");
}

TEST_F(SettingsModelTest, DatabaseSaveStoresTheFieldsAndRewritesTheProjects)
{
    QDir().mkpath(zd::ProjectEnvFiles::projectsRoot() + "/ebay");
    // A clear-text password in settings, moved out when the model reads it.
    settings.set("setup_db_pass", "clear old");
    SettingsModel model(env(), quickMarks());
    model.appear();
    EXPECT_EQ(model.database().password, "clear old"); // moved into the secret store on reading
    EXPECT_FALSE(settings.contains("setup_db_pass"));

    // Fields are stored as typed with no port check; the password goes to MysqlPassword, not to
    // settings.
    model.setDatabase({"db.example", "port?", "zd", "p=w #1"});
    model.saveDBSettings();
    EXPECT_EQ(settings.string("setup_db_host"), "db.example");
    EXPECT_EQ(settings.string("setup_db_port"), "port?");
    EXPECT_EQ(settings.string("setup_db_user"), "zd");
    EXPECT_EQ(zd::MysqlPassword::load(), "p=w #1");
    EXPECT_FALSE(settings.contains("setup_db_pass"));
    EXPECT_TRUE(model.dbSaved());
    EXPECT_TRUE(model.dbEnvProblems().empty()); // the other projects are not installed
    // The installed project's .env ends with the five database lines, ending with that project's
    // own database name.
    EXPECT_TRUE(zd::test::readFile(zd::ProjectEnvFiles::envPath("ebay"))
                    .endsWith("MYSQL_HOST=db.example\nMYSQL_PORT=port?\nMYSQL_USER=zd\nMYSQL_PASSWORD=p=w #1\n"
                              "MYSQL_DATABASE=ebay_zadodeduv"));
    // Saving leaves no connection test result.
    EXPECT_EQ(model.dbTestResult(), std::nullopt);
    zd::test::waitUntil([&] { return !model.dbSaved(); });

    // A project file that cannot be read is named.
    QDir().mkpath(zd::ProjectEnvFiles::envPath("etsy"));
    // A directory at the .env path cannot be read as a file, so that project is reported.
    model.saveDBSettings();
    ASSERT_EQ(model.dbEnvProblems().size(), 1u);
    EXPECT_EQ(model.dbEnvProblems()[0].project, "etsy");

    // The switch is the setting itself.
    model.setRdMode(true);
    EXPECT_TRUE(settings.boolean("rd_mode"));
    // A new model reads the switch back from settings.
    EXPECT_TRUE(SettingsModel(env()).rdMode());
}

TEST_F(SettingsModelTest, DatabaseTestAgainstTheTestServer)
{
    // Connection details come from the environment's test database server.
    const zd::test::TestMariaDB server = zd::test::TestMariaDB::fromEnvironment();
    const QString &host = server.host;
    const QString &port = server.port;
    const QString &user = server.user;
    const QString &password = server.password;
    // The open socket keeps its port reserved for the unused-port case.
    zd::test::LoopbackSocket unused(zd::test::LoopbackSocket::BoundOnly);
    ASSERT_TRUE(unused.isOpen());
    // Its client path does not exist, for the not-installed case.
    zd::PipelineDB noClient({homeFile("no/mysql")});

    const struct {
        const char *name;
        zd::DatabaseFields fields;
        zd::PipelineDB *db;
        QString expected;
    } cases[] = {
        {"reachable", {host, port, user, password}, &pipelineDB, "✓ Connection successful"},
        {"wrong password",
         {host, port, user, "not the password"},
         &pipelineDB,
         "Wrong password — correct Username or Password above, then test again"},
        {"unused port",
         {"127.0.0.1", QString::number(unused.port()), user, password},
         &pipelineDB,
         "MySQL not running — run sudo systemctl start mariadb"},
        {"no client",
         {host, port, user, password},
         &noClient,
         "MySQL client not installed — run sudo apt install mariadb-client first"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsModel model(envWith(*c.db));
        model.setDatabase(c.fields);
        // testDBConnection returns at once, with testing marked and no result yet.
        QFuture<void> test = model.testDBConnection();
        EXPECT_TRUE(model.dbTesting());
        EXPECT_EQ(model.dbTestResult(), std::nullopt);
        zd::test::await(test);
        EXPECT_FALSE(model.dbTesting());
        // Each failure gets its own text, as dbFailureText orders them.
        EXPECT_EQ(model.dbTestResult(), c.expected);
    }
}

TEST_F(SettingsModelTest, DatabaseTestConnectsToTheTypedPortOr3306WhenItIsNoNumber)
{
    // A stand-in client that records its arguments and reads its input as the real one does.
    const QString log = homeFile("arguments");
    const QString client = homeFile("bin/mysql");
    // The script appends each argument on its own line to the log and drains its input, so every
    // run succeeds.
    zd::test::writeFile(client, ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\ncat > /dev/null\n").toUtf8());
    // Owner read, write and execute, so the file runs as the client.
    QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    zd::PipelineDB db({client});

    // Only a plain decimal port passes through; letters, empty text, an inner space or a value too
    // large fall back to 3306.
    const std::pair<QString, QByteArray> cases[] = {
        {"3307", "--port=3307"},  {"abc", "--port=3306"},         {"", "--port=3306"},
        {"33 06", "--port=3306"}, {"99999999999", "--port=3306"},
    };
    for (const auto &[port, expected] : cases) {
        QFile::remove(log);
        SettingsModel model(envWith(db));
        model.setDatabase({"h", port, "u", "p"});
        zd::test::await(model.testDBConnection());
        EXPECT_EQ(model.dbTestResult(), "✓ Connection successful") << port.toStdString();
        QList<QByteArray> ports;
        // Exactly one --port argument is expected per run.
        for (const QByteArray &argument : zd::test::readFile(log).split('\n')) {
            if (argument.startsWith("--port="))
                ports << argument;
        }
        EXPECT_EQ(ports, QList<QByteArray>{expected}) << port.toStdString();
    }
}

TEST(SettingsDatabaseTest, FailuresAreToldByTheirFirstMatchingRule)
{
    // Runs outside the fixture with its own temporary home and L10n, since dbFailureText is
    // static.
    zd::test::ScopedTempHome home;
    zd::L10n l10n;
    // 250 characters, of which the generic text keeps the first 200.
    const QString longText = QString(250, QChar(u'é'));
    // Rules apply in order: missing client, then Can't connect or Connection refused, then ERROR
    // 1045; a lower-case access denied alone matches none and gets the generic text.
    const struct {
        QString lang;
        QString description;
        QString expected;
    } cases[] = {
        {"en", "zsh: command not found: mysql",
         "MySQL client not installed — run sudo apt install mariadb-client first"},
        {"en", "Can't connect ... Access denied", "MySQL not running — run sudo systemctl start mariadb"},
        {"en", "ERROR 2002: Connection refused", "MySQL not running — run sudo systemctl start mariadb"},
        {"en", "ERROR 1045 (28000): Access denied for user",
         "Wrong password — correct Username or Password above, then test again"},
        {"en", "access denied", "Connection failed: access denied"},
        {"en", longText, "Connection failed: " + longText.left(200)},
        {"zh", "ERROR 1045 (28000): Access denied", "密码错误 — 请修改上方的「用户名」或「密码」后再测试"},
        {"zh", "mysql exit=1: ERROR 1049 (42000): Unknown database",
         "连接失败: mysql exit=1: ERROR 1049 (42000): Unknown database"},
    };
    for (const auto &c : cases) {
        // The language switches per case, so each expected text is in that case's language.
        l10n.setLang(c.lang);
        EXPECT_EQ(SettingsModel::dbFailureText(c.description, l10n), c.expected) << c.description.toStdString();
    }
}

TEST_F(SettingsModelTest, EndpointSavesStoreWhatTheReadersExpect)
{
    // Host and token are trimmed and the host is written even when empty; the port is stored as an
    // integer only from 1 to 65535, otherwise removed.
    const struct {
        const char *host;
        const char *port;
        const char *token;
        QString storedHost;
        std::optional<qint64> storedPort;
        QString storedToken;
    } bridgeCases[] = {
        {" remote.example \t", " 8080 ", "  tok \t", "remote.example", 8080, "tok"},
        {"", "65535", "", "", 65535, ""},
        {"h", "0", "t", "h", std::nullopt, "t"},
        {"h", "-5", "t", "h", std::nullopt, "t"},
        {"h", "65536", "t", "h", std::nullopt, "t"},
        {"h", "80a", "t", "h", std::nullopt, "t"},
        {"h", "", "t", "h", std::nullopt, "t"},
    };
    for (const auto &c : bridgeCases) {
        SCOPED_TRACE(std::string("bridge port ") + c.port);
        // A previous port is set so each case shows whether the save replaces or removes it.
        settings.set("inchrome_port", 1234);
        SettingsModel model(env(), quickMarks());
        model.setInChrome(c.host, c.port, c.token);
        model.saveInChromeSettings();
        EXPECT_EQ(settings.string("inchrome_host"), c.storedHost); // written also when empty
        EXPECT_EQ(settings.integer("inchrome_port"), c.storedPort);
        // The token goes to the secret store through MigratedSecret, never to plain settings.
        EXPECT_EQ(zd::MigratedSecret("inchrome_token").load(), c.storedToken);
        EXPECT_FALSE(settings.contains("inchrome_token"));
        EXPECT_TRUE(model.inchromeSaved());
        // A bridge save sets only the bridge's mark.
        EXPECT_FALSE(model.localLLMSaved());
        // The next screen shows what was stored.
        SettingsModel next(env());
        // A removed port reads back as empty text.
        EXPECT_EQ(next.inchromePort(), c.storedPort ? QString::number(*c.storedPort) : QString());
        EXPECT_EQ(next.inchromeToken(), c.storedToken);
    }

    // The host is trimmed and removed when blank; the port is stored as trimmed text when it is an
    // integer of any sign, 0 and -1 included, otherwise removed.
    const struct {
        const char *host;
        const char *port;
        std::optional<QString> storedHost;
        std::optional<QString> storedPort;
    } localCases[] = {
        {" 10.0.0.2 ", " 18081 ", "10.0.0.2", "18081"},
        {"   ", "0", std::nullopt, "0"},
        {"", "-1", std::nullopt, "-1"},
        {"h", "80a", "h", std::nullopt},
        {"h", "  ", "h", std::nullopt},
    };
    for (const auto &c : localCases) {
        SCOPED_TRACE(std::string("local port ") + c.port);
        // Previous values show whether each save replaces or removes them.
        settings.set("local_llm_host", "before");
        settings.set("local_llm_port", "1");
        SettingsModel model(env(), quickMarks());
        model.setLocalLLM(c.host, c.port);
        model.saveLocalLLMSettings();
        EXPECT_EQ(settings.string("local_llm_host"), c.storedHost);
        EXPECT_EQ(settings.string("local_llm_port"), c.storedPort);
        EXPECT_TRUE(model.localLLMSaved());
        EXPECT_FALSE(model.inchromeSaved());
        // Each case waits for its mark to clear.
        zd::test::waitUntil([&] { return !model.localLLMSaved(); });
    }
}

TEST_F(SettingsModelTest, AClearBridgeTokenMovesToTheSecretStore)
{
    settings.set("inchrome_token", "clear-token");
    // A stored port of 0 reads back as empty text.
    settings.set("inchrome_port", 0);
    SettingsModel model(env());
    // Building the model, without appear(), already moves the clear token into the secret store.
    EXPECT_EQ(model.inchromeToken(), "clear-token");
    EXPECT_EQ(model.inchromePort(), "");
    EXPECT_FALSE(settings.contains("inchrome_token"));
    EXPECT_EQ(KeychainHelper::load("inchrome_token"), "clear-token");
}

} // namespace
