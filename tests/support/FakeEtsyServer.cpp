/*
 * Implements a fake Etsy API on a FakeHttpServer, where every endpoint goes through route(), which
 * pads each reply to the service time and adds the elapsed time to served_. The shop data,
 * creation and upload handlers check credentials with refuse(), and creation and upload first hand
 * out queued replies. A created listing gets its own images route at creation time, and uploads
 * append to that stored listing. All mutable state sits behind mutex_, which refuse() and
 * takeQueued() lock themselves, so callers must not already hold it.
 */
#include "support/FakeEtsyServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <thread>

namespace zd::test {

namespace {

QByteArray jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

FakeResponse results(const QJsonArray &list)
{
    // "count" is always the size of the array given: two profiles give
    // {"count":2,"results":[...]}.
    return FakeResponse::json(jsonBytes({{QStringLiteral("count"), list.size()}, {QStringLiteral("results"), list}}));
}

// The one "image" part of a multipart body: its file name, type and bytes; nothing when the
// body does not have the form Etsy expects.
std::optional<FakeEtsyServer::Image> imagePart(const FakeRequest &request)
{
    const QByteArray type = request.header("content-type");
    const qsizetype at = type.indexOf("boundary=");
    if (!type.startsWith("multipart/form-data") || at < 0)
        return std::nullopt;
    // 9 is the length of "boundary=", and the boundary runs to the end of the header, so
    // "multipart/form-data; boundary=XyZ" gives XyZ.
    const QByteArray boundary = type.mid(at + 9);
    const QByteArray &body = request.body;
    const QByteArray opening = "--" + boundary + "\r\n";
    const QByteArray closing = "\r\n--" + boundary + "--\r\n";
    // The body must begin with the first delimiter and end with the final one, so the part's bytes
    // are everything between its headers and the closing delimiter.
    if (!body.startsWith(opening) || !body.endsWith(closing))
        return std::nullopt;
    const qsizetype headEnd = body.indexOf("\r\n\r\n", opening.size());
    // headEnd + 4 is where the bytes start; it may reach but not pass the closing delimiter, so an
    // empty image is accepted.
    if (headEnd < 0 || headEnd + 4 > body.size() - closing.size())
        return std::nullopt;
    FakeEtsyServer::Image image;
    // Lines are split on LF and trimmed, which drops the CR of each CRLF; header names match in
    // any case, but name="image" must match exactly.
    for (const QByteArray &line : body.mid(opening.size(), headEnd - opening.size()).split('\n')) {
        const QByteArray header = line.trimmed();
        if (header.toLower().startsWith("content-disposition:")) {
            if (!header.contains("name=\"image\""))
                return std::nullopt;
            const qsizetype f = header.indexOf("filename=\"");
            if (f < 0)
                return std::nullopt;
            const qsizetype end = header.indexOf('"', f + 10);
            // 10 is the length of filename=" and the name ends at the next quote.
            image.filename = QString::fromUtf8(header.mid(f + 10, end - f - 10));
        } else if (header.toLower().startsWith("content-type:")) {
            // 13 skips "content-type:"; without that header the type stays empty.
            image.contentType = header.mid(13).trimmed();
        }
    }
    // With boundary b, the opening is 5 bytes and the closing 9; in a 21-byte body whose headers
    // end at 6, the bytes start at 10 and are 21 - 9 - 6 - 4 = 2 long.
    image.bytes = body.mid(headEnd + 4, body.size() - closing.size() - headEnd - 4);
    return image;
}

} // namespace

QList<QPair<QString, QString>> decodeFormBody(const QByteArray &body)
{
    QList<QPair<QString, QString>> pairs;
    if (body.isEmpty())
        return pairs;
    auto decode = [](QByteArray part) {
        // Plus signs become spaces before percent-decoding, so "%2B" still decodes to a literal
        // plus.
        return QString::fromUtf8(QByteArray::fromPercentEncoding(part.replace('+', ' ')));
    };
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        // A pair without "=" keeps its name with an empty value, and duplicates stay in order:
        // "a=1+2&b" gives (a, "1 2") and (b, "").
        pairs.append(eq < 0 ? qMakePair(decode(pair), QString())
                            : qMakePair(decode(pair.left(eq)), decode(pair.mid(eq + 1))));
    }
    return pairs;
}

FakeResponse FakeEtsyServer::error(int status, const QByteArray &text)
{
    return FakeResponse::json(jsonBytes({{QStringLiteral("error"), QString::fromUtf8(text)}}), status);
}

FakeResponse FakeEtsyServer::rateLimited()
{
    FakeResponse r = error(429, "You have exceeded your rate limit. Please wait and try again.");
    // Headers are set after error() builds the reply, so the 429 keeps Etsy's JSON error body.
    r.headers = {{"x-limit-per-second", "10"},
                 {"x-remaining-this-second", "0"},
                 {"x-limit-per-day", "10000"},
                 {"x-remaining-today", "9876"},
                 {"retry-after", "1"}};
    return r;
}

