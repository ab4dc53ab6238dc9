/*
 * Helpers for the seller-center code: finding the seller's tabs by strict host match, reading the
 * store channel id from a tab address, telling data sheets from helper sheets, fetching linked
 * files within size and idle limits, cancellable waits, and a per-run temporary folder.
 * sellerCenterTabs asks the bridge by host, then keeps only tabs that pass isSellerCenterTab,
 * whatever the bridge matched.
 */
#include "listings/aliexpress/AeSellerCenter.h"

#include "bridge/InChromeClient.h"
#include "bridge/PlatformHosts.h"
#include "bridge/PlatformSteps.h"
#include "core/Error.h"
#include "core/net/HttpClient.h"

#include <QDir>
#include <QUrl>

namespace zd::ae_seller_center {

QString host()
{
    return QString::fromLatin1(PlatformHosts::kAliExpressSellerCenter);
}

bool isSellerCenterTab(const inchrome::Tab &tab)
{
    if (!tab.url)
        return false;
    // StrictMode leaves a malformed address invalid rather than repairing it, so such a tab is
    // rejected.
    const QUrl url(*tab.url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return false;
    const QString tabHost = url.host(); // lower-cased by QUrl
    const QString sellerCenter = host();
    // The leading dot in the suffix check means "a.h" passes for host "h", but "ah", which only
    // ends in the same letters, does not.
    return tabHost == sellerCenter || tabHost.endsWith(QLatin1Char('.') + sellerCenter);
}

QList<inchrome::Tab> sellerCenterTabs(InChromeClient &chrome, std::stop_token stop)
{
    QList<inchrome::Tab> tabs = chrome.listOpenTabs(host(), stop);
    tabs.removeIf([](const inchrome::Tab &tab) { return !isSellerCenterTab(tab); });
    return tabs;
}

QString channelIdOf(const inchrome::Tab &tab)
{
    if (!tab.url)
        return {};
    const QUrl url(*tab.url, QUrl::StrictMode);
    if (!url.isValid() || !url.hasQuery())
        return {};
    // Items in address order, split on "&" and "=" before decoding, "+" kept as it is.
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray &item : query.split('&')) {
        const qsizetype equals = item.indexOf('=');
        const QByteArray name = equals < 0 ? item : item.left(equals);
        // Names are compared after decoding, so "channel%49d" matches too. The first match wins:
        // "?channelId=a%20b&channelId=c" gives "a b".
        if (QUrl::fromPercentEncoding(name) != QLatin1String("channelId"))
            continue;
        // A bare "channelId" with no "=" ends the search with an empty id; later items are not
        // looked at.
        return equals < 0 ? QString() : QUrl::fromPercentEncoding(item.mid(equals + 1));
    }
    return {};
}

bool isDataSheet(const QString &sheetName)
{
    // toUpper makes "index" and "Index" count as the index sheet, while "_hide" is matched
    // case-sensitively.
    return !sheetName.endsWith(QLatin1String("_hide")) && sheetName.toUpper() != QLatin1String("INDEX");
}

HttpResponse download(const QString &url, const DownloadLimits &limits, std::stop_token stop)
{
    HttpRequest request;
    request.url = url;
    request.timeout = limits.idleTimeout;
    request.maxBytes = limits.maxBytes;
    return HttpClient::send(request, stop);
}

void wait(std::chrono::milliseconds duration, std::stop_token stop)
{
    platform_steps::pause(duration, stop);
    // The check after the pause raises the stop, so a caller that waits in a loop ends there.
    throwIfCancelled(stop);
}

// QTemporaryDir replaces the XXXXXX with a unique string, so runs with the same prefix get
// separate folders.
RunFolder::RunFolder(const QString &prefix) : dir_(QDir::tempPath() + QLatin1Char('/') + prefix + QStringLiteral("-XXXXXX"))
{
    // A folder that cannot be made is reported here, before any path from file() points into it.
    if (!dir_.isValid())
        throw Error(QStringLiteral("File"), 0,
                    QStringLiteral("cannot create a private temporary folder: ") + dir_.errorString());
}

QString RunFolder::file(const QString &name) const
{
    return dir_.filePath(name);
}

} // namespace zd::ae_seller_center
