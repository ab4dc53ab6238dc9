// The bridge client end to end: the program's own bridge server on a free port, the Node.js
// stand-in for the extension, and every browser operation's request and decoded result.
#include "support/BridgeServerSupport.h"

#include "bridge/BridgeFiles.h"
#include "bridge/InChromeClient.h"
#include "bridge/InChromeServer.h"
#include "core/secrets/MigratedSecret.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

using namespace zd;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

const QString kPeer = QStringLiteral("ext");

class InChromeClientTest : public TempHomeTest {
protected:
    // The server writes the token and port files in the temporary home; the client, built
    // afterwards with the program's defaults, finds the server through them.
    void SetUp() override
    {
        // config_ is set by its member initializer before SetUp runs, so a derived fixture can
        // change it and then call this SetUp, as InChromeClientTimeOutTest does with callTimeout.
        server_ = std::make_unique<InChromeServer>(config_);
        server_->start();
        // A fatal assertion in SetUp skips the test body, so every test may use server_, client_
        // and peers_ without checking them.
        ASSERT_TRUE(server_->isRunning());
        client_ = std::make_unique<InChromeClient>();
        // The peer host is given the server's actual port, because anyPortConfig lets the server
        // choose a free one.
        peers_ = std::make_unique<NodePeerHost>(ZD_SOURCE_DIR, server_->port());
        // The problem text is streamed into the failure so that a peer host that cannot start says
        // why.
        ASSERT_TRUE(peers_->ready()) << peers_->problem().toStdString();
        ASSERT_TRUE(peers_->pair());
    }

    // A greeted extension that answers only when the test says so.
    void connectExtension() { ASSERT_TRUE(peers_->connectAndGreet(kPeer, {{"respond", "never"}})); }

    // The next request the extension receives: its method and params.
    std::pair<QString, QJsonObject> nextRequest(QString *id = nullptr)
    {
        // waitEvent gives an empty optional when no request arrives within ten seconds.
        const std::optional<QJsonObject> request = peers_->waitEvent("request", kPeer, 10s);
        // On a timeout the failure is recorded but not fatal: an empty method and params come
        // back, the caller's own comparisons fail, and *id is left unchanged.
        if (!request) {
            ADD_FAILURE() << "no request reached the extension";
            return {};
        }
        if (id)
            *id = request->value("id").toString();
        return {request->value("method").toString(), request->value("params").toObject()};
    }

    // Sends a successful reply for the request with this id; the waiting operation then decodes
    // `result` as its method's record.
    void answer(const QString &id, const QJsonValue &result)
    {
        ASSERT_TRUE(peers_->run({{"cmd", "answer"}, {"name", kPeer}, {"id", id}, {"ok", true}, {"result", result}}));
    }
    // A failed reply carries only the error text; the tests below show that text appearing in the
    // caller's failure after the method name.
    void answerError(const QString &id, const QString &error)
    {
        ASSERT_TRUE(peers_->run({{"cmd", "answer"}, {"name", kPeer}, {"id", id}, {"ok", false}, {"error", error}}));
    }

    // Runs the operation on a worker while the test plays the extension: checks the request it
    // sends, answers it with `result`, and returns what the operation returned.
    template <typename Fn>
    auto exchange(Fn operation, const QString &method, const QJsonObject &params, const QJsonValue &result)
    {
        // The operation blocks until the extension replies, so it must run on its own thread while
        // this thread reads and answers the request; a deferred launch would deadlock.
        auto running = std::async(std::launch::async, operation);
        QString id;
        const auto [sentMethod, sentParams] = nextRequest(&id);
        EXPECT_EQ(sentMethod, method);
        // The params are compared as a whole object, so any key the client adds or leaves out
        // fails the test, not only wrong values.
        EXPECT_EQ(sentParams, params);
        answer(id, result);
        // get() rethrows anything the operation threw, so a call that fails makes the test fail
        // here.
        return running.get();
    }

    InChromeServerConfig config_ = anyPortConfig();
    std::unique_ptr<InChromeServer> server_;
    std::unique_ptr<InChromeClient> client_;
    std::unique_ptr<NodePeerHost> peers_;
};

