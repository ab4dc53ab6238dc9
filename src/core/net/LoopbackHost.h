#pragma once

#include <QString>

namespace zd {

// Whether a URL's host names this machine: "localhost" (any letter case), "::1", or an IPv4
// address of 127.0.0.0/8 written as four decimal parts (the form QUrl gives every IPv4
// address).
bool isLoopbackHost(const QString &host);

} // namespace zd
