/*
 * Registers three chat tools that drive marketplace back-office shortcuts through the Chrome
 * bridge. Each tool parses its platform argument, turns down cases that cannot run from this
 * machine, refreshes the bridge's health, and then hands the conversation's remembered tab to a
 * PlatformKnowledge shortcut. finish stores the tab that the shortcut reports as the
 * conversation's tab and tries to append a screenshot of it. The tab memory in call.tabs carries
 * over between calls, so one conversation keeps working in the same tab. A bad argument and a
 * missing extension come back as text beginning with "Error:".
 */
#include "agent/PlatformTools.h"

#include "agent/ScreenshotMarker.h"
#include "bridge/InChromeClient.h"

namespace zd {

namespace {

// The marketplace the "platform" argument names (any text the parser knows), or nothing.
std::optional<Platform> platformArgument(const ToolArgs &args)
{
    const std::optional<QString> text = args.text(QStringLiteral("platform"));
    // An absent argument and one the parser does not know both give nothing, so each tool reports
    // a single error for the two cases.
    return text ? PlatformKnowledge::parsePlatform(*text) : std::nullopt;
}

// Refreshes the bridge's health; whether the extension is connected after it.
bool connectedAfterRefresh(const PlatformToolServices &services, const ToolCall &call)
{
    try {
        services.chrome->refreshHealth(call.stop);
    } catch (const std::exception &) {
        return false; // stopped while polling
    }
    // Read after the refresh, so it reflects the poll that was just made.
    return services.chrome->isExtensionConnected();
}

// The shortcut's text; with its tab remembered and a screenshot of the tab it leaves (or of
// the remembered one) appended when one can be taken.
QString finish(const PlatformToolServices &services, const ToolCall &call, const PlatformOutcome &outcome)
{
    // The tab is remembered before the screenshot is tried, so it is kept even when the screenshot
    // fails.
    if (outcome.tabId)
        call.tabs.setTab(call.conversationId, *outcome.tabId);
    // When the shortcut names no tab, the tab remembered earlier is captured; with neither, only
    // the text is returned.
    const std::optional<qint64> tab = outcome.tabId ? outcome.tabId : call.tabs.tab(call.conversationId);
    if (!tab)
        return outcome.result;
    try {
        const InChromeClient::Screenshot shot = services.chrome->screenshot(*tab, call.stop);
        const QString marker = screenshotMarker(shot.data, shot.mimeType);
        // An empty marker means no image is added, and the shortcut's text is returned alone.
        if (marker.isEmpty())
            return outcome.result;
        return outcome.result + QStringLiteral("\n\n") + marker + QLatin1Char('\n') + shot.context;
    } catch (const std::exception &) {
        return outcome.result;
    }
}

QString platformGo(const PlatformToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const std::optional<Platform> platform = platformArgument(args);
    if (!platform)
        return QStringLiteral("Error: Missing or unknown platform. Use: ebay, amazon, etsy, aliexpress, 1688");
    // A missing task argument defaults to "orders".
    const PlatformTask task =
        PlatformKnowledge::parseTask(args.text(QStringLiteral("task")).value_or(QStringLiteral("orders")));
    // Checked before the bridge is polled, so this answer comes even when the extension is
    // offline.
    if (*platform == Platform::p1688)
        return QStringLiteral("Error: 1688 网站只能从中国大陆境内的机器访问，这台电脑打不开 1688 后台页面。"
                              "请通过 SSH 登录中国大陆的那台机器，在那里运行相关的 1688 任务。");
    if (!connectedAfterRefresh(services, call))
        return QStringLiteral("Error: Zadodeduv in Chrome extension not connected. Please ensure it is installed and "
                              "shows connected status.");
    // The tab handed to the shortcut is the one remembered before this call; finish then replaces
    // it with the tab the outcome names, if any.
    return finish(services, call,
                  PlatformKnowledge::run(*platform, task, *services.chrome, call.tabs.tab(call.conversationId),
                                         call.stop, services.options));
}

QString sellerLogin(const PlatformToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const std::optional<Platform> platform = platformArgument(args);
    if (!platform)
        return QStringLiteral("Error: Missing or unknown platform");
    if (*platform == Platform::p1688)
        return QStringLiteral("Error: 1688 登录只能在中国大陆境内的机器上完成，这台电脑无法登录 1688。");
    if (!connectedAfterRefresh(services, call))
        return QStringLiteral("Error: Zadodeduv in Chrome extension not connected.");
    return finish(services, call,
                  PlatformKnowledge::sellerLogin(*platform, *services.chrome, call.tabs.tab(call.conversationId),
                                                 call.installDir(), call.stop, services.options));
}

QString platformUploadCsv(const PlatformToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const std::optional<Platform> platform = platformArgument(args);
    if (!platform)
        return QStringLiteral("Error: Missing or unknown platform (use ebay or amazon)");
    const QString path = args.text(QStringLiteral("file_path")).value_or(QString());
    // An absent file_path and an empty one give the same error; whether the file exists is not
    // checked here.
    if (path.isEmpty())
        return QStringLiteral("Error: Missing file_path — provide the absolute path to the CSV/TSV file.");
    if (!connectedAfterRefresh(services, call))
        return QStringLiteral("Error: Zadodeduv in Chrome extension not connected.");
    return finish(services, call,
                  PlatformKnowledge::uploadCSV(*platform, path, *services.chrome, call.tabs.tab(call.conversationId),
                                               call.stop, services.options));
}

} // namespace

PlatformToolServices PlatformToolServices::standard()
{
    // The shortcut options start from their defaults.
    return {&InChromeClient::shared(), {}};
}

void addPlatformTools(ToolTable &table, PlatformToolServices services)
{
    // The three entries use the services value moved in here and map the tool names the model
    // calls to the handlers above.
    table.addGroup(
        std::move(services),
        {{"platform_go", platformGo}, {"seller_login", sellerLogin}, {"platform_upload_csv", platformUploadCsv}});
}

} // namespace zd
