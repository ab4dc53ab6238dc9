#pragma once

#include "agent/ConversationStore.h"
#include "core/account/APIClient.h"
#include "core/account/AuthService.h"
#include "core/l10n/L10n.h"
#include "core/telemetry/Telemetry.h"
#include "llm/LocalLLMRunner.h"
#include "support/LoopbackSocket.h"
#include "support/TempHome.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace zd::test {

// Options that make a local model supervisor start the stand-in server (fake-llama-server.py)
// on a free port, with a model file in the current (temporary) home: `resources` gets the
// executable. The built-in provider's turns need such a server ready; it also answers the
// summariser's streamed requests.
inline LocalLLMRunner::Options standInLocalModel(const QString &resources)
{
    writeFile(resources + QStringLiteral("/llama-server"),
              "#!/bin/sh\nexec python3 -u '" ZD_SOURCE_DIR "/tests/support/peers/fake-llama-server.py' \"$@\"\n");
    QFile::setPermissions(resources + QStringLiteral("/llama-server"), QFile::ReadOwner | QFile::ExeOwner);
    writeFile(LocalLLMRunner::modelFile(), "gguf");
    LocalLLMRunner::Options options;
    options.resourceDirs = {resources};
    options.port = freeLoopbackPort();
    options.minBytesForReady = 0;
    options.pollInterval = std::chrono::milliseconds(100);
    options.maxPolls = 300;
    options.physicalMemory = [] { return quint64(64) << 30; };
    return options;
}

// Holds work (a tool, a macro) until the test lets it through, ignoring stops as slow work that
// cannot be interrupted would. Each release lets one more waiter through, in the order they came.
class Gate {
public:
    void pass()
    {
        std::unique_lock lock(mutex_);
        const int me = entered_++;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ > me; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        ++released_;
        changed_.notify_all();
    }
    // How many have come to the gate.
    int entered()
    {
        std::lock_guard lock(mutex_);
        return entered_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    int released_ = 0;
};

// A temporary home with what a chat controller is built over: the language files, a
// conversation store and a turn log of the home, and an account service without a cloud.
class ChatTurnTest : public TempHomeTest {
protected:
    ChatTurnTest()
        : l10n(QStringLiteral(":/i18n")), store(homeFile(QStringLiteral(".zadodeduv")), l10n),
          telemetry(homeFile(QStringLiteral("turns.jsonl"))), client(QStringLiteral("http://127.0.0.1:9/api")),
          auth(client)
    {
    }

    // The turn log's records so far, oldest first.
    std::vector<QJsonObject> records()
    {
        telemetry.flush();
        std::vector<QJsonObject> out;
        QFile file(telemetry.logPath());
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    out.push_back(QJsonDocument::fromJson(line).object());
        return out;
    }

    L10n l10n;
    ConversationStore store;
    Telemetry telemetry;
    APIClient client;
    AuthService auth;
};

} // namespace zd::test
