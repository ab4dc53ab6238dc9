/*
 * Drives CatalogService against a FakeHttpServer and checks the request lines it sends, plus the
 * product list, loading flag and error message it publishes. It also checks that stale, cancelled
 * or destroyed loads publish nothing. Each test uses a fixture that builds the server, APIClient,
 * AEMainCategoryStore and service in that order. A test scripts replies with server.reply before
 * calling load, claim or release, then waits on the returned QFuture while the Qt event loop runs,
 * so queued outcomes can land. Further tests cover sorting, search, the total-count query and the
 * strict JSON decoding of RefProduct.
 */
#include "core/UserDefaults.h"
#include "core/account/APIClient.h"
#include "core/catalog/AEMainCategoryStore.h"
#include "core/catalog/CatalogService.h"
#include "core/json/DecodingError.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using zd::CatalogPlatform;
using zd::CatalogService;
using zd::CatalogSort;
using zd::RefProduct;
using zd::test::FakeHttpServer;
using zd::test::FakeRequest;
using zd::test::FakeResponse;

namespace {

// Spins the event loop for up to 10 seconds until the future finishes; a failed ASSERT_TRUE here
// returns only from this helper, so the calling test keeps running after a timeout.
template <typename T> void await(const QFuture<T> &future)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
}

// Uses EXPECT_TRUE because GoogleTest's ASSERT macros return void and cannot appear in a function
// that returns a value.
template <typename T> T awaitResult(const QFuture<T> &future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
    return future.result();
}

// Builds a product holding the keys the decoder requires, with the id-based keys derived from the
// id so products stay distinct; for id 4 the AE product id is "ae-4". Removing one of these keys,
// as the load test does with ae_url, makes the whole list fail to decode.
QJsonObject productJson(qint64 id, const QString &category = QStringLiteral("HairClaw"))
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("source_category"), category},
        {QStringLiteral("ae_product_id"), QStringLiteral("ae-") + QString::number(id)},
        {QStringLiteral("ae_url"), QStringLiteral("https://ae.example/item/") + QString::number(id)},
        {QStringLiteral("one688_product_id"), QStringLiteral("p-") + QString::number(id)},
        {QStringLiteral("one688_url"), QStringLiteral("https://1688.example/offer/") + QString::number(id)},
        {QStringLiteral("active"), true},
    };
}

// Wraps products in the list reply shape with a total; replyList passes 0, which the total-count
// test shows gives way to the product count.
QByteArray listReply(const QJsonArray &products, qint64 total)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("products"), products}, {QStringLiteral("total"), total}})
        .toJson(QJsonDocument::Compact);
}

// Reduces a list to its ids so order and membership can be compared in one EXPECT_EQ.
QList<qint64> ids(const QList<RefProduct> &products)
{
    QList<qint64> out;
    for (const RefProduct &p : products)
        out.append(p.id);
    return out;
}

class CatalogServiceTest : public zd::test::TempHomeTest {
protected:
    // The fake matches on method and path alone, since loads with query strings still get this
    // reply, and a later call for the same route takes over from the earlier one.
    void replyList(const QJsonArray &products, qint64 total = 0)
    {
        server.reply("GET", "/api/reference/products", FakeResponse::json(listReply(products, total)));
    }
    // Asserts the published list holds every product, so later steps start from a known list; a
    // decoding failure stops the test here.
    void loadList(const QJsonArray &products)
    {
        replyList(products);
        await(catalog.load());
        ASSERT_EQ(catalog.products().size(), products.size());
    }
    // Lists every request seen as "METHOD target" in arrival order, with the query string as sent
    // so its encoding can be checked byte for byte.
    std::vector<QByteArray> targets() const
    {
        std::vector<QByteArray> out;
        for (const FakeRequest &r : server.requests())
            out.push_back(r.method + ' ' + r.target);
        return out;
    }

    // Declared first because C++ builds members in declaration order and the client reads the
    // server's URL; moving it below client would read an unbuilt server.
    FakeHttpServer server;
    zd::APIClient client{server.url(QStringLiteral("/api")), 2s};
    zd::AEMainCategoryStore categories{client};
    CatalogService catalog{client, categories};
};

} // namespace

