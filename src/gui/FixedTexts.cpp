#include "gui/FixedTexts.h"

namespace zd::FixedTexts {

const QStringList &all()
{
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
        kRetry,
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
    };
    return texts;
}

namespace {

// One pass over the text: each "%<n>" with a value for n becomes that value, which is not
// looked at again.
QString fillValues(const QString &text, std::initializer_list<QString> values)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int n = i + 1 < text.size() ? text[i + 1].digitValue() : -1;
        if (text[i] == QLatin1Char('%') && n >= 1 && n <= int(values.size())) {
            out += *(values.begin() + (n - 1));
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

QString fill(const QString &text, const QString &value)
{
    return fillValues(text, {value});
}

QString fill(const QString &text, const QString &first, const QString &second)
{
    return fillValues(text, {first, second});
}

} // namespace zd::FixedTexts
