/*
 * Tests Task8BAutoVerifyMacro. It picks products in status images_checked that have a products_raw
 * row and no authorized_products row. It grades each product by title brand, price against a
 * per-category ceiling and the specs brand, then writes an authorized_products row for each
 * product that passes. The AutoVerifyTest fixture inserts products through add() and reads the
 * results back through authorisation() and authorisedCount(). AutoVerifyDecision runs one product
 * per DecisionCase and checks the summary, metrics and stored JSON. The other tests cover runs
 * over many products, dry runs, platform choice, selection arguments, cancellation, store errors
 * and the two static specs helpers.
 */
#include "BrandSafetyFixture.h"

#include "core/Error.h"
#include "core/brands/BannedBrandTerms.h"
#include "sourcing/Task8BAutoVerifyMacro.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace zd;
using zd::test::expectSameOutcome;
using zd::test::progressLines;
using zd::test::u8;

namespace {

// The brand term registered next to "Louis Vuitton" in SetUp, so any title holding it fails the
// brand check.
const QString kBanned = u8("路易威登 同款包");
const QString kClean = u8("纯棉T恤");
// The authorized_platforms text stored when neither a provider's list nor the source type supplies
// one, as PlatformsFromProviderOrSourceType shows.
const QString kDefaultPlatforms = QStringLiteral("[\"aliexpress\",\"ebay\",\"etsy\"]");

// The defaults describe a clean Kitchen product priced 50 in status images_checked with a raw row,
// which the macro selects and authorises after the full checks.
struct Product {
    QString title = kClean;
    QString category = QStringLiteral("Kitchen");
    QString sourceType;
    // Pasted into the INSERT unescaped, so a case can pass NULL, quoted text such as 'nan', or
    // 1e999 to test unreadable and non-finite prices.
    QString priceSql = QStringLiteral("50.0"); // an SQL literal for products_raw.price_cny
    std::optional<QString> specs;
    std::optional<qint64> providerId;
    // A value starting with "datetime(" is pasted in as SQL so that it is relative to now; any
    // other value is escaped as text.
    QString createdAt; // empty: a fixed time in order of insertion
    QString status = QStringLiteral("images_checked");
    // False skips the products_raw insert, which keeps the product out of the pending set.
    bool raw = true;
};

class AutoVerifyTest : public zd::test::BrandSafetyFixture {
protected:
    void SetUp() override
    {
        BrandSafetyFixture::SetUp();
        // Built after the base SetUp because the macro needs the fixture's database.
        macro = std::make_unique<Task8BAutoVerifyMacro>(db.get());
        addBrand(QStringLiteral("Louis Vuitton"), u8("路易威登"));
    }

    // Inserts the product and its raw row; returns its id.
    qint64 add(const Product &p)
    {
        // Incremented before orderedTime() is read, so the first product gets minute 1 and later
        // products get later times.
        ++inserted;
        // The escaped value is computed even for a datetime expression, and the next two lines
        // then replace it with the raw expression.
        QString created = ZadodeduvDB::escape(p.createdAt.isEmpty() ? orderedTime() : p.createdAt);
        if (p.createdAt.startsWith(QLatin1String("datetime(")))
            created = p.createdAt; // an SQL expression of the test's own
        // Every text value goes through ZadodeduvDB::escape, so the hostile titles and categories
        // in the decision cases reach the table unchanged.
        const qint64 id = db->insertReturningRowID(
            QStringLiteral("INSERT INTO products (title_zh, category, source_type, status, provider_id, created_at) "
                           "VALUES (") +
            ZadodeduvDB::escape(p.title) + QStringLiteral(", ") + ZadodeduvDB::escape(p.category) +
            QStringLiteral(", ") +
            (p.sourceType.isEmpty() ? QStringLiteral("NULL") : ZadodeduvDB::escape(p.sourceType)) +
            QStringLiteral(", ") + ZadodeduvDB::escape(p.status) + QStringLiteral(", ") +
            ZadodeduvDB::escape(p.providerId) + QStringLiteral(", ") + created + QStringLiteral(")"));
        // The raw row carries the price and specs that the macro grades.
        if (p.raw)
            sql(QStringLiteral("INSERT INTO products_raw (product_id, price_cny, specifications_zh) VALUES (") +
                QString::number(id) + QStringLiteral(", ") + p.priceSql + QStringLiteral(", ") +
                ZadodeduvDB::escape(p.specs) + QStringLiteral(")"));
        return id;
    }

    // A distinct creation time per product, increasing in order of insertion.
    QString orderedTime() const
    {
        // Splits the insert count into hours and minutes with zero padding, so 75 gives 01:15:00;
        // equal-width strings keep text order the same as time order.
        return QStringLiteral("2024-01-01 %1:%2:00")
            .arg(inserted / 60, 2, 10, QLatin1Char('0'))
            .arg(inserted % 60, 2, 10, QLatin1Char('0'));
    }

