/*
 * Holds the program's interface texts that stay the same whatever the interface language, as
 * constants grouped by the screen that shows them. Plain QString constants carry one text for
 * every language. Pair constants carry a Chinese and an English form, and Pair::in picks one by
 * the language code. Texts with %1, %2 or %3 are templates that a screen completes through fill(),
 * with values already formatted as strings. taskLabelsEN() and all() give the English task labels
 * and a flat list of every text, for code that needs them all at once.
 */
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
// Each constant is declared inline, so the program has one instance of each text however many
// files include this header.
inline const QString kEbay = QStringLiteral("eBay");
inline const QString kEtsy = QStringLiteral("Etsy");
inline const QString kAmazon = QStringLiteral("Amazon");
inline const QString kAliExpress = QStringLiteral("AliExpress");
inline const QString kShopify = QStringLiteral("Shopify");
// Stands for the seller's own web shops, the same family the self-hosted stores section of
// Settings lists further down.
inline const QString kSelfHosted = QStringLiteral("Self-hosted");

// The sign-in screen.
inline const QString kContinueWithPartner = QStringLiteral("Continue with Rorivu");
inline const QString kPartnerOffer = QStringLiteral("Rorivu partners get Zadodeduv Pro free of charge.");
// %1 takes the place to visit, given by the caller as a string; the text itself holds no address.
inline const QString kNoPartnerAccount = QStringLiteral("Don't have a Rorivu account? Visit %1");

// The sidebar's version line ("v1.4.2 (312)"; a missing part is "?") and its tooltip.
inline const QString kVersionLine = QStringLiteral("v%1 (%2)");
// Names the two values of kVersionLine in the order they appear: the version first, then the build
// number in parentheses.
inline const QString kVersionTooltip = QStringLiteral("Zadodeduv version (build number)");

// The Status screen.
inline const QString kTotalProducts = QStringLiteral("total products");
// A Chinese-only error line; %1 takes the error's text and shows it unchanged after the Chinese
// lead.
inline const QString kStoreQueryFailed = QStringLiteral("本地数据库查询失败: %1");

// The browser bridge's card.
inline const QString kBridgeCardTitle = QStringLiteral("Zadodeduv in Chrome");
// Only the bare version goes in, so fill with "2.3.0" gives "v2.3.0" and the caller never adds the
// v itself.
inline const QString kBridgeVersion = QStringLiteral("v%1");
inline const QString kExtensionConnected = QStringLiteral("Extension connected");
// The same words as kExtensionConnected, followed by a middle dot and a detail in %1.
inline const QString kExtensionConnectedFor = QStringLiteral("Extension connected · %1");
// This daemon state and the two below it read alone, with no value to put in.
inline const QString kDaemonWithoutExtension =
    QStringLiteral("Daemon running · open the extension popup and paste the token");
inline const QString kDaemonNotRunning = QStringLiteral("Daemon not running — install & start zadodeduv-in-chrome");
inline const QString kDaemonStarting = QStringLiteral("Daemon starting…");
inline const QString kCopyToken = QStringLiteral("Copy token");
inline const QString kCopied = QStringLiteral("Copied");

// The catalogue screen: its filter bar.
inline const QString kPlatform = QStringLiteral("平台 / Platform:");
// The filter bar's captions hold both languages in one string, Chinese first and English after a
// slash, so they need no Pair and read the same under either interface language.
inline const QString kCategoryPlaceholder = QStringLiteral("分类 / Category (e.g. HairClaw)");
inline const QString kMinMargin = QStringLiteral("最低利润 / Min margin:");
inline const QString kRefresh = QStringLiteral("刷新 / Refresh");

// The catalogue screen: its search-and-sort bar.
inline const QString kSearchPlaceholder = QStringLiteral("搜索标题、分类… / Search title or category…");
inline const QString kSort = QStringLiteral("排序 / Sort:");
// The sort choices show direction with an arrow; only price comes in both directions, while margin
// and orders have one choice each.
inline const QString kMarginDesc = QStringLiteral("Margin ↓");
inline const QString kOrdersDesc = QStringLiteral("Orders ↓");
inline const QString kPriceAsc = QStringLiteral("Price ↑");
inline const QString kPriceDesc = QStringLiteral("Price ↓");
// With 12 products matching the search out of 340 loaded, fill with "12" and "340" gives "12 /
// 340"; the tooltip below names the two numbers.
inline const QString kCounter = QStringLiteral("%1 / %2");
inline const QString kCounterTooltip = QStringLiteral("Matching after search / total loaded");

