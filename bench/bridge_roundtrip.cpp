// Round trips of a 100-byte "eval" through the bridge: the program's HTTP client posts to
// "/rpc", the server forwards the call over the WebSocket to the Node.js extension stand-in
// (tests/peers/peer.js) and replies with its answer. The baseline drives the same stand-in
// directly from a Node.js WebSocket server (tests/peers/direct-bench.js), with no bridge between.
//
// Each benchmark runs a batch of calls with 1 or 8 concurrent callers and reports calls per
// second and the median and 99th-percentile latency in microseconds. Needs node and the
// packages of tests/peers (scripts/setup installs them).
#include "BridgeServerSupport.h"

#include "bridge/InChromeServer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace zd;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCalls = 4000;
constexpr int kWarmup = 200;
const QString kExpression =
    QStringLiteral(R"(document.querySelector("#main .price-box span.value").textContent.trim() + "|" + location.href)");

// The server, on a temporary home, with one greeted stand-in; made once.
struct Bridge {
    QTemporaryDir home;
    std::unique_ptr<InChromeServer> server;
    std::unique_ptr<test::NodePeerHost> peer;
    QString problem;

    Bridge()
    {
        qputenv("HOME", home.path().toUtf8());
        server = std::make_unique<InChromeServer>(test::anyPortConfig());
        server->start();
        if (!server->isRunning()) {
            problem = QStringLiteral("the bridge did not start");
            return;
        }
        peer = std::make_unique<test::NodePeerHost>(ZD_SOURCE_DIR, server->port(), true);
        if (!peer->ready() || !peer->pair() || !peer->connectAndGreet(QStringLiteral("bench")))
            problem = QStringLiteral("the Node.js stand-in did not connect: ") + peer->problem();
    }
    static Bridge &get()
    {
        static Bridge bridge;
        return bridge;
    }
};

void report(benchmark::State &state, std::vector<double> &latenciesUs, double seconds, int calls)
{
    std::sort(latenciesUs.begin(), latenciesUs.end());
    const auto at = [&](double p) {
        return latenciesUs[std::min(latenciesUs.size() - 1, static_cast<std::size_t>(latenciesUs.size() * p / 100))];
    };
    state.counters["calls_per_s"] = calls / seconds;
    state.counters["p50_us"] = at(50);
    state.counters["p99_us"] = at(99);
}

// `calls` evals from `callers` threads; each thread's latencies in microseconds.
std::vector<double> runCalls(Bridge &bridge, int calls, int callers, std::atomic<int> &failures)
{
    const QJsonObject params{{QStringLiteral("tabId"), 1}, {QStringLiteral("expression"), kExpression}};
    std::atomic<int> next{0};
    std::mutex mutex;
    std::vector<double> all;
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t) {
        threads.emplace_back([&] {
            std::vector<double> mine;
            while (next.fetch_add(1) < calls) {
                const auto began = Clock::now();
                const HttpResponse response =
                    test::rpcRequest(bridge.server->port(), bridge.server->token(), QStringLiteral("eval"), params);
                mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
                if (response.status != 200 || !response.body.startsWith("{\"ok\":true"))
                    failures.fetch_add(1);
            }
            const std::lock_guard lock(mutex);
            all.insert(all.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    return all;
}

void ThroughBridge(benchmark::State &state)
{
    Bridge &bridge = Bridge::get();
    if (!bridge.problem.isEmpty()) {
        state.SkipWithError(bridge.problem.toStdString().c_str());
        return;
    }
    const int callers = static_cast<int>(state.range(0));
    std::atomic<int> failures{0};
    runCalls(bridge, kWarmup, callers, failures);
    for (auto _ : state) {
        const auto began = Clock::now();
        std::vector<double> latencies = runCalls(bridge, kCalls, callers, failures);
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        state.SetIterationTime(seconds);
        report(state, latencies, seconds, kCalls);
    }
    if (failures.load() > 0)
        state.SkipWithError("some calls failed");
}

void DirectNodeBaseline(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess node;
        node.start(QStringLiteral("node"),
                   {QStringLiteral(ZD_SOURCE_DIR "/tests/peers/direct-bench.js"), QStringLiteral("--calls"),
                    QString::number(kCalls), QStringLiteral("--concurrency"), QString::number(state.range(0))});
        if (!node.waitForFinished(120000) || node.exitCode() != 0) {
            state.SkipWithError("direct-bench.js failed");
            return;
        }
        const QJsonObject result = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
        state.SetIterationTime(result.value(QStringLiteral("seconds")).toDouble());
        state.counters["calls_per_s"] = result.value(QStringLiteral("perSecond")).toDouble();
        state.counters["p50_us"] = result.value(QStringLiteral("p50us")).toDouble();
        state.counters["p99_us"] = result.value(QStringLiteral("p99us")).toDouble();
    }
}

} // namespace

BENCHMARK(ThroughBridge)->Arg(1)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectNodeBaseline)->Arg(1)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
