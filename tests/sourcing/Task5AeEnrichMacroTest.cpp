/*
 * Tests the enrich stage's clean-image gate. For each product in translated status, the stage
 * counts its passed gallery verdicts in products_images_ok, split into clean and Chinese. It
 * writes a fresh products_ae_match row and marks the product ae_enriched, or skipped when Chinese
 * pictures are present but fewer than three are clean. The fixture inserts verdict rows with raw
 * SQL literals and flattens the match row through match(). Tests then read status, reasons,
 * summary, metrics and progress. Further tests cover per-product database errors, the cap on
 * stored notes, the limit argument and cancellation.
 */
#include "ImageStageRows.h"
#include "sourcing/Task5AeEnrichMacro.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using zd::Task5AeEnrichMacro;
using zd::TaskProgress;
using zd::test::addProduct;
using zd::test::productField;

namespace {

// The only status the stage picks up.
const QString kTranslated = QStringLiteral("translated");

class CleanImageGateTest : public zd::test::TempHomeTest {
protected:
    // One products_images_ok row; `chinese` is the raw has_chinese_text literal.
    void addVerdict(qint64 productId, const QString &chinese, int passed = 1,
                    const QString &type = QStringLiteral("'gallery'"))
    {
        // chinese and type are pasted as raw literals, so tests can store NULL, text or 2 in place
        // of 0 and 1. Every row shares one image URL.
        db.runSQL(QStringLiteral(
                      "INSERT INTO products_images_ok (product_id, image_url, image_type, has_chinese_text, passed) "
                      "VALUES (") +
                  QString::number(productId) + QStringLiteral(", 'https://img.example/x.jpg', ") + type +
                  QStringLiteral(", ") + chinese + QStringLiteral(", ") + QString::number(passed) +
                  QStringLiteral(")"));
    }
    // Clean rows have has_chinese_text 0 and Chinese rows 1; all are passed gallery pictures.
    void addVerdicts(qint64 productId, int clean, int chinese)
    {
        for (int i = 0; i < clean; ++i)
            addVerdict(productId, QStringLiteral("0"));
        for (int i = 0; i < chinese; ++i)
            addVerdict(productId, QStringLiteral("1"));
    }

    zd::TaskResult run(const QVariantMap &args = {}, std::stop_token stop = {})
    {
        // A new macro is built per call on the fixture's store, and progress reports accumulate
        // across calls.
        return Task5AeEnrichMacro(&db).run(
            args, [this](const TaskProgress &p) { progress.push_back(p); }, stop);
    }

    // "has_chinese_images ae_title match_score" of the product's match row, or "none".
    QString match(qint64 productId)
    {
        auto row =
            db.queryFirst(QStringLiteral("SELECT has_chinese_images, ae_title, match_score FROM products_ae_match "
                                         "WHERE product_id = ") +
                          QString::number(productId));
        // Returns none when the product has no match row at all.
        if (!row)
            return QStringLiteral("none");
        return row->string(QStringLiteral("has_chinese_images")).value_or(QStringLiteral("NULL")) + QLatin1Char(' ') +
               row->string(QStringLiteral("ae_title")).value_or(QStringLiteral("NULL")) + QLatin1Char(' ') +
               row->string(QStringLiteral("match_score")).value_or(QStringLiteral("NULL"));
    }

    // The store lives in the test's home folder, and progress collects every report.
    zd::ZadodeduvDB db{homeFile(QStringLiteral("store.sqlite"))};
    std::vector<TaskProgress> progress;
};

} // namespace

TEST_F(CleanImageGateTest, NothingTranslated)
{
    // The only product is in images_checked, so nothing is picked and a single progress report is
    // sent.
    addProduct(db, 1, QStringLiteral("images_checked"));
    const zd::TaskResult result = run();
    EXPECT_EQ(result.summary, QStringLiteral("No products in `translated` status to enrich."));
    EXPECT_EQ(result.succeeded, 0);
    EXPECT_EQ(result.failed, 0);
    EXPECT_TRUE(result.metrics.isEmpty());
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].message, QStringLiteral("Found 0 translated products to evaluate."));
}

