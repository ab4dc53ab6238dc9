/*
 * Tests the bridge's HTTP wire layer over socket pairs and loopback connections: the Reader
 * assembling a request head up to kMaxHeadBytes, RequestBody reading by Content-Length within a
 * limit, the WebSocket frame that may follow, HTTPRequest::parse rules, HttpReply building, and
 * refusals sent with sendHTTP. Most tests write the input into the far end and shut down its write
 * side so the reader sees end of stream, then read the head, parse it and read the body in that
 * order on one Reader, each step taking what the step before left in its buffer.
 */
#include "BridgeTestSupport.h"

#include "bridge/HTTPRequest.h"
#include "bridge/HttpReply.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zd;
using namespace zd::test;

namespace {

// The query string is not part of the parsed path, which comes out as "/rpc".
const QByteArray kRequest = "POST /rpc?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello";

// Every cut of the input, from one byte up to the whole: the head, the body and the frame that
// follows it are each assembled across receives.
TEST(RequestReader, AssemblesHeadBodyAndFollowingFrameAtEveryCut)
{
    // A 16-byte payload, masked and final: 2 header bytes, 4 key bytes and 16 payload bytes make
    // 22.
    const QByteArray frame = clientFrame(ws::kText, "{\"type\":\"hello\"}", true, std::array<quint8, 4>{1, 2, 3, 4});
    const QByteArray input = kRequest + frame;
    // cut 1 feeds the reader one byte per receive; cut equal to the input size delivers it all at
    // once.
    for (qsizetype cut = 1; cut <= input.size(); ++cut) {
        SCOPED_TRACE(cut);
        SocketPair pair = makeSocketPair();
        ASSERT_TRUE(pair.far->sendAll(input));
        pair.far->shutdownWrite();
        Reader reader(std::make_unique<SplitSource>(pair.near, cut, cut));

        const Reader::Head head = reader.readHead();
        ASSERT_EQ(head.status, Reader::HeadStatus::Complete);
        const std::optional<HTTPRequest> request = HTTPRequest::parse(head.bytes);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, "POST");
        EXPECT_EQ(request->path, "/rpc");
        const RequestBody body = RequestBody::read(reader, *request);
        EXPECT_EQ(body.status, RequestBody::Status::Read);
        EXPECT_EQ(body.bytes, "hello");
        // The frame is read from whatever bytes remain after the body.
        const std::optional<ws::Message> message = reader.readFrame();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->opcode, ws::kText);
        EXPECT_EQ(message->payload, "{\"type\":\"hello\"}");
        // After the single frame, end of stream gives no message.
        EXPECT_FALSE(reader.readFrame());
    }
}

// A head whose blank line never arrives before end of stream is reported as Ended, not as a head.
TEST(RequestReader, HeadEndingWithTheStreamIsNoHead)
{
    SocketPair pair = makeSocketPair();
    ASSERT_TRUE(pair.far->sendAll("GET /health HTTP/1.1\r\nHost: x\r\n"));
    pair.far->shutdownWrite();
    auto reader = readerOn(pair.near);
    EXPECT_EQ(reader->readHead().status, Reader::HeadStatus::Ended);
    EXPECT_TRUE(reader->eof());
}

TEST(RequestReader, HeadIsCappedAt64KiB)
{
    // Builds a head of exactly length bytes, not counting the terminating blank line appended
    // later.
    const auto headOfLength = [](qsizetype length) {
        QByteArray head = "GET /ws HTTP/1.1\r\nCookie: ";
        head += QByteArray(length - head.size(), 'c');
        return head;
    };
    for (const qsizetype length : {Reader::kMaxHeadBytes, Reader::kMaxHeadBytes + 1}) {
        SCOPED_TRACE(length);
        SocketPair pair = makeSocketPair();
        // A writer thread is needed because a head this size may not fit in the socket buffer
        // before the reader starts.
        std::thread writer([&] {
            pair.far->sendAll(headOfLength(length) + "\r\n\r\n");
            pair.far->shutdownWrite();
        });
        Reader reader(std::make_unique<SplitSource>(pair.near, 1000, 1000));
        const Reader::Head head = reader.readHead();
        if (length == Reader::kMaxHeadBytes) {
            EXPECT_EQ(head.status, Reader::HeadStatus::Complete);
            // The returned head is length bytes long, without its "\r\n\r\n".
            EXPECT_EQ(head.bytes.size(), length);
            EXPECT_FALSE(reader.requestBytesUnread());
        } else {
            EXPECT_EQ(head.status, Reader::HeadStatus::TooLarge);
            // A refused head leaves request bytes unread on the connection.
            EXPECT_TRUE(reader.requestBytesUnread());
        }
        // Shutting the near end down releases a writer still blocked in sendAll.
        pair.near->shutdown();
        writer.join();
    }
}

