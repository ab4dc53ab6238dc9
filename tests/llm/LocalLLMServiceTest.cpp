/*
 * Checks LocalLLMService::callLLM against a FakeHttpServer that replays canned HTTP answers, in
 * both directions. One direction is the exact JSON body and headers sent to chat-completions
 * providers (POST /v1/chat/completions) and to messages-format providers (POST /v1/messages). The
 * other is how a streamed event-stream answer becomes one assistant message plus the pieces passed
 * to onContent. Each test registers a reply on a fresh server, builds a Turn whose provider points
 * at that server, calls the service and then reads server.requests(). Later tests cover error
 * texts for HTTP statuses and transport failures, the per-language transportErrorText, and
 * cancellation through a stop token.
 */
#include "ScriptedModel.h"
#include "llm/LLMTools.h"
#include "llm/LocalLLMService.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <thread>

using namespace zd;
using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeRequest;
using test::FakeResponse;

namespace {

// Comparing parsed objects makes key order and whitespace irrelevant. A parse failure is reported
// through EXPECT_EQ, not an ASSERT, so the helper still returns an empty object and the caller's
// comparison fails as well.
QJsonObject parse(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " in " << json.data();
    return doc.object();
}

// Unlike parse there is no error check: malformed input silently gives an empty array, so it is
// used only on literals known to be valid.
QJsonArray parseArray(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).array();
}

// Frames each payload as a server-sent event, with a "data: " prefix and a blank line after it;
// events({"[DONE]"}) gives "data: [DONE]\n\n".
QByteArray events(std::initializer_list<const char *> payloads)
{
    QByteArray body;
    for (const char *p : payloads)
        body += QByteArray("data: ") + p + "\n\n";
    return body;
}

// A streamed event-stream answer cut into chunks of `size` bytes.
FakeResponse stream(const QByteArray &body, qsizetype size)
{
    // The last chunk may be shorter: a 10-byte body with size 4 gives chunks of 4, 4 and 2 bytes.
    // A size of 1 splits every "data:" prefix and every multi-byte UTF-8 character across chunks.
    FakeResponse r;
    r.contentType = "text/event-stream";
    for (qsizetype i = 0; i < body.size(); i += size)
        r.chunks.push_back(body.mid(i, size));
    return r;
}

// The base URL is the fake server's /v1, so the service's request paths land on that server under
// /v1/...
LLMProviderConfig provider(const char *id, const FakeHttpServer &server)
{
    return test::testProvider(id, server.url(QStringLiteral("/v1")));
}

// The lambda captures this, so a copied or moved Turn would still append to the original's pieces;
// tests keep each Turn in place on the stack.
struct Turn {
    LLMCallContext call;
    QStringList pieces;

    Turn(const LLMProviderConfig &p, const char *model, const QByteArray &conversation)
    {
        call.provider = p;
        call.model = QLatin1String(model);
        // The header checks below expect this key back as "Bearer sk-test" or as x-api-key.
        call.apiKey = QStringLiteral("sk-test");
        call.conversation = parseArray(conversation);
        call.onContent = [this](const QString &piece) { pieces << piece; };
    }
};

const QByteArray kSimpleHistory = R"([{"role":"system","content":"SYS"},{"role":"user","content":"hi"}])";

// The third delta is multi-byte UTF-8, so one-byte chunking cuts it mid-character; the joined
// content must still be "Hello, 卖家".
const QByteArray kTextStream = events({
    R"({"choices":[{"delta":{"role":"assistant","content":"Hel"}}]})",
    R"({"choices":[{"delta":{"content":"lo, "}}]})",
    R"({"choices":[{"delta":{"content":"卖家"}}]})",
    "[DONE]",
});

// Two small tools so that request bodies can be written out in full.
const QByteArray kTools = R"([
    {"type":"function","function":{"name":"browser_read","description":"Read the page.",
     "parameters":{"type":"object","properties":{}}}},
    {"type":"function","function":{"name":"bare"}},
    {"type":"other"}])";

} // namespace