    // Inserts a provider whose target_platforms holds the given text, which the macro may copy
    // into authorized_platforms.
    qint64 addProvider(const std::optional<QString> &targetPlatforms)
    {
        return db->insertReturningRowID(QStringLiteral("INSERT INTO providers (platform, target_platforms) VALUES "
                                                       "('1688', ") +
                                        ZadodeduvDB::escape(targetPlatforms) + QStringLiteral(")"));
    }

    // Returns nothing when the product has no authorized_products row, active or not.
    std::optional<Row> authorisation(qint64 id)
    {
        return db->queryFirst(QStringLiteral("SELECT * FROM authorized_products WHERE product_id = ") +
                              QString::number(id));
    }

    qint64 authorisedCount()
    {
        // The dereference is sound because count(*) always returns one row.
        return *db->queryFirst(QStringLiteral("SELECT count(*) AS n FROM authorized_products"))
                    ->intValue(QStringLiteral("n"));
    }

    // Counts add() calls and feeds orderedTime().
    int inserted = 0;
    // Created afresh in each SetUp, so no state carries from one test to the next.
    std::unique_ptr<Task8BAutoVerifyMacro> macro;
};

// ---- The decision tree, one product per case ----------------------------------------------

enum class Outcome { Authorised, Warned, Failed };

// One expected outcome for a single product. Failed cases check only the summary and metrics; the
// other cases also check the stored row and its auto_check_results JSON.
struct DecisionCase {
    const char *name;
    Product product;
    Outcome outcome;
    QString note;        // the stored note, or the failure note
    // Chooses the summary label and the metrics key first_<kind>_failures; it is left empty for
    // authorised cases.
    QString failureKind; // brand, price, specs, mixed
    QString brandCheck = QStringLiteral("pass");
    QString priceCheck = QStringLiteral("pass");
    // When true, auto_check_results holds eight keys, three of them "skipped"; when false, it
    // holds only the five common keys.
    bool fullChecks = false; // the three skipped checks are recorded
    // The expected price_cny JSON value; an empty QJsonValue means the price is stored as null.
    QJsonValue priceJson;
    QString platforms = kDefaultPlatforms;
    // Lets gtest print the case name in place of a byte dump when a parameter is reported.
    friend void PrintTo(const DecisionCase &c, std::ostream *os) { *os << c.name; }
};

// Builds a Product with the given title, category, price SQL, specs and source type; every other
// field keeps its default.
Product product(QString title, QString category, QString priceSql, std::optional<QString> specs = std::nullopt,
                QString sourceType = QString())
{
    Product p;
    p.title = std::move(title);
    p.category = std::move(category);
    p.priceSql = std::move(priceSql);
    p.specs = std::move(specs);
    p.sourceType = std::move(sourceType);
    return p;
}

class AutoVerifyDecision : public AutoVerifyTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(AutoVerifyDecision, StoresTheAuthorisationOrCountsTheFailure)
{
    const DecisionCase &c = GetParam();
    const QStringList tables = tableNames();
    const qint64 id = add(c.product);
    // The expected notes embed pid=1, so the product must be the first row inserted.
    ASSERT_EQ(id, 1);

    const TaskResult result = run(*macro);
    // A run must neither create nor drop tables.
    EXPECT_EQ(tableNames(), tables);
    const std::optional<Row> row = authorisation(id);

    if (c.outcome == Outcome::Failed) {
        EXPECT_FALSE(row.has_value());
        static const QMap<QString, QString> labels{
            {QStringLiteral("brand"), QStringLiteral(" Brand failures: ")},
            {QStringLiteral("price"), QStringLiteral(" Price-ceiling failures: ")},
            {QStringLiteral("specs"), QStringLiteral(" Specs-brand failures: ")},
            {QStringLiteral("mixed"), QStringLiteral(" Multi-check failures: ")}};
        // A single failure gives a summary of counts followed by the label for the kind and that
        // product's note.
        EXPECT_EQ(result.summary, QStringLiteral("LIVE: 0 authorized (0 with warnings), 1 failed out of 1.") +
                                      labels[c.failureKind] + c.note);
        EXPECT_EQ(
            result.metrics.value(QStringLiteral("first_") + c.failureKind + QStringLiteral("_failures")).toString(),
            c.note);
        EXPECT_EQ(result.succeeded, 0);
        EXPECT_EQ(result.failed, 1);
        return;
    }

