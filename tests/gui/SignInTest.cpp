/*
 * Tests the browser-based partner sign-in from button press to stored token, using a fake server
 * and a fake browser. The constructor registers an authorize page and a token exchange endpoint.
 * The authorize page checks the fixed client parameters and redirects to the callback scheme with
 * a fixed code and the state it received. Each test presses sign-in, which records the opened
 * address in `opened`. It then plays the browser with browse(), hands the callback to
 * WebAuthSession::deliverCallback and waits for the service's loading flag to clear. Only then
 * does it inspect the recorded exchange requests, the keychain, the signed-in user and the view's
 * error label.
 */
#include "GuiTestSupport.h"

#include "core/account/RorivuOAuthError.h"
#include "core/net/HttpClient.h"
#include "core/secrets/KeychainHelper.h"
#include "gui/shell/ContentView.h"
#include "gui/signin/LoginView.h"
#include "gui/shell/MainView.h"
#include "platform/WebAuthSession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

using zd::LoginView;
using zd::WebAuthSession;
using zd::test::FakeRequest;
using zd::test::FakeResponse;

namespace {

// The user object is shared by the successful exchange reply and by the NoToken case, so both
// describe the same account.
const QByteArray kUserJson = R"({"id":7,"email":"ann@shop.example","name":"Ann","role":"admin"})";
// A successful exchange therefore yields the token "cloud-token-1" and a user whose email the
// tests check.
const QByteArray kExchangeReply = R"({"access_token":"cloud-token-1","user":)" + kUserJson + "}";
// This prefix is the base for callback() and the exact redirect_uri that the authorize handler
// demands.
const QString kCallbackBase = QStringLiteral("zadodeduv://oauth/callback");

class SignInTest : public zd::test::GuiTest {
protected:
    SignInTest()
    {
        // The partner's authorize page: a signed-in partner account is sent straight back to
        // the program with a code and the state it was given.
        server.on("GET", "/en/auth/oauth/authorize", [](const FakeRequest &request) {
            // If any of the four fixed parameters differs, the handler answers 400 with no
            // Location header, so browse() returns an empty URL and the sign-in never receives a
            // code.
            if (request.query.value("client_id") != "zadodeduv" || request.query.value("response_type") != "code" ||
                request.query.value("scope") != "profile" ||
                request.query.value("redirect_uri") != "zadodeduv://oauth/callback")
                return FakeResponse::text("bad request", 400);
            // The received state is percent-encoded back, so the callback carries the same state
            // the program sent, which deliverCallback requires before accepting it.
            return FakeResponse::redirect("zadodeduv://oauth/callback?code=partner-code-9&state=" +
                                          QUrl::toPercentEncoding(QString::fromUtf8(request.query.value("state"))));
        });
        // The exchange succeeds by default; individual tests replace it with server.reply or
        // server.on.
        server.reply("POST", "/api/auth/rorivu/exchange", FakeResponse::json(kExchangeReply));
    }

    // Presses the button and waits until the browser has been asked to open the partner page.
    void pressSignIn(LoginView &view)
    {
        // Counting before the click proves that exactly one browser open happened. An ASSERT
        // failure here returns only from this helper, not from the calling test.
        const size_t before = opened.size();
        QTest::mouseClick(view.signInButton(), Qt::LeftButton);
        ASSERT_EQ(opened.size(), before + 1);
    }

    // This reads the last opened address, so it is only meaningful after pressSignIn or after some
    // sign-in has opened the browser.
    QString sentState() const { return QUrlQuery(opened.back()).queryItemValue(QStringLiteral("state")); }

    // What the user's browser does with the authorize address: loads the partner's page, which
    // redirects to the program's scheme. Returns that callback address.
    QUrl browse(const QUrl &url)
    {
        // The blocking send runs on a worker thread while await keeps the calling thread's event
        // loop turning.
        auto future = QtConcurrent::run([url] {
            zd::HttpRequest request;
            request.url = url.toString(QUrl::FullyEncoded);
            // Not following the redirect keeps the partner's redirect reply and its Location
            // header, which points at the custom scheme that cannot be fetched.
            request.followRedirects = false;
            return zd::HttpClient::send(request);
        });
        zd::test::await(future);
        // A reply without Location gives an empty URL here.
        return QUrl(QString::fromUtf8(future.result().header("Location")));
    }

