/*
 * Tests EtsyDraftMacro against a FakeEtsyServer and a database in a temporary home. The EtsyDraft
 * fixture primes the fake server with access token tok-1, one shipping profile, one readiness
 * state, first listing id 77 and two servable images, and writes a matching token file. Each test
 * seeds rows with add() and addChannelRow(), calls run(), then checks the recorded requests, the
 * fake's listings and the database rows. Tests call clearRequests() between runs so that creates()
 * sees only the latest run. The EtsyDraftRules tests call the static helpers truncate, usdToMinor,
 * priceText and parseTagsJSON directly.
 */
#include "EtsyClientSupport.h"

#include "core/Paths.h"
#include "core/net/HttpClient.h"
#include "core/store/ZadodeduvDB.h"
#include "etsy/EtsyDraftMacro.h"
#include "support/FakeEtsyServer.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"
#include "tasks/TaskError.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <future>

using namespace zd;
using namespace zd::test;

namespace {

using Pairs = QList<QPair<QString, QString>>;

// Seed data for one product: the defaults describe an optimized product with English texts that
// drafts successfully, and tests override only the fields under test through designated
// initializers.
struct Product {
    std::optional<QString> id1688;
    QString status = QStringLiteral("optimized");
    bool english = true;
    std::optional<QString> titleEtsy = QStringLiteral("Sterling Silver Ring");
    std::optional<QString> titleEn = QStringLiteral("Silver ring");
    std::optional<QString> descriptionEtsy = QStringLiteral("A ring.\nHandmade.");
    std::optional<QString> descriptionEn;
    std::optional<qint64> taxonomy = 1208;
    std::optional<double> priceUsd = 12.5;
    // The padded and empty entries show tag cleanup: the first test expects only the tags "ring"
    // and "silver" from this default.
    std::optional<QString> tagsJson = QStringLiteral(R"(["ring", " silver ", ""])");
    // (url, passed)
    std::vector<std::pair<QString, int>> images;
};

class EtsyDraft : public TempHomeTest {
protected:
    void SetUp() override
    {
        // Opened on the temp home's database file, so every test starts from its own database.
        db_ = std::make_unique<ZadodeduvDB>(Paths::databaseFile());
        etsy.grantAccessToken(QStringLiteral("tok-1"));
        etsy.setShippingProfiles({QJsonObject{{"shipping_profile_id", 555}, {"title", "Standard"}}});
        etsy.setReadinessStates({QJsonObject{{"readiness_state_id", 9}, {"readiness_state", "made_to_order"}}});
        // The first listing created gets 77 and the next 78, as the platform_listings check in the
        // first test shows.
        etsy.setNextListingId(77);
        etsy.serve("/img/a.png", "png bytes", "image/png");
        etsy.serve("/img/b.jpg", "jpg bytes", "image/jpeg");
        // The default environment sets no ETSY_SHOP_ID, so shop 42 comes from this file; it
        // matches the shop id the fake server was built with.
        writeTokens(R"({"access_token": "tok-1", "shop_id": "42"})");
    }

    ZadodeduvDB &db() { return *db_; }

    void writeTokens(const QByteArray &json) { writeFile(tokenFile(), json); }
    static QString tokenFile() { return Paths::appDataFile(QStringLiteral("etsy-tokens.json")); }

    // Inserts the products row, then a products_en row only when english is set, then one
    // products_images_ok row per image with sort_order 1, 2, … in vector order; returns the
    // products row id.
    qint64 add(const Product &p)
    {
        const qint64 id = db().insertReturningRowID(QStringLiteral("INSERT INTO products (id_1688, status) VALUES (") +
                                                    ZadodeduvDB::escape(p.id1688) + QStringLiteral(", ") +
                                                    ZadodeduvDB::escape(p.status) + QStringLiteral(")"));
        // With english false no texts exist, and the macro counts such a product as failed
        // (product C in ProductFailuresAreCountedAndTheRunGoesOn).
        if (p.english)
            db().runSQL(QStringLiteral("INSERT INTO products_en (product_id, title_etsy, title_en, description_etsy, "
                                       "description_en, etsy_taxonomy_id, price_usd, tags_json) VALUES (") +
                        QString::number(id) + ", " + ZadodeduvDB::escape(p.titleEtsy) + ", " +
                        ZadodeduvDB::escape(p.titleEn) + ", " + ZadodeduvDB::escape(p.descriptionEtsy) + ", " +
                        ZadodeduvDB::escape(p.descriptionEn) + ", " + ZadodeduvDB::escape(p.taxonomy) + ", " +
                        ZadodeduvDB::escape(p.priceUsd) + ", " + ZadodeduvDB::escape(p.tagsJson) + ")");
        // ++order runs before use, so the first image gets sort_order 1, not 0.
        int order = 0;
        for (const auto &[url, passed] : p.images)
            db().runSQL(QStringLiteral("INSERT INTO products_images_ok (product_id, image_url, sort_order, passed) "
                                       "VALUES (") +
                        QString::number(id) + ", " + ZadodeduvDB::escape(url) + ", " + QString::number(++order) + ", " +
                        QString::number(passed) + ")");
        return id;
    }