    const bool warned = c.outcome == Outcome::Warned;
    // The bool formats as 0 or 1 in the warnings count.
    EXPECT_EQ(result.summary, QStringLiteral("LIVE: 1 authorized (%1 with warnings), 0 failed out of 1.").arg(warned));
    EXPECT_EQ(result.metrics.value(QStringLiteral("warned")), QVariant(qlonglong(warned)));
    EXPECT_EQ(result.succeeded, 1);
    EXPECT_EQ(result.failed, 0);
    ASSERT_TRUE(row.has_value());
    // Reads a column as an optional string, so an SQL NULL shows up as no value.
    const auto col = [&](const char *name) { return row->string(QString::fromLatin1(name)); };
    EXPECT_EQ(col("notes"), c.note);
    EXPECT_EQ(col("authorization_type"), QStringLiteral("not_branded"));
    EXPECT_EQ(col("authorized_platforms"), c.platforms);
    EXPECT_EQ(col("confirmed_by"), QStringLiteral("task8b-auto-verify"));
    EXPECT_EQ(col("confidence"), QStringLiteral("auto_verified"));
    EXPECT_EQ(col("active"), QStringLiteral("1"));
    EXPECT_TRUE(col("confirmed_at").has_value());
    EXPECT_TRUE(col("authorized_at").has_value());
    // These columns are left NULL when the macro authorises a product.
    for (const char *empty : {"provider_id", "seller_confirmation", "authorization_doc_url", "expires_at"})
        EXPECT_FALSE(col(empty).has_value()) << empty;