// One row of the load-query table: the service settings to apply and the exact request target
// expected, with name labelling the generated test.
struct LoadQueryCase {
    const char *name;
    CatalogPlatform platform;
    const char *mainCategory;
    QString category;
    double minMargin;
    const char *target;
    // Makes GoogleTest print the case name instead of a byte dump when a row fails.
    friend void PrintTo(const LoadQueryCase &c, std::ostream *os) { *os << c.name; }
};

class CatalogLoadQuery : public CatalogServiceTest, public ::testing::WithParamInterface<LoadQueryCase> {};

// All settings are applied before load so the single request reflects them; comparing the whole
// request line catches both parameter order and encoding.
TEST_P(CatalogLoadQuery, RequestLineOfALoad)
{
    const LoadQueryCase &c = GetParam();
    categories.setSelectedId(QString::fromUtf8(c.mainCategory));
    catalog.setPlatform(c.platform);
    catalog.setCategory(c.category);
    catalog.setMinMargin(c.minMargin);
    replyList({});
    await(catalog.load());
    EXPECT_EQ(targets(), std::vector<QByteArray>{QByteArray("GET ") + c.target});
}

// Worked rows: a margin of 25.7 is sent as min_margin=25 and 0.9 as min_margin=0, while 0 and -3
// send nothing, and 1e20 is written as plain digits. The category is trimmed, dropped when it is
// only whitespace, and percent-encoded, including &, =, +, #, / and UTF-8 bytes. The main category
// goes out as ae_l1 in the aliexpressMainCategory row but is dropped in the row named for other
// platforms. limit=200 comes last in every row.
INSTANTIATE_TEST_SUITE_P(
    Filters, CatalogLoadQuery,
    ::testing::Values(
        LoadQueryCase{"ebayCategoryMargin", CatalogPlatform::ebay, "", QStringLiteral("HairClaw"), 25.7,
                      "/api/reference/products?platform=ebay&category=HairClaw&min_margin=25&limit=200"},
        LoadQueryCase{"aliexpressMainCategory", CatalogPlatform::aliexpress, "200000345", QString(), 0,
                      "/api/reference/products?platform=aliexpress&ae_l1=200000345&limit=200"},
        LoadQueryCase{"mainCategoryIgnoredOffAliexpress", CatalogPlatform::etsy, "200000345", QString(), 0,
                      "/api/reference/products?platform=etsy&limit=200"},
        LoadQueryCase{"noMainCategory", CatalogPlatform::aliexpress, "", QString(), -3,
                      "/api/reference/products?platform=aliexpress&limit=200"},
        LoadQueryCase{"spacesOnly", CatalogPlatform::amazon, "", QStringLiteral(" \t  "), 0,
                      "/api/reference/products?platform=amazon&limit=200"},
        LoadQueryCase{"trimmedAndEncoded", CatalogPlatform::shopify, "", QStringLiteral("\t Hair Claw  "), 0.9,
                      "/api/reference/products?platform=shopify&category=Hair%20Claw&min_margin=0&limit=200"},
        LoadQueryCase{"separatorsCannotSplitTheQuery", CatalogPlatform::self_hosted, "",
                      QStringLiteral("a&limit=1=b+c#d/é"), 0,
                      "/api/reference/products?platform=self_hosted&category=a%26limit%3D1%3Db%2Bc%23d%2F%C3%A9"
                      "&limit=200"},
        LoadQueryCase{"hugeMarginWrittenInFull", CatalogPlatform::ebay, "", QString(), 1e20,
                      "/api/reference/products?platform=ebay&min_margin=100000000000000000000&limit=200"}),
    [](const auto &info) { return std::string(info.param.name); });

