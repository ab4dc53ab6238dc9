// The back-office page run: PlatformKnowledge::run.
#include "bridge/PlatformKnowledge.h"

#include "bridge/InChromeClient.h"
#include "bridge/PlatformExtractor.h"
#include "bridge/PlatformHosts.h"
#include "bridge/PlatformPageScripts.h"
#include "bridge/PlatformSteps.h"
#include "bridge/PlatformURL.h"
#include "core/json/Json.h"
#include "core/telemetry/Telemetry.h"
#include "core/text/Text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace zd {

using namespace platform_steps;

namespace {

// Matched as written, case-sensitive, both when reading an id and when rewriting the parameter.
const QString kChannelParameter = QStringLiteral("channelId=");

// Marks of a sign-in page in the landed address (lower-cased), in test order, with the name
// the user is shown.
const QList<std::pair<QString, QString>> &loginWalls()
{
    // Markers are substrings of the whole address, not host tests, so "/ap/signin" matches on any
    // host. The first marker in this order that matches names the wall.
    static const QList<std::pair<QString, QString>> walls{
        {QStringLiteral("/ap/signin"), QStringLiteral("Amazon Seller Central")},
        {QLatin1String(PlatformHosts::kAmazonSellerCentral) + QStringLiteral("/ap/"),
         QStringLiteral("Amazon Seller Central")},
        {QLatin1String(PlatformHosts::kEbaySignIn), QStringLiteral("eBay")},
        {QLatin1String(PlatformHosts::kEtsyAuthentication), QStringLiteral("Etsy")},
        {QLatin1String(PlatformHosts::kEtsyDomain) + QStringLiteral("/signin"), QStringLiteral("Etsy")},
        {QLatin1String(PlatformHosts::kAliExpressLogin), QStringLiteral("AliExpress")},
        {QLatin1String(PlatformHosts::kTaobaoLogin), QStringLiteral("1688 / 淘宝账号")},
        {QLatin1String(PlatformHosts::k1688Login), QStringLiteral("1688")},
    };
    return walls;
}

// Words that tell the probe the page is the one asked for, though the data script found nothing.
QStringList recognitionPhrases(PlatformTask task)
{
    // Compared against the lower-cased title and page text, so the Latin phrases are lower case.
    // Tasks that fall to the default get no phrases, and their probe can only fall back on rows or
    // count hints.
    switch (task) {
    case PlatformTask::orders:
        return {QStringLiteral("order"), QStringLiteral("buyer"), QStringLiteral("manage orders"),
                QStringLiteral("订单")};
    case PlatformTask::listings:
        return {QStringLiteral("listing"), QStringLiteral("inventory"), QStringLiteral("sku"),
                QStringLiteral("active"),  QStringLiteral("库存"),      QStringLiteral("在售")};
    case PlatformTask::messages:
        return {QStringLiteral("message"), QStringLiteral("inbox"), QStringLiteral("buyer-seller"),
                QStringLiteral("消息")};
    case PlatformTask::violations:
        return {QStringLiteral("policy"), QStringLiteral("violation"), QStringLiteral("compliance"),
                QStringLiteral("notification"), QStringLiteral("违规")};
    case PlatformTask::analytics:
        return {QStringLiteral("sales"),     QStringLiteral("traffic"), QStringLiteral("business report"),
                QStringLiteral("analytics"), QStringLiteral("销量"),    QStringLiteral("数据")};
    case PlatformTask::shipping:
        return {QStringLiteral("shipping"),    QStringLiteral("unshipped"), QStringLiteral("tracking"),
                QStringLiteral("fulfillment"), QStringLiteral("发货"),      QStringLiteral("物流")};
    case PlatformTask::returns:
        return {QStringLiteral("return"), QStringLiteral("refund"), QStringLiteral("退货"), QStringLiteral("退款")};
    case PlatformTask::feedback:
        return {QStringLiteral("feedback"), QStringLiteral("rating"), QStringLiteral("review"), QStringLiteral("评价")};
    case PlatformTask::accountHealth:
        return {QStringLiteral("account health"), QStringLiteral("policy compliance"),
                QStringLiteral("account health rating"), QStringLiteral("账户状况"), QStringLiteral("健康")};
    default:
        return {};
    }
}

// The run of ASCII digits right after the first "channelId=" of the address.
QString channelIdIn(const QString &address)
{
    // Example: "…?a=1&channelId=123x" gives "123". A "channelId=" with no digits after it gives an
    // empty text, which the caller treats like no id.
    const qsizetype at = address.indexOf(kChannelParameter);
    if (at < 0)
        return QString();
    qsizetype end = at + kChannelParameter.size();
    while (end < address.size() && address.at(end) >= QLatin1Char('0') && address.at(end) <= QLatin1Char('9'))
        ++end;
    return address.mid(at + kChannelParameter.size(), end - at - kChannelParameter.size());
}

// The seller-center address with the channel id of an open seller-center tab, or without the
// parameter when no tab has one.
QString withOpenStoreChannel(QString url, const QString &defaultId, InChromeClient &chrome, std::stop_token stop)
{
    QString found;
    try {
        // Only tabs on the seller-center host are listed. The first tab whose address carries a
        // non-empty id wins and ends the loop.
        for (const inchrome::Tab &tab :
             chrome.listOpenTabs(QLatin1String(PlatformHosts::kAliExpressSellerCenter), stop))
            if (tab.url && !(found = channelIdIn(*tab.url)).isEmpty())
                break;
    } catch (const std::exception &) {
        found.clear(); // no tabs to learn from: the parameter goes
    }
    // The address from PlatformURL carries the default id, so the rewrite looks for exactly that
    // text.
    const QString parameter = kChannelParameter + defaultId;
    if (!found.isEmpty())
        return url.replace(parameter, kChannelParameter + found);
    // Order matters: for "?channelId=D&tab=x", removing "channelId=D&" first leaves "?tab=x". A
    // lone "?channelId=D" and a trailing "&channelId=D" are taken by the next two steps.
    url.remove(parameter + QLatin1Char('&'));
    url.remove(QLatin1Char('?') + parameter);
    url.remove(QLatin1Char('&') + parameter);
    return url;
}

QString hostOf(const QString &address)
{
    return text::lower(QUrl(address).host());
}

// The landed address after a wait: the tab's own location when it gives a non-empty text.
QString landedAddress(InChromeClient &chrome, qint64 tabId, const QString &fallback, std::stop_token stop)
{
    // After redirects the tab's own location can differ from what openUrl reported. An unreadable
    // or empty location keeps the fallback.
    const std::optional<QJsonValue> href = evaluate(chrome, tabId, QStringLiteral("location.href"), stop);
    return href && href->isString() && !href->toString().isEmpty() ? href->toString() : fallback;
}

QString stringOr(const QJsonObject &object, const QString &key)
{
    return json::string(object, key).value_or(QString());
}

// A list of texts only; anything else counts as empty.
QStringList textList(const QJsonObject &object, const QString &key)
{
    QStringList texts;
    // One non-text element empties the whole list: ["a", 2] gives nothing rather than ["a"].
    for (const QJsonValue &item : object.value(key).toArray()) {
        if (!item.isString())
            return {};
        texts << item.toString();
    }
    return texts;
}

// The data script's section of the answer.
QString extractionSection(const QJsonValue &structured, const QString &task)
{
    // Precedence is a string error, then non-empty text, then count. With no text and no integer
    // count the section stays empty.
    if (!structured.isObject())
        return QString();
    const QJsonObject data = structured.toObject();
    if (const std::optional<QString> error = json::string(data, QStringLiteral("error")))
        return QStringLiteral("⚠️ 页面已加载但数据解析失败: ") + *error + QLatin1Char('\n');
    if (const std::optional<QString> text = json::string(data, QStringLiteral("text")); text && !text->isEmpty())
        return QStringLiteral("页面内容:\n") + *text + QLatin1Char('\n');
    const std::optional<qint64> count = json::integer(data, QStringLiteral("count"));
    if (!count)
        return QString();
    // A zero count is stated as a valid empty result, so the model does not report it as a
    // failure.
    if (*count == 0)
        return QStringLiteral("结果: 当前没有 ") + task +
               QStringLiteral(" (0 条记录)。这是一个有效结果 — 表示该筛选条件下没有数据。\n");
    QString section = QStringLiteral("结果: 找到 ") + QString::number(*count) + QStringLiteral(" 条 ") + task +
                      QStringLiteral(":\n\n");
    // Each key's array is listed only if it holds objects only. Each list shows at most 20 items,
    // numbered from 1 and restarting for the second key, and prints only non-empty string fields.
    for (const QString &key : {QStringLiteral("orders"), QStringLiteral("listings")}) {
        const QJsonArray items = data.value(key).toArray();
        if (!data.value(key).isArray() || !json::allObjects(items))
            continue;
        for (qsizetype i = 0; i < items.size() && i < 20; ++i) {
            const QJsonObject item = items.at(i).toObject();
            QStringList fields;
            for (auto it = item.begin(); it != item.end(); ++it)
                if (it.value().isString() && !it.value().toString().isEmpty())
                    fields << it.key() + QStringLiteral(": ") + it.value().toString();
            section +=
                QString::number(i + 1) + QStringLiteral(". ") + fields.join(QStringLiteral(" | ")) + QLatin1Char('\n');
        }
    }
    return section;
}

// What the probe and the answer read of the snapshot.
struct Snapshot {
    bool present = false; // the text was a JSON object
    QString h1;
    QString pageText;
    // Zero when the snapshot gave no integer row count.
    qint64 rowCount = 0;
    QStringList rowSamples;
    QStringList countHints;
    QJsonArray matchedSelectors;
};

Snapshot readSnapshot(const std::optional<QString> &text)
{
    Snapshot snapshot;
    if (!text)
        return snapshot;
    // Anything other than a JSON object leaves present false, so the answer gets no snapshot
    // section and the probe sees empty fields.
    const std::optional<QJsonDocument> document = json::tryParse(text->toUtf8());
    if (!document || !document->isObject())
        return snapshot;
    const QJsonObject object = document->object();
    snapshot.present = true;
    snapshot.h1 = stringOr(object, QStringLiteral("h1"));
    snapshot.pageText = stringOr(object, QStringLiteral("pageText"));
    snapshot.rowCount = json::integer(object, QStringLiteral("rowCount")).value_or(0);
    snapshot.rowSamples = textList(object, QStringLiteral("rowSamples"));
    snapshot.countHints = textList(object, QStringLiteral("countHints"));
    // Kept raw. The probe reads selector names and counts from its first five entries.
    snapshot.matchedSelectors = object.value(QStringLiteral("matchedSelectors")).toArray();
    return snapshot;
}

QString snapshotSection(const Snapshot &snapshot)
{
    if (!snapshot.present)
        return QString();
    QString section = QStringLiteral("\n--- 页面实时快照 ---\n");
    if (!snapshot.h1.isEmpty())
        section += QStringLiteral("标题: ") + snapshot.h1 + QLatin1Char('\n');
    // The row count line is printed whenever a snapshot is present, even when it is zero.
    section += QStringLiteral("页面识别到的行数（订单/列表项，可能不完整 —— 平台用 shadow DOM 时也会返回 0）: ") +
               QString::number(snapshot.rowCount) + QLatin1Char('\n');
    if (!snapshot.countHints.isEmpty()) {
        section += QStringLiteral("页面数量提示（从可见文字中提取）:\n");
        for (const QString &hint : snapshot.countHints)
            section += QStringLiteral("  • ") + hint + QLatin1Char('\n');
    }
    // The note appears only when there are neither hints nor samples, so a page with counted rows
    // but no samples still gets it.
    if (snapshot.countHints.isEmpty() && snapshot.rowSamples.isEmpty())
        section += QStringLiteral("（页面没有可识别的行 — 可能是 0 条记录或加载尚未完成）\n");
    if (!snapshot.rowSamples.isEmpty()) {
        // At most eight samples are shown, numbered from 1.
        const qsizetype shown = std::min<qsizetype>(snapshot.rowSamples.size(), 8);
        section += QStringLiteral("行内容样本（前 ") + QString::number(shown) + QStringLiteral(" 条）:\n");
        for (qsizetype i = 0; i < shown; ++i)
            section += QStringLiteral("  [") + QString::number(i + 1) + QStringLiteral("] ") +
                       snapshot.rowSamples.at(i) + QLatin1Char('\n');
    }
    if (!snapshot.pageText.isEmpty()) {
        QString text = snapshot.pageText;
        // Counted in graphemes so a cut never splits a character. Text over 2000 keeps its first
        // 2000 plus an ellipsis.
        if (text::graphemeCount(text) > 2000)
            text = text::graphemePrefix(text, 2000) + QStringLiteral("…");
        section += QStringLiteral("页面文字摘录:\n") + text + QLatin1Char('\n');
    }
    return section;
}

// Whether the data script found what it looks for.
bool extractionSucceeded(const QJsonValue &structured)
{
    if (!structured.isObject())
        return false;
    const QJsonObject data = structured.toObject();
    // Any "error" key, whatever its value type, counts as failure.
    if (data.contains(QStringLiteral("error")))
        return false;
    const auto nonEmptyObjects = [&](const QString &key) {
        const QJsonValue value = data.value(key);
        return value.isArray() && !value.toArray().isEmpty() && json::allObjects(value.toArray());
    };
    const std::optional<QString> text = json::string(data, QStringLiteral("text"));
    // Success needs one of these: non-empty text, an integer count (zero included), or a non-empty
    // all-object orders or listings array. A count of 0 therefore records "ok".
    return (text && !text->isEmpty()) || json::integer(data, QStringLiteral("count")).has_value() ||
           nonEmptyObjects(QStringLiteral("orders")) || nonEmptyObjects(QStringLiteral("listings"));
}

// One extractor probe record: did the page's data script still match the marketplace's page?
void emitExtractorProbe(Telemetry &telemetry, Platform platform, PlatformTask task, const QString &landedUrl,
                        const std::optional<QJsonValue> &structured, const Snapshot &snapshot)
{
    Telemetry::ExtractorProbe probe;
    probe.platform = rawValue(platform);
    probe.task = rawValue(task);
    probe.rowCount = snapshot.rowCount;
    probe.url = landedUrl;

    QStringList candidates;
    // At most five selectors are taken. An entry without a string "sel" is skipped, and an absent
    // count prints as 0.
    for (qsizetype i = 0; i < snapshot.matchedSelectors.size() && i < 5; ++i) {
        const QJsonObject entry = snapshot.matchedSelectors.at(i).toObject();
        if (const std::optional<QString> selector = json::string(entry, QStringLiteral("sel")))
            candidates << *selector + QStringLiteral(" (") +
                              QString::number(json::integer(entry, QStringLiteral("count")).value_or(0)) +
                              QLatin1Char(')');
    }
    const QString haystack = text::lower(snapshot.h1 + QLatin1Char(' ') + snapshot.pageText);
    bool phraseMatches = false;
    for (const QString &phrase : recognitionPhrases(task))
        phraseMatches = phraseMatches || haystack.contains(phrase);

    // On "ok" the probe carries no text sample or candidate selectors, only platform, task, row
    // count and address.
    if (structured && extractionSucceeded(*structured)) {
        probe.status = QStringLiteral("ok");
    } else {
        // Without a script result, rows, a recognition phrase or a count hint still mark the page
        // as the right one. Otherwise the page is recorded as empty.
        probe.status = snapshot.rowCount >= 1 || phraseMatches || !snapshot.countHints.isEmpty()
                           ? QStringLiteral("selector-miss-fallback-ok")
                           : QStringLiteral("empty-page");
        // With a title, the sample is the title plus 220 graphemes of page text, then capped at
        // 280 in all. Without one, it is the first 280 graphemes of page text.
        const QString sample = snapshot.h1.isEmpty()
                                   ? text::graphemePrefix(snapshot.pageText, 280)
                                   : snapshot.h1 + QStringLiteral(" | ") + text::graphemePrefix(snapshot.pageText, 220);
        probe.textSample = text::graphemePrefix(sample, 280);
        probe.candidateSelectors = candidates;
    }
    telemetry.recordExtractorProbe(probe);
}

QString closingInstruction(const QString &task)
{
    // Appended last, so the model's reporting rules follow all page data in the answer.
    return QStringLiteral(
               "\n---\n任务已完成。现在请用中文向用户报告**具体结果**：\n- 如果有数据，直接说\"找到 N "
               "条...\"并列出前 1-3 条的关键信息（订单号、买家、状态等）。\n- 如果是 0 条，直接说\"当前没有 ") +
           task +
           QStringLiteral(" 记录\"（不要说\"请查看\"，因为没东西可看）。\n- "
                          "如果解析失败，告诉用户页面已打开请手动查看。\n禁止：再次调用任何工具；输出\"已成功导航，请查"
                          "看\"这类空洞的句子；用英文回复。");
}

} // namespace