FakeEtsyServer::FakeEtsyServer(QString keystring, QString sharedSecret, QString shopId)
    : keystring_(std::move(keystring)), sharedSecret_(std::move(sharedSecret)), shopId_(std::move(shopId))
{
    const QByteArray shop = "/v3/application/shops/" + shopId_.toUtf8();
    route("GET", shop + "/shipping-profiles", [this](const FakeRequest &request) {
        // refuse() locks mutex_ itself, so it must run before this lock_guard, because std::mutex
        // is not recursive.
        if (auto refusal = refuse(request))
            return *refusal;
        std::lock_guard lock(mutex_);
        return results(shippingProfiles_);
    });
    route("GET", shop + "/readiness-state-definitions", [this](const FakeRequest &request) {
        if (auto refusal = refuse(request))
            return *refusal;
        std::lock_guard lock(mutex_);
        return results(readinessStates_);
    });
    route("POST", shop + "/listings", [this](const FakeRequest &request) { return create(request); });
    route("POST", "/v3/public/oauth/token", [this](const FakeRequest &request) { return token(request); });
}

QString FakeEtsyServer::apiBase() const
{
    return http_.url(QStringLiteral("/v3/application"));
}

QString FakeEtsyServer::tokenUrl() const
{
    return http_.url(QStringLiteral("/v3/public/oauth/token"));
}

void FakeEtsyServer::grantAccessToken(const QString &token)
{
    std::lock_guard lock(mutex_);
    granted_.insert(token);
    // Removing the token from the other set keeps granted_ and expired_ apart, so a re-granted
    // token is accepted again.
    expired_.remove(token);
}

void FakeEtsyServer::expireAccessToken(const QString &token)
{
    std::lock_guard lock(mutex_);
    granted_.remove(token);
    expired_.insert(token);
}

void FakeEtsyServer::addRefreshToken(const QString &token)
{
    std::lock_guard lock(mutex_);
    refreshTokens_.insert(token);
}

void FakeEtsyServer::setShippingProfiles(const QJsonArray &profiles)
{
    std::lock_guard lock(mutex_);
    shippingProfiles_ = profiles;
}

void FakeEtsyServer::setReadinessStates(const QJsonArray &states)
{
    std::lock_guard lock(mutex_);
    readinessStates_ = states;
}

void FakeEtsyServer::setNextListingId(qint64 id)
{
    std::lock_guard lock(mutex_);
    nextListingId_ = id;
}

void FakeEtsyServer::queueCreateReply(FakeResponse reply)
{
    std::lock_guard lock(mutex_);
    createReplies_.push_back(std::move(reply));
}

void FakeEtsyServer::queueUploadReply(FakeResponse reply)
{
    std::lock_guard lock(mutex_);
    uploadReplies_.push_back(std::move(reply));
}

void FakeEtsyServer::serve(const QByteArray &path, QByteArray bytes, QByteArray contentType)
{
    FakeResponse reply;
    reply.body = std::move(bytes);
    reply.contentType = std::move(contentType);
    route("GET", path, [reply](const FakeRequest &) { return reply; });
}

void FakeEtsyServer::setServiceTime(std::chrono::milliseconds perRequest)
{
    std::lock_guard lock(mutex_);
    serviceTime_ = perRequest;
}

std::chrono::nanoseconds FakeEtsyServer::servedTime() const
{
    std::lock_guard lock(mutex_);
    return served_;
}

std::vector<FakeEtsyServer::Listing> FakeEtsyServer::listings() const
{
    std::lock_guard lock(mutex_);
    return listings_;
}

void FakeEtsyServer::route(const QByteArray &method, const QByteArray &path, FakeHandler handler)
{
    http_.on(method, path, [this, handler = std::move(handler)](const FakeRequest &request) {
        // began is taken before the handler runs, so the handler's own time counts toward the
        // service time. With 50 ms set and a 10 ms handler, the reply waits 40 ms more and served_
        // grows by about 50 ms; a slower handler adds its own length.
        const auto began = std::chrono::steady_clock::now();
        std::chrono::milliseconds serviceTime;
        {
            // The lock is released before the handler runs, because the handlers lock mutex_
            // themselves.
            std::lock_guard lock(mutex_);
            serviceTime = serviceTime_;
        }
        FakeResponse reply = handler(request);
        if (serviceTime.count() > 0)
            std::this_thread::sleep_until(began + serviceTime);
        std::lock_guard lock(mutex_);
        served_ += std::chrono::steady_clock::now() - began;
        return reply;
    });
}

std::optional<FakeResponse> FakeEtsyServer::refuse(const FakeRequest &request) const
{
    const QByteArray key = request.header("x-api-key");
    // A key sent without the secret gets its own message, checked before the general mismatch.
    if (key == keystring_.toUtf8())
        return error(403, "Shared secret is required in x-api-key header.");
    if (key != keystring_.toUtf8() + ':' + sharedSecret_.toUtf8())
        return error(403, "Invalid API key");
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer "))
        return error(401, "Missing access token");
    const QString token = QString::fromUtf8(authorization.mid(7));
    std::lock_guard lock(mutex_);
    if (expired_.contains(token))
        return error(401, "invalid_token: access token is expired");
    if (!granted_.contains(token))
        return error(401, "invalid_token");
    return std::nullopt;
}

