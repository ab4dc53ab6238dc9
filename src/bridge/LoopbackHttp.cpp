#include "bridge/LoopbackHttp.h"

#include "core/Error.h"

#include <QByteArrayView>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zd {

namespace {

using Clock = std::chrono::steady_clock;

constexpr QLatin1StringView kPrefix("http://127.0.0.1:");
// libcurl's limit for a reply's head; a longer one fails.
constexpr qsizetype kMaxHeadBytes = 100 * 1024;
constexpr qsizetype kReceiveChunk = 16384;

// Headers libcurl writes itself or treats apart when given: such requests go through it.
bool reservedHeader(const QByteArray &name)
{
    static const char *const names[] = {"host",       "accept", "content-length", "expect", "transfer-encoding",
                                        "connection", "cookie"};
    for (const char *reserved : names) {
        if (name.compare(reserved, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool plainHeader(const QPair<QByteArray, QByteArray> &header)
{
    const auto &[name, value] = header;
    if (name.isEmpty() || value.isEmpty() || reservedHeader(name) || value.front() == ' ' || value.back() == ' ')
        return false;
    for (const char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))
            return false;
    }
    for (const char c : value) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

// The port and request target of a URL of the form http://127.0.0.1:PORT/path, with a path of
// characters libcurl sends unchanged and no dot segments (which it would remove).
struct Target {
    quint16 port = 0;
    QByteArray path;
};

std::optional<Target> targetOf(const QString &url)
{
    if (!url.startsWith(kPrefix))
        return std::nullopt;
    qsizetype at = kPrefix.size();
    quint32 port = 0;
    const qsizetype digitsFrom = at;
    while (at < url.size() && url[at] >= QLatin1Char('0') && url[at] <= QLatin1Char('9')) {
        port = port * 10 + static_cast<quint32>(url[at].unicode() - '0');
        if (port > 65535)
            return std::nullopt;
        ++at;
    }
    if (at == digitsFrom || url[digitsFrom] == QLatin1Char('0') || at == url.size() || url[at] != QLatin1Char('/'))
        return std::nullopt;
    Target target;
    target.port = static_cast<quint16>(port);
    target.path.reserve(url.size() - at);
    for (; at < url.size(); ++at) {
        const char16_t c = url[at].unicode();
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~' || c == '?' || c == '=' || c == '&';
        if (!plain)
            return std::nullopt;
        target.path.append(static_cast<char>(c));
    }
    const qsizetype query = target.path.indexOf('?');
    const QByteArrayView path = QByteArrayView(target.path).first(query >= 0 ? query : target.path.size());
    if (path.contains("/.") || path.contains("//"))
        return std::nullopt;
    return target;
}

// The request as libcurl writes it for these options.
QByteArray requestBytes(const HttpRequest &request, const Target &target)
{
    const bool post = request.method == "POST";
    QByteArray out;
    out.reserve(200 + request.body.size());
    out += request.method + ' ' + target.path + " HTTP/1.1\r\nHost: 127.0.0.1";
    if (target.port != 80)
        out += ':' + QByteArray::number(target.port);
    out += "\r\nAccept: */*\r\n";
    bool typed = false;
    for (const auto &[name, value] : request.headers) {
        typed = typed || name.compare("content-type", Qt::CaseInsensitive) == 0;
        out += name + ": " + value + "\r\n";
    }
    if (post) {
        out += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
        if (!typed)
            out += "Content-Type: application/x-www-form-urlencoded\r\n";
    }
    out += "\r\n";
    out += request.body;
    return out;
}

// One connection's exchange, its limits and its failures.
class Exchange {
public:
    Exchange(const HttpRequest &request, std::stop_token stop) : request_(request), stop_(std::move(stop)) {}
    ~Exchange()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    HttpResponse run(const Target &target);

private:
    [[noreturn]] void fail(HttpFailure failure) const { throw httpFailure(failure, request_); }
    // Waits until the socket is ready for `events`: its revents. Throws at a time limit or a stop.
    short wait(short events);
    void connectTo(quint16 port);
    // Sends the request, or as much of it as the server takes before its reply begins.
    void sendRequest(const QByteArray &bytes);
    // Whether reply bytes wait to be read, without waiting for them.
    bool replyWaiting() const;
    // One receive into `in_`: the count, 0 at the end of the stream. Throws on a failure.
    qsizetype receive();
    // Makes `in_` hold at least `n` bytes; false when the stream ended first.
    bool fillTo(qsizetype n);
    // Reads the next whole head (the bytes before its blank line) off `in_`, or nothing when the
    // stream ended first.
    std::optional<QByteArray> readHead();
    void readBody(HttpResponse &response);
    void addBody(HttpResponse &response, QByteArrayView bytes) const;
    // One line of a chunked body, without its line end.
    QByteArray readLine();

    const HttpRequest &request_;
    std::stop_token stop_;
    int fd_ = -1;
    Clock::time_point lastActivity_ = Clock::now();
    std::optional<Clock::time_point> end_;
    QByteArray in_;
    qsizetype pos_ = 0; // bytes of in_ already consumed
    bool receivedAny_ = false;
};

short Exchange::wait(short events)
{
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (end_ && now >= *end_)
            fail(HttpFailure::Total);
        if (now - lastActivity_ > request_.timeout)
            fail(HttpFailure::Idle);
        Clock::time_point until = lastActivity_ + request_.timeout;
        if (end_ && *end_ < until)
            until = *end_;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count() + 1;
        pollfd pfd{fd_, events, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<qint64>(ms, 1 << 30)));
        throwIfCancelled(stop_);
        if (ready > 0)
            return pfd.revents;
        if (ready < 0 && errno != EINTR)
            fail(HttpFailure::ReceiveFailed);
    }
}

void Exchange::connectTo(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return;
    if (errno != EINPROGRESS)
        fail(HttpFailure::Refused);
    if (wait(POLLOUT) & (POLLERR | POLLHUP))
        fail(HttpFailure::Refused);
}

void Exchange::sendRequest(const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            lastActivity_ = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The server may have answered and closed before taking the whole request (a body
            // too large for it): its reply still counts.
            if (replyWaiting())
                return;
            throwIfCancelled(stop_);
            fail(HttpFailure::SendFailed);
        }
        // A reply that begins while the request is still going out ends the sending, as with
        // libcurl: the server has decided without the rest.
        if (wait(POLLOUT | POLLIN) & POLLIN)
            return;
    }
}

bool Exchange::replyWaiting() const
{
    char byte = 0;
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

qsizetype Exchange::receive()
{
    if (pos_ > 0 && pos_ >= in_.size() - pos_) {
        in_.remove(0, pos_);
        pos_ = 0;
    }
    const qsizetype had = in_.size();
    in_.resize(had + kReceiveChunk);
    for (;;) {
        const ssize_t n = ::recv(fd_, in_.data() + had, kReceiveChunk, MSG_DONTWAIT);
        if (n >= 0) {
            in_.resize(had + n);
            if (n > 0) {
                receivedAny_ = true;
                lastActivity_ = Clock::now();
            } else {
                throwIfCancelled(stop_); // a stop shuts the socket down: that end is no reply's
            }
            return n;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            in_.resize(had);
            throwIfCancelled(stop_);
            fail(receivedAny_ ? HttpFailure::ReceiveFailed : HttpFailure::GotNothing);
        }
        wait(POLLIN);
    }
}

bool Exchange::fillTo(qsizetype n)
{
    while (in_.size() - pos_ < n) {
        if (receive() == 0)
            return false;
    }
    return true;
}

std::optional<QByteArray> Exchange::readHead()
{
    qsizetype scanned = 0; // past pos_: receive() may move the unread bytes to the front
    for (;;) {
        if (in_.size() - pos_ >= 5 && !QByteArrayView(in_).sliced(pos_, 5).startsWith("HTTP/"))
            fail(HttpFailure::NotHttp);
        // The head ends at an empty line; libcurl takes bare LF line ends too.
        for (qsizetype at = pos_ + scanned; at < in_.size(); ++at) {
            if (in_[at] != '\n')
                continue;
            qsizetype next = at + 1;
            if (next < in_.size() && in_[next] == '\r')
                ++next;
            if (next < in_.size() && in_[next] == '\n') {
                QByteArray head = in_.mid(pos_, at - pos_);
                pos_ = next + 1;
                return head;
            }
        }
        scanned = std::max<qsizetype>(0, in_.size() - pos_ - 2);
        if (in_.size() - pos_ > kMaxHeadBytes)
            fail(HttpFailure::BadReply);
        if (receive() == 0)
            return std::nullopt;
    }
}

void Exchange::addBody(HttpResponse &response, QByteArrayView bytes) const
{
    if (request_.maxBytes && response.body.size() + bytes.size() > *request_.maxBytes)
        fail(HttpFailure::TooLarge);
    response.body.append(bytes);
}

QByteArray Exchange::readLine()
{
    for (;;) {
        const qsizetype end = in_.indexOf('\n', pos_);
        if (end >= 0) {
            QByteArray line = in_.mid(pos_, end - pos_);
            pos_ = end + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            return line;
        }
        if (in_.size() - pos_ > kMaxHeadBytes)
            fail(HttpFailure::BadReply);
        if (receive() == 0)
            fail(HttpFailure::Partial);
    }
}

void Exchange::readBody(HttpResponse &response)
{
    const QByteArray encoding = response.header("Transfer-Encoding").toLower();
    if (response.status == 204 || response.status == 304)
        return;
    if (encoding.contains("chunked")) {
        for (;;) {
            QByteArray size = readLine();
            const qsizetype extension = size.indexOf(';');
            if (extension >= 0)
                size.truncate(extension);
            bool ok = false;
            const qint64 n = size.trimmed().toLongLong(&ok, 16);
            if (!ok || n < 0)
                fail(HttpFailure::BadReply);
            if (n == 0) {
                // Trailers up to the empty line.
                while (!readLine().isEmpty()) {
                }
                return;
            }
            if (request_.maxBytes && response.body.size() + n > *request_.maxBytes)
                fail(HttpFailure::TooLarge);
            if (!fillTo(n))
                fail(HttpFailure::Partial);
            addBody(response, QByteArrayView(in_).sliced(pos_, n));
            pos_ += n;
            readLine();
        }
    }
    const QByteArray length = response.header("Content-Length");
    if (!length.isEmpty()) {
        bool ok = false;
        const qint64 n = length.toLongLong(&ok);
        if (!ok || n < 0)
            fail(HttpFailure::BadReply);
        if (request_.maxBytes && n > *request_.maxBytes)
            fail(HttpFailure::TooLarge);
        response.body.reserve(std::min<qint64>(n, kReceiveChunk * 64));
        while (response.body.size() < n) {
            if (pos_ == in_.size() && receive() == 0)
                fail(HttpFailure::Partial);
            const qsizetype take = std::min<qint64>(in_.size() - pos_, n - response.body.size());
            addBody(response, QByteArrayView(in_).sliced(pos_, take));
            pos_ += take;
        }
        return;
    }
    // Until the server closes.
    for (;;) {
        if (pos_ < in_.size()) {
            addBody(response, QByteArrayView(in_).sliced(pos_));
            pos_ = in_.size();
        }
        if (receive() == 0)
            return;
    }
}

HttpResponse Exchange::run(const Target &target)
{
    if (request_.totalTimeout)
        end_ = Clock::now() + *request_.totalTimeout;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0)
        fail(HttpFailure::Refused);
    // A stop wakes whatever wait is under way at once.
    const std::stop_callback wake(stop_, [fd = fd_] { ::shutdown(fd, SHUT_RDWR); });
    throwIfCancelled(stop_);
    connectTo(target.port);
    sendRequest(requestBytes(request_, target));

    HttpResponse response;
    for (;;) {
        const std::optional<QByteArray> head = readHead();
        if (!head) {
            if (!receivedAny_)
                fail(HttpFailure::GotNothing);
            fail(in_.size() - pos_ >= 5 ? HttpFailure::Partial : HttpFailure::NotHttp);
        }
        const QList<QByteArray> lines = head->split('\n');
        // "HTTP/1.1 200 OK": a version, a space, three digits.
        const QByteArray statusLine = lines.front().trimmed();
        const qsizetype space = statusLine.indexOf(' ');
        bool ok = false;
        const int status = space > 0 ? statusLine.mid(space + 1, 3).toInt(&ok) : 0;
        if (!ok || status < 100 || status > 999 || (statusLine.size() > space + 4 && statusLine[space + 4] != ' '))
            fail(HttpFailure::BadReply);
        if (status >= 100 && status < 200 && status != 101)
            continue; // an interim reply: the final one follows
        response.status = status;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                response.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        break;
    }
    readBody(response);
    response.finalUrl = request_.url;
    return response;
}

} // namespace

bool LoopbackHttp::carries(const HttpRequest &request)
{
    const bool post = request.method == "POST";
    if (!post && (request.method != "GET" || !request.body.isEmpty()))
        return false;
    if (request.followRedirects || request.publicAddressesOnly || !request.closedLoopbackPorts.isEmpty() ||
        request.caFile || !targetOf(request.url))
        return false;
    for (const auto &header : request.headers) {
        if (!plainHeader(header))
            return false;
    }
    return true;
}

HttpResponse LoopbackHttp::send(const HttpRequest &request, std::stop_token stop)
{
    if (!carries(request))
        return HttpClient::send(request, std::move(stop));
    throwIfCancelled(stop);
    Exchange exchange(request, std::move(stop));
    return exchange.run(*targetOf(request.url));
}

} // namespace zd