// The same body is read whole, in 5-byte pieces and in 1-byte pieces, and every cut must give the
// same message and the same pieces; each size gets its own server and service so requests do not
// mix.
TEST(LocalLLMService, StreamsTextPiecesInOrderInAnyChunking)
{
    for (qsizetype size : {qsizetype(1), qsizetype(5), kTextStream.size()}) {
        FakeHttpServer server;
        server.reply("POST", "/v1/chat/completions", stream(kTextStream, size));
        LocalLLMService service;
        Turn turn(provider("deepseek", server), "deepseek-chat", kSimpleHistory);
        const LLMCallResult result = service.callLLM(turn.call, true);
        ASSERT_FALSE(result.error) << result.error->toStdString();
        // The role comes from the first delta only, and the content is every delta's text joined
        // in order.
        EXPECT_EQ(*result.message, parse(R"({"role":"assistant","content":"Hello, 卖家"})")) << size;
        EXPECT_EQ(turn.pieces, (QStringList{"Hel", "lo, ", "卖家"})) << size;
    }
}

// Tool-call deltas carry an index. Fragments with the same index are joined in arrival order, and
// only the first fragment carries id and name. The final list is ordered by index rather than by
// first arrival: c2 (index 1) starts first but is listed second.
TEST(LocalLLMService, AssemblesToolCallFragments)
{
    FakeHttpServer server;
    const QByteArray body = events({
        R"({"choices":[{"delta":{"content":"Looking."}}]})",
        R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"c2","function":{"name":"browser_read","arguments":"{"}}]}}]})",
        R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"computer","arguments":"{\"action\":"}}]}}]})",
        R"({"choices":[{"delta":{"content":"not shown"}}]})",
        R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\"screenshot\"}"}},{"index":1,"function":{"arguments":"}"}}]}}]})",
        "[DONE]",
    });
    // One-byte chunks make every fragment boundary fall inside an event.
    server.reply("POST", "/v1/chat/completions", stream(body, 1));
    LocalLLMService service;
    Turn turn(provider("openai", server), "gpt-4o", kSimpleHistory);
    const LLMCallResult result = service.callLLM(turn.call, true);
    ASSERT_TRUE(result.message);
    EXPECT_EQ(*result.message, parse(R"({"role":"assistant","content":"Looking.not shown","tool_calls":[
        {"id":"c1","type":"function","function":{"name":"computer","arguments":"{\"action\":\"screenshot\"}"}},
        {"id":"c2","type":"function","function":{"name":"browser_read","arguments":"{}"}}]})"));
    // "not shown" reached the message content but not onContent, because it arrived after a tool
    // call had started.
    EXPECT_EQ(turn.pieces, QStringList{"Looking."});
}

// Each body is compared whole: model, max_tokens 4096, stream true, and the history passed through
// unchanged (null content and tool messages included). Tools with tool_choice "auto" appear only
// when tools are asked for and the call supports them.
TEST(LocalLLMService, OpenAIRequestExactly)
{
    FakeHttpServer server;
    // A stream holding only [DONE] is enough for callLLM to return a message, which keeps this
    // test about the request.
    server.reply("POST", "/v1/chat/completions", stream("data: [DONE]\n\n", 100));
    LocalLLMService service;
    // The cached list replaces the built-in one and is sent verbatim: the bare function and the
    // entry of type "other" both reach the body unchanged.
    service.setCachedTools(parseArray(kTools), QStringLiteral("7"));
    const QByteArray history = R"([{"role":"system","content":"SYS"},{"role":"user","content":"hi"},
        {"role":"assistant","content":null,"tool_calls":[{"id":"c1","type":"function","function":{"name":"browser_read","arguments":"{}"}}]},
        {"role":"tool","tool_call_id":"c1","content":"page"}])";
    Turn turn(provider("qwen", server), "qwen-max", history);

    ASSERT_TRUE(service.callLLM(turn.call, true).message);
    ASSERT_TRUE(service.callLLM(turn.call, false).message);
    turn.call.supportsTools = false; // a model that cannot call tools gets none, whatever is asked
    ASSERT_TRUE(service.callLLM(turn.call, true).message);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Chat-completions providers authenticate with a Bearer authorization header and never send
    // x-api-key.
    for (const FakeRequest &r : requests) {
        EXPECT_EQ(r.path, "/v1/chat/completions");
        EXPECT_EQ(r.header("content-type"), "application/json");
        EXPECT_EQ(r.header("authorization"), "Bearer sk-test");
        EXPECT_TRUE(r.header("x-api-key").isEmpty());
    }
    const QByteArray base = R"("model":"qwen-max","max_tokens":4096,"stream":true,"messages":)" + history;
    EXPECT_EQ(parse(requests[0].body), parse("{" + base + R"(,"tools":)" + kTools + R"(,"tool_choice":"auto"})"));
    EXPECT_EQ(parse(requests[1].body), parse("{" + base + "}"));
    EXPECT_EQ(parse(requests[2].body), parse("{" + base + "}"));
}

