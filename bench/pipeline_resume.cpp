// pipeline-resume over stores of 100k and 1M products (statuses spread over the pipeline, half
// of the "images_checked" ones authorised): a whole run of the macro on the program's open
// store, against the sqlite3 command line running the same two statements on the same file
// (the anchor; its time is the sum of the statements' own run times as `.timer on` reports
// them, so neither the start of the process nor the opening of the file counts). The ratio
// printed at the end is our time over the anchor's.
#include "core/store/ZadodeduvDB.h"
#include "pipeline/PipelineResumeMacro.h"

#include "RatioReporter.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using zd::PipelineResumeMacro;
using zd::ZadodeduvDB;

struct Fixture {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<ZadodeduvDB> db;

    explicit Fixture(qint64 products)
    {
        path = dir.filePath(QStringLiteral("bench.sqlite"));
        db = std::make_unique<ZadodeduvDB>(path);
        // Weighted like a working store: many exported and skipped, fewer waiting at each stage.
        db->runSQL(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
                   QString::number(products) +
                   QStringLiteral(")\n"
                                  "INSERT INTO products (title_zh, status)\n"
                                  "SELECT 't' || i, CASE i % 20\n"
                                  "  WHEN 0 THEN 'discovered' WHEN 1 THEN 'detail_scraped'\n"
                                  "  WHEN 2 THEN 'images_checked' WHEN 3 THEN 'images_checked'\n"
                                  "  WHEN 4 THEN 'translated' WHEN 5 THEN 'ae_enriched'\n"
                                  "  WHEN 6 THEN 'failed' WHEN 7 THEN 'amazon_exported' WHEN 8 THEN 'csv_generated'\n"
                                  "  WHEN 9 THEN 'skipped' WHEN 10 THEN 'skipped' WHEN 11 THEN 'skipped'\n"
                                  "  ELSE 'ae_exported' END\n"
                                  "FROM n"));
        db->runSQL(QStringLiteral("INSERT INTO authorized_products (product_id, active)\n"
                                  "SELECT id, 1 FROM products WHERE status = 'images_checked' AND id % 2 = 0"));
    }
};

Fixture &fixture(qint64 products)
{
    static std::map<qint64, std::unique_ptr<Fixture>> fixtures;
    auto &f = fixtures[products];
    if (!f)
        f = std::make_unique<Fixture>(products);
    return *f;
}

void PipelineResume(benchmark::State &state)
{
    Fixture &f = fixture(state.range(0));
    const PipelineResumeMacro macro(f.db.get());
    for (auto _ : state) {
        const zd::TaskResult result = macro.run({}, {}, {});
        if (result.succeeded == 0)
            state.SkipWithError("no stage was recommended");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void SqliteCommandLine(benchmark::State &state)
{
    Fixture &f = fixture(state.range(0));
    const QString script = QStringLiteral(".timer on\n") + QString::fromLatin1(PipelineResumeMacro::kHistogramSQL) +
                           QStringLiteral(";\n") + PipelineResumeMacro::authorizedWaitingSQL() + QStringLiteral(";\n");
    static const QRegularExpression runTime(QStringLiteral("Run Time: real ([0-9.]+)"));
    for (auto _ : state) {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), f.path});
        sqlite.write(script.toUtf8());
        sqlite.closeWriteChannel();
        if (!sqlite.waitForFinished(120000) || sqlite.exitCode() != 0) {
            state.SkipWithError("sqlite3 failed (is the sqlite3 package installed?)");
            return;
        }
        double seconds = 0;
        int statements = 0;
        for (auto it = runTime.globalMatch(QString::fromUtf8(sqlite.readAllStandardOutput())); it.hasNext();
             ++statements)
            seconds += it.next().captured(1).toDouble();
        if (statements != 2) {
            state.SkipWithError("sqlite3 printed no run times");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(PipelineResume)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SqliteCommandLine)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv)
{
    return zd::bench::runWithRatios(argc, argv,
                                    {{"PipelineResume/SqliteCommandLine at 100000 products",
                                      "PipelineResume/100000/real_time", "SqliteCommandLine/100000/manual_time"},
                                     {"PipelineResume/SqliteCommandLine at 1000000 products",
                                      "PipelineResume/1000000/real_time", "SqliteCommandLine/1000000/manual_time"}},
                                    "");
}
