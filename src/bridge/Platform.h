#pragma once

#include <QString>

#include <array>
#include <optional>

namespace zd {

// The five marketplaces the back-office shortcuts know. Their raw values ("ebay", "amazon",
// "etsy", "aliexpress", "1688") are what tools, the chat's router and the turn log write; the
// texts shown to the user use the raw value too.
enum class Platform { ebay, amazon, etsy, aliexpress, p1688 };

// Every platform, in this order.
inline constexpr std::array<Platform, 5> kAllPlatforms{Platform::ebay, Platform::amazon, Platform::etsy,
                                                       Platform::aliexpress, Platform::p1688};

QString rawValue(Platform platform);
// Exactly one of the raw values (case-sensitive), else nothing.
std::optional<Platform> platformFromRawValue(const QString &raw);

// The back-office pages the shortcuts can open. Raw values are snake case ("orders",
// "fix_issues", "inventory_ipi", ...); not every platform has a page for every task
// (PlatformURL).
enum class PlatformTask {
    orders,
    listings,
    upload,
    messages,
    violations,
    analytics,
    shipping,
    returns,
    feedback,
    inventory,
    suppressed,
    fixIssues,
    reports,
    restrictions,
    accountHealth,
    pricing,
    promotions,
    ads,
    vacation,
    shopSettings,
    taxes,
    addProduct,
    shippingProfiles,
    inventoryIPI,
    search,
    brandRegistry,
    voiceOfCustomer,
    disputes,
    fbaShipments,
    international,
    gtinExemption,
    wallet,
    pattern,
    notifications,
    favorites,
    dashboard,
    ordersToday,
    bulkEditor,
    taxSettings,
    imageManager,
};

QString rawValue(PlatformTask task);
// Exactly one of the raw values (case-sensitive), else nothing.
std::optional<PlatformTask> platformTaskFromRawValue(const QString &raw);

} // namespace zd