    // For example, "code=x&state=y" becomes the callback base plus "?code=x&state=y". The query is
    // appended verbatim, not encoded.
    QUrl callback(const QString &query) const { return QUrl(kCallbackBase + QLatin1Char('?') + query); }

    std::vector<FakeRequest> exchanges() const
    {
        // The recorded requests are filtered to the exchange path, keeping arrival order so back()
        // is the latest.
        std::vector<FakeRequest> found;
        for (const FakeRequest &request : server.requests()) {
            if (request.path == "/api/auth/rorivu/exchange")
                found.push_back(request);
        }
        return found;
    }

    int exchangeCount() const { return static_cast<int>(exchanges().size()); }

    void waitForSignInEnd() const
    {
        // The loading flag clears on success, failure, cancel and timeout alike, so every outcome
        // can use this wait.
        zd::test::waitUntil([this] { return !oauth.isLoading(); });
    }

    QString errorText(const LoginView &view) const
    {
        // A missing or hidden label both count as no error, which is why tests compare against an
        // empty QString.
        const auto *label = view.findChild<QLabel *>(QStringLiteral("error"));
        return label && label->isVisibleTo(&view) ? label->text() : QString();
    }
};

TEST_F(SignInTest, CallbackWithTheSentStateSignsInAndStoresTheToken)
{
    zd::ContentView root(env());
    root.show();
    // With no user signed in, the root's first page is the login view.
    auto *view = qobject_cast<LoginView *>(root.page());
    ASSERT_TRUE(view);
    pressSignIn(*view);

    // The authorize address, with the redirect address left readable.
    const QString address = opened.back().toString(QUrl::FullyEncoded);
    // This checks the parameter order and that redirect_uri stays unencoded even in the fully
    // encoded form.
    EXPECT_TRUE(address.startsWith(server.url(QStringLiteral("/en/auth/oauth/authorize?client_id=zadodeduv"
                                                             "&redirect_uri=zadodeduv://oauth/callback"
                                                             "&response_type=code&scope=profile&state="))))
        << address.toStdString();
    // The state is an uppercase hyphenated UUID without braces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(sentState())
                    .hasMatch());
    // While the browser step runs, sign-in is disabled and cancel is offered.
    EXPECT_TRUE(oauth.isLoading());
    EXPECT_FALSE(view->signInButton()->isEnabled());
    EXPECT_TRUE(view->cancelButton()->isVisibleTo(view));

    // browse() goes through the real authorize handler, so the code delivered is "partner-code-9".
    EXPECT_TRUE(WebAuthSession::deliverCallback(browse(opened.back())));
    waitForSignInEnd();

    ASSERT_EQ(exchangeCount(), 1);
    const FakeRequest exchange = exchanges().back();
    // The exchange body holds exactly the code and the redirect address, and no other keys.
    EXPECT_EQ(QJsonDocument::fromJson(exchange.body).object(),
              (QJsonObject{{QStringLiteral("code"), QStringLiteral("partner-code-9")},
                           {QStringLiteral("redirect_uri"), QStringLiteral("zadodeduv://oauth/callback")}}));
    EXPECT_EQ(exchange.header("content-type"), "application/json");
    // The exchange is sent without an authorization header; the fake reports the absent header as
    // an empty value.
    EXPECT_EQ(exchange.header("authorization"), "");

    EXPECT_EQ(zd::KeychainHelper::load(QStringLiteral("auth_token")), QStringLiteral("cloud-token-1"));
    EXPECT_TRUE(client.hasToken());
    ASSERT_TRUE(auth.user());
    EXPECT_EQ(auth.user()->email, QStringLiteral("ann@shop.example"));
    EXPECT_TRUE(QFile::exists(zd::AuthService::pairFilePath()));
    // After sign-in the root swaps its page to the main view.
    EXPECT_TRUE(qobject_cast<zd::MainView *>(root.page()));
}

