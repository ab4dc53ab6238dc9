/*
 * Tests of ChatController that drive whole chat turns against a scripted model and check what each
 * turn leaves behind. Most tests queue answers on the model, build a controller over the fixture's
 * store and services, send composer input and wait until no turn runs. They then inspect the
 * store's messages, the requests the model received and the telemetry records. The fixture's
 * "gate" tool blocks a turn's worker until the test releases it, so stop, a second send, switching
 * conversations or deleting one can happen while a turn is still running. Further tests cover
 * provider choice, refusals before a turn, image attachments per provider, vision detection and
 * old attachment cleanup.
 */
#include "agent/ChatController.h"

#include "ChatTestSupport.h"

#include "agent/ConversationStore.h"
#include "agent/ProcessTracker.h"
#include "agent/TurnAttachment.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "core/account/APIClient.h"
#include "core/account/AuthService.h"
#include "core/l10n/L10n.h"
#include "core/secrets/KeychainHelper.h"
#include "core/telemetry/Telemetry.h"
#include "llm/LocalLLMRunner.h"
#include "llm/LocalLLMService.h"
#include "llm/ScriptedModel.h"
#include "support/FakeHttpServer.h"
#include "support/LoopbackSocket.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace zd {
namespace {

using test::FakeResponse;
using test::ModelAnswer;

// Upper bound for every qWaitFor here, in milliseconds, so a hung turn fails its wait instead of
// blocking the run.
constexpr int kWaitMs = 30000;

// A streamed OpenAI-style answer: one event per text piece, then the tool calls.
FakeResponse streamed(const QStringList &pieces, const std::vector<std::pair<QString, QString>> &calls = {})
{
    FakeResponse response;
    response.contentType = "text/event-stream";
    for (const QString &piece : pieces) {
        // Each piece is one choices[0].delta.content chunk.
        const QJsonObject event{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", piece}}}}}}};
        // Compact JSON keeps the whole event on its single "data:" line, and the blank line ends
        // the event.
        response.body += "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
    }
    // A ModelAnswer with no text renders only the tool calls, appended after the text events.
    response.body += ModelAnswer{QString(), calls}.openAIEvents();
    return response;
}

// Holds everything a ChatController is built from; the controller itself is made only by
// controller(), so a test can queue answers, change settings or replace rules first.
class ChatControllerTest : public test::ChatTurnTest {
protected:
    ChatControllerTest()
    {
        // A key plus the "deepseek" setting let an ordinary send pass the pre-turn checks; refusal
        // tests remove or change them.
        KeychainHelper::save(QStringLiteral("llm_api_key"), QStringLiteral("sk-test"));
        UserDefaults::standard().set(QStringLiteral("llm_provider"), QStringLiteral("deepseek"));
        // Answers "t1" to any arguments; used to check tool lines in the streamed message.
        tools.add(QStringLiteral("list_tables"),
                  [](const ToolArgs &, const ToolCall &) { return QStringLiteral("t1"); });
        // Waits until the test lets it through, ignoring the turn's stop as a slow command would,
        // then writes into its turn's message.
        tools.add(QStringLiteral("gate"), [this](const ToolArgs &, const ToolCall &call) {
            // Blocks the worker here until the test calls gate.release(); tests count arrivals
            // with gate.entered().
            gate.pass();
            // This write happens after release, so it shows where a late edit lands once its turn
            // was stopped or replaced.
            call.editTurnMessage([](const QString &content) { return content + QStringLiteral("|late"); });
            return QStringLiteral("passed");
        });
        // A stopped runner makes the built-in provider refuse, using its "Stopped" status text.
        runner.stop(); // "Stopped": not ready
    }

    ~ChatControllerTest() override
    {
        // Workers of interrupted turns use the fixture's model and service: let them end.
        if (chat) {
            // qWaitFor runs the event loop while it waits, so the queued ends of those workers are
            // delivered.
            EXPECT_TRUE(QTest::qWaitFor([&] { return chat->runningTurns() == 0; }, kWaitMs));
        }
    }

    // The default controller serves the built-in provider with the fixture's stopped runner.
    ChatController &controller() { return controller(runner); }
    // A controller whose built-in provider is served by `server`.
    ChatController &controller(LocalLLMRunner &server)
    {
        // The lambdas return copies of the fixture's lists each time they are called, so edits a
        // test makes later are still seen; the last argument is the folder where attachments for
        // text-only models are written.
        ChatController::Services services{store,
                                          llm,
                                          server,
                                          tracker,
                                          telemetry,
                                          l10n,
                                          [this] { return providers; },
                                          [this] { return tools; },
                                          rules,
                                          homeFile(QStringLiteral("attachments"))};
        // Replacing `chat` destroys any earlier controller first.
        chat = std::make_unique<ChatController>(auth, services);
        return *chat;
    }

    // Sends the composer and waits until the turn has ended and its worker is gone.
    void send(const QString &input)
    {
        chat->setInput(input);
        // Per the tests below, this stops any running turn and queues the new one.
        chat->interruptAndSend();
        waitIdle();
    }
    void waitIdle()
    {
        // The send is queued: let it start before waiting for the end.
        QCoreApplication::processEvents();
        // A failed ASSERT here returns only from this helper; the calling test goes on and its
        // later checks may see a turn still running.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chat->isStreaming() && chat->runningTurns() == 0; }, kWaitMs));
    }

    // Callers must have an active conversation; the pointer is dereferenced unchecked.
    const LocalConversation &conversation() const { return *store.activeConversation(); }
    // `request` counts the model's requests in order across the whole test, not per turn.
    QJsonArray sentMessages(std::size_t request) const
    {
        return model.requests().at(request).value(QStringLiteral("messages")).toArray();
    }

    LocalLLMService llm;
    LocalLLMRunner runner{
        LocalLLMRunner::Options{.resourceDirs = {homeFile(QStringLiteral("no-resources"))}, .l10n = &l10n}};
    ProcessTracker tracker;
    test::ScriptedModel model;
    // All four provider ids are answered by the scripted model; "zadodeduv-cloud" is the built-in
    // provider the local runner serves.
    QList<LLMProviderConfig> providers{model.provider("zadodeduv-cloud"), model.provider("deepseek"),
                                       model.provider("claude"), model.provider("api-mirror")};
    ToolTable tools;
    test::Gate gate;
    // Tests may replace `repair` and `startRuleRoute` before building the controller.
    TurnRules rules = TurnRules::standard();
    // Declared last so it is destroyed first, before the services it refers to.
    std::unique_ptr<ChatController> chat;
};

TEST_F(ChatControllerTest, PiecesStreamAToolLineStandsUntilTextFollowsAndTheRecordEndsTheTurn)
{
    // Round one streams A, B and then calls list_tables; round two streams C, D with no call, so
    // the record counts two rounds.
    model.push(streamed({QStringLiteral("A"), QStringLiteral("B")}, {{QStringLiteral("list_tables"), "{}"}}));
    model.push(streamed({QStringLiteral("C"), QStringLiteral("D")}));
    controller();
    QStringList seen;
    // Fires on every change; the content is captured at that moment.
    QObject::connect(&store, &ConversationStore::messageChanged, [&](const QString &c, const QString &m) {
        seen << store.messageContent(c, m).value_or(QStringLiteral("?"));
    });

    // Leading space and tab and the trailing ideographic space are trimmed from the stored prompt
    // and the title.
    send(QStringLiteral(" \t list my tables\u3000"));

    // The tool line is appended to "AB"; when "C" arrives the message is replaced rather than
    // extended, so only "CD" remains. A marker appears for each tool, here 📋.
    EXPECT_EQ(seen, (QStringList{"A", "AB", "AB📋 list_tables...\n", "C", "CD"}));
    ASSERT_EQ(conversation().messages.size(), 2);
    EXPECT_EQ(conversation().messages[0].content, QStringLiteral("list my tables"));
    EXPECT_EQ(conversation().messages[1].content, QStringLiteral("CD"));
    EXPECT_EQ(conversation().title, QStringLiteral("list my tables"));
    // The composer is cleared only after a turn actually starts.
    EXPECT_TRUE(chat->input().isEmpty());
    // The history leaves out the empty answer the turn writes into.
    const QJsonArray first = sentMessages(0);
    // Index 1 is the user prompt, and no empty assistant entry follows it.
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[1].toObject(), (QJsonObject{{"role", "user"}, {"content", "list my tables"}}));

    const auto lines = records();
    ASSERT_EQ(lines.size(), 1u);
    const QJsonObject record = lines.front();
    // QJsonObject::keys() is sorted, so this is the exact key set: a successful model turn has no
    // "error" and no "route_label".
    EXPECT_EQ(record.keys(), (QStringList{"direct_answer", "kind", "latency_ms", "llm_rounds", "matched", "prompt",
                                          "provider_id", "response_chars", "ts", "turn_id"}));
    EXPECT_EQ(record["kind"], "turn");
    // The turn is identified by the id of its answer message.
    EXPECT_EQ(record["turn_id"].toString(), conversation().messages[1].id);
    EXPECT_EQ(record["prompt"], "list my tables");
    EXPECT_EQ(record["provider_id"], "deepseek");
    EXPECT_EQ(record["matched"], "llmAgent");
    EXPECT_EQ(record["direct_answer"], false);
    EXPECT_EQ(record["llm_rounds"], 2);
    // 2 is the length of the final "CD"; earlier text and tool lines do not count.
    EXPECT_EQ(record["response_chars"], 2);
    EXPECT_GE(record["latency_ms"].toInteger(), 0);

    // The end of the turn saved the answer.
    store.flush();
    // Reads back the saved file rather than memory, proving the end of the turn persisted.
    EXPECT_EQ(ConversationStore::decode(test::readFile(store.savePath())).first().messages[1].content,
              QStringLiteral("CD"));
}

TEST_F(ChatControllerTest, ModelFailureShowsTheLocalisedErrorAndRecordsIt)
{
    // The error prefix follows the UI language.
    l10n.setLang(QStringLiteral("zh"));
    // An HTTP 429 with an error body makes the first round fail.
    model.push(FakeResponse::json(R"({"error":{"message":"quota exceeded"}})", 429));
    controller();

    send(QStringLiteral("hello"));

    const QString answer = conversation().messages.last().content;
    EXPECT_TRUE(answer.startsWith(QStringLiteral("错误: "))) << answer.toStdString();
    // The "错误: " prefix is four QChars (two characters, colon, space), so mid(4) leaves the error
    // text alone.
    const QString error = answer.mid(4);
    EXPECT_FALSE(error.isEmpty());
    const auto lines = records();
    ASSERT_EQ(lines.size(), 1u);
    // The record keeps the error without the localised prefix.
    EXPECT_EQ(lines.front()["error"].toString(), error);
    EXPECT_EQ(lines.front()["response_chars"], 0);
    // One failed round still counts as a round, and there is no route label.
    EXPECT_EQ(lines.front()["llm_rounds"], 1);
    EXPECT_FALSE(lines.front().contains("route_label"));
}

TEST_F(ChatControllerTest, InterruptAndSendLeavesTheNewTurnToItself)
{
    // The first turn waits in a tool that does not stop; the second waits there too.
    model.push(streamed({QStringLiteral("A")}, {{QStringLiteral("gate"), "{}"}}));
    // The second turn's first round only calls the gate; its second round answers "B".
    model.push(streamed({}, {{QStringLiteral("gate"), "{}"}}));
    model.push(streamed({QStringLiteral("B")}));
    controller();
    chat->setInput(QStringLiteral("first"));
    chat->interruptAndSend();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() == 1; }, kWaitMs));
    // messages[1] is the first turn's answer.
    const QString oldAnswer = conversation().messages[1].id;

    chat->setInput(QStringLiteral("second"));
    chat->interruptAndSend();
    // The old turn is stopped synchronously; the new one starts from the queue, so streaming is
    // off until it runs.
    EXPECT_FALSE(chat->isStreaming()); // at once, before the pause
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() == 2; }, kWaitMs));
    // First prompt, its answer, second prompt, its answer.
    ASSERT_EQ(conversation().messages.size(), 4);
    const QString newAnswer = conversation().messages[3].id;
    EXPECT_TRUE(chat->isStreaming());

    // The old turn ends now: its late write goes to its own message, its end is ignored.
    gate.release();
    // One worker has ended, but streaming stays on because that turn was no longer the current
    // one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->runningTurns() == 1; }, kWaitMs));
    EXPECT_TRUE(chat->isStreaming());
    EXPECT_EQ(store.messageContent(conversation().id, oldAnswer), QStringLiteral("A🔧 gate...\n|late"));
    EXPECT_EQ(store.messageContent(conversation().id, newAnswer), QStringLiteral("🔧 gate...\n"));
    // A turn replaced by a new send leaves no record, unlike one ended with stop().
    EXPECT_TRUE(records().empty());

    gate.release();
    waitIdle();
    EXPECT_EQ(store.messageContent(conversation().id, newAnswer), QStringLiteral("B"));
    const auto lines = records();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front()["turn_id"].toString(), newAnswer);
    EXPECT_EQ(lines.front()["prompt"], "second");
    // One request for the first turn and two for the second; the old turn did not send its tool
    // result back after the gate.
    EXPECT_EQ(model.requests().size(), 3u); // the stopped turn asked nothing more
}