TEST_F(InChromeClientTest, TheHealthPollFollowsTheExtensionAndTheServer)
{
    // This first poll comes before any extension has connected, yet health is present because the
    // server itself answers.
    client_->refreshHealth();
    ASSERT_TRUE(client_->health());
    EXPECT_FALSE(client_->isExtensionConnected());
    EXPECT_EQ(client_->lastHealthDiagnostic(), "ok (ext.connected=false)");

    connectExtension();
    client_->refreshHealth();
    EXPECT_TRUE(client_->isExtensionConnected());
    EXPECT_EQ(client_->health()->daemonVersion, "0.1.0");
    // value_or(-1) turns a missing connectedSinceMs into -1, so the check fails when the field is
    // absent, not only when it is negative.
    EXPECT_GE(client_->health()->extensionStatus.connectedSinceMs.value_or(-1), 0);
    // The client never sees the server object; it read the same token from the file the server
    // wrote into the temporary home.
    EXPECT_EQ(client_->token(), server_->token());
    // The summary reports the number of methods the server lists and only the token's length, 64
    // here, never its text.
    EXPECT_EQ(client_->diagnosticSummary(), "[daemonVersion=0.1.0 extension.connected=true methods=11; "
                                            "token=present(64); last=ok (ext.connected=true)]");

    // A stopped server refuses: no health, and a refusal is not recorded as an error.
    server_->stop();
    // The server is stopped, so this poll's connection is refused.
    client_->refreshHealth();
    EXPECT_EQ(client_->health(), std::nullopt);
    EXPECT_FALSE(client_->isExtensionConnected());
    EXPECT_EQ(client_->lastError(), std::nullopt);
    // Only the prefix is fixed; the rest of the transport failure's text is not pinned down by
    // this test.
    EXPECT_TRUE(client_->lastHealthDiagnostic().startsWith("fetch failed: HttpClient code=2 "))
        << client_->lastHealthDiagnostic().toStdString();
    // With no health the daemon and extension part of the summary shrinks to health=nil, while the
    // token part stays the same.
    EXPECT_EQ(client_->diagnosticSummary(),
              "[health=nil; token=present(64); last=" + client_->lastHealthDiagnostic() + "]");
}

TEST_F(InChromeClientTest, AFreshPollIsAskedOnlyWhileTheLastOneSawNoExtension)
{
    // The poll runs before the extension connects, so the client's stored view says disconnected
    // until another poll.
    client_->refreshHealth();
    connectExtension();
    EXPECT_FALSE(client_->isExtensionConnected()); // the last poll's view
    // Because the last poll saw no extension, this call polls again and finds the extension that
    // has since connected.
    EXPECT_TRUE(client_->confirmExtensionConnected());

    // The peer closes its connection; the test then waits until the peer host reports the close.
    ASSERT_TRUE(peers_->run({{"cmd", "close"}, {"name", kPeer}}));
    ASSERT_TRUE(peers_->waitEvent("closed", kPeer, 10s));
    // Connected as far as the last poll knows: trusted without asking.
    EXPECT_TRUE(client_->confirmExtensionConnected());
    // The server learns of the close on its own thread: poll until it has.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // do-while makes at least one fresh poll; the ten-second deadline makes a server that never
    // notices the close fail the check below instead of hanging.
    do {
        client_->refreshHealth();
    } while (client_->isExtensionConnected() && std::chrono::steady_clock::now() < deadline);
    // Now the last poll saw no extension, so confirming asks again and gets false.
    EXPECT_FALSE(client_->confirmExtensionConnected());
}