    // Adds an etsy_products channel row keyed by id_1688; a successful draft moves its status from
    // optimized to listed.
    void addChannelRow(const QString &id1688, const QString &status)
    {
        db().runSQL(QStringLiteral("INSERT INTO etsy_products (id_1688, status) VALUES (") +
                    ZadodeduvDB::escape(id1688) + ", " + ZadodeduvDB::escape(status) + ")");
    }

    // Returns the first column of the first row, "NULL" when that value is SQL null and "none"
    // when there is no row or column, so tests can tell these cases apart.
    QString scalar(const QString &sql)
    {
        const auto row = db().queryFirst(sql);
        return row && !row->columns().empty() ? row->columns().front().second.value_or(QStringLiteral("NULL"))
                                              : QStringLiteral("none");
    }

    QMap<QString, QString> defaultEnvironment() const
    {
        // The key and secret match the fake server's, which expects the x-api-key header
        // "key:secret".
        return {{"ETSY_API_KEY", "key"}, {"ETSY_SHARED_SECRET", "secret"}};
    }

    // One run's record: a run that throws leaves result default-constructed and sets thrown.
    struct Outcome {
        TaskResult result;
        QStringList progress;
        QString thrown; // describeError of what the run threw, else empty
    };

    // Builds a fresh macro for each call. Each progress report is recorded as "current/total
    // message". With stopAtSecond, a stop is requested as soon as a report has current 2, so the
    // macro's stop token fires partway through the run.
    Outcome run(const QVariantMap &args = {}, std::optional<QMap<QString, QString>> environment = std::nullopt,
                std::stop_source *stopAtSecond = nullptr)
    {
        Outcome o;
        const EtsyDraftMacro macro({&db(), environmentOf(environment.value_or(defaultEnvironment())), etsy.apiBase()});
        try {
            o.result = macro.run(
                args,
                [&](const TaskProgress &p) {
                    o.progress.append(QString::number(p.current) + "/" + QString::number(p.total) + " " + p.message);
                    if (stopAtSecond && p.current == 2)
                        stopAtSecond->request_stop();
                },
                stopAtSecond ? stopAtSecond->get_token() : std::stop_token());
        } catch (const std::exception &e) {
            o.thrown = describeError(e);
        }
        return o;
    }

    // Only listing creations: a POST whose path ends in /listings. Image uploads end in /images
    // and are left out.
    std::vector<FakeRequest> creates() const
    {
        std::vector<FakeRequest> out;
        for (const FakeRequest &r : etsy.requests())
            if (r.method == "POST" && r.path.endsWith("/listings"))
                out.push_back(r);
        return out;
    }

    // Shop id 42 here is the one the token file names.
    FakeEtsyServer etsy{QStringLiteral("key"), QStringLiteral("secret"), QStringLiteral("42")};

private:
    std::unique_ptr<ZadodeduvDB> db_;
};

TEST_F(EtsyDraft, DraftsOptimizedProductsWithImagesAndRecordsThem)
{
    Product ring;
    ring.id1688 = QStringLiteral("R-1");
    // The middle image is not passed, so only a.png and b.jpg are expected to be uploaded, in this
    // order.
    ring.images = {{etsy.url("/img/a.png"), 1}, {etsy.url("/img/rejected.png"), 0}, {etsy.url("/img/b.jpg"), 1}};
    const qint64 ringId = add(ring);
    // The optimiser inside the program moves only the channel row; products.status stays.
    Product belt;
    belt.id1688 = QStringLiteral("B-2");
    belt.status = QStringLiteral("translated");
    // With title_etsy and description_etsy null, the draft takes title_en (trimmed) and
    // description_en.
    belt.titleEtsy = std::nullopt;
    belt.titleEn = QStringLiteral("  Leather Belt  ");
    belt.descriptionEtsy = std::nullopt;
    belt.descriptionEn = QStringLiteral("Belt.");
    belt.priceUsd = 19.99;
    belt.tagsJson = std::nullopt;
    // The belt is only translated in products, yet it is drafted because its channel row below is
    // optimized.
    const qint64 beltId = add(belt);
    // A channel row whose own id equals the ring's product id belongs to another product.
    db().runSQL(QStringLiteral("INSERT INTO etsy_products (id, id_1688, status) VALUES (") + QString::number(ringId) +
                ", 'OTHER', 'imported')");
    addChannelRow(QStringLiteral("B-2"), QStringLiteral("optimized"));
    addChannelRow(QStringLiteral("R-1"), QStringLiteral("optimized"));
    // X-3 is neither optimized in products nor has a channel row, so total_eligible counts only
    // the ring and the belt.
    add({.id1688 = QStringLiteral("X-3"), .status = QStringLiteral("translated")}); // not optimised anywhere

    const Outcome o = run();
    ASSERT_TRUE(o.thrown.isEmpty()) << o.thrown.toStdString();
    EXPECT_EQ(o.result.summary, QStringLiteral("Created 2 Etsy draft listings."));
    EXPECT_EQ(o.result.succeeded, 2);
    EXPECT_EQ(o.result.failed, 0);
    EXPECT_EQ(o.result.metrics,
              (QVariantMap{{"drafted", 2LL}, {"failed", 0LL}, {"total_eligible", 2LL}, {"dry_run", false}}));
    // Two reports come before any product: 0/0 while profiles are resolved and 0/N with the count.
    // Then each product gets one report i/N in id order.
    EXPECT_EQ(o.progress, QStringList({QString::fromUtf8("0/0 Resolving shop profiles via Etsy API…"),
                                       "0/2 Found 2 optimized products to list.", "1/2 Drafting 1/2: R-1",
                                       "2/2 Drafting 2/2: B-2"}));

    const auto sent = creates();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("x-api-key"), QByteArray("key:secret"));
    EXPECT_EQ(sent[0].header("authorization"), QByteArray("Bearer tok-1"));
    // Parameters are expected in this fixed order. Price 12.5 becomes "12.50", quantity defaults
    // to 99, and the tags are trimmed with the empty one dropped.
    EXPECT_EQ(decodeFormBody(sent[0].body), (Pairs{{"quantity", "99"},
                                                   {"title", "Sterling Silver Ring"},
                                                   {"description", "A ring.\nHandmade."},
                                                   {"price", "12.50"},
                                                   {"who_made", "i_did"},
                                                   {"when_made", "made_to_order"},
                                                   {"taxonomy_id", "1208"},
                                                   {"shipping_profile_id", "555"},
                                                   {"readiness_state_id", "9"},
                                                   {"is_supply", "false"},
                                                   {"tags", "ring"},
                                                   {"tags", "silver"}}));
    // value(i) yields an empty pair when i is out of range, so a missing field fails the
    // comparison instead of crashing.
    const Pairs beltParams = decodeFormBody(sent[1].body);
    EXPECT_EQ(beltParams.value(1), (QPair<QString, QString>("title", "Leather Belt")));
    EXPECT_EQ(beltParams.value(2), (QPair<QString, QString>("description", "Belt.")));
    EXPECT_EQ(beltParams.value(3), (QPair<QString, QString>("price", "19.99")));
    // Without tags the belt's form has the 10 fixed fields only, 2 fewer than the ring's.
    EXPECT_EQ(beltParams.size(), 10); // no tags

