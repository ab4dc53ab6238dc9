#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

namespace zd {

// The requests the Etsy draft publisher makes of the Etsy Open API v3. An immutable value built
// once per run; every request is sent once (no retry, no token refresh), blocks the calling
// worker thread, and keeps nothing between calls. Nothing of a request is logged.
//
// Etsy requests carry "Authorization: Bearer <access token>" and "x-api-key: <key>:<shared
// secret>", follow no redirect (the headers would travel with it) and verify TLS. Failures:
//   - transport failures: the HttpError, unchanged;
//   - status 400 or more: TaskError::externalAPIFailure("etsy", status, the first 500
//     characters of the body read as UTF-8, empty when it is not valid UTF-8);
//   - a body that is no JSON object or array (get and create): the JSON reader's zd::Error.
class EtsyAPIClient {
public:
    // Etsy's published application base; requests append their path to it as text.
    static constexpr const char *kBase = "https://api.etsy.com/v3/application";

    EtsyAPIClient(QString apiKey, QString sharedSecret, QString accessToken);

    // Test seam: a client whose base is a server on this machine (http or https on 127.0.0.1,
    // ::1 or localhost; anything else throws invalidArgument("base", ...)), and whose image
    // downloads may reach this machine too.
    static EtsyAPIClient forLocalServer(QString apiKey, QString sharedSecret, QString accessToken, QString base);

    // Shop ids go into request paths as they stand: only decimal digits pass.
    static bool isShopId(const QString &text);

    const QString &apiKey() const { return apiKey_; }
    const QString &sharedSecret() const { return sharedSecret_; }
    const QString &accessToken() const { return accessToken_; }
    const QString &base() const { return base_; }
    // False only for the test seam's clients.
    bool imagesFromPublicHostsOnly() const { return imagesFromPublicHostsOnly_; }

    // GET base + path (30 s without data): the reply's "results" when it is a list of objects,
    // in order; an empty list for any other reply that passes the checks.
    QList<QJsonObject> getJSON(const QString &path) const;

    // POST base + "/shops/<shop>/listings" (60 s) with the pairs form-encoded in their order;
    // returns the new listing's "listing_id" (a whole JSON number or a decimal text in 64
    // bits), else externalAPIFailure("etsy", 0, ...). The shop id must be decimal digits,
    // else invalidArgument("shop_id", ...) before anything is sent.
    qint64 createDraftListing(const QString &shopId, const QList<QPair<QString, QString>> &params) const;

    // POST base + "/shops/<shop>/listings/<id>/images" (120 s) as multipart form data with one
    // part "image". `filename` must be a name downloadImage() gives ("photo.jpg", "photo.png",
    // "photo.webp"), else invalidArgument("filename", ...) before anything is sent.
    void uploadListingImage(const QString &shopId, qint64 listingId, const QByteArray &imageData,
                            const QString &filename) const;

    struct Image {
        QByteArray bytes;
        QString filename; // "photo." and an extension chosen from the reply's Content-Type
    };

    // GET the image (120 s without data) with no Etsy header: http or https only, at most 5
    // redirects, at most 20 MiB, and, when `publicHostsOnly`, only from public internet
    // addresses (checked on the resolved address, redirects included), since the bytes go on
    // to Etsy. A text that is no such URL throws invalidArgument("image_url", "not a valid
    // URL") before anything is sent; status 400 or more throws
    // externalAPIFailure("image-fetch", status, "").
    static Image downloadImage(const QString &url, bool publicHostsOnly = true);

    // The form body: each name and value percent-encoded (all but ASCII letters, digits and
    // - . _ ~ ! $ ' ( ) * , ; : @ / ?), joined "name=value" with "&".
    static QByteArray formBody(const QList<QPair<QString, QString>> &params);
    // The multipart body and the boundary it uses (fresh for each call).
    struct Multipart {
        QByteArray boundary;
        QByteArray body;
    };
    static Multipart multipartBody(const QByteArray &imageData, const QString &filename);

private:
    QByteArray send(const QByteArray &method, const QString &path, QByteArray contentType, QByteArray body,
                    int timeoutSeconds, bool readReply) const;

    QString apiKey_;
    QString sharedSecret_;
    QString accessToken_;
    QString base_;
    bool imagesFromPublicHostsOnly_ = true;
};

} // namespace zd
