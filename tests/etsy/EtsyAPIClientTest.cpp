/*
 * Tests EtsyAPIClient against a local HTTP server object, etsy, that records each request and
 * plays scripted replies, and tests EtsyTokens loading token files from known locations. The
 * fixture grants the access token "tok" up front and client() builds a client for etsy.apiBase()
 * with key "key" and secret "secret". Each test drives a client call, then inspects what was sent
 * through requests() or onlyRequest(). Failures are checked through thrownBy(), which gives the
 * thrown error's text, or "no error" when nothing was thrown.
 */
#include "EtsyClientSupport.h"

#include "core/Paths.h"
#include "core/net/HttpClient.h"
#include "etsy/EtsyAPIClient.h"
#include "etsy/EtsyTokens.h"
#include "support/FakeEtsyServer.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"
#include "tasks/TaskError.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

using Pairs = QList<QPair<QString, QString>>;

// The token is granted in the constructor so it is valid before any test body sends a request.
class EtsyClient : public ::testing::Test {
protected:
    EtsyClient() { etsy.grantAccessToken(QStringLiteral("tok")); }

    // Returns a new client on each call, so no client state carries over between cases in a loop.
    EtsyAPIClient client() const
    {
        return EtsyAPIClient::forLocalServer(QStringLiteral("key"), QStringLiteral("secret"), QStringLiteral("tok"),
                                             etsy.apiBase());
    }
    // Records a failure unless exactly one request was seen, and gives a default FakeRequest when
    // there were none, so the test fails on the count instead of reading past an empty list.
    FakeRequest onlyRequest() const
    {
        const auto requests = etsy.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? FakeRequest{} : requests.back();
    }

    // Its key and secret match what client() sends; shop "42" is the shop the listing routes use.
    FakeEtsyServer etsy{QStringLiteral("key"), QStringLiteral("secret"), QStringLiteral("42")};
};

