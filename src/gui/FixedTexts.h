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

// The Settings screen.
inline const QString kChinese = QStringLiteral("中文");
inline const QString kEnglish = QStringLiteral("English");
inline const QString kMirrorURL = QStringLiteral("Mirror URL");
inline const QString kToken = QStringLiteral("Token");
inline const QString kBridgePortPlaceholder = QStringLiteral("43117");
inline const QString kLocalModelPortPlaceholder = QStringLiteral("18080");
inline const QString kTencentSecretId = QStringLiteral("TENCENT_SECRET_ID");
inline const QString kTencentSecretKey = QStringLiteral("TENCENT_SECRET_KEY");
inline const QString kBaiduAppId = QStringLiteral("BAIDU_TRANSLATE_APPID");
inline const QString kBaiduSecret = QStringLiteral("BAIDU_TRANSLATE_SECRET");
inline const QString kGoogleCloudKey = QStringLiteral("GOOGLE_CLOUD_API_KEY");

// The setup page, in Chinese only.
inline const QString kSetupWelcome = QStringLiteral("欢迎使用 Zadodeduv");
inline const QString kSetupEdition = QStringLiteral("Zadodeduv Full — 本地 AI 已就绪");
inline const QString kSetupNoDatabase = QStringLiteral("无需安装数据库");
inline const QString kSetupNoDatabaseNote = QStringLiteral("本地数据自动存储在应用程序支持目录中（SQLite，零配置）。");
inline const QString kSetupNoNode = QStringLiteral("无需 Node.js / 命令行");
inline const QString kSetupNoNodeNote = QStringLiteral("所有工作流程都已作为宏内置在应用程序中，一键即可运行。");
inline const QString kSetupAIBuiltIn = QStringLiteral("AI 已内置");
inline const QString kSetupAIBuiltInNote =
    QStringLiteral("Qwen 2.5 7B 本地推理引擎已随应用程序一起安装，无需 API Key。");
inline const QString kSetupFinish = QStringLiteral("完成 ✓");
inline const QString kSetupAdvanced = QStringLiteral("高级 / 管道模式 (开发者)");
inline const QString kSetupAdvancedNote =
    QStringLiteral("如果您是 Zadodeduv 的开发者并需要使用 MySQL 管道数据库, 请在 \"设置 → 高级\" 中打开 "
                   "\"管道数据库模式\"。这是开发者模式 — 普通用户无需理会。");
inline const QString kSetupReady = QStringLiteral("一切就绪！");
inline const QString kSetupReadyNote = QStringLiteral("在左侧菜单中点击 \"对话\" 开始使用 Zadodeduv。");
inline const QString kSetupLocalDatabase = QStringLiteral("本地数据库");
inline const QString kSetupLocalAI = QStringLiteral("本地 AI 已就绪");
inline const QString kSetupLocalAINote = QStringLiteral("Qwen 2.5 7B (随应用程序一同安装)");
inline const QString kSetupChangeSettings = QStringLiteral("更改设置");
inline const QString kSetupChangeSettingsNote =
    QStringLiteral("API Key、提供商、模型选择和管道数据库模式可以在 \"设置\" 标签中随时更改。");

// Every text above, in this order.
const QStringList &all();

// The text with its "%1" (and "%2") replaced by the values as they stand.
QString fill(const QString &text, const QString &value);
QString fill(const QString &text, const QString &first, const QString &second);

} // namespace FixedTexts
} // namespace zd