// The catalogue screen: its content states.
inline const QString kLoadFailed = QStringLiteral("加载失败 / Load failed");
// Kept apart from the chat's Pair kRetry: this one shows both languages at once, while kRetry
// shows only the form for the current language.
inline const QString kCatalogRetry = QStringLiteral("重试 / Retry");
inline const QString kEmptyTitle = QStringLiteral("目录为空 / No products in catalog");
// The note holds a line break, so where it is shown it splits into two lines, the Chinese sentence
// and then the English one.
inline const QString kEmptyNote = QStringLiteral("Demand-first Phase A→D 还未为该平台生成商品。\nNo demand-first "
                                                 "results have been published for this platform yet.");
// kNoMatches is for a search that leaves none of the loaded products, while kEmptyTitle above is
// for a catalogue with no products at all.
inline const QString kNoMatches = QStringLiteral("无匹配 / No matches");
inline const QString kNoMatchesNote = QStringLiteral("Try a different search term or clear the search field.");
inline const QString kClearSearch = QStringLiteral("清除搜索 / Clear search");

// The catalogue's product card; its badge row marks each platform with two letters.
inline const QString kAliExpressMark = QStringLiteral("AE");
// Every mark is two letters; the self-hosted mark "SH" and Shopify's "Sh" differ only in letter
// case.
inline const QString kEbayMark = QStringLiteral("eB");
inline const QString kEtsyMark = QStringLiteral("Et");
inline const QString kAmazonMark = QStringLiteral("Am");
inline const QString kShopifyMark = QStringLiteral("Sh");
inline const QString kSelfHostedMark = QStringLiteral("SH");
// The value goes in as given and the trailing % is literal: fill with "37" shows "37%", so the
// caller rounds or formats the number first.
inline const QString kMargin = QStringLiteral("%1%");
// The dollar sign sits before the value, so fill with "12.50" shows "$12.50"; the text carries no
// currency code.
inline const QString kPrice = QStringLiteral("$%1");
// fill with "4.20" gives "← $4.20", the arrow leading from the price to the cost.
inline const QString kCost = QStringLiteral("← $%1");
inline const QString kSold = QStringLiteral("%1 sold");
// fill puts the value in unchanged, so the caller passes the count in thousands: "3" gives "3K+
// sold". kSold above takes the whole count.
inline const QString kThousandsSold = QStringLiteral("%1K+ sold");
inline const QString kClaim = QStringLiteral("Claim");
// A Chinese-only text among the card's English claim states such as kPendingImport and kImported.
inline const QString kTakenByOther = QStringLiteral("已被其他卖家认领");
inline const QString kPendingImport = QStringLiteral("Pending import");
inline const QString kImported = QStringLiteral("Imported");
inline const QString kRelease = QStringLiteral("Release");
// The release dialog's title, message, confirm and keep texts each give the Chinese form first and
// the English after it.
inline const QString kReleaseTitle = QStringLiteral("取消认领该商品？/ Release this claim?");
inline const QString kReleaseMessage =
    QStringLiteral("取消认领后，其他卖家可以认领此商品。已导入的数据不受影响。\n"
                   "After release, other sellers can claim this product. Already-imported data is unaffected.");
