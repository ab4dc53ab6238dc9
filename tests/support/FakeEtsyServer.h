#pragma once

#include "support/FakeHttpServer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace zd::test {

// Etsy's Open API v3 on 127.0.0.1, in Etsy's wire format, for one shop: the shop's shipping
// profiles and readiness-state definitions ("count" and "results"), draft listing creation
// (form body), listing images (multipart, one "image" part), and the OAuth token endpoint with
// grant_type=refresh_token as the outside sign-in tool calls it. Every application request
// must carry "x-api-key: <keystring>:<shared secret>" (a key alone is refused, as Etsy does)
// and a bearer token the server granted; an expired token is answered 401. Errors carry Etsy's
// JSON body {"error": ...}. It also serves plain files (images) with a chosen Content-Type.
// Every request is recorded as sent (FakeRequest, bodies byte for byte).
class FakeEtsyServer {
public:
    struct Image {
        QString filename;
        QByteArray contentType; // the part's
        QByteArray bytes;
    };
    struct Listing {
        qint64 id = 0;
        QList<QPair<QString, QString>> params; // as decoded from the form, in order
        std::vector<Image> images;
    };

    FakeEtsyServer(QString keystring, QString sharedSecret, QString shopId);

    // http://127.0.0.1:<port>/v3/application
    QString apiBase() const;
    // http://127.0.0.1:<port>/v3/public/oauth/token
    QString tokenUrl() const;
    // The address of a file served with serve().
    QString url(const QString &path) const { return http_.url(path); }
    const QString &shopId() const { return shopId_; }

    // Tokens: a granted access token is accepted until expired; a refresh token is exchanged
    // once for a new access token (granted) and a new refresh token.
    void grantAccessToken(const QString &token);
    void expireAccessToken(const QString &token);
    void addRefreshToken(const QString &token);

    void setShippingProfiles(const QJsonArray &profiles);
    void setReadinessStates(const QJsonArray &states);
    // The id the next created listing gets; later ones count up from it.
    void setNextListingId(qint64 id);

    // The next creations (or uploads) are answered with these replies, in turn, before the
    // credentials are even looked at; the listing is not created.
    void queueCreateReply(FakeResponse reply);
    void queueUploadReply(FakeResponse reply);

    // A GET of `path` answers these bytes with this Content-Type.
    void serve(const QByteArray &path, QByteArray bytes, QByteArray contentType);

    // Every request takes this long to serve; servedTime() is the sum of what they took.
    void setServiceTime(std::chrono::milliseconds perRequest);
    std::chrono::nanoseconds servedTime() const;

    std::vector<Listing> listings() const;
    std::vector<FakeRequest> requests() const { return http_.requests(); }
    void clearRequests() { http_.clearRequests(); }
    // The underlying server, for routes of a test's own.
    FakeHttpServer &http() { return http_; }

    // Etsy's error reply: {"error": text} with the status.
    static FakeResponse error(int status, const QByteArray &text);
    // 429 with Etsy's rate-limit headers.
    static FakeResponse rateLimited();

private:
    // Checks the key and the bearer token; an error reply when they do not pass.
    std::optional<FakeResponse> refuse(const FakeRequest &request) const;
    // Registers a route whose handler takes the service time and is counted.
    void route(const QByteArray &method, const QByteArray &path, FakeHandler handler);
    std::optional<FakeResponse> takeQueued(std::deque<FakeResponse> &queue);
    FakeResponse create(const FakeRequest &request);
    FakeResponse upload(qint64 listingId, const FakeRequest &request);
    FakeResponse token(const FakeRequest &request);

    QString keystring_;
    QString sharedSecret_;
    QString shopId_;
    FakeHttpServer http_;

    mutable std::mutex mutex_;
    QSet<QString> granted_;
    QSet<QString> expired_;
    QSet<QString> refreshTokens_;
    QJsonArray shippingProfiles_;
    QJsonArray readinessStates_;
    qint64 nextListingId_ = 1000001;
    int issued_ = 0;
    std::deque<FakeResponse> createReplies_;
    std::deque<FakeResponse> uploadReplies_;
    std::vector<Listing> listings_;
    std::chrono::milliseconds serviceTime_{0};
    std::chrono::nanoseconds served_{0};
};

// The pairs of a form body, decoded ("+" as a space, then percent-decoding), in order.
QList<QPair<QString, QString>> decodeFormBody(const QByteArray &body);

} // namespace zd::test
