#pragma once

#include "agent/ToolTable.h"
#include "agent/TurnContext.h"
#include "agent/TurnRules.h"
#include "llm/LLMProviderConfig.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace zd {

class AuthService;
class ConversationStore;
class L10n;
class LocalLLMRunner;
class LocalLLMService;
class ProcessTracker;
class TabMemory;
class Telemetry;

// The chat's turn driver and the state a chat screen binds to: the composer's text and
// attachment, whether a turn is streaming, and the send, interrupt and stop actions. One per
// program, made by the application over its AuthService and outliving every chat screen, so a
// screen built anew shows a running turn as it is. GUI thread only.
//
// A send starts from a queued call (two sends in a row start one turn: the second finds the
// composer empty). A turn checks the provider, its key or the local model (a refusal is an
// assistant message in the open conversation, or in a new one when none is open; the composer
// and the attachment stay as they were), pins the active conversation (creating one when none
// is open), adds the user message and an empty assistant message (the turn's own: every write
// of the turn goes to it by id), takes a new streaming token and then either lets the rules
// take it (built-in provider) or runs the agent loop on a worker thread with the program's
// tools. The loop's callbacks reach the GUI thread in call
// order; onDone and onError act only while the turn's token is still current, save the
// conversations, clear isStreaming and write the turn record.
//
// Interrupt-and-send stops the running turn and its tool process at once and sends after a
// short pause; stop() does the same without sending. Neither changes the token, so a stopped
// turn's closing callback still saves and records it, unless a newer turn has started.
class ChatController : public QObject {
    Q_OBJECT
public:
    // What the controller works with. standard() gives the program's shared services; tests
    // pass their own store, model service, tracker, log, provider rows and tools.
    struct Services {
        ConversationStore &conversations;
        LocalLLMService &llm;
        LocalLLMRunner &localModel;
        ProcessTracker &tracker;
        Telemetry &telemetry;
        L10n &l10n;
        std::function<QList<LLMProviderConfig>()> providers; // the rows a provider id is looked up in
        std::function<ToolTable()> tools;                    // a turn's tool table
        TurnRules rules;
        QString attachmentFolder; // where attached images are saved; empty: attachmentFolder()
        std::chrono::milliseconds interruptPause{150};

        static Services standard();
    };

    explicit ChatController(AuthService &auth, QObject *parent = nullptr);
    ChatController(AuthService &auth, Services services, QObject *parent = nullptr);
    // Stops a running turn; its worker ends on its own.
    ~ChatController() override;

    // The composer.
    const QString &input() const { return input_; }
    void setInput(const QString &text);
    // The pending image: its picture, its bytes as the screen obtained them, its file name.
    const QImage &attachedImage() const { return attachedImage_; }
    const std::optional<QByteArray> &attachedImageData() const { return attachedImageData_; }
    const std::optional<QString> &attachedFileName() const { return attachedFileName_; }
    void setAttachment(const QImage &image, const QByteArray &bytes, const std::optional<QString> &fileName);
    void clearAttachment();
    // The folder of the file last picked for the composer (empty: none yet), where the next
    // pick starts.
    const QString &lastPickedFolder() const { return lastPickedFolder_; }
    void setLastPickedFolder(const QString &folder) { lastPickedFolder_ = folder; }

    bool isStreaming() const { return isStreaming_; }
    // Replaced when a turn starts; a turn writes its end only while its own token is current.
    const QUuid &streamingToken() const { return streamingToken_; }

    // The send button and the submit key: sends the composer, first interrupting a running turn.
    // Nothing to send (only spaces and tabs, no image): nothing happens.
    void interruptAndSend();
    // The stop control: ends the running turn and its tool process; the token stays.
    void stop();

    // The refusal of a send to the built-in provider while its server is not ready: the
    // supervisor's state, then what to do. Missing server: choose an own-key provider in the
    // model menu (the key goes in Settings) or place llama-server where it is looked for; any
    // other state: try again shortly.
    QString localModelRefusal() const;

    // The provider row the next turn uses: the row of activeProviderId() (the setting
    // "llm_provider", else the signed-in user's, else "deepseek"); none when no row has that id.
    std::optional<LLMProviderConfig> llmProvider() const;

    // For the routes of a turn.
    ConversationStore &conversations() { return services_.conversations; }
    TabMemory &tabs() { return *tabs_; }
    L10n &l10n() { return services_.l10n; }
    Telemetry &telemetry() { return services_.telemetry; }
    ProcessTracker &tracker() { return services_.tracker; }
    // The local model server's supervisor, which serves the built-in provider.
    LocalLLMRunner &localModel() { return services_.localModel; }
    // Whether the turn's token is still the current one.
    bool isCurrent(const TurnContext &turn) const { return turn.token == streamingToken_; }
    // Writes the turn's own assistant message, whatever the token; false when it is gone.
    bool writeTurnMessage(const TurnContext &turn, const QString &content);
    // The end of a turn whose token is current: saves the conversations, clears isStreaming
    // and writes the turn record. A stale turn changes nothing and gets false.
    bool endTurn(const TurnContext &turn, const TurnOutcome &outcome);

    // Agent loops still running, an interrupted one included until it notices.
    int runningTurns() const { return runningTurns_; }

signals:
    void inputChanged();
    void isStreamingChanged();
    void attachmentChanged();

private:
    class Relay;

    void sendMessage();
    void addCheckMessage(const QString &text);
    void setStreaming(bool streaming);
    void stopRunningTurn();
    void startAgentTurn(const TurnContext &turn, const LLMProviderConfig &provider, const QString &apiKey,
                        QJsonArray history, const std::optional<QByteArray> &image);
    void finishAgentTurn(const TurnContext &turn, const std::optional<QString> &error);
    void appendToTurnMessage(const TurnContext &turn, const QString &line);
    void showStreamedText(const TurnContext &turn, const QString &piece, bool replace);

    AuthService &auth_;
    Services services_;
    std::shared_ptr<TabMemory> tabs_; // shared with running workers, which may end after us
    std::shared_ptr<Relay> relay_;

    QString input_;
    QImage attachedImage_;
    std::optional<QByteArray> attachedImageData_;
    std::optional<QString> attachedFileName_;
    QString lastPickedFolder_;

    bool isStreaming_ = false;
    QUuid streamingToken_ = QUuid::createUuid();
    std::stop_source turnStop_; // the running agent loop's
    QTimer pendingSend_;        // the pause of an interrupt-and-send
    int runningTurns_ = 0;
};

} // namespace zd