// Before setCachedTools the built-in LLM_TOOLS() list is offered; afterwards the cached list is
// used, even an empty one, with no fallback to the built-in list.
TEST(LocalLLMService, ToolListChoice)
{
    FakeHttpServer server;
    server.reply("POST", "/v1/chat/completions", stream("data: [DONE]\n\n", 100));
    LocalLLMService service;
    Turn turn(provider("openai", server), "gpt-4o", kSimpleHistory);
    ASSERT_TRUE(service.callLLM(turn.call, true).message);
    // The cloud's list, once there is one, even when it is empty: then nothing is sent at all.
    service.setCachedTools(QJsonArray(), QStringLiteral("8"));
    ASSERT_TRUE(service.callLLM(turn.call, true).message);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The first request ran before any cached list existed, so it carries LLM_TOOLS().
    EXPECT_EQ(parse(requests[0].body).value("tools").toArray(), LLM_TOOLS());
    EXPECT_FALSE(parse(requests[1].body).contains("tools"));
    EXPECT_FALSE(parse(requests[1].body).contains("tool_choice"));
}

// The built-in provider gets no authorization header although the call carries a key, and its body
// adds temperature 0 and top_p 1.0. The empty cached list means no tools even though tools are
// asked for.
TEST(LocalLLMService, BuiltInProviderRequest)
{
    FakeHttpServer server;
    server.reply("POST", "/v1/chat/completions", stream(kTextStream, 3));
    LocalLLMService service;
    service.setCachedTools(QJsonArray(), std::nullopt);
    Turn turn(provider("zadodeduv-cloud", server), "Zadodeduv-Mini", kSimpleHistory);
    ASSERT_TRUE(service.callLLM(turn.call, true).message);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].header("authorization").isEmpty());
    EXPECT_EQ(parse(requests[0].body), parse(R"({"model":"Zadodeduv-Mini","max_tokens":4096,"stream":true,
        "temperature":0,"top_p":1.0,"messages":)" +
                                             kSimpleHistory + "}"));
    // httpRequest only builds the request; its timeout depends on the provider id, 600 s for the
    // built-in provider against 120 s for another id such as "kimi".
    EXPECT_EQ(service.httpRequest(turn.call, {}).timeout, 600s);
    turn.call.provider.id = QStringLiteral("kimi");
    EXPECT_EQ(service.httpRequest(turn.call, {}).timeout, 120s);
}

