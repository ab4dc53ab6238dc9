// run_command on a command that prints 200 MB, against the same pipeline with its output sent
// to /dev/null by the shell itself. The tool reads every byte through its pipe, decodes it,
// keeps the first 10,000 characters and the last part for the live preview (posted at most
// ten times a second); its memory must stay flat however much is printed. Prints the time
// ratio and the peak memory growth of each.
#include "RatioReport.h"
#include "agent/ShellRunner.h"
#include "core/process/LoginShell.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

const QString kPipeline = QStringLiteral("yes 0123456789abcdefghijklmnopqrstuvwxyz | head -c 209715200");

std::map<std::string, double> g_growthMiB;

void RunCommandTool(benchmark::State &state)
{
    QTemporaryDir folder;
    zd::TabMemory tabs;
    zd::ProcessTracker tracker;
    QString message;
    const zd::ToolCall call{
        QStringLiteral("bench"), {}, tabs, tracker, [&message](zd::MessageEdit edit) { message = edit(message); }};
    const zd::ShellRunner runner;
    double growth = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        QString answer;
        growth = std::max(growth, zd::bench::peakGrowthMiB(
                                      [&] { answer = runner.runShellCommand(kPipeline, folder.path(), 10000, call); }));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        if (!answer.endsWith(QStringLiteral("\n... (truncated)")))
            state.SkipWithError("the answer was not cut");
    }
    g_growthMiB["tool"] = growth;
    state.counters["peak_growth_MiB"] = growth;
    state.SetBytesProcessed(state.iterations() * 209715200LL);
}

void SamePipelineIntoDevNull(benchmark::State &state)
{
    QTemporaryDir folder;
    double growth = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        growth =
            std::max(growth, zd::bench::peakGrowthMiB([&] {
                         QProcess shell;
                         shell.setProgram(QString::fromLatin1(zd::LoginShell::kShell));
                         shell.setArguments(zd::LoginShell::arguments(QStringLiteral("cd -- \"$1\" && shift && ") +
                                                                          kPipeline + QStringLiteral(" > /dev/null"),
                                                                      {folder.path()}));
                         shell.start();
                         shell.waitForFinished(-1);
                     }));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
    g_growthMiB["anchor"] = growth;
    state.counters["peak_growth_MiB"] = growth;
    state.SetBytesProcessed(state.iterations() * 209715200LL);
}

} // namespace

BENCHMARK(RunCommandTool)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SamePipelineIntoDevNull)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    zd::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double tool = reporter.time("RunCommandTool");
    const double anchor = reporter.time("SamePipelineIntoDevNull");
    if (tool > 0 && anchor > 0)
        std::printf("run_command / pipeline into /dev/null: %.2fx; peak memory growth %.1f MiB (anchor %.1f MiB)\n",
                    tool / anchor, g_growthMiB["tool"], g_growthMiB["anchor"]);
    benchmark::Shutdown();
    return 0;
}
