/*
 * Checks the store that fetches AE main categories from /reference/ae-main-categories through an
 * APIClient and keeps the chosen id and name in UserDefaults. Each test answers from the local
 * HTTP server and drives the store through loadCategories (awaited), setSelectedId or a fresh
 * construction. It then reads back categories(), loadError(), the selection and the two stored
 * settings. Loading sorts by English name, fetches once unless forced, and keeps the old list when
 * a load fails. A selection stores a name taken from the loaded list, and a new store reads the
 * stored pair back without any request.
 */
#include "core/UserDefaults.h"
#include "core/account/APIClient.h"
#include "core/catalog/AEMainCategoryStore.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using zd::AEMainCategory;
using zd::AEMainCategoryStore;
using zd::UserDefaults;
using zd::test::await;
using zd::test::FakeHttpServer;
using zd::test::FakeResponse;

namespace {

// Three categories listed out of order; by code point the English names sort Home (H, 0x48), Toys
// (T, 0x54), apparel (a, 0x61), so the lowercase name lands last, which a case-insensitive sort
// would not do.
const QByteArray kThree = R"([{"cat_id":"7","name_en":"Toys","name_zh":"玩具"},
                              {"cat_id":"3","name_en":"apparel","name_zh":"服装"},
                              {"cat_id":"5","name_en":"Home","name_zh":"家居"}])";

// Reads one stored setting; comparing this optional with QString() passes only when the key holds
// an empty string, not when the key is missing.
std::optional<QString> setting(const char *key)
{
    return UserDefaults::standard().string(QString::fromLatin1(key));
}

class AEMainCategoryStoreTest : public zd::test::TempHomeTest {
protected:
    // English names of the store's current list in the store's order, used to check sorting and
    // that a failed load left the list alone.
    QStringList names() const
    {
        QStringList out;
        for (const AEMainCategory &c : store->categories())
            out << c.nameEn;
        return out;
    }
    // Blocks until the load started by loadCategories finishes; force true asks for a new request
    // even after a successful load.
    void load(bool force = false) { await(store->loadCategories(force)); }

    // Members are built in declaration order: server first, then the client pointed at its /api
    // address with a two-second limit, then the store over that client; reordering them would hand
    // a member one not yet built.
    FakeHttpServer server;
    zd::APIClient client{server.url(QStringLiteral("/api")), 2s};
    // Held in a unique_ptr so a test can replace it with a new store over the same client, which
    // is how a restart is simulated.
    std::unique_ptr<AEMainCategoryStore> store = std::make_unique<AEMainCategoryStore>(client);
};

} // namespace

// Relies on each test starting with no stored choice: no id, no name, no list and no error before
// any load.
TEST_F(AEMainCategoryStoreTest, FreshInstallationHasNoChoice)
{
    EXPECT_EQ(store->selectedId(), QString());
    EXPECT_EQ(store->selectedName(), QString());
    EXPECT_TRUE(store->categories().isEmpty());
    EXPECT_EQ(store->loadError(), std::nullopt);
}

