/*
 * Runs chat turns for the controller. sendMessage refuses, pins a conversation and adds the user
 * and assistant messages, then either hands the turn to a rule route or runs the agent loop on a
 * QtConcurrent worker. Worker callbacks become closures posted through the shared Relay, so every
 * message edit happens on the GUI thread, in order, against the turn's own message id. turnStop_
 * and the tracker stop work without touching the token. finishAgentTurn and endTurn act only while
 * the token is current. runningTurns_ rises at launch and falls through a posted closure when the
 * worker returns.
 */
#include "agent/ChatController.h"

#include "agent/ChatToolExecutor.h"
#include "agent/ChatTools.h"
#include "agent/ConversationStore.h"
#include "agent/ProcessTracker.h"
#include "agent/TabMemory.h"
#include "agent/TurnAttachment.h"
#include "core/Error.h"
#include "core/LLMModelId.h"
#include "core/Paths.h"
#include "core/ThreadRelay.h"
#include "core/UserDefaults.h"
#include "core/account/AuthService.h"
#include "core/l10n/L10n.h"
#include "core/secrets/KeychainHelper.h"
#include "core/telemetry/Telemetry.h"
#include "core/text/Text.h"
#include "llm/AgentLoop.h"
#include "llm/LocalLLMRunner.h"
#include "llm/LocalLLMService.h"

#include <QtConcurrent/QtConcurrentRun>

namespace zd {

// Hands work from a turn's worker thread to the controller's thread, in call order. Workers
// may outlive the controller: once it is gone, what they hand over is dropped.
class ChatController::Relay : public ThreadRelay<ChatController> {
public:
    using ThreadRelay::ThreadRelay;
};

namespace {

// The turn's executor: before each tool call the turn's conversation is shown again, and
// tools that work per conversation act on it.
class PinnedToolExecutor : public ToolExecutor {
public:
    PinnedToolExecutor(ChatToolExecutor tools, std::function<void()> beforeEachCall)
        : tools_(std::move(tools)), beforeEachCall_(std::move(beforeEachCall))
    {
    }

