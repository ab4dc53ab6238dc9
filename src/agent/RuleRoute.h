#pragma once

#include "agent/IntentRouter.h"
#include "agent/MacroSummariser.h"
#include "agent/PostListingsErrand.h"
#include "agent/TurnRules.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace zd {

class CatalogService;
class ChatController;
class TaskRegistry;
struct TurnContext;

// What the built-in model's rule-based answers work with: the macros' services, the
// summariser's server and the time limits of a turn.
struct RuleRouteServices {
    PostListingsServices posting; // the task runner, the browser, the research database
    const TaskRegistry *registry = nullptr;
    const CatalogService *catalog = nullptr;
    SummariserOptions summariser;
    std::chrono::milliseconds limit{60000};      // every match but a task run
    std::chrono::milliseconds taskLimit{360000}; // a task run

    // The program's shared services. GUI thread (it may create them).
    static RuleRouteServices standard();
};

// The macro of a match, run to one text: "DIRECT_ANSWER:" and an answer, "Error: ..." or raw
// data for the summariser. `tabId` is the conversation's browser tab (read, never stored).
// Blocking, on a worker thread; throws zd::Cancelled when `stop` comes while it waits.
QString runRuleMacro(const ZadodeduvMacroMatch &match, const QString &lang, std::optional<qint64> tabId,
                     const RuleRouteServices &services, std::stop_token stop);

// Answers a turn of the built-in provider by the match, without the agent loop. On the GUI
// thread: writes the progress text into the turn's message and returns; the macro runs on a
// worker against the match's time limit. When the limit passes first, the macro is stopped,
// the time-out error written and its late result dropped. A direct answer or an error is
// written as it is; raw data is phrased by the local model (streamed into the message). The
// turn then ends through ChatController::endTurn (saved, recorded). Nothing is written once a
// newer turn has started; interrupting or stopping the turn does not stop the route.
void startRuleRoute(ChatController &chat, const TurnContext &turn, const QString &lang,
                    const ZadodeduvMacroMatch &match, RuleRouteServices services);

// The rules of the built-in model: the repair of mis-decoded text, and the router's matches
// answered by startRuleRoute with the services `services` gives at each turn.
TurnRules ruleBasedTurnRules(std::function<RuleRouteServices()> services);

} // namespace zd