    const auto listings = etsy.listings();
    ASSERT_EQ(listings.size(), 2u);
    // Upload filenames are expected as photo.png and photo.jpg, with each content type and body as
    // the fake served them.
    ASSERT_EQ(listings[0].images.size(), 2u); // the passed ones, in order
    EXPECT_EQ(listings[0].images[0].filename, QStringLiteral("photo.png"));
    EXPECT_EQ(listings[0].images[0].contentType, QByteArray("image/png"));
    EXPECT_EQ(listings[0].images[0].bytes, QByteArray("png bytes"));
    EXPECT_EQ(listings[0].images[1].filename, QStringLiteral("photo.jpg"));
    EXPECT_TRUE(listings[1].images.empty());
    // Image fetches from the source URLs must carry neither the Etsy bearer token nor the API key.
    for (const FakeRequest &r : etsy.requests()) {
        if (r.path.startsWith("/img/")) {
            EXPECT_TRUE(r.header("authorization").isEmpty() && r.header("x-api-key").isEmpty());
        }
    }

    // Each listing id is stored as text with status draft; 77 and 78 follow setNextListingId(77)
    // in drafting order.
    EXPECT_EQ(scalar("SELECT group_concat(product_id || ':' || platform || ':' || platform_product_id || ':' || "
                     "typeof(platform_product_id) || ':' || status, ' ') FROM platform_listings ORDER BY product_id"),
              QString::number(ringId) + ":etsy:77:text:draft " + QString::number(beltId) + ":etsy:78:text:draft");
    // Both drafted channel rows move to listed, and OTHER keeps its status.
    EXPECT_EQ(scalar("SELECT group_concat(id_1688 || ':' || status, ' ') FROM etsy_products ORDER BY id_1688"),
              QStringLiteral("OTHER:imported B-2:listed R-1:listed"));
    // products.status is not touched by drafting: the belt stays translated.
    EXPECT_EQ(scalar("SELECT group_concat(status, ' ') FROM products ORDER BY id"),
              QStringLiteral("optimized translated translated"));

    // Recorded products are never drafted again.
    etsy.clearRequests();
    // Products already in platform_listings are not selected again, so nothing is eligible and the
    // metrics are empty.
    const Outcome again = run();
    EXPECT_EQ(again.result.summary, QStringLiteral("No products in 'optimized' status without an Etsy listing."));
    EXPECT_TRUE(again.result.metrics.isEmpty());
    EXPECT_TRUE(creates().empty());
}

