/*
 * Runs the brand pre-filter macro against a real database that the brand-safety fixture sets up.
 * Each test inserts brands, providers and discovered products, runs the macro, then compares each
 * product's stored status, skip reason and updated_at with the result's counts, summary, metrics
 * and progress lines. The checks run in a fixed order (brand, pattern, prior violation,
 * blacklisted shop), and the first one that hits decides a product's skip reason. Other tests
 * cover dry runs, argument parsing, cutting of hit texts, quoted input, cancellation and database
 * failures.
 */
#include "BrandSafetyFixture.h"

#include "core/Error.h"
#include "sourcing/Task1BBrandPrefilterMacro.h"

using namespace zd;
using zd::test::expectSameOutcome;
using zd::test::progressLines;
using zd::test::u8;

namespace {

// Every inserted product gets this updated_at. The expected rows compare against it, which shows
// that a skip leaves updated_at unchanged.
const QString kFixedTime = QStringLiteral("2024-01-01 00:00:00");

class PrefilterTest : public zd::test::BrandSafetyFixture {
protected:
    void SetUp() override
    {
        BrandSafetyFixture::SetUp();
        // The base SetUp must run first so that db exists. Each test then gets a fresh macro bound
        // to that database.
        macro = std::make_unique<Task1BBrandPrefilterMacro>(db.get());
    }

    // A discovered product; returns its id.
    qint64 addProduct(const QString &id1688, const std::optional<QString> &title, const QString &url = QString(),
                      const QString &status = QStringLiteral("discovered"), const QString &skipReason = QString())
    {
        // The INSERT is built by concatenation. Id, url and skip reason go through the fixture's
        // nullable helper, while title and status go through ZadodeduvDB::escape, so the quotes in
        // the test texts are stored as text.
        sql(QStringLiteral("INSERT INTO products (id_1688, title_zh, url, status, skip_reason, updated_at) VALUES (") +
            nullable(id1688) + QStringLiteral(", ") + ZadodeduvDB::escape(title) + QStringLiteral(", ") +
            nullable(url) + QStringLiteral(", ") + ZadodeduvDB::escape(status) + QStringLiteral(", ") +
            nullable(skipReason) + QStringLiteral(", ") + ZadodeduvDB::escape(kFixedTime) + QStringLiteral(")"));
        // The summary's pid= values refer to this row id, not to id_1688.
        return db->lastInsertRowID();
    }

    // Only blacklisted providers on platform 1688 with a non-empty id count. In the first test,
    // the taobao row, the trusted row and the NULL and empty ids leave blacklist=1.
    void addProvider(const QString &platformId, const QString &platform, const QString &trust)
    {
        sql(QStringLiteral("INSERT INTO providers (platform_id, platform, trust_level) VALUES (") +
            nullable(platformId) + QStringLiteral(", ") + ZadodeduvDB::escape(platform) + QStringLiteral(", ") +
            ZadodeduvDB::escape(trust) + QStringLiteral(")"));
    }

    // (status, skip_reason, updated_at) of a product.
    QStringList stored(qint64 id)
    {
        // The result is dereferenced without a check, so the id must exist. NULL columns become
        // the text NULL, so whole rows compare as plain string lists.
        const Row row = *db->queryFirst(
            QStringLiteral("SELECT status, skip_reason, updated_at FROM products WHERE id = ") + QString::number(id));
        return {row.string(QStringLiteral("status")).value_or(QStringLiteral("NULL")),
                row.string(QStringLiteral("skip_reason")).value_or(QStringLiteral("NULL")),
                row.string(QStringLiteral("updated_at")).value_or(QStringLiteral("NULL"))};
    }

    // This is the expected row of a skipped product: the reason is set, but updated_at stays at
    // kFixedTime.
    QStringList skipped(const QString &reason) { return {QStringLiteral("skipped"), reason, kFixedTime}; }
    // This is the expected row of a product that passed every check: still discovered, with no
    // reason.
    QStringList untouched() { return {QStringLiteral("discovered"), QStringLiteral("NULL"), kFixedTime}; }

