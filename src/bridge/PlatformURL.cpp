/*
 * Maps a platform and a task to the https address of a back-office page. Each platform has a
 * switch that pairs a task with a host constant from PlatformHosts and a path. Tasks a platform
 * lacks fall to default and return an empty Page, whose null host address() turns into nothing.
 * AliExpress is handled apart: its paths are split around the seller's store channel id, which url
 * inserts, and the host is always the AliExpress seller center. The two-argument url reads the id
 * from PlatformHosts and delegates to the three-argument one.
 */
#include "bridge/PlatformURL.h"

#include "bridge/PlatformHosts.h"

namespace zd {

namespace {

using T = PlatformTask;
using H = PlatformHosts;

// A null host is the only "no page" marker; path is joined to the host by PlatformHosts::https and
// is ignored when host is null.
struct Page {
    const char *host = nullptr;
    const char *path = nullptr;
};

// Most tasks use kEbayWeb; restrictions, shopSettings and bulkEditor go to other eBay hosts.
// Orders and shipping share the all-orders list, and ordersToday is that list with a last-day date
// range added.
Page ebayPage(T task)
{
    switch (task) {
    case T::orders:
    case T::shipping:
        return {H::kEbayWeb, "/sh/ord/?filter=status:ALL_ORDERS"};
    case T::listings:
        return {H::kEbayWeb, "/sh/lst/active"};
    case T::upload:
        return {H::kEbayWeb, "/sh/lst/import"};
    case T::messages:
        return {H::kEbayWeb, "/cnt/ViewMessage?_caprdt=1&group_type=CORE"};
    case T::violations:
        return {H::kEbayWeb, "/sh/perform/violations"};
    case T::analytics:
        return {H::kEbayWeb, "/sh/research"};
    case T::returns:
        return {H::kEbayWeb, "/sh/returns"};
    case T::feedback:
        return {H::kEbayWeb, "/sh/feedback"};
    case T::reports:
        return {H::kEbayWeb, "/sh/reports"};
    case T::restrictions:
        return {H::kEbayDocumentUpload, "/mudcwf?deptName=USRiskManagement"};
    case T::accountHealth:
        return {H::kEbayWeb, "/sh/perform"};
    case T::promotions:
        return {H::kEbayWeb, "/sh/marketing/promotions"};
    case T::ads:
        return {H::kEbayWeb, "/sh/marketing/promotedlistings"};
    case T::shopSettings:
        return {H::kEbayAccountSettings, "/uas"};
    case T::taxes:
        return {H::kEbayWeb, "/sh/fin/taxes"};
    case T::disputes:
        return {H::kEbayWeb, "/sh/cases"};
    case T::international:
        return {H::kEbayWeb, "/sh/shipping/international"};
    case T::wallet:
        return {H::kEbayWeb, "/sh/fin/summary"};
    case T::favorites:
        return {H::kEbayWeb, "/mye/myebay/watchlist"};
    case T::dashboard:
        return {H::kEbayWeb, "/sh/overview"};
    case T::ordersToday:
        return {H::kEbayWeb, "/sh/ord/?filter=date_range:LAST_DAY,status:ALL_ORDERS"};
    case T::bulkEditor:
        return {H::kEbayBulkSell, "/ws/eBayISAPI.dll?SellMultipleItems"};
    default:
        return {};
    }
}

// Every page but brandRegistry is on Seller Central. violations and notifications share the
// notifications page; shipping is the orders list filtered to unshipped orders.
Page amazonPage(T task)
{
    const char *sc = H::kAmazonSellerCentral;
    switch (task) {
    case T::orders:
        return {sc, "/orders-v3"};
    case T::listings:
        return {sc, "/myinventory/inventory?fulfilledBy=all&page=1&pageSize=25&sort=date_created_desc&status=all"};
    case T::upload:
        return {sc, "/product-search/bulk"};
    case T::messages:
        return {sc, "/messaging/inbox"};
    case T::violations:
    case T::notifications:
        return {sc, "/performance/notifications"};
    case T::analytics:
        return {sc, "/business-reports/ref=xx_sitereport_dnav_xx"};
    case T::shipping:
        return {sc, "/orders-v3?orderStatus=Unshipped"};
    case T::returns:
        return {sc, "/returns/list"};
    case T::feedback:
        return {sc, "/feedback-manager/index.html"};
    case T::inventory:
        return {sc, "/inventoryplanning/manageinventoryhealth"};
    case T::suppressed:
        // suppressed and fixIssues open the same fix-issues view and differ only in the status
        // filter.
        return {sc, "/myinventory/inventory/views/fix-issues?fulfilledBy=all&page=1&pageSize=10"
                    "&sort=date_created_desc&status=search_suppressed"};
    case T::fixIssues:
        return {sc, "/myinventory/inventory/views/fix-issues?fulfilledBy=all&page=1&pageSize=10"
                    "&sort=date_created_desc&status=inactive"};
    case T::reports:
        return {sc, "/business-reports"};
    case T::accountHealth:
        return {sc, "/performance/dashboard?reftag=xx_perfsumm_xx_dnav"};
    case T::pricing:
        return {sc, "/pricing/dashboard"};
    case T::promotions:
        return {sc, "/rcpublic/listpromotions"};
    case T::ads:
        return {sc, "/cm/campaigns?ref_=xx_advertising_dnav"};
    case T::taxes:
        return {sc, "/payments-reports-subnav/reports-repository"};
    case T::addProduct:
        return {sc, "/product-search/ref=xx_addlisting_dnav_xx#"};
    case T::inventoryIPI:
        return {sc, "/inventoryplanning/dashboard"};
    case T::brandRegistry:
        return {H::kAmazonBrandServices, "/"};
    case T::voiceOfCustomer:
        return {sc, "/voice-of-customer"};
    case T::disputes:
        return {sc, "/messaging/inbox?ref=hp_filt_msg_atoz&tab=Az_messages"};
    case T::fbaShipments:
        return {sc, "/fba/inbound-shipment-management/dashboard"};
    case T::gtinExemption:
        return {sc, "/gtinx"};
    case T::wallet:
        return {sc, "/payments-reports-subnav/payments"};
    case T::dashboard:
        // With an empty path, https yields the Seller Central host alone.
        return {sc, ""}; // the bare host
    case T::ordersToday:
        return {sc, "/orders-v3?orderTimeRangeType=last-1-day"};
    case T::taxSettings:
        return {sc, "/tax/settings"};
    case T::imageManager:
        return {sc, "/imaging/manage"};
    default:
        return {};
    }
}

// All pages are on kEtsyWeb. Two pairs share a page: violations and accountHealth, vacation and
// shopSettings. shipping is the sold-orders list filtered to paid orders.
Page etsyPage(T task)
{
    const char *web = H::kEtsyWeb;
    switch (task) {
    case T::orders:
        return {web, "/your/orders/sold"};
    case T::listings:
        return {web, "/your/shops/me/tools/listings"};
    case T::messages:
        return {web, "/messages/conversations"};
    case T::violations:
    case T::accountHealth:
        return {web, "/your/account/shops/overview"};
    case T::analytics:
        return {web, "/your/shops/me/stats"};
    case T::shipping:
        return {web, "/your/orders/sold?status=paid"};
    case T::feedback:
        return {web, "/your/orders/reviews"};
    case T::promotions:
        return {web, "/your/shops/me/promotions/sales"};
    case T::ads:
        return {web, "/your/shops/me/promotions/ads"};
    case T::vacation:
    case T::shopSettings:
        return {web, "/your/shops/me/preferences"};
    case T::taxes:
        return {web, "/your/account/payments/legal"};
    case T::shippingProfiles:
        return {web, "/your/shops/me/shipping/profiles"};
    case T::disputes:
        return {web, "/your/orders/cases"};
    case T::wallet:
        return {web, "/your/account/payments"};
    case T::pattern:
        return {web, "/your/pattern"};
    case T::dashboard:
        return {web, "/your/shops/me"};
    default:
        return {};
    }
}

// The path up to the channel id, and what follows it.
struct ChannelPage {
    // A null before marks a task with no page; after defaults to "" so most paths end with the id
    // itself.
    const char *before = nullptr;
    const char *after = "";
};

// For violations with channel id "123", url builds "/m_apps/message/notice?channelId=123" followed
// by the after text.
ChannelPage aliexpressPage(T task)
{
    switch (task) {
    case T::orders:
        return {"/m_apps/order/list?channelId="};
    case T::listings:
        return {"/m_apps/productManage/list-manage?channelId="};
    case T::messages:
        return {"/m_apps/message/list?channelId="};
    case T::violations:
        return {"/m_apps/message/notice?channelId=", "&categoryId=100100&subCategoryId=100109"};
    case T::analytics:
        return {"/m_apps/data/overview?channelId="};
    default:
        return {};
    }
}

// Tasks use different 1688 hosts, and wallet uses the Alipay host. The search path ends with an
// empty keywords= parameter.
Page page1688(T task)
{
    switch (task) {
    case T::orders:
        return {H::k1688Trade, "/order/buyerOrderList.htm"};
    case T::listings:
        return {H::k1688Workbench, "/"};
    case T::messages:
        return {H::k1688Messages, "/"};
    case T::returns:
        return {H::k1688Refunds, "/buyer/refundList.htm"};
    case T::search:
        return {H::k1688Search, "/selloffer/offerlist.htm?keywords="};
    case T::wallet:
        return {H::kAlipayWallet, "/account/index.htm"};
    case T::favorites:
        return {H::k1688Favourites, "/buyer/favoritePersonal/favoriteList.htm"};
    case T::dashboard:
        return {H::k1688Trade, "/"};
    default:
        return {};
    }
}

// page.path is read as Latin-1, so the paths above must stay ASCII.
std::optional<QString> address(const Page &page)
{
    if (!page.host)
        return std::nullopt;
    return PlatformHosts::https(page.host, QLatin1String(page.path));
}

} // namespace

// The channel id is read from PlatformHosts on each call, not stored.
std::optional<QString> PlatformURL::url(Platform platform, PlatformTask task)
{
    return url(platform, task, PlatformHosts::aeStoreChannelId());
}

// The AliExpress channel id goes into the query as given, with no percent-encoding.
std::optional<QString> PlatformURL::url(Platform platform, PlatformTask task, const QString &storeChannelId)
{
    switch (platform) {
    case Platform::ebay:
        return address(ebayPage(task));
    case Platform::amazon:
        return address(amazonPage(task));
    case Platform::etsy:
        return address(etsyPage(task));
    case Platform::aliexpress: {
        const ChannelPage page = aliexpressPage(task);
        if (!page.before)
            return std::nullopt;
        return PlatformHosts::https(PlatformHosts::kAliExpressSellerCenter,
                                    QLatin1String(page.before) + storeChannelId + QLatin1String(page.after));
    }
    case Platform::p1688:
        return address(page1688(task));
    }
    // The switch names every platform without a default, so this is reached only for a value
    // outside those enumerators.
    return std::nullopt;
}

} // namespace zd
