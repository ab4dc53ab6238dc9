/*
 * Builds the screens' environment over the given auth service and the program-wide shared
 * services, with the store wrapped in a lambda so ZadodeduvDB::shared() runs only when a screen
 * first asks.
 */
#include "gui/GuiEnvironment.h"

#include "core/account/RorivuOAuthService.h"
#include "core/l10n/L10n.h"
#include "core/store/ZadodeduvDB.h"

namespace zd {

GuiEnvironment GuiEnvironment::program(AuthService &auth)
{
    return GuiEnvironment{auth, RorivuOAuthService::shared(), L10n::shared(),
                          []() -> ZadodeduvDB & { return ZadodeduvDB::shared(); }};
}

} // namespace zd