    std::unique_ptr<Task1BBrandPrefilterMacro> macro;
};

// One product for each way out, plus the ones that show the order of the checks.
TEST_F(PrefilterTest, EachCheckSkipsWithItsReasonAndTheFirstCheckDecides)
{
    // The name, the Chinese name and the alias are the three terms counted as brands=3 in the
    // progress line.
    addBrand(QStringLiteral("Louis Vuitton"), u8("路易威登"), QStringLiteral("[\"lvmh\"]"));
    addBrand(QStringLiteral("Gucci"), u8("古驰"), {}, 0); // inactive: bans nothing
    // This is the only shop id that reaches the blacklist.
    addProvider(QStringLiteral("b2b-shop77"), QStringLiteral("1688"), QStringLiteral("blacklisted"));
    addProvider(QString(), QStringLiteral("1688"), QStringLiteral("blacklisted"));          // NULL id: ignored
    addProvider(QStringLiteral(""), QStringLiteral("1688"), QStringLiteral("blacklisted")); // empty id: matches nothing
    addProvider(QStringLiteral("taobao99"), QStringLiteral("taobao"), QStringLiteral("blacklisted"));
    addProvider(QStringLiteral("trusted1"), QStringLiteral("1688"), QStringLiteral("trusted"));
    // This product is already skipped for a violation. It is not selected again, but its id_1688
    // counts as one of the two violation records.
    addProduct(QStringLiteral("500"), u8("旧货"), {}, QStringLiteral("skipped"), QStringLiteral("Store violation"));

    // This product gets pid=2 because product 500 took row id 1. Its title holds the Chinese brand
    // name and a pattern keyword, and the brand check wins.
    const qint64 brand = addProduct(QStringLiteral("1"), u8("路易威登 正品 女包")); // brand beats pattern
    // The lowercase alias matches LVMH, so alias matching ignores case. The brand check also beats
    // the pattern keyword and the blacklisted shop in the URL.
    const qint64 alias = addProduct(QStringLiteral("2"), u8("LVMH集团 同款"), QStringLiteral("x/b2b-shop77"));
    // This title has only a pattern keyword. The skip reason names the label of that keyword's
    // group.
    const qint64 pattern = addProduct(QStringLiteral("3"), u8("新款 正品 T恤"));
    // Its URL holds the blacklisted shop, but the violation check comes first and finds the store
    // target inserted below.
    const qint64 violation =
        addProduct(QStringLiteral("4"), u8("纯棉T恤"), QStringLiteral("https://b2b-shop77.1688.com/"));
    // This product has no title. The shop id is found inside b2b-shop77x, so the match is a plain
    // substring match.
    const qint64 shop =
        addProduct(QStringLiteral("5"), std::nullopt, QStringLiteral("https://detail.1688.com/b2b-shop77x"));
    // This product passes. Gucci is inactive, taobao99 is blacklisted only on another platform,
    // trusted1 is not blacklisted, and its store target is listed, not violation.
    const qint64 clean =
        addProduct(QStringLiteral("6"), u8("古驰 风格 纯棉T恤"), QStringLiteral("https://a.com/taobao99/trusted1"));
    // This product passes because the shop match is case-sensitive: the upper-case host does not
    // hit.
    const qint64 shopCase = addProduct(QStringLiteral("7"), u8("帽子"), QStringLiteral("https://B2B-SHOP77.1688.com/"));
    // Only the status 'violation' makes a store target count as a violation record. The 'listed'
    // row adds nothing.
    sql(QStringLiteral("INSERT INTO product_store_targets (product_id, status) VALUES (") + QString::number(violation) +
        QStringLiteral(", 'violation'), (") + QString::number(clean) + QStringLiteral(", 'listed')"));

    const TaskResult result = run(*macro);

    EXPECT_EQ(stored(brand), skipped(QStringLiteral("Brand detected in title (re-check: Louis Vuitton)")));
    EXPECT_EQ(stored(alias), skipped(QStringLiteral("Brand detected in title (re-check: Louis Vuitton)")));
    EXPECT_EQ(stored(pattern),
              skipped(u8("Suspicious pattern: Title contains brand-adjacent keywords (同款/联名/合作款/授权/正品)")));
    EXPECT_EQ(stored(violation), skipped(QStringLiteral("Product 1688 ID found in prior violation records")));
    EXPECT_EQ(stored(shop), skipped(QStringLiteral("Product URL matches blacklisted provider shop: b2b-shop77")));
    EXPECT_EQ(stored(clean), untouched());
    EXPECT_EQ(stored(shopCase), untouched());

    // Passed products count as succeeded and skipped ones as failed: 2 passed, and 2 + 1 + 1 + 1 =
    // 5 were skipped.
    EXPECT_EQ(result.succeeded, 2);
    EXPECT_EQ(result.failed, 5);
    // The summary lists the hits of each kind with row ids, joined by ' | '. The dry-run test
    // shows that a kind with no hits gets no section.
    EXPECT_EQ(result.summary,
              u8("Pre-filter complete: brand=2, pattern=1, violation=1, provider=1, passed=2."
                 " Brand hits: pid=2 hit='Louis Vuitton' title='路易威登 正品 女包' | pid=3 hit='Louis Vuitton' "
                 "title='LVMH集团 同款' Pattern hits: pid=4 pattern='Title contains brand-adjacent keywords "
                 "(同款/联名/合作款/授权/正品)' title='新款 正品 T恤' Violation hits: pid=5 id_1688=4"
                 " Provider hits: pid=6 shop=b2b-shop77"));
    // The metrics repeat the counts as qlonglong and hold the same hit texts joined by ' || '.
    // dry_run is false when it was not asked for.
    const QVariantMap expected{
        {QStringLiteral("brand_blocked"), qlonglong(2)},
        {QStringLiteral("pattern_blocked"), qlonglong(1)},
        {QStringLiteral("violation_blocked"), qlonglong(1)},
        {QStringLiteral("provider_blocked"), qlonglong(1)},
        {QStringLiteral("passed"), qlonglong(2)},
        {QStringLiteral("dry_run"), false},
        {QStringLiteral("first_brand_hits"),
         u8("pid=2 hit='Louis Vuitton' title='路易威登 正品 女包' || pid=3 hit='Louis Vuitton' title='LVMH集团 同款'")},
        {QStringLiteral("first_pattern_hits"), u8("pid=4 pattern='Title contains brand-adjacent keywords "
                                                  "(同款/联名/合作款/授权/正品)' title='新款 正品 T恤'")},
        {QStringLiteral("first_violation_hits"), QStringLiteral("pid=5 id_1688=4")},
        {QStringLiteral("first_provider_hits"), QStringLiteral("pid=6 shop=b2b-shop77")},
    };
    EXPECT_EQ(result.metrics, expected);
    // Brands: 3 terms of the active row; shops: b2b-shop77 (the empty id is dropped); violations:
    // the earlier violation skip and the store target.
    EXPECT_EQ(progress.at(1).message,
              QStringLiteral("Checking 7 discovered products (brands=3, blacklist=1, violations=2)"));

    // The next run finds the violation through this run's own skip even without the store
    // target; brand, pattern and shop skips add nothing, and skipped products are not selected
    // again.
    sql(QStringLiteral("DELETE FROM product_store_targets"));
    run(*macro);
    // Progress lines read current,total,message. Only the two products that passed are still
    // discovered. violations=2 now comes from product 500's skip and this run's skip of id_1688 4,
    // because the store target is gone.
    EXPECT_EQ(progressLines(progress),
              QStringList({u8("0,0,Loading brand_list…"),
                           QStringLiteral("0,2,Checking 2 discovered products (brands=3, blacklist=1, violations=2)"),
                           QStringLiteral("2,2,Checked 2/2")}));
}

TEST_F(PrefilterTest, DryRunWritesNothingAndReportsWhatARealRunWould)
{
    addBrand(QStringLiteral("Chanel"), u8("香奈儿"));
    addProvider(QStringLiteral("shop1"), QStringLiteral("1688"), QStringLiteral("blacklisted"));
    addProduct(QStringLiteral("1"), u8("香奈儿 项链"));
    addProduct(QStringLiteral("2"), u8("外贸尾单 裙子"));
    addProduct(QStringLiteral("3"), u8("裙子"), QStringLiteral("https://shop1.1688.com"));
    addProduct(QStringLiteral("4"), u8("裙子"));
    // The snapshot is taken before either run, so the dry run can be shown to change nothing.
    const auto before = snapshot();

    const TaskResult dry = run(*macro, {{QStringLiteral("dry_run"), true}});
    EXPECT_EQ(snapshot(), before);
    // violation=0 gets no Violation hits section. The plain skirt title with no shop in its URL
    // passes.
    EXPECT_EQ(dry.summary,
              u8("Dry run — would have blocked: brand=1, pattern=1, violation=0, provider=1, passed=1."
                 " No DB writes. Brand hits: pid=1 hit='Chanel' title='香奈儿 项链' Pattern hits: pid=2 "
                 "pattern='Title contains luxury/counterfeit keywords (大牌/原单/外贸尾单)' title='外贸尾单 裙子'"
                 " Provider hits: pid=3 shop=shop1"));

    // The live run writes to the database. Its counts and hits are expected to match what the dry
    // run reported.
    const TaskResult live = run(*macro);
    EXPECT_NE(snapshot(), before);
    expectSameOutcome(dry, live);
}

TEST_F(PrefilterTest, NothingDiscovered)
{
    // Only products with status discovered are selected. A detail_scraped product gives zero
    // products and no Checked line.
    addProduct(QStringLiteral("1"), u8("裙子"), {}, QStringLiteral("detail_scraped"));
    const TaskResult result = run(*macro);
    EXPECT_EQ(
        progressLines(progress),
        QStringList({u8("0,0,Loading brand_list…"),
                     QStringLiteral("0,0,Checking 0 discovered products (brands=0, blacklist=0, violations=0)")}));
    EXPECT_EQ(result.succeeded, 0);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.summary, QStringLiteral("No discovered products to pre-filter."));
    EXPECT_TRUE(result.metrics.isEmpty());
}

