/*
 * Tests CloudFallbackBridge, which picks a cloud provider from the stored provider id, model and
 * API key, sends one non-streaming chat completion, and turns the reply or the failure into text
 * for the calling model. The fixture points the mirror row's address at a fake HTTP server, so
 * real requests can be inspected without network access. ask builds a fresh bridge for each
 * question, so each call sees the settings and key as they are at that moment. Missing providers,
 * how each row is resolved, the request sent, the answer's prefix and each failure text are
 * checked.
 */
#include "support/TestPrinters.h"
#include "core/UserDefaults.h"
#include "core/secrets/KeychainHelper.h"
#include "llm/CloudFallbackBridge.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace zd;
using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;

namespace {

// The mirror row takes its address from the settings, so a fake server can stand in for any
// provider of the table there; the other rows are checked without a request.
class CloudFallback : public test::TempHomeTest {
protected:
    FakeHttpServer server;
    // Writes here go to the standard settings store that the bridge reads when it resolves the
    // provider.
    UserDefaults settings = UserDefaults::standard();

    // An empty model leaves the row's default in force, gpt-4o-mini for the mirror as
    // RequestAndGoodAnswer shows.
    void configureMirror(const char *model = "")
    {
        settings.set("llm_provider", "api-mirror");
        settings.set("openai_mirror_url", server.url("/v1"));
        settings.set("llm_model", QString::fromUtf8(model));
        KeychainHelper::save("llm_api_key", "sk-cloud");
    }

