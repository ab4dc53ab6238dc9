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

// The chat screen.
inline const QString kChatTitle = QStringLiteral("Zadodeduv AI");
inline const QString kMessageCount = QStringLiteral("%1 %2"); // the number, the word for messages
inline const QString kTodoProgress = QStringLiteral("%1/%2"); // completed items, all items
inline const QString kAttachTooltip = QStringLiteral("Attach image or file");
inline const QString kInterruptPlaceholder = QStringLiteral("↩ %1");
inline const QString kHelpfulTooltip = QStringLiteral("Helpful (logged locally)");
inline const QString kNotHelpfulTooltip = QStringLiteral("Not helpful (logged locally)");

// Texts with a Chinese and an English form: the Chinese one for the interface language "zh",
// the English one for every other code.
struct Pair {
    QString zh;
    QString en;
    const QString &in(const QString &lang) const { return lang == QLatin1String("zh") ? zh : en; }
};

// The chat screen's bridge banner and its button.
inline const Pair kDaemonNotRunningHeadline{QStringLiteral("Zadodeduv in Chrome 守护进程未运行"),
                                            QStringLiteral("Zadodeduv in Chrome daemon not running")};
inline const Pair kExtensionNotConnectedHeadline{QStringLiteral("Chrome 扩展未连接"),
                                                 QStringLiteral("Chrome extension not connected")};
inline const Pair kRetry{QStringLiteral("重试"), QStringLiteral("Retry")};
// The chat's welcome suggestions, in the order shown.
inline const Pair kChatSuggestions[] = {
    {QStringLiteral("1688 数据库里有多少产品"), QStringLiteral("How many products are in the catalog")},
    {QStringLiteral("查看 eBay 订单的物流状态"), QStringLiteral("Check my eBay orders")},
    {QStringLiteral("查看 Amazon 账户健康"), QStringLiteral("Check Amazon account health")},
    {QStringLiteral("更新内容是什么"), QStringLiteral("What's new")},
    {QStringLiteral("你能做什么"), QStringLiteral("What can you do")},
};

// The chat's model bar and its popover.
inline const QString kChipSeparator = QStringLiteral("·");
inline const QString kBuiltInFallbackTitle = QStringLiteral("本地 LLM");
inline const QString kOwnKeyCurrent = QStringLiteral("%1: %2 · %3"); // the lead, the provider, the stored model
inline const Pair kModelPopoverTitle{QStringLiteral("模型选择"), QStringLiteral("Model")};
inline const Pair kFreeBadge{QStringLiteral("免费"), QStringLiteral("Free")};
inline const Pair kBuiltInSubtitle{QStringLiteral("无需 API Key,开箱即用 · zadodeduv-mini"),
                                   QStringLiteral("No API key, works out of the box · zadodeduv-mini")};
inline const Pair kOwnKeyTitle{QStringLiteral("自定义 LLM"), QStringLiteral("Custom LLM")};
inline const Pair kOwnKeySubtitle{QStringLiteral("使用您自己的 API Key (Claude / GPT / Qwen 等)"),
                                  QStringLiteral("Use your own API key (Claude / GPT / Qwen, etc.)")};
inline const Pair kOwnKeyCurrentLead{QStringLiteral("当前"), QStringLiteral("Current")};
inline const Pair kVisionNote{QStringLiteral("视觉模型 — 可分析截图"),
                              QStringLiteral("Vision model — can analyze screenshots")};

// The router benchmark sheet (a developer's view, in English only).
inline const QString kBenchTitle = QStringLiteral("Router Benchmark");
inline const QString kBenchClose = QStringLiteral("Close");
inline const QString kBenchRun = QStringLiteral("Run benchmark");
inline const QString kBenchRunning = QStringLiteral("Running…");
inline const QString kBenchOnlyFailures = QStringLiteral("Only show failures");
inline const QString kBenchDescription =
    QStringLiteral("%1 test cases — covers platformGo (orders/listings/shipping/etc), databaseCount, postListings, "
                   "and %2 negative cases. Press Ctrl+R to run.");          // all cases, cases without a match
inline const QString kBenchPassRate = QStringLiteral("%1/%2 passed (%3%)"); // passed, all, percentage
inline const QString kBenchTotal = QStringLiteral("total: %1 ms");
inline const QString kBenchPassedMark = QStringLiteral("✅");
inline const QString kBenchFailedMark = QStringLiteral("❌");
inline const QString kBenchDetail = QStringLiteral("expected: %1 · got: %2 · %3 µs"); // labels, microseconds
inline const QString kBenchNoMatch = QStringLiteral("(no match)");

// Every text above, in this order (both forms of each pair).
const QStringList &all();

// The text with its "%1" (and "%2") replaced by the values as they stand.
QString fill(const QString &text, const QString &value);
QString fill(const QString &text, const QString &first, const QString &second);
QString fill(const QString &text, const QString &first, const QString &second, const QString &third);

} // namespace FixedTexts
} // namespace zd
