// The summariser against a fake local model server that streams server-sent events: the request,
// the streamed answer however the stream is cut, and the fallbacks.
#include "agent/MacroSummariser.h"
#include "core/Error.h"
#include "llm/PromptResources.h"
#include "support/FakeHttpServer.h"
#include "support/TestPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

// Builds one server-sent event: a chat-completions chunk with a single choice at index 0 that
// carries `delta`, serialised compactly after "data: " and ended by the blank line that closes an
// event.
QByteArray event(const QJsonObject &delta)
{
    const QJsonObject body{{"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", delta}}}}};
    return "data: " + QJsonDocument(body).toJson(QJsonDocument::Compact) + "\n\n";
}

// A delta that carries only content text. Of the shapes built here, it is the only one expected to
// change what the message shows.
QByteArray piece(const QString &text)
{
    return event(QJsonObject{{"content", text}});
}

// Each element of `chunks` is sent as its own write, in order, under the event-stream content
// type. This is what lets the tests cut a stream at any byte.
FakeResponse stream(std::vector<QByteArray> chunks)
{
    FakeResponse response;
    response.contentType = "text/event-stream";
    response.chunks = std::move(chunks);
    return response;
}

// One fake server per test. Tests may change `options` (address, timeout) before calling
// summarise, because it reads them on each call.
class MacroSummariserTest : public ::testing::Test {
protected:
    // What the message showed, update after update.
    QStringList summarise(const QString &result, SummaryKind kind = SummaryKind::databaseResult)
    {
        // Each update carries the whole text so far, not the newest piece: " 共" is followed by "
        // 共3 条". So the last entry is what the message finally shows. The empty `{}` stop token
        // can never be stopped.
        QStringList shown;
        summarizeMacroResult(QStringLiteral("有多少产品"), result, kind,
                             [&](const QString &content) { shown << content; }, options, {});
        return shown;
    }

    FakeHttpServer server;
    SummariserOptions options{server.url(), 5s};
};

TEST_F(MacroSummariserTest, AsksTheLocalModelWithTheKindsInstruction)
{
    // The one reply registered before the loop answers all three calls. A bare [DONE] is enough
    // because only the requests are checked.
    server.reply("POST", "/v1/chat/completions", stream({"data: [DONE]\n\n"}));
    const std::pair<SummaryKind, const char *> kinds[] = {
        {SummaryKind::pageSnapshot, "summary-page-snapshot"},
        {SummaryKind::databaseResult, "summary-database-result"},
        {SummaryKind::workflowReport, "summary-workflow-report"},
    };
    // One request per kind, in order, so the i-th recorded request belongs to kinds[i].
    for (const auto &[kind, prompt] : kinds)
        summarise(QStringLiteral("status\tn\ndiscovered\t3"), kind);

    const std::vector<FakeRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].header("content-type"), "application/json");
        // The local server is sent no authorization header at all.
        EXPECT_EQ(requests[i].header("authorization"), "");
        const QJsonObject body = QJsonDocument::fromJson(requests[i].body).object();
        // The whole body is fixed. The system prompt is the kind's prompt resource. The user
        // message is "Q: " + question + blank line + raw result. Sampling is deterministic
        // (temperature 0, top_p 1), capped at 800 tokens, and streamed.
        const QJsonObject expected{
            {"model", "zadodeduv-mini"},
            {"messages",
             QJsonArray{QJsonObject{{"role", "system"},
                                    {"content", PromptResources::text(QString::fromUtf8(kinds[i].second))}},
                        QJsonObject{{"role", "user"}, {"content", "Q: 有多少产品\n\nstatus\tn\ndiscovered\t3"}}}},
            {"max_tokens", 800},
            {"temperature", 0},
            {"top_p", 1},
            {"stream", true},
        };
        EXPECT_EQ(body, expected);
        // Without this check, a missing prompt resource would leave both sides empty and the
        // comparison would pass for the wrong reason.
        EXPECT_FALSE(PromptResources::text(QString::fromUtf8(kinds[i].second)).isEmpty());
    }
    // The doubled backslash means the prompt text holds a literal "\t" where a tab would be.
    EXPECT_TRUE(PromptResources::text(QStringLiteral("summary-database-result"))
                    .contains(QStringLiteral("  输入: status\\tn / detail_scraped\\t479")));
}

TEST_F(MacroSummariserTest, PiecesReachTheMessageAsTheyStreamHoweverTheStreamIsCut)
{
    // A stream that mixes in everything that must be skipped: a role-only delta, an "event:" line,
    // data that is not JSON, empty choices, and "data:" with no space and no choices. A piece
    // after [DONE] must never appear.
    QByteArray body = event(QJsonObject{{"role", "assistant"}}) + piece(" 共") + "event: ping\n" +
                      "data: not json\n\n" + "data: {\"choices\":[]}\n\n" + "data:{\"x\":1}\n\n" + piece("3 条") +
                      piece("。\n") + "data: [DONE]\n\n" + piece("after the end");
    // Nothing is trimmed: the leading space and the final newline survive into the accumulated
    // text.
    const QStringList expected{" 共", " 共3 条", " 共3 条。\n"};

    server.reply("POST", "/v1/chat/completions", stream({body}));
    EXPECT_EQ(summarise(QStringLiteral("n\n3")), expected);

    // The same stream with every line ending as CRLF, so events are separated by "\r\n\r\n".
    QByteArray crlf = body;
    crlf.replace("\n", "\r\n");
    for (const QByteArray &whole : {body, crlf}) {
        // Every split point is tried, including inside "data:", inside a multi-byte UTF-8
        // character and between \r and \n. Each split must give exactly the same three updates.
        // ASSERT stops at the first cut that differs and reports it.
        for (qsizetype cut = 1; cut < whole.size(); ++cut) {
            FakeResponse split = stream({whole.left(cut), whole.mid(cut)});
            // Without the delay, the two writes could arrive as one read and the cut would not be
            // exercised.
            split.chunkDelay = 1ms; // the two parts arrive apart
            server.reply("POST", "/v1/chat/completions", split);
            ASSERT_EQ(summarise(QStringLiteral("n\n3")), expected) << "cut at " << cut;
        }
    }
}