inline const QString kReleaseConfirm = QStringLiteral("取消认领 / Release");
inline const QString kReleaseKeep = QStringLiteral("保留 / Keep");
inline const QString kNotTaken = QStringLiteral("尚无认领 / Available");
// Two values with a slash between: fill with "2" and "5" writes "2/5" into the Chinese sentence.
inline const QString kTakenOn = QStringLiteral("已被认领 %1/%2 平台");
// %1 appears twice, once in each language, so the one platform name given to fill shows in both
// halves; kBadgeFree below is built the same way.
inline const QString kBadgeTaken = QStringLiteral("已在 %1 被认领 / Already claimed on %1");
inline const QString kBadgeFree = QStringLiteral("%1 可认领 / Available on %1");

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
// Carries the platform's English name beside its Chinese one, both written into the text.
inline const QString kPipelineAliExpressPlatform = QStringLiteral("AliExpress — 速卖通");
inline const QString kPipelineSearchCategories = QStringLiteral("搜索类目...");
inline const QString kPipelineBrandSafe = QStringLiteral("品牌安全");
inline const QString kPipelineBrandPlaceholder = QStringLiteral("输入品牌名...");
// Same text as kAdd in the Tasks section; the two are separate constants, so changing one screen's
// caption leaves the other as it is.
inline const QString kPipelineAddBrand = QStringLiteral("添加");
inline const QString kPipelineNoBrands = QStringLiteral("暂无自定义屏蔽品牌");
inline const QString kPipelineComingSoon = QStringLiteral("即将推出...");
inline const QString kPipelineSave = QStringLiteral("保存");
inline const QString kPipelineSaved = QStringLiteral("已保存");

// The Tasks screen: the run detail and row, and the two sheets (Chinese in both languages).
inline const QString kStopRun = QStringLiteral("停止");
inline const QString kRunFinished = QStringLiteral("已完成");
// kRunFinished and kRowFinished are different words for a finished run, one for the run detail and
// one for the row.
inline const QString kRowFinished = QStringLiteral("完成");
// The spaces are part of the text, so joining steps "collect" and "translate" with it gives
// "collect → translate".
inline const QString kStepArrow = QStringLiteral(" → ");
// fill with "3" gives "3.", the number placed before a step.
inline const QString kStepNumber = QStringLiteral("%1.");
inline const QString kCancel = QStringLiteral("取消");
inline const QString kAdd = QStringLiteral("添加");
inline const QString kDescription = QStringLiteral("描述");
inline const QString kAddCustomTaskTitle = QStringLiteral("添加自定义任务");
inline const QString kTaskName = QStringLiteral("任务名称");
inline const QString kTaskNameExample = QStringLiteral("例如: my-price-checker");
inline const QString kTaskDescriptionExample = QStringLiteral("例如: 检查产品价格");
inline const QString kScriptPath = QStringLiteral("脚本路径 (相对于项目目录)");
// The example is a relative path with no leading slash, in line with the caption above it.
inline const QString kScriptPathExample = QStringLiteral("例如: custom/scripts/my-script.js");
inline const QString kProjectCaption = QStringLiteral("所属项目");
inline const QString kProjectPicker = QStringLiteral("项目");
// Beside the caption of a field the sheet cannot do without, and its tooltip.
inline const QString kRequiredMark = QStringLiteral("*");
// The tooltip for kRequiredMark; the mark itself is only an asterisk, so it reads the same in any
// language.
inline const QString kRequired = QStringLiteral("必填");
inline const QString kCreatePipelineTitle = QStringLiteral("创建流水线");
inline const QString kPipelineName = QStringLiteral("流水线名称");
inline const QString kPipelineNameExample = QStringLiteral("例如: 我的采集流程");
inline const QString kPipelineDescriptionExample = QStringLiteral("例如: 发现+采集+翻译");
inline const QString kPipelineSteps = QStringLiteral("任务步骤");
inline const QString kNoStepsYet = QStringLiteral("还没有添加任务步骤");
inline const QString kAddStepPicker = QStringLiteral("添加任务");
inline const QString kChooseTask = QStringLiteral("选择任务...");
inline const QString kCreate = QStringLiteral("创建");

// The self-hosted stores section (in Settings), its rows, add form and run sheet.
inline const QString kSelfHostedSectionTitle = QStringLiteral("自建店铺 / Self-hosted stores");
// Two adjacent string literals that the compiler joins into one caption; the five frameworks it
// names match the five token hints further down.
inline const QString kSelfHostedSectionCaption =
    QStringLiteral("连接你自己的电商网站（Shopify、WooCommerce、Magento 2、OpenCart、BigCommerce）。"
                   "API Token 仅保存在本机 Zadodeduv 的密钥文件中，不上传到 Zadodeduv 服务器。");