// One chat-completions-shaped history goes to a messages-format provider twice, first without and
// then with tools, and each body is compared whole against its translation.
TEST(LocalLLMService, AnthropicRequestTranslatesTheHistory)
{
    FakeHttpServer server;
    server.reply("POST", "/v1/messages", stream(events({R"({"type":"message_stop"})"}), 100));
    LocalLLMService service;
    service.setCachedTools(parseArray(kTools), std::nullopt);
    const QByteArray history = R"([
        {"role":"system","content":"SYS"},
        {"role":"user","content":[{"type":"text","text":"what is this?"},{"type":"text","text":""},
            {"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA","detail":"auto"}}]},
        {"role":"assistant","content":"Let me look.","tool_calls":[
            {"id":"call_1","type":"function","function":{"name":"browser_read","arguments":"{}"}},
            {"id":"call_2","type":"function","function":{"name":"computer","arguments":"not json"}},
            {"id":"call_3","type":"function","function":{"name":"computer","arguments":"[1]"}}]},
        {"role":"tool","tool_call_id":"call_1","content":"page text"},
        {"role":"tool","tool_call_id":"call_2","content":[{"type":"text","text":"Screenshot captured."},
            {"type":"image_url","image_url":{"url":"data:image/jpeg;base64,BBBB","detail":"auto"}}]},
        {"role":"tool","tool_call_id":"call_3","content":""},
        {"role":"assistant","content":"","tool_calls":[
            {"id":"call_4","type":"function","function":{"name":"run_task","arguments":"{\"task_name\":\"sync-brands\"}"}}]},
        {"role":"tool","tool_call_id":"call_4","content":"Synced 3 brands."},
        {"role":"user","content":"继续"},
        {"role":"assistant","content":""},
        {"role":"user","content":""},
        {"role":"user","content":"好"}])";
    Turn turn(provider("claude", server), "claude-sonnet-4-20250514", history);
    ASSERT_TRUE(service.callLLM(turn.call, false).message); // the closing call: no tools offered
    ASSERT_TRUE(service.callLLM(turn.call, true).message);

    // Expected translation. System messages leave the list. Image parts with a base64 data URL
    // become image blocks with media_type and data split out, and empty text parts drop. Each tool
    // call becomes a tool_use whose input is the parsed arguments, or {} when they are not JSON
    // ("not json") or not an object ("[1]"). Consecutive tool messages merge into one user message
    // of tool_result blocks, and empty content gives a tool_result without content. Empty
    // assistant text is dropped, and messages left empty vanish.
    const QByteArray messages = R"([
        {"role":"user","content":[{"type":"text","text":"what is this?"},
            {"type":"image","source":{"type":"base64","media_type":"image/png","data":"AAAA"}}]},
        {"role":"assistant","content":[{"type":"text","text":"Let me look."},
            {"type":"tool_use","id":"call_1","name":"browser_read","input":{}},
            {"type":"tool_use","id":"call_2","name":"computer","input":{}},
            {"type":"tool_use","id":"call_3","name":"computer","input":{}}]},
        {"role":"user","content":[
            {"type":"tool_result","tool_use_id":"call_1","content":"page text"},
            {"type":"tool_result","tool_use_id":"call_2","content":[{"type":"text","text":"Screenshot captured."},
                {"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"BBBB"}}]},
            {"type":"tool_result","tool_use_id":"call_3"}]},
        {"role":"assistant","content":[{"type":"tool_use","id":"call_4","name":"run_task","input":{"task_name":"sync-brands"}}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"call_4","content":"Synced 3 brands."}]},
        {"role":"user","content":"继续"},
        {"role":"user","content":"好"}])";
    // Function definitions become name, description and input_schema; a function lacking both gets
    // "" and {}, and the entry of type "other" is left out.
    const QByteArray tools = R"([{"name":"browser_read","description":"Read the page.",
        "input_schema":{"type":"object","properties":{}}},{"name":"bare","description":"","input_schema":{}}])";
    // Both requests carry the tools; only tool_choice differs between them.
    const QByteArray base = R"("model":"claude-sonnet-4-20250514","system":"SYS","max_tokens":4096,"stream":true,)"
                            R"("tools":)" +
                            tools + R"(,"messages":)" + messages;

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // This format authenticates with x-api-key plus an anthropic-version header and sends no
    // authorization header.
    for (const FakeRequest &r : requests) {
        EXPECT_EQ(r.path, "/v1/messages");
        EXPECT_EQ(r.header("x-api-key"), "sk-test");
        EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
        EXPECT_TRUE(r.header("authorization").isEmpty());
    }
    // Tool blocks in the history need the definitions even when the model may not call them.
    EXPECT_EQ(parse(requests[0].body), parse("{" + base + R"(,"tool_choice":{"type":"none"}})"));
    // With tools allowed the body omits tool_choice altogether.
    EXPECT_EQ(parse(requests[1].body), parse("{" + base + "}"));
}

