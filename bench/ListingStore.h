#pragma once

// A temporary home (the generators write into ~/Downloads/Zadodeduv) with a store holding
// `count` products ready for a listing generator: three categories, three gallery pictures, a
// colour dimension of three values and a size dimension of two, six SKUs each. The eBay form
// fills the eBay channel's tables, the other the product tables (authorised, "translated").

#include "core/files/AtomicFile.h"
#include "core/store/ZadodeduvDB.h"
#include "support/TempHome.h"

#include "PeakMemory.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace zd::bench {

struct ListingStore {
    enum class Channel { Ebay, Products };

    zd::test::ScopedTempHome home;
    std::unique_ptr<zd::ZadodeduvDB> db;

    ListingStore(Channel channel, int count, const char *const (&categories)[3])
    {
        db = std::make_unique<zd::ZadodeduvDB>(home.file(QStringLiteral("store.sqlite")));
        const bool ebay = channel == Channel::Ebay;
        const QString t = ebay ? QStringLiteral("ebay_") : QString();
        const QString numbers = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                               "WHERE i < ") +
                                QString::number(count) + QStringLiteral(")\n");
        const QString category =
            QStringLiteral("CASE i % 3 WHEN 0 THEN '%1' WHEN 1 THEN '%2' ELSE '%3' END")
                .arg(QLatin1String(categories[0]), QLatin1String(categories[1]), QLatin1String(categories[2]));
        QString sql = QStringLiteral("BEGIN;\n") + numbers + QStringLiteral("INSERT INTO ") + t +
                      QStringLiteral("products (id, source_product_id, id_1688, category, status)\n"
                                     "SELECT i, i, 'B' || i, ") +
                      category + (ebay ? QStringLiteral(", 'imported'") : QStringLiteral(", 'translated'")) +
                      QStringLiteral(" FROM n;\n");
        if (!ebay)
            sql +=
                numbers + QStringLiteral("INSERT INTO authorized_products (product_id, active) SELECT i, 1 FROM n;\n");
        sql += numbers + QStringLiteral("INSERT INTO ") + t +
               QStringLiteral("products_raw (product_id, price_cny) SELECT i, 20 + i % 50 FROM n;\n") + numbers +
               QStringLiteral("INSERT INTO ") + t +
               QStringLiteral(
                   "products_en (product_id, title_en, description_en, specifications_en, price_usd)\n"
                   "SELECT i, 'Fashion Leather Belt Model ' || i || ' Wholesale Hot Selling, Adjustable & Durable', "
                   "'', '[{\"name\":\"Material\",\"value\":\"Cowhide\"},{\"name\":\"Pattern\",\"value\":\"Solid\"},"
                   "{\"name\":\"Brand\",\"value\":\"None\"},{\"name\":\"Width\",\"value\":\"3.5 cm\"}]', 0 FROM n;\n") +
               numbers + QStringLiteral("INSERT INTO ") + t +
               QStringLiteral("products_images_ok (product_id, image_url, image_type, sort_order, has_watermark, "
                              "passed)\n"
                              "SELECT i, 'https://img.example/' || i || '-' || k || '.jpg', 'gallery', k, k = 1, 1\n"
                              "FROM n, (SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3);\n") +
               numbers + QStringLiteral("INSERT INTO ") + t +
               QStringLiteral("product_variants (id, product_id, variant_name_zh, variant_name_en, sort_order)\n"
                              "SELECT 2 * i - 1, i, '颜色', 'Color', 0 FROM n UNION ALL "
                              "SELECT 2 * i, i, '尺寸', 'Size', 1 FROM n;\n") +
               numbers + QStringLiteral("INSERT INTO ") + t +
               QStringLiteral("variant_values (variant_id, value_name_zh, value_name_en, sort_order)\n"
                              "SELECT 2 * i - 1, c, e, o FROM n, (SELECT '黑色' AS c, 'Black' AS e, 0 AS o UNION ALL "
                              "SELECT '棕色', NULL, 1 UNION ALL SELECT '咖啡色', 'Coffee', 2) UNION ALL "
                              "SELECT 2 * i, s, NULL, o FROM n, (SELECT '110cm' AS s, 0 AS o UNION ALL SELECT "
                              "'120cm', 1);\n") +
               numbers + QStringLiteral("INSERT INTO ") + t +
               QStringLiteral("variant_skus (product_id, variant_values_json, price_cny, available)\n"
                              "SELECT i, json_object('颜色', c, '尺寸', s), 30 + length(c), 1\n"
                              "FROM n, (SELECT '黑色' AS c UNION ALL SELECT '棕色' UNION ALL SELECT '咖啡色'),\n"
                              "(SELECT '110cm' AS s UNION ALL SELECT '120cm');\n") +
               QStringLiteral("COMMIT;");
        db->runSQL(sql);
    }

    // One store per channel and size, kept for the whole run; HOME points at the home of the
    // one asked for last.
    static ListingStore &cached(Channel channel, int count, const char *const (&categories)[3])
    {
        static std::map<std::pair<Channel, int>, std::unique_ptr<ListingStore>> stores;
        auto &slot = stores[{channel, count}];
        if (!slot)
            slot = std::make_unique<ListingStore>(channel, count, categories);
        qputenv("HOME", slot->home.path().toUtf8());
        return *slot;
    }
};

// One dry run of a generator over the first `count` products of a store.
using GenerateFn = void (*)(ListingStore &store, int count, benchmark::State &state);

// Whole runs, products per second.
inline void generatorRuns(benchmark::State &state, ListingStore &store, GenerateFn generate)
{
    const int count = int(state.range(0));
    // The processor time of every thread of the process, per run: unlike the elapsed time, it
    // does not depend on how many cores are free for the run's worker threads.
    const auto processCpuSeconds = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state)
        generate(store, count, state);
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["all_threads_cpu_ms"] = (processCpuSeconds() - cpuBefore) * 1e3 / double(state.iterations());
}

// The growth of peak memory during one run, in MiB (the store is built before).
inline void generatorPeakMemory(benchmark::State &state, ListingStore &store, GenerateFn generate)
{
    const int count = int(state.range(0));
    double peak = 0;
    for (auto _ : state)
        peak = peakGrowthMiB([&] { generate(store, count, state); });
    state.counters["peak_mib"] = peak;
}

// The anchor of the generators: `bytes` written to a new file with one write and one fsync.
inline void oneWriteFsync(benchmark::State &state, const QByteArray &bytes)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("out")));
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (!zd::writeAll(fd, bytes) || ::fsync(fd) != 0)
            state.SkipWithError("write failed");
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace zd::bench
