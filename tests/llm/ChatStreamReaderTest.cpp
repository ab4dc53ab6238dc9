/*
 * Tests SseLineReader and ChatStreamReader by cutting the same body into chunks of many sizes and
 * checking that the lines, visible pieces and final message never depend on where the cuts fall.
 * splitLines and read do the slicing and collect what comes out, events builds a
 * server-sent-events body of "data:" lines, and parse turns JSON text into objects to compare
 * against. The OpenAI and Anthropic wire styles are each checked for text shown through the
 * callback, tool-call fragments joined into whole calls, and input that must be skipped.
 */
#include "llm/ChatStreamReader.h"
#include "llm/SseLineReader.h"

#include <QJsonDocument>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Feeds `input` in chunks of `size` bytes and collects the lines.
QList<QByteArray> splitLines(const QByteArray &input, qsizetype size)
{
    QList<QByteArray> lines;
    // The handler always returns true, so the reader never stops early and every line of the input
    // is collected.
    SseLineReader reader([&](QByteArrayView line) {
        lines.append(line.toByteArray());
        return true;
    });
    // The last slice is shorter when the size does not divide the input, e.g. 10 bytes at size 4
    // are fed as 4, 4 and 2 bytes.
    for (qsizetype i = 0; i < input.size(); i += size)
        reader.feed(QByteArrayView(input).sliced(i, std::min(size, input.size() - i)));
    // finish is needed for the final line that has no ending, "last" in the first test, which
    // would otherwise never be emitted.
    reader.finish();
    return lines;
}

// The message holds what finish returned; pieces holds, in order, each text piece passed to the
// display callback.
struct Streamed {
    QJsonObject message;
    QStringList pieces;
};

// Feeding stops at the first false from feed, but finish is still called so the message covers
// everything read up to that point.
Streamed read(LLMWireStyle style, bool toolsOffered, const QByteArray &body, qsizetype chunkSize)
{
    Streamed out;
    ChatStreamReader reader(style, toolsOffered, [&](const QString &piece) { out.pieces << piece; });
    for (qsizetype i = 0; i < body.size(); i += chunkSize) {
        if (!reader.feed(QByteArrayView(body).sliced(i, std::min(chunkSize, body.size() - i))))
            break;
    }
    out.message = reader.finish();
    return out;
}

// Each payload becomes "data: <payload>" followed by a blank line, e.g. "[DONE]" gives "data:
// [DONE]\n\n".
QByteArray events(std::initializer_list<const char *> payloads)
{
    QByteArray body;
    for (const char *p : payloads)
        body += QByteArray("data: ") + p + "\n\n";
    return body;
}

QJsonObject parse(const char *json)
{
    // Invalid JSON gives a null document whose object() is empty, so a bad literal would show up
    // as a failed comparison.
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST(SseLineReader, SameLinesWhateverTheChunking)
{
    // LF, CR LF and lone CR endings, an empty line, a CR LF pair that a chunk border may split,
    // and a last line without an ending.
    const QByteArray input = "data: a\n\ndata: b\r\ndata: c\rdata: d\r\n\r\nevent: x\r\rlast";
    // The doubled lone CR after "event: x" and the doubled CR LF after "data: d" each yield one
    // empty line.
    const QList<QByteArray> expected = {"data: a", "", "data: b", "data: c", "data: d", "", "event: x", "", "last"};
    // Every size from 1 to the whole input is tried, so each CR LF pair is split across two feeds
    // at some size.
    for (qsizetype size = 1; size <= input.size(); ++size)
        EXPECT_EQ(splitLines(input, size), expected) << "chunk size " << size;
}

TEST(SseLineReader, StopsWhenTheHandlerSaysSo)
{
    QList<QByteArray> lines;
    SseLineReader reader([&](QByteArrayView line) {
        lines.append(line.toByteArray());
        // Returning false on "stop" makes the reader drop "three" and also everything in the later
        // feed call.
        return line != "stop";
    });
    reader.feed("one\nstop\nthree\n");
    reader.feed("four\n");
    reader.finish();
    EXPECT_EQ(lines, (QList<QByteArray>{"one", "stop"}));
    EXPECT_TRUE(reader.stopped());
}

TEST(ChatStreamReader, OpenAITextAndToolFragmentsInAnyChunking)
{
    // Call 1 arrives before call 0, call 0's name changes from "comp" to "computer" between
    // fragments, and call 1's later fragment carries an empty id.
    const QByteArray body = events({
        R"({"choices":[{"delta":{"role":"assistant","content":"你好"}}]})",
        R"({"choices":[{"delta":{"content":", world"}}]})",
        R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"call_b","function":{"name":"browser_read","arguments":""}}]}}]})",
        R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_a","type":"function","function":{"name":"comp","arguments":"{\"act"}}]}}]})",
        R"({"choices":[{"delta":{"content":" [after]"}}]})",
        R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"computer","arguments":"ion\": \"screenshot\"}"}}]}}]})",
        R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"","function":{"arguments":"{}"}}]}}]})",
        R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}]})",
        "[DONE]",
    });
    // Calls are ordered by index, not arrival; a later name replaces an earlier one, arguments are
    // joined, and an empty id keeps the one seen first.
    const QJsonObject expected = parse(R"({"role":"assistant","content":"你好, world [after]","tool_calls":[
        {"id":"call_a","type":"function","function":{"name":"computer","arguments":"{\"action\": \"screenshot\"}"}},
        {"id":"call_b","type":"function","function":{"name":"browser_read","arguments":"{}"}}]})");
    // Sizes of 1 and 2 split every multibyte character and every "data: " prefix; the last size
    // feeds the body at once.
    for (qsizetype size : {qsizetype(1), qsizetype(2), qsizetype(7), qsizetype(64), body.size()}) {
        const Streamed s = read(LLMWireStyle::openAI, true, body, size);
        EXPECT_EQ(s.message, expected) << "chunk size " << size;
        // Text after a tool call has begun is kept but not shown.
        EXPECT_EQ(s.pieces, (QStringList{"你好", ", world"})) << "chunk size " << size;
    }
    // Without tools offered every piece is shown.
    EXPECT_EQ(read(LLMWireStyle::openAI, false, body, 5).pieces, (QStringList{"你好", ", world", " [after]"}));
}