// A caller may pass no progress callback at all.
TEST_F(PrefilterTest, RunsWithoutAProgressCallback)
{
    const qint64 pattern = addProduct(QStringLiteral("3"), u8("新款 正品 T恤"));
    // A default-constructed TaskProgressFn stands for no callback. The skip is still written.
    const TaskResult result = macro->run({}, TaskProgressFn(), {});
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(stored(pattern).first(), QStringLiteral("skipped"));
}

TEST_F(PrefilterTest, KeepsFiveHitsAndReportsEveryTenthRow)
{
    addBrand(QStringLiteral("Hermes"), u8("爱马仕"));
    // Products 1 to 7 carry the brand, and products 8 to 23 pass.
    for (int i = 1; i <= 23; ++i)
        addProduct(QString::number(i), i <= 7 ? u8("爱马仕 丝巾 ") + QString::number(i) : u8("丝巾"));

    const TaskResult result = run(*macro);

    // Only the first five hits go into the texts, while brand_blocked still counts all seven.
    QStringList hits;
    for (int i = 1; i <= 5; ++i)
        hits << QStringLiteral("pid=%1 hit='Hermes' title='").arg(i) + u8("爱马仕 丝巾 ") + QString::number(i) +
                    QLatin1Char('\'');
    EXPECT_EQ(result.metrics.value(QStringLiteral("brand_blocked")), QVariant(qlonglong(7)));
    EXPECT_EQ(result.metrics.value(QStringLiteral("first_brand_hits")).toString(), hits.join(QStringLiteral(" || ")));
    EXPECT_EQ(result.summary,
              QStringLiteral("Pre-filter complete: brand=7, pattern=0, violation=0, provider=0, passed=16."
                             " Brand hits: ") +
                  hits.join(QStringLiteral(" | ")));
    // After the two opening lines, progress is reported at every tenth product and once more at
    // the last one: 10, 20, 23.
    EXPECT_EQ(progressLines(progress).mid(2),
              QStringList({QStringLiteral("10,23,Checked 10/23"), QStringLiteral("20,23,Checked 20/23"),
                           QStringLiteral("23,23,Checked 23/23")}));
}

