/*
 * Exercises APIClient against the local HTTP server: which headers and body it sends, how the
 * bearer token stays in sync with the keychain entry auth_token, and how each failing reply
 * becomes an exception. Error statuses turn into APIError with a user-facing text, and a 401 also
 * drops the token. Time-outs and unreachable hosts come out as HttpError and undecodable bodies as
 * DecodingError, with the token kept. It also covers the default cloud address with its test
 * override, and the decoding rules of AnyCodable, User and AuthResponse that replies pass through.
 */
#include "core/account/APIClient.h"
#include "core/account/APIError.h"
#include "core/account/AnyCodable.h"
#include "core/account/AuthResponse.h"
#include "core/account/User.h"
#include "core/json/DecodingError.h"
#include "core/net/HttpClient.h"
#include "core/secrets/KeychainHelper.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using zd::APIClient;
using zd::APIError;
using zd::KeychainHelper;
using zd::User;
using zd::test::FakeHttpServer;
using zd::test::FakeRequest;
using zd::test::FakeResponse;

namespace {

// The four members User requires plus llm_provider, which User also decodes without.
const QByteArray kUserJson = R"({"id":7,"email":"a@b.c","name":"Ann","role":"user","llm_provider":"deepseek"})";

// A record that takes any JSON reply as it is.
struct Raw {
    QJsonValue json;
    // Gives get<Raw> and del<Raw> a fromJson hook that keeps the reply unchanged, so a test can
    // inspect any body.
    static Raw fromJson(const QJsonValue &json) { return Raw{json}; }
};

class APIClientTest : public zd::test::TempHomeTest {
protected:
    FakeHttpServer server;
    APIClient client{server.url(QStringLiteral("/api")), 2s};

    // The APIError text of a GET that must fail with one.
    QString apiErrorOf(const QString &path)
    {
        // Any other exception type, or no exception at all, is recorded as a test failure and
        // yields an empty string, so the caller's comparison fails as well.
        try {
            client.get<Raw>(path);
        } catch (const APIError &e) {
            return e.message();
        } catch (const std::exception &e) {
            ADD_FAILURE() << "not an APIError: " << zd::describeError(e).toStdString();
            return {};
        }
        ADD_FAILURE() << "no error";
        return {};
    }
};

} // namespace