TEST_F(InChromeClientTest, OpenListClickTypeAndFill)
{
    connectExtension();
    const inchrome::OpenUrlResult opened =
        exchange([&] { return client_->openUrl("https://shop.example/a", 7); }, "open_url",
                 {{"url", "https://shop.example/a"}, {"tabId", 7}},
                 QJsonObject{{"tabId", 7}, {"url", "https://shop.example/a"}, {"title", "A"}});
    EXPECT_EQ(opened.tabId, 7);
    EXPECT_EQ(opened.url, "https://shop.example/a");
    EXPECT_EQ(opened.title, "A");

    const QList<inchrome::Tab> tabs = exchange(
        [&] { return client_->listOpenTabs(QStringLiteral("shop")); }, "list_open_tabs", {{"urlContains", "shop"}},
        QJsonArray{
            QJsonObject{
                {"tabId", 1}, {"url", "https://shop.example/"}, {"title", "Shop"}, {"active", true}, {"windowId", 3}},
            QJsonObject{{"tabId", 2}}});
    // The second tab arrived with only tabId; each missing field decodes to its empty default
    // instead of failing the list.
    EXPECT_EQ(tabs, (QList<inchrome::Tab>{{1, "https://shop.example/", "Shop", true, 3}, {2, {}, {}, {}, {}}}));
    // With no filter the params object is empty, and an empty array decodes to an empty list.
    EXPECT_TRUE(
        exchange([&] { return client_->listOpenTabs(std::nullopt); }, "list_open_tabs", {}, QJsonArray()).isEmpty());

    // click's return value is discarded, but its reply is still decoded: the failures test shows
    // that a reply without the clicked record is a decode failure.
    exchange([&] { client_->click(3, "#buy"); }, "click", {{"tabId", 3}, {"selector", "#buy"}},
             QJsonObject{{"clicked", "#buy"}});
    // submit goes out even when false, while the optional arguments of other calls are left out
    // when absent.
    exchange([&] { client_->type(3, "#q", "lamp", false); }, "type",
             {{"tabId", 3}, {"selector", "#q"}, {"text", "lamp"}, {"submit", false}},
             QJsonObject{{"typed", "lamp"}, {"length", 4}});

    const inchrome::ClickByTextResult clicked = exchange(
        [&] { return client_->clickByText(3, "Next", QStringLiteral("button"), 2, QStringLiteral("frame")); },
        "click_by_text", {{"tabId", 3}, {"text", "Next"}, {"tag", "button"}, {"nth", 2}, {"frameUrlContains", "frame"}},
        QJsonObject{{"clicked", "Next"},
                    {"matchCount", 3},
                    {"afterSnapshot", QJsonObject{{"title", "Page 2"}, {"dialogOpen", false}}}});
    EXPECT_EQ(clicked.clicked, "Next");
    EXPECT_EQ(clicked.matchCount, 3);
    ASSERT_TRUE(clicked.afterSnapshot);
    EXPECT_EQ(clicked.afterSnapshot->title, "Page 2");
    EXPECT_EQ(clicked.afterSnapshot->dialogOpen, false);
    // With tag, nth and frame all absent only tabId and text are sent, and a reply without
    // afterSnapshot decodes to an empty optional.
    EXPECT_EQ(exchange([&] { return client_->clickByText(3, "Next", std::nullopt, std::nullopt, std::nullopt); },
                       "click_by_text", {{"tabId", 3}, {"text", "Next"}},
                       QJsonObject{{"clicked", "Next"}, {"matchCount", 1}})
                  .afterSnapshot.has_value(),
              false);

    const inchrome::FillSubmitResult filled = exchange(
        [&] {
            // The two std::nullopt arguments add no keys: the expected params hold only tabId,
            // nearLabel, value and submitText.
            return client_->fillSubmit(3, std::nullopt, QStringLiteral("Email"), "ann@shop.example",
                                       QStringLiteral("Sign in"), std::nullopt);
        },
        "fill_submit", {{"tabId", 3}, {"nearLabel", "Email"}, {"value", "ann@shop.example"}, {"submitText", "Sign in"}},
        QJsonObject{{"valueSet", "ann@shop.example"}, {"clickedLabel", "Sign in"}, {"submitCandidates", 1}});
    EXPECT_EQ(filled.valueSet, "ann@shop.example");
    EXPECT_EQ(filled.clickedLabel, "Sign in");
    EXPECT_EQ(filled.submitCandidates, 1);
    EXPECT_EQ(filled.afterSnapshot.has_value(), false);
}