TEST_F(PrefilterTest, HitTextsCutTitlesAtFortyCharacters)
{
    // This brand has no Chinese name. The lowercase dior in the title still hits.
    addBrand(QStringLiteral("Dior"));
    // 45 user-perceived characters, one of them an emoji made of several code points.
    const QString title = QStringLiteral("dior ") + QString(34, QChar(u'a')) + u8("👍🏽") + QStringLiteral("bbbbb");
    addProduct(QStringLiteral("1"), title);
    const TaskResult result = run(*macro);
    // "dior " is 5 characters and the a's add 34, giving 39. The emoji counts as one character,
    // which makes 40, so the cut drops the five b's. The limit counts user-perceived characters,
    // not UTF-16 units.
    EXPECT_EQ(result.metrics.value(QStringLiteral("first_brand_hits")).toString(),
              QStringLiteral("pid=1 hit='Dior' title='dior ") + QString(34, QChar(u'a')) + u8("👍🏽") +
                  QLatin1Char('\''));
}

TEST_F(PrefilterTest, HostileTextsAreStoredAsTextAndEveryTableSurvives)
{
    // The apostrophe in the brand name must survive the query, and the brand matches the lowercase
    // title.
    addBrand(QStringLiteral("O'Neill"));
    addProvider(QStringLiteral("'; DELETE FROM providers;--"), QStringLiteral("1688"), QStringLiteral("blacklisted"));
    // The table list is taken after brands and providers are added and before the products with
    // quoted titles.
    const QStringList tables = tableNames();
    const qint64 blocked = addProduct(QStringLiteral("1"), QStringLiteral("o'neill'); DROP TABLE products;--"));
    const qint64 passed = addProduct(QStringLiteral("2"), QStringLiteral("x\"'); DROP TABLE brand_list;--"));
    const qint64 shop =
        addProduct(QStringLiteral("3"), QStringLiteral("ok"), QStringLiteral("u/'; DELETE FROM providers;--"));

    const TaskResult result = run(*macro);

    // Every table, including products and brand_list named in the titles, is still there, and
    // providers keeps its single row.
    EXPECT_EQ(tableNames(), tables);
    EXPECT_EQ(stored(blocked), skipped(QStringLiteral("Brand detected in title (re-check: O'Neill)")));
    // This title holds no brand term, so the product passes.
    EXPECT_EQ(stored(passed), untouched());
    EXPECT_EQ(stored(shop),
              skipped(QStringLiteral("Product URL matches blacklisted provider shop: '; DELETE FROM providers;--")));
    EXPECT_EQ(result.succeeded, 1);
    EXPECT_EQ(result.failed, 2);
    EXPECT_EQ(db->query(QStringLiteral("SELECT * FROM providers")).size(), 1u);
}

