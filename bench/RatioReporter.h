#pragma once

// Benchmarks that measure against an anchor in the same run print, after the table, each
// measurement's time over its anchor's.

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zd::bench {

struct Ratio {
    std::string label; // printed as "ratio <label>: <value><note>"
    std::string ours;  // full benchmark names as the table shows them
    std::string anchor;
    std::string counter = {}; // compare this counter of the two (a latency) instead of their times
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::vector<Ratio> ratios, std::string note)
        : ConsoleReporter(OO_Tabular), ratios_(std::move(ratios)), note_(std::move(note))
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With repetitions, the median of the rounds stands for the benchmark.
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median)
                continue;
            const std::string name = median ? run.run_name.str() : run.benchmark_name();
            seconds_[name] = run.GetAdjustedRealTime();
            for (const auto &[counter, value] : run.counters)
                counters_[name][counter] = value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const Ratio &ratio : ratios_) {
            const auto value = [&](const std::string &name) -> std::optional<double> {
                if (ratio.counter.empty()) {
                    const auto found = seconds_.find(name);
                    return found == seconds_.end() ? std::nullopt : std::optional(found->second);
                }
                const auto found = counters_.find(name);
                if (found == counters_.end() || !found->second.count(ratio.counter))
                    return std::nullopt;
                return found->second.at(ratio.counter);
            };
            const auto ours = value(ratio.ours);
            const auto anchor = value(ratio.anchor);
            if (ours && anchor)
                std::printf("ratio %s: %.3f%s\n", ratio.label.c_str(), *ours / *anchor, note_.c_str());
        }
    }

private:
    std::vector<Ratio> ratios_;
    std::string note_;
    std::map<std::string, double> seconds_;
    std::map<std::string, std::map<std::string, double>> counters_;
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
