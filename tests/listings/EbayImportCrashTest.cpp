// The eBay import run by the harness as a child process that is killed, or whose disk fills,
// in the middle of its work: every product must be in the channel whole or not at all, and the
// next run must complete the set.
#include "EbayStoreFixture.h"
#include "support/HarnessChild.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include <sys/resource.h>

using namespace zd;
using namespace zd::test;

namespace {

constexpr int kProducts = 2000;

// Products of three shapes, so a copy is interrupted at different statements.
SourceProduct seeded(int n)
{
    SourceProduct p;
    p.id1688 = QStringLiteral("P%1").arg(n, 5, 10, QLatin1Char('0'));
    p.category = QStringLiteral("fashion belts");
    p.priceCny = 10 + n % 50;
    p.images = {{QStringLiteral("https://img/%1-a.jpg").arg(n)}, {QStringLiteral("https://img/%1-b.jpg").arg(n)}};
    if (n % 3 != 0) {
        p.variants = {{u8("颜色"), u8("Color"), 0, {{u8("黑色"), u8("Black"), {}}, {u8("白色"), u8("White"), {}}}}};
        p.skus = {{u8(R"({"颜色":"黑色"})"), 20.0, 1, {}, QStringLiteral("S%1a").arg(n)},
                  {u8(R"({"颜色":"白色"})"), 21.0, 1, {}, QStringLiteral("S%1b").arg(n)}};
    }
    if (n % 3 == 2) {
        p.variants.push_back({u8("尺寸"), u8("Size"), 1, {{u8("大号"), u8("L"), {}}, {u8("小号"), u8("S"), {}}}});
        p.skus.push_back({u8(R"({"颜色":"黑色","尺寸":"小号"})"), 22.0, 0, {}, QStringLiteral("S%1c").arg(n)});
    }
    return p;
}

// The channel products whose copy differs from their source in any of the six child tables,
// and child rows that belong to no channel product.
const char *kIncomplete = R"(
SELECT e.id_1688 FROM ebay_products e WHERE
  (SELECT COUNT(*) FROM ebay_products_raw r WHERE r.product_id = e.id) != 1
  OR (SELECT COUNT(*) FROM ebay_products_en n WHERE n.product_id = e.id) != 1
  OR (SELECT COUNT(*) FROM ebay_products_images_ok i WHERE i.product_id = e.id)
     != (SELECT COUNT(*) FROM products_images_ok i WHERE i.product_id = e.source_product_id AND i.passed = 1)
  OR (SELECT COUNT(*) FROM ebay_product_variants v WHERE v.product_id = e.id)
     != (SELECT COUNT(*) FROM product_variants v WHERE v.product_id = e.source_product_id)
  OR (SELECT COUNT(*) FROM ebay_variant_values vv JOIN ebay_product_variants v ON v.id = vv.variant_id
      WHERE v.product_id = e.id)
     != (SELECT COUNT(*) FROM variant_values vv JOIN product_variants v ON v.id = vv.variant_id
         WHERE v.product_id = e.source_product_id)
  OR (SELECT COUNT(*) FROM ebay_variant_skus s WHERE s.product_id = e.id)
     != (SELECT COUNT(*) FROM variant_skus s WHERE s.product_id = e.source_product_id)
UNION ALL SELECT 'orphan raw' FROM ebay_products_raw WHERE product_id NOT IN (SELECT id FROM ebay_products)
UNION ALL SELECT 'orphan en' FROM ebay_products_en WHERE product_id NOT IN (SELECT id FROM ebay_products)
UNION ALL SELECT 'orphan image' FROM ebay_products_images_ok WHERE product_id NOT IN (SELECT id FROM ebay_products)
UNION ALL SELECT 'orphan variant' FROM ebay_product_variants WHERE product_id NOT IN (SELECT id FROM ebay_products)
UNION ALL SELECT 'orphan value' FROM ebay_variant_values
  WHERE variant_id NOT IN (SELECT id FROM ebay_product_variants)
UNION ALL SELECT 'orphan sku' FROM ebay_variant_skus WHERE product_id NOT IN (SELECT id FROM ebay_products)
)";

