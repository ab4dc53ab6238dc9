/*
 * Reads the boolean user setting "rd_mode" at every call; label() picks one of two fixed texts
 * from it.
 */
#include "core/l10n/RDMode.h"

#include "core/UserDefaults.h"

namespace zd {

bool RDMode::isEnabled()
{
    return UserDefaults::standard().boolean(QStringLiteral("rd_mode"));
}

QString RDMode::label()
{
    return isEnabled() ? QStringLiteral("R&D mode (brand-safe pipeline)")
                       : QStringLiteral("Product mode (category-agnostic)");
}

} // namespace zd
