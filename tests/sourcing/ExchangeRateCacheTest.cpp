/*
 * Tests the cache that asks a JSON service for rates against CNY and hands out the USD-per-CNY
 * rate. The fixture gives the cache a clock that returns the member now, so a test moves time by
 * adding to it, and a fake server answers the GET on kPath with whatever answer() last queued. The
 * tests pin these rules: a good rate is reused for up to 3599 s, a reply is judged by its body and
 * not its status, and an unusable or unreachable reply yields the fallback and stores nothing. A
 * failed refresh keeps the last stored rate and time but returns the fallback.
 */
#include "TranslationFakes.h"
#include "sourcing/ExchangeRateCache.h"
#include "support/FakeHttpServer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using zd::ExchangeRateCache;
using zd::test::FakeHttpServer;
using zd::test::FakeResponse;

namespace {

// The one path the fake server answers and the cache is pointed at.
const QByteArray kPath = "/v4/latest/CNY";

QByteArray ratesBody(const QByteArray &rates)
{
    // Wraps rate members in the success envelope, so the argument is bare JSON members without
    // braces: ratesBody(R"("USD":0.2)") gives
    // {"result":"success","base_code":"CNY","rates":{"USD":0.2}}.
    return R"({"result":"success","base_code":"CNY","rates":{)" + rates + "}}";
}

// A cache on a fake service and a clock the test moves.
class ExchangeRateCacheTest : public ::testing::Test {
protected:
    // Each call replaces the queued reply, so later requests from the cache see the new body.
    void answer(const QByteArray &body, int status = 200)
    {
        // Queues the reply for GET on kPath only.
        server.reply("GET", kPath, FakeResponse::json(body, status));
    }

    FakeHttpServer server;
    // Read by the clock lambda on every call, so cachedAt() compares equal to it at the moment of
    // a fetch.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    // Members are built in declaration order, so server and now exist before the cache takes the
    // server's address and a clock that captures this.
    ExchangeRateCache cache{server.url(QString::fromLatin1(kPath)), [this] { return now; }};
};

} // namespace

TEST_F(ExchangeRateCacheTest, KeepsAGoodRateForAnHour)
{
    // Members other than USD in the map are ignored when a USD number is present.
    answer(ratesBody(R"("CNY":1,"USD":0.1385,"EUR":0.127)"));
    EXPECT_EQ(cache.usdPerCNY(), 0.1385);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().front().method, "GET");
    EXPECT_EQ(cache.cachedRate(), 0.1385);
    // The stored time is the clock value at the fetch, not at a later read.
    EXPECT_EQ(cache.cachedAt(), now);

    // The new reply is queued before time moves, so a cached answer of 0.1385 proves no request
    // was made.
    answer(ratesBody(R"("USD":0.15)"));
    // 3599 s after the fetch the rate is still fresh.
    now += 3599s;
    EXPECT_EQ(cache.usdPerCNY(), 0.1385);
    EXPECT_EQ(server.requestCount(), 1);

    // At exactly 3600 s it is stale and the cache fetches again, picking up 0.15.
    now += 1s;
    EXPECT_EQ(cache.usdPerCNY(), 0.15);
    EXPECT_EQ(server.requestCount(), 2);
}

// A 500 status alone does not reject a reply whose body decodes to a usable rate.
TEST_F(ExchangeRateCacheTest, UsesADecodableBodyWhateverTheStatus)
{
    answer(ratesBody(R"("USD":0.2)"), 500);
    EXPECT_EQ(cache.usdPerCNY(), 0.2);
    EXPECT_EQ(cache.cachedRate(), 0.2);
}

