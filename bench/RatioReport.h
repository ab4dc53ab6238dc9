#pragma once

// For benchmarks that print their ratio against an anchor and their peak memory growth.

#include <QByteArray>
#include <QFile>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zd::bench {

inline qint64 procStatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// How far the peak resident memory rose above the memory in use while `fn` ran, in MiB (the
// kernel's peak is reset first).
template <typename Fn> double peakGrowthMiB(Fn fn)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const qint64 before = procStatusKiB("VmRSS:");
    fn();
    return double(procStatusKiB("VmHWM:") - before) / 1024.0;
}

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