TEST_F(APIClientTest, SendsJsonHeadersAndBearerOnlyWithToken)
{
    server.reply("GET", "/api/auth/me", FakeResponse::json(kUserJson));
    server.reply("PUT", "/api/auth/settings", FakeResponse::json(kUserJson));

    // This first request goes out before any token is set, so it must carry no authorization
    // header.
    EXPECT_EQ(client.get<User>(QStringLiteral("/auth/me")).name, QStringLiteral("Ann"));
    // setToken also writes the token to the keychain under auth_token, which the next check reads
    // back.
    client.setToken(QStringLiteral("tok-9"));
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("auth_token")), QStringLiteral("tok-9"));
    client.put<User>(QStringLiteral("/auth/settings"),
                     QJsonValue(QJsonObject{{QStringLiteral("name"), QStringLiteral("B")}}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("content-type"), QByteArray("application/json"));
    EXPECT_TRUE(requests[0].header("authorization").isEmpty());
    EXPECT_EQ(requests[1].method, QByteArray("PUT"));
    EXPECT_EQ(requests[1].header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(requests[1].header("authorization"), QByteArray("Bearer tok-9"));
    // The body is the compact JSON of the given value, with no spaces.
    EXPECT_EQ(requests[1].body, QByteArray(R"({"name":"B"})"));
}

TEST_F(APIClientTest, QueryStaysPartOfThePath)
{
    server.reply("DELETE", "/api/reference/products/42/claim", FakeResponse::json(R"({"ok":true})"));
    // The query written into the path string is not escaped into the path: the server parses
    // platform=ebay as a query parameter.
    const QJsonValue reply = client.del<Raw>(QStringLiteral("/reference/products/42/claim?platform=ebay")).json;
    EXPECT_EQ(reply, QJsonValue(QJsonObject{{QStringLiteral("ok"), true}}));
    EXPECT_EQ(server.requests().at(0).query.value("platform"), QByteArray("ebay"));
}

TEST_F(APIClientTest, ErrorStatusesGiveTheUsersTexts)
{
    struct Case {
        int status;
        QByteArray body;
        QByteArray contentType;
        QString text;
        bool clearsToken;
    };
    // A 401 clears the token whatever the body; its text is the fixed sign-in-expired one when the
    // message is "Unauthorized" or the body is HTML, otherwise the server's message. A 403 with
    // "Unauthorized" gets the same text but keeps the token. Known messages map to fixed texts,
    // "message" winning over "error" in the 422 case, and the missing LLM key is found inside a
    // longer message.
    const Case cases[] = {
        {401, R"({"message":"Unauthorized","statusCode":401})", "application/json",
         QStringLiteral("登录已过期，请重新登录"), true},
        {401, "<html><body>401</body></html>", "text/html", QStringLiteral("登录已过期，请重新登录"), true},
        {401, R"({"message":"Token revoked"})", "application/json", QStringLiteral("Token revoked"), true},
        {403, R"({"error":"Unauthorized"})", "application/json", QStringLiteral("登录已过期，请重新登录"), false},
        {404, R"({"message":"Product not found"})", "application/json", QStringLiteral("Product not found"), false},
        {422, R"({"message":"Email already registered","error":"x"})", "application/json",
         QStringLiteral("该邮箱已注册"), false},
        {400, R"({"error":"Invalid credentials"})", "application/json", QStringLiteral("邮箱或密码错误"), false},
        {400, R"({"message":"Request failed: No LLM API key for user 3"})", "application/json",
         QStringLiteral("未配置大模型 API 密钥，请在设置中添加"), false},
        {400, R"({})", "application/json", QStringLiteral("未知错误"), false},
        {400, R"({"message":"invalid credentials"})", "application/json", QStringLiteral("invalid credentials"), false},
        {500, "", "application/json", QStringLiteral("服务器错误 (500)"), false},
        {502, R"({"message":17})", "application/json", QStringLiteral("服务器错误 (502)"), false},
        {503, R"(["busy"])", "application/json", QStringLiteral("服务器错误 (503)"), false},
    };
    // The lowercase "invalid credentials" under "message" comes back as sent; bodies with no
    // usable string give the unknown-error text at 400 and the server-error text with the status
    // at 5xx. Each case re-arms the token first, so clearsToken is checked for this case alone, in
    // memory and in the keychain.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.body.toStdString());
        FakeResponse response;
        response.status = c.status;
        response.body = c.body;
        response.contentType = c.contentType;
        server.reply("GET", "/api/x", response);
        client.setToken(QStringLiteral("tok"));
        EXPECT_EQ(apiErrorOf(QStringLiteral("/x")), c.text);
        EXPECT_EQ(client.hasToken(), !c.clearsToken);
        EXPECT_EQ(KeychainHelper::load(QStringLiteral("auth_token")).has_value(), !c.clearsToken);
    }
}

TEST_F(APIClientTest, StaleUnauthorisedAnswerKeepsANewerSignIn)
{
    client.setToken(QStringLiteral("old"));
    // The handler runs while the client waits for this reply and signs in with a new token; the
    // 401 still gives the expired text, but the request carried "old", and "new" survives both in
    // memory and in the keychain.
    server.on("GET", "/api/x", [this](const FakeRequest &) {
        client.setToken(QStringLiteral("new")); // a sign-in completes while the request is out
        return FakeResponse::json(R"({"message":"Unauthorized"})", 401);
    });
    EXPECT_EQ(apiErrorOf(QStringLiteral("/x")), QStringLiteral("登录已过期，请重新登录"));
    EXPECT_TRUE(client.hasToken());
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("auth_token")), QStringLiteral("new"));
}