// Reads the query as the server decoded it: the spaces, & and = in the category arrive as one
// category value instead of splitting into extra parameters.
TEST_F(CatalogServiceTest, EncodedCategoryReachesTheServerAsOneValue)
{
    catalog.setPlatform(CatalogPlatform::ebay);
    catalog.setCategory(QStringLiteral("Bags & Cases=1"));
    replyList({});
    await(catalog.load());
    ASSERT_EQ(server.requestCount(), 1);
    const FakeRequest request = server.requests().front();
    EXPECT_EQ(request.query.value("category"), QByteArray("Bags & Cases=1"));
    EXPECT_EQ(request.query.value("limit"), QByteArray("200"));
}

TEST_F(CatalogServiceTest, LoadPublishesTheListAndAFailureEmptiesIt)
{
    QSignalSpy loading(&catalog, &CatalogService::isLoadingChanged);
    loadList({productJson(1), productJson(2)});
    EXPECT_FALSE(catalog.isLoading());
    // Two emissions per load: loading turns on when the load starts and off when it ends.
    EXPECT_EQ(loading.count(), 2);
    EXPECT_EQ(ids(catalog.products()), (QList<qint64>{1, 2}));
    EXPECT_EQ(catalog.errorMessage(), std::nullopt);

    // A 503 whose body carries an error field: its text becomes errorMessage and the list from the
    // previous load is cleared, not kept.
    server.reply("GET", "/api/reference/products", FakeResponse::json(R"({"error":"catalog offline"})", 503));
    await(catalog.load());
    EXPECT_TRUE(catalog.products().isEmpty());
    EXPECT_EQ(catalog.errorMessage(), QStringLiteral("catalog offline"));
    EXPECT_FALSE(catalog.isLoading());

    // One product missing a required key makes the whole reply unusable.
    QJsonObject broken = productJson(4);
    broken.remove(QStringLiteral("ae_url"));
    replyList({productJson(3), broken});
    await(catalog.load());
    EXPECT_TRUE(catalog.products().isEmpty());
    // The published message must equal the description of a bare KeyNotFound DecodingError.
    EXPECT_EQ(catalog.errorMessage(), zd::DecodingError(zd::DecodingError::KeyNotFound, {}, {}).description());
}

// A load started later supersedes an earlier one even when the earlier reply is already in hand;
// only the newer load may publish.
TEST_F(CatalogServiceTest, StaleLoadWhoseReplyArrivedPublishesNothing)
{
    replyList({productJson(1)});
    QSignalSpy changed(&catalog, &CatalogService::productsChanged);
    QFuture<void> first = catalog.load();
    // The first request is answered and its worker done, but its outcome still waits for the
    // event loop when the second load starts.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    ASSERT_EQ(server.requestCount(), 1);

    FakeResponse later = FakeResponse::json(listReply({productJson(2)}, 1));
    // The 200 ms stall keeps the second load running after the first future completes, so the
    // checks below see loading still on and an empty list.
    later.stallBefore = 200ms;
    server.reply("GET", "/api/reference/products", later);
    QFuture<void> second = catalog.load();
    await(first);
    // The first future finishes without publishing its product 1, and loading stays on because the
    // second load is still running.
    EXPECT_TRUE(catalog.products().isEmpty());
    EXPECT_TRUE(catalog.isLoading());
    await(second);
    EXPECT_EQ(ids(catalog.products()), QList<qint64>{2});
    // Exactly one productsChanged, from the second load; the superseded first load emitted none.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(catalog.isLoading());
}

// The first load's 500 reply is held 1500 ms, so it lands after the second load has published; the
// late failure must neither clear the list nor set an error.
TEST_F(CatalogServiceTest, CancelledLoadDoesNotOverwriteANewerSuccess)
{
    FakeResponse slowFailure = FakeResponse::json(R"({"error":"too slow"})", 500);
    slowFailure.stallBefore = 1500ms;
    server.reply("GET", "/api/reference/products", slowFailure);
    QFuture<void> first = catalog.load();
    // Waits until the slow request reaches the server, so the second load truly overlaps a request
    // in flight.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, 5000));

    replyList({productJson(7)});
    QFuture<void> second = catalog.load();
    await(second);
    // Awaiting the first future after the second lets its late outcome arrive before the checks
    // below.
    await(first);
    EXPECT_EQ(ids(catalog.products()), QList<qint64>{7});
    EXPECT_EQ(catalog.errorMessage(), std::nullopt);
    EXPECT_FALSE(catalog.isLoading());
}

