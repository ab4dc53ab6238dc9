/*
 * Converts platforms and back-office tasks to and from their raw string values. Platform strings
 * come from a switch and are matched back by trying each of the five platforms in turn. Task
 * strings come from a table indexed by the enumerator's value, and the reverse lookup uses a hash
 * built from that same table on first use.
 */
#include "bridge/Platform.h"

#include <QHash>

namespace zd {

namespace {

// In the order of the enumeration.
constexpr const char *kTaskRawValues[] = {
    "orders",
    "listings",
    "upload",
    "messages",
    "violations",
    "analytics",
    "shipping",
    "returns",
    "feedback",
    "inventory",
    "suppressed",
    "fix_issues",
    "reports",
    "restrictions",
    "account_health",
    "pricing",
    "promotions",
    "ads",
    "vacation",
    "shop_settings",
    "taxes",
    "add_product",
    "shipping_profiles",
    "inventory_ipi",
    "search",
    "brand_registry",
    "voice_of_customer",
    "disputes",
    "fba_shipments",
    "international",
    "gtin_exemption",
    "wallet",
    "pattern",
    "notifications",
    "favorites",
    "dashboard",
    "orders_today",
    "bulk_editor",
    "tax_settings",
    "image_manager",
};
// Ties the table's length to the enumeration, so adding a task without its string, or a string
// without its task, stops the build; this holds only while enumerators stay consecutive from zero.
static_assert(std::size(kTaskRawValues) == static_cast<std::size_t>(PlatformTask::imageManager) + 1);

} // namespace

QString rawValue(Platform platform)
{
    switch (platform) {
    case Platform::ebay:
        return QStringLiteral("ebay");
    case Platform::amazon:
        return QStringLiteral("amazon");
    case Platform::etsy:
        return QStringLiteral("etsy");
    case Platform::aliexpress:
        return QStringLiteral("aliexpress");
    case Platform::p1688:
        return QStringLiteral("1688");
    }
    // Reached only for a value outside the named enumerators, giving an empty string.
    return QString();
}

std::optional<Platform> platformFromRawValue(const QString &raw)
{
    for (Platform platform : kAllPlatforms)
        if (rawValue(platform) == raw)
            return platform;
    return std::nullopt;
}

QString rawValue(PlatformTask task)
{
    return QString::fromLatin1(kTaskRawValues[static_cast<int>(task)]);
}

std::optional<PlatformTask> platformTaskFromRawValue(const QString &raw)
{
    // Built once, on the first call, and thread-safe under C++ static initialisation; index i maps
    // back to enumerator i, so "fix_issues" at index 11 gives fixIssues.
    static const QHash<QString, PlatformTask> byRaw = [] {
        QHash<QString, PlatformTask> map;
        for (std::size_t i = 0; i < std::size(kTaskRawValues); ++i)
            map.insert(QString::fromLatin1(kTaskRawValues[i]), static_cast<PlatformTask>(i));
        return map;
    }();
    const auto it = byRaw.constFind(raw);
    return it == byRaw.constEnd() ? std::nullopt : std::optional<PlatformTask>(*it);
}

} // namespace zd
