#pragma once

#include "agent/ChatController.h"
#include "agent/ChatTestSupport.h"
#include "agent/ConversationStore.h"
#include "agent/ProcessTracker.h"
#include "agent/TodoStore.h"
#include "core/UserDefaults.h"
#include "core/secrets/KeychainHelper.h"
#include "core/telemetry/Telemetry.h"
#include "gui/GuiEnvironment.h"
#include "llm/LocalLLMRunner.h"
#include "llm/LocalLLMService.h"
#include "llm/ScriptedModel.h"
#include "support/Wait.h"

#include <memory>

namespace zd::test {

// What a chat screen is built over, in the current (temporary) home: a real chat controller
// whose provider is a scripted model server, its conversation store, turn log and tool-process
// tracker, and a to-do store. A "gate" tool holds a turn until the test lets it through.
struct ChatScreenParts {
    ChatScreenParts(const QString &home, L10n &l10n, AuthService &auth, LocalLLMService &models)
        : conversations(home + QStringLiteral("/.zadodeduv"), l10n), telemetry(home + QStringLiteral("/turns.jsonl")),
          runner(LocalLLMRunner::Options{.resourceDirs = {home + QStringLiteral("/no-resources")}, .l10n = &l10n})
    {
        KeychainHelper::save(QStringLiteral("llm_api_key"), QStringLiteral("sk-test"));
        UserDefaults::standard().set(QStringLiteral("llm_provider"), QStringLiteral("deepseek"));
        tools.add(QStringLiteral("gate"), [this](const ToolArgs &, const ToolCall &) {
            gate.pass();
            return QStringLiteral("passed");
        });
        runner.stop();
        chat = std::make_unique<ChatController>(
            auth, ChatController::Services{conversations, models, runner, tracker, telemetry, l10n,
                                           [this] { return providers; }, [this] { return tools; },
                                           TurnRules::standard(), home + QStringLiteral("/attachments")});
    }

    // Lets every held turn through and waits for their workers, which use these parts.
    ~ChatScreenParts()
    {
        for (int i = 0; i < 4; ++i)
            gate.release();
        waitUntil([&] { return chat->runningTurns() == 0; });
    }

    // `base` with the chat controller and the to-do store.
    GuiEnvironment env(GuiEnvironment base)
    {
        base.chat = chat.get();
        base.todos = &todos;
        return base;
    }

    // Sends `prompt` in a turn that streams "partial" and then waits in the gate tool.
    bool startHeldTurn(const QString &prompt)
    {
        model.answer(ModelAnswer::call(QStringLiteral("gate"), "{}", QStringLiteral("partial")));
        chat->setInput(prompt);
        chat->interruptAndSend();
        return waitUntil([&] { return gate.entered() == 1; });
    }

    ConversationStore conversations;
    Telemetry telemetry;
    LocalLLMRunner runner;
    ProcessTracker tracker;
    TodoStore todos;
    ScriptedModel model;
    QList<LLMProviderConfig> providers{model.provider("deepseek")};
    ToolTable tools;
    Gate gate;
    std::unique_ptr<ChatController> chat;
};

} // namespace zd::test