TEST_F(EtsyDraft, FailedImagesStillDraft)
{
    Product p;
    p.id1688 = QStringLiteral("R-1");
    // Expected order: missing.png returns 404 and is skipped without an upload, a.png's upload
    // gets the queued 500, the empty URL is skipped, and b.jpg becomes the only image.
    p.images = {{etsy.url("/img/missing.png"), 1}, {etsy.url("/img/a.png"), 1}, {"", 1}, {etsy.url("/img/b.jpg"), 1}};
    add(p);
    etsy.queueUploadReply(FakeEtsyServer::error(500, "Internal error"));

    const Outcome o = run();
    EXPECT_EQ(o.result.summary, QStringLiteral("Created 1 Etsy draft listings."));
    ASSERT_EQ(etsy.listings().size(), 1u);
    ASSERT_EQ(etsy.listings()[0].images.size(), 1u); // 404 skipped, the upload of a.png refused, b.jpg made it
    EXPECT_EQ(etsy.listings()[0].images[0].filename, QStringLiteral("photo.jpg"));
    EXPECT_EQ(scalar("SELECT count(*) FROM platform_listings"), QStringLiteral("1"));

    // skip_images uploads nothing.
    Product q;
    q.id1688 = QStringLiteral("R-2");
    q.images = {{etsy.url("/img/a.png"), 1}};
    add(q);
    etsy.clearRequests();
    // The string "TRUE" turns on skip_images: neither the source images nor the /images upload are
    // requested.
    EXPECT_EQ(run({{"skip_images", "TRUE"}}).result.succeeded, 1);
    for (const FakeRequest &r : etsy.requests())
        EXPECT_FALSE(r.path.endsWith("/images") || r.path.startsWith("/img/"));
}

TEST_F(EtsyDraft, AFailingImagesQueryKeepsTheListingRecorded)
{
    Product p;
    p.id1688 = QStringLiteral("R-1");
    add(p);
    addChannelRow(QStringLiteral("R-1"), QStringLiteral("optimized"));
    // Dropping the table makes the image query fail after the listing was created.
    db().runSQL("DROP TABLE products_images_ok");

    const Outcome o = run();
    // The product is counted failed, yet listing 77 and the listed channel status are still
    // written.
    EXPECT_EQ(o.result.summary, QStringLiteral("Created 0 Etsy draft listings, 1 failed."));
    EXPECT_EQ(scalar("SELECT platform_product_id FROM platform_listings"), QStringLiteral("77"));
    EXPECT_EQ(scalar("SELECT status FROM etsy_products"), QStringLiteral("listed"));

    // Because the listing was recorded, the retry finds nothing, and only the one creation was
    // ever sent.
    const Outcome again = run();
    EXPECT_EQ(again.result.summary, QStringLiteral("No products in 'optimized' status without an Etsy listing."));
    EXPECT_EQ(creates().size(), 1u);
}

TEST_F(EtsyDraft, ARateLimitedCreationFailsThatProductOnly)
{
    const qint64 first = add({.id1688 = QStringLiteral("R-1")});
    add({.id1688 = QStringLiteral("R-2")});
    // The queued reply answers only the next creation, so R-1 is rate limited and R-2 is created.
    etsy.queueCreateReply(FakeEtsyServer::rateLimited());

    const Outcome o = run();
    EXPECT_EQ(o.result.summary, QStringLiteral("Created 1 Etsy draft listings, 1 failed."));
    EXPECT_EQ(o.result.failed, 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM platform_listings WHERE product_id = " + QString::number(first)),
              QStringLiteral("0"));
    // Not recorded, so the next run takes it up again.
    EXPECT_EQ(run().result.summary, QStringLiteral("Created 1 Etsy draft listings."));
    EXPECT_EQ(etsy.listings().size(), 2u);
}

TEST_F(EtsyDraft, ProductFailuresAreCountedAndTheRunGoesOn)
{
    add({.id1688 = QStringLiteral("A")});                                         // drafted
    add({.id1688 = std::nullopt});                                                // no id_1688
    add({.id1688 = QStringLiteral("C"), .english = false});                       // no texts
    add({.id1688 = QStringLiteral("D"), .titleEtsy = QStringLiteral(" \n ")});    // blank title
    // The empty title_etsy is used instead of falling back to title_en, and being empty it fails;
    // only A and the empty-id product are drafted.
    add({.id1688 = QStringLiteral("E"), .titleEtsy = QString(), .titleEn = "x"}); // empty title_etsy is taken
    add({.id1688 = QStringLiteral("F"), .descriptionEtsy = QStringLiteral("\t")});
    add({.id1688 = QStringLiteral("G"), .taxonomy = 0});
    // 1e17 dollars is 1e19 cents, past the qint64 maximum of about 9.2e18, so usdToMinor gives
    // nothing and the product fails.
    add({.id1688 = QStringLiteral("H"), .priceUsd = 1e17});        // cents beyond 64 bits
    add({.id1688 = QStringLiteral(""), .priceUsd = std::nullopt}); // drafted at 5.99
    // A channel row with an empty id_1688 must stay optimized after the run.
    addChannelRow(QString(), QStringLiteral("optimized"));

    const Outcome o = run();
    EXPECT_EQ(o.result.summary, QStringLiteral("Created 2 Etsy draft listings, 7 failed."));
    // Two lead reports plus eight drafting reports for nine products; the product with a null
    // id_1688 fails without a report.
    EXPECT_EQ(o.progress.size(), 2 + 8); // no progress for the row without id_1688
    const auto sent = creates();
    ASSERT_EQ(sent.size(), 2u);
    // The second creation is the empty-id product: with no price it is sent at the default 5.99,
    // which is parameter 3.
    EXPECT_EQ(decodeFormBody(sent[1].body).value(3).second, QStringLiteral("5.99"));
    // An empty id_1688 names no channel row.
    EXPECT_EQ(scalar("SELECT status FROM etsy_products WHERE id_1688 = ''"), QStringLiteral("optimized"));

    // With a default taxonomy the product without one goes.
    QMap<QString, QString> env = defaultEnvironment();
    // Only G was left unrecorded for lack of a taxonomy; the default of 69 lets it be drafted now.
    env.insert("ETSY_DEFAULT_TAXONOMY_ID", "69");
    etsy.clearRequests();
    run({}, env);
    bool sentG = false;
    for (const FakeRequest &r : creates())
        sentG = sentG || decodeFormBody(r.body).contains({"taxonomy_id", "69"});
    EXPECT_TRUE(sentG);
}