TEST_F(APIClientTest, TransportFailuresAndUndecodableBodiesReachTheCallerUnchanged)
{
    client.setToken(QStringLiteral("tok"));
    {
        // A separate client with a 300 ms limit against a reply stalled 10 s, so the limit, not
        // the server, ends the call with HttpError::TimedOut.
        APIClient slow(server.url(QStringLiteral("/api")), 300ms);
        FakeResponse stall = FakeResponse::json(kUserJson);
        stall.stallBefore = 10s;
        server.reply("GET", "/api/slow", stall);
        try {
            slow.get<User>(QStringLiteral("/slow"));
            ADD_FAILURE() << "no time-out";
        } catch (const zd::HttpError &e) {
            EXPECT_EQ(e.kind(), zd::HttpError::TimedOut);
        }
    }

    // A "hello" text reply and an empty JSON body both fail decoding even for Raw, so a successful
    // reply must be a parseable JSON document.
    server.reply("GET", "/api/text", FakeResponse::text("hello"));
    EXPECT_THROW(client.get<Raw>(QStringLiteral("/text")), zd::DecodingError);
    server.reply("GET", "/api/empty", FakeResponse::json(""));
    EXPECT_THROW(client.get<Raw>(QStringLiteral("/empty")), zd::DecodingError);
    // An id given as a string fails User decoding with TypeMismatch; path names the member and
    // description is a fixed sentence, not server text.
    server.reply("GET", "/api/me", FakeResponse::json(R"({"id":"7","email":"a","name":"b","role":"c"})"));
    try {
        client.get<User>(QStringLiteral("/me"));
        ADD_FAILURE() << "decoded a mistyped id";
    } catch (const zd::DecodingError &e) {
        EXPECT_EQ(e.kind(), zd::DecodingError::TypeMismatch);
        EXPECT_EQ(e.path(), QStringLiteral("id"));
        EXPECT_EQ(e.description(), QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
    }
    EXPECT_TRUE(client.hasToken()) << "none of these is a sign-out";

    // Loopback port 1 with the one-argument constructor; the failed transport surfaces as
    // HttpError, not APIError.
    APIClient nowhere(QStringLiteral("http://127.0.0.1:1/api"));
    EXPECT_THROW(nowhere.get<Raw>(QStringLiteral("/x")), zd::HttpError);
}

TEST_F(APIClientTest, InvalidAddressIsRefusedBeforeSending)
{
    // Each base lacks something a request address needs: a parseable URL, a scheme, http or https,
    // or a host. setBaseURL accepts them without throwing, and the failure only appears when a
    // request is made, as APIError with the fixed invalid-URL text.
    for (const QString &base : {QStringLiteral("not a url"), QStringLiteral("api"), QStringLiteral("ftp://h/api"),
                                QStringLiteral("https:///api")}) {
        SCOPED_TRACE(base.toStdString());
        client.setBaseURL(base);
        EXPECT_EQ(apiErrorOf(QStringLiteral("/auth/me")), QStringLiteral("无效的 URL"));
    }
    // None of the four attempts reached the server.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(APIClientTest, TokenComesFromTheSecretStore)
{
    // loadToken with an empty keychain leaves no token; after a save, a second loadToken picks it
    // up and the next request sends it as the bearer.
    client.loadToken();
    EXPECT_FALSE(client.hasToken());
    KeychainHelper::save(QStringLiteral("auth_token"), QStringLiteral("stored"));
    client.loadToken();
    server.reply("GET", "/api/auth/me", FakeResponse::json(kUserJson));
    client.get<User>(QStringLiteral("/auth/me"));
    EXPECT_EQ(server.requests().at(0).header("authorization"), QByteArray("Bearer stored"));
    // Clearing with nullopt removes the keychain entry too, not only the in-memory token.
    client.setToken(std::nullopt);
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("auth_token")), std::nullopt);
}

TEST(CloudBaseURL, DefaultIsAConstantHttpsApiAddressWithATestSeam)
{
    EXPECT_TRUE(QString::fromLatin1(zd::CloudBaseURL::kDefault).startsWith(QLatin1String("https://")));
    EXPECT_TRUE(QString::fromLatin1(zd::CloudBaseURL::kDefault).endsWith(QLatin1String("/api")));
    // With no override, value() is the compiled-in default.
    EXPECT_EQ(zd::CloudBaseURL::value(), QString::fromLatin1(zd::CloudBaseURL::kDefault));
    zd::CloudBaseURL::overrideForTesting(QStringLiteral("http://127.0.0.1:9/api"));
    EXPECT_EQ(zd::CloudBaseURL::value(), QStringLiteral("http://127.0.0.1:9/api"));
    // An empty override restores the default instead of setting an empty address.
    zd::CloudBaseURL::overrideForTesting(QString());
    EXPECT_EQ(zd::CloudBaseURL::value(), QString::fromLatin1(zd::CloudBaseURL::kDefault));

    // The client's address can change; the default stays.
    APIClient client;
    // Changing one client's base address leaves the shared default untouched.
    client.setBaseURL(QStringLiteral("https://elsewhere.example/api"));
    EXPECT_EQ(zd::CloudBaseURL::value(), QString::fromLatin1(zd::CloudBaseURL::kDefault));
}

