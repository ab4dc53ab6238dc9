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

// Every text above, in this order.
const QStringList &all();

// The text with its "%1" (and "%2") replaced by the values as they stand.
QString fill(const QString &text, const QString &value);
QString fill(const QString &text, const QString &first, const QString &second);

} // namespace FixedTexts
} // namespace zd
