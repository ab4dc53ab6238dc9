/*
 * Reads the extension's reply results into typed records. Each read first requires an object at
 * `path`. It then reads members with the strict json helpers, which throw DecodingError naming the
 * member below `path`; for a list element that gives names such as "result[1].tabId". Required
 * members throw when missing, null or of the wrong type. Optional ones become empty when missing
 * or null but still throw on a wrong type, so a single bad member fails the whole record. Members
 * the code does not read are ignored.
 */
#include "bridge/RpcResults.h"

#include "bridge/RecordJson.h"

namespace zd::inchrome {

using namespace json;

Tab Tab::read(const QJsonValue &value, const QString &path)
{
    const QJsonObject o = requireObject(value, path);
    Tab tab;
    // tabId is the only required member; a tab with just {"tabId": 7} reads with all other fields
    // empty.
    tab.tabId = requireInteger(o, QStringLiteral("tabId"), path);
    tab.url = optionalString(o, QStringLiteral("url"), path);
    tab.title = optionalString(o, QStringLiteral("title"), path);
    tab.active = optionalBool(o, QStringLiteral("active"), path);
    tab.windowId = optionalInteger(o, QStringLiteral("windowId"), path);
    return tab;
}

SnapshotResult SnapshotResult::read(const QJsonValue &value, const QString &path)
{
    // Brace initialisation fills the record's single field. A reply of {} throws for the missing
    // "snapshot" member.
    return {requireString(requireObject(value, path), QStringLiteral("snapshot"), path)};
}

ClickResult ClickResult::read(const QJsonValue &value, const QString &path)
{
    return {requireString(requireObject(value, path), QStringLiteral("clicked"), path)};
}

OpenUrlResult OpenUrlResult::read(const QJsonValue &value, const QString &path)
{
    const QJsonObject o = requireObject(value, path);
    OpenUrlResult result;
    // Only tabId is required, so the caller can always address the tab that was opened.
    result.tabId = requireInteger(o, QStringLiteral("tabId"), path);
    result.url = optionalString(o, QStringLiteral("url"), path);
    result.title = optionalString(o, QStringLiteral("title"), path);
    return result;
}

TypeResult TypeResult::read(const QJsonValue &value, const QString &path)
{
    const QJsonObject o = requireObject(value, path);
    TypeResult result;
    result.typed = requireString(o, QStringLiteral("typed"), path);
    // length must be an integer, so a fractional number or a string here fails the record.
    result.length = requireInteger(o, QStringLiteral("length"), path);
    return result;
}

EvalResult EvalResult::read(const QJsonValue &value, const QString &path)
{
    // requirePresent accepts null but not a missing key. {"value": null} therefore reads, and
    // anyValue turns it into the empty string, while {} throws.
    return {anyValue(requirePresent(requireObject(value, path), QStringLiteral("value"), path))};
}

SnapshotBlob SnapshotBlob::read(const QJsonValue &value, const QString &path)
{
    const QJsonObject o = requireObject(value, path);
    SnapshotBlob blob;
    // Every member is optional, so an empty object gives an all-empty blob.
    blob.title = optionalString(o, QStringLiteral("title"), path);
    blob.url = optionalString(o, QStringLiteral("url"), path);
    blob.dialogOpen = optionalBool(o, QStringLiteral("dialogOpen"), path);
    blob.dialogText = optionalString(o, QStringLiteral("dialogText"), path);
    blob.pageTextHead = optionalString(o, QStringLiteral("pageTextHead"), path);
    return blob;
}

namespace {

// The snapshot taken after an action, when the reply holds one.
std::optional<SnapshotBlob> readAfterSnapshot(const QJsonObject &o, const QString &path)
{
    const QString key = QStringLiteral("afterSnapshot");
    const QJsonValue v = o.value(key);
    // A missing or null member is treated as no snapshot. Any other value goes to
    // SnapshotBlob::read, which throws unless it is an object.
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // Errors inside the blob are reported at memberPath(path, "afterSnapshot"), so they name the
    // nested member rather than the outer result.
    return SnapshotBlob::read(v, memberPath(path, key));
}

} // namespace

ClickByTextResult ClickByTextResult::read(const QJsonValue &value, const QString &path)
{
    const QJsonObject o = requireObject(value, path);
    ClickByTextResult result;
    result.clicked = requireString(o, QStringLiteral("clicked"), path);
    // clicked and matchCount are required; afterSnapshot alone may be absent.
    result.matchCount = requireInteger(o, QStringLiteral("matchCount"), path);
    result.afterSnapshot = readAfterSnapshot(o, path);
    return result;
}

FillSubmitResult FillSubmitResult::read(const QJsonValue &value, const QString &path)
{
    const QJsonObject o = requireObject(value, path);
    FillSubmitResult result;
    // Every member here is optional, so {} reads as an all-empty result.
    result.valueSet = optionalString(o, QStringLiteral("valueSet"), path);
    result.clickedLabel = optionalString(o, QStringLiteral("clickedLabel"), path);
    result.submitCandidates = optionalInteger(o, QStringLiteral("submitCandidates"), path);
    result.afterSnapshot = readAfterSnapshot(o, path);
    return result;
}

ComputerResult ComputerResult::read(const QJsonValue &value, const QString &path)
{
    const QJsonObject o = requireObject(value, path);
    ComputerResult result;
    result.ok = optionalBool(o, QStringLiteral("ok"), path);
    result.action = optionalString(o, QStringLiteral("action"), path);
    result.result = optionalString(o, QStringLiteral("result"), path);
    // coordinate is read as a list of numbers. Its length is not checked, so it may hold other
    // than two entries.
    result.coordinate = optionalNumberList(o, QStringLiteral("coordinate"), path);
    result.scroll_direction = optionalString(o, QStringLiteral("scroll_direction"), path);
    result.scroll_amount = optionalInteger(o, QStringLiteral("scroll_amount"), path);
    result.screenshot = optionalString(o, QStringLiteral("screenshot"), path);
    result.mimeType = optionalString(o, QStringLiteral("mimeType"), path);
    result.tabContext = optionalString(o, QStringLiteral("tabContext"), path);
    return result;
}

} // namespace zd::inchrome
