#pragma once

#include "bridge/Platform.h"

#include <QString>

#include <chrono>
#include <optional>
#include <stop_token>

namespace zd {

class InChromeClient;
class Telemetry;

// What a back-office shortcut answers: its text (for the chat, or the model; a failure begins
// with "Error: ", an answer the user must act on with "DIRECT_ANSWER:") and the browser tab it
// worked in, which the caller keeps as the conversation's tab (none when it failed before a page
// opened).
struct PlatformOutcome {
    QString result;
    std::optional<qint64> tabId;
};

// The fixed waits for the pages, and where the page run's probe records go.
struct PlatformShortcutOptions {
    std::chrono::milliseconds pageWait{2500};          // page run: after each page opening
    std::chrono::milliseconds loginPageWait{2000};     // login: after the sign-in page opened
    std::chrono::milliseconds loginContinueWait{1500}; // login, eBay and Amazon: after "Continue"
    std::chrono::milliseconds loginSubmitWait{3000};   // login: after the sign-in click
    std::chrono::milliseconds uploadPageWait{3500};    // upload: after the upload page opened
    std::chrono::milliseconds uploadDoneWait{2000};    // upload: after the page script succeeded
    Telemetry *telemetry = nullptr;                    // none: Telemetry::shared()
};

// The marketplaces' back offices in the seller's own Chrome, through the bridge client: the
// free-text parsers of the chat's tools, the page run (open a known page, read it, describe it),
// the seller login from the task projects' .env files and the listing-file upload.
//
// The shortcuts block (bridge calls and fixed waits for the pages): call them from worker
// threads. They never throw. `stop` ends a fixed wait early and the shortcut goes on; a bridge
// call made after the stop fails like any other failure of its step.
class PlatformKnowledge {
public:
    PlatformKnowledge() = delete;

    using Options = PlatformShortcutOptions;

    // The platform the text names (lower-cased, first substring test wins: "ebay", "amazon",
    // "亚马逊", "etsy", "aliexpress", "速卖通", "ae", "1688"), or nothing.
    static std::optional<Platform> parsePlatform(const QString &text);
    // The task the text names by keyword (orders, shipping, reports, restrictions, upload,
    // listings, messages, violations, analytics, returns, feedback); orders when none matches.
    static PlatformTask parseTask(const QString &text);

    // Whether two lower-cased host names belong to one marketplace: equal, or both containing
    // the same brand word ("ebay", "amazon", "etsy", "aliexpress", "1688", "taobao").
    static bool sharePlatformBrand(const QString &a, const QString &b);

    // Opens the pair's page (in the current tab when there is one), waits for it, stops at a
    // sign-in wall, runs the page's data script and the snapshot, writes one extractor probe to
    // the turn log and describes the page. The AliExpress store channel id is taken from an open
    // seller-center tab, or the parameter is dropped; a reused tab that landed on another
    // marketplace is replaced by a new one.
    static PlatformOutcome run(Platform platform, PlatformTask task, InChromeClient &chrome,
                               std::optional<qint64> currentTabId, std::stop_token stop = {},
                               const Options &options = {});

    // Opens the platform's sign-in page and fills it with the account of the platform's task
    // project (<installDir>/<project>/.env); presses the sign-in button. Before typing, the
    // page's address must be https on the sign-in host or a host of the same marketplace.
    // Says nothing about whether the sign-in worked.
    static PlatformOutcome sellerLogin(Platform platform, InChromeClient &chrome, std::optional<qint64> currentTabId,
                                       const QString &installDir, std::stop_token stop = {},
                                       const Options &options = {});

    // Hands a listing file (a regular file under ~/Downloads/Zadodeduv or the install directory,
    // under 8 MiB) to the eBay or Amazon bulk-upload page: the file travels as Base64 inside the
    // page script that attaches it to the page's file input.
    static PlatformOutcome uploadCSV(Platform platform, const QString &filePath, InChromeClient &chrome,
                                     std::optional<qint64> currentTabId, std::stop_token stop = {},
                                     const Options &options = {});

    // Files of this size or more are not uploaded.
    static constexpr qint64 kUploadLimit = 8 * 1024 * 1024;
};

} // namespace zd