TEST_F(EtsyDraft, ADryRunChangesNothing)
{
    for (int i = 0; i < 4; ++i)
        add({.id1688 = QStringLiteral("P%1").arg(i), .images = {{etsy.url("/img/a.png"), 1}}});
    add({.id1688 = QStringLiteral("P4"), .english = false});
    addChannelRow(QStringLiteral("P0"), QStringLiteral("optimized"));
    // Truncating the WAL first means the hash below covers the whole database state without
    // changes still in the log.
    db().runSQL("PRAGMA wal_checkpoint(TRUNCATE)");
    // SHA-256 of the main file followed by the raw WAL contents; a dry run must leave both
    // unchanged.
    auto hash = [] {
        return QCryptographicHash::hash(readFile(Paths::databaseFile()), QCryptographicHash::Sha256) +
               readFile(Paths::databaseFile() + "-wal");
    };
    const QByteArray before = hash();

    const Outcome o = run({{"dry_run", "TRUE"}});
    // P0–P3 have texts and would draft; P4 has none and would fail.
    EXPECT_EQ(o.result.summary, QStringLiteral("Dry run: would draft 4 listings, 1 would fail."));
    EXPECT_EQ(o.result.metrics.value("dry_run"), QVariant(true));
    EXPECT_EQ(hash(), before);
    EXPECT_TRUE(creates().empty());
    EXPECT_TRUE(etsy.listings().empty());
    // Profile resolution still happens, but only as GETs: the dry run posts nothing.
    for (const FakeRequest &r : etsy.requests())
        EXPECT_EQ(r.method, QByteArray("GET"));

    // Only "TRUE" or a boolean true means a dry run; each of these values drafts one real listing
    // under limit 1, taking a product not yet recorded.
    for (const QVariant &notTrue : {QVariant("yes"), QVariant("1"), QVariant(1)}) {
        etsy.clearRequests();
        run({{"dry_run", notTrue}, {"limit", 1}});
        EXPECT_EQ(creates().size(), 1u) << notTrue.toString().toStdString();
    }
}

TEST_F(EtsyDraft, LimitTakesTheLowestIds)
{
    for (int i = 0; i < 4; ++i)
        add({.id1688 = QStringLiteral("P%1").arg(i)});
    const struct {
        QVariant limit;
        qint64 selected;
    } cases[] = {{2, 2}, {"2", 2}, {"+2", 2}, {0, 4}, {-5, 4}, {"abc", 4}, {" 2", 4}, {2.5, 4}};
    for (const auto &c : cases) {
        // A boolean dry_run keeps anything from being recorded, so every case sees all four
        // products.
        const Outcome o = run({{"limit", c.limit}, {"dry_run", true}});
        EXPECT_EQ(o.result.metrics.value("total_eligible").toLongLong(), c.selected)
            << c.limit.toString().toStdString();
        if (c.selected == 2) {
            // Ids are taken lowest first, so with limit 2 the last product drafted is P1.
            EXPECT_EQ(o.progress.last(), QStringLiteral("2/2 Drafting 2/2: P1"));
        }
    }
}