TEST_F(SignInTest, TheServiceRunsTheWholeAttemptWithoutAScreen)
{
    // The service is driven without a view. The future's optional holds an error text, and nullopt
    // means success.
    QFuture<std::optional<QString>> attempt = oauth.loginWithRorivu(auth);
    EXPECT_TRUE(oauth.isLoading());
    ASSERT_EQ(opened.size(), 1u);
    // A call made while an attempt runs returns an already finished nullopt and opens nothing. A
    // nullopt result alone therefore does not prove a sign-in took place.
    const QFuture<std::optional<QString>> second = oauth.loginWithRorivu(auth);
    EXPECT_TRUE(second.isFinished()); // nothing started while one runs
    EXPECT_EQ(second.result(), std::nullopt);
    EXPECT_EQ(opened.size(), 1u);

    EXPECT_TRUE(WebAuthSession::deliverCallback(browse(opened.back())));
    ASSERT_TRUE(zd::test::await(attempt));
    EXPECT_EQ(attempt.result(), std::nullopt);
    EXPECT_FALSE(oauth.isLoading());
    EXPECT_EQ(zd::KeychainHelper::load(QStringLiteral("auth_token")), QStringLiteral("cloud-token-1"));
    ASSERT_TRUE(auth.user());
    EXPECT_EQ(auth.user()->email, QStringLiteral("ann@shop.example"));

    // A refused exchange gives its text and leaves the signed-in user as it was.
    server.reply("POST", "/api/auth/rorivu/exchange", FakeResponse::json(R"({"error":"used code"})", 400));
    // A fresh attempt opens the browser again, and opened.back() is its new address.
    attempt = oauth.loginWithRorivu(auth);
    EXPECT_TRUE(WebAuthSession::deliverCallback(browse(opened.back())));
    ASSERT_TRUE(zd::test::await(attempt));
    // The error is the fixed prefix followed by the raw reply body.
    EXPECT_EQ(attempt.result(), QStringLiteral(R"(Token exchange failed: {"error":"used code"})"));
    EXPECT_EQ(auth.user()->email, QStringLiteral("ann@shop.example"));
}

TEST_F(SignInTest, ForgedCallbacksAreIgnoredAndTheSignInKeepsWaiting)
{
    LoginView view(env());
    pressSignIn(view);
    const QString state = sentState();
    // Each forged callback differs from the genuine one in exactly one respect: state value,
    // missing state, empty state or scheme.
    const QUrl forged[] = {
        callback(QStringLiteral("code=evil&state=") + state.toLower()),             // another state
        callback(QStringLiteral("code=evil")),                                      // no state
        callback(QStringLiteral("code=evil&state")),                                // a state without a value
        QUrl(QStringLiteral("otherapp://oauth/callback?code=evil&state=") + state), // another scheme
    };
    for (const QUrl &url : forged)
        EXPECT_FALSE(WebAuthSession::deliverCallback(url)) << url.toString().toStdString();
    QCoreApplication::processEvents(); // a refused callback starts nothing, queued or not
    EXPECT_TRUE(oauth.isLoading());
    // Refused callbacks leave the attempt waiting, so the genuine one below can still complete it.
    EXPECT_TRUE(oauth.isWaitingForCallback());
    EXPECT_EQ(exchangeCount(), 0);

    const QUrl genuine = callback(QStringLiteral("code=good&state=") + state);
    EXPECT_TRUE(WebAuthSession::deliverCallback(genuine));
    EXPECT_FALSE(WebAuthSession::deliverCallback(genuine)); // once only
    waitForSignInEnd();
    EXPECT_EQ(exchangeCount(), 1);
    // Only the code from the accepted callback is redeemed.
    EXPECT_EQ(QJsonDocument::fromJson(exchanges().back().body)[QStringLiteral("code")], QStringLiteral("good"));
    EXPECT_TRUE(auth.user());
    EXPECT_FALSE(WebAuthSession::deliverCallback(genuine)); // nor after the sign-in
}

TEST_F(SignInTest, CallbackWithNoSignInWaitingIsIgnored)
{
    // With no attempt pending, even a well-formed callback is refused and no request reaches the
    // server.
    EXPECT_FALSE(WebAuthSession::deliverCallback(callback(QStringLiteral("code=x&state=y"))));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(auth.user(), std::nullopt);
}

