// The Amazon flat-file generator: products per second of a whole run (select, filter, load,
// build rows, write one file per feed product type) for 1k and 10k products, against one
// write and fsync of the same files' bytes (the anchor; target at most 10x), and the growth of
// peak memory during a run of 1k, 10k and 100k products (target: flat, at most 300 MB at 100k).
#include "core/Paths.h"
#include "listings/amazon/Task1AmazonExcelGenMacro.h"
#include "listings/common/BannedTermsCache.h"

#include "ListingStore.h"
#include "RatioReporter.h"

#include <QDir>

#include <benchmark/benchmark.h>

namespace {

using zd::bench::ListingStore;

// Three feed product types, so three files a run.
constexpr const char *kCategories[3] = {"smart watches", "engraved necklaces", "custom phone cases"};

ListingStore &store(int count)
{
    return ListingStore::cached(ListingStore::Channel::Products, count, kCategories);
}

// A dry run, so every run finds the same products; the files are written each time.
void generate(ListingStore &s, int count, benchmark::State &state)
{
    zd::BannedTermsCache cache;
    const zd::Task1AmazonExcelGenMacro macro(s.db.get(), &cache);
    const QVariantMap args{{QStringLiteral("limit"), qlonglong(count)}, {QStringLiteral("dry_run"), true}};
    const zd::TaskResult result = macro.run(args, [](const zd::TaskProgress &) {}, {});
    if (result.succeeded != count)
        state.SkipWithError("not every product was exported");
}

void GeneratorRun(benchmark::State &state)
{
    zd::bench::generatorRuns(state, store(int(state.range(0))), generate);
}

// The anchor: the 10k run's files, one after the other, written with one write and one fsync.
void OneWriteFsync(benchmark::State &state)
{
    ListingStore &s = store(10000);
    generate(s, 10000, state);
    QByteArray bytes;
    const QDir folder(zd::Paths::downloadsDir());
    for (const QString &name : folder.entryList({QStringLiteral("amazon-export-*.txt")}, QDir::Files, QDir::Name))
        bytes += zd::readWholeFile(folder.filePath(name));
    zd::bench::oneWriteFsync(state, bytes);
}

void PeakMemory(benchmark::State &state)
{
    zd::bench::generatorPeakMemory(state, store(int(state.range(0))), generate);
}

} // namespace

BENCHMARK(GeneratorRun)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OneWriteFsync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PeakMemory)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return zd::bench::runWithRatios(
        argc, argv,
        {{"GeneratorRun at 10000 products/OneWriteFsync", "GeneratorRun/10000/real_time", "OneWriteFsync/real_time"}},
        " (target <= 10)");
}
