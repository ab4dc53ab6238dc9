/*
 * Test doubles for the LLM code. testProvider builds a provider config aimed at a URL, and
 * ModelAnswer turns a scripted reply into a server-sent-event body in either of two streaming
 * forms. ScriptedModel serves those bodies from a FakeHttpServer in the order they were queued and
 * records every request body. ScriptedExecutor stands in for tool execution, recording each call
 * and answering from a function. A test queues answers with answer or push before the code under
 * test sends requests, then inspects requests(), calls() or names(); both doubles lock their
 * recorded state so these reads are consistent with the handler threads.
 */
#pragma once

#include "llm/LLMProviderConfig.h"
#include "llm/ToolExecutor.h"
#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace zd::test {

// A provider row for tests, addressed at `baseURL`.
inline LLMProviderConfig testProvider(const char *id, const QString &baseURL, qint64 maxIterations = 100,
                                      const QString &defaultModel = QStringLiteral("m"))
{
    LLMProviderConfig p;
    p.id = QLatin1String(id);
    p.name = p.id;
    p.baseURL = baseURL;
    p.defaultModel = defaultModel;
    p.maxOutputTokens = 4096;
    p.maxIterations = maxIterations;
    p.contextWindowSize = 32000;
    return p;
}

// Streamed answers of a model, in the OpenAI or the Anthropic event form.
struct ModelAnswer {
    QString text;
    std::vector<std::pair<QString, QString>> calls; // name, arguments

    // say carries text and no tool call; call carries exactly one tool call, with optional text
    // sent before it.
    static ModelAnswer say(const QString &text) { return {text, {}}; }
    static ModelAnswer call(const QString &name, const QString &arguments, const QString &text = {})
    {
        return {text, {{name, arguments}}};
    }

    // Each event is a compact JSON `data:` line followed by a blank line. Text, if any, goes first
    // as one delta with role and content. Each call follows as its own tool_calls delta with index
    // i and id call_i. An answer with neither text nor calls yields only the `[DONE]` terminator.
    QByteArray openAIEvents() const
    {
        QByteArray body;
        const auto event = [&body](const QJsonObject &delta) {
            const QJsonObject e{{"choices", QJsonArray{QJsonObject{{"delta", delta}}}}};
            body += "data: " + QJsonDocument(e).toJson(QJsonDocument::Compact) + "\n\n";
        };
        if (!text.isEmpty())
            event({{"role", "assistant"}, {"content", text}});
        for (std::size_t i = 0; i < calls.size(); ++i)
            event({{"tool_calls", QJsonArray{QJsonObject{{"index", qint64(i)},
                                                         {"id", QStringLiteral("call_%1").arg(i)},
                                                         {"function", QJsonObject{{"name", calls[i].first},
                                                                                  {"arguments", calls[i].second}}}}}}});
        body += "data: [DONE]\n\n";
        return body;
    }

    // Text sits at block index 0 and call i at index i + 1, so a call never shares the text
    // block's index. Each call is a tool_use block start plus a single input_json_delta carrying
    // the whole arguments string. No block-stop events are emitted, only message_start and
    // message_stop around the blocks.
    QByteArray anthropicEvents() const
    {
        QByteArray body;
        const auto event = [&body](const QJsonObject &e) {
            body += "data: " + QJsonDocument(e).toJson(QJsonDocument::Compact) + "\n\n";
        };
        event({{"type", "message_start"}, {"message", QJsonObject{}}});
        if (!text.isEmpty())
            event({{"type", "content_block_delta"},
                   {"index", 0},
                   {"delta", QJsonObject{{"type", "text_delta"}, {"text", text}}}});
        for (std::size_t i = 0; i < calls.size(); ++i) {
            event({{"type", "content_block_start"},
                   {"index", qint64(i + 1)},
                   {"content_block", QJsonObject{{"type", "tool_use"},
                                                 {"id", QStringLiteral("toolu_%1").arg(i)},
                                                 {"name", calls[i].first}}}});
            event({{"type", "content_block_delta"},
                   {"index", qint64(i + 1)},
                   {"delta", QJsonObject{{"type", "input_json_delta"}, {"partial_json", calls[i].second}}}});
        }
        event({{"type", "message_stop"}});
        return body;
    }
};