TEST_F(CleanImageGateTest, DecisionsFromTheThreeCounts)
{
    // 55 copies of 杯, of which the progress message below shows only the first 50.
    addProduct(db, 1, kTranslated, QString::fromUtf8("杯").repeated(55)); // no verdicts at all
    addProduct(db, 2, kTranslated);
    addVerdicts(2, 3, 1); // three clean beside a Chinese one: enough
    // Product 3 has 2 clean pictures beside 1 Chinese one, one short of the three needed, so it is
    // skipped.
    addProduct(db, 3, kTranslated);
    addVerdicts(3, 2, 1);
    // Product 4 has only Chinese pictures and 0 clean ones.
    addProduct(db, 4, kTranslated);
    addVerdicts(4, 0, 5);
    addProduct(db, 5, kTranslated); // only one usable clean picture, but the Chinese ones do not count
    addVerdict(5, QStringLiteral("0"));
    addVerdict(5, QStringLiteral("1"), 0);                             // not passed
    addVerdict(5, QStringLiteral("1"), 1, QStringLiteral("'detail'")); // not gallery
    addVerdict(5, QStringLiteral("1"), 1, QStringLiteral("NULL"));     // no type: not gallery here
    // Product 6 traced: 2 counts as Chinese, while NULL and 'yes' count as clean, giving clean=2
    // chinese=1 and a skip.
    addProduct(db, 6, kTranslated);                                    // 2 is Chinese; NULL and non-numbers are clean
    addVerdict(6, QStringLiteral("2"));
    addVerdict(6, QStringLiteral("NULL"));
    addVerdict(6, QStringLiteral("'yes'"));
    // Wrong status, so its Chinese verdicts must not matter and it gets no match row.
    addProduct(db, 7, QStringLiteral("images_checked"));
    addVerdicts(7, 0, 3);

    const zd::TaskResult result = run();

    EXPECT_EQ(productField(db, 1, QStringLiteral("status")), QStringLiteral("ae_enriched"));
    // Enriched without any verdicts: the row records no Chinese images, no title and a zero score.
    EXPECT_EQ(match(1), QStringLiteral("0 NULL 0.0"));
    EXPECT_EQ(productField(db, 2, QStringLiteral("status")), QStringLiteral("ae_enriched"));
    EXPECT_EQ(match(2), QStringLiteral("0 NULL 0.0"));
    EXPECT_EQ(productField(db, 3, QStringLiteral("status")), QStringLiteral("skipped"));
    EXPECT_EQ(productField(db, 3, QStringLiteral("skip_reason")),
              QStringLiteral("Chinese images, only 2 clean (need 3)"));
    // A skipped product still gets a match row, flagged as having Chinese images.
    EXPECT_EQ(match(3), QStringLiteral("1 NULL 0.0"));
    EXPECT_EQ(productField(db, 4, QStringLiteral("skip_reason")),
              QStringLiteral("Chinese images, only 0 clean (need 3)"));
    // Product 5 counts 1 clean and 0 Chinese, because its other three rows fail the passed or
    // gallery filter, so it is not skipped.
    EXPECT_EQ(productField(db, 5, QStringLiteral("status")), QStringLiteral("ae_enriched"));
    EXPECT_EQ(productField(db, 6, QStringLiteral("skip_reason")),
              QStringLiteral("Chinese images, only 2 clean (need 3)"));
    EXPECT_EQ(productField(db, 7, QStringLiteral("status")), QStringLiteral("images_checked"));
    EXPECT_EQ(match(7), QStringLiteral("none"));

    // Each note gives total = clean + chinese over the counted rows only.
    const QString n3 = QStringLiteral("pid=3 total=3 clean=2 chinese=1");
    const QString n4 = QStringLiteral("pid=4 total=5 clean=0 chinese=5");
    const QString n6 = QStringLiteral("pid=6 total=3 clean=2 chinese=1");
    EXPECT_EQ(result.succeeded, 3);
    EXPECT_EQ(result.failed, 3); // skipped products count as failed
    EXPECT_EQ(result.summary, QStringLiteral("Enriched 3, skipped 3. First failures: ") + n3 + QStringLiteral(" | ") +
                                  n4 + QStringLiteral(" | ") + n6);
    // Exactly five metrics: three counts and two reason lists.
    EXPECT_EQ(result.metrics.size(), 5);
    EXPECT_EQ(result.metrics.value(QStringLiteral("enriched")).toLongLong(), 3);
    EXPECT_EQ(result.metrics.value(QStringLiteral("skipped")).toLongLong(), 3);
    EXPECT_EQ(result.metrics.value(QStringLiteral("failed_with_error")).toLongLong(), 0);
    EXPECT_EQ(result.metrics.value(QStringLiteral("first_skip_reasons")).toString(),
              QStringList({n3, n4, n6}).join(QStringLiteral(" || ")));
    EXPECT_EQ(result.metrics.value(QStringLiteral("first_error_reasons")).toString(), QString());

    // One Found report plus one per evaluated product: 1 + 6.
    ASSERT_EQ(progress.size(), 7u);
    EXPECT_EQ(progress[0].message, QStringLiteral("Found 6 translated products to evaluate."));
    EXPECT_EQ(progress[1].message, QStringLiteral("Evaluating 1/6: ") + QString::fromUtf8("杯").repeated(50));
    EXPECT_EQ(progress[6].current, 6);
    // Product 6 has no title, so nothing follows the colon.
    EXPECT_EQ(progress[6].message, QStringLiteral("Evaluating 6/6: "));
}

