#pragma once

#include <QHash>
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

// The pipeline-settings screen, Chinese in both interface languages (names from the cloud are
// shown as they come).
inline const QString kPipelinePricing = QStringLiteral("定价规则");
inline const QString kPipelineCategories = QStringLiteral("类目管理");
inline const QString kPipelineBrands = QStringLiteral("品牌管理");
inline const QString kPipelinePlatforms = QStringLiteral("平台设置");
inline const QString kPipelineTaskDefaults = QStringLiteral("任务默认值");
inline const QString kPipelineAboutPricing = QStringLiteral("设置各平台的价格倍率（售价 = 采购价 × 倍率）");
inline const QString kPipelineAboutCategories = QStringLiteral("选择要采集的产品类目");
inline const QString kPipelineAboutBrands = QStringLiteral("添加额外的屏蔽品牌（与全局品牌库合并）");
inline const QString kPipelineAboutPlatforms = QStringLiteral("启用或禁用目标销售平台");
inline const QString kPipelineAboutTaskDefaults = QStringLiteral("设置各任务的默认参数（运行时可覆盖）");
inline const QString kPipelineMarkup = QStringLiteral("价格倍率");
inline const QString kPipelinePriceRange = QStringLiteral("价格范围 (USD)");
inline const QString kPipelineLowest = QStringLiteral("最低");
inline const QString kPipelineHighest = QStringLiteral("最高");
inline const QString kPipelineMarkupPlaceholder = QStringLiteral("2.0");
inline const QString kPipelineLowestPlaceholder = QStringLiteral("5.0");
inline const QString kPipelineHighestPlaceholder = QStringLiteral("500.0");
inline const QString kPipelineTimes = QStringLiteral("×");
inline const QString kPipelineAliExpressPlatform = QStringLiteral("AliExpress — 速卖通");
inline const QString kPipelineSearchCategories = QStringLiteral("搜索类目...");
inline const QString kPipelineBrandSafe = QStringLiteral("品牌安全");
inline const QString kPipelineBrandPlaceholder = QStringLiteral("输入品牌名...");
inline const QString kPipelineAddBrand = QStringLiteral("添加");
inline const QString kPipelineNoBrands = QStringLiteral("暂无自定义屏蔽品牌");
inline const QString kPipelineComingSoon = QStringLiteral("即将推出...");
inline const QString kPipelineSave = QStringLiteral("保存");
inline const QString kPipelineSaved = QStringLiteral("已保存");

// The Tasks screen: the run detail and row, and the two sheets (Chinese in both languages).
inline const QString kStopRun = QStringLiteral("停止");
inline const QString kRunFinished = QStringLiteral("已完成");
inline const QString kRowFinished = QStringLiteral("完成");
inline const QString kStepArrow = QStringLiteral(" → ");
inline const QString kStepNumber = QStringLiteral("%1.");
inline const QString kCancel = QStringLiteral("取消");
inline const QString kAdd = QStringLiteral("添加");
inline const QString kDescription = QStringLiteral("描述");
inline const QString kAddCustomTaskTitle = QStringLiteral("添加自定义任务");
inline const QString kTaskName = QStringLiteral("任务名称");
inline const QString kTaskNameExample = QStringLiteral("例如: my-price-checker");
inline const QString kTaskDescriptionExample = QStringLiteral("例如: 检查产品价格");
inline const QString kScriptPath = QStringLiteral("脚本路径 (相对于项目目录)");
inline const QString kScriptPathExample = QStringLiteral("例如: custom/scripts/my-script.js");
inline const QString kProjectCaption = QStringLiteral("所属项目");
inline const QString kProjectPicker = QStringLiteral("项目");
inline const QString kCreatePipelineTitle = QStringLiteral("创建流水线");
inline const QString kPipelineName = QStringLiteral("流水线名称");
inline const QString kPipelineNameExample = QStringLiteral("例如: 我的采集流程");
inline const QString kPipelineDescriptionExample = QStringLiteral("例如: 发现+采集+翻译");
inline const QString kPipelineSteps = QStringLiteral("任务步骤");
inline const QString kNoStepsYet = QStringLiteral("还没有添加任务步骤");
inline const QString kAddStepPicker = QStringLiteral("添加任务");
inline const QString kChooseTask = QStringLiteral("选择任务...");
inline const QString kCreate = QStringLiteral("创建");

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

// The English labels of the built-in task scripts and their options, by Chinese label.
const QHash<QString, QString> &taskLabelsEN();

// Every text above, in this order, and the English task labels.
const QStringList &all();

// The text with its "%1" (and "%2") replaced by the values as they stand.
QString fill(const QString &text, const QString &value);
QString fill(const QString &text, const QString &first, const QString &second);

} // namespace FixedTexts
} // namespace zd
