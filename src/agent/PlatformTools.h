#pragma once

#include "agent/ToolTable.h"
#include "bridge/PlatformKnowledge.h"

namespace zd {

class InChromeClient;

// What the platform shortcut tools use: the bridge client and the shortcuts' waits (and probe
// log).
struct PlatformToolServices {
    InChromeClient *chrome = nullptr;
    PlatformKnowledge::Options options;

    static PlatformToolServices standard();
};

// platform_go, seller_login and platform_upload_csv: each parses its platform, refuses what
// cannot work from here (1688 pages and sign-in), polls the bridge, runs its back-office
// shortcut in the conversation's remembered tab, remembers the tab the shortcut used and
// appends a screenshot of it (the marker, then the extension's description of the tab).
void addPlatformTools(ToolTable &table, PlatformToolServices services);

} // namespace zd