// The peer sends without end and never ends the head.
TEST(RequestReader, EndlessHeadIsRefusedWithoutReadingItAll)
{
    SocketPair pair = makeSocketPair();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const QByteArray chunk(4096, 'a');
        while (!stop && pair.far->sendAll(chunk)) {
        }
    });
    auto reader = readerOn(pair.near);
    EXPECT_EQ(reader->readHead().status, Reader::HeadStatus::TooLarge);
    // The reader gives up after a bounded amount, well short of what the writer keeps sending.
    EXPECT_LT(reader->buffered(), 4 * Reader::kMaxHeadBytes);
    // stop is set before the shutdown, so the writer leaves its loop once its pending send
    // returns.
    stop = true;
    pair.near->shutdown();
    writer.join();
}

struct ParseCase {
    QByteArray head;
    bool parses;
    QString method;
    QString path;
    QList<QPair<QString, QString>> headers; // expected entries
};

// Methods keep their case; header names are lowercased; a value keeps everything after the first
// colon; lines without a colon are skipped; spaces and tabs around names and values are trimmed; a
// repeated name keeps one entry with the last value; a request line without a version is accepted.
TEST(HTTPRequestParse, FollowsTheRequestLineAndHeaderRules)
{
    const QList<ParseCase> cases = {
        {"GET /health?x=1 HTTP/1.1", true, "GET", "/health", {}},
        {"get /health HTTP/1.1", true, "get", "/health", {}},
        {"GET /ws HTTP/1.1\r\nX-Thing: a: b", true, "GET", "/ws", {{"x-thing", "a: b"}}},
        {"GET /ws HTTP/1.1\r\nno colon here\r\nEmpty:", true, "GET", "/ws", {{"empty", ""}}},
        {"GET /ws HTTP/1.1\r\n \tUpgrade\t : \tWebSocket \t", true, "GET", "/ws", {{"upgrade", "WebSocket"}}},
        {"GET /ws HTTP/1.1\r\nA: 1\r\na: 2", true, "GET", "/ws", {{"a", "2"}}},
        {"GET /only", true, "GET", "/only", {}},
        {"GET", false, {}, {}, {}},
        {"GET /bad\xff HTTP/1.1", false, {}, {}, {}},
        {"", false, {}, {}, {}},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.head.toStdString());
        const std::optional<HTTPRequest> request = HTTPRequest::parse(c.head);
        ASSERT_EQ(request.has_value(), c.parses);
        if (!request)
            continue;
        EXPECT_EQ(request->method, c.method);
        EXPECT_EQ(request->path, c.path);
        EXPECT_EQ(request->headers.size(), c.headers.size());
        for (const auto &[name, value] : c.headers)
            EXPECT_EQ(request->header(name), std::optional<QString>(value)) << name.toStdString();
    }
}

struct BodyCase {
    QByteArray lengthHeader; // empty: no header
    QByteArray sent;
    qint64 limit;
    RequestBody::Status status;
    QByteArray body;
};

// A leading plus is accepted; bytes past the announced length are not part of the body.
TEST(RequestBodyRead, ReadsByTheAnnouncedLengthWithinTheLimit)
{
    const QByteArray twelve = "0123456789ab";
    const QList<BodyCase> cases = {
        {"+12", twelve, 100, RequestBody::Status::Read, twelve},
        {"12", twelve + "extra", 100, RequestBody::Status::Read, twelve},
        {"-5", twelve, 100, RequestBody::Status::Read, ""},
        {"0", twelve, 100, RequestBody::Status::Read, ""},
        {"abc", twelve, 100, RequestBody::Status::Read, ""},
        {"", twelve, 100, RequestBody::Status::Read, ""},
        {"99999999999999999999", twelve, 100, RequestBody::Status::Read, ""},
        {"12", "short", 100, RequestBody::Status::Read, ""}, // the stream ends first
        {"12", twelve, 12, RequestBody::Status::Read, twelve},
        {"13", twelve + "x", 12, RequestBody::Status::TooLarge, ""},
    };
    for (const BodyCase &c : cases) {
        SCOPED_TRACE(c.lengthHeader.toStdString() + " limit " + std::to_string(c.limit));
        QByteArray head = "POST /rpc HTTP/1.1\r\nHost: x";
        if (!c.lengthHeader.isEmpty())
            head += "\r\nContent-Length: " + c.lengthHeader;
        SocketPair pair = makeSocketPair();
        ASSERT_TRUE(pair.far->sendAll(head + "\r\n\r\n" + c.sent));
        pair.far->shutdownWrite();
        auto reader = readerOn(pair.near);
        const Reader::Head h = reader->readHead();
        ASSERT_EQ(h.status, Reader::HeadStatus::Complete);
        const RequestBody body = RequestBody::read(*reader, *HTTPRequest::parse(h.bytes), c.limit);
        EXPECT_EQ(body.status, c.status);
        EXPECT_EQ(body.bytes, c.body);
        // Request bytes stay unread only when the body was refused.
        EXPECT_EQ(reader->requestBytesUnread(), c.status == RequestBody::Status::TooLarge);
    }
}

