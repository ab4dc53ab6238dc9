/*
 * Sends one HTTP request through libcurl's multi interface, turning the loop by hand so it can
 * stop at once on cancellation or after a stretch with no data. Transfer holds the state of one
 * request, and the header, body, progress and socket callbacks all reach it through their user
 * pointer. HandleLease lends the calling thread's easy and multi handles, reset for each request.
 * After the loop, the flags the callbacks set are checked in a fixed order to choose what to
 * throw. HttpError ranks its kind, then its connection, then libcurl's code into a Reason, and
 * networkFailureText words that Reason in the interface language.
 */
#include "core/net/HttpClient.h"

#include "core/l10n/L10n.h"
#include "core/net/PublicAddress.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <exception>
#include <memory>
#include <mutex>

namespace zd {

// Linear scan where the first match wins. An absent header and one sent with an empty value both
// give an empty array.
QByteArray HttpResponseHead::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

// The kind goes to Error as its code, which is how kind() reads it back through code().
HttpError::HttpError(Kind kind, QString description, Connection connection, int curlCode)
    : Error(QStringLiteral("HttpClient"), kind, std::move(description)), connection_(connection), curlCode_(curlCode)
{
}

QString HttpError::describe() const
{
    // Indexed by the Kind values 1 to 4, with slot 0 left blank. For example, TimedOut has code 3
    // and gives "HttpClient.timedOut(code: 3): …"; any code outside 1 to 4 shows "unknown".
    static const char *names[] = {"", "invalidURL", "transportFailure", "timedOut", "tooLarge"};
    const int k = code();
    const char *name = (k >= 1 && k <= 4) ? names[k] : "unknown";
    return QStringLiteral("HttpClient.%1(code: %2): %3")
        .arg(QLatin1String(name), QString::number(k), description());
}

// Checks three layers in turn and the first decisive one wins. The kind comes first, so TimedOut
// wins whatever libcurl's code; then the connection; then libcurl's code. For example, Transport
// with Connection::Other and CURLE_COULDNT_RESOLVE_HOST gives HostNotFound.
std::optional<HttpError::Reason> HttpError::reason() const noexcept
{
    switch (kind()) {
    case InvalidUrl:
    case TooLarge:
        return std::nullopt;
    case TimedOut:
        return Reason::TimedOut;
    case Transport:
        break;
    }
    switch (connection_) {
    case Connection::Refused:
        return Reason::Refused;
    case Connection::Lost:
        return Reason::Lost;
    case Connection::NotPublic:
        return Reason::Other;
    case Connection::Other:
        break;
    }
    // Reached only for a Transport failure whose connection is Other. Every TLS-family code is a
    // Tls reason, and any other code is Other.
    switch (curlCode_) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Reason::HostNotFound;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return Reason::Tls;
    default:
        return Reason::Other;
    }
}

QString HttpError::shownText() const
{
    return networkFailureText(*this, L10n::storedLang());
}

// InvalidUrl and TooLarge have no reason, so the raw description is shown. Tls, Lost and Other put
// the description into the localized text as %1; the other reasons use fixed wording.
QString networkFailureText(const HttpError &error, const QString &lang)
{
    const std::optional<HttpError::Reason> reason = error.reason();
    if (!reason)
        return error.description();
    const auto text = [&lang](const char *key) { return L10n::textIn(lang, QString::fromLatin1(key)); };
    switch (*reason) {
    case HttpError::Reason::HostNotFound:
        return text("net.host_not_found");
    case HttpError::Reason::Refused:
        return text("net.refused");
    case HttpError::Reason::TimedOut:
        return text("net.timed_out");
    case HttpError::Reason::Tls:
        return text("net.tls").arg(error.description());
    case HttpError::Reason::Lost:
        return text("net.lost").arg(error.description());
    case HttpError::Reason::Other:
        break;
    }
    return text("net.failed").arg(error.description());
}

namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init must run once per process before any handle is made; call_once makes that hold
// when several threads send their first request at the same time.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lives on send()'s stack for one request. It outlives every callback, because the handle is
// removed from the multi handle before send() returns.
struct Transfer {
    const HttpRequest *request = nullptr;
    const HttpChunkHandler *onChunk = nullptr;
    HttpResponse response;
    // True from the blank line that ends a head until the next status line begins.
    bool headComplete = false;
    // Body bytes passed to onBody so far, compared against request.maxBytes.
    qint64 received = 0;
    // Moved forward by each callback that sees data; send() measures request.timeout from it.
    Clock::time_point lastActivity = Clock::now();
    // The last progress counters seen. onProgress counts only a change in them as activity.
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    // An exception from the chunk handler cannot unwind through libcurl's C callback, so it is
    // kept here and rethrown once the loop has ended.
    std::exception_ptr handlerError;
    bool tooLarge = false;
    // publicAddressesOnly: whether a connection was refused for its address, or one was opened.
    bool refusedAddress = false;
    bool openedPublic = false;
    // Lets the callbacks ask libcurl for the response code.
    CURL *easy = nullptr;
};

// Host-order port. Any family other than IPv4 or IPv6 gives 0.
quint16 portOf(const sockaddr *address)
{
    if (address->sa_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(address)->sin_port);
    if (address->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(address)->sin6_port);
    return 0;
}

bool mayConnect(const HttpRequest &request, const sockaddr *address)
{
    if (request.publicAddressesOnly && !isPublicAddress(address))
        return false;
    return request.closedLoopbackPorts.isEmpty() || !isLoopbackAddress(address) ||
           !request.closedLoopbackPorts.contains(portOf(address));
}

// Opens the socket of every connection of a request that limits its addresses, after the name
// was resolved and before connecting: the address checked is the one the socket will use.
curl_socket_t openCheckedSocket(void *user, curlsocktype purpose, curl_sockaddr *address)
{
    // Any purpose other than a plain IP connection is refused too. CURL_SOCKET_BAD makes libcurl
    // fail this address, and refusedAddress lets send() tell that refusal from an ordinary connect
    // failure.
    auto *t = static_cast<Transfer *>(user);
    if (purpose != CURLSOCKTYPE_IPCXN || !mayConnect(*t->request, &address->addr)) {
        t->refusedAddress = true;
        return CURL_SOCKET_BAD;
    }
    // SOCK_CLOEXEC keeps the descriptor out of child processes. openedPublic records that some
    // allowed socket was opened.
    const curl_socket_t fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd != CURL_SOCKET_BAD)
        t->openedPublic = true;
    return fd;
}

// Called once per head line, the status line and the blank terminator included. It must return n,
// because a shorter count makes libcurl abort the transfer.
size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    QByteArray line(data, static_cast<qsizetype>(n));
    if (line.startsWith("HTTP/")) {
        // A new response begins (after a redirect or a 100 Continue): forget the last one's headers.
        t->response.headers.clear();
        t->headComplete = false;
        return n;
    }
    line = line.trimmed();
    // The blank line ends the head, and libcurl then knows the status code.
    if (line.isEmpty()) {
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        t->response.status = static_cast<int>(status);
        t->headComplete = true;
        return n;
    }
    // A line with no colon, or one starting with a colon, is skipped. For example, "Content-Type:
    // text/html" becomes ("Content-Type", "text/html"). Repeated names keep their order.
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        t->response.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    return n;
}

// A return of 0 instead of n makes libcurl abort with a write error. send() then reads the
// tooLarge or handlerError flag rather than that error.
size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    t->received += static_cast<qint64>(n);
    // Checked before the bytes are used. With maxBytes 1000 and chunks of 600 and 600, the first
    // chunk is delivered, and the second brings received to 1200 and aborts the transfer.
    if (t->request->maxBytes && t->received > *t->request->maxBytes) {
        t->tooLarge = true;
        return 0; // aborts the transfer
    }
    // Fills the status when onHeader has not set one, so a chunk handler has a status to read.
    if (t->response.status == 0) {
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        t->response.status = static_cast<int>(status);
    }
    if (t->onChunk && *t->onChunk) {
        try {
            (*t->onChunk)(t->response, QByteArrayView(data, static_cast<qsizetype>(n)));
        } catch (...) {
            t->handlerError = std::current_exception();
            return 0;
        }
    } else {
        t->response.body.append(data, static_cast<qsizetype>(n));
    }
    return n;
}