class EbayImportCrash : public EbayStoreTest {
protected:
    void SetUp() override
    {
        EbayStoreTest::SetUp();
        db().runSQL(QStringLiteral("PRAGMA synchronous = OFF")); // this connection only seeds and reads
        for (int n = 1; n <= kProducts; ++n)
            addSource(seeded(n));
        db().runSQL(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }

    // The harness running the import over the whole catalogue.
    static void startImport(QProcess &process)
    {
        startHarnessMacro(process, QStringLiteral(ZD_DEV_EXECUTABLE), QStringLiteral("ebay-import"),
                          QStringLiteral(R"({"limit":100000})"));
    }

    QStringList incomplete()
    {
        QStringList ids;
        for (const Row &row : db().query(QString::fromUtf8(kIncomplete)))
            ids << row.columns().front().second.value_or(QString());
        return ids;
    }

    qint64 imported() { return count(QStringLiteral("ebay_products")); }

    // A run left alone takes every product that is still missing, and all are whole.
    void completeTheSet()
    {
        QProcess run;
        startImport(run);
        ASSERT_TRUE(run.waitForFinished(1200000)); // only ends a hung child: a loaded machine is slow
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        EXPECT_EQ(imported(), kProducts);
        EXPECT_EQ(incomplete(), QStringList());
    }
};

TEST_F(EbayImportCrash, KilledAtRandomMomentsEveryProductIsWholeOrAbsentAndTheNextRunCompletes)
{
    std::mt19937 random(20240611);
    qint64 before = 0;
    for (int round = 0; round < 5; ++round) {
        QProcess child;
        startImport(child);
        // A product of the first half of what is left, then a moment inside or after its copy.
        const qint64 left = kProducts - before;
        const qint64 item = std::uniform_int_distribution<qint64>(1, std::max<qint64>(1, left / 2))(random);
        const auto extra = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random));
        ASSERT_TRUE(waitForHarnessProgress(child, QStringLiteral("Importing"), item))
            << child.readAllStandardError().toStdString();
        ASSERT_NO_FATAL_FAILURE(killHarnessAfter(child, extra));

        EXPECT_EQ(incomplete(), QStringList()) << "round " << round;
        const qint64 now = imported();
        EXPECT_GE(now, before + item - 1) << "round " << round;
        before = now;
    }
    ASSERT_LT(before, kProducts);

    completeTheSet();
}

TEST_F(EbayImportCrash, TwoRunsAtOnceCopyEachProductOnce)
{
    // Two separate processes over one store, as the program and the harness (or two copies of
    // either) may be: both select the same products, and each product is copied by one of
    // them. A copy may also find the store busy for longer than it waits: the product then
    // counts as in the channel when the other run has copied it, else as failed, leaving
    // nothing, and the next run takes it.
    QProcess first, second;
    startImport(first);
    startImport(second);
    qint64 selected = 0, succeeded = 0;
    for (QProcess *run : {&first, &second}) {
        ASSERT_TRUE(run->waitForFinished(1200000));
        EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
        const HarnessRun result = harnessRun(run->readAllStandardOutput());
        EXPECT_EQ(result.succeeded + result.metrics.value(QStringLiteral("skipped")).toLongLong() + result.failed,
                  result.selected)
            << result.summary.toStdString();
        selected += result.selected;
        succeeded += result.succeeded;
    }
    // The selections overlapped (or this showed nothing), and what one run copied the other
    // did not count as its own.
    EXPECT_GT(selected, kProducts);
    EXPECT_EQ(imported(), succeeded);
    EXPECT_EQ(incomplete(), QStringList());

    if (imported() < kProducts)
        completeTheSet();
}

TEST_F(EbayImportCrash, ADiskThatFillsMidRunLeavesWholeProductsAndTheNextRunCompletes)
{
    // The child may not write any file beyond 1 MiB, as on a disk with that much room left:
    // the write-ahead log runs out of room after some products.
    QProcess full;
    full.setChildProcessModifier([] {
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the process
    });
    startImport(full);
    ASSERT_TRUE(full.waitForFinished(1200000));
    const QByteArray out = full.readAllStandardOutput();
    const qint64 first = imported();
    EXPECT_GT(first, 0) << out.right(2000).toStdString();
    EXPECT_LT(first, kProducts);
    EXPECT_TRUE(out.contains("\"failed\":")) << full.readAllStandardError().toStdString();
    EXPECT_EQ(incomplete(), QStringList());

    completeTheSet();
}

} // namespace