// What the environment gives each listing parameter, and which settings stop the run before any
// request.
TEST_F(EtsyDraft, EnvironmentTable)
{
    // The product has no taxonomy, so a run without ETSY_DEFAULT_TAXONOMY_ID fails it.
    add({.id1688 = QStringLiteral("P"), .taxonomy = std::nullopt});
    const QString shopError =
        QStringLiteral("credentialMissing(serviceName: \"ETSY_SHOP_ID env var (or shop_id in etsy-tokens.json)\")");
    // profileGets is 2 when both the shipping profile and the readiness state are fetched from the
    // shop, and 0 when the environment supplies both ids or the run throws first.
    const struct {
        QMap<QString, QString> set;
        QStringList unset;
        QString thrown;  // the run's error, else empty
        Pairs expected;  // parameters the creation must carry
        int profileGets; // requests for the shop's profiles
    } cases[] = {
        {{}, {"ETSY_API_KEY"}, R"(credentialMissing(serviceName: "ETSY_API_KEY env var"))", {}, 0},
        {{{"ETSY_API_KEY", ""}}, {}, R"(credentialMissing(serviceName: "ETSY_API_KEY env var"))", {}, 0},
        {{}, {"ETSY_SHARED_SECRET"}, R"(credentialMissing(serviceName: "ETSY_SHARED_SECRET env var"))", {}, 0},
        {{{"ETSY_SHARED_SECRET", ""}}, {}, R"(credentialMissing(serviceName: "ETSY_SHARED_SECRET env var"))", {}, 0},
        {{{"ETSY_SHOP_ID", ""}}, {}, shopError, {}, 0},
        {{{"ETSY_SHOP_ID", "42/../7"}}, {}, shopError, {}, 0},
        {{{"ETSY_SHOP_ID", " 42"}}, {}, shopError, {}, 0},
        {{{"ETSY_DEFAULT_TAXONOMY_ID", "69"}, {"ETSY_SHOP_ID", "42"}}, {}, {}, {{"taxonomy_id", "69"}}, 2},
        {{{"ETSY_DEFAULT_TAXONOMY_ID", "69"}, {"ETSY_DEFAULT_QUANTITY", "0"}}, {}, {}, {{"quantity", "1"}}, 2},
        {{{"ETSY_DEFAULT_TAXONOMY_ID", "69"}, {"ETSY_DEFAULT_QUANTITY", "-3"}}, {}, {}, {{"quantity", "1"}}, 2},
        {{{"ETSY_DEFAULT_TAXONOMY_ID", "69"}, {"ETSY_DEFAULT_QUANTITY", "1000"}}, {}, {}, {{"quantity", "999"}}, 2},
        {{{"ETSY_DEFAULT_TAXONOMY_ID", "69"}, {"ETSY_DEFAULT_QUANTITY", "abc"}}, {}, {}, {{"quantity", "99"}}, 2},
        {{{"ETSY_DEFAULT_TAXONOMY_ID", "69"}, {"ETSY_DEFAULT_QUANTITY", ""}}, {}, {}, {{"quantity", "99"}}, 2},
        {{{"ETSY_DEFAULT_TAXONOMY_ID", "69"}, {"ETSY_DEFAULT_QUANTITY", "5"}}, {}, {}, {{"quantity", "5"}}, 2},
        {{{"ETSY_DEFAULT_TAXONOMY_ID", "69"}, {"ETSY_WHEN_MADE", " \t2020_2024\t "}},
         {},
         {},
         {{"when_made", "2020_2024"}},
         2},
        {{{"ETSY_DEFAULT_TAXONOMY_ID", "69"}, {"ETSY_SHIPPING_PROFILE_ID", "-4"}, {"ETSY_READINESS_STATE_ID", "0"}},
         {},
         {},
         {{"shipping_profile_id", "-4"}, {"readiness_state_id", "0"}},
         0},
        {{{"ETSY_DEFAULT_TAXONOMY_ID", "69"}, {"ETSY_SHIPPING_PROFILE_ID", "abc"}, {"ETSY_READINESS_STATE_ID", ""}},
         {},
         {},
         {{"shipping_profile_id", "555"}, {"readiness_state_id", "9"}},
         2},
    };
    // Each case starts from the default environment, removes the names in unset, then applies set.
    for (const auto &c : cases) {
        QMap<QString, QString> env = defaultEnvironment();
        for (const QString &name : c.unset)
            env.remove(name);
        for (auto it = c.set.begin(); it != c.set.end(); ++it)
            env.insert(it.key(), it.value());
        etsy.clearRequests();
        // Clearing platform_listings makes the same product eligible again in every case.
        db().runSQL("DELETE FROM platform_listings");
        const Outcome o = run({}, env);
        // A set ETSY_SHOP_ID overrides the token file's shop id: an empty value, a path-like value
        // or one with a leading space gives shopError before any request.
        EXPECT_EQ(o.thrown, c.thrown);
        int gets = 0;
        for (const FakeRequest &r : etsy.requests())
            gets += r.method == "GET" ? 1 : 0;
        EXPECT_EQ(gets, c.profileGets) << c.set.keys().join(',').toStdString();
        if (c.thrown.isEmpty()) {
            const auto sent = creates();
            ASSERT_EQ(sent.size(), 1u);
            const Pairs params = decodeFormBody(sent[0].body);
            // Expected: quantity clamped to 1..999 with non-numeric or empty values giving 99,
            // when_made trimmed, and shop-provided ids used as given even when negative or zero,
            // while invalid ones are resolved from the shop.
            for (const auto &pair : c.expected)
                EXPECT_TRUE(params.contains(pair)) << pair.first.toStdString() << "=" << pair.second.toStdString();
        }
    }

    // Without a default taxonomy the product fails; an empty when_made is sent empty.
    etsy.clearRequests();
    db().runSQL("DELETE FROM platform_listings");
    QMap<QString, QString> env = defaultEnvironment();
    EXPECT_EQ(run({}, env).result.failed, 1);
    env.insert("ETSY_DEFAULT_TAXONOMY_ID", "69");
    env.insert("ETSY_WHEN_MADE", "");
    run({}, env);
    ASSERT_EQ(creates().size(), 1u);
    // An empty ETSY_WHEN_MADE is sent as an empty when_made, not replaced by made_to_order.
    EXPECT_TRUE(decodeFormBody(creates()[0].body).contains({"when_made", ""}));
}

