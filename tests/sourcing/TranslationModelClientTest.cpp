/*
 * Tests the translation model client against two fake HTTP servers, one playing the cloud provider
 * and one the local model server, with the provider, model and API key written into a temporary
 * home. The tests check the exact JSON request sent, the prompt built from title, description and
 * attributes, the path and model each provider row uses, when a call falls back to the local
 * server, and how a model reply is read into translated fields. Each test that needs settings
 * calls configure before client() builds a fresh client.
 */
#include "TranslationFakes.h"
#include "core/UserDefaults.h"
#include "core/secrets/KeychainHelper.h"
#include "sourcing/TranslationModelClient.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using zd::KeychainHelper;
using zd::TranslatedFields;
using zd::TranslationModelClient;
using zd::UserDefaults;
using zd::test::chatCompletion;
using zd::test::FakeHttpServer;
using zd::test::FakeResponse;
using zd::test::modelOf;
using zd::test::promptOf;

namespace {

// The chat path shared by most rows; the provider table test registers each row's own path
// instead.
const QByteArray kChatPath = "/v1/chat/completions";

// A cloud provider and the local model server, both played by fake servers.
class TranslationClientTest : public zd::test::TempHomeTest {
protected:
    // The cloud host is replaced by the cloud fake's address, and the local base ends in /v1, so a
    // local chat request reaches kChatPath on `local`.
    TranslationModelClient client()
    {
        TranslationModelClient::Options options;
        options.providerHostOverride = cloud.url();
        options.localBaseURL = local.url(QStringLiteral("/v1"));
        return TranslationModelClient(options);
    }

    // An empty `model` leaves llm_model unset, so the row's default model is expected; the key is
    // saved even when empty, which the EmptyKey case relies on.
    static void configure(const QString &provider, const QString &key, const QString &model = QString())
    {
        UserDefaults settings = UserDefaults::standard();
        settings.set(QStringLiteral("llm_provider"), provider);
        if (!model.isEmpty())
            settings.set(QStringLiteral("llm_model"), model);
        KeychainHelper::save(QStringLiteral("llm_api_key"), key);
    }

    FakeHttpServer cloud;
    FakeHttpServer local;
};

} // namespace

TEST_F(TranslationClientTest, SendsTheExactRequest)
{
    configure(QStringLiteral("deepseek"), QStringLiteral("sk-test"));
    cloud.reply("POST", kChatPath, FakeResponse::json(chatCompletion(QStringLiteral(" ok \n"))));

    // The content comes back untrimmed, spaces and newline kept, and the non-ASCII prompt must
    // reach the body as raw UTF-8, not escaped.
    EXPECT_EQ(client().callConfiguredLLM(QString::fromUtf8("Input:\n{\"t\":\"杯\"}")), QStringLiteral(" ok \n"));

    ASSERT_EQ(cloud.requestCount(), 1);
    const auto request = cloud.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kChatPath);
    EXPECT_EQ(request.header("authorization"), "Bearer sk-test");
    EXPECT_EQ(request.header("content-type"), "application/json");
    // Compact JSON with keys in sorted order: max_tokens 2048, a system message then the user
    // message, the row's default model, no streaming, temperature 0.2.
    EXPECT_EQ(request.body,
              QByteArray(R"({"max_tokens":2048,"messages":[{"content":"You are a precise English translator. Output )"
                         R"(only the requested JSON object — no preamble, no commentary.","role":"system"},)"
                         R"({"content":"Input:\n{\"t\":\"杯\"}","role":"user"}],"model":"deepseek-chat",)"
                         R"("stream":false,"temperature":0.2})"));
    EXPECT_EQ(local.requestCount(), 0);
}

