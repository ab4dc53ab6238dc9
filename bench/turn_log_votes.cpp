// Cost of the chat's vote read-back on a turn log of 100,000 lines: answered from the map the
// log keeps in memory (also right after one of its own votes), against reading and parsing the
// whole file again, which is what every answer bubble would otherwise pay.
#include "core/telemetry/Telemetry.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kLines = 100000;

struct LogFile {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("turns.jsonl"));

    LogFile()
    {
        QByteArray bytes;
        for (int i = 0; i < kLines; ++i) {
            const QByteArray id = QByteArray::number(i / 2);
            if (i % 2 == 0)
                bytes += R"({"direct_answer":false,"kind":"turn","latency_ms":812,"llm_rounds":2,"matched":"llmAgent",)"
                         R"("prompt":"how many products are waiting for translation today?","provider_id":"deepseek",)"
                         R"("response_chars":240,"ts":"2026-01-31T08:15:30.123Z","turn_id":")" +
                         id + "\"}\n";
            else
                bytes += R"({"kind":"vote","ts":"2026-01-31T08:15:31.456Z","turn_id":")" + id + R"(","vote":")" +
                         (i % 3 ? "up" : "down") + "\"}\n";
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the turn log");
    }
};

void VotesFromMemory(benchmark::State &state)
{
    LogFile log;
    zd::Telemetry telemetry(log.path);
    telemetry.votesByTurnId(); // the first answer reads the file once
    for (auto _ : state)
        benchmark::DoNotOptimize(telemetry.votesByTurnId());
}

void VotesAfterOwnVote(benchmark::State &state)
{
    LogFile log;
    zd::Telemetry telemetry(log.path);
    telemetry.votesByTurnId();
    int i = 0;
    for (auto _ : state) {
        telemetry.recordVote(QStringLiteral("new-") + QString::number(i++), zd::Telemetry::Vote::Up);
        telemetry.flush();
        benchmark::DoNotOptimize(telemetry.votesByTurnId());
    }
}

void VotesFullReread(benchmark::State &state)
{
    LogFile log;
    for (auto _ : state) {
        zd::Telemetry fresh(log.path); // nothing known yet: reads and parses all 100,000 lines
        benchmark::DoNotOptimize(fresh.votesByTurnId());
    }
}

} // namespace

BENCHMARK(VotesFromMemory);
BENCHMARK(VotesAfterOwnVote);
BENCHMARK(VotesFullReread)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
