#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace zd::test {

struct FakeRequest {
    QByteArray method;
    QByteArray path;   // without the query
    QByteArray target; // the request line's target as sent: path and raw query
    QMap<QByteArray, QByteArray> query;
    QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased
    QByteArray body;                              // as sent, multipart bodies included

    QByteArray header(const QByteArray &name) const;
};

struct FakeResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    // When set, the body is sent as these chunks (chunked encoding), `chunkDelay` apart.
    std::vector<QByteArray> chunks;
    std::chrono::milliseconds chunkDelay{0};
    // Wait this long before answering at all (or before the first chunk).
    std::chrono::milliseconds stallBefore{0};
    // After the chunks, keep the connection open without data for this long.
    std::chrono::milliseconds stallAfterChunks{0};
    // When set, the chunks go out as a body of this announced length (Content-Length) instead
    // of chunked encoding; announcing more than the chunks hold leaves the body unfinished.
    std::optional<qint64> contentLength;

    static FakeResponse json(const QByteArray &body, int status = 200);
    static FakeResponse text(const QByteArray &body, int status = 200);
    static FakeResponse redirect(const QByteArray &location, int status = 302);
};

using FakeHandler = std::function<FakeResponse(const FakeRequest &)>;

// An HTTP (or HTTPS) server on 127.0.0.1 and an ephemeral port, standing in for outside services in
// tests. Routes are exact paths per method; unknown routes answer 404. Every request is
// recorded. Runs on its own threads; stops in the destructor, ending any stall early.
// Replies go out exactly as the handler gives them, Range requests included (a handler that
// serves ranges reads the "range" header and answers 206 with Content-Range itself).
class FakeHttpServer {
public:
    // A certificate and its key (PEM files) to serve HTTPS with.
    struct Tls {
        QString certificateFile;
        QString keyFile;
    };

    FakeHttpServer();
    // Serves HTTPS instead; url() then starts with "https://".
    explicit FakeHttpServer(const Tls &tls);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    int port() const { return port_; }
    QString url(const QString &path = QString()) const;

    void on(const QByteArray &method, const QByteArray &path, FakeHandler handler);
    void reply(const QByteArray &method, const QByteArray &path, FakeResponse response);

    std::vector<FakeRequest> requests() const;
    int requestCount() const;
    // Blocks until `count` requests have arrived (counting from the last clearRequests), for
    // tests whose own thread is busy; false after `timeout`.
    bool waitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    void clearRequests();

private:
    FakeHttpServer(std::unique_ptr<httplib::Server> server, bool https);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    bool https_ = false;
};

} // namespace zd::test
