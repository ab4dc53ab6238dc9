// Calls served by the bridge while a local program floods it with connections that make no
// request: 64 that send nothing (each reopened the moment the server closes it), 64 that send a
// request head and then one body byte every 20 seconds, and both at once. The server runs with
// the program's own clocks and limits. The good client is the program's: "/rpc" calls of
// "daemon_status" through its HTTP client, one after another.
//
// Each benchmark makes the same number of calls and reports calls per second, the median and
// 99th-percentile latency in microseconds and the calls that failed; the end of the run prints
// each flood's time for those calls over the time without a flood (the anchor): 2.0 means half
// the calls per second.
#include "RatioReporter.h"
#include "support/BridgeFlood.h"
#include "support/BridgeServerSupport.h"
#include "support/TempHome.h"

#include "bridge/InChromeServer.h"
#include "bridge/RpcMethods.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zd;
using namespace zd::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCalls = 600;
constexpr int kFloodConnections = 64;

// The server on a temporary home, made once.
struct Bridge {
    ScopedTempHome home;
    std::unique_ptr<InChromeServer> server;

    Bridge()
    {
        server = std::make_unique<InChromeServer>(anyPortConfig());
        server->start();
    }
    static Bridge &shared()
    {
        static Bridge bridge;
        return bridge;
    }
};

void measure(benchmark::State &state, const std::vector<BridgeFlood::Kind> &floods)
{
    Bridge &bridge = Bridge::shared();
    if (!bridge.server->isRunning()) {
        state.SkipWithError("the bridge did not start");
        return;
    }
    const quint16 port = bridge.server->port();
    const QString token = bridge.server->token();

    std::vector<std::unique_ptr<BridgeFlood>> running;
    for (BridgeFlood::Kind kind : floods)
        running.push_back(std::make_unique<BridgeFlood>(port, kind, kFloodConnections, std::chrono::seconds(20)));
    for (const auto &flood : running) {
        while (flood->opened() < kFloodConnections)
            std::this_thread::yield();
    }
    // Long enough for the idle ones to be closed at their first-byte limit and come back.
    if (!running.empty())
        std::this_thread::sleep_for(std::chrono::seconds(3));

    for (auto _ : state) {
        std::vector<double> latenciesUs;
        int failed = 0;
        const auto began = Clock::now();
        for (int call = 0; call < kCalls; ++call) {
            const auto start = Clock::now();
            const HttpResponse response =
                rpcRequest(port, token, RpcMethods::kDaemonStatus, {}, std::chrono::seconds(10));
            latenciesUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            if (response.status != 200)
                ++failed;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        state.SetIterationTime(seconds);
        std::sort(latenciesUs.begin(), latenciesUs.end());
        state.counters["calls_per_s"] = kCalls / seconds;
        state.counters["p50_us"] = latenciesUs[latenciesUs.size() / 2];
        state.counters["p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
        state.counters["failed"] = failed;
    }
}

void NoFlood(benchmark::State &state)
{
    measure(state, {});
}

void IdleFlood(benchmark::State &state)
{
    measure(state, {BridgeFlood::Kind::Idle});
}

void SlowBodyFlood(benchmark::State &state)
{
    measure(state, {BridgeFlood::Kind::SlowBody});
}

void BothFloods(benchmark::State &state)
{
    measure(state, {BridgeFlood::Kind::Idle, BridgeFlood::Kind::SlowBody});
}

} // namespace

BENCHMARK(NoFlood)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleFlood)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SlowBodyFlood)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BothFloods)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    const std::string anchor = "NoFlood/iterations:1/manual_time";
    return zd::bench::runWithRatios(argc, argv,
                                    {{"IdleFlood/NoFlood", "IdleFlood/iterations:1/manual_time", anchor},
                                     {"SlowBodyFlood/NoFlood", "SlowBodyFlood/iterations:1/manual_time", anchor},
                                     {"BothFloods/NoFlood", "BothFloods/iterations:1/manual_time", anchor}},
                                    " (time for the same calls)");
}