TEST_F(ChatControllerTest, StopEndsTheTurnAtOnceAndItsCloseStillRecordsIt)
{
    model.push(streamed({QStringLiteral("partial")}, {{QStringLiteral("gate"), "{}"}}));
    controller();
    chat->setInput(QStringLiteral("go"));
    chat->interruptAndSend();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() == 1; }, kWaitMs));

    chat->stop();
    // Streaming ends while the worker is still blocked in the gate.
    EXPECT_FALSE(chat->isStreaming());
    gate.release();
    waitIdle();
    const auto lines = records();
    ASSERT_EQ(lines.size(), 1u);
    // In UTF-16 units the text is 23 long ("partial" 7, 🔧 2, " gate...\n" 9, "|late" 5); the
    // record expects 22, counting the emoji once and including the write made after stop.
    EXPECT_EQ(lines.front()["response_chars"].toInteger(), QStringLiteral("partial🔧 gate...\n|late").size() - 1);
    // A stop is not recorded as an error.
    EXPECT_FALSE(lines.front().contains("error"));
}

TEST_F(ChatControllerTest, ToolCallsBringTheTurnsConversationBackAndADeletedOneSwallowsTheRest)
{
    // Four rounds: gate, list_tables, gate, then the final text.
    model.push(streamed({}, {{QStringLiteral("gate"), "{}"}}));
    model.push(streamed({}, {{QStringLiteral("list_tables"), "{}"}}));
    model.push(streamed({}, {{QStringLiteral("gate"), "{}"}}));
    model.push(streamed({QStringLiteral("done")}));
    controller();
    chat->setInput(QStringLiteral("work"));
    chat->interruptAndSend();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() == 1; }, kWaitMs));
    // The conversation the turn belongs to.
    const QString pinned = *store.activeConversationId();

    // The new, empty conversation becomes the active one.
    const QString other = store.newConversation(); // the user opens another conversation
    gate.release();
    // Before the second tool call the turn's conversation came back into view.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return gate.entered() == 2 && store.activeConversationId() == pinned; }, kWaitMs));
    // Nothing from the turn was written into the conversation that was opened meanwhile.
    EXPECT_EQ(store.conversation(other)->messages.size(), 0);

    // Deleting the turn's conversation while it waits in the second gate drops the rest of its
    // output.
    store.deleteConversation(pinned);
    gate.release();
    waitIdle();
    const auto lines = records();
    ASSERT_EQ(lines.size(), 1u);
    // The final "done" was not counted, because its message was gone.
    EXPECT_EQ(lines.front()["response_chars"], 0);
    EXPECT_EQ(store.conversations().size(), 1);
    EXPECT_TRUE(store.conversation(other)->messages.isEmpty());
}

