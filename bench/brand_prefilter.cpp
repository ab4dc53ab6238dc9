// Brand prefilter throughput: products per second of a whole run over 10k discovered products
// with 20k banned-brand terms (10k brands, each with an English and a Chinese name) and 50
// blacklisted shops, store reads and the automaton's construction included. DryRun decides
// without writing; Live also writes the skips (800 of the 10k products, in one transaction),
// resetting the products between iterations outside the timing. The ratio printed at the end
// is Live over DryRun: the price of storing the skips (target at most 2).
#include "core/store/ProductStatus.h"
#include "core/store/ZadodeduvDB.h"
#include "sourcing/Task1BBrandPrefilterMacro.h"

#include "RatioReporter.h"

#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr int kProducts = 10000;
constexpr int kBrands = 10000;
constexpr int kShops = 50;

using zd::ZadodeduvDB;

QString latinWord(std::mt19937 &random, int from, int to)
{
    QString word;
    for (int n = std::uniform_int_distribution<int>(from, to)(random); n > 0; --n)
        word += QChar(u'a' + std::uniform_int_distribution<int>(0, 25)(random));
    return word;
}

QString hanWord(std::mt19937 &random, int from, int to)
{
    QString word;
    for (int n = std::uniform_int_distribution<int>(from, to)(random); n > 0; --n)
        word += QChar(char16_t(0x4E00 + std::uniform_int_distribution<int>(0, 2999)(random)));
    return word;
}

// A store filled once for every benchmark of the process.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<ZadodeduvDB> db;

    Fixture()
    {
        db = std::make_unique<ZadodeduvDB>(dir.filePath(QStringLiteral("bench.sqlite")));
        std::mt19937 random(5);
        QStringList brandsEn;
        QStringList brandsZh;
        QString sql = QStringLiteral("BEGIN;\n");
        for (int i = 0; i < kBrands; ++i) {
            brandsEn << latinWord(random, 5, 12) + QString::number(i);
            brandsZh << hanWord(random, 3, 4);
            sql += QStringLiteral("INSERT INTO brand_list (brand_name_en, brand_name_zh) VALUES (") +
                   ZadodeduvDB::escape(brandsEn.last()) + QStringLiteral(", ") + ZadodeduvDB::escape(brandsZh.last()) +
                   QStringLiteral(");\n");
        }
        for (int i = 0; i < kShops; ++i)
            sql += QStringLiteral("INSERT INTO providers (platform_id, platform, trust_level) VALUES ('b2b-") +
                   QString::number(900000 + i) + QStringLiteral("', '1688', 'blacklisted');\n");
        // Titles of about 30 characters, Chinese with Latin words; one in twenty names a brand,
        // one in fifty carries a suspicious keyword, one in a hundred comes from a blacklisted shop.
        for (int i = 0; i < kProducts; ++i) {
            QString title = hanWord(random, 6, 10) + QLatin1Char(' ') + latinWord(random, 3, 8) + QLatin1Char(' ') +
                            hanWord(random, 8, 14) + QLatin1Char(' ') + QString::number(i);
            if (i % 20 == 0)
                title.insert(3, i % 40 == 0 ? brandsEn[i % kBrands].toUpper() : brandsZh[i % kBrands]);
            else if (i % 50 == 1)
                title.insert(5, QStringLiteral(u"外贸尾单"));
            const QString shop = i % 100 == 2 ? QStringLiteral("b2b-") + QString::number(900000 + i % kShops)
                                              : QStringLiteral("shop") + QString::number(i);
            sql += QStringLiteral("INSERT INTO products (id_1688, title_zh, url) VALUES (") +
                   ZadodeduvDB::escape(QString::number(600000000 + i)) + QStringLiteral(", ") +
                   ZadodeduvDB::escape(title) + QStringLiteral(", 'https://") + shop +
                   QStringLiteral(".1688.com/offer/") + QString::number(600000000 + i) + QStringLiteral(".html');\n");
        }
        sql += QStringLiteral("COMMIT;");
        db->runSQL(sql);
    }

    void reset()
    {
        db->runSQL(QStringLiteral("UPDATE products SET status = ") +
                   zd::ProductStatus::sqlValue(zd::ProductStatus::kDiscovered) +
                   QStringLiteral(", skip_reason = NULL"));
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void run(benchmark::State &state, bool dryRun)
{
    Fixture &f = fixture();
    const zd::Task1BBrandPrefilterMacro macro(f.db.get());
    const QVariantMap args{{QStringLiteral("limit"), qlonglong(kProducts)}, {QStringLiteral("dry_run"), dryRun}};
    qint64 blocked = 0;
    for (auto _ : state) {
        if (!dryRun) {
            state.PauseTiming();
            f.reset();
            state.ResumeTiming();
        }
        const zd::TaskResult result = macro.run(args, [](const zd::TaskProgress &) {}, {});
        blocked = result.failed;
        benchmark::DoNotOptimize(result);
    }
    state.counters["blocked"] = double(blocked);
    state.SetItemsProcessed(state.iterations() * kProducts);
}

void DryRun(benchmark::State &state)
{
    run(state, true);
}

void Live(benchmark::State &state)
{
    run(state, false);
}

} // namespace

BENCHMARK(DryRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Live)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return zd::bench::runWithRatios(argc, argv, {{"Live/DryRun", "Live/real_time", "DryRun/real_time"}},
                                    " (target <= 2)");
}