TEST_F(EtsyDraft, ShopProfilesAreResolvedFromTheShop)
{
    // Status 0 in these errors shows they are raised by the macro itself, not taken from an HTTP
    // reply.
    const QString noProfile = QStringLiteral(
        "externalAPIFailure(provider: \"etsy\", status: 0, body: \"No shop shipping profiles. Create one in "
        "Shop Manager or set ETSY_SHIPPING_PROFILE_ID.\")");
    const QString noState = QStringLiteral("externalAPIFailure(provider: \"etsy\", status: 0, body: \"No "
                                           "readiness_state definitions. Set ETSY_READINESS_STATE_ID.\")");
    const QJsonObject madeToOrder{{"readiness_state_id", 2}, {"readiness_state", "made_to_order"}};
    const QJsonObject readyToShip{{"readiness_state_id", 1}, {"readiness_state", "ready_to_ship"}};
    // Rules shown by the cases. The shipping profile id comes from the first profile only, and a
    // string "777" is accepted while 1.5 is not. The readiness entry named exactly made_to_order
    // is preferred, and otherwise the first entry is used. Its id is read from readiness_state_id
    // before id.
    const struct {
        QJsonArray profiles;
        QJsonArray states;
        QString thrown;
        QString profileId;
        QString stateId;
    } cases[] = {
        {{QJsonObject{{"shipping_profile_id", "777"}}}, {readyToShip, madeToOrder}, {}, "777", "2"},
        {{QJsonObject{{"shipping_profile_id", 5}}}, {readyToShip}, {}, "5", "1"},
        {{QJsonObject{{"shipping_profile_id", 5}}}, {QJsonObject{{"id", 8}}}, {}, "5", "8"},
        {{QJsonObject{{"shipping_profile_id", 5}}},
         {QJsonObject{{"readiness_state_id", "12"}, {"id", "3"}}},
         {},
         "5",
         "12"},
        {{QJsonObject{{"shipping_profile_id", 5}}},
         {QJsonObject{{"readiness_state", "Made_To_Order"}, {"id", 4}},
          QJsonObject{{"readiness_state", "made_to_order"}}},
         noState,
         {},
         {}},
        {{QJsonObject{{"title", "x"}}, QJsonObject{{"shipping_profile_id", 6}}}, {madeToOrder}, noProfile, {}, {}},
        {{QJsonObject{{"shipping_profile_id", 1.5}}}, {madeToOrder}, noProfile, {}, {}},
        {{}, {madeToOrder}, noProfile, {}, {}},
        {{QJsonObject{{"shipping_profile_id", 5}}}, {}, noState, {}, {}},
    };
    add({.id1688 = QStringLiteral("P")});
    for (const auto &c : cases) {
        etsy.setShippingProfiles(c.profiles);
        etsy.setReadinessStates(c.states);
        etsy.clearRequests();
        db().runSQL("DELETE FROM platform_listings");
        const Outcome o = run();
        EXPECT_EQ(o.thrown, c.thrown);
        // A run that throws while resolving profiles must not have sent any creation.
        if (c.thrown.isEmpty()) {
            ASSERT_EQ(creates().size(), 1u);
            const Pairs params = decodeFormBody(creates()[0].body);
            EXPECT_TRUE(params.contains({"shipping_profile_id", c.profileId}));
            EXPECT_TRUE(params.contains({"readiness_state_id", c.stateId}));
        } else {
            EXPECT_TRUE(creates().empty());
        }
    }
}

TEST_F(EtsyDraft, TokenFileAndExpiredToken)
{
    add({.id1688 = QStringLiteral("P")});
    // Without the token file the run throws credentialMissing before any request reaches the fake
    // server.
    QFile::remove(tokenFile());
    EXPECT_EQ(run().thrown,
              QStringLiteral("credentialMissing(serviceName: \"Etsy OAuth tokens (run `task:auth login` in "
                             "etsy/, or place etsy-tokens.json at ~/Library/Application Support/Zadodeduv/)\")"));
    EXPECT_TRUE(etsy.requests().empty());

    // The shop id of the token file serves when the environment has none.
    const QByteArray file = R"({"access_token": "tok-1", "refresh_token": "ref-1", "shop_id": "42"})";
    writeTokens(file);
    // tok-1 now yields 401; the run only reports the failure and, as checked below, leaves the
    // file byte-for-byte unchanged.
    etsy.expireAccessToken(QStringLiteral("tok-1"));
    etsy.addRefreshToken(QStringLiteral("ref-1"));
    const Outcome expired = run();
    EXPECT_TRUE(expired.thrown.startsWith(
        QStringLiteral("externalAPIFailure(provider: \"etsy\", status: 401, body: \"{\\\"error\\\":")))
        << expired.thrown.toStdString();
    EXPECT_EQ(readFile(tokenFile()), file); // no refresh inside the program
    EXPECT_TRUE(creates().empty());

    // The outside sign-in tool refreshes and rewrites the file; the next run reads it anew.
    HttpRequest refresh;
    refresh.method = "POST";
    refresh.url = etsy.tokenUrl();
    refresh.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    refresh.body = "grant_type=refresh_token&client_id=key&refresh_token=ref-1";
    const HttpResponse answer = HttpClient::send(refresh);
    ASSERT_EQ(answer.status, 200);
    const QJsonObject issued = QJsonDocument::fromJson(answer.body).object();
    writeTokens(QJsonDocument(QJsonObject{{"access_token", issued.value("access_token")},
                                          {"refresh_token", issued.value("refresh_token")},
                                          {"shop_id", "42"}})
                    .toJson());
    const Outcome after = run();
    EXPECT_EQ(after.result.summary, QStringLiteral("Created 1 Etsy draft listings."));
    // The next run reads the rewritten file, so creation carries the newly issued access token.
    EXPECT_EQ(creates().back().header("authorization"), "Bearer " + issued.value("access_token").toString().toUtf8());
}