TEST(ChatStreamReader, IgnoresWhatIsNotAnEvent)
{
    const QByteArray body =
        ": keep-alive\r\n"
        "data:{\"choices\":[{\"delta\":{\"content\":\"no space\"}}]}\r\n"
        "event: ping\r\n"
        "data: not json\r\n"
        "data: [1, 2]\r\n"
        "data: {\"choices\":[]}\r\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\r\n"
        "data: \t{\"choices\":[{\"delta\":{\"content\":\"kept\"}}]} \t\r\n"
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"function\":{\"name\":\"x\"}}, 7]}}]}\r\n"
        "data: [DONE]\r\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"after done\"}}]}\r\n";
    // Only "kept" survives as a piece: comments, event lines, invalid JSON, non-object JSON, empty
    // choices, empty content, "data:" without a space, and everything after [DONE] yield none,
    // while whitespace around the JSON is trimmed.
    const Streamed s = read(LLMWireStyle::openAI, false, body, 3);
    EXPECT_EQ(s.pieces, QStringList{"kept"});
    // The tool fragment without an index still becomes a call with empty id and arguments, while
    // the bare number 7 beside it adds nothing.
    EXPECT_EQ(s.message, parse(R"({"role":"assistant","content":"kept","tool_calls":[
        {"id":"","type":"function","function":{"name":"x","arguments":""}}]})"));
}

TEST(ChatStreamReader, OnlyDoneGivesABareMessage)
{
    // With no content and no tool call, the message has only a role, with no empty "content" or
    // "tool_calls" keys.
    EXPECT_EQ(read(LLMWireStyle::openAI, true, "data: [DONE]\n\n", 1).message, parse(R"({"role":"assistant"})"));
    // A stream that simply ends is read the same way, its last unterminated line included.
    EXPECT_EQ(read(LLMWireStyle::openAI, true, "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}", 4).message,
              parse(R"({"role":"assistant","content":"x"})"));
}

TEST(ChatStreamReader, AnthropicBlocks)
{
    // The leading "event:" line is skipped; a text delta aimed at the tool block at index 1 still
    // joins the content but is not shown, and the delta after message_stop is ignored.
    const QByteArray body =
        QByteArray("event: message_start\n") +
        events({
            R"({"type":"message_start","message":{"id":"msg_1"}})",
            R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
            R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Checking."}})",
            R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_1","name":"browser_go","input":{}}})",
            R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"url\":"}})",
            R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"\"https://x.test\"}"}})",
            R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":" hidden"}})",
            R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","name":"browser_read"}})",
            R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{}"}})",
            R"({"type":"message_delta","delta":{"stop_reason":"tool_use"}})",
            R"({"type":"message_stop"})",
            R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"after stop"}})",
        });
    for (qsizetype size : {qsizetype(1), qsizetype(13), body.size()}) {
        const Streamed s = read(LLMWireStyle::anthropic, true, body, size);
        EXPECT_EQ(s.pieces, QStringList{"Checking."});
        // Content is all text deltas joined, " hidden" included, although only "Checking." was
        // passed to the callback.
        EXPECT_EQ(s.message.value("content"), "Checking. hidden");
        const QJsonArray calls = s.message.value("tool_calls").toArray();
        ASSERT_EQ(calls.size(), 2);
        EXPECT_EQ(calls[0].toObject(), parse(R"({"id":"toolu_1","type":"function",
            "function":{"name":"browser_go","arguments":"{\"url\":\"https://x.test\"}"}})"));
        // A block without an id gets a fresh one.
        EXPECT_FALSE(calls[1].toObject().value("id").toString().isEmpty());
        EXPECT_EQ(calls[1].toObject().value("function").toObject(),
                  parse(R"({"name":"browser_read","arguments":"{}"})"));
    }
}

// An arguments delta that arrives before any block start has no call to join, so it opens a call
// of its own with empty id and name.
TEST(ChatStreamReader, AnthropicArgumentsBeforeAnyStartGoToAnEmptyCall)
{
    const QByteArray body = events({
        R"({"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{\"a\":1}"}})",
        R"({"type":"content_block_start","content_block":{"type":"tool_use","id":"t2","name":"open_url"}})",
    });
    const QJsonArray calls = read(LLMWireStyle::anthropic, true, body, 1).message.value("tool_calls").toArray();
    ASSERT_EQ(calls.size(), 2);
    // The early call keeps an empty id, unlike a started block without one, which gets a generated
    // id.
    EXPECT_EQ(calls[0].toObject(),
              parse(R"({"id":"","type":"function","function":{"name":"","arguments":"{\"a\":1}"}})"));
    EXPECT_EQ(calls[1].toObject().value("id"), "t2");
}
