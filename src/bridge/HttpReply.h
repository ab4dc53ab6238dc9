#pragma once

#include "bridge/Reader.h"
#include "bridge/Socket.h"
#include "core/net/HttpClient.h"

#include <QByteArray>

#include <chrono>

namespace zd {

// The bridge's HTTP replies: every one is the last thing on its connection.
class HttpReply {
public:
    // How long a reply's close waits for a client that is still sending request bytes.
    static constexpr std::chrono::milliseconds kLinger{2000};

    // The standard reason phrase of a status ("Not Found", "Request Header Fields Too Large");
    // an unlisted status gets the name of its class ("Client Error"), never "OK".
    static QByteArray reasonPhrase(int status);

    // The reply's bytes: status line, the headers in their order with "Content-Length" and
    // "Connection: close" replacing entries of the same name, a blank line, the body.
    static QByteArray build(int status, HttpHeaders headers, const QByteArray &body);

    // The four cross-origin headers every non-upgrade reply carries.
    static HttpHeaders corsHeaders();
    // A JSON reply: the cross-origin headers and "Content-Type: application/json".
    static QByteArray json(int status, const QByteArray &jsonBody);
    // The answer to OPTIONS: 204, the cross-origin headers, no body.
    static QByteArray options();
};

// Sends prepared reply bytes and ends the connection. When the client may still be sending
// (bytes left in the reader or the kernel, or a head or body that was refused unread) the close
// lingers, so the client reads the reply instead of a reset. A failed send is not reported.
void sendReplyAndClose(Socket &socket, const Reader &reader, const QByteArray &reply,
                       std::chrono::milliseconds linger = HttpReply::kLinger);
// sendReplyAndClose with a JSON reply.
void sendHTTP(Socket &socket, const Reader &reader, int status, const QByteArray &jsonData);

} // namespace zd