// libcurl calls this regularly even while idle, so only a change in the byte counts moves
// lastActivity. Returning 0 lets the transfer go on.
int onProgress(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    (void)dltotal;
    (void)ultotal;
    auto *t = static_cast<Transfer *>(user);
    if (dlnow != t->lastDown || ulnow != t->lastUp) {
        t->lastDown = dlnow;
        t->lastUp = ulnow;
        t->lastActivity = Clock::now();
    }
    return 0;
}

// Carries CURLE_OPERATION_TIMEDOUT so curlCode() reads 28, the same as libcurl's own time-out.
HttpError idleTimeoutError(const HttpRequest &request)
{
    return HttpError(
        HttpError::TimedOut,
        QStringLiteral("The request timed out after %1 ms without data.").arg(QString::number(request.timeout.count())),
        HttpError::Connection::Other, CURLE_OPERATION_TIMEDOUT);
}

// Has curlCode 0 and no reason(), so the user is shown this description.
HttpError tooLargeError(const HttpRequest &request)
{
    return HttpError(
        HttpError::TooLarge,
        QStringLiteral("The response is larger than %1 bytes.").arg(QString::number(request.maxBytes.value_or(0))));
}

// The failure of a transfer that libcurl ended with `result` (not CURLE_OK).
HttpError resultError(CURLcode result, const HttpRequest &request)
{
    const QString text = QString::fromUtf8(curl_easy_strerror(result));
    // Sorts libcurl's result into kind and connection. Any code not listed,
    // CURLE_WEIRD_SERVER_REPLY among them, is a Transport failure with Connection::Other.
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError(HttpError::TimedOut, QStringLiteral("The request timed out."), HttpError::Connection::Other,
                         result);
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpError(HttpError::InvalidUrl,
                         QStringLiteral("invalid URL: ") + request.url + QStringLiteral(" (") + text +
                             QStringLiteral(")"),
                         HttpError::Connection::Other, result);
    case CURLE_COULDNT_CONNECT:
        return HttpError(HttpError::Transport, text, HttpError::Connection::Refused, result);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return HttpError(HttpError::Transport, text, HttpError::Connection::Lost, result);
    default:
        return HttpError(HttpError::Transport, text, HttpError::Connection::Other, result);
    }
}

// Deleters that free each libcurl object on every exit path, throws included.
struct EasyDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM *m) const { curl_multi_cleanup(m); }
};
// The header list must stay alive while libcurl uses it, so send() holds it until it returns.
struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// The libcurl handles of one thread, kept between requests: making them anew costs more than a
// loopback round trip (allocations, buffers, the multi handle's wake-up socket pair). Each
// request resets every option and still gets a connection of its own, closed after it.
struct ThreadHandles {
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<CURLM, MultiDeleter> multi;
    // True while a live HandleLease holds these handles.
    bool inUse = false;
};

// Hands out the calling thread's handles, or fresh ones when they are busy (a request made from
// inside another one's chunk handler), and gives them back when the request ends.
class HandleLease {
public:
    // The first lease on a thread takes the kept handles and creates them on first use. A lease
    // made while they are busy, or when they could not be created, gets handles of its own, freed
    // with the lease. Either pair may be null; send() checks for that.
    HandleLease()
    {
        static thread_local ThreadHandles kept;
        if (!kept.inUse) {
            if (!kept.easy)
                kept.easy.reset(curl_easy_init());
            if (!kept.multi)
                kept.multi.reset(curl_multi_init());
            if (kept.easy && kept.multi) {
                kept_ = &kept;
                kept.inUse = true;
                // Drops every option of the last request, including user pointers to a Transfer
                // that no longer exists. It keeps libcurl's caches, which is why send() turns them
                // off.
                curl_easy_reset(kept.easy.get());
                easy_ = kept.easy.get();
                multi_ = kept.multi.get();
                return;
            }
        }
        ownEasy_.reset(curl_easy_init());
        ownMulti_.reset(curl_multi_init());
        easy_ = ownEasy_.get();
        multi_ = ownMulti_.get();
    }
    // Only frees the kept handles for the next lease. Handles of the lease's own are freed by
    // their unique_ptr.
    ~HandleLease()
    {
        if (kept_)
            kept_->inUse = false;
    }
    HandleLease(const HandleLease &) = delete;
    HandleLease &operator=(const HandleLease &) = delete;