// A claim failure sets errorMessage, a later successful claim leaves it in place, and only
// starting a load clears it.
TEST_F(CatalogServiceTest, ErrorMessageStaysUntilTheNextLoadStarts)
{
    loadList({productJson(1)});
    server.reply("POST", "/api/reference/products/1/claim", FakeResponse::json(R"({"error":"quota reached"})", 403));
    EXPECT_FALSE(awaitResult(catalog.claim(1)));
    EXPECT_EQ(catalog.errorMessage(), QStringLiteral("quota reached"));
    server.reply("POST", "/api/reference/products/1/claim", FakeResponse::json(R"({"claimed":true})"));
    EXPECT_TRUE(awaitResult(catalog.claim(1)));
    EXPECT_EQ(catalog.errorMessage(), QStringLiteral("quota reached"));
    await(catalog.load());
    EXPECT_EQ(catalog.errorMessage(), std::nullopt);
}

TEST_F(CatalogServiceTest, ClaimAddsThePlatformOnceInOrder)
{
    QJsonObject product = productJson(5);
    product.insert(QStringLiteral("taken_platforms"), QJsonArray{QStringLiteral("ebay")});
    product.insert(QStringLiteral("claimed_by_other"), true);
    loadList({productJson(4), product});
    server.reply("POST", "/api/reference/products/5/claim", FakeResponse::json(R"({"claimed":true})"));
    // Set after loadList so the load request is unaffected and the claim body carries this
    // platform.
    catalog.setPlatform(CatalogPlatform::etsy);

    EXPECT_TRUE(awaitResult(catalog.claim(5)));
    const RefProduct &claimed = catalog.products().at(1);
    // The current platform is appended after the one already taken, keeping order.
    EXPECT_EQ(claimed.takenPlatforms, (QStringList{QStringLiteral("ebay"), QStringLiteral("etsy")}));
    EXPECT_EQ(claimed.claimedByCaller, true);
    EXPECT_EQ(claimed.claimedByOther, false);
    // The other product is untouched: its claimedByCaller stays unset rather than becoming false.
    EXPECT_EQ(catalog.products().at(0).claimedByCaller, std::nullopt);

    const FakeRequest request = server.requests().back();
    EXPECT_EQ(request.method + ' ' + request.target, QByteArray("POST /api/reference/products/5/claim"));
    // The claim body names the current platform and nothing else.
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
              (QJsonObject{{QStringLiteral("platform"), QStringLiteral("etsy")}}));

    // A second successful claim, with a different reply body, must not append the platform again.
    server.reply("POST", "/api/reference/products/5/claim", FakeResponse::json(R"({"alreadyMine":true})"));
    EXPECT_TRUE(awaitResult(catalog.claim(5)));
    EXPECT_EQ(catalog.products().at(1).takenPlatforms, (QStringList{QStringLiteral("ebay"), QStringLiteral("etsy")}));

    // A product the list does not hold: the request succeeds and the list stays.
    const QList<RefProduct> before = catalog.products();
    // An empty object is accepted as a successful claim reply for an id the list does not hold.
    server.reply("POST", "/api/reference/products/99/claim", FakeResponse::json("{}"));
    EXPECT_TRUE(awaitResult(catalog.claim(99)));
    EXPECT_EQ(catalog.products(), before);
}

