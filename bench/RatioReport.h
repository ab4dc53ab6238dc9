#pragma once

// For benchmarks that print their ratio against an anchor and their peak memory growth.

#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zd::bench {

// The console reporter, keeping each benchmark's mean real time for the ratios printed after
// the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // The time of the benchmark whose name begins with `prefix` (0 when it did not run).
    double time(const std::string &prefix) const
    {
        for (const auto &[name, value] : seconds_)
            if (name.rfind(prefix, 0) == 0)
                return value;
        return 0;
    }

private:
    std::map<std::string, double> seconds_;
};

} // namespace zd::bench