TEST_F(ChatControllerTest, AttachedImageGoesOutAsTheModelCanTakeIt)
{
    // Bytes of any format go out unchanged, under the PNG type.
    const QByteArray bytes("GIF89a\x01\x00\x01\x00\x80\xff", 12);
    // Image payloads must carry exactly these bytes in base64.
    const QString base64 = QString::fromLatin1(bytes.toBase64());
    const struct {
        const char *provider;
        QString model; // the setting llm_model; empty: unset
        QString prompt;
        // A null value marks the text-only case, which is checked separately after the loop's
        // continue.
        QJsonValue content;
    } cases[] = {
        {"claude", QString(), QStringLiteral("what is it"),
         QJsonArray{
             QJsonObject{{"type", "image"},
                         {"source", QJsonObject{{"type", "base64"}, {"media_type", "image/png"}, {"data", base64}}}},
             QJsonObject{{"type", "text"}, {"text", "what is it"}}}},
        {"api-mirror", QStringLiteral("qwen2.5-vl-72b-instruct"), QString(),
         QJsonArray{QJsonObject{{"type", "image_url"},
                                {"image_url", QJsonObject{{"url", QStringLiteral("data:image/png;base64,") + base64}}}},
                    QJsonObject{{"type", "text"}, {"text", "What's in this image?"}}}},
        {"deepseek", QStringLiteral("deepseek-chat"), QString(), QJsonValue()},
    };
    controller();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.provider);
        // Only the "claude" provider is answered in the second answer format.
        const bool anthropic = QLatin1String(c.provider) == QLatin1String("claude");
        // "summary" ends the turn at once (a vision model is otherwise pushed on).
        model.answer(ModelAnswer::say(QStringLiteral("summary: a picture")), anthropic);
        UserDefaults::standard().set(QStringLiteral("llm_provider"), QLatin1String(c.provider));
        if (c.model.isEmpty())
            UserDefaults::standard().remove(QStringLiteral("llm_model"));
        else
            UserDefaults::standard().set(QStringLiteral("llm_model"), c.model);
        // The file name is shown in the stored user message; the sent payload keeps the original
        // bytes.
        chat->setAttachment(QImage(1, 1, QImage::Format_RGB32), bytes, QStringLiteral("photo.gif"));
        const std::size_t request = model.requests().size();
        send(c.prompt);

        // Any send that starts a turn clears the attachment.
        EXPECT_TRUE(chat->attachedImage().isNull());
        EXPECT_FALSE(chat->attachedImageData());
        const QList<LocalMessage> &messages = conversation().messages;
        // The user message is a clip marker with the file name, then the prompt, which may be
        // empty.
        EXPECT_EQ(messages[messages.size() - 2].content, QStringLiteral("📎 photo.gif\n") + c.prompt);
        EXPECT_EQ(messages.last().content, QStringLiteral("summary: a picture"));
        // Exactly one request, because the "summary" answer ends the turn.
        ASSERT_EQ(model.requests().size(), request + 1);
        const QJsonArray sent = sentMessages(request);
        const QJsonValue content = sent.last()[QStringLiteral("content")];
        // For vision-capable targets the whole content array, image first and then text, must
        // match. An empty prompt becomes the default "What's in this image?".
        if (!c.content.isNull()) {
            EXPECT_EQ(content, c.content) << QJsonDocument(sent).toJson().toStdString();
            continue;
        }
        // A text-only model hears of a private file holding the bytes.
        const QString text = content.toString();
        const QString folder = homeFile(QStringLiteral("attachments"));
        // Compiled once for all iterations; the name ends in eight uppercase hex digits and
        // ".png", whatever the source file was called.
        static const QRegularExpression saved(
            QStringLiteral("\\[Image saved to: (.*/zadodeduv-attachment-[0-9A-F]{8}\\.png)\\]"));
        const QRegularExpressionMatch match = saved.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        const QString path = match.captured(1);
        // Written into the attachments folder given to Services.
        EXPECT_EQ(QFileInfo(path).absolutePath(), folder);
        EXPECT_EQ(text, QStringLiteral("Please analyze this image.\n\n[Image saved to: ") + path +
                            QStringLiteral("]\nNote: Your current model does not support vision. Use read_file to "
                                           "read the image path, or suggest the user switch to a vision-capable model "
                                           "(OpenAI gpt-4o, Claude, or Gemini)."));
        EXPECT_EQ(test::readFile(path), bytes);
        // The file is readable only by its owner, and so is the folder.
        EXPECT_EQ(test::fileMode(path), 0600u);
        EXPECT_EQ(test::fileMode(folder), 0700u);
    }
}

