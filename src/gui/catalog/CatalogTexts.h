/*
 * Fixed interface strings for the catalogue screen's filter bar, search-and-sort bar, empty and
 * failure states, product cards and release dialog. Each is an inline QString built once from a
 * QStringLiteral, so every file that includes this header shares one object per text.
 */
#pragma once

#include <QString>

namespace zd {

// The texts of the catalogue screen and its cards that stay as they are in both interface
// languages (most hold the Chinese and the English text side by side). The texts with a form
// per language come from L10n ("catalog.*"). "%1" and "%2" stand for values.
namespace CatalogTexts {

// Filter bar.
inline const QString kPlatform = QStringLiteral("平台 / Platform:");
// Shown only while the category field is empty; HairClaw is just a sample value.
inline const QString kCategoryPlaceholder = QStringLiteral("分类 / Category (e.g. HairClaw)");
inline const QString kMinMargin = QStringLiteral("最低利润 / Min margin:");
inline const QString kRefresh = QStringLiteral("刷新 / Refresh");

// Search-and-sort bar.
inline const QString kSearchPlaceholder = QStringLiteral("搜索标题、分类… / Search title or category…");
inline const QString kSort = QStringLiteral("排序 / Sort:");
// The four sort choices carry no Chinese form, only an arrow for descending or ascending.
inline const QString kMarginDesc = QStringLiteral("Margin ↓");
inline const QString kOrdersDesc = QStringLiteral("Orders ↓");
inline const QString kPriceAsc = QStringLiteral("Price ↑");
inline const QString kPriceDesc = QStringLiteral("Price ↓");
// %1 is the number matching after search and %2 the number loaded, as the tooltip below says.
inline const QString kCounter = QStringLiteral("%1 / %2");
inline const QString kCounterTooltip = QStringLiteral("Matching after search / total loaded");

// Content states.
inline const QString kLoadFailed = QStringLiteral("加载失败 / Load failed");
inline const QString kRetry = QStringLiteral("重试 / Retry");
inline const QString kEmptyTitle = QStringLiteral("目录为空 / No products in catalog");
// The embedded newline puts the two languages on separate lines.
inline const QString kEmptyNote = QStringLiteral("Demand-first Phase A→D 还未为该平台生成商品。\nNo demand-first "
                                                 "results have been published for this platform yet.");
inline const QString kNoMatches = QStringLiteral("无匹配 / No matches");
inline const QString kNoMatchesNote = QStringLiteral("Try a different search term or clear the search field.");
inline const QString kClearSearch = QStringLiteral("清除搜索 / Clear search");

// Product card.
inline const QString kMargin = QStringLiteral("%1%");
inline const QString kPrice = QStringLiteral("$%1");
// The arrow sets the sourcing cost apart from the selling price shown beside it.
inline const QString kCost = QStringLiteral("← $%1");
inline const QString kSold = QStringLiteral("%1 sold");
// %1 takes a count of thousands, so 1000 orders reads "1K+ sold".
inline const QString kThousandsSold = QStringLiteral("%1K+ sold");
inline const QString kClaim = QStringLiteral("Claim");
// Shown in place of the claim control when another seller holds the product.
inline const QString kTakenByOther = QStringLiteral("已被其他卖家认领");
inline const QString kPendingImport = QStringLiteral("Pending import");
inline const QString kImported = QStringLiteral("Imported");
inline const QString kRelease = QStringLiteral("Release");
inline const QString kReleaseTitle = QStringLiteral("取消认领该商品？/ Release this claim?");
inline const QString kReleaseMessage =
    QStringLiteral("取消认领后，其他卖家可以认领此商品。已导入的数据不受影响。\n"
                   "After release, other sellers can claim this product. Already-imported data is unaffected.");
// The release dialog's two buttons; only the confirm button goes on to release the claim.
inline const QString kReleaseConfirm = QStringLiteral("取消认领 / Release");
inline const QString kReleaseKeep = QStringLiteral("保留 / Keep");
inline const QString kNotTaken = QStringLiteral("尚无认领 / Available");
// Filled by takenSummaryText; for example 3 taken of 6 platforms gives "已被认领 3/6 平台".
inline const QString kTakenOn = QStringLiteral("已被认领 %1/%2 平台");
// %1 appears twice, and QString::arg replaces every occurrence of the lowest marker, so one
// platform name fills both halves.
inline const QString kBadgeTaken = QStringLiteral("已在 %1 被认领 / Already claimed on %1");
inline const QString kBadgeFree = QStringLiteral("%1 可认领 / Available on %1");

} // namespace CatalogTexts
} // namespace zd