    // Each call builds a bridge whose options carry 5 seconds; the default task and want fill the
    // user message checked in RequestAndGoodAnswer.
    QString ask(const char *task = "Plan the eBay relist.", const char *want = "plan")
    {
        return CloudFallbackBridge(CloudFallbackBridge::Options{5s}).ask(QString::fromUtf8(task), want);
    }
};

// Builds {"choices":[{"message":{"content":...}}]} in compact form; content is any JSON value so
// non-string contents can be tested.
QByteArray choice(const QJsonValue &content)
{
    return QJsonDocument(
               QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", content}}}}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

TEST_F(CloudFallback, NoProviderMeansNoRequest)
{
    const QString noProvider = CloudFallbackBridge::noProviderText();
    // The no-provider text comes back without any request when nothing is stored at all.
    EXPECT_EQ(ask(), noProvider); // nothing set
    KeychainHelper::save("llm_api_key", "sk-cloud");
    // None of these resolve: empty, the local cloud row, an id not in the table, and "DeepSeek",
    // which shows ids are compared case-sensitively.
    for (const char *id : {"", "zadodeduv-cloud", "mistral", "DeepSeek"}) {
        settings.set("llm_provider", id);
        EXPECT_EQ(ask(), noProvider) << id;
    }
    settings.set("llm_provider", "deepseek");
    // A known provider without a usable key also gets the no-provider text, whether the key is
    // stored empty or removed.
    KeychainHelper::save("llm_api_key", "");
    EXPECT_EQ(ask(), noProvider);
    KeychainHelper::remove("llm_api_key");
    EXPECT_EQ(ask(), noProvider);

    EXPECT_TRUE(noProvider.startsWith("Error: cloud_fallback was called but no cloud provider is configured.\n\n"
                                      "Tell the user to open Settings → LLM and choose one of:\n"
                                      "  - DeepSeek (api.deepseek.com)\n"
                                      "  - Qwen / 通义千问 (dashscope.aliyuncs.com)\n"));
    EXPECT_TRUE(noProvider.contains("  - Claude (api.anthropic.com)\n  - Gemini (Google)\n  - Grok (xAI)\n\n"));
    EXPECT_TRUE(noProvider.endsWith("tools you already have access to."));
}

TEST_F(CloudFallback, ProviderRowsAndModels)
{
    KeychainHelper::save("llm_api_key", "sk-cloud");
    struct Case {
        const char *id;
        const char *storedModel;
        const char *baseURL;
        const char *model;
        const char *name;
    };
    const Case cases[] = {
        {"qwen", "", "https://dashscope.aliyuncs.com/compatible-mode/v1", "qwen-plus", "Qwen (通义千问)"},
        {"claude", "", "https://api.anthropic.com/v1", "claude-haiku-4-5", "Claude (Anthropic)"},
        {"gemini", "", "https://generativelanguage.googleapis.com/v1beta/openai", "gemini-2.5-flash",
         "Gemini (Google)"},
        {"zhipu", "", "https://open.bigmodel.cn/api/paas/v4", "glm-4-flash", "Zhipu (智谱)"},
        // The stored model is used as it is, even one of another provider.
        {"openai", "deepseek-chat", "https://api.openai.com/v1", "deepseek-chat", "OpenAI"},
        // An older setting's id of the small Claude model is sent as the id the provider serves.
        {"claude", "claude-haiku-35", "https://api.anthropic.com/v1", "claude-haiku-4-5", "Claude (Anthropic)"},
        {"api-mirror", "", "https://api.openai-proxy.org/v1", "gpt-4o-mini", "API Mirror"},
    };
    // Each case stores its id and model, then resolves the provider directly without any request.
    for (const Case &c : cases) {
        settings.set("llm_provider", c.id);
        settings.set("llm_model", QString::fromUtf8(c.storedModel));
        const auto provider = CloudFallbackBridge::resolveCloudProvider();
        // ASSERT stops this test at the first id that fails to resolve, since the dereferences
        // below would then be invalid.
        ASSERT_TRUE(provider) << c.id;
        EXPECT_EQ(provider->baseURL, c.baseURL);
        EXPECT_EQ(provider->model, c.model);
        EXPECT_EQ(provider->displayName, QString::fromUtf8(c.name));
        EXPECT_EQ(provider->apiKey, "sk-cloud");
    }
}

TEST_F(CloudFallback, RequestAndGoodAnswer)
{
    configureMirror();
    server.reply("POST", "/v1/chat/completions", FakeResponse::json(choice("1. run_task ebay-csv-gen\n2. upload")));
    // The answer is the reply content under a header naming the provider's display name and model,
    // then a blank line.
    EXPECT_EQ(ask(), "↗ [API Mirror / gpt-4o-mini]\n\n1. run_task ebay-csv-gen\n2. upload");

    // Exactly one request is expected, so the bridge makes no retry or preliminary call on
    // success.
    ASSERT_EQ(server.requestCount(), 1);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.header("authorization"), "Bearer sk-cloud");
    EXPECT_EQ(request.header("content-type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // The user message is "want=<want>", a blank line, then the task; temperature, max_tokens and
    // stream are fixed values.
    EXPECT_EQ(body, (QJsonObject{
                        {"model", "gpt-4o-mini"},
                        {"messages",
                         QJsonArray{QJsonObject{{"role", "system"}, {"content", CloudFallbackBridge::systemPrompt()}},
                                    QJsonObject{{"role", "user"}, {"content", "want=plan\n\nPlan the eBay relist."}}}},
                        {"temperature", 0.3},
                        {"max_tokens", 1500},
                        {"stream", false}}));
    const QString system = CloudFallbackBridge::systemPrompt();
    EXPECT_TRUE(system.startsWith("You are the frontier-LLM tier of Zadodeduv's hybrid routing layer.\n"));
    EXPECT_TRUE(system.contains("\n\n  want=plan      → numbered step-by-step plan of which Zadodeduv\n"));
    EXPECT_TRUE(system.contains("                    Format: `tool_name(arg1=\"…\", arg2=\"…\")`.\n"));
    EXPECT_TRUE(system.endsWith("will be quoted back to the user."));
    // Counting newlines pins the prompt's line structure beyond the fragments checked above.
    EXPECT_EQ(system.count('\n'), 14);
}

TEST_F(CloudFallback, FailureTexts)
{
    // A stored model is used as is, and it is the name that appears in the success header of the
    // last case.
    configureMirror("my-model");
    struct Case {
        FakeResponse response;
        QString expected;
    };
    // 400 characters, of which the expected 429 text keeps the first 300.
    const QString longBody = QString::fromUtf8("限").repeated(400);
    // 401 and 403 give the key message; other statuses quote the body, which is empty when it is
    // not valid UTF-8; an empty or non-string content, empty choices and a non-JSON body all give
    // the shape message.
    const Case cases[] = {
        {FakeResponse::json("{}", 401),
         "Error: API Mirror rejected the API key (HTTP 401). Tell the user to fix their key in Settings → LLM."},
        {FakeResponse::json("{}", 403),
         "Error: API Mirror rejected the API key (HTTP 403). Tell the user to fix their key in Settings → LLM."},
        {FakeResponse::text(longBody.toUtf8(), 429), "Error: API Mirror returned HTTP 429: " + longBody.left(300)},
        {FakeResponse::text("\xff\xfe oops", 500), "Error: API Mirror returned HTTP 500: "},
        {FakeResponse::json(choice(""), 200), "Error: API Mirror returned an unexpected JSON shape."},
        {FakeResponse::json(choice(42), 200), "Error: API Mirror returned an unexpected JSON shape."},
        {FakeResponse::json(R"({"choices":[]})", 200), "Error: API Mirror returned an unexpected JSON shape."},
        {FakeResponse::text("<html>ok</html>", 200), "Error: API Mirror returned an unexpected JSON shape."},
        {FakeResponse::json(choice("fine"), 200), "↗ [API Mirror / my-model]\n\nfine"},
    };
    // Each response replaces the previous one for the same path, so the cases run in order against
    // a single server.
    for (const Case &c : cases) {
        server.reply("POST", "/v1/chat/completions", c.response);
        EXPECT_EQ(ask("task", "answer"), c.expected);
    }
}

TEST_F(CloudFallback, NetworkFailureNamesTheProvider)
{
    configureMirror();
    // Port 1 is used because a connection there is expected to be refused quickly.
    settings.set("openai_mirror_url", "http://127.0.0.1:1/v1"); // nothing listens there
    const QString result = ask();
    EXPECT_TRUE(result.startsWith("Error: network call to API Mirror failed — ")) << result.toStdString();
    EXPECT_TRUE(result.endsWith(". Likely the cloud provider's endpoint is unreachable from this machine."));

    // An address that is not a URL still fails as a network call and names the provider.
    settings.set("openai_mirror_url", "not a url");
    EXPECT_TRUE(ask().startsWith("Error: network call to API Mirror failed — "));
}