TEST_F(ChatControllerTest, ChecksBeforeATurnWriteTheirMessageAndKeepTheComposer)
{
    // Opened up front so the refusals land in a known conversation.
    store.newConversation();
    const struct {
        QString provider;
        bool withKey;
        QString message;
    } cases[] = {
        {QStringLiteral("no-such-provider"), true,
         QStringLiteral("No model provider selected. Choose one in Settings.")},
        {QStringLiteral("deepseek"), false, QStringLiteral("No API key configured. Add one in Settings.")},
        {QStringLiteral("zadodeduv-cloud"), false,
         QStringLiteral("The local model is not ready: Stopped. Please try again shortly, or check the local model in "
                        "Settings.")},
    };
    controller();
    for (const auto &c : cases) {
        UserDefaults::standard().set(QStringLiteral("llm_provider"), c.provider);
        if (c.withKey)
            KeychainHelper::save(QStringLiteral("llm_api_key"), QStringLiteral("sk-test"));
        else
            KeychainHelper::remove(QStringLiteral("llm_api_key"));
        // No file name is given; the attachment must survive the refusal.
        chat->setAttachment(QImage(1, 1, QImage::Format_RGB32), QByteArray("png"), std::nullopt);
        send(QStringLiteral("hello"));
        EXPECT_EQ(conversation().messages.last().content, c.message);
        EXPECT_EQ(conversation().messages.last().role, QStringLiteral("assistant"));
        // A refusal keeps both the composer text and the attachment, so the user can resend.
        EXPECT_EQ(chat->input(), QStringLiteral("hello"));
        EXPECT_EQ(chat->attachedImageData(), QByteArray("png"));
    }
    // Only the three refusals are stored: no user message, no record and no request.
    EXPECT_EQ(conversation().messages.size(), 3);
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(model.requests().empty());

    // With no conversation open a refusal opens one, so it shows where the answer would have.
    store.deleteConversation(conversation().id);
    send(QStringLiteral("hello"));
    ASSERT_EQ(store.conversations().size(), 1);
    // The new conversation holds only the refusal.
    ASSERT_EQ(conversation().messages.size(), 1);
    EXPECT_EQ(conversation().messages[0].role, QStringLiteral("assistant"));
    EXPECT_EQ(conversation().messages[0].content, cases[2].message);
    EXPECT_EQ(chat->input(), QStringLiteral("hello"));
    EXPECT_TRUE(records().empty());
}

