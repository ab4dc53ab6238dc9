// The eBay bulk CSV generator: products per second of a whole run (load from the store, build
// rows, write the file) for 1k and 10k imported products, against one write and fsync of the
// same file's bytes (the anchor: the least any writer of that file pays; target at most 10x);
// the growth of peak memory during a run of 1k, 10k and 100k products (target: flat, at most
// 300 MB at 100k); the row building alone, and the assembly of the file text.
#include "core/files/AtomicFile.h"
#include "listings/common/BannedTermsCache.h"
#include "listings/ebay/EbayListingRows.h"
#include "listings/ebay/Task1EbayCSVGenMacro.h"

#include "ListingStore.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

namespace {

using zd::EbayListingRows;
using zd::bench::ListingStore;

constexpr const char *kCategories[3] = {"fashion belts", "polarized sunglasses", "quartz watches"};

ListingStore &store(int count)
{
    return ListingStore::cached(ListingStore::Channel::Ebay, count, kCategories);
}

// A dry run, so every run finds the same products; the file is written each time.
zd::TaskResult run(ListingStore &s, int count, benchmark::State &state)
{
    zd::BannedTermsCache cache;
    const zd::Task1EbayCSVGenMacro macro(s.db.get(), &cache);
    const QVariantMap args{{QStringLiteral("limit"), qlonglong(count)}, {QStringLiteral("dry_run"), true}};
    const zd::TaskResult result = macro.run(args, [](const zd::TaskProgress &) {}, {});
    if (result.succeeded != count)
        state.SkipWithError("not every product was exported");
    return result;
}

void generate(ListingStore &s, int count, benchmark::State &state)
{
    run(s, count, state);
}

void GeneratorRun(benchmark::State &state)
{
    zd::bench::generatorRuns(state, store(int(state.range(0))), generate);
}

// The anchor: the 10k run's file written with one write and one fsync.
void OneWriteFsync(benchmark::State &state)
{
    const zd::TaskResult result = run(store(10000), 10000, state);
    zd::bench::oneWriteFsync(state, zd::readWholeFile(result.metrics.value(QStringLiteral("output_path")).toString()));
}

void PeakMemory(benchmark::State &state)
{
    zd::bench::generatorPeakMemory(state, store(int(state.range(0))), generate);
}

EbayListingRows::ExportProduct syntheticProduct(int i)
{
    EbayListingRows::ExportProduct p;
    p.id = i;
    p.id1688 = QStringLiteral("B%1").arg(i);
    p.category = QStringLiteral("fashion belts");
    p.priceCny = 20 + i % 50;
    p.titleEn = QStringLiteral("Fashion Leather Belt Model %1 Wholesale Hot Selling, Adjustable & Durable").arg(i);
    p.specificationsEn = {{QStringLiteral("Material"), QStringLiteral("Cowhide")},
                          {QStringLiteral("Pattern"), QStringLiteral("Solid")},
                          {QStringLiteral("Width"), QStringLiteral("3.5 cm")}};
    for (int k = 1; k <= 3; ++k)
        p.images.push_back({QStringLiteral("https://img.example/%1-%2.jpg").arg(i).arg(k), QStringLiteral("gallery"), k,
                            false, k == 1});
    p.variantStructure = {{QStringLiteral("颜色"),
                           QStringLiteral("Color"),
                           {{QStringLiteral("黑色"), QStringLiteral("Black"), {}},
                            {QStringLiteral("棕色"), std::nullopt, {}},
                            {QStringLiteral("咖啡色"), QStringLiteral("Coffee"), {}}}},
                          {QStringLiteral("尺寸"),
                           QStringLiteral("Size"),
                           {{QStringLiteral("110cm"), {}, {}}, {QStringLiteral("120cm"), {}, {}}}}};
    qint64 sku = qint64(i) * 10;
    for (const char *color : {"黑色", "棕色", "咖啡色"})
        for (const char *size : {"110cm", "120cm"})
            p.skus.push_back({sku++,
                              {{QStringLiteral("尺寸"), QString::fromUtf8(size)},
                               {QStringLiteral("颜色"), QString::fromUtf8(color)}},
                              33,
                              {}});
    return p;
}

std::vector<zd::EbayRow> buildAll(const std::vector<EbayListingRows::ExportProduct> &products)
{
    const zd::EbayCategoryInfo &belts = zd::EBAY_CATEGORY_MAP().find(QStringLiteral("fashion belts")).value();
    std::vector<zd::EbayRow> rows;
    for (const auto &p : products)
        for (auto &row : EbayListingRows::productRows(p, belts, EbayListingRows::galleryList(p.images)))
            rows.push_back(std::move(row));
    return rows;
}

// Row building alone, from products already in memory.
void BuildRows(benchmark::State &state)
{
    std::vector<EbayListingRows::ExportProduct> products;
    for (int i = 0; i < state.range(0); ++i)
        products.push_back(syntheticProduct(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(buildAll(products));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

const std::vector<zd::EbayRow> &tenThousandProductRows()
{
    static const std::vector<zd::EbayRow> rows = [] {
        std::vector<EbayListingRows::ExportProduct> products;
        for (int i = 0; i < 10000; ++i)
            products.push_back(syntheticProduct(i));
        return buildAll(products);
    }();
    return rows;
}

// Escaping, joining and encoding the rows of 10k products into the file's bytes.
void FileAssembly(benchmark::State &state)
{
    const auto &rows = tenThousandProductRows();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray text = zd::Task1EbayCSVGenMacro::fileBytes(rows);
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["file_mb"] = double(bytes) / 1e6;
}

} // namespace

BENCHMARK(GeneratorRun)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OneWriteFsync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PeakMemory)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(FileAssembly)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return zd::bench::runWithRatios(
        argc, argv,
        {{"GeneratorRun at 10000 products/OneWriteFsync", "GeneratorRun/10000/real_time", "OneWriteFsync/real_time"}},
        " (target <= 10)");
}
