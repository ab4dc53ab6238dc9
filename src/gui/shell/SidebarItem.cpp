/*
 * Holds the single table of sidebar entries, built once on first use; its rows follow the enum's
 * order, which lets sidebarInfo index the table by an item's numeric value.
 */
#include "gui/shell/SidebarItem.h"

namespace zd {

const std::array<SidebarItemInfo, 7> &sidebarItems()
{
    static const std::array<SidebarItemInfo, 7> items{{
        {SidebarItem::Chat, "chat", "nav.chat", "message"},
        {SidebarItem::Catalog, "catalog", "nav.catalog", "square.grid.2x2"},
        {SidebarItem::Tasks, "tasks", "nav.tasks", "play.circle"},
        {SidebarItem::Status, "status", "nav.status", "chart.bar"},
        {SidebarItem::Pipeline, "pipeline", "nav.pipeline_settings", "slider.horizontal.3"},
        {SidebarItem::Setup, "setup", "nav.setup", "wrench.and.screwdriver"},
        {SidebarItem::Settings, "settings", "nav.settings", "gear"},
    }};
    return items;
}

const SidebarItemInfo &sidebarInfo(SidebarItem item)
{
    // Chat is 0 and Settings 6, matching the rows above.
    return sidebarItems()[static_cast<std::size_t>(item)];
}

} // namespace zd