inline const QString kSelfHostedNoStores = QStringLiteral("尚未连接任何自建店铺");
inline const QString kSelfHostedAddStore = QStringLiteral("添加自建店铺 / Add Store");

// Its rows.
inline const QString kSelfHostedComingSoon = QStringLiteral("Coming soon");
inline const QString kSelfHostedTest = QStringLiteral("测试 / Test");
inline const QString kSelfHostedTestHelp = QStringLiteral("Spawn the push CLI in --action health mode");
// The count 5 is written into both this caption and kSelfHostedPushHelp, so a change to the number
// means changing both texts.
inline const QString kSelfHostedPush = QStringLiteral("推送 5 / Push 5");
inline const QString kSelfHostedPushHelp = QStringLiteral("Push the next 5 ready products to this store");
inline const QString kSelfHostedRemoveHelp = QStringLiteral("移除此店铺连接 / Remove this connection");
inline const QString kSelfHostedRemoveMessage =
    QStringLiteral("API Token 也会从 Zadodeduv 的密钥文件中删除。Zadodeduv 不会从店铺中删除已上架的商品。");
// Both buttons of the removal dialog give the Chinese form first and the English after a slash,
// like the section title.
inline const QString kSelfHostedRemove = QStringLiteral("移除 / Remove");
inline const QString kSelfHostedCancel = QStringLiteral("取消 / Cancel");

// Its add form.
inline const QString kSelfHostedFramework = QStringLiteral("框架 / Framework");
inline const QString kSelfHostedFrameworkPicker = QStringLiteral("框架");
// The same words as kSelfHostedComingSoon but in parentheses, kept as its own text for an entry.
inline const QString kSelfHostedComingSoonEntry = QStringLiteral("(Coming soon)");
// Three adjacent literals make one string: the Chinese warning, a slash, then the English
// sentences.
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
// The waiting state is English only, while the running, success and close texts below give both
// languages.
inline const QString kSelfHostedWaiting = QStringLiteral("(waiting to start…)");
inline const QString kSelfHostedRunning = QStringLiteral("运行中… / Running…");
inline const QString kSelfHostedSuccess = QStringLiteral("成功 / Success");
inline const QString kSelfHostedClose = QStringLiteral("关闭 / Close");

// Status pills, the add form's hints per framework, texts with values.
inline const QString kSelfHostedUnverified = QStringLiteral("未验证");
// The four pill texts, unverified, active, paused and failed by their names, are Chinese only in
// both interface languages.
inline const QString kSelfHostedActive = QStringLiteral("已连接");
inline const QString kSelfHostedPaused = QStringLiteral("已暂停");
inline const QString kSelfHostedFailed = QStringLiteral("失败");
// Each framework's hint spells a menu path with arrows for finding the token in that shop's admin
// pages.
inline const QString kShopifyTokenHint =
    QStringLiteral("Admin → Settings → Apps and sales channels → Develop apps → Create app → Admin API access token");
// This framework issues a key and a secret, so the hint asks for both, joined by a colon, in the
// single token field.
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
// The Shopify hint shows the myshopify.com form of address; the generic example below it names no
// framework.
inline const QString kShopifyStoreUrlPlaceholder = QStringLiteral("https://your-store.myshopify.com");
inline const QString kSelfHostedStoreUrlPlaceholder = QStringLiteral("https://shop.example.com");
// One value, put into the dialog's title before the question mark.
inline const QString kSelfHostedRemoveTitle = QStringLiteral("移除 %1?");
// Framework and store name.
inline const QString kSelfHostedRunSubtitle = QStringLiteral("%1 · %2");
// %1 is used twice, once per language, so fill with "1" shows exit code 1 in both the Chinese and
// the English half.
inline const QString kSelfHostedExitStatus = QStringLiteral("退出码: %1 / Exit: %1");