// A model server that answers each chat request with the next scripted response and keeps the
// request bodies. An exhausted script answers 500, which a test notices.
class ScriptedModel {
public:
    ScriptedModel()
    {
        // The body is recorded before the script is checked, so a request that finds the script
        // exhausted still counts for requests() and waitForRequests. A body that is not a JSON
        // object is recorded as an empty object.
        const auto handler = [this](const FakeRequest &request) {
            std::lock_guard lock(mutex_);
            bodies_.push_back(QJsonDocument::fromJson(request.body).object());
            received_.notify_all();
            if (script_.empty())
                return FakeResponse::json(R"({"error":"script exhausted"})", 500);
            FakeResponse next = std::move(script_.front());
            script_.pop_front();
            return next;
        };
        // Both endpoints share one queue, so responses go out in request order whichever API form
        // the client uses.
        server_.on("POST", "/v1/chat/completions", handler);
        server_.on("POST", "/v1/messages", handler);
    }

    // anthropic picks the event form; it has to match the endpoint the client under test calls,
    // because the handler serves the next body regardless of path.
    void answer(const ModelAnswer &answer, bool anthropic = false)
    {
        FakeResponse r;
        r.contentType = "text/event-stream";
        r.body = anthropic ? answer.anthropicEvents() : answer.openAIEvents();
        push(std::move(r));
    }
    // Queues any response as is, for example an error status or a non-streamed body.
    void push(FakeResponse response)
    {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(response));
    }

    // The request bodies received so far.
    std::vector<QJsonObject> requests() const
    {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

    // Blocks until `count` requests have been answered from the script (or found it
    // exhausted), for a test thread that acts while a request is in flight; false after
    // `timeout`.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
    {
        std::unique_lock lock(mutex_);
        // The predicate counts every recorded body, including ones answered with the
        // exhausted-script 500.
        return received_.wait_for(lock, timeout, [&] { return bodies_.size() >= count; });
    }

    LLMProviderConfig provider(const char *id, qint64 maxIterations = 100) const
    {
        // Aims the provider at this server's /v1 prefix, under which both handled paths lie.
        return testProvider(id, server_.url(QStringLiteral("/v1")), maxIterations);
    }

    FakeHttpServer &server() { return server_; }

private:
    // mutable so the const accessors can lock and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable received_;
    std::deque<FakeResponse> script_;
    std::vector<QJsonObject> bodies_;
    // Last, so it stops (and its handlers end) before the script and bodies go.
    FakeHttpServer server_;
};

// A tool executor that answers from a function and records every call.
class ScriptedExecutor : public ToolExecutor {
public:
    using Respond = std::function<QString(const QString &name, const QString &arguments, std::stop_token stop)>;

    // With no function given, every call answers "ok".
    explicit ScriptedExecutor(Respond respond = {}) : respond_(std::move(respond)) {}

    // Answers the calls in order with these results (the last one repeats).
    static ScriptedExecutor results(QStringList results)
    {
        // The list sits behind a shared_ptr because the lambda's call operator is const and cannot
        // change a list captured by value. takeFirst consumes entries until one is left, and that
        // one then repeats. For {"a", "b"} the calls return a, b, b, b.
        auto shared = std::make_shared<QStringList>(std::move(results));
        return ScriptedExecutor([shared](const QString &, const QString &, std::stop_token) {
            return shared->size() > 1 ? shared->takeFirst() : shared->first();
        });
    }

    QString execute(const QString &name, const QString &arguments, std::stop_token stop) override
    {
        {
            std::lock_guard lock(mutex_);
            // Recording happens under the lock, but respond_ runs after the lock is released. A
            // respond_ that blocks therefore never blocks calls(), and a call still running
            // already shows up there.
            calls_.emplace_back(name, arguments);
        }
        return respond_ ? respond_(name, arguments, stop) : QStringLiteral("ok");
    }

    std::vector<std::pair<QString, QString>> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Tool names in call order, duplicates kept.
    QStringList names() const
    {
        QStringList out;
        for (const auto &c : calls())
            out << c.first;
        return out;
    }

private:
    Respond respond_;
    mutable std::mutex mutex_;
    std::vector<std::pair<QString, QString>> calls_;
};

} // namespace zd::test