// Every unusable reply gives the fallback for that call, stores nothing, and the next call asks
// the service again.
TEST_F(ExchangeRateCacheTest, UnusableRepliesGiveTheFallbackAndStoreNothing)
{
    // Each body fails for its own reason: a zero or negative rate, no USD member, a non-number
    // member elsewhere in the map, a string rate, a rates array instead of an object, a
    // differently named map, a top-level array, HTML, an empty body, an overflowing literal, and
    // rates far outside any plausible value.
    const QByteArray bodies[] = {
        ratesBody(R"("USD":0)"),
        ratesBody(R"("USD":-0.14)"),
        ratesBody(R"("EUR":0.13)"),
        // One member that is no number makes the whole map undecodable, USD included.
        ratesBody(R"("USD":0.1385,"XDR":"n/a")"),
        ratesBody(R"("USD":0.1385,"XAU":null)"),
        ratesBody(R"("USD":"0.1385")"),
        R"({"rates":[0.1385]})",
        R"({"conversion_rates":{"USD":0.1385}})",
        R"([{"rates":{"USD":0.1385}}])",
        "<html>busy</html>",
        "",
        // JSON cannot spell infinity; a literal too large for a double is no number either.
        ratesBody(R"("USD":1e999)"),
        // Rates no currency has: they would turn every price into nonsense.
        ratesBody(R"("USD":1e300)"),
        ratesBody(R"("USD":1e-300)"),
        ratesBody(R"("USD":25)"),
    };
    int requests = 0;
    // The loop relies on nothing being stored: each call must go back to the server, which the
    // running request count checks.
    for (const QByteArray &body : bodies) {
        answer(body);
        // gtest prints the body only when the check fails.
        EXPECT_EQ(cache.usdPerCNY(), ExchangeRateCache::kFallbackRate) << body.constData();
        EXPECT_EQ(server.requestCount(), ++requests);
        EXPECT_EQ(cache.cachedRate(), std::nullopt) << body.constData();
        EXPECT_EQ(cache.cachedAt(), std::nullopt);
    }
}

// A stale rate is not served once its refresh fails; only the fallback is.
TEST_F(ExchangeRateCacheTest, AFailedRefreshKeepsTheLastGoodRateButDoesNotUseIt)
{
    answer(ratesBody(R"("USD":0.13)"));
    EXPECT_EQ(cache.usdPerCNY(), 0.13);
    const auto fetchedAt = cache.cachedAt();

    // Two hours on, the 0.13 fetched earlier is stale, so each call asks the server.
    now += 2h;
    answer(ratesBody(R"("USD":"x")"));
    EXPECT_EQ(cache.usdPerCNY(), 0.14);
    EXPECT_EQ(cache.usdPerCNY(), 0.14);
    // One request from the first fetch plus one for each of the two calls after the failed
    // refresh.
    EXPECT_EQ(server.requestCount(), 3);
    // The failed refresh leaves the old rate and its time in place.
    EXPECT_EQ(cache.cachedRate(), 0.13);
    EXPECT_EQ(cache.cachedAt(), fetchedAt);
}

// Without a clock argument the cache is built with its default clock; repeated failures keep
// giving the fallback.
TEST(ExchangeRateCacheOffline, UnreachableServiceGivesTheFallbackEveryTime)
{
    zd::test::RefusingPort nobody;
    ExchangeRateCache cache(nobody.url(QString::fromLatin1(kPath)));
    EXPECT_EQ(cache.usdPerCNY(), 0.14);
    EXPECT_EQ(cache.usdPerCNY(), 0.14);
    EXPECT_EQ(cache.cachedRate(), std::nullopt);
}

TEST(ExchangeRateCacheOffline, ASilentServiceTimesOut)
{
    FakeHttpServer server;
    FakeResponse stalled = FakeResponse::json(ratesBody(R"("USD":0.13)"));
    stalled.stallBefore = 5s;
    server.reply("GET", kPath, stalled);
    // A 200 ms timeout against a 5 s stall, with the real steady clock since no time needs moving;
    // the call must give up and return the fallback rather than wait for the late body.
    ExchangeRateCache cache(server.url(QString::fromLatin1(kPath)), &std::chrono::steady_clock::now, 200ms);
    EXPECT_EQ(cache.usdPerCNY(), 0.14);
    EXPECT_EQ(cache.cachedRate(), std::nullopt);
}