// The chat screen.
inline const QString kChatTitle = QStringLiteral("Zadodeduv AI");
inline const QString kMessageCount = QStringLiteral("%1 %2"); // the number, the word for messages
inline const QString kTodoProgress = QStringLiteral("%1/%2"); // completed items, all items
inline const QString kAttachTooltip = QStringLiteral("Attach image or file");
// fill with "stop" gives "↩ stop", the value placed after the return arrow.
inline const QString kInterruptPlaceholder = QStringLiteral("↩ %1");
inline const QString kHelpfulTooltip = QStringLiteral("Helpful (logged locally)");
inline const QString kNotHelpfulTooltip = QStringLiteral("Not helpful (logged locally)");

// Texts with a Chinese and an English form: the Chinese one for the interface language "zh",
// the English one for every other code.
struct Pair {
    // The Chinese form, chosen only when the language code is exactly "zh".
    QString zh;
    QString en;
    // Compares the whole code, so "zh_CN", "ZH" or an empty code all give the English form. The
    // returned reference points into this Pair and lives as long as it does; the namespace-scope
    // constants in this file last until the program ends.
    const QString &in(const QString &lang) const { return lang == QLatin1String("zh") ? zh : en; }
};

// The chat screen's bridge banner and its button.
inline const Pair kDaemonNotRunningHeadline{QStringLiteral("Zadodeduv in Chrome 守护进程未运行"),
                                            QStringLiteral("Zadodeduv in Chrome daemon not running")};
inline const Pair kExtensionNotConnectedHeadline{QStringLiteral("Chrome 扩展未连接"),
                                                 QStringLiteral("Chrome extension not connected")};
// Only the form for the current language is shown, unlike kCatalogRetry, which holds both
// languages in one string.
inline const Pair kRetry{QStringLiteral("重试"), QStringLiteral("Retry")};
// The chat's welcome suggestions, in the order shown.
inline const Pair kChatSuggestions[] = {
    {QStringLiteral("1688 数据库里有多少产品"), QStringLiteral("How many products are in the catalog")},
    {QStringLiteral("查看 eBay 订单的物流状态"), QStringLiteral("Check my eBay orders")},
    {QStringLiteral("查看 Amazon 账户健康"), QStringLiteral("Check Amazon account health")},
    {QStringLiteral("更新内容是什么"), QStringLiteral("What's new")},
    {QStringLiteral("你能做什么"), QStringLiteral("What can you do")},
};
// The Settings screen.
inline const QString kChinese = QStringLiteral("中文");
// Each language's name is written in that language, so either one is recognisable whatever the
// interface is set to.
inline const QString kEnglish = QStringLiteral("English");
inline const QString kMirrorURL = QStringLiteral("Mirror URL");
inline const QString kToken = QStringLiteral("Token");
inline const QString kBridgePortPlaceholder = QStringLiteral("43117");
inline const QString kLocalModelPortPlaceholder = QStringLiteral("18080");
// These key names are kept in upper case with underscores exactly as they stand and are not
// translated in either language.
inline const QString kTencentSecretId = QStringLiteral("TENCENT_SECRET_ID");
inline const QString kTencentSecretKey = QStringLiteral("TENCENT_SECRET_KEY");
inline const QString kBaiduAppId = QStringLiteral("BAIDU_TRANSLATE_APPID");
inline const QString kBaiduSecret = QStringLiteral("BAIDU_TRANSLATE_SECRET");
inline const QString kGoogleCloudKey = QStringLiteral("GOOGLE_CLOUD_API_KEY");

// The setup page, in Chinese only. What it says holds on this system whatever the state of the
// model: built in are the store, the listing files and the checks; the seller adds llama-server
// for the built-in model (or an own API key) and Node.js with the task projects for the scripts.
inline const QString kSetupWelcome = QStringLiteral("欢迎使用 Zadodeduv");
inline const QString kSetupEdition = QStringLiteral("Zadodeduv — 商品库、上架文件和检查均已内置");
inline const QString kSetupNoDatabase = QStringLiteral("无需安装数据库");
inline const QString kSetupNoDatabaseNote = QStringLiteral("本地数据自动存储在应用程序支持目录中（SQLite，零配置）。");
inline const QString kSetupNodeScripts = QStringLiteral("采集和发布脚本需要 Node.js");
inline const QString kSetupNodeScriptsNote = QStringLiteral(
    "任务页面运行任务项目中的 Node.js 脚本；Node.js 和任务项目需另行安装，项目放在 ~/projects/zadodeduv。");
