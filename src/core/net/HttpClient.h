#pragma once

#include "core/Error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace zd {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QString url;
    HttpHeaders headers;
    QByteArray body;
    // The longest wait with no data flowing in either direction (the connection included).
    std::chrono::milliseconds timeout{60000};
    // An optional cap on the whole transfer.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // Responses larger than this fail with HttpError::TooLarge.
    std::optional<qint64> maxBytes;
    bool followRedirects = true;
    // Refuse redirects to plain http (downloads that must stay on TLS).
    bool httpsOnlyRedirects = false;
    // Connect only to public internet addresses, for fetches from addresses that outside data
    // chose: every connection (redirects included) is checked on the resolved address it is
    // about to use, in the same step that opens it, so a name that resolves anew cannot slip
    // through; such requests never use a proxy. A refusal is a Transport error with
    // connection() NotPublic.
    bool publicAddressesOnly = false;
    // Ports never to connect to on this machine's loopback interface, checked like
    // publicAddressesOnly on the address of every connection (redirects included). A refusal is
    // a Transport error with connection() NotPublic.
    QList<quint16> closedLoopbackPorts;
    // Trust only the certificate authorities in this PEM file instead of the system's. Only tests
    // set it, for servers whose certificate they made themselves.
    std::optional<QString> caFile;
};

// Status and headers of the final response (after redirects).
struct HttpResponseHead {
    int status = 0;
    HttpHeaders headers;
    // The first header of that name, compared without regard to case; empty when absent.
    QByteArray header(const QByteArray &name) const;
};

struct HttpResponse : HttpResponseHead {
    QByteArray body; // empty when the body was streamed to a chunk handler
    QString finalUrl;
};

class HttpError : public Error {
public:
    enum Kind { InvalidUrl = 1, Transport = 2, TimedOut = 3, TooLarge = 4 };
    // What became of the connection in a Transport failure: nobody listened (refused), or it
    // broke before the reply was complete (lost: reset, closed early, nothing received).
    // NotPublic: publicAddressesOnly was set and no address of the host was a public one.
    enum class Connection { Other, Refused, Lost, NotPublic };
    // `curlCode`: libcurl's result code of the failed transfer (CURLE_*), 0 when the failure
    // came from a check of our own (an address refused before the transfer, an oversize body).
    HttpError(Kind kind, QString description, Connection connection = Connection::Other, int curlCode = 0);
    Kind kind() const noexcept { return static_cast<Kind>(code()); }
    Connection connection() const noexcept { return connection_; }
    // libcurl's result code: 7 when nothing listens, 6 when the host is unknown, 28 for a
    // time-out (our own inactivity limit included).
    int curlCode() const noexcept { return curlCode_; }
    QString describe() const override;

    // What the user is told of a failed transfer: the host could not be found, nobody listened,
    // the wait ran out, the secure connection failed, the connection broke off, or another
    // failure of the transfer. None for an invalid address or an oversize body, which are no
    // network failures.
    enum class Reason { HostNotFound, Refused, TimedOut, Tls, Lost, Other };
    std::optional<Reason> reason() const noexcept;
    // The failure in the stored interface language (networkFailureText).
    QString shownText() const override;

private:
    Connection connection_;
    int curlCode_;
};

// The user's text of `error` in `lang` ("zh", else English): for a network failure the
// interface's own words for its reason, with libcurl's text where it says more (a TLS or
// broken connection); for an invalid address or an oversize body the error's description.
QString networkFailureText(const HttpError &error, const QString &lang);

// Receives the body piece by piece as it arrives; `head` is the final response's status and
// headers. May throw (zd::Cancelled included): the transfer stops and the exception reaches
// the caller of send().
using HttpChunkHandler = std::function<void(const HttpResponseHead &head, QByteArrayView chunk)>;

// How a transfer made without send() failed, for a client of its own (the bridge's loopback
// calls) that reports its failures exactly as send() would for the same outcome.
enum class HttpFailure {
    Refused,       // nobody listened
    GotNothing,    // the connection ended before a byte of the reply
    SendFailed,    // the request could not be sent
    ReceiveFailed, // the connection failed while the reply came
    Partial,       // the connection ended before the announced body was whole
    NotHttp,       // the reply did not begin with an HTTP status line
    BadReply,      // the reply's head or framing could not be read
    Idle,          // no data for request.timeout
    Total,         // request.totalTimeout passed
    TooLarge,      // the body went past request.maxBytes
};
HttpError httpFailure(HttpFailure failure, const HttpRequest &request);

// HTTP over libcurl. Blocking: call it from a worker thread, never the GUI thread.
// Only http and https, on redirects too (at most 5); TLS always verified; loopback addresses
// never go through a proxy. Neither headers nor bodies are ever logged.
class HttpClient {
public:
    // Throws HttpError for invalid URLs, transport failures, time-outs and oversize bodies,
    // and zd::Cancelled when `stop` is triggered. Any status code is a successful response.
    static HttpResponse send(const HttpRequest &request, std::stop_token stop = {},
                             const HttpChunkHandler &onChunk = {});
};

} // namespace zd
