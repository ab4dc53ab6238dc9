#pragma once

#include <array>
#include <cstddef>

namespace zd {

// The main window's screens, in the sidebar's order.
enum class SidebarItem { Chat, Catalog, Tasks, Status, Pipeline, Setup, Settings };

struct SidebarItemInfo {
    SidebarItem item;
    const char *rawValue; // the item's identity ("chat", ...)
    const char *titleKey; // its title in the interface texts ("nav.chat", ...)
    const char *symbol;   // its icon (Icons::symbol)
};

// Every item in sidebar order.
const std::array<SidebarItemInfo, 7> &sidebarItems();
const SidebarItemInfo &sidebarInfo(SidebarItem item);

} // namespace zd