// With no system message, no tool blocks in the history and no tools offered, the body has no
// system, tools or tool_choice keys at all.
TEST(LocalLLMService, AnthropicRequestWithoutToolBlocks)
{
    FakeHttpServer server;
    server.reply("POST", "/v1/messages", stream(events({R"({"type":"message_stop"})"}), 100));
    LocalLLMService service;
    Turn turn(provider("claude", server), "claude-haiku-4-5", R"([{"role":"user","content":"hi"}])");
    ASSERT_TRUE(service.callLLM(turn.call, false).message);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(parse(server.requests()[0].body), parse(R"({"model":"claude-haiku-4-5","max_tokens":4096,"stream":true,
                        "messages":[{"role":"user","content":"hi"}]})"));
}

// System texts are joined with a blank line in their order; the empty third one is skipped, so no
// trailing "\n\n" appears.
TEST(LocalLLMService, AnthropicSystemTakesEverySystemTextInOrder)
{
    // The system prompt, then a summary of older turns the chat sends as a second system message.
    FakeHttpServer server;
    server.reply("POST", "/v1/messages", stream(events({R"({"type":"message_stop"})"}), 100));
    LocalLLMService service;
    Turn turn(provider("claude", server), "claude-haiku-4-5",
              R"([{"role":"system","content":"SYS"},{"role":"system","content":"[COMPACTED HISTORY]"},
                  {"role":"system","content":""},{"role":"user","content":"hi"}])");
    ASSERT_TRUE(service.callLLM(turn.call, false).message);
    EXPECT_EQ(parse(server.requests()[0].body), parse(R"({"model":"claude-haiku-4-5","max_tokens":4096,"stream":true,
                        "system":"SYS\n\n[COMPACTED HISTORY]","messages":[{"role":"user","content":"hi"}]})"));
}

// text_delta pieces go both to onContent and to the content. A tool_use content_block_start opens
// a new call with its id and name. Each input_json_delta is appended by order of arrival, not by
// its index field: the second delta says index 1 but lands on toolu_2, started just before it.
TEST(LocalLLMService, AnthropicStream)
{
    const QByteArray body = events({
        R"({"type":"message_start","message":{}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"好的，"}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"马上。"}})",
        R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_1","name":"platform_go"}})",
        R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"platform\":"}})",
        R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"toolu_2","name":"browser_read"}})",
        R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{}"}})",
        R"({"type":"message_stop"})",
    });
    FakeHttpServer server;
    FakeResponse r = stream(body, 1);
    r.stallAfterChunks = 20s; // the stream is over at message_stop, whatever the server does next
    server.reply("POST", "/v1/messages", r);
    LocalLLMService service;
    Turn turn(provider("claude", server), "claude-sonnet-4-20250514", kSimpleHistory);
    // The 10 s bound is half the 20 s stall, so passing proves the call did not wait out the
    // stall.
    const auto started = std::chrono::steady_clock::now();
    const LLMCallResult result = service.callLLM(turn.call, true);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_TRUE(result.message);
    EXPECT_EQ(turn.pieces, (QStringList{"好的，", "马上。"}));
    // Argument pieces always extend the latest started call.
    EXPECT_EQ(*result.message, parse(R"({"role":"assistant","content":"好的，马上。","tool_calls":[
        {"id":"toolu_1","type":"function","function":{"name":"platform_go","arguments":"{\"platform\":"}},
        {"id":"toolu_2","type":"function","function":{"name":"browser_read","arguments":"{}"}}]})"));
}

