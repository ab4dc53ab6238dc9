/*
 * Covers AuthService over an APIClient and the local HTTP server: restoring the session at start,
 * setting the user, signing out and updating settings. loadUser decides from the keychain token
 * and the guest marker file, asks /auth/me only when a token exists, and ends with isLoading
 * false. Each time a user is set, a pair file holding just id, email, name and role is written
 * with owner-only permissions. logout removes that file, and none is left when loadUser ends
 * without a user. updateSettings sends only the given fields and reports a failure through both
 * its future and error().
 */
#include "core/Paths.h"
#include "core/account/APIClient.h"
#include "core/account/AuthService.h"
#include "core/secrets/KeychainHelper.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using zd::AuthService;
using zd::KeychainHelper;
using zd::test::await;
using zd::test::FakeHttpServer;
using zd::test::FakeRequest;
using zd::test::FakeResponse;
using zd::test::fileMode;
using zd::test::readFile;

namespace {

// Includes plan, which must not reach the pair file.
const QByteArray kUserJson = R"({"id":7,"email":"ann@shop.example","name":"Ann","role":"admin","plan":"pro"})";

// Parses the pair file as a JSON object for whole-content comparison.
QJsonObject pairFile()
{
    return QJsonDocument::fromJson(readFile(AuthService::pairFilePath())).object();
}

class AuthServiceTest : public zd::test::TempHomeTest {
protected:
    FakeHttpServer server;
    zd::APIClient client{server.url(QStringLiteral("/api")), 2s};
    // Built after client, which it is given at construction, so the member order matters.
    AuthService auth{client};
};

} // namespace

TEST_F(AuthServiceTest, NoTokenNoMarkerEndsSignedOut)
{
    // isLoading is true on a fresh service and flips once, to false, when loadUser finishes, which
    // the spy counts.
    QSignalSpy loading(&auth, &AuthService::isLoadingChanged);
    EXPECT_TRUE(auth.isLoading());
    await(auth.loadUser());
    EXPECT_FALSE(auth.isLoading());
    EXPECT_EQ(loading.count(), 1);
    EXPECT_EQ(auth.user(), std::nullopt);
    EXPECT_FALSE(QFile::exists(AuthService::pairFilePath()));
    // With neither token nor marker, nothing is sent.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AuthServiceTest, GuestMarkerSignsInTheLocalGuest)
{
    // An empty guest marker file and no token give the built-in guest, whose pair file carries id
    // 0 and the guest's email.
    zd::test::writeFile(AuthService::guestMarkerPath(), "");
    await(auth.loadUser());
    ASSERT_TRUE(auth.user());
    EXPECT_EQ(auth.user()->role, QStringLiteral("guest"));
    EXPECT_EQ(auth.user()->llm_provider, QStringLiteral("zadodeduv-cloud"));
    EXPECT_TRUE(auth.user()->isLocalGuest());
    EXPECT_EQ(pairFile(), (QJsonObject{{QStringLiteral("id"), 0},
                                       {QStringLiteral("email"), AuthService::guestUser().email},
                                       {QStringLiteral("name"), QStringLiteral("Guest")},
                                       {QStringLiteral("role"), QStringLiteral("guest")}}));
}

TEST_F(AuthServiceTest, StoredTokenLoadsTheUserAndWritesThePrivatePairFile)
{
    // The stored token is used for /auth/me, as the bearer header below shows; the reply becomes
    // user() and userChanged fires once.
    KeychainHelper::save(QStringLiteral("auth_token"), QStringLiteral("tok"));
    server.reply("GET", "/api/auth/me", FakeResponse::json(kUserJson));
    QSignalSpy changed(&auth, &AuthService::userChanged);
    await(auth.loadUser());

    ASSERT_TRUE(auth.user());
    EXPECT_EQ(auth.user()->email, QStringLiteral("ann@shop.example"));
    EXPECT_FALSE(auth.user()->isLocalGuest());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(auth.isLoading());
    EXPECT_EQ(server.requests().at(0).header("authorization"), QByteArray("Bearer tok"));
    // Exactly the four members, nothing of the plan.
    EXPECT_EQ(pairFile(), (QJsonObject{{QStringLiteral("id"), 7},
                                       {QStringLiteral("email"), QStringLiteral("ann@shop.example")},
                                       {QStringLiteral("name"), QStringLiteral("Ann")},
                                       {QStringLiteral("role"), QStringLiteral("admin")}}));
    // 0600 and 0700: only the owner may read and write the pair file or open its folder.
    EXPECT_EQ(fileMode(AuthService::pairFilePath()), 0600u);
    EXPECT_EQ(fileMode(zd::Paths::inChromeDir()), 0700u);
}

TEST_F(AuthServiceTest, OnlyARejectionOrAnUnusableAnswerDropsTheStoredToken)
{
    struct Case {
        const char *name;
        std::optional<FakeResponse> response; // none: the cloud is unreachable
        bool keepsToken;
    };
    FakeResponse stall = FakeResponse::json(kUserJson);
    stall.stallBefore = 10s;
    // A 401 and a 2xx that fails decoding drop the stored token; an unreachable server, 5xx
    // replies and a time-out keep it. In every case loadUser ends with no user and no pair file,
    // and the guest marker does not produce a guest.
    const Case cases[] = {
        {"401", FakeResponse::json(R"({"message":"Unauthorized"})", 401), false},
        {"2xx that does not decode", FakeResponse::json(R"({"id":7})"), false},
        {"offline", std::nullopt, true},
        {"500", FakeResponse::json("", 500), true},
        {"503 with a message", FakeResponse::json(R"({"message":"maintenance"})", 503), true},
        {"time-out", stall, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home per case, so the token, marker and pair file of one case cannot carry into
        // the next.
        zd::test::ScopedTempHome home;
        zd::test::writeFile(AuthService::guestMarkerPath(), ""); // not consulted once a token exists
        KeychainHelper::save(QStringLiteral("auth_token"), QStringLiteral("tok"));
        // Cases without a reply point at loopback port 1, so the cloud cannot be reached.
        const QString base = c.response ? server.url(QStringLiteral("/api")) : QStringLiteral("http://127.0.0.1:1/api");
        if (c.response)
            server.reply("GET", "/api/auth/me", *c.response);
        // A 500 ms limit makes the 10 s stall end as a time-out.
        zd::APIClient caseClient(base, 500ms);
        AuthService service(caseClient);
        await(service.loadUser());
        EXPECT_FALSE(service.isLoading());
        EXPECT_EQ(service.user(), std::nullopt);
        EXPECT_FALSE(QFile::exists(AuthService::pairFilePath()));
        EXPECT_EQ(KeychainHelper::load(QStringLiteral("auth_token")).has_value(), c.keepsToken);
    }
}

TEST_F(AuthServiceTest, LogoutDeletesTokenAndPairFileBeforeReturning)
{
    client.setToken(QStringLiteral("tok"));
    auth.setUser(zd::User{5, QStringLiteral("e"), QStringLiteral("n"), QStringLiteral("r")});
    ASSERT_TRUE(QFile::exists(AuthService::pairFilePath()));
    // logout acts before it returns: token, pair file and the client's token are already gone on
    // the next line.
    auth.logout();
    EXPECT_EQ(auth.user(), std::nullopt);
    EXPECT_FALSE(QFile::exists(AuthService::pairFilePath()));
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("auth_token")), std::nullopt);
    EXPECT_FALSE(client.hasToken());
}

