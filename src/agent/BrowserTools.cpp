/*
 * Implements the agent's browser tools: each takes the shared services, the parsed arguments and
 * the call, and returns one text answer, which addBrowserTools registers under a tool name. Most
 * tools work through the Chrome extension client in services.chrome; they first check the
 * connection in one of three ways (always poll, reuse a good last poll, or poll only before any
 * health is known) and then act on the tab kept per conversation in call.tabs. Navigation and the
 * computer tool store that tab, and the interaction tools refuse to run without one. Client
 * exceptions are caught and returned as answer text.
 */
#include "agent/BrowserTools.h"

#include "agent/ScreenshotMarker.h"
#include "bridge/InChromeClient.h"
#include "bridge/InChromePageScripts.h"
#include "bridge/PlatformHosts.h"
#include "bridge/PlatformSteps.h"
#include "core/Error.h"
#include "core/text/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPointF>
#include <QUrl>

#include <algorithm>

namespace zd {

namespace {

using inchrome::SnapshotBlob;
using inchrome::Tab;

// Shared by browser_read and, through connectedTab, by browser_click, browser_type and browser_js.
const QString kNotConnected = QStringLiteral(
    "Error: Zadodeduv in Chrome extension not connected. Check that the extension is running in your browser.");
const QString kNoActiveTab = QStringLiteral("Error: No active tab. Use browser_go first.");

QString errorText(const std::exception &e)
{
    // Every caught client failure is reported in this single "Error: " form.
    return QStringLiteral("Error: ") + userText(e);
}

std::optional<qint64> rememberedTab(const ToolCall &call)
{
    // Tabs are kept per conversation id, so two conversations never drive each other's tab.
    return call.tabs.tab(call.conversationId);
}

void remember(const ToolCall &call, qint64 tabId)
{
    // Overwrites whatever tab the conversation had before.
    call.tabs.setTab(call.conversationId, tabId);
}

// One fresh poll; whether the extension is connected after it (a stopped poll publishes
// nothing, so the last poll answers).
bool connectedAfterRefresh(const BrowserToolServices &services, const ToolCall &call)
{
    try {
        // A failed or stopped poll is ignored; the answer is whatever connection state the client
        // holds afterwards.
        services.chrome->refreshHealth(call.stop);
    } catch (const std::exception &) {
    }
    return services.chrome->isExtensionConnected();
}

// The last poll when it saw the extension, else one fresh poll.
bool connected(const BrowserToolServices &services, const ToolCall &call)
{
    return platform_steps::extensionReady(*services.chrome, call.stop);
}

// Polls only when no poll has succeeded yet, so the first use after launch does not depend on
// the poll loop having run.
bool connectedOnceHealthKnown(const BrowserToolServices &services, const ToolCall &call)
{
    // No health yet means no poll has succeeded; after the first success this only reads the
    // stored state.
    if (!services.chrome->health())
        return connectedAfterRefresh(services, call);
    return services.chrome->isExtensionConnected();
}

// The page description; a stopped read gives the description of nothing.
QString readPage(const BrowserToolServices &services, qint64 tabId, const ToolCall &call)
{
    try {
        return services.chrome->readPage(tabId, call.stop);
    } catch (const std::exception &) {
        // A description built from no URL and no title, so callers always get page-shaped text.
        return InChromePageScripts::describePage(std::nullopt, std::nullopt);
    }
}

// The page's action menu, or the empty text when it cannot be had.
QString extractActionMenu(const BrowserToolServices &services, qint64 tabId, const ToolCall &call)
{
    try {
        // Runs the action-menu script in the tab and formats its result; any failure gives an
        // empty text, so the answer simply lacks a menu.
        return InChromePageScripts::describeActionMenu(
            services.chrome->eval(tabId, InChromePageScripts::actionMenu(), call.stop));
    } catch (const std::exception &) {
        return {};
    }
}

// ---- Navigation and reading ----

QString browserStatus(const BrowserToolServices &services, const ToolArgs &, const ToolCall &call)
{
    // Always polls afresh, because this tool exists to diagnose the connection; the answer is
    // three key=value lines, with "nil" when the conversation has no tab.
    const bool isConnected = connectedAfterRefresh(services, call);
    const std::optional<qint64> tab = rememberedTab(call);
    return QStringLiteral("browser_status diagnostic=") + services.chrome->diagnosticSummary() +
           QStringLiteral("\nisExtensionConnected=") +
           (isConnected ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral("\ninChromeTabId=") +
           (tab ? QString::number(*tab) : QStringLiteral("nil"));
}

// The desktop would also open files, launchers and other schemes' handlers: only web addresses
// with a host are handed over.
QString openUrl(const BrowserToolServices &services, const ToolArgs &args, const ToolCall &)
{
    const std::optional<QString> url = args.text(QStringLiteral("url"));
    if (!url)
        return QStringLiteral("Error: Invalid URL");
    const QUrl parsed(*url);
    const QString scheme = parsed.scheme();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        parsed.host().isEmpty())
        return QStringLiteral("Error: Invalid URL");
    // Uses the desktop opener and not the extension, so this tool needs no connection check.
    services.opener.open(parsed);
    return QStringLiteral("Opened ") + *url + QStringLiteral(" in default browser.");
}

// A navigation tool's answer when no extension is there to navigate.
QString blocked(const char *tool, const BrowserToolServices &services)
{
    // Carries the diagnostic summary so the model can report why navigation was refused.
    return QLatin1String(tool) + QStringLiteral(" blocked reason=extension_not_connected diagnostic=") +
           services.chrome->diagnosticSummary() +
           QStringLiteral(" — 请检查 Zadodeduv in Chrome 扩展是否已在浏览器中连接。勿开启 Puppeteer。");
}

// The seller dashboard of the platform named exactly so, or nothing.
std::optional<QString> dashboardUrl(const QString &platform)
{
    // Comparison is exact and case-sensitive: "eBay" or " ebay" yield nothing.
    if (platform == QLatin1String("ebay"))
        return PlatformHosts::https(PlatformHosts::kEbayWeb, QStringLiteral("/sh/lst/active"));
    if (platform == QLatin1String("etsy"))
        return PlatformHosts::https(PlatformHosts::kEtsyWeb, QStringLiteral("/your/shops/me/dashboard"));
    if (platform == QLatin1String("amazon"))
        return PlatformHosts::https(PlatformHosts::kAmazonSellerCentral, QStringLiteral("/home"));
    if (platform == QLatin1String("aliexpress"))
        return PlatformHosts::https(PlatformHosts::kAliExpressSellerCenter,
                                    QStringLiteral("/m_apps/productManage/list-manage?channelId=") +
                                        PlatformHosts::aeStoreChannelId());
    if (platform == QLatin1String("1688"))
        return PlatformHosts::https(PlatformHosts::k1688Login, QStringLiteral("/member/signin.htm"));
    return std::nullopt;
}

// Opens the address in the conversation's tab (the bridge retries without it when it has
// closed), remembers the tab it opened in and lets the page render. Nothing, with the error's
// text in `failure`, when the open failed.
std::optional<inchrome::OpenUrlResult> navigate(const BrowserToolServices &services, const QString &url,
                                                const ToolCall &call, QString &failure)
{
    try {
        // The remembered tab is passed so navigation reuses it; with none, the bridge opens a new
        // tab.
        inchrome::OpenUrlResult opened = services.chrome->openUrl(url, rememberedTab(call), call.stop);
        // Stores the tab the bridge reports, which differs from the remembered one when that tab
        // had closed.
        remember(call, opened.tabId);
        // Waits services.pageWait (1500 ms in standard()) before any read, and honours call.stop.
        platform_steps::pause(services.pageWait, call.stop);
        return opened;
    } catch (const std::exception &e) {
        failure = userText(e);
        return std::nullopt;
    }
}

QString browserLogin(const BrowserToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    // Arguments are checked before the connection, so bad input gets an answer without a poll.
    const std::optional<QString> platform = args.text(QStringLiteral("platform"));
    if (!platform)
        return QStringLiteral("Error: Missing platform");
    const std::optional<QString> dashboard = dashboardUrl(*platform);
    if (!dashboard)
        return QStringLiteral("Error: Unknown platform '") + *platform +
               QStringLiteral("'. Use: ebay, etsy, amazon, aliexpress, 1688");
    if (!connectedAfterRefresh(services, call))
        return blocked("browser_login", services);

    QString failure;
    const std::optional<inchrome::OpenUrlResult> opened = navigate(services, *dashboard, call, failure);
    if (!opened)
        return QStringLiteral("browser_login error platform=") + *platform + QStringLiteral(" reason=") + failure +
               QStringLiteral(" — call browser_status to diagnose.");
    const QString page = readPage(services, opened->tabId, call);
    // Falls back to the dashboard address when the bridge reports no URL.
    return QStringLiteral("browser_login ok platform=") + *platform + QStringLiteral(" tabId=") +
           QString::number(opened->tabId) + QStringLiteral(" url=") + opened->url.value_or(*dashboard) +
           QStringLiteral(" title=") + opened->title.value_or(QString()) + QStringLiteral("\n\n") + page;
}

QString browserGo(const BrowserToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const std::optional<QString> url = args.text(QStringLiteral("url"));
    if (!url)
        return QStringLiteral("Error: Missing url");
    if (!connectedAfterRefresh(services, call))
        return blocked("browser_go", services);

    QString failure;
    const std::optional<inchrome::OpenUrlResult> opened = navigate(services, *url, call, failure);
    if (!opened)
        return QStringLiteral("browser_go error=") + failure +
               QStringLiteral(" — call browser_status then retry; do NOT ask user to operate manually.");
    // The menu is read before the page text; it is empty when the script fails.
    const QString menu = extractActionMenu(services, opened->tabId, call);
    const QString page = readPage(services, opened->tabId, call);
    return QStringLiteral("browser_go ok url=") + opened->url.value_or(*url) + QStringLiteral(" title=") +
           opened->title.value_or(QString()) + QStringLiteral(" tabId=") + QString::number(opened->tabId) + menu +
           QStringLiteral("\n\n") + page;
}

QString browserRead(const BrowserToolServices &services, const ToolArgs &, const ToolCall &call)
{
    if (!connected(services, call))
        return kNotConnected;
    // A remembered tab is read directly, with no listing.
    if (const std::optional<qint64> tab = rememberedTab(call))
        return readPage(services, *tab, call);

    QList<Tab> tabs;
    try {
        tabs = services.chrome->listOpenTabs(std::nullopt, call.stop);
    } catch (const std::exception &e) {
        return errorText(e);
    }
    if (tabs.isEmpty())
        return QStringLiteral("Error: No open tabs found. Use browser_go to navigate first.");
    // Prefers the active tab, else the first listed one.
    const auto active = std::find_if(tabs.cbegin(), tabs.cend(), [](const Tab &t) { return t.active.value_or(false); });
    const qint64 picked = active != tabs.cend() ? active->tabId : tabs.first().tabId;
    // Remembering the picked tab lets later click, type and js calls run without browser_go.
    remember(call, picked);
    return readPage(services, picked, call);
}

QString listOpenTabs(const BrowserToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    if (!connected(services, call))
        return QStringLiteral("Error: Zadodeduv in Chrome extension is not connected.");
    const std::optional<QString> filter = args.text(QStringLiteral("url_contains"));
    QList<Tab> tabs;
    try {
        // The url_contains filter is passed to the extension, which does the matching.
        tabs = services.chrome->listOpenTabs(filter, call.stop);
    } catch (const std::exception &e) {
        return errorText(e);
    }
    if (tabs.isEmpty())
        return QStringLiteral("No open tabs found") +
               (filter ? QStringLiteral(" matching '") + *filter + QLatin1Char('\'') : QString()) + QLatin1Char('.');
    QStringList entries;
    for (const Tab &tab : tabs)
        entries << QStringLiteral("tabId: ") + QString::number(tab.tabId) +
                       (tab.active.value_or(false) ? QStringLiteral(" [ACTIVE]") : QString()) +
                       QStringLiteral("\n  title: ") + tab.title.value_or(QStringLiteral("(no title)")) +
                       QStringLiteral("\n  url: ") + tab.url.value_or(QStringLiteral("(no url)"));
    return QStringLiteral("Open tabs (") + QString::number(tabs.size()) + QStringLiteral("):\n\n") +
           entries.join(QStringLiteral("\n\n"));
}

// ---- Interaction ----

enum class Action { Click, Submit };

// What the extension found on the page after a click or a submit, so the model need not guess
// whether it worked; nothing without a snapshot.
QString pageState(const std::optional<SnapshotBlob> &after, Action action)
{
    // The click and submit forms differ only in wording and in the length of the text head.
    if (!after)
        return {};
    const bool click = action == Action::Click;
    QString block = click ? QStringLiteral("\n\n--- post-click page state (ground truth) ---")
                          : QStringLiteral("\n\n--- post-submit page state (ground truth) ---");
    if (after->url)
        block += QStringLiteral("\nURL: ") + *after->url;
    if (after->title)
        block += QStringLiteral("\nTitle: ") + *after->title;
    // For a submit, a dialog still open suggests failure, and its text is added when not empty.
    if (after->dialogOpen.value_or(false)) {
        block += click ? QStringLiteral("\nDialog still open: YES")
                       : QStringLiteral("\nDialog still open: YES — submit likely did not succeed");
        if (after->dialogText && !after->dialogText->isEmpty())
            block += QStringLiteral("\nDialog content: ") + *after->dialogText;
    } else {
        block += click ? QStringLiteral("\nDialog still open: no")
                       : QStringLiteral("\nDialog still open: no (submit closed the modal)");
    }
    if (after->pageTextHead && !after->pageTextHead->isEmpty())
        block += QStringLiteral("\nPage text head: ") + text::graphemePrefix(*after->pageTextHead, click ? 300 : 400);
    return block;
}

// Where browser_click, browser_type and browser_js begin: the connection, then the remembered
// tab. The tab, or the answer that ends the tool.
struct TabCheck {
    // Empty exactly when refusal holds the answer to return: not connected, or connected with no
    // remembered tab.
    std::optional<qint64> tab;
    QString refusal;
};

// The connection is checked before the tab, so a disconnected extension is reported even when a
// tab is remembered.
TabCheck connectedTab(const BrowserToolServices &services, const ToolCall &call)
{
    if (!connected(services, call))
        return {std::nullopt, kNotConnected};
    const std::optional<qint64> tab = rememberedTab(call);
    return {tab, tab ? QString() : kNoActiveTab};
}

QString browserClick(const BrowserToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const TabCheck check = connectedTab(services, call);
    if (!check.tab)
        return check.refusal;
    // A selector takes precedence over text when both are given.
    const std::optional<QString> selector = args.text(QStringLiteral("selector"));
    const std::optional<QString> text = args.text(QStringLiteral("text"));
    try {
        if (selector) {
            services.chrome->click(*check.tab, *selector, call.stop);
            return QStringLiteral("Clicked ") + *selector;
        }
        if (!text)
            return QStringLiteral("Error: Provide selector or text");
        const inchrome::ClickByTextResult result =
            services.chrome->clickByText(*check.tab, *text, args.text(QStringLiteral("tag")),
                                         args.integer(QStringLiteral("nth")), std::nullopt, call.stop);
        QString answer = QStringLiteral("Clicked '") + result.clicked + QLatin1Char('\'');
        // The note tells the model which of several matches was chosen.
        if (result.matchCount >= 2)
            answer += QStringLiteral(" (") + QString::number(result.matchCount) +
                      QStringLiteral(" matches — picked shortest)");
        if (result.afterSnapshot && result.afterSnapshot->title)
            answer += QStringLiteral("\nPage after click: ") + *result.afterSnapshot->title;
        return answer;
    } catch (const std::exception &e) {
        return errorText(e);
    }
}

QString browserClickByText(const BrowserToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    // Unlike browser_click, an empty text is refused here.
    const std::optional<QString> text = args.text(QStringLiteral("text"));
    if (!text || text->isEmpty())
        return QStringLiteral("Error: Missing text");
    // The cheaper check: no poll at all once any poll has succeeded.
    if (!connectedOnceHealthKnown(services, call))
        return QStringLiteral("Error: Zadodeduv in Chrome extension is not connected — cannot click by text. Ensure "
                              "the extension is installed and the popup shows 'ON'.");
    const std::optional<qint64> tab = rememberedTab(call);
    if (!tab)
        return kNoActiveTab;
    inchrome::ClickByTextResult result;
    try {
        result = services.chrome->clickByText(*tab, *text, args.text(QStringLiteral("tag")),
                                              args.integer(QStringLiteral("nth")), std::nullopt, call.stop);
    } catch (const std::exception &e) {
        return errorText(e);
    }
    // Example: a count of 1 gives "(1 match found)", a count of 3 gives "(3 matches found)",
    // followed by the post-click state block.
    return QStringLiteral("Clicked \"") + result.clicked + QStringLiteral("\" (") + QString::number(result.matchCount) +
           QStringLiteral(" match") + (result.matchCount == 1 ? QString() : QStringLiteral("es")) +
           QStringLiteral(" found)") + pageState(result.afterSnapshot, Action::Click);
}

// The first of the keys that holds a text.
std::optional<QString> firstText(const ToolArgs &args, const QString &key, const QString &otherKey)
{
    // The first key wins even when it holds an empty text.
    const std::optional<QString> value = args.text(key);
    return value ? value : args.text(otherKey);
}

QString browserFillSubmit(const BrowserToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const std::optional<QString> value = args.text(QStringLiteral("value"));
    if (!value)
        return QStringLiteral("Error: Missing value");
    if (!connectedOnceHealthKnown(services, call))
        return QStringLiteral("Error: Zadodeduv in Chrome extension is not connected.");
    const std::optional<qint64> tab = rememberedTab(call);
    if (!tab)
        return kNoActiveTab;
    const std::optional<QString> selector = args.text(QStringLiteral("selector"));
    // Accepts both camelCase and snake_case argument spellings.
    const std::optional<QString> label = firstText(args, QStringLiteral("nearLabel"), QStringLiteral("near_label"));
    const std::optional<QString> submitText =
        firstText(args, QStringLiteral("submitText"), QStringLiteral("submit_text"));
    // A submit text is optional; the input must be locatable by selector or label.
    if (!selector && !label)
        return QStringLiteral("Error: Provide selector or nearLabel to locate the input.");
    inchrome::FillSubmitResult result;
    try {
        result = services.chrome->fillSubmit(*tab, selector, label, *value, submitText, std::nullopt, call.stop);
    } catch (const std::exception &e) {
        return errorText(e);
    }
    QString answer = QStringLiteral("fill_submit completed.");
    if (result.valueSet)
        answer += QStringLiteral("\nValue set: \"") + *result.valueSet + QLatin1Char('"');
    if (result.clickedLabel)
        answer += QStringLiteral("\nClicked submit: \"") + *result.clickedLabel + QLatin1Char('"');
    return answer + pageState(result.afterSnapshot, Action::Submit);
}

QString browserType(const BrowserToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const TabCheck check = connectedTab(services, call);
    if (!check.tab)
        return check.refusal;
    const std::optional<QString> selector = args.text(QStringLiteral("selector"));
    const std::optional<QString> text = args.text(QStringLiteral("text"));
    if (!selector || !text)
        return QStringLiteral("Error: Missing selector or text");
    try {
        // Pressing submit after typing is off unless the argument is true.
        services.chrome->type(*check.tab, *selector, *text, args.boolean(QStringLiteral("submit")).value_or(false),
                              call.stop);
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return QStringLiteral("Typed into ") + *selector;
}

QString browserJs(const BrowserToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const TabCheck check = connectedTab(services, call);
    if (!check.tab)
        return check.refusal;
    const std::optional<QString> code = args.text(QStringLiteral("code"));
    if (!code)
        return QStringLiteral("Error: Missing code");
    try {
        // The eval result is turned into text by renderScriptValue.
        return renderScriptValue(services.chrome->eval(*check.tab, *code, call.stop));
    } catch (const std::exception &e) {
        return errorText(e);
    }
}

// ---- computer ----

// The first tab a pixel action can work in: the active one unless it is a browser page, else
// any tab that is neither a browser nor an extension page.
std::optional<qint64> usableTab(const QList<Tab> &tabs)
{
    // Compares the URL prefix; a tab with no URL counts as an empty one, so it passes both tests.
    const auto startsWith = [](const Tab &tab, const char *prefix) {
        return tab.url.value_or(QString()).startsWith(QLatin1String(prefix));
    };
    for (const Tab &tab : tabs)
        if (tab.active.value_or(false) && !startsWith(tab, "chrome://"))
            return tab.tabId;
    for (const Tab &tab : tabs)
        if (!startsWith(tab, "chrome://") && !startsWith(tab, "chrome-extension://"))
            return tab.tabId;
    return std::nullopt;
}

// A point from a list of at least two values (each a number, else 0); nothing otherwise.
std::optional<QPointF> pointArgument(const ToolArgs &args, const QString &key)
{
    // Example: [120, "a", 5] gives (120, 0), since values beyond the second are ignored; [3] or a
    // missing key gives nothing.
    const std::optional<QJsonArray> list = args.list(key);
    if (!list || list->size() < 2)
        return std::nullopt;
    const auto number = [](const QJsonValue &value) { return value.isDouble() ? value.toDouble() : 0.0; };
    return QPointF(number(list->at(0)), number(list->at(1)));
}

QString computer(const BrowserToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const std::optional<QString> action = args.text(QStringLiteral("action"));
    if (!action)
        return QStringLiteral("Error: computer requires `action` (screenshot, left_click, type, scroll, key, ...).");
    if (!connected(services, call))
        return QStringLiteral(
            "Error: Zadodeduv in Chrome extension is not connected. Open the extension popup and sign in.");

    // Tab precedence: an explicit tabId argument, then the remembered tab, then the first usable
    // tab from a fresh listing.
    std::optional<qint64> tab = args.integer(QStringLiteral("tabId"));
    if (!tab)
        tab = rememberedTab(call);
    if (!tab) {
        try {
            // A failed listing leaves no tab, which ends in the error below.
            tab = usableTab(services.chrome->listOpenTabs(std::nullopt, call.stop));
        } catch (const std::exception &) {
        }
    }
    if (!tab)
        return QStringLiteral("Error: no usable Chrome tab found. Open any non-chrome:// tab first, or call "
                              "browser_go(url) to navigate to one.");

    inchrome::ComputerResult result;
    try {
        result = services.chrome->computer(*tab, *action, pointArgument(args, QStringLiteral("coordinate")),
                                           pointArgument(args, QStringLiteral("end_coordinate")),
                                           args.text(QStringLiteral("text")), args.text(QStringLiteral("key")),
                                           args.text(QStringLiteral("scroll_direction")),
                                           args.integer(QStringLiteral("scroll_amount")), call.stop);
    } catch (const std::exception &e) {
        return errorText(e);
    }
    // Stored only after the action succeeds, so an explicit tabId becomes the conversation's tab
    // from then on.
    remember(call, *tab);

    // A screenshot whose marker comes out empty falls through to the plain result text.
    if (*action == QLatin1String("screenshot") && result.screenshot) {
        const QString marker = screenshotMarker(*result.screenshot, result.mimeType.value_or(QString()));
        if (!marker.isEmpty())
            return marker + QLatin1Char('\n') + result.tabContext.value_or(QString());
    }
    // Without a result text, e.g. "Done (action: scroll)".
    return result.result.value_or(QStringLiteral("Done (action: ") + *action + QLatin1Char(')'));
}

} // namespace

QString renderScriptValue(const QVariant &value)
{
    // A plain string is returned without JSON quotes.
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    const QJsonValue json = QJsonValue::fromVariant(value);
    // Values that JSON cannot hold fall back to the variant's own text form.
    if (json.isUndefined())
        return value.toString();
    // Wrapped in an array, since a document holds no bare value, and unwrapped again.
    const QByteArray wrapped = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
    // Strips the wrapping brackets: {"a":1} becomes [{"a":1}] and then {"a":1} again; 3.5 becomes
    // "3.5".
    QString written = QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
    // Outside strings JSON has no "/", so every one is inside a string, where "\/" means "/".
    return written.replace(QLatin1Char('/'), QStringLiteral("\\/"));
}

BrowserToolServices BrowserToolServices::standard()
{
    // The shared client, the default desktop opener and a 1500 ms wait after each navigation.
    return {&InChromeClient::shared(), UrlOpener(), std::chrono::milliseconds(1500)};
}

void addBrowserTools(ToolTable &table, BrowserToolServices services)
{
    // The services are moved into the group, and all twelve tools below share them.
    table.addGroup(std::move(services), {{"browser_status", browserStatus},
                                         {"open_url", openUrl},
                                         {"browser_login", browserLogin},
                                         {"browser_go", browserGo},
                                         {"browser_read", browserRead},
                                         {"list_open_tabs", listOpenTabs},
                                         {"browser_click", browserClick},
                                         {"browser_click_by_text", browserClickByText},
                                         {"browser_fill_submit", browserFillSubmit},
                                         {"browser_type", browserType},
                                         {"browser_js", browserJs},
                                         {"computer", computer}});
}

} // namespace zd
