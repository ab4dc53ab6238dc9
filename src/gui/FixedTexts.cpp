/*
 * Gathers the program's fixed interface texts into one list, holds English labels for Chinese task
 * and option names, and fills numbered placeholders into texts. all() builds its list once on
 * first call from the single-string constants. A second static then adds both halves of each
 * bilingual pair, the chat suggestions and the English task labels. taskLabelsEN is called from
 * inside that build, so it must never call back into all(). All three fill overloads hand their
 * values to one single-pass substitution.
 */
#include "gui/FixedTexts.h"

namespace zd::FixedTexts {

const QStringList &all()
{
    // Built once, on the first call. C++ initializes a function-local static exactly once, even
    // with concurrent callers.
    static const QStringList texts{
        kProgramName,
        kEbay,
        kEtsy,
        kAmazon,
        kAliExpress,
        kShopify,
        kSelfHosted,
        kContinueWithPartner,
        kPartnerOffer,
        kNoPartnerAccount,
        kVersionLine,
        kVersionTooltip,
        kTotalProducts,
        kStoreQueryFailed,
        kBridgeCardTitle,
        kBridgeVersion,
        kExtensionConnected,
        kExtensionConnectedFor,
        kDaemonWithoutExtension,
        kDaemonNotRunning,
        kDaemonStarting,
        kCopyToken,
        kCopied,
        kPlatform,
        kCategoryPlaceholder,
        kMinMargin,
        kRefresh,
        kSearchPlaceholder,
        kSort,
        kMarginDesc,
        kOrdersDesc,
        kPriceAsc,
        kPriceDesc,
        kCounter,
        kCounterTooltip,
        kLoadFailed,
        kCatalogRetry,
        kEmptyTitle,
        kEmptyNote,
        kNoMatches,
        kNoMatchesNote,
        kClearSearch,
        kAliExpressMark,
        kEbayMark,
        kEtsyMark,
        kAmazonMark,
        kShopifyMark,
        kSelfHostedMark,
        kMargin,
        kPrice,
        kCost,
        kSold,
        kThousandsSold,
        kClaim,
        kTakenByOther,
        kPendingImport,
        kImported,
        kRelease,
        kReleaseTitle,
        kReleaseMessage,
        kReleaseConfirm,
        kReleaseKeep,
        kNotTaken,
        kTakenOn,
        kBadgeTaken,
        kBadgeFree,
        kPipelinePricing,
        kPipelineCategories,
        kPipelineBrands,
        kPipelinePlatforms,
        kPipelineTaskDefaults,
        kPipelineAboutPricing,
        kPipelineAboutCategories,
        kPipelineAboutBrands,
        kPipelineAboutPlatforms,
        kPipelineAboutTaskDefaults,
        kPipelineMarkup,
        kPipelinePriceRange,
        kPipelineLowest,
        kPipelineHighest,
        kPipelineMarkupPlaceholder,
        kPipelineLowestPlaceholder,
        kPipelineHighestPlaceholder,
        kPipelineTimes,
        kPipelineAliExpressPlatform,
        kPipelineSearchCategories,
        kPipelineBrandSafe,
        kPipelineBrandPlaceholder,
        kPipelineAddBrand,
        kPipelineNoBrands,
        kPipelineComingSoon,
        kPipelineSave,
        kPipelineSaved,
        kStopRun,
        kRunFinished,
        kRowFinished,
        kStepArrow,
        kStepNumber,
        kCancel,
        kAdd,
        kDescription,
        kAddCustomTaskTitle,
        kTaskName,
        kTaskNameExample,
        kTaskDescriptionExample,
        kScriptPath,
        kScriptPathExample,
        kProjectCaption,
        kProjectPicker,
        kRequiredMark,
        kRequired,
        kCreatePipelineTitle,
        kPipelineName,
        kPipelineNameExample,
        kPipelineDescriptionExample,
        kPipelineSteps,
        kNoStepsYet,
        kAddStepPicker,
        kChooseTask,
        kCreate,
        kSelfHostedSectionTitle,
        kSelfHostedSectionCaption,
        kSelfHostedNoStores,
        kSelfHostedAddStore,
        kSelfHostedComingSoon,
        kSelfHostedTest,
        kSelfHostedTestHelp,
        kSelfHostedPush,
        kSelfHostedPushHelp,
        kSelfHostedRemoveHelp,
        kSelfHostedRemoveMessage,
        kSelfHostedRemove,
        kSelfHostedCancel,
        kSelfHostedFramework,
        kSelfHostedFrameworkPicker,
        kSelfHostedComingSoonEntry,
        kSelfHostedComingSoonWarning,
        kSelfHostedStore,
        kSelfHostedStoreNamePlaceholder,
        kSelfHostedApiToken,
        kSelfHostedTokenPlaceholder,
        kSelfHostedHowToGetToken,
        kSelfHostedApiVersion,
        kSelfHostedApiVersionPlaceholder,
        kSelfHostedApiVersionNote,
        kSelfHostedSave,
        kSelfHostedTestTitle,
        kSelfHostedPushTitle,
        kSelfHostedWaiting,
        kSelfHostedRunning,
        kSelfHostedSuccess,
        kSelfHostedClose,
        kSelfHostedUnverified,
        kSelfHostedActive,
        kSelfHostedPaused,
        kSelfHostedFailed,
        kShopifyTokenHint,
        kWooCommerceTokenHint,
        kMagento2TokenHint,
        kOpenCartTokenHint,
        kBigCommerceTokenHint,
        kShopifyStoreUrlPlaceholder,
        kSelfHostedStoreUrlPlaceholder,
        kSelfHostedRemoveTitle,
        kSelfHostedRunSubtitle,
        kSelfHostedExitStatus,
        kChatTitle,
        kMessageCount,
        kTodoProgress,
        kAttachTooltip,
        kInterruptPlaceholder,
        kHelpfulTooltip,
        kNotHelpfulTooltip,
        kChipSeparator,
        kBuiltInFallbackTitle,
        kOwnKeyCurrent,
        kBenchTitle,
        kBenchClose,
        kBenchRun,
        kBenchRunning,
        kBenchOnlyFailures,
        kBenchDescription,
        kBenchPassRate,
        kBenchTotal,
        kBenchPassedMark,
        kBenchFailedMark,
        kBenchDetail,
        kBenchNoMatch,
        // The Settings screen.
        kChinese,
        kEnglish,
        kMirrorURL,
        kToken,
        kBridgePortPlaceholder,
        kLocalModelPortPlaceholder,
        kTencentSecretId,
        kTencentSecretKey,
        kBaiduAppId,
        kBaiduSecret,
        kGoogleCloudKey,
        // The setup page.
        kSetupWelcome,
        kSetupEdition,
        kSetupNoDatabase,
        kSetupNoDatabaseNote,
        kSetupNodeScripts,
        kSetupNodeScriptsNote,
        kSetupModel,
        kSetupModelNote,
        kSetupFinish,
        kSetupAdvanced,
        kSetupAdvancedNote,
        kSetupReady,
        kSetupReadyNote,
        kSetupLocalDatabase,
        kSetupChatModel,
        kSetupChatModelNote,
        kSetupChangeSettings,
        kSetupChangeSettingsNote,
    };
    // A second static built from the first. texts is already initialized when this lambda runs,
    // because it is declared earlier in the same function.
    static const QStringList withPairs = [] {
        QStringList all = texts;
        // These pairs are listed by hand, so a pair constant appears in all() only once it is
        // named here.
        for (const Pair &pair :
             {kDaemonNotRunningHeadline, kExtensionNotConnectedHeadline, kRetry, kModelPopoverTitle, kFreeBadge,
              kBuiltInSubtitle, kOwnKeyTitle, kOwnKeySubtitle, kOwnKeyCurrentLead, kVisionNote})
            all << pair.zh << pair.en;
        // Each chat suggestion adds its Chinese text, then its English text.
        for (const Pair &pair : kChatSuggestions)
            all << pair.zh << pair.en;
        // QHash::values() has no fixed order, so the labels' positions in the list are not stable.
        // Only the English labels are added, not the Chinese keys.
        all += taskLabelsEN().values();
        return all;
    }();
    return withPairs;
}

const QHash<QString, QString> &taskLabelsEN()
{
    // Keys are the exact Chinese strings, including the blank in "eBay 导入", so a lookup must match
    // them character for character.
    static const QHash<QString, QString> labels{
        {QStringLiteral("同步品牌库"), QStringLiteral("Sync Brands")},
        {QStringLiteral("产品发现"), QStringLiteral("Product Discovery")},
        {QStringLiteral("品牌预过滤"), QStringLiteral("Brand Pre-filter")},
        {QStringLiteral("详情采集"), QStringLiteral("Scrape Details")},
        {QStringLiteral("图片检查"), QStringLiteral("Image Check")},
        {QStringLiteral("翻译转换"), QStringLiteral("Translate")},
        {QStringLiteral("数据充实"), QStringLiteral("Enrich")},
        {QStringLiteral("品牌验证"), QStringLiteral("Brand Verify")},
        {QStringLiteral("自动验证"), QStringLiteral("Auto-Verify")},
        {QStringLiteral("eBay 导入"), QStringLiteral("eBay Import")},
        {QStringLiteral("eBay 上架"), QStringLiteral("eBay List")},
        {QStringLiteral("Etsy 导入"), QStringLiteral("Etsy Import")},
        {QStringLiteral("Etsy 上架"), QStringLiteral("Etsy Publish")},
        {QStringLiteral("类目"), QStringLiteral("Category")},
        {QStringLiteral("数量"), QStringLiteral("Limit")},
        {QStringLiteral("全部蓝海"), QStringLiteral("All blue-ocean")},
        {QStringLiteral("模拟"), QStringLiteral("Dry run")},
        {QStringLiteral("产品ID"), QStringLiteral("Product ID")},
        {QStringLiteral("仅单款"), QStringLiteral("Single only")},
    };
    return labels;
}

namespace {

// One pass over the text: each "%<n>" with a value for n becomes that value, which is not
// looked at again.
QString fillValues(const QString &text, std::initializer_list<QString> values)
{
    QString out;
    // The reservation is only a starting size; substituted values can make the output longer.
    out.reserve(text.size());
    // Only the single digit after "%" counts. With two values, "%10" becomes the first value
    // followed by "0", and "%3" is kept as written.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int n = i + 1 < text.size() ? text[i + 1].digitValue() : -1;
        // A trailing "%", or one followed by a non-digit, is copied as is. Substituted values go
        // straight into out and are never rescanned, so a value holding "%2" stays literal.
        if (text[i] == QLatin1Char('%') && n >= 1 && n <= int(values.size())) {
            out += *(values.begin() + (n - 1));
            // Skips the digit just consumed.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

// Replaces each "%1" with value, and any other "%<n>" stays as written.
QString fill(const QString &text, const QString &value)
{
    return fillValues(text, {value});
}

// For example, fill("%1 of %2", "3", "10") gives "3 of 10".
QString fill(const QString &text, const QString &first, const QString &second)
{
    return fillValues(text, {first, second});
}

QString fill(const QString &text, const QString &first, const QString &second, const QString &third)
{
    return fillValues(text, {first, second, third});
}

} // namespace zd::FixedTexts