// Each spec keeps only name and value: the entry without a name and the one whose value is the
// number 5 are dropped, and the "extra" key is stripped, leaving two of the four entries.
TEST_F(TranslationClientTest, BuildsThePromptFromTheThreeFields)
{
    const QString specs = QString::fromUtf8(R"([{"name":"颜色","value":"红","extra":1},{"name":"重量","value":5},)"
                                            R"({"value":"x"},{"name":"材质","value":"棉"}])");
    const QString prompt =
        TranslationModelClient::buildPrompt(QString::fromUtf8("杯子"), QString::fromUtf8("好"), specs);
    EXPECT_EQ(prompt, QString::fromUtf8(TranslationModelClient::kPromptHead) +
                          QString::fromUtf8(R"({"description":"好","specs":[{"name":"颜色","value":"红"},)"
                                            R"({"name":"材质","value":"棉"}],"title":"杯子"})"));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("\"title\":\"杯子\"}")));

    // Attributes that are no array of objects go out as an empty list; the description is
    // cut to its first 2000 characters.
    const QString longDescription = QString::fromUtf8("描").repeated(2500);
    // Not JSON, an object rather than an array, and an array with one non-object element all give
    // "specs":[], so one bad element discards the whole list; the 2500-character description is
    // cut to 2000.
    for (const char *bad : {"not json", "{\"name\":\"a\",\"value\":\"b\"}", "[{\"name\":\"a\",\"value\":\"b\"}, 3]"}) {
        const QString p =
            TranslationModelClient::buildPrompt(QStringLiteral("t"), longDescription, QString::fromUtf8(bad));
        EXPECT_EQ(p, QString::fromUtf8(TranslationModelClient::kPromptHead) + QStringLiteral("{\"description\":\"") +
                         QString::fromUtf8("描").repeated(2000) + QStringLiteral("\",\"specs\":[],\"title\":\"t\"}"))
            << bad;
    }
}

// Every row of the stage's own provider table: its base path and default model, the key as a
// bearer token (the Anthropic row too), and the stored model id when one is set.
struct ProviderCase {
    // An empty storedModel means llm_model is left unset; `path` is where the row posts on the
    // fake host and `model` is the id expected in the body.
    const char *provider;
    const char *storedModel;
    const char *path;
    const char *model;
};

// Names each parameter in test output by provider and stored model.
void PrintTo(const ProviderCase &c, std::ostream *os)
{
    *os << c.provider << ' ' << c.storedModel;
}

class ProviderTableTest : public TranslationClientTest, public ::testing::WithParamInterface<ProviderCase> {};

// The reply is registered only on the row's path, and the key must go out as a bearer token with
// no x-api-key header, the Anthropic row included.
TEST_P(ProviderTableTest, AddressesTheRowWithItsModel)
{
    const ProviderCase &c = GetParam();
    configure(QString::fromLatin1(c.provider), QStringLiteral("key-1"), QString::fromLatin1(c.storedModel));
    cloud.reply("POST", c.path, FakeResponse::json(chatCompletion(QStringLiteral("fine"))));

    // Calls the cloud request directly rather than the configured call with its local fallback.
    EXPECT_EQ(client().callCloudLLM(QStringLiteral("p")), QStringLiteral("fine"));
    ASSERT_EQ(cloud.requestCount(), 1);
    EXPECT_EQ(modelOf(cloud.requests().front()), QString::fromLatin1(c.model));
    EXPECT_EQ(cloud.requests().front().header("authorization"), "Bearer key-1");
    EXPECT_TRUE(cloud.requests().front().header("x-api-key").isEmpty());
}

// The override swaps only the host; each row keeps its base path, so the qwen row posts to
// /compatible-mode/v1 plus /chat/completions.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProviderTableTest,
    ::testing::Values(ProviderCase{"deepseek", "", "/v1/chat/completions", "deepseek-chat"},
                      ProviderCase{"qwen", "", "/compatible-mode/v1/chat/completions", "qwen-plus"},
                      ProviderCase{"kimi", "", "/v1/chat/completions", "moonshot-v1-32k"},
                      ProviderCase{"zhipu", "", "/api/paas/v4/chat/completions", "glm-4-flash"},
                      ProviderCase{"openai", "", "/v1/chat/completions", "gpt-4o-mini"},
                      ProviderCase{"claude", "", "/v1/chat/completions", "claude-haiku-4-5"},
                      // The retired id reads as the published one; any other stored id is sent
                      // as it is, even to a provider it does not belong to.
                      ProviderCase{"claude", "claude-haiku-35", "/v1/chat/completions", "claude-haiku-4-5"},
                      ProviderCase{"deepseek", "gpt-4o", "/v1/chat/completions", "gpt-4o"}));