// The product lists ebay twice before release; both copies go while etsy stays.
TEST_F(CatalogServiceTest, ReleaseRemovesEveryOccurrenceAndTheImportTime)
{
    QJsonObject product = productJson(5);
    product.insert(QStringLiteral("taken_platforms"),
                   QJsonArray{QStringLiteral("ebay"), QStringLiteral("ebay"), QStringLiteral("etsy")});
    product.insert(QStringLiteral("claimed_by_caller"), true);
    // Gives the product an import time so the test can see release clear it.
    product.insert(QStringLiteral("imported_at"), QStringLiteral("2025-03-01T10:00:00Z"));
    loadList({product});
    server.reply("DELETE", "/api/reference/products/5/claim", FakeResponse::json(R"({"released":true})"));
    // Release sends the current platform as a query parameter on the DELETE, not in a body.
    catalog.setPlatform(CatalogPlatform::ebay);

    EXPECT_TRUE(awaitResult(catalog.release(5)));
    const RefProduct &released = catalog.products().front();
    EXPECT_EQ(released.takenPlatforms, QStringList{QStringLiteral("etsy")});
    EXPECT_EQ(released.claimedByCaller, false);
    EXPECT_EQ(released.claimedByOther, false);
    // Release resets both claim flags to false and drops the import time.
    EXPECT_EQ(released.importedAt, std::nullopt);
    const FakeRequest request = server.requests().back();
    EXPECT_EQ(request.method + ' ' + request.target,
              QByteArray("DELETE /api/reference/products/5/claim?platform=ebay"));
}

// A 400 refusal costs only the POST, while a 409 refusal whose message says the product is already
// claimed triggers a list reload; a failed release reloads nothing.
TEST_F(CatalogServiceTest, FailedClaimReloadsOnlyWhenAlreadyClaimed)
{
    loadList({productJson(1)});
    const int afterLoad = server.requestCount();
    server.reply("POST", "/api/reference/products/1/claim", FakeResponse::json(R"({"error":"Quota exceeded"})", 400));
    EXPECT_FALSE(awaitResult(catalog.claim(1)));
    // Exactly one new request, the POST itself, so no reload followed the 400.
    EXPECT_EQ(server.requestCount(), afterLoad + 1);
    EXPECT_EQ(catalog.products().size(), 1);

    server.reply("POST", "/api/reference/products/1/claim",
                 FakeResponse::json(R"({"error":"Product Already Claimed by another seller"})", 409));
    // Scripted before the claim because the reload after the 409 starts on its own and needs a
    // reply waiting.
    replyList({productJson(1), productJson(2)});
    EXPECT_FALSE(awaitResult(catalog.claim(1)));
    // Polls for the reloaded list rather than assuming it is in place when the claim's future
    // finishes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return catalog.products().size() == 2; }, 5000));
    // The reload uses the service's current filters, here the defaults, with limit 200.
    EXPECT_EQ(targets().back(), QByteArray("GET /api/reference/products?platform=aliexpress&limit=200"));

    // A failed release changes nothing and does not reload.
    server.reply("DELETE", "/api/reference/products/1/claim",
                 FakeResponse::json(R"({"error":"already claimed"})", 409));
    const int beforeRelease = server.requestCount();
    EXPECT_FALSE(awaitResult(catalog.release(1)));
    EXPECT_EQ(catalog.errorMessage(), QStringLiteral("already claimed"));
    // Gives any reload following the release time to reach the server before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(), beforeRelease + 1);
}

// A claim reply whose claimed flag is a string fails decoding: the claim reports false, the
// product keeps its unset claimedByCaller, and an error is published.
TEST_F(CatalogServiceTest, ClaimReplyMustDecode)
{
    loadList({productJson(1)});
    server.reply("POST", "/api/reference/products/1/claim", FakeResponse::json(R"({"claimed":"yes"})"));
    EXPECT_FALSE(awaitResult(catalog.claim(1)));
    EXPECT_EQ(catalog.products().front().claimedByCaller, std::nullopt);
    EXPECT_TRUE(catalog.errorMessage().has_value());
}

// One sort row: the sort to apply and the id order visibleProducts must give for the five products
// below.
struct SortCase {
    CatalogSort sort;
    QList<qint64> order;
    // Prints the sort's raw value so a failing row is named in the output.
    friend void PrintTo(const SortCase &c, std::ostream *os) { *os << zd::rawValue(c.sort).toStdString(); }
};

class CatalogSortTable : public CatalogServiceTest, public ::testing::WithParamInterface<SortCase> {};