    const QJsonObject results = QJsonDocument::fromJson(col("auto_check_results")->toUtf8()).object();
    EXPECT_EQ(results.value(QStringLiteral("brand_list_check")).toString(), c.brandCheck);
    EXPECT_EQ(results.value(QStringLiteral("price_check")).toString(), c.priceCheck);
    EXPECT_EQ(results.value(QStringLiteral("category")).toString(), c.product.category);
    EXPECT_EQ(results.value(QStringLiteral("price_cny")), c.priceJson);
    // checked_at must be a UTC timestamp in seconds with a trailing Z.
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    EXPECT_TRUE(iso.match(results.value(QStringLiteral("checked_at")).toString()).hasMatch());
    QStringList skipped;
    // Collects the keys of checks recorded as skipped; sorting them makes the comparison
    // independent of key order.
    for (auto it = results.begin(); it != results.end(); ++it) {
        if (it.value() == QJsonValue(QStringLiteral("skipped")))
            skipped << it.key();
    }
    skipped.sort();
    EXPECT_EQ(skipped, c.fullChecks
                           ? QStringList({QStringLiteral("cross_platform_check"), QStringLiteral("image_logo_check"),
                                          QStringLiteral("seller_profile_check")})
                           : QStringList());
    // The five keys are brand_list_check, price_check, category, price_cny and checked_at, plus
    // the three skipped checks on the full track.
    EXPECT_EQ(results.size(), c.fullChecks ? 8 : 5);
}

// A specs brand that checkSpecsBrand grades as a pass, as the SpecsBrandResult cases show.
const QString kNoBrandSpecs = u8("{\"品牌\":\"无品牌\"}");
const QString kKitchen = QStringLiteral("Kitchen");

// Authorised on a fast track: both results pass and no check is recorded as skipped.
DecisionCase fastTrack(const char *name, Product p, QString note, QJsonValue price,
                       QString platforms = kDefaultPlatforms)
{
    // An authorised case with no failure kind and no skipped checks recorded.
    return {name,
            std::move(p),
            Outcome::Authorised,
            std::move(note),
            {},
            QStringLiteral("pass"),
            QStringLiteral("pass"),
            false,
            std::move(price),
            std::move(platforms)};
}

// Authorised after the full checks, with or without a price warning.
DecisionCase verified(const char *name, Product p, QString note, double price, bool warned = false)
{
    // The price check is "warn" only for a warned case; the double becomes the expected price_cny
    // JSON number.
    return {name, std::move(p),           warned ? Outcome::Warned : Outcome::Authorised,           std::move(note),
            {},   QStringLiteral("pass"), warned ? QStringLiteral("warn") : QStringLiteral("pass"), true,
            price};
}

DecisionCase failure(const char *name, Product p, QString kind, QString note)
{
    // The check fields keep their defaults because a failed case stores no row to compare them
    // with.
    return {name, std::move(p), Outcome::Failed, std::move(note), std::move(kind)};
}

// brand_safe_discovery passes without any checks, even with a banned title. manual_seller waives
// price and specs but not the title. A price up to 15 takes the fast track, and 15 itself still
// counts as ultra-low. A NULL or unreadable price reads as 0. A safe category or safe word skips
// the price check but not the brand check. In Kitchen, with ceiling 80, a price of 100 warns and
// 121 fails. A specs brand that is merely unlisted does not warn. Non-finite prices fail the price
// check unless the category is safe.
INSTANTIATE_TEST_SUITE_P(
    Tracks, AutoVerifyDecision,
    ::testing::Values(
        fastTrack("DiscoveryPassesUnchecked",
                  product(kBanned, QStringLiteral("Handbags"), QStringLiteral("9999.0"), std::nullopt,
                          QStringLiteral("brand_safe_discovery")),
                  u8("Phase 1 brand-safe category — instant pass"), 9999.0),
        fastTrack("ManualSellerWaivesPriceAndSpecs",
                  product(kClean, QStringLiteral("Handbags"), QStringLiteral("9999.0"),
                          u8("{\"品牌\":\"Louis Vuitton\"}"), QStringLiteral("manual_seller")),
                  u8("Manual seller product — price ceiling waived, title brand-clean"), 9999.0,
                  QStringLiteral("[\"amazon\"]")),
        failure("ManualSellerBannedTitle",
                product(kBanned, QStringLiteral("Handbags"), QStringLiteral("9999.0"), std::nullopt,
                        QStringLiteral("manual_seller")),
                QStringLiteral("brand"), u8("pid=1 cat=Handbags title='路易威登 同款包'")),
        fastTrack("UltraLowAtFifteen", product(kClean, QStringLiteral("Handbags"), QStringLiteral("15")),
                  u8("Fast-track: Ultra-low price ¥15.0 < ¥15.0"), 15.0),
        fastTrack("NullPriceIsZero", product(kClean, QStringLiteral("Handbags"), QStringLiteral("NULL")),
                  u8("Fast-track: Ultra-low price ¥0.0 < ¥15.0"), 0.0),
        fastTrack("UnreadablePriceIsZero", product(kClean, QStringLiteral("Handbags"), QStringLiteral("'about 30'")),
                  u8("Fast-track: Ultra-low price ¥0.0 < ¥15.0"), 0.0),
        verified("JustAboveFifteenTakesFullChecks", product(kClean, kKitchen, QStringLiteral("15.01")),
                 u8("Auto-verified: price ¥15.01 < ceiling ¥80.0 for Kitchen"), 15.01),
        fastTrack("SafeCategoryIgnoresPrice", product(kClean, QStringLiteral("Phone Cases"), QStringLiteral("500")),
                  QStringLiteral("Fast-track: Inherently safe category"), 500.0),
        fastTrack("SafeWordInTitle", product(u8("钥匙扣 Keychain"), QStringLiteral("Handbags"), QStringLiteral("900")),
                  QStringLiteral("Fast-track: Inherently safe category"), 900.0),
        failure("SafeCategoryWithBannedTitle", product(kBanned, QStringLiteral("Phone Cases"), QStringLiteral("500")),
                QStringLiteral("mixed"), u8("pid=1 cat=Phone Cases price=¥500.0 brand=fail price=fail specs=pass")),
        verified("AtTheCeiling", product(kClean, kKitchen, QStringLiteral("80"), kNoBrandSpecs),
                 u8("Auto-verified: price ¥80.0 < ceiling ¥80.0 for Kitchen"), 80.0),
        verified("AboveTheCeilingWarns", product(kClean, kKitchen, QStringLiteral("100"), kNoBrandSpecs),
                 u8("Auto-verified with warnings: price ¥100.0, specs_brand=\"无品牌\""), 100.0, true),
        verified("WarningWithoutSpecsBrand", product(kClean, kKitchen, QStringLiteral("100")),
                 u8("Auto-verified with warnings: price ¥100.0, specs_brand=\"none\""), 100.0, true),
        failure("AboveOneAndAHalfCeilingsFails", product(kClean, kKitchen, QStringLiteral("121")),
                QStringLiteral("price"), u8("pid=1 cat=Kitchen price=¥121.0 ceiling=¥80.0")),
        verified("UnlistedSpecsBrandIsNoWarning",
                 product(kClean, kKitchen, QStringLiteral("50"), QStringLiteral("{\"brand\":\"Acme\"}")),
                 u8("Auto-verified: price ¥50.0 < ceiling ¥80.0 for Kitchen"), 50.0),
        failure(
            "LaterSpecsEntryNamesBannedBrand",
            product(kClean, kKitchen, QStringLiteral("50"),
                    u8("[{\"name\":\"品牌\",\"value\":\"\"},{\"key\":\"Brand\",\"value\":\"Louis Vuitton Paris\"}]")),
            QStringLiteral("specs"), u8("pid=1 cat=Kitchen price=¥50.0 specs='Louis Vuitton Paris'")),
        failure("TitleAndSpecsFailTogether",
                product(kBanned, kKitchen, QStringLiteral("50"), u8("{\"品牌\":\"路易威登\"}")),
                QStringLiteral("mixed"), u8("pid=1 cat=Kitchen price=¥50.0 brand=fail price=pass specs=fail")),
        failure("TitleFailsAlone", product(kBanned, kKitchen, QStringLiteral("50")), QStringLiteral("brand"),
                u8("pid=1 cat=Kitchen price=¥50.0 title='路易威登 同款包'")),
        // Prices that are no finite number are never ultra-low and always fail their grade.
        failure("NaNPrice", product(kClean, kKitchen, QStringLiteral("'nan'")), QStringLiteral("price"),
                u8("pid=1 cat=Kitchen price=¥nan ceiling=¥80.0")),
        failure("MinusInfinityIsNotCheap", product(kClean, kKitchen, QStringLiteral("'-Inf'")), QStringLiteral("price"),
                u8("pid=1 cat=Kitchen price=¥-inf ceiling=¥80.0")),
        failure("OverflowedPrice", product(kClean, QStringLiteral("Watches"), QStringLiteral("1e999")),
                QStringLiteral("price"), u8("pid=1 cat=Watches price=¥inf ceiling=¥150.0")),
        fastTrack("NonFinitePriceInSafeCategory",
                  product(kClean, QStringLiteral("Phone Cases"), QStringLiteral("'-inf'")),
                  QStringLiteral("Fast-track: Inherently safe category"), QJsonValue()),
        verified("HostileTitleAndCategory",
                 product(QStringLiteral("x'); DROP TABLE authorized_products;--"), QStringLiteral("Kid's \"toys\""),
                         QStringLiteral("50")),
                 u8("Auto-verified: price ¥50.0 < ceiling ¥80.0 for Kid's \"toys\""), 50.0),
        failure("HostileBannedTitle",
                product(QStringLiteral("LOUIS VUITTON'); DROP TABLE products;--"), kKitchen, QStringLiteral("50")),
                QStringLiteral("brand"),
                u8("pid=1 cat=Kitchen price=¥50.0 title='LOUIS VUITTON'); DROP TABLE products;--'"))));

// ---- Runs over several products ------------------------------------------------------------

TEST_F(AutoVerifyTest, NothingPending)
{
    // No raw row, so the product is not selected.
    Product noRaw;
    noRaw.raw = false; // products without a raw row are not selected
    add(noRaw);
    Product scraped;
    // A status other than images_checked is not selected either.
    scraped.status = QStringLiteral("detail_scraped");
    add(scraped);
    const TaskResult result = run(*macro);
    // Each progress line is current, total and message; with nothing found, only the two opening
    // reports appear.
    EXPECT_EQ(progressLines(progress),
              QStringList({u8("0,0,Loading brand_list cache…"), QStringLiteral("0,0,Found 0 pending products.")}));
    EXPECT_EQ(result.succeeded, 0);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.summary, QStringLiteral("No products pending verification."));
    // An empty run reports no metrics at all, not zero counts.
    EXPECT_TRUE(result.metrics.isEmpty());
}