// The chat-completions counterpart of the message_stop check: [DONE] ends reading while the server
// still holds the connection open for 20 s.
TEST(LocalLLMService, DoneEndsTheStreamWithoutWaitingForTheServer)
{
    FakeHttpServer server;
    FakeResponse r = stream(kTextStream, 4);
    r.stallAfterChunks = 20s;
    server.reply("POST", "/v1/chat/completions", r);
    LocalLLMService service;
    Turn turn(provider("grok", server), "grok-3", kSimpleHistory);
    const auto started = std::chrono::steady_clock::now();
    const LLMCallResult result = service.callLLM(turn.call, true);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_TRUE(result.message);
    EXPECT_EQ(result.message->value("content"), "Hello, 卖家");
}

// Known statuses map to fixed texts, even when the body holds its own message (the 401 case).
// Other statuses fall back to the body. An HTML page becomes a short note, line breaks are removed
// rather than replaced ("line oneline two"), and the text is cut to 500 characters. A context-size
// complaint gets the Chinese context-window text, and the 403 quota code gets a text with a fixed
// prefix.
TEST(LocalLLMService, ErrorTextsForStatuses)
{
    struct Case {
        int status;
        QByteArray body;
        QString error;
    };
    const QByteArray html = "<!DOCTYPE html><html><body>Internal Server Error</body></html>";
    // 300 + 2 + 500 bytes: after the CRLF is removed, 800 characters remain and the first 500 are
    // kept, that is 300 'a' and 200 'b'.
    const QByteArray longBody = QByteArray(300, 'a') + "\r\n" + QByteArray(500, 'b');
    const Case cases[] = {
        {401, R"({"error":{"message":"Incorrect API key provided: sk-test"}})",
         "API error (401): Invalid API key. Check your key in Settings."},
        {402, "{}", "API error (402): Insufficient balance. Top up your API account."},
        {404, "{}", "API error (404): Model not found. Check model name in Settings."},
        {429, R"({"error":"slow down"})", "API error (429): Rate limited. Wait a moment and try again."},
        {503, "busy", "API error (503): Server is down or overloaded. Try again later or switch provider."},
        {500, html, "API error (500): Server returned HTML error page"},
        {500, "line one\nline two", "API error (500): line oneline two"},
        {400, longBody, "API error (400): " + QString(300, 'a') + QString(200, 'b')},
        {400, R"({"error":"request of 9000 tokens exceeds the available context size of 8192"})",
         QString::fromUtf8("⚠️ 对话历史超出了模型的上下文窗口（zadodeduv-mini 32K "
                           "限制）。\n\n通常是模型在调用工具循环 — "
                           "当前对话已积累了太多工具结果。\n\n请「新对话」重新开始。如果仍然循环,请切换到「自定义 "
                           "LLM」并选择 qwen-plus 或 Claude（更大的上下文窗口 + 更好的工具调用能力）。")},
        {403, R"({"code":"AllocationQuota.FreeTierOnly"})", QString()},
    };
    FakeHttpServer server;
    LocalLLMService service;
    for (const Case &c : cases) {
        server.reply("POST", "/v1/chat/completions", FakeResponse::json(c.body, c.status));
        Turn turn(provider("qwen", server), "qwen-max", kSimpleHistory);
        const LLMCallResult result = service.callLLM(turn.call, true);
        ASSERT_TRUE(result.error) << c.status;
        EXPECT_FALSE(result.message);
        // An empty expected text marks the quota case, where only the prefix is checked.
        if (c.error.isEmpty()) {
            EXPECT_TRUE(result.error->startsWith(QStringLiteral("⚠️ 当前模型的免费额度已用完。\n\n")))
                << c.status;
        } else {
            EXPECT_EQ(*result.error, c.error) << c.status;
        }
        // On an error no message is returned and nothing reaches onContent.
        EXPECT_TRUE(turn.pieces.isEmpty());
    }
    // An error page that arrives streamed is read whole as well.
    FakeResponse streamed = stream(html, 3);
    streamed.status = 500;
    server.reply("POST", "/v1/chat/completions", streamed);
    Turn turn(provider("qwen", server), "qwen-max", kSimpleHistory);
    EXPECT_EQ(service.callLLM(turn.call, true).error,
              QStringLiteral("API error (500): Server returned HTML error page"));
}