// Steps: extension check, address, AliExpress channel rewrite, open, wait, read the landed
// address, possibly reopen in a new tab, login-wall check, then data script and snapshot, the
// answer and one probe. The answer shows the requested url, while the wall check and the probe use
// the landed address.
PlatformOutcome PlatformKnowledge::run(Platform platform, PlatformTask task, InChromeClient &chrome,
                                       std::optional<qint64> currentTabId, std::stop_token stop, const Options &options)
{
    const QString taskName = rawValue(task);
    const QString platformName = rawValue(platform);
    if (!extensionReady(chrome, stop))
        return {
            QStringLiteral(
                "DIRECT_ANSWER:⚠️ Zadodeduv in Chrome 扩展未连接\n\n请确认 Chrome 已打开并启用了 "
                "Zadodeduv 扩展。连接成功后聊天顶部的橙色提示会消失。\n\n再次发送相同的指令即可继续。"),
            std::nullopt};

    // The default store channel id goes into the URL builder and is reused to find and rewrite
    // that same parameter.
    const QString channelId = PlatformHosts::aeStoreChannelId();
    std::optional<QString> address = PlatformURL::url(platform, task, channelId);
    // A pair with no address ends here, before any tab is touched.
    if (!address)
        return {QStringLiteral("Error: 未知任务 ") + taskName + QStringLiteral(" for ") + platformName, std::nullopt};
    QString url = *address;
    // Only seller-center addresses that carry the parameter are rewritten, and only they cost a
    // tab listing through the bridge.
    if (url.contains(QLatin1String(PlatformHosts::kAliExpressSellerCenter)) && url.contains(kChannelParameter))
        url = withOpenStoreChannel(url, channelId, chrome, stop);

    qint64 tabId = 0;
    QString landed;
    try {
        const inchrome::OpenUrlResult opened = chrome.openUrl(url, currentTabId, stop);
        tabId = opened.tabId;
        // The address the bridge reports, or the requested one when it reports none.
        landed = opened.url.value_or(url);
    } catch (const std::exception &e) {
        return {QStringLiteral("Error: 导航到 ") + url + QStringLiteral(" 失败 — ") + userText(e), std::nullopt};
    }
    pause(options.pageWait, stop);
    landed = landedAddress(chrome, tabId, landed, stop);

    // A reused tab that ended up on another marketplace's page is left alone; the page opens anew.
    if (currentTabId) {
        const QString urlHost = hostOf(url);
        const QString landedHost = hostOf(landed);
        if (!urlHost.isEmpty() && !landedHost.isEmpty() && !sharePlatformBrand(urlHost, landedHost)) {
            try {
                const inchrome::OpenUrlResult reopened = chrome.openUrl(url, std::nullopt, stop);
                tabId = reopened.tabId;
                landed = reopened.url.value_or(landed);
                pause(options.pageWait, stop);
                landed = landedAddress(chrome, tabId, landed, stop);
            } catch (const std::exception &) {
                // The earlier tab stays.
            }
        }
    }

    const QString landedLower = text::lower(landed);
    // Checked before any script runs, so a sign-in page is never read as data. The tab is still
    // returned so the conversation keeps it.
    for (const auto &[marker, label] : loginWalls())
        if (landedLower.contains(marker))
            return {
                QStringLiteral("DIRECT_ANSWER:⚠️ 检测到 ") + label + QStringLiteral(" 登录墙\nURL: ") + landed +
                    QStringLiteral("\n\n浏览器已经打开 ") + label +
                    QStringLiteral(" 的登录页面。zadodeduv-in-chrome 扩展当前的会话已过期或尚未登录，因此无法读取 ") +
                    taskName +
                    QStringLiteral(" 数据。\n\n请在 Chrome 中手动完成登录，登录成功后再次发送相同的指令即可。"),
                tabId};

    // Both scripts run even if the first one yields nothing. The snapshot counts only when it
    // comes back as text.
    const std::optional<QJsonValue> structured =
        evaluate(chrome, tabId, PlatformExtractor::extractor(platform, task), stop);
    std::optional<QString> snapshotText;
    if (const std::optional<QJsonValue> value = evaluate(chrome, tabId, PlatformPageScripts::snapshot(), stop);
        value && value->isString())
        snapshotText = value->toString();
    const Snapshot snapshot = readSnapshot(snapshotText);

    QString result = QStringLiteral("✅ 已成功打开 ") + platformName.toUpper() + QLatin1Char(' ') + taskName.toUpper() +
                     QStringLiteral(" 页面。\nURL: ") + url + QStringLiteral("\n\n");
    // Without a data-script result there is no extraction section, but the snapshot section and
    // the probe still follow.
    if (structured)
        result += extractionSection(*structured, taskName);
    result += snapshotSection(snapshot);
    // A null telemetry in options stands for the shared one, and exactly one probe is recorded for
    // each run that gets this far.
    emitExtractorProbe(telemetryOf(options.telemetry), platform, task, landed, structured, snapshot);
    result += closingInstruction(taskName);
    return {result.trimmed(), tabId};
}

} // namespace zd