// The built-in provider's refusal follows its server's state: a server that is missing or
// cannot run names the ways on (trying again changes nothing), one that is starting or
// downloading its model asks to try again shortly; before any attempt the supervisor has no
// message and the row's "not started" text stands in.
TEST_F(ChatControllerTest, TheLocalModelRefusalSaysWhatToDoForTheServersState)
{
    using Kind = LocalLLMRunner::Status::Kind;
    UserDefaults::standard().set(QStringLiteral("llm_provider"), QStringLiteral("zadodeduv-cloud"));
    // With the key removed, only the server's state can cause the refusal.
    KeychainHelper::remove(QStringLiteral("llm_api_key")); // the built-in provider needs none
    const QString prefix = QStringLiteral("The local model is not ready: ");
    const QString tryAgain = QStringLiteral(". Please try again shortly, or check the local model in Settings.");
    const QString wayOn = QStringLiteral(
        ". Trying again will not help until llama-server is in place. To chat now, choose “Custom LLM” in the model "
        "menu below and pick a provider you have an API key for (enter the key in Settings), or place an executable "
        "llama-server at a path named above.");
    // The model download answers part of the file and then holds the line.
    test::FakeHttpServer models;
    // Of a declared million bytes only 1000 arrive before a ten-minute stall, so a download stays
    // in progress for the whole case.
    FakeResponse held;
    held.contentType = "application/octet-stream";
    held.chunks = {QByteArray(1000, 'm')};
    held.contentLength = 1'000'000;
    held.stallAfterChunks = std::chrono::minutes(10);
    models.reply("GET", "/zadodeduv-mini.gguf", held);
    // A server in `folder`: the stand-in, made to never answer its health check when `unready`.
    const auto placeServer = [&](const QString &folder, QFile::Permissions mode, bool unready) {
        // A shell script that execs the fake server and forwards its arguments through "$@".
        QString script = QStringLiteral("#!/bin/sh\nexec python3 -u '" ZD_SOURCE_DIR
                                        "/tests/support/peers/fake-llama-server.py'");
        if (unready)
            script += QStringLiteral(" --fake-unready 100000");
        test::writeFile(folder + QStringLiteral("/llama-server"), (script + QStringLiteral(" \"$@\"\n")).toUtf8());
        // The mode is set after writing; ReadOwner alone gives the "not executable" case.
        QFile::setPermissions(folder + QStringLiteral("/llama-server"), mode);
    };
    const QFile::Permissions runnable = QFile::ReadOwner | QFile::ExeOwner;

    const struct {
        const char *name;
        std::function<void(const QString &folder)> place; // what the server's folder holds
        bool attempt;                                     // ensureRunning() was called
        Kind kind;
        std::optional<QString> state; // the supervisor's message, where it stays put
        QString ending;
    } cases[] = {
        {"not started", [](const QString &) {}, false, Kind::NotStarted, QStringLiteral("Local model not started"),
         tryAgain},
        {"missing", [](const QString &) {}, true, Kind::MissingBinary,
         QStringLiteral("No llama-server found. Zadodeduv looks for it at: ") +
             homeFile(QStringLiteral("servers/missing/llama-server")),
         wayOn},
        {"not executable", [&](const QString &folder) { placeServer(folder, QFile::ReadOwner, false); }, true,
         Kind::MissingBinary,
         QStringLiteral("llama-server is not executable: ") +
             homeFile(QStringLiteral("servers/not executable/llama-server")),
         wayOn},
        {"downloading", [&](const QString &folder) { placeServer(folder, runnable, false); }, true, Kind::Downloading,
         std::nullopt, tryAgain},
        {"starting",
         [&](const QString &folder) {
             // The model file exists ("gguf" is 4 bytes, above minBytesForReady) but health checks
             // never answer, so the runner stays Starting.
             placeServer(folder, runnable, true);
             test::writeFile(LocalLLMRunner::modelFile(), "gguf");
         },
         true, Kind::Starting, std::nullopt, tryAgain},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One folder per case name; "not executable" keeps its space in the expected path.
        const QString folder = homeFile(QStringLiteral("servers/") + QString::fromLatin1(c.name));
        QDir().mkpath(folder);
        c.place(folder);
        LocalLLMRunner::Options options;
        options.resourceDirs = {folder};
        options.l10n = &l10n;
        // A fresh loopback port for each case.
        options.port = test::freeLoopbackPort();
        options.modelDownloadURL = models.url(QStringLiteral("/zadodeduv-mini.gguf"));
        options.minBytesForReady = 2; // the stand-in's model file, not the download's part
        options.pollInterval = 100ms;
        // 6000 polls at 100 ms is 600 seconds.
        options.maxPolls = 6000; // only a hung stand-in reaches it
        // Reports 64 GiB of memory (64 << 30 bytes) to the runner.
        options.physicalMemory = [] { return quint64(64) << 30; };
        LocalLLMRunner server(options);
        if (c.attempt)
            server.ensureRunning();
        ASSERT_TRUE(test::waitUntil([&] { return server.status().kind == c.kind; })) << server.status().describe().toStdString();

        // A new controller over this case's server replaces the previous one.
        controller(server);
        store.newConversation();
        send(QStringLiteral("hi"));
        ASSERT_FALSE(conversation().messages.isEmpty());
        const QString refusal = conversation().messages.last().content;
        EXPECT_TRUE(refusal.startsWith(prefix)) << refusal.toStdString();
        EXPECT_TRUE(refusal.endsWith(c.ending)) << refusal.toStdString();
        // The state between the two, where it stays put (a download's and a start's move on).
        if (c.state) {
            // Only the first three cases fix the middle text; the other two only check the prefix
            // and ending.
            EXPECT_EQ(refusal, prefix + *c.state + c.ending);
        }
        // The controller refers to `server`, a loop local, so it goes before the server stops and
        // is destroyed.
        chat.reset();
        server.stop();
        // Removes the model file so no later case starts with one.
        QFile::remove(LocalLLMRunner::modelFile());
    }
}

