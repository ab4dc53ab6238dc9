#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zd::test {

// Google Benchmark's console output followed by one line per measured pair: how many times
// the anchor's time the measured benchmark took in the same run ("Visible/200 vs
// BareSortAndFind/200: 1.42x"). Pairs are names without their arguments; each argument
// present under both names gives a line.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Seconds per iteration, whatever unit each benchmark prints in.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                times_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto &[measured, anchor] : pairs_) {
            for (const auto &[name, time] : times_) {
                if (name.rfind(measured + "/", 0) != 0 && name != measured)
                    continue;
                const std::string suffix = name.substr(measured.size());
                const auto other = times_.find(anchor + suffix);
                if (other != times_.end() && other->second > 0)
                    std::printf("%s vs %s: %.2fx\n", name.c_str(), other->first.c_str(), time / other->second);
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::map<std::string, double> times_;
};

// The body of a benchmark program's main with ratio lines for `pairs`.
inline int runBenchmarksWithRatios(int argc, char **argv, std::vector<std::pair<std::string, std::string>> pairs)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace zd::test
