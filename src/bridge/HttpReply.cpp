/*
 * Builds HTTP/1.1 replies as byte strings and sends each one as the last thing on its connection.
 * build() is the general path: it forces Content-Length to the real body size and Connection to
 * close. json() is a fast path whose header lines come out in the same order build() would give
 * for the cross-origin headers plus Content-Type, with Content-Length and Connection appended.
 * options() goes through build(). sendReplyAndClose() chooses between a plain close and a
 * lingering one, depending on whether request bytes may still be arriving.
 */
#include "bridge/HttpReply.h"

namespace zd {

QByteArray HttpReply::reasonPhrase(int status)
{
    switch (status) {
    case 100: return QByteArrayLiteral("Continue");
    case 101: return QByteArrayLiteral("Switching Protocols");
    case 200: return QByteArrayLiteral("OK");
    case 201: return QByteArrayLiteral("Created");
    case 202: return QByteArrayLiteral("Accepted");
    case 204: return QByteArrayLiteral("No Content");
    case 301: return QByteArrayLiteral("Moved Permanently");
    case 302: return QByteArrayLiteral("Found");
    case 304: return QByteArrayLiteral("Not Modified");
    case 400: return QByteArrayLiteral("Bad Request");
    case 401: return QByteArrayLiteral("Unauthorized");
    case 403: return QByteArrayLiteral("Forbidden");
    case 404: return QByteArrayLiteral("Not Found");
    case 405: return QByteArrayLiteral("Method Not Allowed");
    case 408: return QByteArrayLiteral("Request Timeout");
    case 409: return QByteArrayLiteral("Conflict");
    case 411: return QByteArrayLiteral("Length Required");
    case 413: return QByteArrayLiteral("Content Too Large");
    case 414: return QByteArrayLiteral("URI Too Long");
    case 415: return QByteArrayLiteral("Unsupported Media Type");
    case 426: return QByteArrayLiteral("Upgrade Required");
    case 429: return QByteArrayLiteral("Too Many Requests");
    case 431: return QByteArrayLiteral("Request Header Fields Too Large");
    case 500: return QByteArrayLiteral("Internal Server Error");
    case 501: return QByteArrayLiteral("Not Implemented");
    case 502: return QByteArrayLiteral("Bad Gateway");
    case 503: return QByteArrayLiteral("Service Unavailable");
    case 504: return QByteArrayLiteral("Gateway Timeout");
    default: break;
    }
    // Unlisted codes fall back on their hundreds digit: 418 gives "Client Error" and 299 gives
    // "Success"; any other digit, including 0, 6 or a negative one, gives "Server Error".
    switch (status / 100) {
    case 1: return QByteArrayLiteral("Informational");
    case 2: return QByteArrayLiteral("Success");
    case 3: return QByteArrayLiteral("Redirection");
    case 4: return QByteArrayLiteral("Client Error");
    default: return QByteArrayLiteral("Server Error");
    }
}

QByteArray HttpReply::build(int status, HttpHeaders headers, const QByteArray &body)
{
    // The first case-insensitive match is overwritten in place, keeping its position but taking
    // this spelling of the name; later matches are removed, and the header is appended if none
    // matched. Example: [content-length: 5, X: 1, CONTENT-LENGTH: 9] with a 3-byte body becomes
    // [Content-Length: 3, X: 1].
    const auto replace = [&headers](const QByteArray &name, const QByteArray &value) {
        bool placed = false;
        for (qsizetype i = 0; i < headers.size();) {
            if (headers[i].first.compare(name, Qt::CaseInsensitive) == 0) {
                if (!placed) {
                    headers[i] = {name, value};
                    placed = true;
                    ++i;
                } else {
                    // removeAt shifts the next entry into index i, so i is not advanced here.
                    headers.removeAt(i);
                }
            } else {
                ++i;
            }
        }
        if (!placed)
            headers.append({name, value});
    };
    // The length always comes from the bytes actually sent, so a caller's stale Content-Length
    // cannot mismatch the body.
    replace(QByteArrayLiteral("Content-Length"), QByteArray::number(body.size()));
    replace(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));

    QByteArray reply;
    // 256 is only a capacity hint for the status line and headers; longer headers still append
    // correctly.
    reply.reserve(body.size() + 256);
    reply += QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers)
        reply += name + QByteArrayLiteral(": ") + value + "\r\n";
    reply += "\r\n";
    reply += body;
    return reply;
}

HttpHeaders HttpReply::corsHeaders()
{
    return {
        {QByteArrayLiteral("Access-Control-Allow-Origin"), QByteArrayLiteral("*")},
        {QByteArrayLiteral("Access-Control-Allow-Headers"), QByteArrayLiteral("Authorization, Content-Type")},
        {QByteArrayLiteral("Access-Control-Allow-Methods"), QByteArrayLiteral("GET, POST, OPTIONS")},
        {QByteArrayLiteral("Access-Control-Max-Age"), QByteArrayLiteral("86400")},
    };
}

QByteArray HttpReply::json(int status, const QByteArray &jsonBody)
{
    // The bytes of build() with these headers; their lines are the same for every reply, so they
    // are put together once, and never destroyed: connection threads may still reply while the
    // program exits.
    static const QByteArray &kHeaderLines = *new QByteArray([] {
        HttpHeaders headers = corsHeaders();
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
        QByteArray lines;
        for (const auto &[name, value] : headers)
            lines += name + QByteArrayLiteral(": ") + value + "\r\n";
        return lines;
    }());
    // json()'s bytes equal build()'s only while corsHeaders() contains neither Content-Length nor
    // Connection; build() would replace such entries in place, whereas here they are always
    // appended last.
    QByteArray reply;
    reply.reserve(jsonBody.size() + kHeaderLines.size() + 96);
    reply += "HTTP/1.1 ";
    reply += QByteArray::number(status);
    reply += ' ';
    reply += reasonPhrase(status);
    reply += "\r\n";
    reply += kHeaderLines;
    reply += "Content-Length: ";
    reply += QByteArray::number(jsonBody.size());
    reply += "\r\nConnection: close\r\n\r\n";
    reply += jsonBody;
    return reply;
}

QByteArray HttpReply::options()
{
    // With an empty body, build() writes "Content-Length: 0".
    return build(204, corsHeaders(), QByteArray());
}

void sendReplyAndClose(Socket &socket, const Reader &reader, const QByteArray &reply, std::chrono::milliseconds linger)
{
    socket.sendAll(reply);
    // Any of these means the client may still be sending: a head or body refused unread, bytes
    // already buffered in the reader, or bytes waiting in the socket. Only then does the close
    // wait, for up to `linger`.
    if (reader.requestBytesUnread() || reader.buffered() > 0 || socket.hasPendingInput())
        socket.lingeringClose(linger);
    else
        socket.close();
}

void sendHTTP(Socket &socket, const Reader &reader, int status, const QByteArray &jsonData)
{
    // Uses the default linger of HttpReply::kLinger.
    sendReplyAndClose(socket, reader, HttpReply::json(status, jsonData));
}

} // namespace zd