TEST(AnyCodable, DecodesFirstFittingKindAndEncodesBack)
{
    // Decoding picks the first kind that fits: 3 is an integer, and -4.0, a whole number, also
    // becomes qlonglong; 2.5 and 1e300, far beyond the qlonglong range, stay double; null, arrays
    // and objects all decode to an empty QString.
    const QJsonArray values =
        QJsonDocument::fromJson(R"([3, 2.5, "x", true, null, [1], {"a":1}, -4.0, 1e300])").array();
    const QVariant expected[] = {QVariant::fromValue<qlonglong>(3),
                                 QVariant(2.5),
                                 QVariant(QStringLiteral("x")),
                                 QVariant(true),
                                 QVariant(QString()),
                                 QVariant(QString()),
                                 QVariant(QString()),
                                 QVariant::fromValue<qlonglong>(-4),
                                 QVariant(1e300)};
    ASSERT_EQ(values.size(), std::size(expected));
    for (qsizetype i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        const zd::AnyCodable decoded = zd::AnyCodable::fromJson(values.at(i));
        // Checks the type id as well as the value, so a number decoded as the wrong numeric kind
        // still fails.
        EXPECT_EQ(decoded.value().typeId(), expected[i].typeId());
        EXPECT_EQ(decoded.value(), expected[i]);
    }
    // Undefined, which QJsonObject gives for a missing member, throws DecodingError instead of
    // becoming an empty string.
    EXPECT_THROW(zd::AnyCodable::fromJson(QJsonValue(QJsonValue::Undefined)), zd::DecodingError);

    EXPECT_EQ(zd::AnyCodable(QVariant(42)).toJson(), QJsonValue(42));
    EXPECT_EQ(zd::AnyCodable(QVariant(2.5)).toJson(), QJsonValue(2.5));
    EXPECT_EQ(zd::AnyCodable(QVariant(false)).toJson(), QJsonValue(false));
    EXPECT_EQ(zd::AnyCodable(QVariant(QStringLiteral("t"))).toJson(), QJsonValue(QStringLiteral("t")));
    // A value with no JSON kind, here a QDateTime, encodes as an empty string.
    EXPECT_EQ(zd::AnyCodable(QVariant(QDateTime::currentDateTimeUtc())).toJson(), QJsonValue(QString()));
}

TEST(UserRecord, OptionalMembersMayBeMissingButNotMistyped)
{
    // plan given as null and has_llm_key left out both decode to nullopt, and toJson writes only
    // members that have values; QJsonObject lists keys sorted, hence email before id.
    const User user =
        User::fromJson(QJsonDocument::fromJson(R"({"id":1,"email":"e","name":"n","role":"r","plan":null})").object());
    EXPECT_EQ(user.plan, std::nullopt);
    EXPECT_EQ(user.has_llm_key, std::nullopt);
    EXPECT_EQ(user.toJson().keys(), (QStringList{"email", "id", "name", "role"}));

    // A missing role, a fractional id and a string for the optional has_llm_key each throw: an
    // optional member may be absent or null but not of the wrong type.
    for (const char *bad : {R"({"id":1,"email":"e","name":"n"})", R"({"id":1.5,"email":"e","name":"n","role":"r"})",
                            R"({"id":1,"email":"e","name":"n","role":"r","has_llm_key":"yes"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(User::fromJson(QJsonDocument::fromJson(bad).object()), zd::DecodingError);
    }

    const auto response = zd::AuthResponse::fromJson(
        QJsonDocument::fromJson(
            R"({"access_token":"t","user":{"id":2,"email":"e","name":"n","role":"r","has_llm_key":true}})")
            .object());
    EXPECT_EQ(response.user.has_llm_key, true);
    EXPECT_EQ(zd::AuthResponse::fromJson(response.toJson()), response);
    try {
        // Only id is given inside user; the error path joins the outer and inner keys with a dot,
        // and the missing member reported is email.
        zd::AuthResponse::fromJson(QJsonDocument::fromJson(R"({"access_token":"t","user":{"id":2}})").object());
        ADD_FAILURE();
    } catch (const zd::DecodingError &e) {
        EXPECT_EQ(e.path(), QStringLiteral("user.email"));
        EXPECT_EQ(e.kind(), zd::DecodingError::KeyNotFound);
    }
}
