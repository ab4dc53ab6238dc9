/*
 * Tests of CredentialsRecheckMacro, which probes a local database, a configured cloud model
 * provider and a local model server, then writes a summary headed by counts of OK and failing
 * probes, one line per probe, and per-probe metrics. Each test runs in a temporary home. The
 * provider name is set through UserDefaults and the API key through KeychainHelper. Fake HTTP
 * servers and a port that refuses connections receive the probes through the options' host
 * override and localServer, and the check argument picks which probes run.
 */
#include "sourcing/BrandSafetyFixture.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "core/secrets/KeychainHelper.h"
#include "core/store/ZadodeduvDB.h"
#include "pipeline/CredentialsRecheckMacro.h"
#include "sourcing/TranslationFakes.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"

#include <QJsonDocument>
#include <QUrl>

#include <gtest/gtest.h>

using zd::CredentialsRecheckMacro;
using zd::TaskProgress;
using zd::TaskResult;
using zd::test::FakeHttpServer;
using zd::test::FakeRequest;
using zd::test::FakeResponse;
using zd::test::u8;

namespace {

// The header expected whenever exactly one probe runs and it fails.
const QString kHeadOneFailing = QStringLiteral("Credential probes: 0 OK, 1 failing.\n");

class CredentialsRecheckTest : public zd::test::TempHomeTest {
protected:
    // An empty optional leaves that setting untouched, so a test can leave out the provider, the
    // key or both.
    void configure(const std::optional<QString> &provider, const std::optional<QString> &key)
    {
        if (provider)
            zd::UserDefaults::standard().set(QStringLiteral("llm_provider"), *provider);
        if (key)
            zd::KeychainHelper::save(QStringLiteral("llm_api_key"), *key);
    }

    // progress is cleared first so it holds only this run's messages; the macro always gets the
    // temporary home's database.
    TaskResult run(const QVariantMap &args, const QString &providerHost, const QString &localServer)
    {
        CredentialsRecheckMacro::Options options;
        options.db = &db;
        options.providerHostOverride = providerHost;
        options.localServer = localServer;
        progress.clear();
        return CredentialsRecheckMacro(options).run(args, [this](const TaskProgress &p) { progress << p.message; }, {});
    }
    // runCloud aims the cloud probe at the cloud fake and the local probe at the refusing port.
    TaskResult runCloud() { return run({{"check", "cloud"}}, cloud.url(), nobody.url()); }
    TaskResult runLocal(const QString &server) { return run({{"check", "local"}}, cloud.url(), server); }

    // Host and port of a URL, the form the local probe's lines print.
    static QString authority(const QString &url) { return QUrl(url).authority(); }