// A caller may pass no progress callback at all.
TEST_F(AutoVerifyTest, RunsWithoutAProgressCallback)
{
    add(product(kClean, QStringLiteral("Kitchen"), QStringLiteral("5")));
    // An empty TaskProgressFn and default arguments; a price of 5 is authorised on the fast track.
    const TaskResult result = macro->run({}, TaskProgressFn(), {});
    EXPECT_EQ(result.succeeded, 1);
    EXPECT_EQ(authorisedCount(), 1);
}

TEST_F(AutoVerifyTest, SummaryMetricsAndProgressOverARun)
{
    // Oldest first: seven title failures, one warning, one price failure, 17 authorised.
    for (int i = 0; i < 7; ++i)
        add(product(kBanned + QString::number(i), QStringLiteral("Kitchen"), QStringLiteral("50")));
    add(product(kClean, QStringLiteral("Kitchen"), QStringLiteral("100")));
    // The Socks ceiling is 30, so 46 is over half again the ceiling and fails; it is the ninth
    // insert, hence pid=9 below.
    add(product(kClean, QStringLiteral("Socks"), QStringLiteral("46")));
    for (int i = 0; i < 17; ++i)
        add(product(kClean, QStringLiteral("Kitchen"), QStringLiteral("5")));

    // 17 fast-track products plus one warning give 18 authorised; 7 brand failures plus 1 price
    // failure give 8 failed, out of 26.
    const TaskResult result = run(*macro);

    QStringList brandNotes;
    // Only the first five brand notes are kept, even though seven products failed.
    for (int i = 0; i < 5; ++i)
        brandNotes << QStringLiteral("pid=%1 cat=Kitchen price=").arg(i + 1) + u8("¥50.0 title='") + kBanned +
                          QString::number(i) + QLatin1Char('\'');
    const QString priceNote = u8("pid=9 cat=Socks price=¥46.0 ceiling=¥30.0");
    // The summary joins the kept notes with " | ", while the metrics below join them with " || ".
    EXPECT_EQ(result.summary,
              QStringLiteral("LIVE: 18 authorized (1 with warnings), 8 failed out of 26. Brand failures: ") +
                  brandNotes.join(QStringLiteral(" | ")) + QStringLiteral(" Price-ceiling failures: ") + priceNote);
    const QVariantMap expected{
        {QStringLiteral("auto_authorized"), qlonglong(18)},
        {QStringLiteral("warned"), qlonglong(1)},
        {QStringLiteral("failed"), qlonglong(8)},
        {QStringLiteral("total_checked"), qlonglong(26)},
        {QStringLiteral("dry_run"), false},
        {QStringLiteral("first_brand_failures"), brandNotes.join(QStringLiteral(" || "))},
        {QStringLiteral("first_price_failures"), priceNote},
        {QStringLiteral("first_specs_failures"), QString()},
        {QStringLiteral("first_mixed_failures"), QString()},
    };
    EXPECT_EQ(result.metrics, expected);
    EXPECT_EQ(result.succeeded, 18);
    EXPECT_EQ(result.failed, 8);
    EXPECT_EQ(authorisedCount(), 18);
    // The counters of a report do not yet include its own row.
    EXPECT_EQ(progressLines(progress),
              QStringList({u8("0,0,Loading brand_list cache…"), QStringLiteral("0,26,Found 26 pending products."),
                           QStringLiteral("25,26,Checked 25/26 (authorized=16, failed=8)"),
                           QStringLiteral("26,26,Checked 26/26 (authorized=17, failed=8)")}));

    // Failing products leave no record and come back; authorised ones do not.
    run(*macro);
    // Only the eight failures remain pending on the second run.
    EXPECT_EQ(progress.at(1).message, QStringLiteral("Found 8 pending products."));
}

