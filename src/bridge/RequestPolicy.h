#pragma once

#include "bridge/HTTPRequest.h"

#include <QString>

namespace zd {

// Who may talk to the bridge. The bridge drives the seller's signed-in marketplace tabs, so no
// web page may reach it: a browser marks a page's requests with "Origin", which the extension's
// own requests carry as chrome-extension://<id>, and a page reaching us through a name that
// merely resolves to 127.0.0.1 (DNS rebinding) shows in "Host".
class RequestPolicy {
public:
    // True without an Origin header (the program's own client, command-line tools) and for an
    // origin that starts with "chrome-extension://"; false for every other origin, "null" and
    // the empty one included.
    static bool originAllowed(const HTTPRequest &request);

    // True when Host is 127.0.0.1:<port> or localhost:<port>, compared without regard to case.
    static bool hostAllowed(const HTTPRequest &request, quint16 port);

    // The bearer test: "authorization" starts with "Bearer " (that capitalisation, one space)
    // and the rest, trimmed of spaces and tabs, equals the token (compared in constant time).
    static bool authorized(const HTTPRequest &request, const QString &token);
};

} // namespace zd