// Products: 1 margin 10 / 0 orders / $5; 2 nothing; 3 margin 30 / 12 orders / $2;
// 4 margin 10 / no orders / $9; 5 margin -5 / 3 orders / no price.
TEST_P(CatalogSortTable, OrdersTheVisibleList)
{
    // Adds only the fields given, so absent values show where each sort places products lacking
    // that field.
    auto with = [](qint64 id, std::optional<double> margin, std::optional<qint64> orders, std::optional<double> price) {
        QJsonObject p = productJson(id);
        if (margin)
            p.insert(QStringLiteral("margin_pct"), *margin);
        if (orders)
            p.insert(QStringLiteral("orders_count"), *orders);
        if (price)
            p.insert(QStringLiteral("ae_price_usd"), *price);
        return p;
    };
    loadList({with(1, 10, 0, 5), with(2, {}, {}, {}), with(3, 30, 12, 2), with(4, 10, {}, 9), with(5, -5, 3, {})});
    catalog.setSort(GetParam().sort);
    // Worked order for marginDesc: 3 (30), then 1 and 4 tied at 10 in load order, then 5 (-5),
    // then 2 with no margin last.
    EXPECT_EQ(ids(catalog.visibleProducts()), GetParam().order);
    // Sorting changes only the visible list; products() keeps load order.
    EXPECT_EQ(ids(catalog.products()), (QList<qint64>{1, 2, 3, 4, 5}));
}

// Products lacking the sort field go last in both directions: priceDesc gives 4 ($9), 1 ($5), 3
// ($2), then 2 and 5, which have no price, in load order. In ordersDesc, product 1 with 0 orders
// still comes before 2 and 4, which have none.
INSTANTIATE_TEST_SUITE_P(Sorts, CatalogSortTable,
                         ::testing::Values(SortCase{CatalogSort::marginDesc, {3, 1, 4, 5, 2}},
                                           SortCase{CatalogSort::ordersDesc, {3, 5, 1, 2, 4}},
                                           SortCase{CatalogSort::priceAsc, {3, 1, 4, 2, 5}},
                                           SortCase{CatalogSort::priceDesc, {4, 1, 3, 2, 5}}),
                         [](const auto &info) { return zd::rawValue(info.param.sort).toStdString(); });

// Product 1 matches by ae_title, 2 by its other title while ae_title is null, 3 by its source
// category, and 4 matches nothing.
TEST_F(CatalogServiceTest, SearchLooksInTitlesAndTheSourceCategory)
{
    QJsonObject titled = productJson(1, QStringLiteral("Toys"));
    titled.insert(QStringLiteral("ae_title"), QStringLiteral("Big CLAW clip"));
    QJsonObject chinese = productJson(2, QStringLiteral("Toys"));
    chinese.insert(QStringLiteral("one688_title_zh"), QStringLiteral("发夹 claw"));
    chinese.insert(QStringLiteral("ae_title"), QJsonValue::Null);
    loadList({titled, chinese, productJson(3, QStringLiteral("HairClaw")), productJson(4, QStringLiteral("Toys"))});

    // Surrounding whitespace is dropped and case is ignored, so "Claw" finds "CLAW", "claw" and
    // "HairClaw".
    catalog.setSearchText(QStringLiteral("  \tClaw "));
    EXPECT_EQ(ids(catalog.visibleProducts()), (QList<qint64>{1, 2, 3}));
    catalog.setSearchText(QStringLiteral("发夹"));
    EXPECT_EQ(ids(catalog.visibleProducts()), QList<qint64>{2});
    // A search of only whitespace filters nothing out.
    catalog.setSearchText(QStringLiteral(" "));
    EXPECT_EQ(catalog.visibleProducts().size(), 4);
}

