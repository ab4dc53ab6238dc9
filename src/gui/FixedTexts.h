#pragma once

#include <QString>
#include <QStringList>

namespace zd {

// The one table of texts the screens show alike in both interface languages: names, and the
// captions and messages that stay as they are whatever the language. Every other text a
// screen shows comes from L10n (resources/i18n); no widget file spells a text of its own.
// "%1" and "%2" stand for values (a number, a host, an error's text), put in with fill().
namespace FixedTexts {

// Names.
inline const QString kProgramName = QStringLiteral("Zadodeduv");
inline const QString kEbay = QStringLiteral("eBay");
inline const QString kEtsy = QStringLiteral("Etsy");
inline const QString kAmazon = QStringLiteral("Amazon");
inline const QString kAliExpress = QStringLiteral("AliExpress");
inline const QString kShopify = QStringLiteral("Shopify");
inline const QString kSelfHosted = QStringLiteral("Self-hosted");

// The sign-in screen.
inline const QString kContinueWithPartner = QStringLiteral("Continue with Rorivu");
inline const QString kPartnerOffer = QStringLiteral("Rorivu partners get Zadodeduv Pro free of charge.");
inline const QString kNoPartnerAccount = QStringLiteral("Don't have a Rorivu account? Visit %1");

// The sidebar's version line ("v1.4.2 (312)"; a missing part is "?") and its tooltip.
inline const QString kVersionLine = QStringLiteral("v%1 (%2)");
inline const QString kVersionTooltip = QStringLiteral("Zadodeduv version (build number)");

// The Status screen.
inline const QString kTotalProducts = QStringLiteral("total products");
inline const QString kStoreQueryFailed = QStringLiteral("本地数据库查询失败: %1");

// The browser bridge's card.
inline const QString kBridgeCardTitle = QStringLiteral("Zadodeduv in Chrome");
inline const QString kBridgeVersion = QStringLiteral("v%1");
inline const QString kExtensionConnected = QStringLiteral("Extension connected");
inline const QString kExtensionConnectedFor = QStringLiteral("Extension connected · %1");
inline const QString kDaemonWithoutExtension =
    QStringLiteral("Daemon running · open the extension popup and paste the token");
inline const QString kDaemonNotRunning = QStringLiteral("Daemon not running — install & start zadodeduv-in-chrome");
inline const QString kCopyToken = QStringLiteral("Copy token");
inline const QString kCopied = QStringLiteral("Copied");

// The catalogue screen: its filter bar.
inline const QString kPlatform = QStringLiteral("平台 / Platform:");
inline const QString kCategoryPlaceholder = QStringLiteral("分类 / Category (e.g. HairClaw)");
inline const QString kMinMargin = QStringLiteral("最低利润 / Min margin:");
inline const QString kRefresh = QStringLiteral("刷新 / Refresh");

// The catalogue screen: its search-and-sort bar.
inline const QString kSearchPlaceholder = QStringLiteral("搜索标题、分类… / Search title or category…");
inline const QString kSort = QStringLiteral("排序 / Sort:");
inline const QString kMarginDesc = QStringLiteral("Margin ↓");
inline const QString kOrdersDesc = QStringLiteral("Orders ↓");
inline const QString kPriceAsc = QStringLiteral("Price ↑");
inline const QString kPriceDesc = QStringLiteral("Price ↓");
inline const QString kCounter = QStringLiteral("%1 / %2");
inline const QString kCounterTooltip = QStringLiteral("Matching after search / total loaded");

// The catalogue screen: its content states.
inline const QString kLoadFailed = QStringLiteral("加载失败 / Load failed");
inline const QString kRetry = QStringLiteral("重试 / Retry");
inline const QString kEmptyTitle = QStringLiteral("目录为空 / No products in catalog");
inline const QString kEmptyNote = QStringLiteral("Demand-first Phase A→D 还未为该平台生成商品。\nNo demand-first "
                                                 "results have been published for this platform yet.");
inline const QString kNoMatches = QStringLiteral("无匹配 / No matches");
inline const QString kNoMatchesNote = QStringLiteral("Try a different search term or clear the search field.");
inline const QString kClearSearch = QStringLiteral("清除搜索 / Clear search");

// The catalogue's product card; its badge row marks each platform with two letters.
inline const QString kAliExpressMark = QStringLiteral("AE");
inline const QString kEbayMark = QStringLiteral("eB");
inline const QString kEtsyMark = QStringLiteral("Et");
inline const QString kAmazonMark = QStringLiteral("Am");
inline const QString kShopifyMark = QStringLiteral("Sh");
inline const QString kSelfHostedMark = QStringLiteral("SH");
inline const QString kMargin = QStringLiteral("%1%");
inline const QString kPrice = QStringLiteral("$%1");
inline const QString kCost = QStringLiteral("← $%1");
inline const QString kSold = QStringLiteral("%1 sold");
inline const QString kThousandsSold = QStringLiteral("%1K+ sold");
inline const QString kClaim = QStringLiteral("Claim");
inline const QString kTakenByOther = QStringLiteral("已被其他卖家认领");
inline const QString kPendingImport = QStringLiteral("Pending import");
inline const QString kImported = QStringLiteral("Imported");
inline const QString kRelease = QStringLiteral("Release");
inline const QString kReleaseTitle = QStringLiteral("取消认领该商品？/ Release this claim?");
inline const QString kReleaseMessage =
    QStringLiteral("取消认领后，其他卖家可以认领此商品。已导入的数据不受影响。\n"
                   "After release, other sellers can claim this product. Already-imported data is unaffected.");
inline const QString kReleaseConfirm = QStringLiteral("取消认领 / Release");
inline const QString kReleaseKeep = QStringLiteral("保留 / Keep");
inline const QString kNotTaken = QStringLiteral("尚无认领 / Available");
inline const QString kTakenOn = QStringLiteral("已被认领 %1/%2 平台");
inline const QString kBadgeTaken = QStringLiteral("已在 %1 被认领 / Already claimed on %1");
inline const QString kBadgeFree = QStringLiteral("%1 可认领 / Available on %1");

// Every text above, in this order.
const QStringList &all();

// The text with its "%1" (and "%2") replaced by the values as they stand.
QString fill(const QString &text, const QString &value);
QString fill(const QString &text, const QString &first, const QString &second);

} // namespace FixedTexts
} // namespace zd