TEST_F(CleanImageGateTest, ADecidedProductGetsAFreshMatchRow)
{
    addProduct(db, 1, kTranslated);
    // An earlier match with a URL, a high score and an old timestamp.
    db.runSQL(
        QStringLiteral("INSERT INTO products_ae_match (product_id, has_chinese_images, ae_title, ae_url, match_score, "
                       "matched_at) VALUES (1, 1, 'old match', 'https://old', 0.9, '2000-01-01 00:00:00')"));
    db.runSQL(QStringLiteral("UPDATE products SET skip_reason = 'earlier reason' WHERE id = 1"));
    run();
    // The old values are gone: no Chinese images, no title, zero score.
    EXPECT_EQ(match(1), QStringLiteral("0 NULL 0.0"));
    auto row = db.queryFirst(QStringLiteral("SELECT ae_url, matched_at, (SELECT COUNT(*) FROM products_ae_match) AS n "
                                            "FROM products_ae_match WHERE product_id = 1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->string(QStringLiteral("ae_url")), std::nullopt);
    EXPECT_NE(row->string(QStringLiteral("matched_at")), QStringLiteral("2000-01-01 00:00:00"));
    // The table still has one row, so the old row was replaced rather than joined by a second.
    EXPECT_EQ(row->intValue(QStringLiteral("n")), 1);
    // Enriching writes no reason, so the old one stays.
    EXPECT_EQ(productField(db, 1, QStringLiteral("skip_reason")), QStringLiteral("earlier reason"));
}

TEST_F(CleanImageGateTest, AFailingProductIsMarkedFailedAndTheRunGoesOn)
{
    for (qint64 id : {1, 2, 3})
        addProduct(db, id, kTranslated);
    // Product 1's match write fails; product 2's too, and so does marking it failed.
    db.runSQL(QStringLiteral("CREATE TRIGGER no_match BEFORE INSERT ON products_ae_match WHEN NEW.product_id IN (1, 2) "
                             "BEGIN SELECT RAISE(ABORT, 'match table locked'); END"));
    db.runSQL(QStringLiteral("CREATE TRIGGER no_fail BEFORE UPDATE OF status ON products WHEN NEW.id = 2 "
                             "BEGIN SELECT RAISE(ABORT, 'status locked'); END"));

    const zd::TaskResult result = run();

    EXPECT_EQ(productField(db, 1, QStringLiteral("status")), QStringLiteral("failed"));
    const QString reason = productField(db, 1, QStringLiteral("skip_reason"));
    // The stored reason carries the prefix and keeps the trigger's message.
    EXPECT_TRUE(reason.startsWith(QStringLiteral("ae-enrich error: "))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("match table locked"))) << reason.toStdString();
    EXPECT_FALSE(reason.contains(QStringLiteral("ZadodeduvDB(code"))) << "the reason is the user-facing text";
    EXPECT_EQ(productField(db, 2, QStringLiteral("status")), kTranslated); // taken up again next run
    EXPECT_EQ(productField(db, 3, QStringLiteral("status")), QStringLiteral("ae_enriched"));

    EXPECT_EQ(result.succeeded, 1);
    EXPECT_EQ(result.failed, 2);
    // failed counts both products, and failed_with_error counts both as well, including product 2,
    // whose status could not be changed.
    EXPECT_EQ(result.metrics.value(QStringLiteral("failed_with_error")).toLongLong(), 2);
    const QStringList errors =
        result.metrics.value(QStringLiteral("first_error_reasons")).toString().split(QStringLiteral(" || "));
    ASSERT_EQ(errors.size(), 2);
    // Unlike skip_reason, the error metric keeps the raw database error text.
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("pid=1: ZadodeduvDB(code: "))) << errors[0].toStdString();
    EXPECT_TRUE(errors[1].startsWith(QStringLiteral("pid=2: ZadodeduvDB(code: "))) << errors[1].toStdString();
    EXPECT_TRUE(
        result.summary.startsWith(QStringLiteral("Enriched 1, skipped 0, failed 2. Errors: pid=1: ZadodeduvDB(code: ")))
        << result.summary.toStdString();
    // The summary ends with the second error, so both errors appear in order.
    EXPECT_TRUE(result.summary.endsWith(errors[1])) << result.summary.toStdString();
}

