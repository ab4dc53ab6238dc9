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

// The self-hosted stores section (in Settings), its rows, add form and run sheet.
inline const QString kSelfHostedSectionTitle = QStringLiteral("自建店铺 / Self-hosted stores");
inline const QString kSelfHostedSectionCaption =
    QStringLiteral("连接你自己的电商网站（Shopify、WooCommerce、Magento 2、OpenCart、BigCommerce）。"
                   "API Token 仅保存在本机钥匙串，不上传到 Zadodeduv 服务器。");
inline const QString kSelfHostedNoStores = QStringLiteral("尚未连接任何自建店铺");
inline const QString kSelfHostedAddStore = QStringLiteral("添加自建店铺 / Add Store");

// Its rows.
inline const QString kSelfHostedComingSoon = QStringLiteral("Coming soon");
inline const QString kSelfHostedTest = QStringLiteral("测试 / Test");
inline const QString kSelfHostedTestHelp = QStringLiteral("Spawn the push CLI in --action health mode");
inline const QString kSelfHostedPush = QStringLiteral("推送 5 / Push 5");
inline const QString kSelfHostedPushHelp = QStringLiteral("Push the next 5 ready products to this store");
inline const QString kSelfHostedRemoveHelp = QStringLiteral("移除此店铺连接 / Remove this connection");
inline const QString kSelfHostedRemoveMessage =
    QStringLiteral("API Token 也会从钥匙串中删除。Zadodeduv 不会从店铺中删除已上架的商品。");
inline const QString kSelfHostedRemove = QStringLiteral("移除 / Remove");
inline const QString kSelfHostedCancel = QStringLiteral("取消 / Cancel");

// Its add form.
inline const QString kSelfHostedFramework = QStringLiteral("框架 / Framework");
inline const QString kSelfHostedFrameworkPicker = QStringLiteral("框架");
inline const QString kSelfHostedComingSoonEntry = QStringLiteral("(Coming soon)");
inline const QString kSelfHostedComingSoonWarning = QStringLiteral(
    "⚠️ 该框架的推送功能尚未实现 — 连接信息会被保存，等下个版本生效。/ "
    "This framework's push logic is not implemented yet — the connection will be saved for "
    "the next release.");
inline const QString kSelfHostedStore = QStringLiteral("店铺信息 / Store");
inline const QString kSelfHostedStoreNamePlaceholder = QStringLiteral("店铺名 (例如 Main Shop)");
inline const QString kSelfHostedApiToken = QStringLiteral("API Token");
inline const QString kSelfHostedTokenPlaceholder = QStringLiteral("Paste your API token");
inline const QString kSelfHostedHowToGetToken = QStringLiteral("如何获取 Token? / How do I get a token?");
inline const QString kSelfHostedApiVersion = QStringLiteral("API 版本 / API Version");
inline const QString kSelfHostedApiVersionPlaceholder = QStringLiteral("2024-04 (默认 / default)");
inline const QString kSelfHostedApiVersionNote =
    QStringLiteral("可留空。Shopify Admin API 版本，例如 2024-04。/ Leave blank to use the default.");
inline const QString kSelfHostedSave = QStringLiteral("保存 / Save");

// Its run sheet.
inline const QString kSelfHostedTestTitle = QStringLiteral("测试连接 / Test connection");
inline const QString kSelfHostedPushTitle = QStringLiteral("推送商品 / Push products");
inline const QString kSelfHostedWaiting = QStringLiteral("(waiting to start…)");
inline const QString kSelfHostedRunning = QStringLiteral("运行中… / Running…");
inline const QString kSelfHostedSuccess = QStringLiteral("成功 / Success");
inline const QString kSelfHostedClose = QStringLiteral("关闭 / Close");

// Status pills, the add form's hints per framework, texts with values.
inline const QString kSelfHostedUnverified = QStringLiteral("未验证");
inline const QString kSelfHostedActive = QStringLiteral("已连接");
inline const QString kSelfHostedPaused = QStringLiteral("已暂停");
inline const QString kSelfHostedFailed = QStringLiteral("失败");
inline const QString kShopifyTokenHint =
    QStringLiteral("Admin → Settings → Apps and sales channels → Develop apps → Create app → Admin API access token");
inline const QString kWooCommerceTokenHint =
    QStringLiteral("WP Admin → WooCommerce → Settings → Advanced → REST API → Add key (Read/Write). "
                   "Paste \"consumer_key:consumer_secret\".");
inline const QString kMagento2TokenHint =
    QStringLiteral("Admin → System → Extensions → Integrations → Add New Integration → activate → copy Access Token.");
inline const QString kOpenCartTokenHint =
    QStringLiteral("Admin → System → Users → API → Add New. Enable user, paste the API Key.");
inline const QString kBigCommerceTokenHint =
    QStringLiteral("Settings → Store-level API accounts → Create API Account → V2/V3 Products + "
                   "Inventory scopes → copy Access Token.");
inline const QString kShopifyStoreUrlPlaceholder = QStringLiteral("https://your-store.myshopify.com");
inline const QString kSelfHostedStoreUrlPlaceholder = QStringLiteral("https://shop.example.com");
inline const QString kSelfHostedRemoveTitle = QStringLiteral("移除 %1?");
// Framework and store name.
inline const QString kSelfHostedRunSubtitle = QStringLiteral("%1 · %2");
inline const QString kSelfHostedExitStatus = QStringLiteral("退出码: %1 / Exit: %1");

// Every text above, in this order.
const QStringList &all();

// The text with its "%1" (and "%2") replaced by the values as they stand.
QString fill(const QString &text, const QString &value);
QString fill(const QString &text, const QString &first, const QString &second);

} // namespace FixedTexts
} // namespace zd
