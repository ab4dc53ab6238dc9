#pragma once

#include "bridge/RpcResults.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <stop_token>

namespace zd {

class InChromeClient;
struct HttpResponse;

// What template sync and the bulk-upload publisher share about the seller's AliExpress
// seller-center tab and the files they fetch through it.
namespace ae_seller_center {

// The seller-center host: what the tab listing asks for and what the page address uses.
QString host();

// Whether a listed tab shows the seller center: an https address on the seller-center host or
// one of its subdomains. A tab whose address merely contains the host name elsewhere does not
// count.
bool isSellerCenterTab(const inchrome::Tab &tab);

// The open tabs of the seller center, in the extension's order ("list_open_tabs" asked for the
// host, then filtered by isSellerCenterTab). Throws what the bridge call throws.
QList<inchrome::Tab> sellerCenterTabs(InChromeClient &chrome, std::stop_token stop);

// The store channel id in a tab's address: the value of the first query item named exactly
// "channelId", percent-decoded; empty for a tab without an address, an address that does not
// parse, no such item, or the item without "=".
QString channelIdOf(const inchrome::Tab &tab);

// Whether a workbook sheet holds data: not a hidden helper sheet (a name ending in "_hide",
// "global_hide" among them) and not the index sheet ("INDEX" in any case).
bool isDataSheet(const QString &sheetName);

// Limits of the downloads the seller center's links lead to (templates and import reports).
struct DownloadLimits {
    qint64 maxBytes = 50LL * 1024 * 1024;
    std::chrono::milliseconds idleTimeout{60000};
};

// One GET of `url` (http or https, redirects too, both checked by HttpClient) within the
// limits. Throws HttpError (a bad address, transport, time-out, a body over the cap) and
// zd::Cancelled.
HttpResponse download(const QString &url, const DownloadLimits &limits, std::stop_token stop);

// Waits `duration`; a stop during the wait throws zd::Cancelled.
void wait(std::chrono::milliseconds duration, std::stop_token stop);

// A private folder (0700) in the temporary folder for the fixed file names of one run, removed
// with everything in it when the run ends. Throws the "File" error when it cannot be made.
class RunFolder {
public:
    explicit RunFolder(const QString &prefix);
    QString file(const QString &name) const;

private:
    QTemporaryDir dir_;
};

} // namespace ae_seller_center

} // namespace zd
