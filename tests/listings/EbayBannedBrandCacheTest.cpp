/*
 * Tests the banned-term cache: how terms are drawn from brand rows, how titles are matched against
 * them, and when the cached list is reused or read again. A hand-moved clock goes into the cache's
 * constructor so that the freshness edge can be hit to the second. Brand rows come from the store
 * fixture's addBrand, and the cache sees them only on its next load.
 */
#include "EbayStoreFixture.h"

#include "listings/common/BannedTermsCache.h"

#include <gtest/gtest.h>

using namespace zd;
using zd::test::u8;
using namespace std::chrono_literals;

namespace {

// A clock the test moves by hand.
struct ManualClock {
    BannedTermsCache::TimePoint now{};
    BannedTermsCache::Clock fn()
    {
        // The cache keeps this callable, which reads now through this pointer, so each test
        // declares the clock before the cache and the clock outlives it.
        return [this] { return now; };
    }
};

class EbayBannedBrandCache : public test::EbayStoreTest {};

} // namespace

TEST(EbayBannedTerms, TermsFollowTheListingRule)
{
    auto row = [](std::optional<QString> en, std::optional<QString> zh, std::optional<QString> aliases) {
        Row r;
        r.set(QStringLiteral("brand_name_en"), std::move(en));
        r.set(QStringLiteral("brand_name_zh"), std::move(zh));
        r.set(QStringLiteral("aliases"), std::move(aliases));
        return r;
    };
    // Each row yields its English name, then its Chinese name, then its aliases, all lowercased. A
    // one-character term is dropped, as N, x and the single 古 show, so row one gives 耐克, swoosh,
    // swoosh.
    const Rows rows = {
        row(u8("N"), u8("耐克"), u8(R"(["Swoosh", "x", "Swoosh"])")), // one letter dropped, duplicates kept
        row(u8(""), u8("阿迪"), u8(R"(["Adi"])")),                    // empty English name: the rest counts
        row(std::nullopt, std::nullopt, u8("not an array")),
        row(u8(" Gucci "), u8("古"), u8(R"(["ok", 3])")), // untrimmed; an array with a number adds nothing
        row(u8("ÉCLAT"), std::nullopt, u8(R"({"a":"b"})")),
    };
    EXPECT_EQ(BannedTermsCache::extractTerms(rows),
              (QStringList{u8("耐克"), u8("swoosh"), u8("swoosh"), u8("阿迪"), u8("adi"), u8(" gucci "), u8("éclat")}));
}

TEST_F(EbayBannedBrandCache, MatchesLowercasedSubstrings)
{
    addBrand(u8("Nike"), u8("耐克"), u8(R"(["Air Max"])"));
    // It must be inactive: matching is by substring, so an active Ba would ban Basic running
    // shoes.
    addBrand(u8("Ba"), std::nullopt, std::nullopt, 0); // inactive
    BannedTermsCache cache;
    EXPECT_TRUE(cache.isBanned(u8("NIKE style shoes"), db()));
    EXPECT_TRUE(cache.isBanned(u8("新款耐克鞋"), db()));
    EXPECT_TRUE(cache.isBanned(u8("Running AIR MAX 90"), db()));
    EXPECT_FALSE(cache.isBanned(u8("Basic running shoes"), db()));
}

TEST_F(EbayBannedBrandCache, FreshForExactlyThreeHundredSecondsThenReloaded)
{
    ManualClock clock;
    BannedTermsCache cache(clock.fn());
    addBrand(u8("Acme"), std::nullopt, std::nullopt);
    EXPECT_TRUE(cache.isBanned(u8("acme hat"), db()));

    addBrand(u8("Zeta"), std::nullopt, std::nullopt);
    clock.now += 200s;
    EXPECT_FALSE(cache.isBanned(u8("zeta hat"), db())); // still the list read at 0 s
    clock.now += 100s;
    // The list stays fresh while its age is at most 300 seconds; only the 301st second forces a
    // read.
    EXPECT_FALSE(cache.isBanned(u8("zeta hat"), db())); // exactly 300 s: fresh
    clock.now += 1s;
    EXPECT_TRUE(cache.isBanned(u8("zeta hat"), db())); // 301 s: reloaded
    EXPECT_EQ(cache.cachedTerms(), (QStringList{u8("acme"), u8("zeta")}));

    // The reload restarted the clock; an invalidation forces the next test to read again.
    db().runSQL(QStringLiteral("UPDATE brand_list SET active = 0 WHERE brand_name_en = 'Zeta'"));
    clock.now += 10s;
    // The reload at 301 s restarted the age, so ten seconds later the list is still fresh and the
    // deactivated Zeta still bans.
    EXPECT_TRUE(cache.isBanned(u8("zeta hat"), db()));
    cache.invalidate();
    EXPECT_FALSE(cache.cachedTerms().has_value());
    // With nothing cached, this check reads the table again and sees Zeta as inactive.
    EXPECT_FALSE(cache.isBanned(u8("zeta hat"), db()));
}

TEST_F(EbayBannedBrandCache, AFailedLoadKeepsThePreviousTerms)
{
    ManualClock clock;
    BannedTermsCache cache(clock.fn());
    addBrand(u8("Acme"), std::nullopt, std::nullopt);
    EXPECT_TRUE(cache.isBanned(u8("acme"), db()));
    db().runSQL(QStringLiteral("ALTER TABLE brand_list RENAME TO brand_list_gone"));
    clock.now += 301s;
    EXPECT_THROW(cache.isBanned(u8("acme"), db()), Error);
    // The failed reload throws, but the list from the earlier load stays in place.
    EXPECT_EQ(cache.cachedTerms(), QStringList{u8("acme")});

    BannedTermsCache empty(clock.fn());
    EXPECT_THROW(empty.isBanned(u8("acme"), db()), Error);
    // A cache whose first load fails is left holding no list at all.
    EXPECT_FALSE(empty.cachedTerms().has_value());
}

TEST_F(EbayBannedBrandCache, AnEmptyListIsCachedToo)
{
    ManualClock clock;
    BannedTermsCache cache(clock.fn());
    EXPECT_FALSE(cache.isBanned(u8("anything"), db()));
    EXPECT_EQ(cache.cachedTerms(), QStringList{});
    addBrand(u8("Anything"), std::nullopt, std::nullopt);
    // The empty list read at 0 s is still fresh, so the brand added afterwards is not seen.
    EXPECT_FALSE(cache.isBanned(u8("anything"), db()));
}