TEST_F(AutoVerifyTest, DryRunWritesNothingAndReportsWhatARealRunWould)
{
    add(product(kBanned, QStringLiteral("Kitchen"), QStringLiteral("50")));
    add(product(kClean, QStringLiteral("Kitchen"), QStringLiteral("100")));
    add(product(kClean, QStringLiteral("Kitchen"), QStringLiteral("5")));
    const auto before = snapshot();

    // "tRuE" is still read as a dry run, so the value is compared without regard to case.
    const TaskResult dry = run(*macro, {{QStringLiteral("dry_run"), QStringLiteral("tRuE")}});
    // A dry run leaves every table exactly as it was.
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(dry.summary.startsWith(QStringLiteral("DRY RUN: 2 authorized (1 with warnings), 1 failed out of 3. ")));

    const TaskResult live = run(*macro);
    EXPECT_EQ(authorisedCount(), 2);
    // Dropping "LIVE" (4 characters) and "DRY RUN" (7 characters) leaves text that must match, so
    // the dry run grades products exactly as the live run does.
    EXPECT_EQ(live.summary.mid(4), dry.summary.mid(7));
    expectSameOutcome(dry, live);
}

// A provider list of strings is stored as given and wins over the source type. An empty list, a
// non-string element or non-JSON text falls back to the source-type rule or the default.
// manual_seller and legacy_3c with no usable list get the single-platform list. Each price is 5,
// so every product is authorised and has a row to read.
TEST_F(AutoVerifyTest, PlatformsFromProviderOrSourceType)
{
    const struct {
        std::optional<QString> providerPlatforms; // nothing: no provider
        QString sourceType;
        QString stored;
    } cases[] = {
        {QStringLiteral("[\"ebay\"]"), {}, QStringLiteral("[\"ebay\"]")},
        {QStringLiteral("[\"etsy\",\"amazon\"]"), QStringLiteral("manual_seller"),
         QStringLiteral("[\"etsy\",\"amazon\"]")},
        {QStringLiteral("[]"), {}, kDefaultPlatforms},
        {QStringLiteral("[\"ebay\",1]"), {}, kDefaultPlatforms},
        {QStringLiteral("ebay"), {}, kDefaultPlatforms},
        {QStringLiteral(""), QStringLiteral("legacy_3c"), QStringLiteral("[\"amazon\"]")},
        {std::nullopt, {}, kDefaultPlatforms},
        {std::nullopt, QStringLiteral("manual_seller"), QStringLiteral("[\"amazon\"]")},
        {std::nullopt, QStringLiteral("legacy_3c"), QStringLiteral("[\"amazon\"]")},
    };
    // Product ids in case order, so a failure message names the case index.
    std::vector<qint64> ids;
    for (const auto &c : cases) {
        Product p = product(kClean, QStringLiteral("Kitchen"), QStringLiteral("5"), std::nullopt, c.sourceType);
        if (c.providerPlatforms)
            p.providerId = addProvider(c.providerPlatforms);
        ids.push_back(add(p));
    }
    run(*macro);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(authorisation(ids[i])->string(QStringLiteral("authorized_platforms")), cases[i].stored) << i;
}

