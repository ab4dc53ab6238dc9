#include "agent/TurnRules.h"

namespace zd {

TurnRules TurnRules::standard()
{
    TurnRules rules;
    rules.repair = [](const QString &text) { return text; };
    rules.startRuleRoute = [](ChatController &, const TurnContext &, const QString &) { return false; };
    return rules;
}

} // namespace zd