TEST_F(InChromeClientTest, EvalComputerAndScreenshot)
{
    connectExtension();
    const QVariant object =
        exchange([&] { return client_->eval(3, "({a: 1, b: [true, null]})"); }, "eval",
                 {{"tabId", 3}, {"expression", "({a: 1, b: [true, null]})"}},
                 QJsonObject{{"value", QJsonObject{{"a", 1}, {"b", QJsonArray{true, QJsonValue::Null}}}}});
    // JSON numbers come back as qlonglong and a nested null becomes an empty QString, so the map
    // compares equal only with exactly these types.
    EXPECT_EQ(object, QVariant(QVariantMap{{"a", qlonglong(1)}, {"b", QVariantList{true, QString()}}}));
    // A top-level null follows the same rule and becomes an empty QString, not an invalid
    // QVariant.
    EXPECT_EQ(exchange([&] { return client_->eval(3, "null"); }, "eval", {{"tabId", 3}, {"expression", "null"}},
                       QJsonObject{{"value", QJsonValue::Null}}),
              QVariant(QString()));

    // Only the given arguments go out; the points as [x, y].
    const inchrome::ComputerResult clicked = exchange(
        [&] {
            // A QPointF with whole values is sent as [100, 200]; all five absent arguments are
            // left out.
            return client_->computer(3, "left_click", QPointF(100, 200), std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt);
        },
        "computer", {{"tabId", 3}, {"action", "left_click"}, {"coordinate", QJsonArray{100, 200}}},
        QJsonObject{{"ok", true}, {"action", "left_click"}, {"result", "clicked"}});
    EXPECT_EQ(clicked.result, "clicked");
    // With every argument given, each one goes out under its own snake_case key and 1.5 keeps its
    // fraction; the empty reply is accepted, since no field of ComputerResult is read here.
    exchange(
        [&] {
            return client_->computer(4, "scroll", QPointF(1.5, 2), QPointF(3, 4), QStringLiteral("t"),
                                     QStringLiteral("Enter"), QStringLiteral("down"), 5);
        },
        "computer",
        {{"tabId", 4},
         {"action", "scroll"},
         {"coordinate", QJsonArray{1.5, 2}},
         {"end_coordinate", QJsonArray{3, 4}},
         {"text", "t"},
         {"key", "Enter"},
         {"scroll_direction", "down"},
         {"scroll_amount", 5}},
        QJsonObject{});

    // A screenshot is a computer request with action "screenshot"; the reply's screenshot and
    // tabContext fields become data and context.
    const InChromeClient::Screenshot shot =
        exchange([&] { return client_->screenshot(5); }, "computer", {{"tabId", 5}, {"action", "screenshot"}},
                 QJsonObject{{"screenshot", "iVBORw0KGgo="}, {"mimeType", "image/png"}, {"tabContext", "Tab 5: Shop"}});
    EXPECT_EQ(shot.data, "iVBORw0KGgo=");
    EXPECT_EQ(shot.context, "Tab 5: Shop");
    EXPECT_EQ(shot.mimeType, "image/png");
    // A reply without tabContext decodes with an empty context, not an error.
    EXPECT_EQ(exchange([&] { return client_->screenshot(5); }, "computer", {{"tabId", 5}, {"action", "screenshot"}},
                       QJsonObject{{"screenshot", "AAAA"}})
                  .context,
              "");

    // A reply without an image.
    auto noImage = std::async(std::launch::async, [&] {
        // InChromeError is caught before the general Error, so the returned text shows which of
        // the two types was thrown.
        try {
            client_->screenshot(5);
        } catch (const InChromeError &e) {
            return "InChromeError " + e.describe();
        } catch (const Error &e) {
            return e.domain() + " " + QString::number(e.code()) + " " + e.description();
        }
        // Reached only when screenshot returns normally.
        return QStringLiteral("no error");
    });
    QString id;
    // Only the request's id matters here; its method and params were checked above.
    nextRequest(&id);
    answer(id, QJsonObject{{"ok", false}, {"tabContext", "Tab 5"}});
    // The text has the domain, code and description form, so a missing image is thrown as a plain
    // Error in the InChromeClient domain with code 1, not as an InChromeError.
    EXPECT_EQ(noImage.get(), "InChromeClient 1 screenshot returned no data");
}

TEST_F(InChromeClientTest, OpenUrlTriesOnceMoreWithoutAStaleTab)
{
    connectExtension();
    // The call names tab 9, which the extension is about to report as gone.
    auto opening = std::async(std::launch::async, [&] { return client_->openUrl("https://shop.example/b", 9); });
    QString id;
    EXPECT_EQ(nextRequest(&id).second, (QJsonObject{{"url", "https://shop.example/b"}, {"tabId", 9}}));
    // This message counts as a stale tab, so the client sends the call again.
    answerError(id, "No tab with id: 9.");
    // The retry drops tabId and keeps the url, so the extension can open the page without that
    // tab.
    EXPECT_EQ(nextRequest(&id).second, (QJsonObject{{"url", "https://shop.example/b"}}));
    // A reply holding only tabId still decodes; the other fields are left empty.
    answer(id, QJsonObject{{"tabId", 12}});
    EXPECT_EQ(opening.get().tabId, 12);

    // One retry only: a second stale answer is the outcome.
    auto twice = std::async(std::launch::async,
                            [&] { return failureText([&] { client_->openUrl("https://shop.example/b", 9); }); });
    // "Frame was detached" also counts as stale, so this first failure is retried as well.
    nextRequest(&id);
    answerError(id, "Frame was detached");
    nextRequest(&id);
    // The retry fails too; no third request follows, and this last error is what the caller sees.
    answerError(id, "No current window");
    EXPECT_EQ(twice.get(), "open_url 调用失败：No current window");

    // No tab given, or an error that does not name a stale tab: passed on at once.
    for (const auto &[tab, error] : {std::pair<std::optional<qint64>, QString>{std::nullopt, "No tab with id: 9."},
                                     std::pair<std::optional<qint64>, QString>{9, "Cannot access a chrome:// URL"}}) {
        // Neither case retries: without a tab there is nothing to drop, and the second message
        // does not count as stale.
        auto once = std::async(std::launch::async,
                               [&] { return failureText([&] { client_->openUrl("https://shop.example/c", tab); }); });
        nextRequest(&id);
        answerError(id, error);
        EXPECT_EQ(once.get(), "open_url 调用失败：" + error);
        // No further request within 300ms shows that the client did not try again.
        EXPECT_FALSE(peers_->sees("request", kPeer, 300ms));
    }
}