    zd::ZadodeduvDB db{zd::Paths::databaseFile()};
    FakeHttpServer cloud;
    FakeHttpServer local;
    zd::test::RefusingPort nobody;
    QStringList progress;
};

// One provider answer; path and model are what the probe must send for that provider, and line is
// the summary's last line.
struct CloudCase {
    const char *name;
    const char *provider;
    int status;
    QByteArray body;
    const char *path;  // where the probe must post
    const char *model; // what it must ask for
    QString line;      // the probe's summary line
};

class CloudAnswers : public CredentialsRecheckTest, public ::testing::WithParamInterface<CloudCase> {};

// Makes gtest print a parameter by its name rather than by its bytes.
void PrintTo(const CloudCase &c, std::ostream *os)
{
    *os << c.name;
}

// Only status 200 counts as OK. The probe sends one POST with the key as a Bearer token and a
// minimal chat request of one user message, max_tokens 1, not streamed.
TEST_P(CloudAnswers, AreJudgedByStatus)
{
    const CloudCase &c = GetParam();
    configure(QString::fromLatin1(c.provider), QStringLiteral("sk-live-0123456789"));
    cloud.reply("POST", c.path, FakeResponse::json(c.body, c.status));

    const TaskResult result = runCloud();

    const bool ok = c.status == 200;
    EXPECT_EQ(result.summary,
              QStringLiteral("Credential probes: %1 OK, %2 failing.\n").arg(int(ok)).arg(int(!ok)) + c.line);
    EXPECT_EQ(result.metrics.value("probe_cloud_llm_ok"), QVariant(ok));
    ASSERT_EQ(cloud.requestCount(), 1);
    const FakeRequest request = cloud.requests().front();
    EXPECT_EQ(request.header("authorization"), QByteArray("Bearer sk-live-0123456789"));
    EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(QJsonDocument::fromJson(request.body).toVariant().toMap(),
              (QVariantMap{{"model", c.model},
                           {"messages", QVariantList{QVariantMap{{"role", "user"}, {"content", "hi"}}}},
                           {"max_tokens", 1},
                           {"stream", false}}));
}

// The provider decides the path and model. A failing line shows at most 150 characters of the body
// (the 200-byte body shows 150), and a body that is not valid UTF-8 shows nothing. 401 and 403
// read as auth rejected with a hint to paste a new key, while 500 gets a service-status hint.
INSTANTIATE_TEST_SUITE_P(
    Statuses, CloudAnswers,
    ::testing::Values(
        CloudCase{"Accepted", "deepseek", 200, "{}", "/v1/chat/completions", "deepseek-chat",
                  u8("✅ cloud_llm: deepseek (deepseek-chat) accepted the API key")},
        CloudCase{"Unauthorised", "deepseek", 401, QByteArray(200, 'x'), "/v1/chat/completions", "deepseek-chat",
                  u8("❌ cloud_llm: deepseek returned HTTP 401 — auth rejected: ") + QString(150, QLatin1Char('x')) +
                      u8(" → Open Settings → LLM and paste a fresh deepseek API key.")},
        CloudCase{"Forbidden", "qwen", 403, u8("{\"error\":\"余额不足\"}").toUtf8(),
                  "/compatible-mode/v1/chat/completions", "qwen-plus",
                  u8("❌ cloud_llm: qwen returned HTTP 403 — auth rejected: {\"error\":\"余额不足\"} → Open Settings → "
                     "LLM and paste a fresh qwen API key.")},
        // The retired model id goes out as the one the provider publishes.
        CloudCase{"ServerError", "claude", 500, "overloaded", "/v1/chat/completions", "claude-haiku-4-5",
                  u8("❌ cloud_llm: claude returned HTTP 500: overloaded → Check claude status page; the API key may "
                     "be valid but the service is degraded.")},
        CloudCase{"BodyNotUtf8", "gemini", 401, QByteArray("\xff\xfe bad"), "/v1beta/openai/chat/completions",
                  "gemini-2.5-flash-lite",
                  u8("❌ cloud_llm: gemini returned HTTP 401 — auth rejected:  → Open Settings → LLM and paste a "
                     "fresh gemini API key.")},
        CloudCase{"Zhipu", "zhipu", 200, "{}", "/api/paas/v4/chat/completions", "glm-4-flash",
                  u8("✅ cloud_llm: zhipu (glm-4-flash) accepted the API key")}),
    [](const auto &info) { return std::string(info.param.name); });

// A missing provider, a missing or empty key, or a name outside the list fails without any
// request. Names are matched case-sensitively, so an upper-case variant of a listed name is
// unknown.
TEST_F(CredentialsRecheckTest, NothingIsSentWithoutAProviderAndAKey)
{
    struct Case {
        std::optional<QString> provider;
        std::optional<QString> key;
        QString line;
    };
    const std::vector<Case> table = {
        {std::nullopt, QStringLiteral("sk"),
         u8("❌ cloud_llm: no provider selected → Open Settings → LLM Provider, pick one of: qwen, deepseek, kimi, "
            "zhipu, openai, claude, gemini, grok.")},
        {QStringLiteral("deepseek"), std::nullopt,
         u8("❌ cloud_llm: provider='deepseek' but no API key in Keychain → Open Settings → LLM, paste your deepseek "
            "API key, click Save.")},
        {QStringLiteral("deepseek"), QString(),
         u8("❌ cloud_llm: provider='deepseek' but no API key in Keychain → Open Settings → LLM, paste your deepseek "
            "API key, click Save.")},
        {QStringLiteral("zadodeduv-cloud"), QStringLiteral("sk"),
         u8("❌ cloud_llm: unknown provider 'zadodeduv-cloud' → Provider must be one of: qwen, deepseek, kimi, zhipu, "
            "openai, claude, gemini, grok.")},
        // The key is asked for before the provider is looked up.
        {QStringLiteral("api-mirror"), std::nullopt,
         u8("❌ cloud_llm: provider='api-mirror' but no API key in Keychain → Open Settings → LLM, paste your "
            "api-mirror API key, click Save.")},
        {QStringLiteral("DeepSeek"), QStringLiteral("sk"),
         u8("❌ cloud_llm: unknown provider 'DeepSeek' → Provider must be one of: qwen, deepseek, kimi, zhipu, "
            "openai, claude, gemini, grok.")},
    };
    // Each row starts with no provider and no key, so nothing carries over from the row before.
    for (const Case &c : table) {
        zd::UserDefaults::standard().remove(QStringLiteral("llm_provider"));
        zd::KeychainHelper::remove(QStringLiteral("llm_api_key"));
        configure(c.provider, c.key);
        const TaskResult result = runCloud();
        EXPECT_EQ(result.summary, kHeadOneFailing + c.line);
    }
    // None of the rows reached the server.
    EXPECT_EQ(cloud.requestCount(), 0);
}

// The provider host is the refusing port, so the failure is a connection error rather than an HTTP
// status.
TEST_F(CredentialsRecheckTest, AnUnreachableProviderIsANetworkError)
{
    configure(QStringLiteral("openai"), QStringLiteral("sk"));
    const TaskResult result = run({{"check", "cloud"}}, nobody.url(), nobody.url());
    EXPECT_EQ(result.summary,
              kHeadOneFailing + u8("❌ cloud_llm: network error: Couldn't connect to server → Likely a network/DNS "
                                   "issue, or the provider's API endpoint changed."));
}

// The key inside an echoed body becomes ***, and so does a twelve-character tail of it, while the
// last four characters alone stay. Those eight digits end the key, so their absence from the
// summary shows the masking held.
TEST_F(CredentialsRecheckTest, AnEchoedKeyIsNeverShown)
{
    const QString key = QStringLiteral("sk-proj-ABCDEFGH12345678");
    configure(QStringLiteral("openai"), key);
    const QByteArray echo =
        "{\"error\":\"Incorrect API key provided: " + key.toUtf8() + ". Tail: ...EFGH12345678, last four: 5678\"}";
    cloud.reply("POST", "/v1/chat/completions", FakeResponse::json(echo, 401));

    const TaskResult result = runCloud();

    const QString detail = result.metrics.value("probe_cloud_llm_detail").toString();
    EXPECT_EQ(detail, QStringLiteral("openai returned HTTP 401") + u8(" — auth rejected: ") +
                          QStringLiteral("{\"error\":\"Incorrect API key provided: ***. Tail: ...***, last four: "
                                         "5678\"}"));
    EXPECT_FALSE(result.summary.contains(QStringLiteral("12345678")));

    // A key that starts just before the cut is hidden whole, not shown up to the cut.
    cloud.reply("POST", "/v1/chat/completions", FakeResponse::json(QByteArray(145, '.') + key.toUtf8(), 401));
    // 145 dots and the 24-character key make 169 bytes, past the 150 kept; the key starts at 145,
    // inside the kept part, and is replaced whole.
    EXPECT_EQ(CredentialsRecheckMacro::redactedBodyPrefix(QByteArray(145, '.') + key.toUtf8(), key),
              QString(145, QLatin1Char('.')) + QStringLiteral("***"));
    // Unmasked, the first characters of the key would appear after the 145 dots.
    EXPECT_FALSE(runCloud().summary.contains(QStringLiteral("sk-p")));
}

// The local probe sends no authorization header and asks for a fixed model name; a non-200 status
// fails, and a refused connection reports libcurl's error code.
TEST_F(CredentialsRecheckTest, LocalServerAnswers)
{
    local.reply("POST", "/v1/chat/completions", FakeResponse::json("{}", 200));
    TaskResult result = runLocal(local.url());
    EXPECT_EQ(result.summary, QStringLiteral("Credential probes: 1 OK, 0 failing.\n") +
                                  u8("✅ local_llm: llama-server reachable on ") + authority(local.url()));
    ASSERT_EQ(local.requestCount(), 1);
    const FakeRequest request = local.requests().front();
    EXPECT_TRUE(request.header("authorization").isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(request.body).toVariant().toMap().value("model").toString(),
              QStringLiteral("zadodeduv-mini"));

    // Still loading its model.
    local.reply("POST", "/v1/chat/completions", FakeResponse::json("{\"error\":\"loading\"}", 503));
    result = runLocal(local.url());
    EXPECT_EQ(result.summary, kHeadOneFailing + u8("❌ local_llm: llama-server returned non-200 → Restart Zadodeduv — "
                                                   "the Full variant boots llama-server on app launch."));

    // Nothing listens: libcurl's code for a refused connection.
    result = runLocal(nobody.url());
    EXPECT_EQ(result.summary, kHeadOneFailing + u8("❌ local_llm: ") + authority(nobody.url()) +
                                  u8(" unreachable: 7 → Lite variant: this is normal (no bundled LLM). Full variant: "
                                     "restart the app to relaunch llama-server."));
    // The detail metric is the summary line without its mark, probe name and hint.
    EXPECT_EQ(result.metrics.value("probe_local_llm_detail").toString(),
              authority(nobody.url()) + QStringLiteral(" unreachable: 7"));
}

// check picks probes case-insensitively (LOCAL runs the local probe); mysql runs the database
// probe, a value naming no probe runs none, and an absent, empty or non-text value runs all three.
TEST_F(CredentialsRecheckTest, CheckSelectsTheProbes)
{
    const QString dbLine = u8("✅ local_db: SQLite at ") + zd::Paths::databaseFile() + QStringLiteral(" reachable");

    TaskResult result = run({{"check", "mysql"}}, cloud.url(), nobody.url());
    EXPECT_EQ(result.summary, QStringLiteral("Credential probes: 1 OK, 0 failing.\n") + dbLine);
    // mid(12) drops the 12 UTF-16 units of the line's mark and probe name, leaving the detail.
    EXPECT_EQ(result.metrics, (QVariantMap{{"checked", 1},
                                           {"ok", 1},
                                           {"failing", 0},
                                           {"probe_local_db_ok", true},
                                           {"probe_local_db_detail", dbLine.mid(12)}}));
    EXPECT_EQ(progress, QStringList{u8("Probing MySQL…")});

    result = run({{"check", "LOCAL"}}, cloud.url(), nobody.url());
    EXPECT_EQ(progress, QStringList{u8("Probing bundled llama-server…")});
    EXPECT_EQ(result.metrics.value("checked").toLongLong(), 1);

    result = run({{"check", "images"}}, cloud.url(), nobody.url());
    EXPECT_EQ(result.summary, QStringLiteral("Credential probes: 0 OK, 0 failing.\n"));
    EXPECT_EQ(result.metrics, (QVariantMap{{"checked", 0}, {"ok", 0}, {"failing", 0}}));
    EXPECT_TRUE(progress.isEmpty());

    // Absent, empty or not text: every probe, in order.
    for (const QVariantMap &args : {QVariantMap{}, QVariantMap{{"check", ""}}, QVariantMap{{"check", 3}}}) {
        result = run(args, cloud.url(), nobody.url());
        EXPECT_EQ(progress, (QStringList{u8("Probing MySQL…"), u8("Probing configured cloud LLM…"),
                                         u8("Probing bundled llama-server…")}));
        // The header and then one line per probe, in the order database, cloud, local.
        const QStringList lines = result.summary.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines[0], QStringLiteral("Credential probes: 1 OK, 2 failing."));
        EXPECT_EQ(lines[1], dbLine);
        EXPECT_TRUE(lines[2].startsWith(u8("❌ cloud_llm: no provider selected")));
        EXPECT_TRUE(lines[3].startsWith(u8("❌ local_llm: ")));
        // succeeded and failed match the counts in the header.
        EXPECT_EQ(result.succeeded, 1);
        EXPECT_EQ(result.failed, 2);
    }
}

} // namespace
