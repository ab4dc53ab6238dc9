// The back-office vocabularies, the page and data-script tables, and the free-text parsers.
#include "bridge/Platform.h"
#include "bridge/PlatformExtractor.h"
#include "bridge/PlatformHosts.h"
#include "bridge/PlatformKnowledge.h"
#include "bridge/PlatformURL.h"
#include "core/UserDefaults.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"

#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>

using namespace zd;

namespace {

// The forty task raw values in snake case. allTasks and task() parse these, so each one must name
// a task.
const char *const kTaskRawValues[] = {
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

// Parses each raw value in table order. The dereference relies on every value parsing, which
// RawValuesAreExact checks.
QList<PlatformTask> allTasks()
{
    QList<PlatformTask> tasks;
    for (const char *raw : kTaskRawValues)
        tasks << *platformTaskFromRawValue(QString::fromLatin1(raw));
    return tasks;
}

PlatformTask task(const char *raw)
{
    return *platformTaskFromRawValue(QString::fromLatin1(raw));
}

// Each raw value must parse and map back to the same text. Forty distinct values must be seen, so
// the table holds no duplicates.
TEST(PlatformVocabulary, RawValuesAreExact)
{
    QSet<QString> seen;
    for (const char *raw : kTaskRawValues) {
        const std::optional<PlatformTask> parsed = platformTaskFromRawValue(QString::fromLatin1(raw));
        ASSERT_TRUE(parsed) << raw;
        EXPECT_EQ(rawValue(*parsed), QString::fromLatin1(raw));
        seen << QString::fromLatin1(raw);
    }
    EXPECT_EQ(seen.size(), 40);
    // Parsing is exact: camel case, other casing, a trailing space and the empty string are all
    // rejected.
    for (const char *other : {"fixIssues", "Orders", "orders ", "", "inventoryIPI"})
        EXPECT_EQ(platformTaskFromRawValue(QString::fromLatin1(other)), std::nullopt) << other;

    QStringList platforms;
    for (Platform platform : kAllPlatforms)
        platforms << rawValue(platform);
    // This is the order of kAllPlatforms. The 1688 platform's raw value is the digits alone, not
    // the enum name.
    EXPECT_EQ(platforms, (QStringList{"ebay", "amazon", "etsy", "aliexpress", "1688"}));
    EXPECT_EQ(platformFromRawValue("1688"), Platform::p1688);
    EXPECT_EQ(platformFromRawValue("p1688"), std::nullopt);
    EXPECT_EQ(platformFromRawValue("eBay"), std::nullopt);
}

TEST(PlatformURLTable, EightyFivePagesOnTheirHosts)
{
    // A temporary home keeps the setting written below out of the real user defaults. Until then
    // the AliExpress URLs use the default channel id.
    test::ScopedTempHome home;
    std::map<Platform, int> counts;
    QSet<QString> hosts;
    // Every platform and task pair is tried. Pairs without a page give nullopt and are not
    // counted.
    for (Platform platform : kAllPlatforms)
        for (PlatformTask t : allTasks())
            if (const std::optional<QString> url = PlatformURL::url(platform, t)) {
                ++counts[platform];
                EXPECT_TRUE(url->startsWith("https://")) << url->toStdString();
                hosts << QUrl(*url).host();
            }
    // 23 + 31 + 18 + 5 + 8 = 85 pages.
    EXPECT_EQ(counts[Platform::ebay], 23);
    EXPECT_EQ(counts[Platform::amazon], 31);
    EXPECT_EQ(counts[Platform::etsy], 18);
    EXPECT_EQ(counts[Platform::aliexpress], 5);
    EXPECT_EQ(counts[Platform::p1688], 8);
    // Every page host of the host table is used.
    using H = PlatformHosts;
    for (const char *host :
         {H::kEbayWeb, H::kEbayDocumentUpload, H::kEbayAccountSettings, H::kEbayBulkSell, H::kAmazonSellerCentral,
          H::kAmazonBrandServices, H::kEtsyWeb, H::kAliExpressSellerCenter, H::k1688Trade, H::k1688Workbench,
          H::k1688Messages, H::k1688Refunds, H::k1688Search, H::k1688Favourites, H::kAlipayWallet})
        EXPECT_TRUE(hosts.contains(QLatin1String(host))) << host;
    // With exactly fifteen hosts seen, no page uses a host outside the listed ones.
    EXPECT_EQ(hosts.size(), 15);

    struct Case {
        Platform platform;
        const char *task;
        std::optional<QString> url;
    };
    const QString sc = "https://" + QLatin1String(H::kAmazonSellerCentral);
    // Exact URLs for sample pairs, including pairs with no page. Amazon notifications and
    // violations share one URL.
    const Case cases[] = {
        {Platform::amazon, "dashboard", sc},
        {Platform::amazon, "add_product", sc + "/product-search/ref=xx_addlisting_dnav_xx#"},
        {Platform::amazon, "brand_registry", "https://" + QLatin1String(H::kAmazonBrandServices) + "/"},
        {Platform::amazon, "notifications", sc + "/performance/notifications"},
        {Platform::amazon, "violations", sc + "/performance/notifications"},
        {Platform::ebay, "shipping", "https://" + QLatin1String(H::kEbayWeb) + "/sh/ord/?filter=status:ALL_ORDERS"},
        {Platform::ebay, "restrictions",
         "https://" + QLatin1String(H::kEbayDocumentUpload) + "/mudcwf?deptName=USRiskManagement"},
        {Platform::etsy, "vacation", "https://" + QLatin1String(H::kEtsyWeb) + "/your/shops/me/preferences"},
        {Platform::etsy, "account_health", "https://" + QLatin1String(H::kEtsyWeb) + "/your/account/shops/overview"},
        {Platform::p1688, "search", "https://" + QLatin1String(H::k1688Search) + "/selloffer/offerlist.htm?keywords="},
        {Platform::p1688, "wallet", "https://" + QLatin1String(H::kAlipayWallet) + "/account/index.htm"},
        {Platform::aliexpress, "violations",
         "https://" + QLatin1String(H::kAliExpressSellerCenter) + "/m_apps/message/notice?channelId=" +
             QLatin1String(H::kDefaultAEStoreChannelId) + "&categoryId=100100&subCategoryId=100109"},
        {Platform::etsy, "upload", std::nullopt},
        {Platform::aliexpress, "shipping", std::nullopt},
        {Platform::p1688, "upload", std::nullopt},
        {Platform::ebay, "inventory", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlatformURL::url(c.platform, task(c.task)), c.url)
            << rawValue(c.platform).toStdString() << ' ' << c.task;

    // The store channel id is the setting's.
    UserDefaults::standard().set(QStringLiteral("ae_store_channel_id"), QStringLiteral("555"));
    // The channel id is read when the URL is built, so after the setting above the orders URL
    // carries 555.
    EXPECT_EQ(PlatformURL::url(Platform::aliexpress, PlatformTask::orders),
              "https://" + QLatin1String(H::kAliExpressSellerCenter) + "/m_apps/order/list?channelId=555");
}

TEST(PlatformExtractorTable, NineScriptsAndTheFallback)
{
    // Each group below lists pairs that must share one script. The last group's pairs all get the
    // fallback.
    const auto script = [](Platform p, const char *t) { return PlatformExtractor::extractor(p, task(t)); };
    // Pairs that share one script, each group a script of its own.
    const std::vector<std::vector<std::pair<Platform, const char *>>> groups = {
        {{Platform::ebay, "orders"},
         {Platform::ebay, "shipping"},
         {Platform::ebay, "returns"},
         {Platform::ebay, "feedback"}},
        {{Platform::ebay, "listings"}, {Platform::ebay, "inventory"}},
        {{Platform::ebay, "upload"}, {Platform::ebay, "reports"}},
        {{Platform::ebay, "messages"}},
        {{Platform::amazon, "orders"}},
        {{Platform::amazon, "listings"}, {Platform::amazon, "inventory"}},
        {{Platform::amazon, "suppressed"}, {Platform::amazon, "fix_issues"}},
        {{Platform::etsy, "orders"}},
        {{Platform::aliexpress, "orders"}},
        {{Platform::etsy, "upload"},
         {Platform::p1688, "orders"},
         {Platform::amazon, "shipping"},
         {Platform::ebay, "dashboard"},
         {Platform::aliexpress, "listings"}},
    };
    QSet<QString> distinct;
    int specific = 0;
    for (const auto &group : groups) {
        const QString first = script(group.front().first, group.front().second);
        // Every script is one immediately called arrow function, so it can stand as an expression
        // inside other scripts.
        EXPECT_TRUE(first.startsWith("(() => {")) << first.left(40).toStdString();
        EXPECT_TRUE(first.endsWith("})()"));
        for (const auto &[p, t] : group)
            EXPECT_EQ(script(p, t), first) << rawValue(p).toStdString() << ' ' << t;
        distinct << first;
    }
    // Nine specific scripts plus the fallback make ten distinct texts.
    EXPECT_EQ(distinct.size(), 10);
    // Every pair outside the nine groups gets the fallback.
    const QString fallback = script(Platform::etsy, "upload");
    for (Platform p : kAllPlatforms)
        for (PlatformTask t : allTasks())
            specific += PlatformExtractor::extractor(p, t) != fallback;
    // The pairs with their own script: 4 + 2 + 2 + 1 for eBay, 1 + 2 + 2 for Amazon, and one each
    // for Etsy and AliExpress orders, 16 in all.
    EXPECT_EQ(specific, 16);
}

TEST(PlatformParsers, PlatformFromFreeText)
{
    // Matching ignores case, and "eBay and Amazon" gives eBay. Text naming no known platform, or
    // empty text, gives nullopt.
    const std::pair<const char *, std::optional<Platform>> cases[] = {
        {"eBay", Platform::ebay},
        {"eBay and Amazon", Platform::ebay},
        {"AMAZON orders", Platform::amazon},
        {"亚马逊后台", Platform::amazon},
        {"Etsy", Platform::etsy},
        {"AliExpress 订单", Platform::aliexpress},
        {"速卖通", Platform::aliexpress},
        {"israel", Platform::aliexpress}, // "ae" anywhere
        {"1688", Platform::p1688},
        {"1688 aero", Platform::aliexpress}, // "ae" is tested before "1688"
        {"Shopify", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(PlatformKnowledge::parsePlatform(QString::fromUtf8(text)), expected) << text;
}

TEST(PlatformParsers, TaskFromFreeText)
{
    // Empty text gives orders, and so does "dashboard". Overlapping words resolve by the parser's
    // order: "ordered shipping" is orders, "document upload" is restrictions, "upload report" is
    // upload, "return reviews" is returns, and "review" alone is feedback.
    const std::pair<const char *, const char *> cases[] = {
        {"", "orders"},
        {"销售额", "orders"},
        {"ordered shipping", "orders"},
        {"Shipping status", "shipping"},
        {"发货", "shipping"},
        {"查看上传结果", "reports"},
        {"document upload", "restrictions"},
        {"upload report", "upload"},
        {"上传 CSV", "upload"},
        {"Import", "upload"},
        {"inventory", "listings"},
        {"在售商品", "listings"},
        {"Inbox", "messages"},
        {"penalty", "violations"},
        {"batch 3", "reports"},
        {"MC011 restriction", "restrictions"},
        {"Analytics", "analytics"},
        {"统计", "analytics"},
        {"return reviews", "returns"},
        {"Feedback", "feedback"},
        {"review", "feedback"},
        {"dashboard", "orders"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(rawValue(PlatformKnowledge::parseTask(QString::fromUtf8(text))), QString::fromLatin1(expected))
            << text;
}

TEST(PlatformBrands, HostsShareABrandWord)
{
    // Two hosts match when they share a brand word, whatever the subdomain or country suffix. 1688
    // and taobao hosts do not match each other, and an empty host does not match.
    const std::tuple<const char *, const char *, bool> cases[] = {
        {"www.ebay.com", "signin.ebay.com", true},
        {"example.com", "example.com", true},
        {"sellercentral.amazon.com", "www.amazon.co.uk", true},
        {"login.taobao.com", "world.taobao.com", true},
        {"trade.1688.com", "login.taobao.com", false},
        {"www.ebay.com", "login.aliexpress.com", false},
        {"www.etsy.com", "", false},
    };
    for (const auto &[a, b, expected] : cases)
        EXPECT_EQ(PlatformKnowledge::sharePlatformBrand(a, b), expected) << a << ' ' << b;
}

} // namespace