TEST_F(EtsyDraft, AStopEndsTheRunBeforeTheNextProduct)
{
    add({.id1688 = QStringLiteral("A")});
    add({.id1688 = QStringLiteral("B")});
    add({.id1688 = QStringLiteral("C")});
    std::stop_source stop;
    // The stop is requested at the "2/3" report. The second product is still drafted and recorded,
    // and the run throws before the third.
    const Outcome o = run({}, std::nullopt, &stop); // stops while the second product is drafted
    EXPECT_EQ(o.thrown, QStringLiteral("Cancelled"));
    EXPECT_EQ(scalar("SELECT count(*) FROM platform_listings"), QStringLiteral("2"));
    EXPECT_EQ(etsy.listings().size(), 2u);
}

// Two runs at once would both select the same products and draft each twice.
TEST_F(EtsyDraft, RunsAtTheSameTimeDraftEachProductOnce)
{
    for (int i = 0; i < 3; ++i)
        add({.id1688 = QStringLiteral("P%1").arg(i)});
    // A 30 ms service time per request keeps the two runs overlapping.
    etsy.setServiceTime(std::chrono::milliseconds(30));
    const EtsyDraftMacro macro({&db(), environmentOf(defaultEnvironment()), etsy.apiBase()});
    // One macro object serves both threads; together they must draft exactly the three products,
    // each once.
    auto runOnce = [&] { return macro.run({}, {}, {}).succeeded; };
    auto other = std::async(std::launch::async, runOnce);
    const qint64 drafted = runOnce() + other.get();
    EXPECT_EQ(drafted, 3);
    EXPECT_EQ(etsy.listings().size(), 3u);
}

TEST(EtsyDraftRules, TruncateCountsCharacters)
{
    // A ZWJ family sequence; the last case shows truncate counts each sequence as one character.
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    const struct {
        QString text;
        qsizetype max;
        QString expected;
    } cases[] = {
        {QString(140, 'a'), 140, QString(140, 'a')},
        {QString(150, 'a'), 140, QString(139, 'a') + QChar(0x2026)},
        {QString(138, 'a') + " b" + QString(10, 'c'), 140, QString(138, 'a') + QChar(0x2026)},
        {"  \n ring \t", 140, "ring"},
        {" \n ", 140, ""},
        {family.repeated(5), 3, family + family + QChar(0x2026)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EtsyDraftMacro::truncate(c.text, c.max), c.expected) << c.text.toStdString();
}

TEST(EtsyDraftRules, PriceIsSentInUnitsWithTwoDecimals)
{
    const struct {
        double usd;
        std::optional<qint64> cents;
        QString price;
    } cases[] = {
        {19.99, 1999, "19.99"},
        {12.5, 1250, "12.50"},
        {9.999, 1000, "10.00"},
        {0.004, 100, "1.00"},
        {0.0, 599, "5.99"},
        {-3, 599, "5.99"},
        {std::nan(""), 599, "5.99"},
        {INFINITY, 599, "5.99"},
        {1234567.891, 123456789, "1234567.89"},
        {92233720368547758.0, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(EtsyDraftMacro::usdToMinor(c.usd), c.cents) << c.usd;
        if (c.cents) {
            EXPECT_EQ(EtsyDraftMacro::priceText(*c.cents), c.price);
        }
    }
}

TEST(EtsyDraftRules, TagsComeFromAJsonArrayOfTexts)
{
    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty.append(QStringLiteral("tag%1").arg(i));
    const struct {
        QString json;
        QStringList tags;
    } cases[] = {
        {QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(twenty)).toJson()), twenty.mid(0, 13)},
        {R"(["", "  ring  ", "Ring", "ring"])", {"ring", "Ring", "ring"}},
        {R"(["a", 1, "b"])", {}},
        {R"({"a": "b"})", {}},
        {"not json", {}},
        {"[]", {}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EtsyDraftMacro::parseTagsJSON(c.json), c.tags) << c.json.toStdString();
}

} // namespace
