/*
 * Builds the program's turn rules from the standard rule-route services.
 */
#include "agent/TurnRules.h"

#include "agent/RuleRoute.h"

namespace zd {

TurnRules TurnRules::standard()
{
    return ruleBasedTurnRules(&RuleRouteServices::standard);
}

} // namespace zd