TEST_F(InChromeClientTest, ReadPageSendsBothCallsAtOnceAndNeverFails)
{
    connectExtension();
    const QJsonObject summary{{"title", "Lamp shop"},
                              {"url", "https://shop.example/lamps"},
                              {"text", "Lamps for every room"},
                              {"inputs", QJsonArray{"#q (text)", "[name=\"email\"] (email)"}},
                              {"buttons", QJsonArray{}}};
    // The same exchange runs twice; the second time the page summary's eval call fails.
    for (const bool summaryFails : {false, true}) {
        auto reading = std::async(std::launch::async, [&] { return client_->readPage(4); });
        // Both requests reach the extension before either is answered.
        QString first, second;
        // Both requests are taken before either is answered, which proves the client sends the
        // second without waiting for the first; their order is not fixed, so the roles come from
        // the method names.
        const auto a = nextRequest(&first);
        const auto b = nextRequest(&second);
        const bool snapshotFirst = a.first == "snapshot";
        const QString snapshotId = snapshotFirst ? first : second;
        const QString evalId = snapshotFirst ? second : first;
        const QJsonObject evalParams = snapshotFirst ? b.second : a.second;
        EXPECT_EQ(snapshotFirst ? a.second : b.second, (QJsonObject{{"tabId", 4}}));
        EXPECT_EQ(QSet<QString>({a.first, b.first}), QSet<QString>({"snapshot", "eval"}));
        EXPECT_EQ(evalParams.value("tabId"), 4);
        // Only the start of the summary script is checked, since its body is the client's
        // business.
        EXPECT_TRUE(evalParams.value("expression").toString().startsWith("(() => {"));

        answer(snapshotId, QJsonObject{{"snapshot", "- heading \"Lamps\""}});
        if (summaryFails)
            answerError(evalId, "Cannot access contents of the page");
        else
            answer(evalId, QJsonObject{{"value", summary}});
        const QString page = reading.get();
        if (summaryFails) {
            // When the summary fails its fields stay empty and the empty lists read "none", yet
            // the snapshot still appears: a failing half does not fail readPage.
            EXPECT_EQ(page, "Title: \nURL: \n\nInputs (CSS selectors): none\nButtons/links: none\n\n"
                            "Page text (first 3000 chars):\n\n\nARIA tree:\n- heading \"Lamps\"");
        } else {
            // The inputs are joined with ", ", and the empty buttons array also gives "none".
            EXPECT_EQ(page, "Title: Lamp shop\nURL: https://shop.example/lamps\n\n"
                            "Inputs (CSS selectors): #q (text), [name=\"email\"] (email)\nButtons/links: none\n\n"
                            "Page text (first 3000 chars):\nLamps for every room\n\nARIA tree:\n- heading \"Lamps\"");
        }
    }

    // With the bridge down every part is empty.
    server_->stop();
    // With the server stopped both calls fail, and readPage still returns, with "(snapshot
    // unavailable)" in place of the tree; it runs on this thread because no extension is needed to
    // answer.
    EXPECT_EQ(client_->readPage(4), "Title: \nURL: \n\nInputs (CSS selectors): none\nButtons/links: none\n\n"
                                    "Page text (first 3000 chars):\n\n\nARIA tree:\n(snapshot unavailable)");
}