TEST_F(AEMainCategoryStoreTest, LoadSortsByEnglishNameInCodePointOrderAndLoadsOnce)
{
    server.reply("GET", "/api/reference/ae-main-categories", FakeResponse::json(kThree));
    // Counts categoriesChanged; one load of three items emits it exactly once, not once per item.
    QSignalSpy changed(store.get(), &AEMainCategoryStore::categoriesChanged);
    load();
    EXPECT_EQ(names(), (QStringList{"Home", "Toys", "apparel"}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(server.requestCount(), 1);

    // A plain load after a successful one is answered from memory, so the request count stays at
    // 1; only force sends a second GET.
    load(false);
    EXPECT_EQ(server.requestCount(), 1);
    load(true);
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(AEMainCategoryStoreTest, EqualNamesKeepTheServerOrderAndSurrogatesSortByCodePoint)
{
    server.reply("GET", "/api/reference/ae-main-categories",
                 FakeResponse::json(R"([{"cat_id":"b","name_en":"Same","name_zh":"1"},
                                         {"cat_id":"x","name_en":"\uFF21","name_zh":"2"},
                                         {"cat_id":"y","name_en":"\uD83D\uDE00","name_zh":"3"},
                                         {"cat_id":"a","name_en":"Same","name_zh":"4"}])"));
    load();
    // Compared by cat_id: the two "Same" entries keep server order b then a, so the sort is
    // stable, and "Same" (S, 0x53) precedes both wide characters; U+1F600 starts with the unit
    // 0xD83D, below 0xFF21, so only a code-point compare yields x before y.
    QStringList order;
    for (const AEMainCategory &c : store->categories())
        order << c.catId;
    // U+FF21 comes before U+1F600, although its UTF-16 unit is the larger.
    EXPECT_EQ(order, (QStringList{"b", "a", "x", "y"}));
}

TEST_F(AEMainCategoryStoreTest, FailedLoadKeepsTheListAndShowsTheText)
{
    server.reply("GET", "/api/reference/ae-main-categories", FakeResponse::json(kThree));
    load();
    // A 503 whose body carries an error member: the list from the first load stays and that
    // member's text becomes loadError().
    server.reply("GET", "/api/reference/ae-main-categories", FakeResponse::json(R"({"error":"维护中"})", 503));
    load(true);
    EXPECT_EQ(names(), (QStringList{"Home", "Toys", "apparel"}));
    EXPECT_EQ(store->loadError(), QStringLiteral("维护中"));

    // A 2xx array whose item lacks the name members fails to decode; the three loaded entries stay
    // and some error text is set.
    server.reply("GET", "/api/reference/ae-main-categories", FakeResponse::json(R"([{"cat_id":"1"}])"));
    load(true);
    EXPECT_EQ(names().size(), 3);
    EXPECT_TRUE(store->loadError().has_value());

    // An empty array is a successful load: it replaces the list with nothing and clears the
    // earlier error.
    server.reply("GET", "/api/reference/ae-main-categories", FakeResponse::json("[]"));
    load(true);
    EXPECT_TRUE(store->categories().isEmpty());
    EXPECT_EQ(store->loadError(), std::nullopt);
}

TEST_F(AEMainCategoryStoreTest, ChoiceIsStoredWithItsNameAndSurvivesARestart)
{
    server.reply("GET", "/api/reference/ae-main-categories", FakeResponse::json(kThree));
    load();
    QSignalSpy changed(store.get(), &AEMainCategoryStore::selectedIdChanged);
    // Selecting 5 after the load stores the id and the name found for it in the list, Home, and
    // emits selectedIdChanged once.
    store->setSelectedId(QStringLiteral("5"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(setting(AEMainCategoryStore::kSelectedIdKey), QStringLiteral("5"));
    EXPECT_EQ(setting(AEMainCategoryStore::kSelectedNameKey), QStringLiteral("Home"));
    EXPECT_EQ(store->selectedName(), QStringLiteral("Home"));

    // An id that is not listed is allowed and stored without a name.
    store->setSelectedId(QStringLiteral("404"));
    EXPECT_EQ(setting(AEMainCategoryStore::kSelectedIdKey), QStringLiteral("404"));
    EXPECT_EQ(setting(AEMainCategoryStore::kSelectedNameKey), QString());

    store->setSelectedId(QStringLiteral("7"));
    // The replacement store has loaded no list, so the id 7 and name Toys it reports come from the
    // settings written by setSelectedId.
    store = std::make_unique<AEMainCategoryStore>(client);
    EXPECT_EQ(store->selectedId(), QStringLiteral("7"));
    EXPECT_EQ(store->selectedName(), QStringLiteral("Toys"));
}

TEST_F(AEMainCategoryStoreTest, ChoosingBeforeTheListLoads)
{
    // Seeds the stored pair before the store is built, so the next store starts with id 7 and name
    // Toys and no loaded list.
    UserDefaults::standard().set(QString::fromLatin1(AEMainCategoryStore::kSelectedIdKey), QStringLiteral("7"));
    UserDefaults::standard().set(QString::fromLatin1(AEMainCategoryStore::kSelectedNameKey), QStringLiteral("Toys"));
    store = std::make_unique<AEMainCategoryStore>(client);

    // The stored choice again (a picker re-applying it at start): its stored name stays.
    store->setSelectedId(QStringLiteral("7"));
    EXPECT_EQ(setting(AEMainCategoryStore::kSelectedNameKey), QStringLiteral("Toys"));
    EXPECT_EQ(store->selectedName(), QStringLiteral("Toys"));

    // Another id before the list has loaded: stored with an empty name.
    store->setSelectedId(QStringLiteral("5"));
    EXPECT_EQ(setting(AEMainCategoryStore::kSelectedIdKey), QStringLiteral("5"));
    EXPECT_EQ(setting(AEMainCategoryStore::kSelectedNameKey), QString());
    EXPECT_EQ(store->selectedName(), QString());
    // setSelectedId never starts a list load; no request reached the server during this test.
    EXPECT_EQ(server.requestCount(), 0);
}

// For exactly "zh" the Chinese name comes first; "en" and even "zh-Hans" get the English-first
// form, and toJson/fromJson round-trips all three members.
TEST(AEMainCategory, LabelDependsOnTheLanguage)
{
    const AEMainCategory apparel{QStringLiteral("3"), QStringLiteral("Apparel"), QStringLiteral("服装")};
    EXPECT_EQ(apparel.label(QStringLiteral("zh")), QStringLiteral("服装 (Apparel)"));
    EXPECT_EQ(apparel.label(QStringLiteral("en")), QStringLiteral("Apparel (服装)"));
    EXPECT_EQ(apparel.label(QStringLiteral("zh-Hans")), QStringLiteral("Apparel (服装)"));
    EXPECT_EQ(AEMainCategory::fromJson(apparel.toJson()), apparel);
}
