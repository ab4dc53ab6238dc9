#pragma once

#include <QString>

#include <functional>

namespace zd {

class ChatController;
struct TurnContext;

// What the built-in model's rule-based answers add to a turn; ChatController calls both.
struct TurnRules {
    // The composer's text repaired before it becomes the prompt (text whose UTF-8 bytes were
    // read in a single-byte encoding); other text comes back unchanged.
    std::function<QString(const QString &text)> repair;
    // Offered every turn of the built-in provider once its messages are in place and it is
    // streaming: takes the turn and returns true (then it writes the answer, ends the turn
    // through ChatController::endTurn and records it), or returns false and the agent loop
    // answers. `lang` is the interface language.
    std::function<bool(ChatController &chat, const TurnContext &turn, const QString &lang)> startRuleRoute;

    // The program's rules.
    static TurnRules standard();
};

} // namespace zd