TEST(LocalLLMService, BrokenStreamIsANetworkError)
{
    test::ScopedTempHome home; // the interface language: English
    FakeHttpServer server;
    // Cutting at the third delta's text leaves that event unfinished and never sends [DONE], so
    // only "Hel" and "lo, " can be delivered.
    FakeResponse r = stream(kTextStream.left(kTextStream.indexOf("卖家")), 5);
    r.stallAfterChunks = 10ms; // then the connection drops before the body is complete
    server.reply("POST", "/v1/chat/completions", r);
    LocalLLMService service;
    Turn turn(provider("deepseek", server), "deepseek-chat", kSimpleHistory);
    const LLMCallResult result = service.callLLM(turn.call, true);
    EXPECT_FALSE(result.message);
    ASSERT_TRUE(result.error);
    // The error names the provider id and host, and uses the "request failed" wording rather than
    // "Can't reach", since a connection had been made.
    EXPECT_TRUE(result.error->startsWith(QStringLiteral("The request to deepseek (") +
                                         providerHost(turn.call.provider) +
                                         QStringLiteral(") failed: The connection broke off: ")))
        << result.error->toStdString();
    // What was already shown stays shown.
    EXPECT_EQ(turn.pieces, (QStringList{"Hel", "lo, "}));
}

TEST(LocalLLMService, TransportFailuresNameTheProviderAndHost)
{
    test::ScopedTempHome home; // the interface language: English
    // Nothing arrives within the time-out.
    {
        // The server waits 20 s before sending anything, and the service is built with both
        // Options durations at 300 ms, so the time-out fires long before.
        FakeHttpServer server;
        FakeResponse r = stream(kTextStream, 4);
        r.stallBefore = 20s;
        server.reply("POST", "/v1/chat/completions", r);
        LocalLLMService service(LocalLLMService::Options{300ms, 300ms});
        Turn turn(provider("openai", server), "gpt-4o", kSimpleHistory);
        EXPECT_EQ(service.callLLM(turn.call, true).error,
                  QStringLiteral("Can't reach openai (") + providerHost(turn.call.provider) +
                      QStringLiteral("): Connection timed out. Check your network or try a different provider."));
    }
    // Nobody listens.
    LLMProviderConfig gone;
    {
        // The server is destroyed at the end of this block, so gone keeps an address where nothing
        // accepts connections.
        FakeHttpServer server;
        gone = provider("openai", server);
    }
    LocalLLMService service;
    Turn refused(gone, "gpt-4o", kSimpleHistory);
    EXPECT_EQ(service.callLLM(refused.call, true).error, QStringLiteral("Can't reach openai (") + providerHost(gone) +
                                                             QStringLiteral("): Couldn't connect to server"));
    // An address that cannot be one is refused before anything is sent.
    for (const char *base : {"", "api.example.com/v1", "ftp://example.com/v1", "http://:18080/v1"}) {
        // Only the id and key of gone matter here; the base URL is replaced by each bad value in
        // turn: empty, no scheme, an ftp scheme and an empty host.
        Turn bad(gone, "gpt-4o", kSimpleHistory);
        bad.call.provider.baseURL = QLatin1String(base);
        const auto e = service.callLLM(bad.call, true).error;
        ASSERT_TRUE(e) << base;
        EXPECT_TRUE(e->startsWith(QStringLiteral("Network error: invalid URL"))) << e->toStdString();
    }
}

