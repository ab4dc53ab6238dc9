#include "agent/WebTools.h"

#include "agent/TodoStore.h"
#include "agent/WebText.h"
#include "bridge/BridgeFiles.h"
#include "bridge/BridgePort.h"
#include "core/Error.h"
#include "core/net/HttpClient.h"
#include "core/text/Text.h"
#include "llm/CloudFallbackBridge.h"

#include <QUrl>

namespace zd {

namespace {

// Bodies are read up to this size; a longer page is read from its start.
constexpr qsizetype kMaxBody = 10 * 1024 * 1024;
// Cap on a fetched page's text in graphemes: a 20000-grapheme page answers with its first 15000
// plus a truncation line.
constexpr qsizetype kPageChars = 15000;
constexpr qsizetype kSearchResults = 8;
constexpr qsizetype kSnippetChars = 180;

// Sent only with search requests; the fetch request sets no headers.
const QByteArray kSearchUserAgent =
    QByteArrayLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                      "Version/17.0 Safari/605.1.15");

struct Page {
    int status = 0;
    QByteArray body;
};

// One GET whose body is read up to kMaxBody bytes; a body cut there loses the bytes of a
// character the cut went through. Throws what HttpClient throws.
Page getPage(const HttpRequest &request, std::stop_token stop)
{
    // Thrown from the chunk callback to stop reading once the cap is reached, and caught below, so
    // it never leaves getPage.
    struct Full {};
    Page page;
    try {
        // The status returned by send replaces the head's status only when send finishes normally;
        // after Full, the head's status seen in the callback stays.
        page.status = HttpClient::send(request, stop, [&](const HttpResponseHead &head, QByteArrayView chunk) {
                          page.status = head.status;
                          // Only what fits is appended: with 9.5 MiB kept and a 1 MiB chunk, 512
                          // KiB is taken, the size reaches kMaxBody exactly and Full is thrown.
                          page.body.append(chunk.first(std::min(chunk.size(), kMaxBody - page.body.size())));
                          if (page.body.size() == kMaxBody)
                              throw Full();
                      }).status;
    } catch (const Full &) {
        // Drops the trailing bytes of a character split by the cap, so the kept body ends on a
        // whole character.
        page.body.truncate(text::utf8BoundaryPrefix(page.body));
    }
    return page;
}

QString webFetch(const WebToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const std::optional<QString> url = args.text(QStringLiteral("url"));
    const QUrl parsed(url.value_or(QString()));
    if (!url || url->isEmpty() || !parsed.isValid())
        return QStringLiteral("Error: Invalid URL");
    // A scheme other than http or https is reported like a status of 0.
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("Error: HTTP 0");

    HttpRequest request;
    request.url = QString::fromUtf8(parsed.toEncoded());
    // Called at every fetch, so the bridge's port file is read fresh each time.
    if (services.closedPorts)
        request.closedLoopbackPorts = services.closedPorts();
    Page page;
    try {
        page = getPage(request, call.stop);
    } catch (const HttpError &e) {
        return QStringLiteral("Error fetching ") + *url + QStringLiteral(": ") + e.description();
    } catch (const Cancelled &e) {
        return QStringLiteral("Error fetching ") + *url + QStringLiteral(": ") + userText(e);
    }
    // Redirect statuses 300 to 399 count as success.
    if (page.status < 200 || page.status > 399)
        return QStringLiteral("Error: HTTP ") + QString::number(page.status);

    // A body that is not valid UTF-8 decodes to empty text, which ends up as "(empty page)".
    QString text = webtext::pageText(text::decodeUtf8(page.body).value_or(QString()));
    // The reported count is taken after the cut, so it includes the appended truncation line.
    if (text::graphemeCount(text) > kPageChars)
        text = text::graphemePrefix(text, kPageChars) + QStringLiteral("\n... (truncated)");
    if (text.isEmpty())
        text = QStringLiteral("(empty page)");
    return QStringLiteral("Fetched ") + *url + QStringLiteral(" (HTTP ") + QString::number(page.status) +
           QStringLiteral(", ") + QString::number(text::graphemeCount(text)) + QStringLiteral(" chars):\n") + text;
}

QString webSearch(const WebToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const std::optional<QString> query = args.text(QStringLiteral("query"));
    if (!query || query->isEmpty())
        return QStringLiteral("Error: Missing 'query' argument");

    // Every character but the unreserved ones encoded, so "&", "+" and "=" reach the engine as
    // typed.
    QUrl url(services.searchEndpoint);
    // Every character but the unreserved ones is percent-encoded, and StrictMode keeps QUrl from
    // reinterpreting the query, so "a&b" is sent as q=a%26b.
    url.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(*query)), QUrl::StrictMode);
    HttpRequest request;
    request.url = url.toString(QUrl::FullyEncoded);
    request.headers.emplace_back("User-Agent", kSearchUserAgent);
    // One value serves as both the per-step and the total timeout.
    request.timeout = services.searchTimeout;
    request.totalTimeout = services.searchTimeout;
    Page page;
    try {
        page = getPage(request, call.stop);
    } catch (const std::exception &e) {
        return QStringLiteral("Error: web_search network call failed — ") + userText(e) + QLatin1Char('.');
    }
    const std::optional<QString> html = text::decodeUtf8(page.body);
    // Only exactly 200 is accepted.
    if (page.status != 200 || !html)
        return QStringLiteral("Error: DuckDuckGo returned non-200 or unreadable response.");

    const QList<webtext::SearchHit> hits = webtext::searchHits(*html, kSearchResults);
    if (hits.isEmpty())
        return QStringLiteral("Search returned no results for '") + *query +
               QStringLiteral("'. Try rephrasing or removing site: restrictions.");
    // The header uses the real hit count, so three hits read "(top 3)", and is followed by a blank
    // line.
    QStringList lines{QStringLiteral("Search results for '") + *query + QStringLiteral("' (top ") +
                          QString::number(hits.size()) + QStringLiteral("):"),
                      QString()};
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const webtext::SearchHit &hit = hits.at(i);
        // Four lines per hit: the numbered title, the cleaned link, the snippet cut to 180
        // graphemes, and a blank line.
        lines << QString::number(i + 1) + QStringLiteral(". ") + webtext::stripHtml(hit.title)
              << QStringLiteral("   ") + webtext::cleanResultLink(hit.link)
              << QStringLiteral("   ") + text::graphemePrefix(webtext::stripHtml(hit.snippet), kSnippetChars)
              << QString();
    }
    return lines.join(QLatin1Char('\n'));
}