    CURL *easy() const { return easy_; }
    CURLM *multi() const { return multi_; }

private:
    ThreadHandles *kept_ = nullptr;
    std::unique_ptr<CURL, EasyDeleter> ownEasy_;
    std::unique_ptr<CURLM, MultiDeleter> ownMulti_;
    CURL *easy_ = nullptr;
    CURLM *multi_ = nullptr;
};

} // namespace

// Maps an outcome onto the libcurl code send() would have seen, so kind, connection and curlCode
// match. For example, Refused becomes CURLE_COULDNT_CONNECT, which is Transport with
// Connection::Refused. Total falls through to the plain time-out text, not the idle one.
HttpError httpFailure(HttpFailure failure, const HttpRequest &request)
{
    switch (failure) {
    case HttpFailure::Idle:
        return idleTimeoutError(request);
    case HttpFailure::TooLarge:
        return tooLargeError(request);
    case HttpFailure::Refused:
        return resultError(CURLE_COULDNT_CONNECT, request);
    case HttpFailure::GotNothing:
        return resultError(CURLE_GOT_NOTHING, request);
    case HttpFailure::SendFailed:
        return resultError(CURLE_SEND_ERROR, request);
    case HttpFailure::ReceiveFailed:
        return resultError(CURLE_RECV_ERROR, request);
    case HttpFailure::Partial:
        return resultError(CURLE_PARTIAL_FILE, request);
    case HttpFailure::NotHttp:
        return resultError(CURLE_UNSUPPORTED_PROTOCOL, request);
    case HttpFailure::BadReply:
        return resultError(CURLE_WEIRD_SERVER_REPLY, request);
    case HttpFailure::Total:
        break;
    }
    return resultError(CURLE_OPERATION_TIMEDOUT, request);
}

