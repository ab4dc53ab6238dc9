/*
 * Holds helpers shared by the platform step code: an interruptible pause, an extension check and a
 * script evaluation that each turn an exception into a plain failure, and a telemetry fallback. It
 * also holds the keyword matching that maps free text to a platform or task. Matching runs on
 * text::lower of the input and returns the first table entry whose keyword appears anywhere in it,
 * so table order decides ties.
 */
#include "bridge/PlatformKnowledge.h"

#include "bridge/InChromeClient.h"
#include "bridge/PlatformSteps.h"
#include "core/telemetry/Telemetry.h"
#include "core/text/Text.h"

#include <QJsonValue>

#include <condition_variable>
#include <mutex>

namespace zd {

namespace platform_steps {

// Waits on a local condition variable whose predicate is never true, so it returns only when the
// duration elapses or stop is requested. Zero or negative durations return at once.
void pause(std::chrono::milliseconds duration, std::stop_token stop)
{
    if (duration <= std::chrono::milliseconds::zero())
        return;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, duration, [] { return false; });
}

bool extensionReady(InChromeClient &chrome, std::stop_token stop)
{
    try {
        return chrome.confirmExtensionConnected(stop);
    } catch (const std::exception &) {
        return false; // stopped while polling
    }
}

// Any std::exception gives nullopt, which keeps a failed evaluation apart from a result that is
// JSON null.
std::optional<QJsonValue> evaluate(InChromeClient &chrome, qint64 tabId, const QString &expression,
                                   std::stop_token stop)
{
    try {
        return QJsonValue::fromVariant(chrome.eval(tabId, expression, stop));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// A null pointer selects the shared instance.
Telemetry &telemetryOf(Telemetry *given)
{
    return given ? *given : Telemetry::shared();
}

} // namespace platform_steps

std::optional<Platform> PlatformKnowledge::parsePlatform(const QString &text)
{
    // The first listed word found as a substring wins, so text naming two platforms, such as
    // "amazon or ebay", gives ebay.
    static const std::pair<const char *, Platform> tests[] = {
        {"ebay", Platform::ebay},
        {"amazon", Platform::amazon},
        {"亚马逊", Platform::amazon},
        {"etsy", Platform::etsy},
        {"aliexpress", Platform::aliexpress},
        {"速卖通", Platform::aliexpress},
        {"ae", Platform::aliexpress},
        {"1688", Platform::p1688},
    };
    const QString lowered = text::lower(text);
    for (const auto &[word, platform] : tests)
        if (lowered.contains(QString::fromUtf8(word)))
            return platform;
    return std::nullopt;
}

PlatformTask PlatformKnowledge::parseTask(const QString &text)
{
    struct Group {
        std::initializer_list<const char *> keywords;
        PlatformTask task;
    };
    // The first group with a contained keyword wins, so specific phrases sit above general ones:
    // "document upload" reaches restrictions before "upload" can claim it, and "上传结果" reaches
    // reports before "上传" does.
    static const Group groups[] = {
        {{"order", "订单"}, PlatformTask::orders},
        {{"ship", "物流", "发货"}, PlatformTask::shipping},
        {{"上传结果"}, PlatformTask::reports},
        {{"document upload"}, PlatformTask::restrictions},
        {{"upload", "上传", "import"}, PlatformTask::upload},
        {{"listing", "在售", "inventory", "库存"}, PlatformTask::listings},
        {{"message", "消息", "inbox"}, PlatformTask::messages},
        {{"violation", "违规", "penalty", "处罚"}, PlatformTask::violations},
        {{"report", "batch", "批次"}, PlatformTask::reports},
        {{"restrict", "限制", "mc011", "购买凭证"}, PlatformTask::restrictions},
        {{"analytic", "数据", "统计"}, PlatformTask::analytics},
        {{"return", "退款", "退货"}, PlatformTask::returns},
        {{"feedback", "评价", "review"}, PlatformTask::feedback},
    };
    const QString lowered = text::lower(text);
    for (const Group &group : groups)
        for (const char *keyword : group.keywords)
            if (lowered.contains(QString::fromUtf8(keyword)))
                return group.task;
    // Text matching no keyword, including empty text, falls back to orders.
    return PlatformTask::orders;
}

bool PlatformKnowledge::sharePlatformBrand(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    for (const char *brand : {"ebay", "amazon", "etsy", "aliexpress", "1688", "taobao"})
        if (a.contains(QLatin1String(brand)) && b.contains(QLatin1String(brand)))
            return true;
    return false;
}

} // namespace zd
