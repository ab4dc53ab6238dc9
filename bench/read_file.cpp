// read_file of 200 lines near the end of a 1 GB file, against `wc -l` on the same file (both
// read every byte from the page cache). The tool checks that the whole file is UTF-8, counts
// its lines and keeps only the lines it answers with: its memory must stay flat. Prints the
// time ratio and the peak memory growth. The file is made once in the temporary folder
// (ZD_BENCH_DIR overrides it) and removed at the end.
#include "RatioReport.h"
#include "agent/FileTools.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr qint64 kLines = 10'000'000; // 107 bytes each: about 1 GB

std::map<std::string, double> g_growthMiB;

struct BigFile {
    QTemporaryDir dir{qEnvironmentVariableIsEmpty("ZD_BENCH_DIR")
                          ? QDir::tempPath() + QStringLiteral("/zd-bench-XXXXXX")
                          : qEnvironmentVariable("ZD_BENCH_DIR") + QStringLiteral("/zd-bench-XXXXXX")};
    QString path = dir.filePath(QStringLiteral("big.txt"));

    BigFile()
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray block;
        for (qint64 i = 0; i < kLines; ++i) {
            block += QByteArray::number(i).rightJustified(10, '0');
            block += " the quick brown fox jumps over the lazy dog — 敏捷的棕色狐狸跳过了懒狗 0123456789\n";
            if (block.size() > (1 << 20)) {
                file.write(block);
                block.clear();
            }
        }
        file.write(block);
    }
};

BigFile &bigFile()
{
    static BigFile file;
    return file;
}

void ReadFileNearTheEnd(benchmark::State &state)
{
    const QString path = bigFile().path;
    double growth = 0;
    for (auto _ : state) {
        QString answer;
        growth = std::max(
            growth, zd::bench::peakGrowthMiB([&] { answer = zd::file_tools::numberedLines(path, kLines - 150, 200); }));
        if (!answer.startsWith(QString::number(kLines - 149) + QLatin1Char('\t')))
            state.SkipWithError("wrong lines");
        benchmark::DoNotOptimize(answer);
    }
    g_growthMiB["tool"] = growth;
    state.counters["peak_growth_MiB"] = growth;
}

void WcLines(benchmark::State &state)
{
    const QString path = bigFile().path;
    for (auto _ : state) {
        QProcess wc;
        wc.start(QStringLiteral("wc"), {QStringLiteral("-l"), path});
        wc.waitForFinished(-1);
        if (!wc.readAllStandardOutput().startsWith(QByteArray::number(kLines)))
            state.SkipWithError("wc failed");
    }
}

} // namespace

BENCHMARK(ReadFileNearTheEnd)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WcLines)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    bigFile(); // made before any timing
    zd::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double tool = reporter.time("ReadFileNearTheEnd");
    const double anchor = reporter.time("WcLines");
    if (tool > 0 && anchor > 0)
        std::printf("read_file near the end / wc -l: %.2fx; peak memory growth %.1f MiB\n", tool / anchor,
                    g_growthMiB["tool"]);
    benchmark::Shutdown();
    return 0;
}