HttpResponse HttpClient::send(const HttpRequest &request, std::stop_token stop, const HttpChunkHandler &onChunk)
{
    globalInit();

    const QUrl url(request.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        throw HttpError(HttpError::InvalidUrl, QStringLiteral("invalid URL: ") + request.url);
    }
    throwIfCancelled(stop);

    const HandleLease handles;
    if (!handles.easy() || !handles.multi())
        throw HttpError(HttpError::Transport, QStringLiteral("cannot initialise the HTTP library"));

    Transfer t;
    t.request = &request;
    t.onChunk = &onChunk;
    t.easy = handles.easy();

    CURL *h = handles.easy();
    const QByteArray urlBytes = url.toEncoded();
    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    // Keeps libcurl from using signals, which a program with several threads needs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Kept handles, fresh state: every request opens its own connection and closes it after,
    // and looks the host up anew, as with new handles.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    // Turns off the name and TLS session caches, which curl_easy_reset keeps on a kept handle.
    curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    // Matches the scheme check above, so a URL that passed it cannot be turned into another
    // protocol.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, request.httpsOnlyRedirects ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 makes libcurl check that the certificate names the host.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = request.caFile ? QFile::encodeName(*request.caFile) : QByteArray();
    if (request.caFile)
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // Without this, onProgress is never called and progress would not count as activity.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // The same limit bounds connecting and, through the loop, each idle stretch.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.totalTimeout)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout->count()));
    // The socket hook is installed only when a limit applies; otherwise libcurl opens its sockets
    // itself.
    if (request.publicAddressesOnly || !request.closedLoopbackPorts.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &openCheckedSocket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &t);
    }
    if (request.publicAddressesOnly) // a proxy would resolve the name itself, out of sight of the check
        curl_easy_setopt(h, CURLOPT_PROXY, "");

    // Any method other than GET or HEAD sends the body with an explicit size, so bytes after a NUL
    // are not cut off. For example, "put" becomes a custom "PUT" request. request.body is used in
    // place, so it must stay unchanged until send() returns.
    const QByteArray method = request.method.toUpper();
    if (method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        if (method == "POST")
            curl_easy_setopt(h, CURLOPT_POST, 1L);
        else
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.constData());
    }

    curl_slist *rawHeaders = nullptr;
    bool hasExpect = false;
    for (const auto &header : request.headers) {
        if (header.first.compare("Expect", Qt::CaseInsensitive) == 0)
            hasExpect = true;
        const QByteArray line = header.first + ": " + header.second;
        rawHeaders = curl_slist_append(rawHeaders, line.constData());
    }
    // An empty "Expect:" stops libcurl from adding its own; a caller's own Expect header is left
    // in place.
    if (!hasExpect) // no 100-continue round trip for large bodies
        rawHeaders = curl_slist_append(rawHeaders, "Expect:");
    std::unique_ptr<curl_slist, SlistDeleter> headerList(rawHeaders);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());

    // perform drives the transfer, and running reaching 0 means it has ended, with its result in
    // the DONE message. Each pass polls for up to 100 ms, so the idle limit fires at most about
    // that much late. For example, with timeout 60000 ms, a gap of 60001 ms since the last data
    // stops the loop.
    curl_multi_add_handle(handles.multi(), h);
    CURLcode result = CURLE_OK;
    bool timedOut = false;
    bool cancelled = false;
    {
        // Wake the poll at once when a stop is requested, so cancellation is immediate.
        CURLM *m = handles.multi();
        // If a stop is already requested, the callback runs as soon as it is constructed;
        // otherwise the wake-up cuts the current poll short.
        std::stop_callback wake(stop, [m] { curl_multi_wakeup(m); });
        int running = 1;
        t.lastActivity = Clock::now();
        while (true) {
            CURLMcode mc = curl_multi_perform(m, &running);
            if (mc != CURLM_OK) {
                // A failure of the multi handle itself becomes a Transport error with
                // Connection::Other.
                result = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0) {
                int queued = 0;
                while (CURLMsg *msg = curl_multi_info_read(m, &queued)) {
                    if (msg->msg == CURLMSG_DONE)
                        result = msg->data.result;
                }
                break;
            }
            if (stop.stop_requested()) {
                cancelled = true;
                break;
            }
            if (Clock::now() - t.lastActivity > request.timeout) {
                timedOut = true;
                break;
            }
            curl_multi_poll(m, nullptr, 0, 100, nullptr);
        }
        // Removes the handle before the stop callback is destroyed and before the kept multi
        // handle goes back to the thread.
        curl_multi_remove_handle(m, h);
    }

    // Cancellation comes first. The handler's exception and an oversize body both show up in
    // result as write errors, so their flags must be checked before result.
    if (cancelled)
        throw Cancelled();
    if (t.handlerError)
        std::rethrow_exception(t.handlerError);
    if (timedOut)
        throw idleTimeoutError(request);
    if (t.tooLarge)
        throw tooLargeError(request);
    // A redirect to a private host after a public one fails to connect too.
    if (result != CURLE_OK && t.refusedAddress && (result == CURLE_COULDNT_CONNECT || !t.openedPublic))
        throw HttpError(HttpError::Transport,
                        request.publicAddressesOnly
                            ? QStringLiteral("refused to connect to an address that is not public")
                            : QStringLiteral("refused to connect to a port of this machine that is closed to it"),
                        HttpError::Connection::NotPublic, result);
    if (result != CURLE_OK)
        throw resultError(result, request);

    // Read again after the transfer, so the status is the final response's whatever the callbacks
    // saw. The effective URL belongs to libcurl, so it is copied before the handle is reused.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = static_cast<int>(status);
    char *effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective)
        t.response.finalUrl = QString::fromUtf8(effective);
    return std::move(t.response);
}

} // namespace zd