// The products are Jewelry at 72 hours, Jewelry at 1 hour, lowercase jewelry at 60 hours, one not
// selected by status, and one at 60 hours with an inactive authorisation. The default count of 3
// shows that any authorisation row excludes a product, even an inactive one.
TEST_F(AutoVerifyTest, SelectionByStatusAgeCategoryAndAuthorisation)
{
    Product old = product(kClean, QStringLiteral("Jewelry"), QStringLiteral("5"));
    old.createdAt = QStringLiteral("datetime('now', '-72 hours')");
    const qint64 oldJewelry = add(old);
    Product recent = product(kClean, QStringLiteral("Jewelry"), QStringLiteral("5"));
    recent.createdAt = QStringLiteral("datetime('now', '-1 hours')");
    const qint64 recentJewelry = add(recent);
    old.category = QStringLiteral("jewelry");
    old.createdAt = QStringLiteral("datetime('now', '-60 hours')");
    const qint64 oldLowerCase = add(old);
    Product scraped = product(kClean, QStringLiteral("Jewelry"), QStringLiteral("5"));
    scraped.status = QStringLiteral("detail_scraped");
    add(scraped);
    const qint64 revoked = add(old);
    sql(QStringLiteral("INSERT INTO authorized_products (product_id, active) VALUES (") + QString::number(revoked) +
        QStringLiteral(", 0)"));

    // Forces a dry run so repeated calls write nothing, then reads the "Found N" report.
    const auto selected = [&](const QVariantMap &args) {
        run(*macro, [&] {
            QVariantMap a = args;
            a.insert(QStringLiteral("dry_run"), true);
            return a;
        }());
        return progress.at(1).message;
    };
    // The pending set is Jewelry at 72 hours, Jewelry at 1 hour and jewelry at 60 hours.
    EXPECT_EQ(selected({}), QStringLiteral("Found 3 pending products."));
    EXPECT_EQ(selected({{QStringLiteral("min_age_hours"), qlonglong(48)}}),
              QStringLiteral("Found 2 pending products."));
    // A negative or unreadable min_age_hours applies no age filter.
    EXPECT_EQ(selected({{QStringLiteral("min_age_hours"), QStringLiteral("-3")}}),
              QStringLiteral("Found 3 pending products."));
    EXPECT_EQ(selected({{QStringLiteral("min_age_hours"), QStringLiteral("x")}}),
              QStringLiteral("Found 3 pending products."));
    // The category match is case-sensitive, so lowercase jewelry is not selected.
    EXPECT_EQ(selected({{QStringLiteral("category"), QStringLiteral("Jewelry")}}),
              QStringLiteral("Found 2 pending products."));
    EXPECT_EQ(selected({{QStringLiteral("category"), QStringLiteral("")}}),
              QStringLiteral("Found 3 pending products."));
    // The text is compared as a literal category, so it matches nothing.
    EXPECT_EQ(selected({{QStringLiteral("category"), QStringLiteral("' OR 1=1 --")}}),
              QStringLiteral("Found 0 pending products."));
    EXPECT_EQ(selected({{QStringLiteral("category"), QStringLiteral("Jewelry")},
                        {QStringLiteral("min_age_hours"), QStringLiteral("48")}}),
              QStringLiteral("Found 1 pending products."));
    // Zero and negative limits still select one product.
    EXPECT_EQ(selected({{QStringLiteral("limit"), qlonglong(0)}}), QStringLiteral("Found 1 pending products."));
    EXPECT_EQ(selected({{QStringLiteral("limit"), qlonglong(-5)}}), QStringLiteral("Found 1 pending products."));
    // A numeric string is read as a limit, but other text and a fractional number are ignored.
    EXPECT_EQ(selected({{QStringLiteral("limit"), QStringLiteral("2")}}), QStringLiteral("Found 2 pending products."));
    EXPECT_EQ(selected({{QStringLiteral("limit"), QStringLiteral("abc")}}),
              QStringLiteral("Found 3 pending products."));
    EXPECT_EQ(selected({{QStringLiteral("limit"), 1.5}}), QStringLiteral("Found 3 pending products."));

    // Oldest first: with limit 1 the product created 72 hours ago is the one authorised.
    run(*macro, {{QStringLiteral("limit"), qlonglong(1)}});
    EXPECT_TRUE(authorisation(oldJewelry).has_value());
    EXPECT_FALSE(authorisation(recentJewelry).has_value());
    EXPECT_FALSE(authorisation(oldLowerCase).has_value());
}