// fetchTotalCount returns its value directly, sends limit 2000, and reports the larger of the
// reply's total and its product count: 340 beats 150, while a total of 0 gives 150.
TEST_F(CatalogServiceTest, TotalCountTakesTheLargerNumberAndNothingOnFailure)
{
    QJsonArray products;
    for (int i = 0; i < 150; ++i)
        products.append(productJson(i));
    server.reply("GET", "/api/reference/products", FakeResponse::json(listReply(products, 340)));
    // A null platform sends the service's current platform, the default here, and a margin of 0 is
    // left out of the query.
    EXPECT_EQ(catalog.fetchTotalCount(std::nullopt, 0), 340);
    server.reply("GET", "/api/reference/products", FakeResponse::json(listReply(products, 0)));
    EXPECT_EQ(catalog.fetchTotalCount(CatalogPlatform::etsy, 25), 150);
    EXPECT_EQ(targets(),
              (std::vector<QByteArray>{"GET /api/reference/products?platform=aliexpress&limit=2000",
                                       "GET /api/reference/products?platform=etsy&min_margin=25&limit=2000"}));

    // A 500 and a reply lacking total both give nullopt, and neither touches the published list or
    // errorMessage.
    server.reply("GET", "/api/reference/products", FakeResponse::json("{}", 500));
    EXPECT_EQ(catalog.fetchTotalCount(std::nullopt, 1), std::nullopt);
    server.reply("GET", "/api/reference/products", FakeResponse::json(R"({"products":[]})"));
    EXPECT_EQ(catalog.fetchTotalCount(std::nullopt, 1), std::nullopt);
    EXPECT_TRUE(catalog.products().isEmpty());
    EXPECT_EQ(catalog.errorMessage(), std::nullopt);
}

// The service is destroyed while its request is stalled; the future must end cancelled, and no
// signal may reach the spies.
TEST_F(CatalogServiceTest, AServiceDestroyedDuringALoadPublishesNothing)
{
    FakeResponse slow = FakeResponse::json(listReply({productJson(1)}, 1));
    slow.stallBefore = 300ms;
    server.reply("GET", "/api/reference/products", slow);
    auto service = std::make_unique<CatalogService>(client, categories);
    QSignalSpy products(service.get(), &CatalogService::productsChanged);
    QSignalSpy errors(service.get(), &CatalogService::errorMessageChanged);
    QFuture<void> future = service->load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, 5000));

    // Destroys the service while the server is still holding the reply for 300 ms.
    service.reset();
    await(future);
    // Waits for the pool's workers and delivers queued events, so any late publish would show up
    // in the spies.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(future.isCanceled());
    EXPECT_EQ(products.count(), 0);
    EXPECT_EQ(errors.count(), 0);
}

// Decodes a product with the optional fields set and checks that a null claimed_by_other reads as
// unset and that toJson followed by fromJson gives an equal product.
TEST(CatalogRefProduct, DecodesStrictlyAndRoundTrips)
{
    QJsonObject full = productJson(9);
    full.insert(QStringLiteral("ae_title"), QStringLiteral("Claw"));
    full.insert(QStringLiteral("ae_price_usd"), 3.25);
    full.insert(QStringLiteral("orders_count"), 12);
    full.insert(QStringLiteral("margin_pct"), 41.5);
    full.insert(QStringLiteral("taken_platforms"), QJsonArray{QStringLiteral("ebay")});
    full.insert(QStringLiteral("claimed_by_other"), QJsonValue::Null);
    const RefProduct product = RefProduct::fromJson(full);
    EXPECT_EQ(product.aePriceUsd, 3.25);
    EXPECT_EQ(product.ordersCount, 12);
    EXPECT_EQ(product.claimedByOther, std::nullopt);
    EXPECT_EQ(RefProduct::fromJson(product.toJson()), product);

    struct Bad {
        const char *key;
        QJsonValue value;
    };
    // Each row mistypes one field of an otherwise valid product: a text id, a null active flag, a
    // fractional order count, a numeric platform entry, a price as text and a numeric title. Each
    // must throw DecodingError, so no field is coerced.
    for (const Bad &bad :
         {Bad{"id", QStringLiteral("9")}, Bad{"active", QJsonValue::Null}, Bad{"orders_count", 1.5},
          Bad{"taken_platforms", QJsonArray{1}}, Bad{"ae_price_usd", QStringLiteral("3.25")}, Bad{"ae_title", 4}}) {
        QJsonObject broken = full;
        broken.insert(QLatin1String(bad.key), bad.value);
        EXPECT_THROW(RefProduct::fromJson(broken), zd::DecodingError) << bad.key;
    }
}
