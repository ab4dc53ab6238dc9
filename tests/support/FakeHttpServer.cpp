/*
 * Runs a cpp-httplib server on its own thread and sends each GET, POST, PUT, PATCH, DELETE and
 * OPTIONS request, on any path, to Impl::dispatch. Dispatch turns the request into a FakeRequest,
 * records it, and looks up a handler by exact method and path. Routes, the record and the stopping
 * flag share one mutex. The condition variable wakes waitForRequests when a request is recorded,
 * and wakes any stall when the destructor sets the stopping flag. A handler's FakeResponse goes
 * out whole, or bit by bit through a content provider the library keeps calling until it returns
 * false or signals done.
 */
#include "support/FakeHttpServer.h"

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <stdexcept>

namespace zd::test {

namespace {
// Where a multipart request's Content-Type waits while its body is read (see the constructor).
constexpr const char *kHeldContentType = "X-Fake-Held-Content-Type";
} // namespace

// Compared only against the stored lower-cased names, so the case of `name` does not matter; when
// a header repeats, the first one wins.
QByteArray FakeRequest::header(const QByteArray &name) const
{
    const QByteArray lower = name.toLower();
    for (const auto &h : headers) {
        if (h.first == lower)
            return h.second;
    }
    // The same empty array for a missing header and for one sent with an empty value.
    return QByteArray();
}

FakeResponse FakeResponse::json(const QByteArray &body, int status)
{
    // Keeps contentType at its application/json default, which text() then overrides.
    FakeResponse r;
    r.status = status;
    r.body = body;
    return r;
}

FakeResponse FakeResponse::text(const QByteArray &body, int status)
{
    FakeResponse r = json(body, status);
    r.contentType = "text/plain; charset=utf-8";
    return r;
}

FakeResponse FakeResponse::redirect(const QByteArray &location, int status)
{
    // No body; the target travels only in the Location header, and the status defaults to 302.
    FakeResponse r;
    r.status = status;
    r.contentType = "text/plain";
    r.headers.emplace_back("Location", location);
    return r;
}

struct FakeHttpServer::Impl {
    // `server` binds to the pointee before `owned` takes it over; this works only because `server`
    // is declared first, since members initialise in declaration order.
    explicit Impl(std::unique_ptr<httplib::Server> s) : server(*s), owned(std::move(s)) {}

    httplib::Server &server;
    std::unique_ptr<httplib::Server> owned;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable changed; // a request recorded, or the server stopping
    bool stopping = false;
    // Keyed by exact method and path; the path never includes the query, so a route matches
    // whatever query string comes with it.
    std::map<std::pair<QByteArray, QByteArray>, FakeHandler> routes;
    // Every dispatched request, routed or not, in arrival order; only clearRequests empties it.
    std::vector<FakeRequest> recorded;

    // A stall: false when the server stops during it, which ends it at once.
    bool sleepFor(std::chrono::milliseconds d)
    {
        std::unique_lock lock(mutex);
        // The predicate is checked before waiting, so a stop that came before the stall began ends
        // it at once too.
        return !changed.wait_for(lock, d, [this] { return stopping; });
    }