// A multi-megabyte body behind small receives arrives whole (the buffer is consumed by offset).
TEST(RequestBodyRead, LargeBodyInSmallReceives)
{
    QByteArray body(1000000, '\0');
    // Byte i is i * 7, so a chunk that was dropped, repeated or misplaced would not compare equal.
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7);
    SocketPair pair = makeSocketPair();
    std::thread writer([&] {
        pair.far->sendAll("POST /rpc HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n" + body);
        pair.far->shutdownWrite();
    });
    // Receives of 100 bytes, then 997, so chunk boundaries fall at uneven places in the head and
    // the body.
    Reader reader(std::make_unique<SplitSource>(pair.near, 100, 997));
    const Reader::Head head = reader.readHead();
    ASSERT_EQ(head.status, Reader::HeadStatus::Complete);
    const RequestBody read = RequestBody::read(reader, *HTTPRequest::parse(head.bytes));
    // The join comes after the read, because the writer can block until the reader drains the
    // socket.
    writer.join();
    EXPECT_EQ(read.status, RequestBody::Status::Read);
    EXPECT_TRUE(read.bytes == body);
}

struct ReplyCase {
    int status;
    QByteArray statusLine;
};

TEST(HttpReplyBuild, StatusLinesCarryTheirReasonPhrases)
{
    const QList<ReplyCase> cases = {
        {200, "HTTP/1.1 200 OK\r\n"},
        {204, "HTTP/1.1 204 No Content\r\n"},
        {400, "HTTP/1.1 400 Bad Request\r\n"},
        {401, "HTTP/1.1 401 Unauthorized\r\n"},
        {403, "HTTP/1.1 403 Forbidden\r\n"},
        {404, "HTTP/1.1 404 Not Found\r\n"},
        {413, "HTTP/1.1 413 Content Too Large\r\n"},
        {431, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {502, "HTTP/1.1 502 Bad Gateway\r\n"},
        {499, "HTTP/1.1 499 Client Error\r\n"},
    };
    for (const ReplyCase &c : cases)
        EXPECT_TRUE(HttpReply::build(c.status, {}, {}).startsWith(c.statusLine)) << c.status;
}

// Caller headers named content-length or connection, in any case, are dropped; the computed
// Content-Length and Connection: close follow the remaining caller headers.
TEST(HttpReplyBuild, LengthAndCloseReplaceCallerHeaders)
{
    const QByteArray reply =
        HttpReply::build(200, {{"X-A", "1"}, {"content-length", "99"}, {"CONNECTION", "keep-alive"}}, "");
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST(HttpReplyBuild, JsonAndOptionsReplies)
{
    const QByteArray json = HttpReply::json(401, R"({"ok":false,"error":"unauthorized"})");
    EXPECT_TRUE(json.startsWith("HTTP/1.1 401 Unauthorized\r\n"));
    for (const char *line : {"Access-Control-Allow-Origin: *\r\n",
                             "Access-Control-Allow-Headers: Authorization, Content-Type\r\n",
                             "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n",
                             "Access-Control-Max-Age: 86400\r\n", "Content-Type: application/json\r\n",
                             "Content-Length: 35\r\n", "Connection: close\r\n"})
        EXPECT_TRUE(json.contains(line)) << line;
    EXPECT_TRUE(json.endsWith("\r\n\r\n{\"ok\":false,\"error\":\"unauthorized\"}"));
    // Exactly what the general builder makes of the same headers.
    HttpHeaders jsonHeaders = HttpReply::corsHeaders();
    jsonHeaders.append({QByteArray("Content-Type"), QByteArray("application/json")});
    // The two builders must agree for listed and unlisted statuses and for empty, short and
    // 70000-byte bodies.
    for (const int status : {200, 401, 503, 299}) {
        for (const QByteArray &body : {QByteArray(), QByteArray(R"({"ok":true})"), QByteArray(70000, 'x')})
            EXPECT_EQ(HttpReply::json(status, body), HttpReply::build(status, jsonHeaders, body)) << status;
    }

    const QByteArray options = HttpReply::options();
    EXPECT_TRUE(options.startsWith("HTTP/1.1 204 No Content\r\n"));
    EXPECT_TRUE(options.contains("Access-Control-Allow-Origin: *\r\n"));
    EXPECT_TRUE(options.contains("Content-Length: 0\r\n"));
    // The preflight reply has no body and so no content type.
    EXPECT_FALSE(options.contains("\r\nContent-Type:"));
    EXPECT_TRUE(options.endsWith("\r\n\r\n"));
}

// The server half of one exchange on a loopback connection: read the head, then answer as a
// route would, refusing an oversized head or body without reading it.
void serveOne(Socket &listener, qint64 bodyLimit)
{
    std::optional<Socket> accepted = listener.accept();
    ASSERT_TRUE(accepted);
    auto socket = std::make_shared<Socket>(std::move(*accepted));
    auto reader = readerOn(socket);
    const Reader::Head head = reader->readHead();
    // An oversized head is answered with 431 before any body is read.
    if (head.status == Reader::HeadStatus::TooLarge) {
        sendHTTP(*socket, *reader, 431, R"({"ok":false,"error":"request header fields too large"})");
        return;
    }
    ASSERT_EQ(head.status, Reader::HeadStatus::Complete);
    const RequestBody body = RequestBody::read(*reader, *HTTPRequest::parse(head.bytes), bodyLimit);
    // An oversized body is answered with 413 without reading it.
    if (body.status == RequestBody::Status::TooLarge) {
        sendHTTP(*socket, *reader, 413, R"({"ok":false,"error":"request body too large"})");
        return;
    }
    // The reply reports how many body bytes arrived, which the at-limit case checks.
    sendHTTP(*socket, *reader, 200, R"({"ok":true,"length":)" + QByteArray::number(body.bytes.size()) + "}");
}

struct RefusalCase {
    const char *name;
    QByteArray request;
    QByteArray statusLine;
};

// The client sends its whole request before it reads: it still gets the refusal, not a reset,
// because the server's close lingers while request bytes remain.
TEST(HttpReplyOverLoopback, RefusalsReachAClientThatKeepsSending)
{
    // Larger than the loopback connection's buffers, so the client is still sending when the
    // server has answered.
    const QByteArray hugeHead = "GET /ws HTTP/1.1\r\nCookie: " + QByteArray(16000000, 'c') + "\r\n\r\n";
    const QByteArray bigBody =
        "POST /rpc HTTP/1.1\r\nContent-Length: 16000000\r\n\r\n" + QByteArray(16000000, 'b');
    // With RequestBody::kDefaultLimit, this 1,000,000-byte body is accepted while the
    // 16,000,000-byte one is refused.
    const QByteArray atLimit = "POST /rpc HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n" + QByteArray(1000000, 'b');
    const QList<RefusalCase> cases = {
        {"head over 64 KiB", hugeHead, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {"body over its limit", bigBody, "HTTP/1.1 413 Content Too Large\r\n"},
        {"body at its limit", atLimit, "HTTP/1.1 200 OK\r\n"},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Port 0 lets the system pick one; localPort() reads it back for the client.
        Socket listener = Socket::listenLoopback(0);
        // The server thread serves exactly one connection per case.
        std::thread server([&] { serveOne(listener, RequestBody::kDefaultLimit); });
        Socket client = Socket::connectLoopback(listener.localPort());
        EXPECT_TRUE(client.sendAll(c.request));
        // Ending the write side tells the server the request is complete.
        client.shutdownWrite();
        const QByteArray reply = readUntilClosed(client);
        // Joined after the reply is read, so the server never waits on a client that has stopped
        // reading.
        server.join();
        EXPECT_TRUE(reply.startsWith(c.statusLine)) << reply.left(80).toStdString();
        // Only the accepted case has a body worth checking.
        if (c.statusLine.contains("200")) {
            EXPECT_TRUE(reply.endsWith(R"({"ok":true,"length":1000000})"));
        }
    }
}

} // namespace