TEST_F(PrefilterTest, ArgumentsLimitAndDryRun)
{
    // The 25 clean titles pass every check, so succeeded equals the number of products checked.
    // Nothing is skipped, so every case sees all 25 again.
    for (int i = 1; i <= 25; ++i)
        addProduct(QString::number(i), QStringLiteral("clean"));
    // Each case gives the limit, the dry_run value, the expected count of checked products and the
    // expected dry flag. An invalid QVariant means the key is left out of the arguments.
    const struct {
        QVariant limit; // invalid: not given
        QVariant dryRun;
        qint64 checked;
        bool dry;
    } cases[] = {
        {QVariant(), QVariant(), 25, false},
        {qlonglong(0), QStringLiteral("TRUE"), 1, true},
        {qlonglong(-5), QStringLiteral("True"), 1, true},
        {QStringLiteral("0"), true, 1, true},
        {QStringLiteral("+20"), false, 20, false},
        {QStringLiteral("abc"), qlonglong(1), 25, false},
        {QStringLiteral(""), QStringLiteral("yes"), 25, false},
        {2.5, QVariant(), 25, false},
    };
    // Worked values: a limit of 0, -5 or the text 0 still checks 1 product, and +20 checks 20,
    // while abc, an empty text and 2.5 mean no limit. Of these dry_run values, true, TRUE and True
    // switch it on, while false, 1 and yes do not.
    for (const auto &c : cases) {
        QVariantMap args;
        if (c.limit.isValid())
            args.insert(QStringLiteral("limit"), c.limit);
        if (c.dryRun.isValid())
            args.insert(QStringLiteral("dry_run"), c.dryRun);
        const TaskResult result = run(*macro, args);
        // The streamed text names the case that failed.
        EXPECT_EQ(result.succeeded, c.checked) << c.limit.toString().toStdString();
        EXPECT_EQ(result.metrics.value(QStringLiteral("dry_run")), QVariant(c.dry))
            << c.dryRun.toString().toStdString();
    }
}