    void dispatch(const httplib::Request &req, httplib::Response &res)
    {
        FakeRequest request;
        request.method = QByteArray::fromStdString(req.method);
        request.path = QByteArray::fromStdString(req.path);
    request.target = QByteArray::fromStdString(req.target);
        request.body = QByteArray::fromStdString(req.body);
        // params is a multimap; for a repeated key, QMap::insert keeps the last value in its
        // order.
        for (const auto &[k, v] : req.params)
            request.query.insert(QByteArray::fromStdString(k), QByteArray::fromStdString(v));
        for (const auto &[k, v] : req.headers) {
            const QByteArray name = QByteArray::fromStdString(k).toLower();
            // The Content-Type the pre-routing handler set aside is recorded under its own name
            // again, so the record shows a multipart request's type as sent.
            request.headers.emplace_back(name == QByteArray(kHeldContentType).toLower() ? "content-type" : name,
                                         QByteArray::fromStdString(v));
        }

        FakeHandler handler;
        {
            // Recording and lookup share one lock, so a route added meanwhile by on() is seen
            // whole or not at all. The handler is copied out and runs after the lock is released,
            // so a slow handler holds up neither other requests nor the test.
            std::lock_guard lock(mutex);
            recorded.push_back(request);
            auto it = routes.find({request.method, request.path});
            if (it != routes.end())
                handler = it->second;
        }
        // Notified after unlocking, so waiters in waitForRequests can take the lock at once; an
        // unrouted request counts as well.
        changed.notify_all();
        if (!handler) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        // The handler's reply goes out as it stands: without this, a request carrying a Range
        // header would have the library cut the body itself, whatever status the handler chose.
        // Handlers that serve ranges read the header and answer 206 with Content-Range.
        const_cast<httplib::Request &>(req).ranges.clear();
        // Runs on a server thread, not the test's.
        const FakeResponse response = handler(request);
        // A stop during the stall returns before any part of the handler's reply is set on res.
        if (response.stallBefore.count() > 0 && !sleepFor(response.stallBefore))
            return;
        res.status = response.status;
        for (const auto &[k, v] : response.headers)
            res.set_header(k.toStdString(), v.toStdString());
        // The body goes out whole only with no chunks and no trailing stall. A response with only
        // stallAfterChunks takes a streaming path and stalls with nothing sent; `body` is never
        // sent on the streaming paths.
        if (response.chunks.empty() && response.stallAfterChunks.count() == 0) {
            res.set_content(response.body.toStdString(), response.contentType.toStdString());
            return;
        }
        // Copied into the providers, which the library keeps and calls after dispatch has
        // returned.
        auto chunks = response.chunks;
        auto delay = response.chunkDelay;
        auto stallAfter = response.stallAfterChunks;
        // The library announces this length and calls the provider until that many bytes went out
        // or it returns false. E.g. length 100 with chunks of 40 and 30 bytes: after 70 bytes the
        // provider is called again, stalls and returns false, and the client sees the body cut at
        // 70.
        if (response.contentLength) {
            res.set_content_provider(
                static_cast<size_t>(*response.contentLength), response.contentType.toStdString(),
                [this, chunks, delay, stallAfter, i = size_t(0)](size_t, size_t, httplib::DataSink &sink) mutable {
                    if (i < chunks.size()) {
                        // A delay comes only between chunks, never before the first; a stop during
                        // it ends the body.
                        if (i > 0 && delay.count() > 0 && !sleepFor(delay))
                            return false;
                        const QByteArray &chunk = chunks[i++];
                        return sink.write(chunk.constData(), static_cast<size_t>(chunk.size()));
                    }
                    // With stallAfter zero this returns at once; its result is ignored, since the
                    // connection is dropped either way.
                    sleepFor(stallAfter);
                    return false; // the announced length was not reached: drop the connection
                });
            return;
        }
        // With no length, the body goes out in chunked transfer encoding, each sink.write as one
        // chunk.
        res.set_chunked_content_provider(
            response.contentType.toStdString(),
            [this, chunks, delay, stallAfter, i = size_t(0)](size_t, httplib::DataSink &sink) mutable {
                if (i < chunks.size()) {
                    if (i > 0 && delay.count() > 0 && !sleepFor(delay))
                        return false;
                    const QByteArray &chunk = chunks[i++];
                    return sink.write(chunk.constData(), static_cast<size_t>(chunk.size()));
                }
                if (stallAfter.count() > 0) {
                    sleepFor(stallAfter);
                    return false; // drop the connection without finishing the body
                }
                // done() ends the chunked body properly, so the client sees it complete.
                sink.done();
                return true;
            });
    }
};

// Plain HTTP; Impl takes over the library object made here.
FakeHttpServer::FakeHttpServer() : FakeHttpServer(std::make_unique<httplib::Server>(), false) {}

// An SSLServer whose certificate or key cannot be loaded fails is_valid() in the shared
// constructor, which then throws.
FakeHttpServer::FakeHttpServer(const Tls &tls)
    : FakeHttpServer(std::make_unique<httplib::SSLServer>(tls.certificateFile.toLocal8Bit().constData(),
                                                          tls.keyFile.toLocal8Bit().constData()),
                     true)
{
}

FakeHttpServer::FakeHttpServer(std::unique_ptr<httplib::Server> server, bool https)
    : impl_(std::make_unique<Impl>(std::move(server))), https_(https)
{
    if (!impl_->server.is_valid())
        throw std::runtime_error("FakeHttpServer: the certificate or key cannot be used");
    // Captures this. The destructor stops and joins the server thread in its body, before impl_ is
    // destroyed, so no handler runs on a dead Impl.
    auto handler = [this](const httplib::Request &req, httplib::Response &res) { impl_->dispatch(req, res); };
    impl_->server.Get(".*", handler);
    impl_->server.Post(".*", handler);
    impl_->server.Put(".*", handler);
    impl_->server.Patch(".*", handler);
    impl_->server.Delete(".*", handler);
    impl_->server.Options(".*", handler);
    // A kept-alive connection serves up to 100 requests before the server closes it.
    impl_->server.set_keep_alive_max_count(100);
    // The library reads a multipart body into parsed parts and leaves the request body empty
    // (a malformed one it refuses itself). Holding the Content-Type aside while the body is
    // read keeps the body's bytes as they came, for the handler and the record.
    impl_->server.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &) {
        auto &request = const_cast<httplib::Request &>(req);
        auto it = request.headers.find("Content-Type");
        // rfind at position 0 is a prefix test, matching multipart/form-data with any parameters
        // such as boundary.
        if (it != request.headers.end() && it->second.rfind("multipart/form-data", 0) == 0) {
            std::string value = it->second;
            request.headers.erase(it);
            request.headers.emplace(kHeldContentType, std::move(value));
        }
        // Unhandled lets routing go on to dispatch.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The system picks the port. Binding here, before the thread starts, means port_ is known when
    // the constructor returns.
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks this thread until stop().
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // stop() only ends a server that runs already: the destructor must not come first. The
    // library tells this by a flag alone, so it is polled.
    while (!impl_->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer()
{
    {
        std::lock_guard lock(impl_->mutex);
        // Set under the lock, so a stall cannot miss the change between checking its predicate and
        // starting to wait.
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    // Stalls are woken before the stop, so handlers waiting in sleepFor end early instead of
    // holding up the shutdown and the join.
    impl_->server.stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

QString FakeHttpServer::url(const QString &path) const
{
    return (https_ ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:")) +
           QString::number(port_) + path;
}

void FakeHttpServer::on(const QByteArray &method, const QByteArray &path, FakeHandler handler)
{
    std::lock_guard lock(impl_->mutex);
    // Replaces any earlier handler for the same method and path; callable while the server runs.
    impl_->routes[{method, path}] = std::move(handler);
}

void FakeHttpServer::reply(const QByteArray &method, const QByteArray &path, FakeResponse response)
{
    // Captures a copy of the response, so every matching request gets the same reply, stalls and
    // chunks included.
    on(method, path, [response](const FakeRequest &) { return response; });
}

std::vector<FakeRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(impl_->mutex);
    // A copy, which the caller can read while requests keep arriving.
    return impl_->recorded;
}

int FakeHttpServer::requestCount() const
{
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(impl_->recorded.size());
}

bool FakeHttpServer::waitForRequests(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(impl_->mutex);
    // The predicate is checked first, so a count already reached, count 0 included, returns true
    // at once. It is checked again on each recorded request.
    return impl_->changed.wait_for(lock, timeout, [&] { return int(impl_->recorded.size()) >= count; });
}

void FakeHttpServer::clearRequests()
{
    std::lock_guard lock(impl_->mutex);
    // Routes stay in place.
    impl_->recorded.clear();
}

} // namespace zd::test