TEST_F(ChatControllerTest, ProviderComesFromTheSettingThenTheAccountThenDeepseek)
{
    controller();
    // With no setting and no signed-in user, the provider falls back to "deepseek".
    UserDefaults::standard().remove(QStringLiteral("llm_provider"));
    EXPECT_EQ(chat->llmProvider()->id, QStringLiteral("deepseek"));
    User user;
    user.id = 7;
    user.llm_provider = QStringLiteral("claude");
    // With no setting, the account's llm_provider decides.
    auth.setUser(user);
    EXPECT_EQ(chat->llmProvider()->id, QStringLiteral("claude"));
    // The setting outranks the account.
    UserDefaults::standard().set(QStringLiteral("llm_provider"), QStringLiteral("api-mirror"));
    EXPECT_EQ(chat->llmProvider()->id, QStringLiteral("api-mirror"));
    UserDefaults::standard().set(QStringLiteral("llm_provider"), QStringLiteral("typo"));
    // An unknown id gives no provider at all; it does not fall back to the account or the default.
    EXPECT_FALSE(chat->llmProvider());
}

TEST_F(ChatControllerTest, NothingToSendAndTwoSendsInARowStartOneTurn)
{
    model.push(streamed({QStringLiteral("once")}));
    controller();
    // Space, tab and no-break space count as nothing to send: no conversation is even created.
    chat->setInput(QStringLiteral(" \t\u00a0"));
    chat->interruptAndSend();
    QCoreApplication::processEvents();
    EXPECT_TRUE(store.conversations().isEmpty());

    // Line breaks are text.
    chat->setInput(QStringLiteral("\n"));
    chat->interruptAndSend();
    // A second send before the event loop runs starts no second turn: there is only one record and
    // one request.
    chat->interruptAndSend();
    waitIdle();
    ASSERT_EQ(conversation().messages.size(), 2);
    EXPECT_EQ(conversation().messages[0].content, QStringLiteral("\n"));
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(model.requests().size(), 1u);
}

