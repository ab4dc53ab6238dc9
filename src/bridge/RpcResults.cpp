#include "bridge/RpcResults.h"

#include "bridge/RecordJson.h"

namespace zd::inchrome {

Tab Tab::read(const QJsonValue &value)
{
    const RecordReader r(value, QStringLiteral("Tab"));
    Tab tab;
    tab.tabId = r.requiredInt(QStringLiteral("tabId"));
    tab.url = r.optionalString(QStringLiteral("url"));
    tab.title = r.optionalString(QStringLiteral("title"));
    tab.active = r.optionalBool(QStringLiteral("active"));
    tab.windowId = r.optionalInt(QStringLiteral("windowId"));
    return tab;
}

SnapshotResult SnapshotResult::read(const QJsonValue &value)
{
    const RecordReader r(value, QStringLiteral("SnapshotResult"));
    return {r.requiredString(QStringLiteral("snapshot"))};
}

ClickResult ClickResult::read(const QJsonValue &value)
{
    const RecordReader r(value, QStringLiteral("ClickResult"));
    return {r.requiredString(QStringLiteral("clicked"))};
}

OpenUrlResult OpenUrlResult::read(const QJsonValue &value)
{
    const RecordReader r(value, QStringLiteral("OpenUrlResult"));
    OpenUrlResult result;
    result.tabId = r.requiredInt(QStringLiteral("tabId"));
    result.url = r.optionalString(QStringLiteral("url"));
    result.title = r.optionalString(QStringLiteral("title"));
    return result;
}

TypeResult TypeResult::read(const QJsonValue &value)
{
    const RecordReader r(value, QStringLiteral("TypeResult"));
    TypeResult result;
    result.typed = r.requiredString(QStringLiteral("typed"));
    result.length = r.requiredInt(QStringLiteral("length"));
    return result;
}

EvalResult EvalResult::read(const QJsonValue &value)
{
    const RecordReader r(value, QStringLiteral("EvalResult"));
    return {anyValue(r.requiredPresent(QStringLiteral("value")))};
}

SnapshotBlob SnapshotBlob::read(const QJsonValue &value)
{
    const RecordReader r(value, QStringLiteral("SnapshotBlob"));
    SnapshotBlob blob;
    blob.title = r.optionalString(QStringLiteral("title"));
    blob.url = r.optionalString(QStringLiteral("url"));
    blob.dialogOpen = r.optionalBool(QStringLiteral("dialogOpen"));
    blob.dialogText = r.optionalString(QStringLiteral("dialogText"));
    blob.pageTextHead = r.optionalString(QStringLiteral("pageTextHead"));
    return blob;
}

ClickByTextResult ClickByTextResult::read(const QJsonValue &value)
{
    const RecordReader r(value, QStringLiteral("ClickByTextResult"));
    ClickByTextResult result;
    result.clicked = r.requiredString(QStringLiteral("clicked"));
    result.matchCount = r.requiredInt(QStringLiteral("matchCount"));
    result.afterSnapshot = r.optionalRecord<SnapshotBlob>(QStringLiteral("afterSnapshot"));
    return result;
}

FillSubmitResult FillSubmitResult::read(const QJsonValue &value)
{
    const RecordReader r(value, QStringLiteral("FillSubmitResult"));
    FillSubmitResult result;
    result.valueSet = r.optionalString(QStringLiteral("valueSet"));
    result.clickedLabel = r.optionalString(QStringLiteral("clickedLabel"));
    result.submitCandidates = r.optionalInt(QStringLiteral("submitCandidates"));
    result.afterSnapshot = r.optionalRecord<SnapshotBlob>(QStringLiteral("afterSnapshot"));
    return result;
}

ComputerResult ComputerResult::read(const QJsonValue &value)
{
    const RecordReader r(value, QStringLiteral("ComputerResult"));
    ComputerResult result;
    result.ok = r.optionalBool(QStringLiteral("ok"));
    result.action = r.optionalString(QStringLiteral("action"));
    result.result = r.optionalString(QStringLiteral("result"));
    result.coordinate = r.optionalCoordinate(QStringLiteral("coordinate"));
    result.scroll_direction = r.optionalString(QStringLiteral("scroll_direction"));
    result.scroll_amount = r.optionalInt(QStringLiteral("scroll_amount"));
    result.screenshot = r.optionalString(QStringLiteral("screenshot"));
    result.mimeType = r.optionalString(QStringLiteral("mimeType"));
    result.tabContext = r.optionalString(QStringLiteral("tabContext"));
    return result;
}

} // namespace zd::inchrome
