#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>

namespace zd {

// The bridge server's clocks and limits. The program uses these values; tests shorten the
// clocks and lower the limits.
struct InChromeServerConfig {
    // Nothing: the port comes from the setting "inchrome_port" and the port choice. A value
    // listens on exactly that port (0: any free port), as tests do.
    std::optional<quint16> listenPort;

    // Between the server's "ping" messages to a greeted extension.
    std::chrono::milliseconds heartbeatInterval{20000};
    // How long "/rpc" waits for the extension's answer.
    std::chrono::milliseconds callTimeout{60000};
    // How long a WebSocket connection may stay without its greeting.
    std::chrono::milliseconds ungreetedLifetime{std::chrono::minutes(10)};
    // A connection that has sent nothing this long after it was accepted is closed.
    std::chrono::milliseconds firstByteTimeout{2000};
    // The whole request head must arrive within this after the connection was accepted.
    std::chrono::milliseconds headTimeout{10000};
    // The whole request body must arrive within this after the head.
    std::chrono::milliseconds bodyTimeout{30000};
    // The longest pause while a request body arrives.
    std::chrono::milliseconds bodyIdleTimeout{30000};
    // How long "/auth" waits for the cloud's account check.
    std::chrono::milliseconds authWait{10000};
    // The longest a single send may block on a client that stops reading.
    std::chrono::milliseconds sendTimeout{30000};

    // Greeted connections beyond which a new greeting evicts the stalest mute one.
    int rosterLimit = 8;
    // Upgraded connections still waiting for their greeting; one more closes the oldest.
    int maxUngreeted = 8;
    // Connections still sending their request (head and body). One more closes the one that
    // was accepted first of them once that one has had readingGrace, so connections that send
    // nothing or crawl cannot keep out one that sends its request at once. While none has,
    // the newcomer comes in beyond the limit; at twice the limit the earliest gives way all
    // the same.
    int maxReading = 64;
    std::chrono::milliseconds readingGrace{250};
    // Requests being answered at once (a forwarded call may wait for callTimeout); one more is
    // answered 503. WebSocket connections count against neither limit: the extension hub
    // keeps its own (maxUngreeted, rosterLimit).
    int maxConnections = 64;

    // The largest WebSocket message before the greeting, and after it.
    qint64 ungreetedMessageBytes = 64 * 1024;
    qint64 messageBytes = 64LL * 1024 * 1024;
    // The largest body of an authorised "/rpc" request (an 8 MiB upload travels as about 11 MB
    // of script); every other route keeps RequestBody::kDefaultLimit.
    qint64 rpcBodyBytes = 16LL * 1024 * 1024;
};

} // namespace zd
