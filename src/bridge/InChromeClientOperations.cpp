// The browser operations of InChromeClient: typed wrappers over call().
#include "bridge/InChromeClient.h"

#include "bridge/InChromePageScripts.h"
#include "bridge/RpcMethods.h"

#include <future>

namespace zd {

using namespace inchrome;

namespace {

// Turns a point into the two-number list [x, y] that the request carries; for example
// QPointF(12.5, 40) becomes [12.5, 40]. An absent point stays absent rather than becoming [0, 0].
std::optional<QList<double>> pointList(const std::optional<QPointF> &point)
{
    if (!point)
        return std::nullopt;
    return QList<double>{point->x(), point->y()};
}

} // namespace

// Retries at most once. Only an RpcFailed error, for a call that named a tab, whose message
// isStaleTabError() accepts, leads to the retry; every other error is rethrown unchanged.
OpenUrlResult InChromeClient::openUrl(const QString &url, std::optional<qint64> tabId, std::stop_token stop) const
{
    try {
        return call<OpenUrlResult>(RpcMethods::kOpenUrl, OpenUrlParams{url, tabId}, stop);
    } catch (const InChromeError &e) {
        // A tab that was closed (or whose frame went away) since the caller chose it: let the
        // extension choose, once.
        if (e.errorCase() != InChromeError::Case::RpcFailed || !tabId || !isStaleTabError(e.message()))
            throw;
    }
    // Reached only after the stale-tab case. For example, tab 42 was closed, so this call goes out
    // without a tab and the extension picks one. Any error here propagates, so no third call is
    // made.
    return call<OpenUrlResult>(RpcMethods::kOpenUrl, OpenUrlParams{url, std::nullopt}, stop);
}

QString InChromeClient::readPage(qint64 tabId, std::stop_token stop) const
{
    // Both calls go out at once; the extension gets them together.
    std::future<QString> snapshotCall = std::async(std::launch::async, [this, tabId, stop] {
        return call<SnapshotResult>(RpcMethods::kSnapshot, SnapshotParams{tabId}, stop).snapshot;
    });
    std::optional<QVariant> summary;
    try {
        summary =
            call<EvalResult>(RpcMethods::kEval, EvalParams{tabId, InChromePageScripts::pageSummary()}, stop).value;
    } catch (const Cancelled &) {
        snapshotCall.wait();
        throw;
    } catch (const std::exception &) {
        // No summary: its parts stay empty.
    }
    std::optional<QString> snapshot;
    // get() rethrows whatever the snapshot thread threw. Cancellation still propagates, while any
    // other failure leaves `snapshot` empty.
    try {
        snapshot = snapshotCall.get();
    } catch (const Cancelled &) {
        throw;
    } catch (const std::exception &) {
        // Shown as "(snapshot unavailable)".
    }
    // Either part may be empty here; describePage() builds the text from whatever was obtained.
    return InChromePageScripts::describePage(summary, snapshot);
}

QList<Tab> InChromeClient::listOpenTabs(const std::optional<QString> &urlContains, std::stop_token stop) const
{
    return call<QList<Tab>>(RpcMethods::kListOpenTabs, UrlContainsParams{urlContains}, stop);
}

void InChromeClient::click(qint64 tabId, const QString &selector, std::stop_token stop) const
{
    // The click result is discarded. Only the errors call() throws reach the caller.
    call<ClickResult>(RpcMethods::kClick, ClickParams{tabId, selector}, stop);
}

ClickByTextResult InChromeClient::clickByText(qint64 tabId, const QString &text, const std::optional<QString> &tag,
                                              std::optional<qint64> nth, const std::optional<QString> &frameUrlContains,
                                              std::stop_token stop) const
{
    return call<ClickByTextResult>(RpcMethods::kClickByText, ClickByTextParams{tabId, text, tag, nth, frameUrlContains},
                                   stop);
}

FillSubmitResult InChromeClient::fillSubmit(qint64 tabId, const std::optional<QString> &selector,
                                            const std::optional<QString> &nearLabel, const QString &value,
                                            const std::optional<QString> &submitText,
                                            const std::optional<QString> &submitTag, std::stop_token stop) const
{
    return call<FillSubmitResult>(RpcMethods::kFillSubmit,
                                  FillSubmitParams{tabId, selector, nearLabel, value, submitText, submitTag}, stop);
}

void InChromeClient::type(qint64 tabId, const QString &selector, const QString &text, bool submit,
                          std::stop_token stop) const
{
    call<TypeResult>(RpcMethods::kType, TypeParams{tabId, selector, text, submit}, stop);
}

QVariant InChromeClient::eval(qint64 tabId, const QString &expression, std::stop_token stop) const
{
    return call<EvalResult>(RpcMethods::kEval, EvalParams{tabId, expression}, stop).value;
}

ComputerResult InChromeClient::computer(qint64 tabId, const QString &action, std::optional<QPointF> coordinate,
                                        std::optional<QPointF> endCoordinate, const std::optional<QString> &text,
                                        const std::optional<QString> &key,
                                        const std::optional<QString> &scrollDirection,
                                        std::optional<qint64> scrollAmount, std::stop_token stop) const
{
    // Fills every field from the arguments; the optional ones stay empty when the caller gave
    // nothing. The point fields go through pointList().
    ComputerAction request;
    request.tabId = tabId;
    request.action = action;
    request.coordinate = pointList(coordinate);
    request.end_coordinate = pointList(endCoordinate);
    request.text = text;
    request.key = key;
    request.scroll_direction = scrollDirection;
    request.scroll_amount = scrollAmount;
    return call<ComputerResult>(RpcMethods::kComputer, request, stop);
}

InChromeClient::Screenshot InChromeClient::screenshot(qint64 tabId, std::stop_token stop) const
{
    // Only the tab and the action are set; every other field of the request keeps its default.
    ComputerAction request;
    request.tabId = tabId;
    request.action = QStringLiteral("screenshot");
    const ComputerResult result = call<ComputerResult>(RpcMethods::kComputer, request, stop);
    // A successful reply with no image throws a plain zd::Error rather than an InChromeError, so
    // handlers that catch only InChromeError do not see it.
    if (!result.screenshot)
        throw Error(QStringLiteral("InChromeClient"), 1, QStringLiteral("screenshot returned no data"));
    // A missing tab description or image type becomes an empty string.
    return {*result.screenshot, result.tabContext.value_or(QString()), result.mimeType.value_or(QString())};
}

} // namespace zd
