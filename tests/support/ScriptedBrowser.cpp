#include "support/ScriptedBrowser.h"

#include <QCoreApplication>

namespace zd::test {

namespace {

const QString kExtension = QStringLiteral("extension");

} // namespace

ScriptedBrowser::ScriptedBrowser(const QString &sourceDir, InChromeServerConfig config,
                                 InChromeClient::Options clientOptions)
{
    server_ = std::make_unique<InChromeServer>(std::move(config));
    server_->start();
    // When the server does not start, client_ and peers_ stay null, so client() and peers() must
    // not be used, and connectExtension answers false.
    if (!server_->isRunning()) {
        problem_ = QStringLiteral("the bridge server did not start");
        return;
    }
    client_ = std::make_unique<InChromeClient>(std::move(clientOptions));
    peers_ = std::make_unique<NodePeerHost>(sourceDir, server_->port());
    if (!peers_->ready())
        problem_ = peers_->problem();
    else if (!peers_->pair())
        problem_ = QStringLiteral("the extension stand-in could not pair");
}

ScriptedBrowser::~ScriptedBrowser()
{
    peers_.reset(); // the stand-in goes before the server it talks to
    client_.reset();
    server_.reset();
}

InChromeServerConfig ScriptedBrowser::longCallServerConfig()
{
    InChromeServerConfig config = anyPortConfig();
    config.callTimeout = std::chrono::minutes(10);
    return config;
}

InChromeClient::Options ScriptedBrowser::longCallClientOptions()
{
    InChromeClient::Options options;
    options.callIdleTimeout = std::chrono::minutes(11); // the server's own time-out answer comes first
    options.callTotalTimeout = std::chrono::minutes(11);
    return options;
}

bool ScriptedBrowser::connectExtension()
{
    return peers_ && peers_->connectAndGreet(kExtension, {{QStringLiteral("respond"), QStringLiteral("never")}});
}

QStringList ScriptedBrowser::methods() const
{
    QStringList names;
    for (const ExtensionCall &call : calls_)
        names << call.method;
    return names;
}

void ScriptedBrowser::serveUntil(const ExtensionScript &script, const std::function<bool()> &finished)
{
    const auto isRequest = [](const QJsonObject &event) {
        return event.value(QStringLiteral("event")).toString() == QLatin1String("request");
    };
    while (!finished()) {
        QCoreApplication::processEvents();
        // Short waits, so the loop also sees the operation end without a call.
        const std::optional<QJsonObject> request = peers_->waitFor(isRequest, std::chrono::milliseconds(20));
        if (!request)
            continue;
        // A request without a params object gives an empty QJsonObject, since toObject on a
        // non-object value is empty.
        ExtensionCall call{request->value(QStringLiteral("method")).toString(),
                           request->value(QStringLiteral("params")).toObject()};
        calls_ << call;
        const ExtensionAnswer answer = script(call);
        // The request's id is sent back unchanged, so the answer pairs with the request it replies
        // to.
        QJsonObject command{{QStringLiteral("cmd"), QStringLiteral("answer")},
                            {QStringLiteral("name"), kExtension},
                            {QStringLiteral("id"), request->value(QStringLiteral("id"))},
                            {QStringLiteral("ok"), answer.ok}};
        if (answer.ok)
            command.insert(QStringLiteral("result"), answer.result);
        else
            command.insert(QStringLiteral("error"), answer.error);
        peers_->send(command);
    }
}

} // namespace zd::test