TEST_F(InChromeClientTest, FailuresReachTheCallerWithTheirTexts)
{
    // failureText catches whatever the call throws and returns its text, or "no error"; the lambda
    // is used directly and on worker threads.
    const auto evalText = [&] { return failureText([&] { client_->eval(1, "1"); }); };
    // No extension connected: the server's text inside the call's failure.
    EXPECT_EQ(evalText(), "eval 调用失败：Zadodeduv Chrome extension is not connected. Install the extension and paste "
                          "the bridge token into its popup.");

    // The extension's own failure, with and without a text.
    connectExtension();
    for (const QString &error : {QStringLiteral("Cannot access a chrome:// URL"), QString()}) {
        auto failing = std::async(std::launch::async, evalText);
        QString id;
        nextRequest(&id);
        if (error.isEmpty()) {
            // A failed reply with no error key at all.
            ASSERT_TRUE(peers_->run({{"cmd", "answer"}, {"name", kPeer}, {"id", id}, {"ok", false}}));
        } else {
            answerError(id, error);
        }
        // A missing error text is replaced by "eval failed", the method name followed by "failed".
        EXPECT_EQ(failing.get(), "eval 调用失败：" + (error.isEmpty() ? QStringLiteral("eval failed") : error));
    }

    // A result that is not the method's record.
    auto undecodable = std::async(std::launch::async, [&] { return failureText([&] { client_->click(1, "#x"); }); });
    QString id;
    nextRequest(&id);
    // The result lacks click's record, so decoding fails; the failure shows the server's whole
    // reply, with its ok and result wrapper.
    answer(id, QJsonObject{{"done", true}});
    EXPECT_EQ(undecodable.get(), R"(返回数据解析失败：{"ok":true,"result":{"done":true}})");

    // A token the server does not know, taken up by the next poll.
    ASSERT_TRUE(peers_->run({{"cmd", "mode"}, {"name", kPeer}, {"respond", "auto"}}));
    // The secret is saved with surrounding whitespace; it is trimmed when the client reads it.
    MigratedSecret(MigratedSecret::kInChromeToken).save("  not-the-token\n");
    // The peer now answers by itself, so eval succeeds: the client still sends the token it had,
    // and reads tokens only when it polls.
    EXPECT_EQ(evalText(), "no error"); // the old token is sent until then
    client_->refreshHealth();
    EXPECT_EQ(client_->token(), "not-the-token");
    // The server does not know the new token and answers 401, which gives the unauthorized text.
    EXPECT_EQ(evalText(), "令牌无效（401）");
    // Once the secret is removed, the next poll falls back to the token file the server wrote.
    MigratedSecret(MigratedSecret::kInChromeToken).remove();
    client_->refreshHealth();
    EXPECT_EQ(client_->token(), server_->token());

    // A stopped server.
    server_->stop();
    // The stopped server refuses the call, which is reported as the daemon-unreachable text with
    // the refused HttpError kept as the underlying error.
    try {
        client_->eval(1, "1");
        ADD_FAILURE() << "no error";
    } catch (const InChromeError &e) {
        EXPECT_EQ(e.description(), "zadodeduv-in-chrome 守护进程未运行");
        ASSERT_TRUE(e.underlying());
        EXPECT_EQ(e.underlying()->connection(), HttpError::Connection::Refused);
    }
}

// The call timeout is set before the base SetUp builds the server, so the server gives up waiting
// for the extension after 600ms.
class InChromeClientTimeOutTest : public InChromeClientTest {
protected:
    void SetUp() override
    {
        config_.callTimeout = 600ms;
        InChromeClientTest::SetUp();
    }
};

TEST_F(InChromeClientTimeOutTest, TheServersTimeOutReachesTheCallerWhileTheClientWaitsLonger)
{
    // The extension never answers on its own, so only the server's timeout can end the call.
    connectExtension();
    // The client waits longer than the server: the server's own text comes back.
    EXPECT_EQ(failureText([&] { client_->eval(1, "1"); }), "eval 调用失败：eval timed out after 600ms");

    // A client that gave up first would only see the server as gone, and a retry would run the
    // action twice: the reason calls wait longer than the server.
    InChromeClient::Options impatient;
    // Both call limits are below the server's 600ms, so the client gives up first.
    impatient.callIdleTimeout = 200ms;
    impatient.callTotalTimeout = 200ms;
    InChromeClient hasty(impatient);
    try {
        hasty.eval(1, "1");
        ADD_FAILURE() << "no error";
    } catch (const InChromeError &e) {
        // The client's own timeout is reported as DaemonUnreachable with a TimedOut HttpError, the
        // same as a server that is down.
        EXPECT_EQ(e.errorCase(), InChromeError::Case::DaemonUnreachable);
        ASSERT_TRUE(e.underlying());
        EXPECT_EQ(e.underlying()->kind(), HttpError::TimedOut);
    }
}

} // namespace