TEST_F(SignInTest, CancelRestoresTheButtonWithoutAnError)
{
    LoginView view(env());
    pressSignIn(view);
    const QString state = sentState();
    QTest::mouseClick(view.cancelButton(), Qt::LeftButton);
    waitForSignInEnd();

    // Cancelling is not an error, so neither the view's error nor its label is set.
    EXPECT_EQ(view.oauthError(), std::nullopt);
    EXPECT_EQ(errorText(view), QString());
    EXPECT_TRUE(view.signInButton()->isEnabled());
    EXPECT_FALSE(view.cancelButton()->isVisibleTo(&view));
    // The state of a cancelled attempt is no longer accepted.
    EXPECT_FALSE(WebAuthSession::deliverCallback(callback(QStringLiteral("code=late&state=") + state)));
    EXPECT_EQ(exchangeCount(), 0);
    EXPECT_EQ(zd::KeychainHelper::load(QStringLiteral("auth_token")), std::nullopt);
}

TEST_F(SignInTest, CancelDuringTheExchangeShowsNothing)
{
    server.on("POST", "/api/auth/rorivu/exchange", [](const FakeRequest &) {
        FakeResponse slow = FakeResponse::json(kExchangeReply);
        // The stall keeps the exchange in flight long enough for the cancel below to land during
        // it.
        slow.stallBefore = std::chrono::seconds(20);
        return slow;
    });
    LoginView view(env());
    pressSignIn(view);
    ASSERT_TRUE(WebAuthSession::deliverCallback(callback(QStringLiteral("code=c&state=") + sentState())));
    // Waiting for the server to record the request makes sure the cancel happens after the
    // exchange started.
    zd::test::waitUntil([this] { return exchangeCount() == 1; });
    view.cancelSignIn();
    waitForSignInEnd();
    EXPECT_EQ(view.oauthError(), std::nullopt);
    // Nothing is signed in by the cancelled exchange within the test.
    EXPECT_EQ(auth.user(), std::nullopt);
}

TEST_F(SignInTest, NoCallbackWithinTheTimeOutEndsWithItsError)
{
    // This service gives up after 150 ms. No callback is ever delivered here, so the timeout is
    // the only way out.
    zd::RorivuOAuthService quick(client, server.url(), browser, std::chrono::milliseconds(150));
    // The environment is rebuilt so the view uses the quick service instead of the fixture's.
    LoginView view(zd::GuiEnvironment{auth, quick, l10n, env().store, bridge, catalog, mainCategories, thumbnails,
                                      updates, models, tasks, taskStore, pipelineDB, selfHostedStores});
    QTest::mouseClick(view.signInButton(), Qt::LeftButton);
    zd::test::waitUntil([&] { return !quick.isLoading(); });
    EXPECT_EQ(view.oauthError(), QStringLiteral("No callback received"));
    EXPECT_EQ(errorText(view), QStringLiteral("No callback received"));
    EXPECT_TRUE(view.signInButton()->isEnabled());
}

TEST_F(SignInTest, CallbackWithoutACodeEndsWithNoCode)
{
    LoginView view(env());
    pressSignIn(view);
    // The partner reports a refusal instead of a code (the state is the one sent).
    ASSERT_TRUE(WebAuthSession::deliverCallback(callback(QStringLiteral("error=access_denied&state=") + sentState())));
    waitForSignInEnd();
    EXPECT_EQ(view.oauthError(), QStringLiteral("No authorization code in callback"));
    EXPECT_EQ(exchangeCount(), 0);

    // Pressing again clears the text at once.
    pressSignIn(view);
    EXPECT_EQ(view.oauthError(), std::nullopt);
    EXPECT_EQ(errorText(view), QString());
    // "code" without "=" carries no value; "code=" carries the empty one, which is redeemed.
    EXPECT_TRUE(WebAuthSession::deliverCallback(callback(QStringLiteral("code&state=") + sentState())));
    waitForSignInEnd();
    EXPECT_EQ(view.oauthError(), QStringLiteral("No authorization code in callback"));
    pressSignIn(view);
    EXPECT_TRUE(WebAuthSession::deliverCallback(callback(QStringLiteral("code=&state=") + sentState())));
    waitForSignInEnd();
    // Of the two attempts, only the "code=" one reached the exchange, so the count is one.
    ASSERT_EQ(exchangeCount(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(exchanges().back().body)[QStringLiteral("code")], QString());
}

// Each case describes one exchange reply and the outcome the login view must show for it.
struct ExchangeCase {
    const char *name;
    int status;
    QByteArray body;
    std::optional<QString> error; // nothing: signed in
};

// This gives gtest a readable case name instead of a byte dump of the struct.
void PrintTo(const ExchangeCase &c, std::ostream *os)
{
    *os << c.name;
}

// The fixture reuses the sign-in setup and adds the case parameter.
class ExchangeOutcomeTest : public SignInTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ExchangeOutcomeTest, ShowsTheRightOutcome)
{
    const ExchangeCase &c = GetParam();
    // Each case replaces the exchange reply before the sign-in starts.
    server.reply("POST", "/api/auth/rorivu/exchange", FakeResponse::json(c.body, c.status));
    LoginView view(env());
    pressSignIn(view);
    ASSERT_TRUE(WebAuthSession::deliverCallback(callback(QStringLiteral("code=c&state=") + sentState())));
    waitForSignInEnd();
    EXPECT_EQ(view.oauthError(), c.error);
    if (c.error) {
        EXPECT_EQ(errorText(view), *c.error);
        EXPECT_EQ(auth.user(), std::nullopt);
        EXPECT_EQ(zd::KeychainHelper::load(QStringLiteral("auth_token")), std::nullopt);
    } else {
        EXPECT_TRUE(auth.user());
        EXPECT_EQ(zd::KeychainHelper::load(QStringLiteral("auth_token")), QStringLiteral("cloud-token-1"));
    }
}

