#pragma once

#include "core/net/HttpClient.h"

#include <stop_token>

namespace zd {

// The bridge client's calls to the bridge server on 127.0.0.1, without libcurl's set-up for
// every request (its handles, option and URL parsing, the connect verification and the poll
// rounds), which costs about as much as the loopback exchange itself.
//
// Only plain requests are carried: GET, or POST with a body, to a literal http://127.0.0.1
// address with a path of plain characters, no redirects followed, no address rules, proxies or
// certificates, and only headers libcurl sends as they are given. Such a request goes out
// byte for byte as HttpClient::send would send it, on a connection of its own that is closed
// after the reply; the reply is read as libcurl reads it (a status line, any 1xx replies
// skipped, a counted, chunked or close-delimited body); time-outs, size limit, cancellation and
// every failure are those of HttpClient::send, with the same errors. Anything else goes to
// HttpClient::send.
namespace LoopbackHttp {

// Whether send() carries `request` itself.
bool carries(const HttpRequest &request);

// Sends `request`: directly when carries() holds, else through HttpClient::send. Blocking;
// throws like HttpClient::send.
HttpResponse send(const HttpRequest &request, std::stop_token stop = {});

} // namespace LoopbackHttp

} // namespace zd
