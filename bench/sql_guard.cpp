// The query_database guard over batches of 100, 1,000 and 10,000 one-row INSERTs whose texts
// hold escaped quotes (each reads differently under each SQL mode, so every statement forks).
// The time per statement and the peak memory growth stay flat when the guard's cost grows
// linearly with the text; the fitted complexity is printed after the table.
#include "PeakMemory.h"
#include "agent/SqlGuard.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace {

QString insertBatch(qsizetype statements)
{
    QString sql;
    for (qsizetype i = 0; i < statements; ++i)
        sql += QStringLiteral("INSERT INTO products (id, title, note) VALUES (%1, 'Men\\'s belt', \"3.5\\\" wide\");\n")
                   .arg(i);
    return sql;
}

void GuardOfAnInsertBatch(benchmark::State &state)
{
    const qsizetype statements = state.range(0);
    const QString sql = insertBatch(statements);
    double growth = 0;
    for (auto _ : state) {
        zd::SqlInspection inspection;
        growth = std::max(growth, zd::bench::peakGrowthMiB([&] { inspection = zd::SqlInspection::of(sql); }));
        if (!inspection.unclear.isEmpty() || inspection.dropsOrTruncates || inspection.readsOnly)
            state.SkipWithError("the batch was not read as plain writes");
    }
    state.SetComplexityN(statements);
    state.counters["per_statement"] = benchmark::Counter(
        double(statements), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_growth_MiB"] = growth;
    state.SetBytesProcessed(state.iterations() * sql.toUtf8().size());
}

} // namespace

BENCHMARK(GuardOfAnInsertBatch)
    ->RangeMultiplier(10)
    ->Range(100, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