std::optional<FakeResponse> FakeEtsyServer::takeQueued(std::deque<FakeResponse> &queue)
{
    std::lock_guard lock(mutex_);
    if (queue.empty())
        return std::nullopt;
    FakeResponse reply = std::move(queue.front());
    queue.pop_front();
    return reply;
}

FakeResponse FakeEtsyServer::create(const FakeRequest &request)
{
    // A queued reply comes before the credential check, so a failing creation can be staged
    // without valid tokens, and no listing is stored.
    if (auto queued = takeQueued(createReplies_))
        return *queued;
    if (auto refusal = refuse(request))
        return *refusal;
    if (!request.header("content-type").startsWith("application/x-www-form-urlencoded"))
        return error(400, "Expected a form body");
    Listing listing;
    listing.params = decodeFormBody(request.body);
    QMap<QString, QString> first;
    // Only the first value of each name counts: title=A&title=B is checked and echoed as "A",
    // while params keeps both.
    for (const auto &[name, value] : listing.params) {
        if (!first.contains(name))
            first.insert(name, value);
    }
    for (const char *required : {"quantity", "title", "description", "price", "who_made", "when_made", "taxonomy_id"}) {
        // A name given with an empty value counts as missing: "quantity=" gives 400 "Missing
        // required parameter: quantity".
        if (first.value(QLatin1String(required)).isEmpty())
            return error(400, QByteArray("Missing required parameter: ") + required);
    }
    {
        std::lock_guard lock(mutex_);
        listing.id = nextListingId_++;
        listings_.push_back(listing);
    }
    const QByteArray path =
        "/v3/application/shops/" + shopId_.toUtf8() + "/listings/" + QByteArray::number(listing.id) + "/images";
    const qint64 id = listing.id;
    // The listing is stored before its images route exists, so an upload through that route can
    // find it.
    route("POST", path, [this, id](const FakeRequest &r) { return upload(id, r); });
    return FakeResponse::json(jsonBytes({{QStringLiteral("listing_id"), id},
                                         {QStringLiteral("shop_id"), shopId_.toLongLong()},
                                         {QStringLiteral("state"), QStringLiteral("draft")},
                                         {QStringLiteral("title"), first.value(QStringLiteral("title"))}}),
                              201);
}

FakeResponse FakeEtsyServer::upload(qint64 listingId, const FakeRequest &request)
{
    if (auto queued = takeQueued(uploadReplies_))
        return *queued;
    if (auto refusal = refuse(request))
        return *refusal;
    const std::optional<Image> image = imagePart(request);
    if (!image)
        return error(400, "Expected one image part in multipart form data");
    std::lock_guard lock(mutex_);
    for (Listing &listing : listings_) {
        if (listing.id == listingId) {
            listing.images.push_back(*image);
            // Image id and rank are both the image count after the append, so a listing's first
            // image gets 1 and its second 2.
            return FakeResponse::json(jsonBytes({{QStringLiteral("listing_id"), listingId},
                                                 {QStringLiteral("listing_image_id"), qint64(listing.images.size())},
                                                 {QStringLiteral("rank"), qint64(listing.images.size())}}),
                                      201);
        }
    }
    return error(404, "Listing not found");
}

FakeResponse FakeEtsyServer::token(const FakeRequest &request)
{
    QMap<QString, QString> form;
    // QMap::insert replaces an earlier value, so for a repeated name the last value wins, unlike
    // in create().
    for (const auto &[name, value] : decodeFormBody(request.body))
        form.insert(name, value);
    if (form.value(QStringLiteral("grant_type")) != QLatin1String("refresh_token"))
        return FakeResponse::json(R"({"error":"unsupported_grant_type"})", 400);
    if (form.value(QStringLiteral("client_id")) != keystring_)
        return FakeResponse::json(R"({"error":"invalid_client"})", 401);
    std::lock_guard lock(mutex_);
    // QSet::remove reports whether the token was there, so each refresh token is exchanged at most
    // once.
    if (!refreshTokens_.remove(form.value(QStringLiteral("refresh_token"))))
        return FakeResponse::json(R"({"error":"invalid_grant","error_description":"refresh token is invalid"})", 400);
    // issued_ numbers the pair: the first exchange yields 12345678.access-1 and
    // 12345678.refresh-1.
    ++issued_;
    const QString access = QStringLiteral("12345678.access-") + QString::number(issued_);
    const QString refresh = QStringLiteral("12345678.refresh-") + QString::number(issued_);
    granted_.insert(access);
    refreshTokens_.insert(refresh);
    // expires_in is only reported; in this class a token stops being accepted only through
    // expireAccessToken.
    return FakeResponse::json(jsonBytes({{QStringLiteral("access_token"), access},
                                         {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                         {QStringLiteral("expires_in"), 3600},
                                         {QStringLiteral("refresh_token"), refresh}}));
}

} // namespace zd::test