// The server sends [DONE] and then keeps the connection open for 60s. The summariser must finish
// on [DONE] rather than on close.
TEST_F(MacroSummariserTest, EndsAtDoneWhileTheServerHoldsTheConnection)
{
    FakeResponse held = stream({piece("好"), "data: [DONE]\n\n"});
    held.stallAfterChunks = 60s;
    server.reply("POST", "/v1/chat/completions", held);
    options.timeout = 2s; // a reader that waited for the end would fail here
    EXPECT_EQ(summarise(QStringLiteral("n\n1")), QStringList{QStringLiteral("好")});
}

// Each reply gives no usable text: empty content, a bare [DONE], whitespace only, an empty
// non-stream body, or a 503 error. In every case the message ends on the prepared data. "n\n62"
// has no closing block, so the data comes back unchanged.
TEST_F(MacroSummariserTest, NoTextGivesThePreparedData)
{
    const QString result = QStringLiteral("n\n62");
    const std::vector<FakeResponse> replies{
        stream({event(QJsonObject{{"role", "assistant"}}), piece(""), "data: [DONE]\n\n"}),
        stream({"data: [DONE]\n\n"}),
        stream({piece(" \n\t "), "data: [DONE]\n\n"}),
        FakeResponse::json(""),
        FakeResponse::json(R"({"error":{"message":"model not loaded"}})", 503),
    };
    for (const FakeResponse &reply : replies) {
        server.reply("POST", "/v1/chat/completions", reply);
        const QStringList shown = summarise(result);
        ASSERT_FALSE(shown.isEmpty());
        // Only the final update is checked; earlier updates, such as the whitespace piece, may
        // have been shown first.
        EXPECT_EQ(shown.last(), result);
    }
}

TEST_F(MacroSummariserTest, FailuresShowWhyAndThePreparedData)
{
    // The "\n---\n任务已完成" block is cut before summarising, so the prepared data is just "页面数据",
    // which is the end of `tail`.
    const QString result = QStringLiteral("页面数据\n---\n任务已完成，请总结");
    const QString tail = QStringLiteral("）\n\n以下是页面原始数据：\n\n页面数据");

    // A reply that stops mid-stream (the server goes silent) is a failure, whatever came before.
    FakeResponse silent = stream({piece("部分")});
    // One piece arrives, then silence longer than the 300ms timeout. The streamed "部分" is shown
    // first and then replaced by the failure text.
    silent.stallAfterChunks = 60s;
    server.reply("POST", "/v1/chat/completions", silent);
    options.timeout = 300ms;
    QStringList shown = summarise(result);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], QStringLiteral("部分"));
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("（自动总结失败："))) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].endsWith(tail)) << shown[1].toStdString();

    // Nobody listening.
    const QString address = server.url();
    // Nothing listens on loopback port 1, so the connection is refused. The reason and the data
    // come back in a single update, because nothing was streamed.
    options.baseUrl = QStringLiteral("http://127.0.0.1:1");
    shown = summarise(result);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("（自动总结失败：")) && shown[0].endsWith(tail))
        << shown[0].toStdString();

    // An address that cannot be used: the data alone.
    options.baseUrl = QStringLiteral("not a url");
    // With an unusable address, no reason is given: the prepared data is shown alone.
    EXPECT_EQ(summarise(result), QStringList{QStringLiteral("页面数据")});

    // A stop ends the summary without a word.
    std::stop_source stop;
    // The stop is requested before the call, so the summariser throws Cancelled and the update
    // callback is never needed.
    stop.request_stop();
    options.baseUrl = address;
    EXPECT_THROW(summarizeMacroResult(
                     QString(), result, SummaryKind::pageSnapshot, [](const QString &) {}, options, stop.get_token()),
                 Cancelled);
}

// The block is cut at its first occurrence, so anything after it goes too, including a second
// block. "任务未完成" is not a closing block. The cut happens before the length bound: 6000 chars plus
// block plus "x" keeps exactly the 6000. Over 6000, the text is cut to 6000 and the marker is
// added. The bound counts user-perceived characters: each thumbs-up with its skin-tone modifier is
// four UTF-16 units, yet 6001 of them keep 6000.
TEST(SummaryData, ClosingBlockCutAndLengthBounded)
{
    const QString block = QStringLiteral("\n---\n任务已完成。请用中文总结。");
    const QString fits = QString(QStringLiteral("字")).repeated(6000);
    const QString thumbs = QString(QStringLiteral("👍🏽")).repeated(6001);
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("订单 3 条") + block + QStringLiteral("\n---\n任务已完成 again"), QStringLiteral("订单 3 条")},
        {QStringLiteral("a\n---\n任务未完成"), QStringLiteral("a\n---\n任务未完成")},
        {fits, fits},
        {fits + QStringLiteral("字"), fits + QStringLiteral("\n…(已截断)")},
        {fits + block + QStringLiteral("x"), fits},
        {thumbs, QString(QStringLiteral("👍🏽")).repeated(6000) + QStringLiteral("\n…(已截断)")},
    };
    for (const auto &[result, prepared] : cases)
        EXPECT_EQ(prepareSummaryData(result), prepared) << result.left(40).toStdString();
}

} // namespace