// Without an override every one of the six rows must use https, and lookup is by exact id:
// "DeepSeek" in another case and an unknown id both find nothing.
TEST(TranslationProviders, RealHostsAreHttps)
{
    ASSERT_EQ(zd::TRANSLATION_PROVIDERS().size(), 6);
    for (const auto &row : zd::TRANSLATION_PROVIDERS())
        EXPECT_TRUE(row.baseURL().startsWith(QStringLiteral("https://"))) << row.id.toStdString();
    EXPECT_EQ(zd::findTranslationProvider(QStringLiteral("qwen"))->baseURL(),
              QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1"));
    EXPECT_FALSE(zd::findTranslationProvider(QStringLiteral("DeepSeek")));
    EXPECT_FALSE(zd::findTranslationProvider(QStringLiteral("zadodeduv-cloud")));
}

// When the cloud cannot be asked or refuses, the local server gets the same prompt, once.
struct FallbackCase {
    // cloudStatus and cloudBody are the cloud fake's answer; cloudRequests and localRequests are
    // the counts each server must see.
    const char *name;
    const char *provider;
    const char *key;
    int cloudStatus;
    QByteArray cloudBody;
    int cloudRequests;
    int localRequests;
};

void PrintTo(const FallbackCase &c, std::ostream *os)
{
    *os << c.name;
}

class FallbackTest : public TranslationClientTest, public ::testing::WithParamInterface<FallbackCase> {};

// A fallback request must carry the same prompt as its user message, the model zadodeduv-mini and
// the bearer token "local".
TEST_P(FallbackTest, AsksTheLocalServerOnlyWhenTheCloudGivesNoReply)
{
    const FallbackCase &c = GetParam();
    configure(QString::fromLatin1(c.provider), QString::fromLatin1(c.key));
    cloud.reply("POST", kChatPath, FakeResponse::json(c.cloudBody, c.cloudStatus));
    local.reply("POST", kChatPath, FakeResponse::json(chatCompletion(QStringLiteral("from local"))));

    const auto reply = client().callConfiguredLLM(QStringLiteral("the prompt"));

    EXPECT_EQ(cloud.requestCount(), c.cloudRequests);
    ASSERT_EQ(local.requestCount(), c.localRequests);
    if (c.localRequests == 0) {
        EXPECT_EQ(reply, QStringLiteral("from cloud"));
        return;
    }
    EXPECT_EQ(reply, QStringLiteral("from local"));
    const auto request = local.requests().front();
    EXPECT_EQ(modelOf(request), QStringLiteral("zadodeduv-mini"));
    EXPECT_EQ(promptOf(request), QStringLiteral("the prompt"));
    EXPECT_EQ(request.header("authorization"), "Bearer local");
}

// Built once at namespace scope so the case table below can use it.
const QByteArray kCloudOK = chatCompletion(QStringLiteral("from cloud"));

// An empty provider, one missing from the translation table ("gemini") or an empty key means no
// cloud request at all; an HTTP error, or a 200 with no non-empty first-choice content, means one
// cloud request and then the local one. Cases are named after their name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackTest,
    ::testing::Values(FallbackCase{"CloudAnswers", "deepseek", "k", 200, kCloudOK, 1, 0},
                      FallbackCase{"NoProvider", "", "k", 200, kCloudOK, 0, 1},
                      FallbackCase{"ChatOnlyProvider", "gemini", "k", 200, kCloudOK, 0, 1},
                      FallbackCase{"EmptyKey", "deepseek", "", 200, kCloudOK, 0, 1},
                      FallbackCase{"Unauthorised", "deepseek", "k", 401, kCloudOK, 1, 1},
                      FallbackCase{"RateLimited", "deepseek", "k", 429, kCloudOK, 1, 1},
                      FallbackCase{"ServerError", "deepseek", "k", 500, kCloudOK, 1, 1},
                      FallbackCase{"EmptyContent", "deepseek", "k", 200, chatCompletion(QString()), 1, 1},
                      FallbackCase{"NoChoices", "deepseek", "k", 200, R"({"choices":[]})", 1, 1},
                      FallbackCase{"ChoiceNotObject", "deepseek", "k", 200, R"({"choices":["x"]})", 1, 1},
                      FallbackCase{"NotJson", "deepseek", "k", 200, "<html>", 1, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// No provider, and the local URL points at a port that refuses at once, so both calls end in
// nullopt without waiting on a timeout.
TEST_F(TranslationClientTest, NoProviderAndNoLocalServerGiveNothing)
{
    zd::test::RefusingPort nobody;
    TranslationModelClient::Options options;
    options.localBaseURL = nobody.url(QStringLiteral("/v1"));
    const TranslationModelClient offline(options);
    EXPECT_EQ(offline.callConfiguredLLM(QStringLiteral("p")), std::nullopt);
    EXPECT_EQ(offline.translateZh(QString::fromUtf8("杯子"), QString(), QStringLiteral("[]")), std::nullopt);
}

// The reply is wrapped in a json code fence; translateZh returns the title, description and specs
// as compact JSON text, having sent exactly the prompt buildPrompt makes from the same three
// inputs.
TEST_F(TranslationClientTest, TranslatesThroughTheModel)
{
    configure(QStringLiteral("kimi"), QStringLiteral("k"));
    cloud.reply("POST", kChatPath,
                FakeResponse::json(chatCompletion(QStringLiteral("```json\n{\"title\":\"Cup\",\"description\":\"Good\","
                                                                 "\"specs\":[{\"name\":\"Color\",\"value\":\"Red\"}]}"
                                                                 "\n```"))));
    const auto fields = client().translateZh(QString::fromUtf8("杯子"), QString::fromUtf8("好"),
                                             QString::fromUtf8(R"([{"name":"颜色","value":"红"}])"));
    ASSERT_TRUE(fields);
    EXPECT_EQ(*fields, (TranslatedFields{QStringLiteral("Cup"), QStringLiteral("Good"),
                                         QStringLiteral(R"([{"name":"Color","value":"Red"}])")}));
    EXPECT_EQ(promptOf(cloud.requests().front()),
              TranslationModelClient::buildPrompt(QString::fromUtf8("杯子"), QString::fromUtf8("好"),
                                                  QString::fromUtf8(R"([{"name":"颜色","value":"红"}])")));
}

// Reading the model's reply: only a bare or fenced JSON object with a title counts.
TEST(TranslationReply, ReadsOnlyAnObjectWithATitle)
{
    // `input` is what readReply returns as description when the reply has none or a non-string
    // one; an empty string description is kept as "".
    const QString input = QStringLiteral("x").repeated(2500);
    struct Case {
        const char *reply;
        std::optional<TranslatedFields> expected;
    };
    // Specs survive only as an array of objects, kept as given; [1,2] or an object becomes "[]".
    // Whitespace around a fence is allowed, text before it is not, and the title must be a
    // non-empty string.
    const Case cases[] = {
        {R"({"title":"Cup","description":"D","specs":[{"n":1}]})", TranslatedFields{"Cup", "D", R"([{"n":1}])"}},
        {"\n ```json\n{\"title\":\"Cup\",\"description\":\"\"}\n``` \n", TranslatedFields{"Cup", "", "[]"}},
        {"```\n{\"title\":\"Cup\"}\n```", TranslatedFields{"Cup", input, "[]"}},
        {R"({"title":"Cup","description":5,"specs":[1,2]})", TranslatedFields{"Cup", input, "[]"}},
        {R"({"title":"Cup","specs":{"name":"a"}})", TranslatedFields{"Cup", input, "[]"}},
        {"Here is the translation:\n```json\n{\"title\":\"Cup\"}\n```", std::nullopt},
        {"Sure! {\"title\":\"Cup\"}", std::nullopt},
        {R"({"title":""})", std::nullopt},
        {R"({"title":7})", std::nullopt},
        {R"({"description":"D"})", std::nullopt},
        {R"(["Cup"])", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TranslationModelClient::readReply(QString::fromUtf8(c.reply), input), c.expected) << c.reply;
}
