// The Etsy import run by the harness as a child process that is killed in the middle of its
// work: every product must be in the channel whole or not at all, and the next run must
// complete the set.
#include "EtsyStoreFixture.h"
#include "support/HarnessChild.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <random>

using namespace zd;
using namespace zd::test;

namespace {

constexpr int kProducts = 1000;

// Channel products whose copy differs from their source in any child table.
const char *kIncomplete = R"(
SELECT e.id_1688 FROM etsy_products e JOIN products p ON p.id_1688 = e.id_1688 WHERE
  (SELECT COUNT(*) FROM etsy_products_raw r WHERE r.product_id = e.id) != 1
  OR (SELECT COUNT(*) FROM etsy_products_en n WHERE n.product_id = e.id) != 1
  OR (SELECT COUNT(*) FROM etsy_products_images_raw i WHERE i.product_id = e.id)
     != (SELECT COUNT(*) FROM products_images_ok i WHERE i.product_id = p.id)
  OR (SELECT COUNT(*) FROM etsy_products_images_ok i WHERE i.product_id = e.id)
     != (SELECT COUNT(*) FROM products_images_ok i WHERE i.product_id = p.id)
  OR (SELECT COUNT(*) FROM etsy_products_variants_en o WHERE o.product_id = e.id)
     != (SELECT COUNT(*) FROM products_variants_en o WHERE o.product_id = p.id)
  OR (SELECT COUNT(*) FROM etsy_product_variants v WHERE v.product_id = e.id)
     != (SELECT COUNT(*) FROM product_variants v WHERE v.product_id = p.id)
  OR (SELECT COUNT(*) FROM etsy_variant_values vv JOIN etsy_product_variants v ON v.id = vv.variant_id
      WHERE v.product_id = e.id)
     != (SELECT COUNT(*) FROM variant_values vv JOIN product_variants v ON v.id = vv.variant_id
         WHERE v.product_id = p.id)
  OR (SELECT COUNT(*) FROM etsy_variant_skus s WHERE s.product_id = e.id)
     != (SELECT COUNT(*) FROM variant_skus s WHERE s.product_id = p.id)
)";

class EtsyImportCrash : public EtsyStoreTest {
protected:
    void SetUp() override
    {
        EtsyStoreTest::SetUp();
        QString sql = QStringLiteral("BEGIN;\n");
        for (int n = 1; n <= kProducts; ++n) {
            // Three shapes, so copies are interrupted at different statements.
            EtsySource p;
            p.id1688 = QStringLiteral("P%1").arg(n, 5, 10, QLatin1Char('0'));
            p.gallery = {QStringLiteral("https://img/%1-a.jpg").arg(n), QStringLiteral("https://img/%1-b.jpg").arg(n)};
            p.dimensions = n % 3;
            p.skus = 2 * (n % 3);
            p.options = n % 2;
            sql += sourceSql(p, n);
        }
        db().runSQL(sql + QStringLiteral("COMMIT;\nPRAGMA wal_checkpoint(TRUNCATE);"));
    }

    static void startImport(QProcess &process)
    {
        startHarnessMacro(process, QStringLiteral(ZD_DEV_EXECUTABLE), QStringLiteral("etsy-import"),
                          QStringLiteral("{}"));
    }

    QStringList incomplete() { return column(QString::fromUtf8(kIncomplete)) + orphans(); }
    qint64 imported() { return scalar(QStringLiteral("SELECT COUNT(*) FROM etsy_products")).toLongLong(); }
};

TEST_F(EtsyImportCrash, KilledAtSeededMomentsEveryProductIsWholeOrAbsentAndTheNextRunCompletes)
{
    std::mt19937 random(20261213);
    qint64 before = 0;
    for (int round = 0; round < 5; ++round) {
        QProcess child;
        startImport(child);
        // A row in the first half of what is left (progress comes every tenth row), then a
        // moment inside or after the copy of a later product.
        const qint64 left = kProducts - before;
        const qint64 item =
            before + 10 * std::uniform_int_distribution<qint64>(1, std::max<qint64>(1, left / 20))(random);
        const auto extra = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 15000)(random));
        ASSERT_TRUE(waitForHarnessProgress(child, QStringLiteral("Processed"), item))
            << child.readAllStandardError().toStdString();
        ASSERT_NO_FATAL_FAILURE(killHarnessAfter(child, extra));

        EXPECT_EQ(incomplete(), QStringList()) << "round " << round;
        const qint64 now = imported();
        EXPECT_GE(now, item - 1) << "round " << round;
        before = now;
    }
    ASSERT_LT(before, kProducts);

    QProcess last;
    startImport(last);
    ASSERT_TRUE(last.waitForFinished(240000));
    EXPECT_EQ(last.exitCode(), 0) << last.readAllStandardError().toStdString();
    EXPECT_TRUE(last.readAllStandardOutput().contains("imported=" + QByteArray::number(kProducts - before)));
    EXPECT_EQ(imported(), kProducts);
    EXPECT_EQ(incomplete(), QStringList());
}

TEST_F(EtsyImportCrash, TwoRunsAtOnceCopyEachProductOnce)
{
    // Two separate processes over one store: both select every product, and each product is
    // copied by one of them and skipped by the other. A copy may also find the store busy for
    // longer than it waits: the product then counts as skipped when the other run has copied
    // it, else as failed, leaving nothing, and the next run takes it.
    QProcess first, second;
    startImport(first);
    startImport(second);
    qint64 succeeded = 0;
    for (QProcess *run : {&first, &second}) {
        ASSERT_TRUE(run->waitForFinished(240000));
        EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
        const HarnessRun result = harnessRun(run->readAllStandardOutput());
        EXPECT_EQ(result.selected, kProducts);
        EXPECT_EQ(result.succeeded + result.metrics.value(QStringLiteral("skipped")).toLongLong() + result.failed,
                  kProducts)
            << result.summary.toStdString();
        succeeded += result.succeeded;
    }
    // What one run copied the other did not count as its own.
    EXPECT_EQ(imported(), succeeded);
    EXPECT_EQ(incomplete(), QStringList());

    if (imported() < kProducts) {
        QProcess last;
        startImport(last);
        ASSERT_TRUE(last.waitForFinished(240000));
        EXPECT_EQ(imported(), kProducts);
        EXPECT_EQ(incomplete(), QStringList());
    }
}

} // namespace