// Requesting a stop from the report at product 25 raises Cancelled before the next product. The 25
// rows already written stay, so each store stands on its own.
TEST_F(AutoVerifyTest, CancelledBetweenProductsKeepsEarlierAuthorisations)
{
    for (int i = 0; i < 30; ++i)
        add(product(kClean, QStringLiteral("Kitchen"), QStringLiteral("5")));
    std::stop_source stop;
    const auto collect = [&](const TaskProgress &p) {
        if (p.current == 25)
            stop.request_stop();
    };
    EXPECT_THROW(macro->run({}, collect, stop.get_token()), Cancelled);
    EXPECT_EQ(authorisedCount(), 25);
}

TEST_F(AutoVerifyTest, StoreFailures)
{
    const qint64 first = add(product(kClean, QStringLiteral("Kitchen"), QStringLiteral("5")));
    const qint64 second = add(product(kClean, QStringLiteral("Kitchen"), QStringLiteral("5")));
    // The trigger aborts only the second product's insert, so the run fails midway.
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON authorized_products WHEN NEW.product_id = ") +
        QString::number(second) + QStringLiteral(" BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The store error propagates as Error, and the first product's row is kept.
    EXPECT_THROW(run(*macro), Error);
    EXPECT_TRUE(authorisation(first).has_value());
    EXPECT_FALSE(authorisation(second).has_value());

    sql(QStringLiteral("DROP TRIGGER refuse"));
    // Without brand_list the run fails while loading the brand cache, before any product is
    // stored.
    sql(QStringLiteral("DROP TABLE brand_list"));
    EXPECT_THROW(run(*macro), Error);
    EXPECT_FALSE(authorisation(second).has_value());
}

// ---- Attributes ------------------------------------------------------------------------

TEST(AutoVerifySpecs, BrandFromAttributes)
{
    const struct {
        std::optional<QString> specs;
        std::optional<QString> brand;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("null"), std::nullopt},
        {QStringLiteral("[]"), std::nullopt},
        {QStringLiteral("not json"), std::nullopt},
        {u8("{\"品牌\":\"Acme\",\"brand\":\"Other\"}"), QStringLiteral("Acme")},
        {u8("{\"品牌\":\"\",\"brand\":\" Other \"}"), QStringLiteral(" Other ")},
        {u8("{\"品牌\":3,\"brand\":\"Other\"}"), QStringLiteral("Other")},
        {QStringLiteral("{\"Brand\":\"Other\"}"), std::nullopt},
        {u8("[{\"name\":\"材质\",\"value\":\"棉\"},{\"name\":\"BRAND\",\"value\":\"Acme\"}]"), QStringLiteral("Acme")},
        {u8("[{\"name\":1,\"key\":\"品牌\",\"value\":\"Acme\"}]"), QStringLiteral("Acme")},
        {u8("[{\"name\":\"x\",\"key\":\"品牌\",\"value\":\"Acme\"}]"), std::nullopt},
        {u8("[{\"name\":\"品牌\",\"value\":null},{\"name\":\"品牌\",\"value\":\"Late\"}]"), QStringLiteral("Late")},
        {u8("[{\"name\":\"品牌\",\"value\":\"Acme\"},\"x\"]"), std::nullopt},
        {QStringLiteral("\"Acme\""), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Task8BAutoVerifyMacro::parseSpecsBrand(c.specs), c.brand) << c.specs.value_or("NULL").toStdString();
}

// No brand, an empty brand and placeholder values pass after whitespace is trimmed. Any brand
// containing a banned term in any case fails. Any other brand warns, although the
// UnlistedSpecsBrandIsNoWarning case shows that such a warning alone does not mark the product as
// warned.
TEST(AutoVerifySpecs, SpecsBrandResult)
{
    const BannedBrandTerms banned({{QStringLiteral("chanel"), QStringLiteral("Chanel")}});
    const struct {
        std::optional<QString> brand;
        CheckResult result;
    } cases[] = {
        {std::nullopt, CheckResult::Pass},
        {QStringLiteral(""), CheckResult::Pass},
        {u8(" 无品牌\n"), CheckResult::Pass},
        {QStringLiteral("OEM"), CheckResult::Pass},
        {QStringLiteral("N/A"), CheckResult::Pass},
        {QStringLiteral("NULL"), CheckResult::Pass},
        {QStringLiteral("CHANEL"), CheckResult::Fail},
        {QStringLiteral("Coco Chanel Paris"), CheckResult::Fail},
        {QStringLiteral("Acme"), CheckResult::Warn},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Task8BAutoVerifyMacro::checkSpecsBrand(c.brand, banned), c.result)
            << c.brand.value_or("NULL").toStdString();
}

} // namespace