// createDraftListing POSTs the params form-encoded to /v3/application/shops/<shop>/listings.
// Letters, digits, -._~ and the characters ,/?;:@!$'()* pass unchanged. Everything else is
// percent-encoded as UTF-8 bytes, space as %20 rather than +, so é becomes %C3%A9. Repeated keys
// and empty values are kept in order, and no params give an empty body.
TEST_F(EtsyClient, FormEncodingKeepsOnlyTheUnreservedAndSubDelimiters)
{
    const struct {
        Pairs params;
        QByteArray body;
    } cases[] = {
        {{{"title", "Salt & Pepper 100%"}}, "title=Salt%20%26%20Pepper%20100%25"},
        {{{"a+b", "a+b=c"}}, "a%2Bb=a%2Bb%3Dc"},
        {{{"d", "x,y/z?w;v:u@t!s$r'q(p)o*n-m.l_k~j"}}, "d=x,y/z?w;v:u@t!s$r'q(p)o*n-m.l_k~j"},
        {{{"d", "#1\nline"}}, "d=%231%0Aline"},
        {{{"title", QString::fromUtf8("Café 戒指")}}, "title=Caf%C3%A9%20%E6%88%92%E6%8C%87"},
        {{{"tags", ""}, {"tags", ""}}, "tags=&tags="},
        {{}, ""},
    };
    for (const auto &c : cases) {
        // Cleared per case so onlyRequest sees just this case's POST; the 201 reply carries
        // listing_id 1, which the call must return.
        etsy.clearRequests();
        etsy.queueCreateReply(FakeResponse::json(R"({"listing_id": 1})", 201));
        EXPECT_EQ(client().createDraftListing(QStringLiteral("42"), c.params), 1);
        const FakeRequest sent = onlyRequest();
        EXPECT_EQ(sent.body, c.body);
        EXPECT_EQ(sent.method, QByteArray("POST"));
        EXPECT_EQ(sent.target, QByteArray("/v3/application/shops/42/listings"));
        EXPECT_EQ(sent.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    }
}

// A GET carries Authorization "Bearer <token>" and x-api-key "<key>:<secret>", with an empty body.
TEST_F(EtsyClient, EtsyRequestsCarryBearerAndKeyWithSecret)
{
    etsy.setShippingProfiles({QJsonObject{{"shipping_profile_id", 5}}});
    EXPECT_EQ(client().getJSON(QStringLiteral("/shops/42/shipping-profiles")).size(), 1);
    const FakeRequest sent = onlyRequest();
    EXPECT_EQ(sent.header("authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(sent.header("x-api-key"), QByteArray("key:secret"));
    EXPECT_TRUE(sent.body.isEmpty());

    // The fake refuses what Etsy refuses.
    const EtsyAPIClient keyOnly = EtsyAPIClient::forLocalServer("key", "", "tok", etsy.apiBase());
    EXPECT_TRUE(thrownBy([&] {
                    keyOnly.getJSON(QStringLiteral("/shops/42/shipping-profiles"));
                }).startsWith(QStringLiteral("externalAPIFailure(provider: \"etsy\", status: 403")));
    etsy.expireAccessToken(QStringLiteral("tok"));
    try {
        client().getJSON(QStringLiteral("/shops/42/shipping-profiles"));
        ADD_FAILURE() << "expired token accepted";
    } catch (const TaskError &e) {
        EXPECT_EQ(e.value(QStringLiteral("status")), QStringLiteral("401"));
        EXPECT_TRUE(e.value(QStringLiteral("body")).contains(QStringLiteral("expired")));
    }
}

// listing_id is taken from a JSON integer or from decimal text with an optional sign.
// 9007199254740993 is 2^53 + 1 and must come through exact; 1e3 is accepted because it is whole.
// Fractions, booleans, null, bad or empty text, values past qint64 and a missing key all give a
// TaskError with provider "etsy", status "0" and the "missing listing_id" body. A top-level array
// gives "non-object response".
TEST_F(EtsyClient, ListingIdIsAWholeNumberOrDecimalText)
{
    const QString missing = QStringLiteral("createDraftListing: missing listing_id in response");
    const struct {
        QByteArray reply;
        std::optional<qint64> id;
        QString error;
    } cases[] = {
        {R"({"listing_id": 123})", 123, {}},
        {R"({"listing_id": "123"})", 123, {}},
        {R"({"listing_id": "-7"})", -7, {}},
        {R"({"listing_id": "+8"})", 8, {}},
        {R"({"listing_id": 9007199254740993})", 9007199254740993LL, {}},
        {R"({"listing_id": 1e3})", 1000, {}},
        {R"({"listing_id": "12a"})", {}, missing},
        {R"({"listing_id": ""})", {}, missing},
        {R"({"listing_id": null})", {}, missing},
        {R"({"listing_id": 1.5})", {}, missing},
        {R"({"listing_id": 9223372036854775808})", {}, missing},
        {R"({"listing_id": "9223372036854775808"})", {}, missing},
        {R"({"listing_id": true})", {}, missing},
        {R"({"id": 5})", {}, missing},
        {R"([{"listing_id": 5}])", {}, QStringLiteral("createDraftListing: non-object response")},
    };
    for (const auto &c : cases) {
        etsy.queueCreateReply(FakeResponse::json(c.reply, 201));
        try {
            const qint64 id = client().createDraftListing(QStringLiteral("42"), {{"title", "t"}});
            EXPECT_EQ(std::optional<qint64>(id), c.id) << c.reply.constData();
        } catch (const TaskError &e) {
            EXPECT_FALSE(c.id) << c.reply.constData();
            EXPECT_EQ(e.value(QStringLiteral("provider")), QStringLiteral("etsy"));
            EXPECT_EQ(e.value(QStringLiteral("status")), QStringLiteral("0"));
            EXPECT_EQ(e.value(QStringLiteral("body")), c.error) << c.reply.constData();
        }
    }
}

// Statuses up to 399 pass and 400 and above throw externalAPIFailure. That error quotes the reply
// body with its double quotes escaped, cut to the first 500 bytes, and reports a body that is not
// valid UTF-8 as empty. A 2xx body that is not a valid JSON object fails with an error starting
// "JSON": plain text, a bare number, a string with bad UTF-8 or an empty body.
TEST_F(EtsyClient, ReplyCheck)
{
    const QByteArray longBody = "{\"error\":\"" + QByteArray(2000, 'e') + "\"}";
    const struct {
        int status;
        QByteArray body;
        QString thrown; // empty: passes
    } cases[] = {
        {200, R"({"results": []})", {}},
        {399, R"({"results": []})", {}},
        {400, R"({"error": "Bad title"})",
         R"(externalAPIFailure(provider: "etsy", status: 400, body: "{\"error\": \"Bad title\"}"))"},
        {500, longBody,
         R"(externalAPIFailure(provider: "etsy", status: 500, body: ")" +
             QString::fromLatin1(longBody.left(500)).replace('"', "\\\"") + "\")"},
        {502, "\xff\xfe bad", R"(externalAPIFailure(provider: "etsy", status: 502, body: ""))"},
        {200, "not json", "JSON"},
        {200, "42", "JSON"},
        {200, "{\"results\": [\"\xff\"]}", "JSON"},
        {200, "", "JSON"},
    };
    for (const auto &c : cases) {
        FakeResponse reply = FakeResponse::json(c.body, c.status);
        // Replaces the /check route's reply for each case, so one route serves every case in turn.
        etsy.http().reply("GET", "/v3/application/check", reply);
        const QString thrown = thrownBy([&] { client().getJSON(QStringLiteral("/check")); });
        if (c.thrown.isEmpty()) {
            EXPECT_EQ(thrown, QStringLiteral("no error")) << c.status;
        } else if (c.thrown == QLatin1String("JSON")) {
            EXPECT_TRUE(thrown.startsWith(QStringLiteral("JSON"))) << thrown.toStdString();
        } else {
            EXPECT_EQ(thrown, c.thrown);
        }
    }

    // A rate-limited creation is Etsy's error like any other.
    etsy.queueCreateReply(FakeEtsyServer::rateLimited());
    EXPECT_TRUE(thrownBy([&] {
                    client().createDraftListing(QStringLiteral("42"), {});
                }).startsWith(QStringLiteral("externalAPIFailure(provider: \"etsy\", status: 429")));
}

// getJSON returns the objects in "results" only when results is an array whose every element is an
// object. A missing key, an object in its place, a mixed array or a top-level array all give an
// empty list without throwing.
TEST_F(EtsyClient, GetJSONGivesResultsOnlyWhenEveryOneIsAnObject)
{
    const struct {
        QByteArray reply;
        QStringList names;
    } cases[] = {
        {R"({"count": 2, "results": [{"name": "a"}, {"name": "b"}]})", {"a", "b"}},
        {R"({"count": 0, "results": []})", {}},
        {R"({"count": 0})", {}},
        {R"({"results": [{"name": "a"}, 3]})", {}},
        {R"({"results": {"name": "a"}})", {}},
        {R"([{"name": "a"}])", {}},
    };
    for (const auto &c : cases) {
        etsy.http().reply("GET", "/v3/application/list", FakeResponse::json(c.reply));
        QStringList names;
        for (const QJsonObject &o : client().getJSON(QStringLiteral("/list")))
            names.append(o.value(QStringLiteral("name")).toString());
        EXPECT_EQ(names, c.names) << c.reply.constData();
    }
}

// Neither a 302 on a GET nor a 307 on the create POST is followed. Both calls fail reading the
// redirect reply as JSON, /elsewhere is never requested, and exactly two requests are recorded.
TEST_F(EtsyClient, EtsyCallsFollowNoRedirect)
{
    etsy.http().on("GET", "/elsewhere", [](const FakeRequest &) { return FakeResponse::json(R"({"results":[{}]})"); });
    etsy.http().reply("GET", "/v3/application/moved", FakeResponse::redirect(etsy.url("/elsewhere").toUtf8(), 302));
    etsy.queueCreateReply(FakeResponse::redirect(etsy.url("/elsewhere").toUtf8(), 307));

    EXPECT_TRUE(thrownBy([&] { client().getJSON(QStringLiteral("/moved")); }).startsWith(QStringLiteral("JSON")));
    EXPECT_TRUE(
        thrownBy([&] { client().createDraftListing(QStringLiteral("42"), {}); }).startsWith(QStringLiteral("JSON")));
    for (const FakeRequest &r : etsy.requests())
        EXPECT_NE(r.path, QByteArray("/elsewhere"));
    EXPECT_EQ(etsy.requests().size(), 2u);
}

// Each upload posts multipart/form-data with a single "image" part. The boundary is
// "----ZadodeduvEtsyBoundary" (25 characters) plus a 36-character upper-case UUID, 61 in all, and
// is new on every call. The part's Content-Type comes from the file extension, .jpg giving
// image/jpeg.
TEST_F(EtsyClient, MultipartBodyHasAFreshBoundaryAndEndsWithCRLF)
{
    // The image bytes hold CR LF, NULs and a trailing "--tail", so any change to the bytes or a
    // clash with the boundary would break the exact body match below.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, '\0') + "--tail";
    const struct {
        QString filename;
        QByteArray type;
    } cases[] = {{"photo.png", "image/png"}, {"photo.webp", "image/webp"}, {"photo.jpg", "image/jpeg"}};
    // A listing the fake created, so that its images route exists.
    etsy.setNextListingId(77);
    const qint64 listing = client().createDraftListing(QStringLiteral("42"), {{"quantity", "1"},
                                                                              {"title", "t"},
                                                                              {"description", "d"},
                                                                              {"price", "1.00"},
                                                                              {"who_made", "i_did"},
                                                                              {"when_made", "made_to_order"},
                                                                              {"taxonomy_id", "1"}});
    ASSERT_EQ(listing, 77);
    // Cleared so that requests().back() in the loop is always the upload just made.
    etsy.clearRequests();

    QSet<QByteArray> boundaries;
    for (const auto &c : cases) {
        client().uploadListingImage(QStringLiteral("42"), listing, png, c.filename);
        const FakeRequest sent = etsy.requests().back();
        EXPECT_EQ(sent.target, QByteArray("/v3/application/shops/42/listings/77/images"));
        const QByteArray type = sent.header("content-type");
        ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=----ZadodeduvEtsyBoundary"));
        const QByteArray boundary = type.mid(type.indexOf('=') + 1);
        EXPECT_EQ(boundary.size(), 61);
        EXPECT_EQ(boundary.mid(25), boundary.mid(25).toUpper()); // the UUID part
        boundaries.insert(boundary);
        EXPECT_EQ(sent.body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"" +
                                 c.filename.toUtf8() + "\"\r\nContent-Type: " + c.type + "\r\n\r\n" + png + "\r\n--" +
                                 boundary + "--\r\n");
    }
    // Three uploads gave three distinct boundaries, and the server stored all three images,
    // unchanged, on the one listing.
    EXPECT_EQ(boundaries.size(), 3);
    ASSERT_EQ(etsy.listings().size(), 1u);
    EXPECT_EQ(etsy.listings()[0].images.size(), 3u);
    EXPECT_EQ(etsy.listings()[0].images[0].bytes, png);
}

// Upper-case, .gif, extensionless, quoted, CR LF-bearing and empty filenames are refused. So are
// shop ids that are empty, hold a path, a space or a sign, or use full-width digits. Both are
// refused before anything is sent, so requests() stays empty. forLocalServer refuses a base on
// another host, while the public constructor uses Etsy's https base and limits image downloads to
// public hosts.
TEST_F(EtsyClient, RefusesNamesAndShopIdsThatWouldChangeTheRequest)
{
    const QStringList names = {"PHOTO.PNG", "photo.gif", "photo", "a\".jpg", "photo.jpg\r\nX: y", ""};
    for (const QString &name : names) {
        EXPECT_TRUE(thrownBy([&] {
                        client().uploadListingImage(QStringLiteral("42"), 1, "x", name);
                    }).startsWith(QStringLiteral("invalidArgument(name: \"filename\"")))
            << name.toStdString();
    }
    const QStringList shops = {"", "42/../43", "4 2", "-1", QString::fromUtf8("４２")};
    for (const QString &shop : shops) {
        EXPECT_TRUE(thrownBy([&] {
                        client().createDraftListing(shop, {});
                    }).startsWith(QStringLiteral("invalidArgument(name: \"shop_id\"")))
            << shop.toStdString();
    }
    EXPECT_TRUE(etsy.requests().empty());
    EXPECT_TRUE(thrownBy([] {
                    EtsyAPIClient::forLocalServer("k", "s", "t", "http://example.com/v3/application");
                }).startsWith(QStringLiteral("invalidArgument(name: \"base\"")));
    EXPECT_EQ(EtsyAPIClient("k", "s", "t").base(), QStringLiteral("https://api.etsy.com/v3/application"));
    EXPECT_TRUE(EtsyAPIClient("k", "s", "t").imagesFromPublicHostsOnly());
}

// downloadImage names the file photo.<ext> from the Content-Type, read without regard to case
// (image/PNG gives photo.png). Unknown or missing types give photo.jpg, and the URL path's own
// extension is ignored. Passing false lets it fetch from this local server.
TEST_F(EtsyClient, DownloadNamesTheFileFromTheContentType)
{
    const struct {
        QByteArray path;
        QByteArray contentType;
        QString filename;
    } cases[] = {
        {"/a", "image/PNG", "photo.png"},  {"/b", "image/webp", "photo.webp"},
        {"/c", "image/jpeg", "photo.jpg"}, {"/d", "application/octet-stream", "photo.jpg"},
        {"/e", "", "photo.jpg"},           {"/picture.png", "image/jpeg", "photo.jpg"},
    };
    for (const auto &c : cases) {
        const QByteArray bytes = "bytes of " + c.path;
        etsy.serve(c.path, bytes, c.contentType);
        const EtsyAPIClient::Image image = EtsyAPIClient::downloadImage(etsy.url(QString::fromLatin1(c.path)), false);
        EXPECT_EQ(image.filename, c.filename) << c.path.constData();
        EXPECT_EQ(image.bytes, bytes);
    }
    for (const FakeRequest &sent : etsy.requests()) {
        EXPECT_EQ(sent.header("user-agent"), QByteArray("Mozilla/5.0 (compatible; Zadodeduv-EtsyLister/1.0)"));
        EXPECT_EQ(sent.header("accept"), QByteArray("image/*,*/*"));
        EXPECT_TRUE(sent.header("authorization").isEmpty());
        EXPECT_TRUE(sent.header("x-api-key").isEmpty());
    }
}

// A non-2xx download gives externalAPIFailure with provider "image-fetch", the status and an empty
// body field. Malformed, empty, non-http(s) and hostless URLs all give invalidArgument for
// image_url.
TEST_F(EtsyClient, DownloadFailures)
{
    etsy.http().reply("GET", "/gone", FakeEtsyServer::error(404, "gone"));
    etsy.serve("/pic", "secret picture", "image/png");
    EXPECT_EQ(thrownBy([&] { EtsyAPIClient::downloadImage(etsy.url("/gone"), false); }),
              QStringLiteral("externalAPIFailure(provider: \"image-fetch\", status: 404, body: \"\")"));
    const QStringList urls = {"not a url", "", "ftp://127.0.0.1/pic", "file:///etc/passwd", "http:///pic"};
    for (const QString &url : urls) {
        EXPECT_EQ(thrownBy([&] { EtsyAPIClient::downloadImage(url, false); }),
                  QStringLiteral("invalidArgument(name: \"image_url\", reason: \"not a valid URL\")"))
            << url.toStdString();
    }
    etsy.clearRequests();

    // Bytes from this machine never go on to Etsy: the public-only rule refuses them.
    try {
        EtsyAPIClient::downloadImage(etsy.url("/pic"));
        ADD_FAILURE() << "downloaded from 127.0.0.1";
    } catch (const HttpError &e) {
        EXPECT_EQ(e.connection(), HttpError::Connection::NotPublic);
    }
    EXPECT_TRUE(etsy.requests().empty());
}

// Uses only the temporary home; no server is involved.
class EtsyTokenFile : public TempHomeTest {};

// load tries the app data file, then the projects path under home, and takes the first file that
// decodes to an object with a string access_token, even an empty one. A numeric shop_id makes a
// file count as undecodable (case 3 falls through to "b2"), while a null or missing shop_id gives
// nullopt. When no file qualifies, it throws Error with domain "EtsyTokens", code 404 and "no
// tokens at any known path".
TEST_F(EtsyTokenFile, FirstDecodableLocationWins)
{
    const QString first = Paths::appDataFile(QStringLiteral("etsy-tokens.json"));
    const QString second = homeFile(QStringLiteral("projects/zadodeduv/etsy/data/etsy-tokens.json"));
    ASSERT_EQ(EtsyTokens::locations(), QStringList({first, second}));
    const struct {
        std::optional<QByteArray> first;
        std::optional<QByteArray> second;
        std::optional<QString> token; // nothing: the 404 error
        std::optional<QString> shopId;
    } cases[] = {
        {R"({"access_token": "a1", "shop_id": "42", "refresh_token": "r"})", R"({"access_token": "b2"})", "a1", "42"},
        {"{not json", R"({"access_token": "b2", "shop_id": "7"})", "b2", "7"},
        {R"({"access_token": "a1", "shop_id": 42})", R"({"access_token": "b2"})", "b2", {}},
        {R"({"access_token": "a1", "shop_id": null})", {}, "a1", {}},
        {R"({"access_token": "a1"})", {}, "a1", {}},
        {R"({"access_token": 5})", R"(["access_token"])", {}, {}},
        {{}, R"({"access_token": ""})", "", {}},
        {{}, {}, {}, {}},
    };
    for (const auto &c : cases) {
        // Both files are removed first so each case sees only the files it writes.
        QFile::remove(first);
        QFile::remove(second);
        if (c.first)
            writeFile(first, *c.first);
        if (c.second)
            writeFile(second, *c.second);
        try {
            const EtsyTokens tokens = EtsyTokens::load();
            EXPECT_EQ(std::optional<QString>(tokens.accessToken), c.token);
            EXPECT_EQ(tokens.shopId, c.shopId);
        } catch (const Error &e) {
            EXPECT_FALSE(c.token) << e.describe().toStdString();
            EXPECT_EQ(e.domain(), QStringLiteral("EtsyTokens"));
            EXPECT_EQ(e.code(), 404);
            EXPECT_EQ(e.description(), QStringLiteral("no tokens at any known path"));
        }
    }

    // A folder where the file should be counts as no file; the next location is read.
    QFile::remove(first);
    // A directory at the first location is passed over, and the token comes from the second file.
    QDir().mkpath(first);
    writeFile(second, R"({"access_token": "b3"})");
    EXPECT_EQ(EtsyTokens::load().accessToken, QStringLiteral("b3"));
}

} // namespace