inline const QString kSetupModel = QStringLiteral("本地 AI：需要 llama-server 或您自己的 API Key");
inline const QString kSetupModelNote =
    QStringLiteral("内置模型在首次使用时下载，由放入程序 resources 文件夹的 llama-server 运行（不随程序提供）；"
                   "也可在 \"设置\" 中填写 API Key。");
inline const QString kSetupFinish = QStringLiteral("完成 ✓");
// This note and kSetupReadyNote quote the names of other screens and sections inside escaped
// double quotes, so renaming those leaves these texts out of step.
inline const QString kSetupAdvanced = QStringLiteral("高级 / 管道模式 (开发者)");
inline const QString kSetupAdvancedNote =
    QStringLiteral("如果您是 Zadodeduv 的开发者并需要使用 MySQL 管道数据库, 请在 \"设置\" 中展开 "
                   "\"高级 — 管道数据库 (开发者)\" 并填写 MySQL 连接信息。这是开发者模式 — 普通用户无需理会。");
inline const QString kSetupReady = QStringLiteral("可以开始了！");
inline const QString kSetupReadyNote = QStringLiteral("在左侧菜单中点击 \"对话\" 开始使用 Zadodeduv。");
inline const QString kSetupLocalDatabase = QStringLiteral("本地数据库");
inline const QString kSetupChatModel = QStringLiteral("对话模型");
inline const QString kSetupChatModelNote =
    QStringLiteral("内置模型需要 llama-server（不随程序提供）；没有它时，请在 \"设置\" 中填写您自己的 API Key。");
inline const QString kSetupChangeSettings = QStringLiteral("更改设置");
inline const QString kSetupChangeSettingsNote =
    QStringLiteral("API Key、服务商、模型和开发者的管道数据库可以随时在 \"设置\" 中更改。");

// The chat's model bar and its popover.
inline const QString kChipSeparator = QStringLiteral("·");
inline const QString kBuiltInFallbackTitle = QStringLiteral("本地 LLM");
// Three values: with the lead from kOwnKeyCurrentLead, provider "acme" and model "m1", fill gives
// "Current: acme · m1" under the English interface.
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
// Two values: fill with "120" and "15" gives a description starting "120 test cases" and naming 15
// negative cases.
inline const QString kBenchDescription =
    QStringLiteral("%1 test cases — covers platformGo (orders/listings/shipping/etc), databaseCount, postListings, "
                   "and %2 negative cases. Press Ctrl+R to run.");          // all cases, cases without a match
// With 45 of 50 cases passing, fill with "45", "50" and "90" gives "45/50 passed (90%)"; the
// percentage comes in already worked out, and the final % is literal.
inline const QString kBenchPassRate = QStringLiteral("%1/%2 passed (%3%)"); // passed, all, percentage
// One value, the milliseconds as a string: "840" gives "total: 840 ms".
inline const QString kBenchTotal = QStringLiteral("total: %1 ms");
inline const QString kBenchPassedMark = QStringLiteral("✅");
inline const QString kBenchFailedMark = QStringLiteral("❌");
// This text counts microseconds, while kBenchTotal counts milliseconds, so the two units must not
// be swapped when filling.
inline const QString kBenchDetail = QStringLiteral("expected: %1 · got: %2 · %3 µs"); // labels, microseconds
inline const QString kBenchNoMatch = QStringLiteral("(no match)");

// The English labels of the built-in task scripts and their options, by Chinese label.
const QHash<QString, QString> &taskLabelsEN();

// Every text above, in this order (both forms of each pair), and the English task labels.
const QStringList &all();

// The text with its "%1" (and "%2") replaced by the values as they stand.
QString fill(const QString &text, const QString &value);
// The two-value form: for kSelfHostedRunSubtitle, a framework "Shopify" and a store "Main Shop"
// give "Shopify · Main Shop".
QString fill(const QString &text, const QString &first, const QString &second);
// The three-value form, for the only texts here with a %3: kOwnKeyCurrent, kBenchPassRate and
// kBenchDetail.
QString fill(const QString &text, const QString &first, const QString &second, const QString &third);

} // namespace FixedTexts
} // namespace zd
