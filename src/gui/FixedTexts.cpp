#include "gui/FixedTexts.h"

namespace zd::FixedTexts {

const QStringList &all()
{
    static const QStringList texts{
        kProgramName,
        kEbay,
        kEtsy,
        kAmazon,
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
        kSetupNoNode,
        kSetupNoNodeNote,
        kSetupAIBuiltIn,
        kSetupAIBuiltInNote,
        kSetupFinish,
        kSetupAdvanced,
        kSetupAdvancedNote,
        kSetupReady,
        kSetupReadyNote,
        kSetupLocalDatabase,
        kSetupLocalAI,
        kSetupLocalAINote,
        kSetupChangeSettings,
        kSetupChangeSettingsNote,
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
