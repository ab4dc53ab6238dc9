#pragma once

#include "core/net/HttpClient.h"
#include "llm/LLMRequestBuilder.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>

namespace zd {

struct ChatCallbacks;
struct ChatTurn;
class ToolExecutor;

// The outcome of one model request: exactly one of the two is present.
struct LLMCallResult {
    std::optional<QJsonObject> message; // the assistant message
    std::optional<QString> error;       // a text for the user
};

// The chat service: holds the tool list synchronised from the cloud and sends streamed chat
// requests to the configured provider. Blocking: call it from a worker thread. Any number of
// requests may run at once; the tool list is guarded by a lock.
class LocalLLMService {
public:
    struct Options {
        // The longest wait for data: the local model can think for a long time on slow machines.
        std::chrono::milliseconds builtInTimeout{std::chrono::seconds(600)};
        std::chrono::milliseconds timeout{std::chrono::seconds(120)};
        // How long one tool call of a turn may run before it is asked to stop.
        std::chrono::milliseconds toolWatchdog{std::chrono::seconds(45)};
    };

    LocalLLMService();
    explicit LocalLLMService(Options options);
    static LocalLLMService &shared();

    // The tool list received from the cloud, once there is one.
    std::optional<QJsonArray> cachedTools() const;
    std::optional<QString> cachedVersion() const;
    void setCachedTools(const QJsonArray &tools, const std::optional<QString> &version);
    // The tools a request offers: the cloud list when present, else LLM_TOOLS.
    QJsonArray toolList() const;

    // One streamed request in the provider's wire style. Tools are offered when `withTools`
    // and the model supports them. Pieces of answer text reach `call.onContent` as they arrive;
    // the result is the assistant message or an error text for the user. Throws only
    // zd::Cancelled, when `stop` is triggered.
    LLMCallResult callLLM(const LLMCallContext &call, bool withTools, std::stop_token stop = {}) const;

    // Runs one chat turn (see AgentLoop): blocks until its last callback has been called.
    // Stopping `stop` ends the turn as a stopped turn, with onDone and no further text.
    void chat(const ChatTurn &turn, const ChatCallbacks &callbacks, ToolExecutor &toolExecutor,
              std::stop_token stop = {}) const;

    // Brings the tool list up to date with the cloud's skill list (see SkillsSync). Never fails.
    void syncSkills(std::stop_token stop = {});

    // The HTTP request for a body in the given style: address, headers, time-out.
    HttpRequest httpRequest(const LLMCallContext &call, const QJsonObject &body) const;

    // The user's text for a response whose status is not 200.
    static QString statusErrorText(int status, const QByteArray &body);
    // The user's text, in `lang`, for a request to `provider` that could not be sent or a
    // stream that broke: the provider's name and host with the failure's reason.
    static QString transportErrorText(const LLMProviderConfig &provider, const HttpError &error, const QString &lang);

private:
    Options options_;
    mutable std::mutex mutex_;
    std::optional<QJsonArray> cachedTools_;
    std::optional<QString> cachedVersion_;
};

} // namespace zd