TEST_F(ChatControllerTest, BuiltInProviderOffersTheTurnToTheRulesWithTheRepairedPrompt)
{
    // A ready local model server (the stand-in) for the built-in provider.
    LocalLLMRunner ready(test::standInLocalModel(homeFile(QStringLiteral("resources"))));
    QFuture<void> started = ready.ensureRunning();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.isFinished(); }, kWaitMs));
    ASSERT_EQ(ready.status().kind, LocalLLMRunner::Status::Kind::Ready) << ready.statusMessage().toStdString();

    UserDefaults::standard().set(QStringLiteral("llm_provider"), QStringLiteral("zadodeduv-cloud"));
    KeychainHelper::remove(QStringLiteral("llm_api_key")); // the built-in provider needs none
    // The repaired prompt is what the rules, the model and the record all see.
    rules.repair = [](const QString &text) { return text.toUpper(); };
    QString langSeen;
    // Returning true means the rule route took the turn and ended it; false hands the turn on to
    // the model.
    rules.startRuleRoute = [&](ChatController &chat, const TurnContext &turn, const QString &lang) {
        langSeen = lang;
        if (!turn.prompt.startsWith(QLatin1String("COUNT")))
            return false;
        chat.writeTurnMessage(turn, QStringLiteral("42"));
        TurnOutcome outcome;
        outcome.matched = Telemetry::MatchKind::DatabaseCount;
        outcome.routeLabel = QStringLiteral("databaseCount");
        outcome.directAnswer = true;
        outcome.responseText = QStringLiteral("42");
        // The route's result is whatever endTurn reports.
        return chat.endTurn(turn, outcome);
    };
    ChatController::Services services{
        store, llm, ready, tracker, telemetry, l10n, [this] { return providers; }, [this] { return tools; }, rules};
    chat = std::make_unique<ChatController>(auth, services);

    send(QStringLiteral("count products"));
    // The UI language, which here is the default English.
    EXPECT_EQ(langSeen, QStringLiteral("en"));
    EXPECT_EQ(conversation().messages.last().content, QStringLiteral("42"));
    // A turn answered by a rule sends nothing to the model.
    EXPECT_TRUE(model.requests().empty());

    model.push(streamed({QStringLiteral("hi")}));
    send(QStringLiteral("hello"));
    EXPECT_EQ(conversation().messages.last().content, QStringLiteral("hi"));
    // Index 0 because the rule turn made no request; the text arrives uppercased.
    EXPECT_EQ(sentMessages(0).last()[QStringLiteral("content")], "HELLO");

    const auto lines = records();
    ASSERT_EQ(lines.size(), 2u);
    // The record stores the repaired prompt, and the rule's outcome fields replace the model
    // defaults.
    EXPECT_EQ(lines[0]["prompt"], "COUNT PRODUCTS");
    EXPECT_EQ(lines[0]["route_label"], "databaseCount");
    EXPECT_EQ(lines[0]["direct_answer"], true);
    EXPECT_EQ(lines[1]["provider_id"], "zadodeduv-cloud");
    EXPECT_EQ(lines[1]["matched"], "llmAgent");
    // Stops the server before the fixture is torn down.
    ready.stop();
}

