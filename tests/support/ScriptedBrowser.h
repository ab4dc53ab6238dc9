#pragma once

#include "bridge/InChromeClient.h"
#include "bridge/InChromeServer.h"
#include "support/BridgeServerSupport.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <future>
#include <memory>

namespace zd::test {

// One call that reached the browser extension.
struct ExtensionCall {
    QString method;
    QJsonObject params;
    // params["expression"] of an "eval", else empty.
    QString expression() const { return params.value(QStringLiteral("expression")).toString(); }
};

// The extension's answer to a call: ok with a result, or a failure with its message.
struct ExtensionAnswer {
    bool ok = true;
    QJsonValue result = QJsonObject();
    QString error;

    static ExtensionAnswer failure(const QString &message) { return {false, QJsonValue(), message}; }
};

using ExtensionScript = std::function<ExtensionAnswer(const ExtensionCall &)>;

// The browser as the program reaches it, for the tests of what runs in the seller's browser:
// the program's bridge server on a free port of the current (temporary) home, the Node.js
// extension stand-in, and a bridge client of the program that finds the server through the
// home's port and token files. The extension answers each call as the test's script says.
// Build it inside a temporary home; no test framework inside.
class ScriptedBrowser {
public:
    // `sourceDir`: the repository's root (for the stand-in).
    explicit ScriptedBrowser(const QString &sourceDir, InChromeServerConfig config = anyPortConfig(),
                             InChromeClient::Options clientOptions = {});

    // For tests whose calls carry megabytes: the stand-in and this thread, sanitized and on a
    // loaded machine, may take longer over them than the program's call limits (made for a real
    // browser) allow. These limits only end a hung call.
    static InChromeServerConfig longCallServerConfig();
    static InChromeClient::Options longCallClientOptions();
    ~ScriptedBrowser();

    // Empty when the server listens and the stand-in paired; else why not.
    const QString &problem() const { return problem_; }

    InChromeServer &server() { return *server_; }
    InChromeClient &client() { return *client_; }
    NodePeerHost &peers() { return *peers_; }

    // Connects the extension (greeted, answering nothing by itself); false when it failed.
    bool connectExtension();

    // Runs `operation` on a worker thread while this thread plays the extension: every call
    // that reaches it is recorded (calls()) and answered with `script`. Returns what the
    // operation returned once it has. This thread's events are served meanwhile, so the
    // operation may call objects that live here (the task runner).
    template <typename Fn> auto serve(ExtensionScript script, Fn operation) -> decltype(operation())
    {
        auto running = std::async(std::launch::async, std::move(operation));
        serveUntil(script, [&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return running.get();
    }

    // The calls the extension received so far, oldest first.
    const QList<ExtensionCall> &calls() const { return calls_; }
    QStringList methods() const;
    void clearCalls() { calls_.clear(); }

private:
    void serveUntil(const ExtensionScript &script, const std::function<bool()> &finished);

    std::unique_ptr<InChromeServer> server_;
    std::unique_ptr<InChromeClient> client_;
    std::unique_ptr<NodePeerHost> peers_;
    QList<ExtensionCall> calls_;
    QString problem_;
};

} // namespace zd::test