// The text of each kind of failure, in each interface language: the provider's shown name, the
// host the request went to, and the reason in the user's words.
TEST(LocalLLMService, TransportErrorTextsInEachLanguage)
{
    LLMProviderConfig deepseek = *findLLMProvider(QStringLiteral("deepseek"));
    deepseek.baseURL = QStringLiteral("https://api.deepseek.com/v1");
    LLMProviderConfig builtIn = *findLLMProvider(QStringLiteral("zadodeduv-cloud"));
    builtIn.baseURL = QStringLiteral("http://127.0.0.1:18080/v1");
    using Connection = HttpError::Connection;
    // The expected wording follows the kind and the Connection value. Refused, Lost and TimedOut
    // each get their own reason, and InvalidUrl gets a bare "Network error" prefix with no
    // provider. tls shares notFound's kind and Connection yet still gets the TLS wording.
    const HttpError notFound(HttpError::Transport, "Could not resolve host: api.deepseek.com", Connection::Other, 6);
    const HttpError refused(HttpError::Transport, "Couldn't connect to server", Connection::Refused, 7);
    const HttpError timedOut(HttpError::TimedOut, "The request timed out.", Connection::Other, 28);
    const HttpError tls(HttpError::Transport, "SSL peer certificate or SSH remote key was not OK", Connection::Other,
                        60);
    const HttpError lost(HttpError::Transport, "Failure when receiving data from the peer", Connection::Lost, 56);
    const HttpError invalid(HttpError::InvalidUrl, "invalid URL: x", Connection::Other, 3);
    const struct {
        const LLMProviderConfig &provider;
        const HttpError &error;
        const char *lang;
        QString text;
    } cases[] = {
        {deepseek, notFound, "en", "Can't reach DeepSeek (api.deepseek.com): Couldn't resolve host name"},
        {deepseek, notFound, "zh", "无法连接 DeepSeek（api.deepseek.com）：无法解析主机名（找不到该服务器）"},
        {builtIn, refused, "en", "Can't reach Zadodeduv Cloud (Free) (127.0.0.1:18080): Couldn't connect to server"},
        {builtIn, refused, "zh", "无法连接 Zadodeduv Cloud (免费)（127.0.0.1:18080）：无法连接服务器（连接被拒绝）"},
        {deepseek, timedOut, "zh", "无法连接 DeepSeek（api.deepseek.com）：连接超时。请检查网络，或换一个模型提供商。"},
        {deepseek, tls, "en",
         "Can't reach DeepSeek (api.deepseek.com): The secure connection (TLS) failed: SSL peer certificate or SSH "
         "remote key was not OK"},
        {deepseek, lost, "en",
         "The request to DeepSeek (api.deepseek.com) failed: The connection broke off: Failure when receiving data "
         "from the peer"},
        {deepseek, lost, "zh",
         "对 DeepSeek（api.deepseek.com）的请求失败：连接中断：Failure when receiving data from the peer"},
        {deepseek, invalid, "zh", "网络错误：invalid URL: x"},
    };
    // The language is passed in explicitly, so this test needs no temporary home, unlike the two
    // above.
    for (const auto &c : cases)
        EXPECT_EQ(LocalLLMService::transportErrorText(c.provider, c.error, QLatin1String(c.lang)), c.text)
            << c.error.description().toStdString() << " " << c.lang;
}

// The server holds its answer back for 20 s. A second thread waits until the request has reached
// the server, then requests a stop, and callLLM must throw Cancelled instead of returning an error
// result.
TEST(LocalLLMService, StopEndsARequestInFlight)
{
    FakeHttpServer server;
    FakeResponse r = stream(kTextStream, 4);
    r.stallBefore = 20s;
    server.reply("POST", "/v1/chat/completions", r);
    LocalLLMService service;
    Turn turn(provider("openai", server), "gpt-4o", kSimpleHistory);
    std::stop_source stop;
    std::thread stopper([&] {
        EXPECT_TRUE(server.waitForRequests(1));
        stop.request_stop();
    });
    EXPECT_THROW(service.callLLM(turn.call, true, stop.get_token()), Cancelled);
    // Joined after the throw, so the thread's references to server and stop stay valid.
    stopper.join();
}