TEST(TurnVision, ModelNameOrProviderDecides)
{
    const struct {
        const char *model;
        const char *provider;
        bool vision;
    } cases[] = {
        {"qwen2.5-vl-72b-instruct", "deepseek", true},
        {"GPT-4o-mini", "api-mirror", true},
        {"claude-sonnet-4-20250514", "claude", true},
        {"claude-sonnet-4-20250514", "api-mirror", false},
        {"deepseek-reasoner", "deepseek", false},
        {"anything", "openai", true},
        {"glm-4v-plus", "zhipu", true},
        {"gemini-2.0-flash", "Gemini", false},
    };
    // The rows show that a name such as "vl", "4o" or "4v" decides under any provider; a claude
    // model name counts only under "claude"; the provider "openai" alone is enough; "Gemini" with
    // a gemini name is not.
    for (const auto &c : cases)
        EXPECT_EQ(isVisionCapable(QLatin1String(c.model), QLatin1String(c.provider)), c.vision)
            << c.model << " " << c.provider;
}

TEST(TurnAttachment, AttachmentsOlderThanADayGoWhenTheNextIsWritten)
{
    test::ScopedTempHome home;
    const QString folder = home.file(QStringLiteral("attachments"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // These two names match the attachment pattern; notes.txt does not.
    const QString old = folder + QStringLiteral("/zadodeduv-attachment-0000AAAA.png");
    const QString recent = folder + QStringLiteral("/zadodeduv-attachment-0000BBBB.png");
    const QString other = folder + QStringLiteral("/notes.txt");
    for (const QString &path : {old, recent, other}) {
        test::writeFile(path, "x");
        QFile file(path);
        // Opened only so its modification time can be set: 23 hours ago for `recent`, 25 hours ago
        // for the other two.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(path == recent ? now.addSecs(-23 * 3600) : now.addSecs(-25 * 3600),
                                     QFileDevice::FileModificationTime));
    }

    // Writing a new attachment removes matching files older than a day measured from `now`; the
    // old file with another name stays.
    const QString written = saveAttachment("new", folder, now);
    EXPECT_EQ(test::readFile(written), "new");
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(recent));
    EXPECT_TRUE(QFileInfo::exists(other));
}

} // namespace
} // namespace zd