TEST_F(AuthServiceTest, AssigningTheSameUserAgainRewritesThePairFile)
{
    const zd::User user{5, QStringLiteral("e"), QStringLiteral("n"), QStringLiteral("r")};
    auth.setUser(user);
    // The file is deleted behind the service; assigning an equal user must write it again, so
    // setUser does not skip equal values.
    QFile::remove(AuthService::pairFilePath());
    auth.setUser(user);
    EXPECT_EQ(pairFile().value(QStringLiteral("id")).toInteger(), 5);
}

TEST_F(AuthServiceTest, PairFileFailureKeepsTheUser)
{
    // A regular file sits where the chrome folder must be created, so the pair file cannot be
    // written; setUser still keeps the user and does not throw.
    zd::test::writeFile(zd::Paths::inChromeDir(), "a file where the folder belongs");
    auth.setUser(zd::User{5, QStringLiteral("e"), QStringLiteral("n"), QStringLiteral("r")});
    EXPECT_TRUE(auth.user());
}

TEST_F(AuthServiceTest, UpdateSettingsSendsOnlyGivenFieldsAndReportsThroughError)
{
    QList<QByteArray> bodies;
    int calls = 0;
    // The first PUT is refused with a missing-key message, and every later one succeeds with
    // kUserJson.
    server.on("PUT", "/api/auth/settings", [&](const FakeRequest &request) {
        bodies.append(request.body);
        return ++calls == 1 ? FakeResponse::json(R"({"message":"No LLM API key"})", 400)
                            : FakeResponse::json(kUserJson);
    });
    const zd::User before{5, QStringLiteral("e"), QStringLiteral("n"), QStringLiteral("r")};
    auth.setUser(before);

    QSignalSpy errors(&auth, &AuthService::errorChanged);
    // Arguments are name, provider and API key, as the bodies below show; nullopt leaves a field
    // out of the request.
    QFuture<std::optional<QString>> failed = auth.updateSettings(std::nullopt, QStringLiteral("openai"), std::nullopt);
    await(failed);
    // The refusal is mapped to the same fixed text as in APIClient, returned as the future's
    // result and stored in error(); the user stays as before.
    EXPECT_EQ(failed.result(), QStringLiteral("未配置大模型 API 密钥，请在设置中添加"));
    EXPECT_EQ(auth.error(), QStringLiteral("未配置大模型 API 密钥，请在设置中添加"));
    EXPECT_EQ(auth.user(), before);
    EXPECT_EQ(errors.count(), 1);

    // An empty QString for the key is sent as "" rather than left out; on success the result is
    // nullopt, the reply replaces the user (id 7) and the pair file is rewritten.
    QFuture<std::optional<QString>> succeeded = auth.updateSettings(QStringLiteral("Ann"), std::nullopt, QString());
    await(succeeded);
    EXPECT_EQ(succeeded.result(), std::nullopt);
    EXPECT_EQ(auth.user()->id, 7);
    EXPECT_EQ(pairFile().value(QStringLiteral("name")).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(auth.error(), QStringLiteral("未配置大模型 API 密钥，请在设置中添加"))
        << "a success leaves the old error";

    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[0], QByteArray(R"({"llm_provider":"openai"})"));
    // Keys come out sorted as QJsonObject serialises them, so llm_api_key precedes name.
    EXPECT_EQ(bodies[1], QByteArray(R"({"llm_api_key":"","name":"Ann"})"));
}
