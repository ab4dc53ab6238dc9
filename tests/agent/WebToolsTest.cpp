// web_fetch and web_search against fake servers, todo_write on a to-do store, cloud_fallback
// against the scripted model server.
#include "ToolTestSupport.h"

#include "agent/TodoStore.h"
#include "agent/WebTools.h"
#include "bridge/BridgeFiles.h"
#include "core/secrets/KeychainHelper.h"
#include "llm/CloudFallbackBridge.h"
#include "llm/ScriptedModel.h"
#include "support/FakeHttpServer.h"
#include "support/TestPrinters.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

namespace zd {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;

class WebTools : public test::ToolTest {
protected:
    void SetUp() override
    {
        // Runs first so the install directory and its setting exist before the tools are added.
        ToolTest::SetUp();
        WebToolServices services;
        services.searchEndpoint = search.url(QStringLiteral("/html/"));
        services.closedPorts = WebToolServices::bridgePorts;
        services.todos = &todos;
        services.cloud = &cloud;
        addWebTools(table, services);
    }

    // Serialises the arguments as compact JSON and runs the named tool through the fixture's
    // executor.
    QString tool(const char *name, const QJsonObject &arguments)
    {
        return run(table, QString::fromLatin1(name),
                   QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
    }
    QString fetch(const QString &url) { return tool("web_fetch", {{"url", url}}); }

    FakeHttpServer pages;
    FakeHttpServer search;
    TodoStore todos;
    CloudFallbackBridge cloud{CloudFallbackBridge::Options{5s}};
    ToolTable table;
};

// Builds a success reply, e.g. fetched(u, 200, 3, "a<b") gives "Fetched u (HTTP 200, 3
// chars):\na<b", matching the /entities row.
QString fetched(const QString &url, int status, int chars, const QString &text)
{
    return QStringLiteral("Fetched ") + url + QStringLiteral(" (HTTP ") + QString::number(status) +
           QStringLiteral(", ") + QString::number(chars) + QStringLiteral(" chars):\n") + text;
}

TEST_F(WebTools, FetchTurnsPagesIntoText)
{
    // 15000 characters is the most returned whole. One extra "y" (/over) truncates to 15000 and
    // appends "\n... (truncated)".
    const QByteArray exact = QByteArray(15000, 'x');
    const struct {
        const char *path;
        FakeResponse response;
        QString expected; // after "Fetched <url> ", or the whole error
    } cases[] = {
        {"/entities", FakeResponse::text("<p>a&amp;lt;b</p>"), "(HTTP 200, 3 chars):\na<b"},
        {"/script", FakeResponse::text("<script>alert(1)</script>\n"), "(HTTP 200, 12 chars):\n(empty page)"},
        {"/exact", FakeResponse::text("<p>" + exact + "</p>"), "(HTTP 200, 15000 chars):\n" + QString(exact)},
        {"/over", FakeResponse::text(exact + "y"), "(HTTP 200, 15016 chars):\n" + QString(exact) + "\n... (truncated)"},
        {"/graphemes", FakeResponse::text("👍🏽 e\u0301"), "(HTTP 200, 3 chars):\n👍🏽 e\u0301"},
        {"/latin1", FakeResponse::text("caf\xe9 cr\xe8me"), "(HTTP 200, 12 chars):\n(empty page)"},
        {"/empty", FakeResponse::text("", 204), "(HTTP 204, 12 chars):\n(empty page)"},
        {"/moved", FakeResponse::redirect("/entities"), "(HTTP 200, 3 chars):\na<b"},
        {"/teapot", FakeResponse::text("no", 500), "Error: HTTP 500"},
    };
    // Every route is registered before any fetch, so the /moved redirect finds /entities.
    for (const auto &c : cases)
        pages.reply("GET", c.path, c.response);
    for (const auto &c : cases) {
        const QString url = pages.url(QString::fromLatin1(c.path));
        const QString expected =
            c.expected.startsWith("Error") ? c.expected : QStringLiteral("Fetched ") + url + " " + c.expected;
        EXPECT_EQ(fetch(url), expected) << c.path;
    }
    EXPECT_EQ(fetch(pages.url(QStringLiteral("/nowhere"))), "Error: HTTP 404");
}

TEST_F(WebTools, FetchRefusesWhatIsNoHttpAddress)
{
    // A missing, non-string or empty url is rejected as invalid. A scheme other than http, or none
    // at all, passes that check and ends as "HTTP 0".
    const struct {
        const char *arguments;
        const char *expected;
    } cases[] = {
        {"{}", "Error: Invalid URL"},
        {R"({"url":5})", "Error: Invalid URL"},
        {R"({"url":""})", "Error: Invalid URL"},
        {R"({"url":"file:///etc/hostname"})", "Error: HTTP 0"},
        {R"({"url":"ftp://example.com/a"})", "Error: HTTP 0"},
        {R"({"url":"example.com/page"})", "Error: HTTP 0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(table, "web_fetch", QString::fromUtf8(c.arguments)), QString::fromUtf8(c.expected))
            << c.arguments;

    // Nothing is expected to listen on loopback port 1. The refused connection is reported with
    // the URL and the network error text.
    const QString refused = fetch(QStringLiteral("http://127.0.0.1:1/page"));
    EXPECT_TRUE(refused.startsWith("Error fetching http://127.0.0.1:1/page: ")) << refused.toStdString();
}

TEST_F(WebTools, FetchNeverReachesTheBridge)
{
    const QList<quint16> window = WebToolServices::bridgePorts();
    // The window includes 43117 and 43130 but not 43131.
    EXPECT_TRUE(window.contains(43117) && window.contains(43130) && !window.contains(43131));

    // The bridge's port as its port file names it, and a page that redirects there.
    pages.reply("GET", "/pair", FakeResponse::text("token"));
    FakeHttpServer outside;
    outside.reply("GET", "/lure", FakeResponse::redirect(pages.url(QStringLiteral("/pair")).toUtf8()));
    ASSERT_TRUE(BridgeFiles::ensureFolder());
    BridgeFiles::writePort(quint16(pages.port()));
    for (const QString &url :
         {pages.url(QStringLiteral("/pair")), "http://localhost:" + QString::number(pages.port()) + "/pair",
          outside.url(QStringLiteral("/lure"))}) {
        const QString answer = fetch(url);
        EXPECT_EQ(answer,
                  "Error fetching " + url + ": refused to connect to a port of this machine that is closed to it");
    }
    // Zero requests shows each refusal, the redirect target's included, happens before a
    // connection is made.
    EXPECT_EQ(pages.requestCount(), 0);
}

TEST_F(WebTools, FetchReadsTheStartOfAHugePage)
{
    // 20 MB whose 10 MiB cut falls inside a two-byte character.
    QByteArray body = "x";
    // "x" plus 10 Mi copies of the two-byte "é" is about 20 MB. A 10 MiB cut falls inside a
    // character, yet the reply still holds "x" and 14999 "é", 15000 characters before the marker,
    // counted as 15016.
    body += QByteArray("é").repeated(10 * 1024 * 1024);
    pages.reply("GET", "/huge", FakeResponse::text(body));
    const QString url = pages.url(QStringLiteral("/huge"));
    EXPECT_EQ(fetch(url),
              fetched(url, 200, 15016, "x" + QString(QStringLiteral("é")).repeated(14999) + "\n... (truncated)"));
}

// One result as the search page marks it up: a result__a title link, a result__url link and a
// result__snippet link, all sharing one href.
QByteArray result(const QByteArray &link, const QByteArray &title, const QByteArray &snippet)
{
    return "<div class=\"result\"><h2><a rel=\"nofollow\" class=\"result__a\" href=\"" + link + "\">" + title +
           "</a></h2>\n<a class=\"result__url\" href=\"" + link + "\">site</a>\n<a class=\"result__snippet\" href=\"" +
           link + "\">" + snippet + "</a></div>\n";
}

TEST_F(WebTools, SearchListsTheFirstResults)
{
    // 200 bold characters; the listing strips the tags and keeps only the first 180.
    const QByteArray longSnippet = "<b>" + QByteArray(200, 's') + "</b>";
    search.reply("GET", "/html/",
                 FakeResponse::text("<html><body>" +
                                    result("//duckduckgo.com/l/?uddg=https%3A%2F%2Fa.example%2Fx%3Fy%3D1&amp;rut=9",
                                           "<b>Foo &amp; Bar</b>", longSnippet) +
                                    result("//duckduckgo.com/l/?uddg=https%3A%2F%2Fbad%ZZ&amp;rut=1", "Second",
                                           "Two &quot;quoted&quot;") +
                                    "</body></html>"));
    // The title's &amp; is decoded. The first link's uddg is decoded and its "&amp;rut=9" dropped,
    // while the second's bad escape leaves the raw value. &quot; in the snippet becomes '"'.
    EXPECT_EQ(tool("web_search", {{"query", "led desk lamp"}}),
              "Search results for 'led desk lamp' (top 2):\n\n"
              "1. Foo & Bar\n   https://a.example/x?y=1\n   " +
                  QString(180, 's') +
                  "\n\n"
                  "2. Second\n   https%3A%2F%2Fbad%ZZ\n   Two \"quoted\"\n");

    ASSERT_EQ(search.requestCount(), 1);
    const test::FakeRequest request = search.requests().front();
    // Spaces in the query are sent as %20.
    EXPECT_EQ(request.target, "/html/?q=led%20desk%20lamp");
    EXPECT_EQ(request.header("user-agent"),
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
              "Safari/605.1.15");

    tool("web_search", {{"query", "c++ & co=1"}});
    // '+', '&' and '=' are percent-encoded as well, so they cannot split the query.
    EXPECT_EQ(search.requests().back().target, "/html/?q=c%2B%2B%20%26%20co%3D1");
}

TEST_F(WebTools, SearchKeepsEightResults)
{
    QByteArray page;
    // Twelve results; only the first 8 are listed, the eighth still with its snippet.
    for (int i = 1; i <= 12; ++i)
        page += result("https://r" + QByteArray::number(i) + ".example/", "Result " + QByteArray::number(i), "about");
    search.reply("GET", "/html/", FakeResponse::text(page));
    const QString answer = tool("web_search", {{"query", "lamp"}});
    EXPECT_TRUE(answer.startsWith("Search results for 'lamp' (top 8):\n\n1. Result 1\n   https://r1.example/\n"));
    EXPECT_TRUE(answer.endsWith("\n8. Result 8\n   https://r8.example/\n   about\n"));
    EXPECT_FALSE(answer.contains("Result 9"));
}

TEST_F(WebTools, SearchFailures)
{
    // A result__a link with no snippet after it is no result.
    search.reply("GET", "/html/", FakeResponse::text("<html><a class=\"result__a\" href=\"x\">no snippet</a></html>"));
    EXPECT_EQ(tool("web_search", {{"query", "nothing"}}),
              "Search returned no results for 'nothing'. Try rephrasing or removing site: restrictions.");
    // Thousands of results and not one snippet.
    search.reply(
        "GET", "/html/",
        FakeResponse::text(QByteArray("<a class=\"result__a\" href=\"https://x.example/\">x</a>\n").repeated(20000)));
    // The scanner must get through 20000 links that have no snippet and still report none.
    EXPECT_EQ(tool("web_search", {{"query", "many"}}),
              "Search returned no results for 'many'. Try rephrasing or removing site: restrictions.");
    EXPECT_EQ(tool("web_search", {{"query", ""}}), "Error: Missing 'query' argument");
    EXPECT_EQ(tool("web_search", {{"query", 3}}), "Error: Missing 'query' argument");
    // An empty or non-string query is rejected before any request, so the count stays at the two
    // searches above.
    EXPECT_EQ(search.requestCount(), 2);

    const QString unreadable = "Error: DuckDuckGo returned non-200 or unreadable response.";
    // A 202 status and a body that is not UTF-8 both give the unreadable error, so only a 200 with
    // UTF-8 text is parsed.
    search.reply("GET", "/html/", FakeResponse::text(result("l", "t", "s"), 202));
    EXPECT_EQ(tool("web_search", {{"query", "q"}}), unreadable);
    search.reply("GET", "/html/", FakeResponse::text(result("l", "t", "caf\xe9")));
    EXPECT_EQ(tool("web_search", {{"query", "q"}}), unreadable);

    // A separate table whose endpoint on loopback port 1 refuses; the other services keep their
    // defaults.
    ToolTable offline;
    WebToolServices services;
    services.searchEndpoint = QStringLiteral("http://127.0.0.1:1/html/");
    addWebTools(offline, services);
    const QString failed = run(offline, "web_search", R"({"query":"q"})");
    EXPECT_TRUE(failed.startsWith("Error: web_search network call failed — ") && failed.endsWith("."))
        << failed.toStdString();
}

TEST_F(WebTools, TodoListIsHandedToTheStore)
{
    // The store starts with one old item, which shows the list is handed over asynchronously:
    // right after the call the old item is still there, and qWaitFor runs the event loop until the
    // update lands.
    todos.update({{"old", "Old step", "pending"}});
    // Rows lacking a status get "pending" and the unknown "done" is kept. The model's ids are not
    // kept; every item gets a new, distinct id. Non-string content becomes empty.
    const QJsonArray plan{QJsonObject{{"id", "keep"}, {"content", "Check stock"}},
                          QJsonObject{{"content", "Upload"}, {"status", "in_progress"}},
                          QJsonObject{{"content", "Count"}, {"status", "completed"}},
                          QJsonObject{{"content", 7}, {"status", "done"}}};
    EXPECT_EQ(tool("todo_write", {{"todos", plan}}),
              "Todo list updated (4 items):\n○ Check stock\n⏳ Upload\n✓ Count\n○ ");
    EXPECT_EQ(todos.todos().first().id, "old"); // handed over, not waited for
    ASSERT_TRUE(QTest::qWaitFor([&] { return todos.todos().size() == 4; }));
    QStringList statuses;
    QSet<QString> ids;
    for (const TodoItem &item : todos.todos()) {
        statuses << item.status;
        ids << item.id;
    }
    EXPECT_EQ(statuses, (QStringList{"pending", "in_progress", "completed", "done"}));
    EXPECT_EQ(ids.size(), 4);
    EXPECT_FALSE(ids.contains("keep"));
    EXPECT_EQ(todos.todos().at(3).content, QString());
    EXPECT_TRUE(todos.isVisible());

    // An empty array is accepted: it clears the store, which then hides.
    EXPECT_EQ(tool("todo_write", {{"todos", QJsonArray()}}), "Todo list updated (0 items):\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return todos.todos().isEmpty(); }));
    EXPECT_FALSE(todos.isVisible());

    // A missing value, an array holding a non-object, and the string "[]" are all rejected.
    for (const QJsonValue &bad : {QJsonValue(), QJsonValue(QJsonArray{QJsonObject{}, 1}), QJsonValue("[]")})
        EXPECT_EQ(tool("todo_write", {{"todos", bad}}), "Error: Missing todos array");
}

TEST_F(WebTools, CloudFallbackAsksTheConfiguredModel)
{
    test::ScriptedModel model;
    // Selects the api-mirror provider at the scripted server's /v1 and stores its key. Pushed
    // replies are served to successive requests in order.
    UserDefaults settings = UserDefaults::standard();
    settings.set("llm_provider", "api-mirror");
    settings.set("openai_mirror_url", model.server().url("/v1"));
    KeychainHelper::save("llm_api_key", "sk-cloud");
    const auto reply = [](const char *content) {
        return FakeResponse::json(
            QJsonDocument(
                QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", content}}}}}}})
                .toJson(QJsonDocument::Compact));
    };
    model.push(reply("Relist with the CSV."));
    model.push(reply("1. run_task"));

    // The reply is prefixed with the provider and model label and a blank line.
    EXPECT_EQ(tool("cloud_fallback", {{"task", "How do I relist?"}}),
              "↗ [API Mirror / gpt-4o-mini]\n\nRelist with the CSV.");
    EXPECT_EQ(tool("cloud_fallback", {{"task", "Plan it."}, {"want", "plan"}}),
              "↗ [API Mirror / gpt-4o-mini]\n\n1. run_task");
    const QString missing = "Error: Missing 'task' argument. Describe what you need help with — the cloud model has "
                            "no memory of this conversation.";
    EXPECT_EQ(tool("cloud_fallback", {{"task", ""}}), missing);
    // An empty or missing task is refused before any request, so the server sees exactly two
    // requests.
    EXPECT_EQ(tool("cloud_fallback", {{"want", "plan"}}), missing);

    const std::vector<QJsonObject> requests = model.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto userText = [](const QJsonObject &body) {
        // Reads the content of the second message in a request body.
        return body["messages"].toArray().at(1).toObject()["content"].toString();
    };
    // The task is sent after "want=<want>\n\n", with "answer" when want is absent.
    EXPECT_EQ(userText(requests[0]), "want=answer\n\nHow do I relist?");
    EXPECT_EQ(userText(requests[1]), "want=plan\n\nPlan it.");
}

} // namespace
} // namespace zd