    QString execute(const QString &name, const QString &arguments, std::stop_token stop) override
    {
        // Runs on the worker thread; showPinned only posts, so the conversation switches whenever
        // the GUI thread gets to it, not necessarily before the tool runs.
        beforeEachCall_();
        return tools_.execute(name, arguments, stop);
    }

private:
    ChatToolExecutor tools_;
    std::function<void()> beforeEachCall_;
};

// The stored model when there is one (an empty setting counts as none, as the loop reads it).
std::optional<QString> storedModel()
{
    // An unset or empty setting gives nullopt, and isVisionCapable in startAgentTurn then falls
    // back to the provider's default model.
    const std::optional<QString> stored = UserDefaults::standard().string(QStringLiteral("llm_model"));
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return publishedModelId(*stored);
}

} // namespace

ChatController::Services ChatController::Services::standard()
{
    // providers and tools are functions, so provider rows are read on each llmProvider() call and
    // a fresh tool table is built per turn; the empty folder selects attachmentFolder() at attach
    // time.
    return Services{ConversationStore::shared(),
                    LocalLLMService::shared(),
                    LocalLLMRunner::shared(),
                    ProcessTracker::shared(),
                    Telemetry::shared(),
                    L10n::shared(),
                    [] { return LLM_PROVIDERS(); },
                    [] { return ChatTools::standard(); },
                    TurnRules::standard(),
                    QString()};
}

ChatController::ChatController(AuthService &auth, QObject *parent) : ChatController(auth, Services::standard(), parent)
{
}

ChatController::ChatController(AuthService &auth, Services services, QObject *parent)
    : QObject(parent), auth_(auth), services_(std::move(services)), tabs_(std::make_shared<TabMemory>()),
      relay_(std::make_shared<Relay>(this))
{
    // Single-shot and restarted by start(), so two interrupts inside one pause still produce one
    // send, which reads the composer when the timer fires.
    pendingSend_.setSingleShot(true);
    pendingSend_.setInterval(services_.interruptPause);
    connect(&pendingSend_, &QTimer::timeout, this, &ChatController::sendMessage);
}

ChatController::~ChatController()
{
    // Detaching first means closures posted by a still-running worker, the runningTurns_ decrement
    // included, are dropped rather than run on a destroyed controller.
    relay_->detach();
    if (isStreaming_)
        services_.tracker.cancel();
    turnStop_.request_stop();
}

void ChatController::setInput(const QString &text)
{
    // Skipping equal text keeps a bound text field from re-emitting in a loop.
    if (text == input_)
        return;
    input_ = text;
    emit inputChanged();
}

void ChatController::setAttachment(const QImage &image, const QByteArray &bytes, const std::optional<QString> &fileName)
{
    attachedImage_ = image;
    attachedImageData_ = bytes;
    attachedFileName_ = fileName;
    emit attachmentChanged();
}

void ChatController::clearAttachment()
{
    attachedImage_ = QImage();
    attachedImageData_.reset();
    attachedFileName_.reset();
    emit attachmentChanged();
}

void ChatController::setStreaming(bool streaming)
{
    if (streaming == isStreaming_)
        return;
    isStreaming_ = streaming;
    emit isStreamingChanged();
}

std::optional<LLMProviderConfig> ChatController::llmProvider() const
{
    return findLLMProvider(activeProviderId(UserDefaults::standard(), auth_.user()), services_.providers());
}

QString ChatController::localModelRefusal() const
{
    using Kind = LocalLLMRunner::Status::Kind;
    const LocalLLMRunner &runner = services_.localModel;
    L10n &l10n = services_.l10n;
    // The supervisor has no message before its first attempt.
    QString state = runner.statusMessage();
    // An empty state would leave the sentence with nothing between the colon and the period.
    if (state.isEmpty())
        state = l10n.t(QStringLiteral("chat.local_not_started"));
    // Without a server that can run, trying again changes nothing: the text names the ways on.
    const QString wayOn = runner.status().kind == Kind::MissingBinary
                              ? l10n.t(QStringLiteral("chat.local_no_server_suffix"))
                              : l10n.t(QStringLiteral("chat.local_not_ready_suffix"));
    // For example, prefix "P", state "S" and suffix "W" give "P: S. W".
    return l10n.t(QStringLiteral("chat.local_not_ready_prefix")) + QStringLiteral(": ") + state +
           QStringLiteral(". ") + wayOn;
}

void ChatController::interruptAndSend()
{
    if (text::trimHorizontalSpace(input_).isEmpty() && attachedImage_.isNull())
        return;
    // Without a running turn there is nothing to wait for, so no pause is taken.
    if (!isStreaming_) {
        // Queued: a second send before this one runs finds the composer empty.
        QMetaObject::invokeMethod(this, &ChatController::sendMessage, Qt::QueuedConnection);
        return;
    }
    stopRunningTurn();
    // The pause lets the stopped turn's closing callback in before the new turn's token.
    pendingSend_.start();
}

void ChatController::stop()
{
    // A send still in its pause has taken nothing yet: the composer keeps the text.
    pendingSend_.stop();
    stopRunningTurn();
}

void ChatController::stopRunningTurn()
{
    // Reaches only the current source's worker; the next turn replaces turnStop_ with a fresh
    // source.
    turnStop_.request_stop();
    services_.tracker.cancel();
    // The token stays, so the stopped turn's onDone or onError still passes isCurrent, and its
    // setStreaming(false) is then a no-op.
    setStreaming(false);
}

void ChatController::addCheckMessage(const QString &text)
{
    // A refusal shows where the answer would have stood: with no conversation open (a first
    // send) it opens one, so the user sees why nothing was sent.
    ConversationStore &store = services_.conversations;
    if (!store.activeConversation())
        store.newConversation();
    store.addMessage(QStringLiteral("assistant"), text);
}

void ChatController::sendMessage()
{
    const QString trimmed = text::trimHorizontalSpace(input_);
    // The repair rule sees the trimmed text, and its result decides both the empty check and the
    // prompt sent.
    const QString prompt = services_.rules.repair ? services_.rules.repair(trimmed) : trimmed;
    const std::optional<QByteArray> image = attachedImageData_;
    if (!image && prompt.isEmpty())
        return;

    const std::optional<LLMProviderConfig> provider = llmProvider();
    // Every refusal returns before the composer and attachment are cleared, so the user can send
    // again unchanged.
    if (!provider) {
        addCheckMessage(services_.l10n.t(QStringLiteral("chat.no_provider")));
        return;
    }
    const bool builtIn = provider->id == QLatin1String(kBuiltInProviderId);
    QString apiKey;
    if (!builtIn) {
        // A missing keychain entry and an empty one are refused alike.
        apiKey = KeychainHelper::load(QStringLiteral("llm_api_key")).value_or(QString());
        if (apiKey.isEmpty()) {
            addCheckMessage(services_.l10n.t(QStringLiteral("chat.no_api_key")));
            return;
        }
    } else if (services_.localModel.status().kind != LocalLLMRunner::Status::Kind::Ready) {
        addCheckMessage(localModelRefusal());
        return;
    }

    ConversationStore &store = services_.conversations;
    // An active id that names no conversation would swallow the turn: it counts as none.
    if (!store.activeConversation())
        store.newConversation();
    // Relies on newConversation leaving an active id behind.
    const QString pinned = *store.activeConversationId();

    // For example, file "a.png" and prompt "hi" store "📎 a.png\nhi"; without a name the label is
    // "image". turn.prompt keeps the bare prompt.
    QString userText = prompt;
    if (image)
        userText =
            QStringLiteral("📎 ") + attachedFileName_.value_or(QStringLiteral("image")) + QLatin1Char('\n') + prompt;
    setInput(QString());
    clearAttachment();

    store.addMessage(QStringLiteral("user"), userText);
    TurnContext turn;
    turn.pinnedConversationId = pinned;
    // When the store returns no id, a new uuid is used; writes to it then find no message and
    // change nothing.
    turn.turnId = store.addMessage(QStringLiteral("assistant"), QString()).value_or(text::newUuid());
    turn.prompt = prompt;
    turn.providerId = provider->id;

    // Taken before streaming starts: from here, every earlier turn's closing callback fails
    // isCurrent.
    streamingToken_ = QUuid::createUuid();
    turn.token = streamingToken_;
    turn.startedAt = std::chrono::steady_clock::now();
    setStreaming(true);

    // Read after both new messages are stored.
    QJsonArray history = store.messagesForLLM(provider->contextWindowSize);
    // A route returning true owns the turn from here and ends it through the public endTurn.
    if (builtIn && services_.rules.startRuleRoute && services_.rules.startRuleRoute(*this, turn, services_.l10n.lang()))
        return;
    startAgentTurn(turn, *provider, apiKey, std::move(history), image);
}

void ChatController::startAgentTurn(const TurnContext &turn, const LLMProviderConfig &provider, const QString &apiKey,
                                    QJsonArray history, const std::optional<QByteArray> &image)
{
    const std::optional<QString> model = storedModel();
    const ChatTurn chatTurn{std::move(history), provider, apiKey, model, Paths::installDir()};
    const std::shared_ptr<Relay> relay = relay_;

    ChatCallbacks callbacks;
    // The flag is set on the worker before posting, so the next onContent, also on the worker,
    // sees it in call order.
    callbacks.onToolCall = [relay, turn](const QString &name) {
        // Set here, in call order: the next piece of text replaces what came before the call.
        turn.cells->toolCalledSinceText = true;
        relay->post(
            [turn, line = toolProgressLine(name)](ChatController &chat) { chat.appendToTurnMessage(turn, line); });
    };
    callbacks.onContent = [relay, turn](const QString &piece) {
        const bool replace = turn.cells->toolCalledSinceText.exchange(false);
        relay->post([turn, piece, replace](ChatController &chat) { chat.showStreamedText(turn, piece, replace); });
    };
    // Keeps the highest round seen; with 2 stored, request 3 stores 3 and a later 1 leaves it. The
    // second value is ignored.
    callbacks.onIteration = [cells = turn.cells](qint64 request, qint64) {
        qint64 seen = cells->llmRounds.load();
        while (request > seen && !cells->llmRounds.compare_exchange_weak(seen, request)) {
        }
    };
    callbacks.onDone = [relay, turn] {
        relay->post([turn](ChatController &chat) { chat.finishAgentTurn(turn, std::nullopt); });
    };
    callbacks.onError = [relay, turn](const QString &error) {
        relay->post([turn, error](ChatController &chat) { chat.finishAgentTurn(turn, error); });
    };

    // The edit is applied to the message's content as it is when the closure runs on the GUI
    // thread; a deleted message is skipped.
    MessageEditor editor = [relay, turn](MessageEdit edit) {
        relay->post([turn, edit = std::move(edit)](ChatController &chat) {
            if (const std::optional<QString> content =
                    chat.conversations().messageContent(turn.pinnedConversationId, turn.turnId))
                chat.writeTurnMessage(turn, edit(*content));
        });
    };
    auto showPinned = [relay, pinned = turn.pinnedConversationId] {
        relay->post([pinned](ChatController &chat) {
            ConversationStore &store = chat.conversations();
            // A conversation deleted meanwhile is not revived as active.
            if (store.conversation(pinned))
                store.setActiveConversationId(pinned);
        });
    };

    struct Attachment {
        QByteArray bytes;
        QString folder;
        bool vision = false;
    };
    std::optional<Attachment> attachment;
    // Values are copied on the GUI thread; saving and attaching happen on the worker.
    if (image)
        attachment =
            Attachment{*image, services_.attachmentFolder.isEmpty() ? attachmentFolder() : services_.attachmentFolder,
                       isVisionCapable(model.value_or(publishedModelId(provider.defaultModel)), provider.id)};

    // The previous worker keeps the token of its own, already stopped, source.
    turnStop_ = std::stop_source();
    ++runningTurns_;
    (void)QtConcurrent::run([chatTurn, callbacks, editor, showPinned, attachment, turn, relay,
                             tools = services_.tools(), tabs = tabs_, tracker = &services_.tracker,
                             llm = &services_.llm, stop = turnStop_.get_token()] {
        // The captured ChatTurn is const inside the lambda, so the messages are attached to a
        // copy.
        ChatTurn sent = chatTurn;
        try {
            // Off the GUI thread: the image may be large, and the write waits for the disk.
            if (attachment) {
                const QString path = saveAttachment(attachment->bytes, attachment->folder);
                attachImage(sent.messages, attachment->bytes, turn.prompt, path, attachment->vision, turn.providerId);
            }
            PinnedToolExecutor executor(
                ChatToolExecutor(tools, ToolTurn{turn.pinnedConversationId, *tabs, editor, *tracker}), showPinned);
            llm->chat(sent, callbacks, executor, stop);
        } catch (const std::exception &e) {
            // The loop ends every turn with a callback; should it fail anyway, the turn still ends.
            callbacks.onError(describeError(e));
        }
        // Posted after the try block on both paths, so each launch is matched by one decrement
        // while the controller lives.
        relay->post([](ChatController &chat) { --chat.runningTurns_; });
    });
}

bool ChatController::writeTurnMessage(const TurnContext &turn, const QString &content)
{
    return services_.conversations.updateMessage(turn.pinnedConversationId, turn.turnId, content);
}

void ChatController::appendToTurnMessage(const TurnContext &turn, const QString &line)
{
    // Appends to the stored content, so a tool's progress line stays visible until text resumes.
    if (const std::optional<QString> content =
            services_.conversations.messageContent(turn.pinnedConversationId, turn.turnId))
        writeTurnMessage(turn, *content + line);
}

void ChatController::showStreamedText(const TurnContext &turn, const QString &piece, bool replace)
{
    // Example: "Let me check", then a tool call adds its line, then "Done" arrives with replace
    // set; the message becomes "Done", dropping the earlier text and the line.
    QString &streamed = turn.cells->streamedText;
    if (replace)
        streamed = piece;
    else
        streamed += piece;
    writeTurnMessage(turn, streamed);
}

void ChatController::finishAgentTurn(const TurnContext &turn, const std::optional<QString> &error)
{
    // A stale turn leaves its message as streamed; no error text is written.
    if (!isCurrent(turn))
        return;
    TurnOutcome outcome;
    outcome.llmRounds = turn.cells->llmRounds.load();
    if (error) {
        // The error replaces whatever had streamed into the turn's message.
        writeTurnMessage(turn, services_.l10n.t(QStringLiteral("chat.error")) + QStringLiteral(": ") + *error);
        outcome.error = error;
    } else {
        // The outcome's text is what the message holds at the end, tool lines included if no text
        // followed them.
        outcome.responseText =
            services_.conversations.messageContent(turn.pinnedConversationId, turn.turnId).value_or(QString());
    }
    endTurn(turn, outcome);
}

bool ChatController::endTurn(const TurnContext &turn, const TurnOutcome &outcome)
{
    if (!isCurrent(turn))
        return false;
    // Saved only on a current turn's end; a superseded turn's writes are saved with a later one.
    services_.conversations.saveAfterResponse();
    setStreaming(false);
    writeTurnRecord(services_.telemetry, turn, outcome);
    return true;
}

} // namespace zd
