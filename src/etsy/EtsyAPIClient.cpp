/*
 * Builds and sends the Etsy API calls through one private send(), which adds the two credential
 * headers and turns any status of 400 or more into a TaskError. Shop ids and upload file names are
 * checked before anything goes out. JSON replies are picked apart for a results list or a new
 * listing id. Form and multipart bodies are built here as raw bytes. Image downloads are a
 * separate static path without Etsy headers, capped at kMaxImageBytes.
 */
#include "etsy/EtsyAPIClient.h"

#include "core/json/Json.h"
#include "core/net/HttpClient.h"
#include "core/text/Text.h"
#include "tasks/TaskError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <chrono>

namespace zd {

namespace {

constexpr qint64 kMaxImageBytes = 20 * 1024 * 1024;

void requireShopId(const QString &shopId)
{
    if (!EtsyAPIClient::isShopId(shopId))
        throw TaskError::invalidArgument(QStringLiteral("shop_id"), QStringLiteral("not a decimal shop id"));
}

// An http or https address with a host, as the HTTP client accepts it.
std::optional<QUrl> webUrl(const QString &text)
{
    // StrictMode rejects malformed input rather than repairing it. The scheme is lower-cased so
    // "HTTPS" passes too.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

bool EtsyAPIClient::isShopId(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        // Only ASCII '0'..'9' pass. Digits of other scripts are rejected, as is any sign or space.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

EtsyAPIClient::EtsyAPIClient(QString apiKey, QString sharedSecret, QString accessToken)
    : apiKey_(std::move(apiKey)), sharedSecret_(std::move(sharedSecret)), accessToken_(std::move(accessToken)),
      base_(QString::fromLatin1(kBase))
{
}

EtsyAPIClient EtsyAPIClient::forLocalServer(QString apiKey, QString sharedSecret, QString accessToken, QString base)
{
    const std::optional<QUrl> url = webUrl(base);
    const QString host = url ? url->host() : QString();
    // QUrl gives an IPv6 host without its brackets, which is why "::1" can be compared directly.
    if (!url ||
        (host != QLatin1String("127.0.0.1") && host != QLatin1String("::1") && host != QLatin1String("localhost")))
        throw TaskError::invalidArgument(QStringLiteral("base"), QStringLiteral("not a server on this machine"));
    EtsyAPIClient client(std::move(apiKey), std::move(sharedSecret), std::move(accessToken));
    client.base_ = std::move(base);
    // This flag turns off the public-address-only rule, so images can also come from this machine.
    client.imagesFromPublicHostsOnly_ = false;
    return client;
}

QByteArray EtsyAPIClient::send(const QByteArray &method, const QString &path, QByteArray contentType, QByteArray body,
                               int timeoutSeconds, bool readReply) const
{
    HttpRequest request;
    request.method = method;
    request.url = base_ + path;
    request.headers = {{"Authorization", "Bearer " + accessToken_.toUtf8()},
                       {"x-api-key", apiKey_.toUtf8() + ':' + sharedSecret_.toUtf8()}};
    if (!contentType.isEmpty())
        request.headers.append({"Content-Type", std::move(contentType)});
    request.body = std::move(body);
    request.timeout = std::chrono::seconds(timeoutSeconds);
    request.followRedirects = false;

    HttpResponse response = HttpClient::send(request);
    // Only status 400 and above throws. With redirects off, any lower status, 3xx included,
    // returns its body like a success.
    if (response.status >= 400) {
        // A body that is not valid UTF-8 yields an empty message. Otherwise the message is cut to
        // 500 user-perceived characters.
        const QString text = text::decodeUtf8(response.body).value_or(QString());
        throw TaskError::externalAPIFailure(QStringLiteral("etsy"), response.status, text::graphemePrefix(text, 500));
    }
    return readReply ? std::move(response.body) : QByteArray();
}

QList<QJsonObject> EtsyAPIClient::getJSON(const QString &path) const
{
    const QJsonDocument reply = json::parseDocument(send("GET", path, {}, {}, 30, true));
    QList<QJsonObject> results;
    if (!reply.isObject())
        return results;
    const QJsonValue list = reply.object().value(QStringLiteral("results"));
    // An array that fails json::allObjects yields an empty list, not the subset of items that are
    // objects.
    if (!list.isArray() || !json::allObjects(list.toArray()))
        return results;
    for (const QJsonValue &item : list.toArray())
        results.append(item.toObject());
    return results;
}

qint64 EtsyAPIClient::createDraftListing(const QString &shopId, const QList<QPair<QString, QString>> &params) const
{
    requireShopId(shopId);
    const QJsonDocument reply =
        json::parseDocument(send("POST", QStringLiteral("/shops/") + shopId + QStringLiteral("/listings"),
                                 "application/x-www-form-urlencoded", formBody(params), 60, true));
    if (!reply.isObject())
        throw TaskError::externalAPIFailure(QStringLiteral("etsy"), 0,
                                            QStringLiteral("createDraftListing: non-object response"));
    const QJsonValue id = reply.object().value(QStringLiteral("listing_id"));
    std::optional<qint64> listingId = json::toInteger(id);
    // A text id is accepted only in strict decimal form. For example, "12345" gives 12345, while
    // "12a" or " 1" gives nothing and leads to the throw below.
    if (!listingId && id.isString())
        listingId = text::parseStrictInt(id.toString());
    if (!listingId)
        throw TaskError::externalAPIFailure(QStringLiteral("etsy"), 0,
                                            QStringLiteral("createDraftListing: missing listing_id in response"));
    return *listingId;
}

void EtsyAPIClient::uploadListingImage(const QString &shopId, qint64 listingId, const QByteArray &imageData,
                                       const QString &filename) const
{
    requireShopId(shopId);
    // multipartBody puts the file name between quotes unescaped, and these three fixed names keep
    // quotes and line breaks out of that header line.
    if (filename != QLatin1String("photo.jpg") && filename != QLatin1String("photo.png") &&
        filename != QLatin1String("photo.webp"))
        throw TaskError::invalidArgument(QStringLiteral("filename"),
                                         QStringLiteral("not photo.jpg, photo.png or photo.webp"));
    Multipart multipart = multipartBody(imageData, filename);
    send("POST",
         QStringLiteral("/shops/") + shopId + QStringLiteral("/listings/") + QString::number(listingId) +
             QStringLiteral("/images"),
         "multipart/form-data; boundary=" + multipart.boundary, std::move(multipart.body), 120, false);
}

EtsyAPIClient::Image EtsyAPIClient::downloadImage(const QString &url, bool publicHostsOnly)
{
    if (!webUrl(url))
        throw TaskError::invalidArgument(QStringLiteral("image_url"), QStringLiteral("not a valid URL"));
    HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", "Mozilla/5.0 (compatible; Zadodeduv-EtsyLister/1.0)"}, {"Accept", "image/*,*/*"}};
    request.timeout = std::chrono::seconds(120);
    request.maxBytes = kMaxImageBytes;
    request.publicAddressesOnly = publicHostsOnly;

    HttpResponse response = HttpClient::send(request);
    if (response.status >= 400)
        throw TaskError::externalAPIFailure(QStringLiteral("image-fetch"), response.status, QString());
    const QByteArray type = response.header("Content-Type").toLower();
    // The type is lower-cased, then matched as a substring. For example, "Image/PNG; q=1" gives
    // png, and a missing or unknown type gives jpg.
    const char *extension = type.contains("png") ? "png" : type.contains("webp") ? "webp" : "jpg";
    return {std::move(response.body), QStringLiteral("photo.") + QLatin1String(extension)};
}

QByteArray EtsyAPIClient::formBody(const QList<QPair<QString, QString>> &params)
{
    // These characters, along with letters, digits and - . _ ~, are kept as they are. A space
    // becomes %20, never '+'. An empty list gives an empty body.
    static const QByteArray kept = "!$'()*,;:@/?";
    QByteArray body;
    for (qsizetype i = 0; i < params.size(); ++i) {
        const auto &[name, value] = params[i];
        if (i > 0)
            body += '&';
        body += name.toUtf8().toPercentEncoding(kept) + '=' + value.toUtf8().toPercentEncoding(kept);
    }
    return body;
}

EtsyAPIClient::Multipart EtsyAPIClient::multipartBody(const QByteArray &imageData, const QString &filename)
{
    const QString lower = text::lower(filename);
    // The part's Content-Type follows the name's extension regardless of case, with JPEG for
    // anything other than .png or .webp.
    const char *type = lower.endsWith(QLatin1String(".png"))    ? "image/png"
                       : lower.endsWith(QLatin1String(".webp")) ? "image/webp"
                                                                : "image/jpeg";
    Multipart m;
    // A fresh UUID in each boundary makes it unlikely that the image bytes contain the boundary.
    m.boundary = "----ZadodeduvEtsyBoundary" + text::newUuid().toLatin1();
    m.body.reserve(imageData.size() + 256);
    m.body += "--" + m.boundary + "\r\n";
    m.body += "Content-Disposition: form-data; name=\"image\"; filename=\"" + filename.toUtf8() + "\"\r\n";
    m.body += QByteArray("Content-Type: ") + type + "\r\n\r\n";
    m.body += imageData;
    // The closing boundary ends in "--", which marks the last part of the body.
    m.body += "\r\n--" + m.boundary + "--\r\n";
    return m;
}

} // namespace zd