TEST_F(CleanImageGateTest, SevenSkipsKeepFiveNotesAndShowThree)
{
    for (qint64 id = 1; id <= 7; ++id) {
        addProduct(db, id, kTranslated);
        // Each of the 7 products has 1 clean and 1 Chinese picture, so all are skipped.
        addVerdicts(id, 1, 1);
    }
    const zd::TaskResult result = run();
    EXPECT_EQ(result.failed, 7);
    EXPECT_TRUE(result.summary.startsWith(
        QStringLiteral("Enriched 0, skipped 7. First failures: pid=1 total=2 clean=1 chinese=1 | ")));
    // Three notes are shown. The +2 more counts the five stored notes beyond those three, not the
    // four other skips.
    EXPECT_TRUE(result.summary.endsWith(QStringLiteral("pid=3 total=2 clean=1 chinese=1 (+2 more)")))
        << result.summary.toStdString();
    // Only the first five skip notes are kept in the metric.
    EXPECT_EQ(
        result.metrics.value(QStringLiteral("first_skip_reasons")).toString().split(QStringLiteral(" || ")).size(), 5);
}

TEST_F(CleanImageGateTest, LimitAndCancellation)
{
    for (qint64 id : {1, 2, 3})
        addProduct(db, id, kTranslated);
    // A negative limit still processes one product, the lowest id.
    run({{QStringLiteral("limit"), QStringLiteral("-5")}});
    EXPECT_EQ(productField(db, 1, QStringLiteral("status")), QStringLiteral("ae_enriched"));
    EXPECT_EQ(productField(db, 2, QStringLiteral("status")), kTranslated);

    std::stop_source before;
    before.request_stop();
    // The stop is requested before the run, so it throws before product 2 is touched.
    EXPECT_THROW(run({}, before.get_token()), zd::Cancelled);
    EXPECT_EQ(productField(db, 2, QStringLiteral("status")), kTranslated);

    // Stopped while product 2 is reported: it is finished (the test comes before each product),
    // product 3 is not started.
    std::stop_source during;
    // Product 1 is already enriched, so this run covers products 2 and 3, and current 1 is product
    // 2.
    auto stopAtFirst = [&](const TaskProgress &p) {
        if (p.current == 1)
            during.request_stop();
    };
    // The macro is called directly rather than through run() to pass a callback that stops the run
    // partway through.
    EXPECT_THROW(Task5AeEnrichMacro(&db).run({}, stopAtFirst, during.get_token()), zd::Cancelled);
    EXPECT_EQ(productField(db, 2, QStringLiteral("status")), QStringLiteral("ae_enriched"));
    EXPECT_EQ(productField(db, 3, QStringLiteral("status")), kTranslated);
}