// Status299 and Status300 bracket the success range: 299 signs in, while 300 fails with the body
// appended. The name lambda turns each case name into a test name, so names must be unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Replies, ExchangeOutcomeTest,
    ::testing::Values(ExchangeCase{"Ok", 200, kExchangeReply, std::nullopt},
                      ExchangeCase{"Status299", 299, kExchangeReply, std::nullopt},
                      ExchangeCase{"Status300", 300, kExchangeReply,
                                   QStringLiteral("Token exchange failed: ") + kExchangeReply},
                      ExchangeCase{"Refused", 401, R"({"error":"invalid code"})",
                                   QStringLiteral(R"(Token exchange failed: {"error":"invalid code"})")},
                      ExchangeCase{"NotUtf8", 502, QByteArray("\xff\xfe oops", 7),
                                   QStringLiteral("Token exchange failed: Unknown error")},
                      // A success without a token is a decoding failure, not a refused exchange.
                      ExchangeCase{"NoToken", 200, R"({"user":)" + kUserJson + "}",
                                   QStringLiteral("The data couldn’t be read because it is missing.")}),
    [](const ::testing::TestParamInfo<ExchangeCase> &info) { return std::string(info.param.name); });

TEST_F(SignInTest, UnusableAddressesAndBrowsersEndWithTheirErrors)
{
    {
        // A partner base that is not a web address fails before any browser is opened.
        zd::RorivuOAuthService badPartner(client, QStringLiteral("not a web address"), browser);
        LoginView view(zd::GuiEnvironment{auth, badPartner, l10n, env().store, bridge, catalog, mainCategories,
                                          thumbnails, updates, models, tasks, taskStore, pipelineDB, selfHostedStores});
        view.signIn();
        zd::test::waitUntil([&] { return !badPartner.isLoading(); });
        EXPECT_EQ(view.oauthError(), QStringLiteral("Invalid OAuth URL"));
        EXPECT_TRUE(opened.empty());
    }
    {
        // The fake browser refuses to open while this flag is false. It is reset at the end of the
        // block for the next one.
        browserWorks = false;
        LoginView view(env());
        view.signIn();
        waitForSignInEnd();
        EXPECT_EQ(view.oauthError(), QStringLiteral("The web browser could not be opened for the sign-in."));
        browserWorks = true;
    }
    {
        // The authorize page still opens, because the partner base is separate. Only the exchange
        // address cannot be formed, so the same error arrives after the callback.
        client.setBaseURL(QStringLiteral("no base"));
        LoginView view(env());
        pressSignIn(view);
        ASSERT_TRUE(WebAuthSession::deliverCallback(callback(QStringLiteral("code=c&state=") + sentState())));
        waitForSignInEnd();
        EXPECT_EQ(view.oauthError(), QStringLiteral("Invalid OAuth URL"));
    }
}

} // namespace
