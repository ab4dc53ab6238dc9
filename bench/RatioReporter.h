#pragma once

// Benchmarks that measure against an anchor in the same run print, after the table, each
// measurement's time over its anchor's.

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zd::bench {

struct Ratio {
    std::string label; // printed as "ratio <label>: <value><note>"
    std::string ours;  // full benchmark names as the table shows them
    std::string anchor;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::vector<Ratio> ratios, std::string note)
        : ConsoleReporter(OO_Tabular), ratios_(std::move(ratios)), note_(std::move(note))
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const Ratio &ratio : ratios_) {
            const auto ours = seconds_.find(ratio.ours);
            const auto anchor = seconds_.find(ratio.anchor);
            if (ours != seconds_.end() && anchor != seconds_.end())
                std::printf("ratio %s: %.3f%s\n", ratio.label.c_str(), ours->second / anchor->second, note_.c_str());
        }
    }

private:
    std::vector<Ratio> ratios_;
    std::string note_;
    std::map<std::string, double> seconds_;
};

// The benchmark's main: a Qt application (child processes, files; QApplication for widgets),
// every benchmark, the ratios.
template <typename Application = QCoreApplication>
int runWithRatios(int argc, char **argv, std::vector<Ratio> ratios, std::string note = {})
{
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(ratios), std::move(note));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace zd::bench