TEST_F(PrefilterTest, CancelledBetweenProductsKeepsEarlierSkips)
{
    addBrand(QStringLiteral("Prada"));
    for (int i = 1; i <= 12; ++i)
        addProduct(QString::number(i), QStringLiteral("prada bag"));
    std::stop_source stop;
    // The stop is requested when product 10 is reported. The macro raises Cancelled before the
    // 11th product, and the ten skips already written stay.
    const auto collect = [&](const TaskProgress &p) {
        if (p.current == 10)
            stop.request_stop();
    };
    EXPECT_THROW(macro->run({}, collect, stop.get_token()), Cancelled);
    EXPECT_EQ(db->queryFirst(QStringLiteral("SELECT count(*) AS n FROM products WHERE status = 'skipped'"))
                  ->intValue(QStringLiteral("n")),
              10);
}

TEST_F(PrefilterTest, StoreFailures)
{
    addBrand(QStringLiteral("Fendi"));
    const qint64 first = addProduct(QStringLiteral("1"), QStringLiteral("fendi"));
    const qint64 second = addProduct(QStringLiteral("2"), QStringLiteral("fendi too"));

    // Without violation records the run goes on and the other checks still fire.
    sql(QStringLiteral("DROP TABLE product_store_targets"));
    // This is a dry run, so both products stay discovered for the next step. The missing table
    // only gives violations=0.
    run(*macro, {{QStringLiteral("dry_run"), true}});
    EXPECT_EQ(progress.at(1).message,
              QStringLiteral("Checking 2 discovered products (brands=1, blacklist=0, violations=0)"));

    // A failing skip ends the run; the skips before it stay.
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON products WHEN NEW.id = ") + QString::number(second) +
        QStringLiteral(" BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The trigger aborts the update of the second product only. The run throws Error, and the
    // first product's skip is kept.
    EXPECT_THROW(run(*macro), Error);
    EXPECT_EQ(stored(first), skipped(QStringLiteral("Brand detected in title (re-check: Fendi)")));
    EXPECT_EQ(stored(second), untouched());

    // Without a brand list the run stops before it writes anything.
    sql(QStringLiteral("DROP TRIGGER refuse"));
    // With brand_list gone, the run throws while loading, before any product is checked.
    sql(QStringLiteral("DROP TABLE brand_list"));
    EXPECT_THROW(run(*macro), Error);
    EXPECT_EQ(stored(second), untouched());
}

} // namespace
