// The router benchmark sheet, where the view could cost more than the router it measures: a
// whole run of the 179 reference prompts through the sheet (the worker, one hand-over to the
// GUI thread per case, a row per result, the pass line) until it reports the end, against the
// same 179 router calls in a plain loop on one thread. The sheet's own work should stay small
// beside the router's (within 10x), so the run shows at once.
#include "RatioReporter.h"

#include "agent/RouterBenchCases.h"
#include "gui/chat/BenchView.h"

#include <QApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

namespace {

void RouterAlone(benchmark::State &state)
{
    const QList<zd::RouterBenchCase> &cases = zd::ROUTER_BENCH_CASES();
    for (auto _ : state) {
        int passed = 0;
        for (const zd::RouterBenchCase &c : cases)
            passed += zd::benchCasePassed(c.expectedKindLabel, zd::builtInRouterLabel(c.prompt)) ? 1 : 0;
        benchmark::DoNotOptimize(passed);
    }
}

void SheetRun(benchmark::State &state)
{
    zd::BenchView view;
    view.resize(760, 560);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(&view, &zd::BenchView::runFinished, &loop, &QEventLoop::quit);
        view.runBench();
        loop.exec();
        if (view.results().size() != zd::ROUTER_BENCH_CASES().size())
            state.SkipWithError("the run did not list every case");
    }
}

} // namespace

BENCHMARK(RouterAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(SheetRun)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return zd::bench::runWithRatios<QApplication>(argc, argv,
                                                  {{"sheet run / router alone", "SheetRun", "RouterAlone"}});
}