QString todoWrite(const WebToolServices &services, const ToolArgs &args, const ToolCall &)
{
    const std::optional<QList<ToolArgs>> elements = args.objects(QStringLiteral("todos"));
    if (!elements)
        return QStringLiteral("Error: Missing todos array");
    QList<TodoItem> todos;
    QStringList lines;
    for (const ToolArgs &element : *elements) {
        // Each element gets a fresh id; missing content becomes empty text and a missing status
        // becomes "pending".
        const TodoItem item{text::newUuid(), element.text(QStringLiteral("content")).value_or(QString()),
                            element.text(QStringLiteral("status")).value_or(QStringLiteral("pending"))};
        // Any status other than completed or in_progress gets the open-circle mark.
        const QString mark = item.status == QLatin1String("completed")     ? QStringLiteral("✓")
                             : item.status == QLatin1String("in_progress") ? QStringLiteral("⏳")
                                                                           : QStringLiteral("○");
        lines.append(mark + QLatin1Char(' ') + item.content);
        todos.append(item);
    }
    TodoStore *store = services.todos;
    // The list is captured by value, so it outlives this call; update runs later on the store's
    // thread.
    QMetaObject::invokeMethod(
        store, [store, todos] { store->update(todos); }, Qt::QueuedConnection);
    return QStringLiteral("Todo list updated (") + QString::number(todos.size()) + QStringLiteral(" items):\n") +
           lines.join(QLatin1Char('\n'));
}

QString cloudFallback(const WebToolServices &services, const ToolArgs &args, const ToolCall &call)
{
    const std::optional<QString> task = args.text(QStringLiteral("task"));
    if (!task || task->isEmpty())
        return QStringLiteral("Error: Missing 'task' argument. Describe what you need help with — the cloud model has "
                              "no memory of this conversation.");
    // "want" defaults to "answer"; call.stop is passed along so the ask can be cancelled.
    return services.cloud->ask(*task, args.text(QStringLiteral("want")).value_or(QStringLiteral("answer")), call.stop);
}

} // namespace

QList<quint16> WebToolServices::bridgePorts()
{
    QList<quint16> ports = BridgePort::window(BridgePort::kDefaultPort);
    // The port named in the port file is added only when it is not already in the window.
    if (const std::optional<quint16> written = BridgeFiles::readPort(); written && !ports.contains(*written))
        ports.append(*written);
    return ports;
}

WebToolServices WebToolServices::standard()
{
    WebToolServices services;
    // Stores the function itself, so the ports are worked out again at each fetch.
    services.closedPorts = bridgePorts;
    services.todos = &TodoStore::shared();
    services.cloud = &CloudFallbackBridge::shared();
    return services;
}

void addWebTools(ToolTable &table, WebToolServices services)
{
    // The services are moved into the group and shared by all four tools.
    table.addGroup(std::move(services), {{"web_fetch", webFetch},
                                         {"web_search", webSearch},
                                         {"todo_write", todoWrite},
                                         {"cloud_fallback", cloudFallback}});
}

} // namespace zd
