// Round trips of a 100-byte "eval" through the bridge: the program's bridge client path
// (LoopbackHttp, as InChromeClient posts a call) posts to "/rpc", the server forwards the call over the WebSocket to
// the Node.js extension stand-in (tests/support/peers/peer.js) and replies with its answer. The baseline drives the
// same stand-in directly from a Node.js WebSocket server (tests/support/peers/direct-bench.js), with no bridge between.
//
// Each benchmark runs a batch of calls with 1 or 8 concurrent callers and reports calls per
// second and the median and 99th-percentile latency in microseconds. Needs node and the
// packages of tests/peers (scripts/setup installs them).
//
// More take the round trip apart: the same call through the general HTTP client (libcurl, which
// the bridge client used before), the same "/rpc" eval written on a bare socket instead of
// the HTTP client (the client's share), a "daemon_status" call that the server answers itself
// (the server's share without the extension), and the floor of one-request-per-connection HTTP:
// a bare loopback server that reads a request and answers it, one connection each. The ratio
// printed at the end is the round trip's median latency over the baseline's (target at most 2).
#include "support/BridgeServerSupport.h"
#include "support/TempHome.h"

#include "bridge/InChromeServer.h"
#include "bridge/LoopbackHttp.h"
#include "bridge/Socket.h"
#include "core/Error.h"

#include "RatioReporter.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

using namespace zd;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCalls = 4000;
constexpr int kWarmup = 200;
const QString kExpression =
    QStringLiteral(R"(document.querySelector("#main .price-box span.value").textContent.trim() + "|" + location.href)");

// The server, on a temporary home, with one greeted stand-in; made once.
struct Bridge {
    test::ScopedTempHome home;
    std::unique_ptr<InChromeServer> server;
    std::unique_ptr<test::NodePeerHost> peer;
    QString problem;

    Bridge()
    {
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
    // The one bridge, or nothing when it could not be made (the benchmark is then skipped).
    static Bridge *ready(benchmark::State &state)
    {
        static Bridge bridge;
        if (bridge.problem.isEmpty())
            return &bridge;
        state.SkipWithError(bridge.problem.toStdString().c_str());
        return nullptr;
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

// CPU time used by this process (client and server threads) so far, in microseconds.
double processCpuUs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto us = [](const timeval &t) { return t.tv_sec * 1e6 + t.tv_usec; };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

// One call: true when it was answered as expected.
using CallFn = std::function<bool()>;

// `calls` calls from `callers` threads; each call's latency in microseconds.
std::vector<double> runCalls(const CallFn &call, int calls, int callers, std::atomic<int> &failures)
{
    std::atomic<int> next{0};
    std::mutex mutex;
    std::vector<double> all;
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t) {
        threads.emplace_back([&] {
            std::vector<double> mine;
            while (next.fetch_add(1) < calls) {
                const auto began = Clock::now();
                const bool ok = call();
                mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
                if (!ok)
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

void measure(benchmark::State &state, const CallFn &call)
{
    const int callers = static_cast<int>(state.range(0));
    std::atomic<int> failures{0};
    runCalls(call, kWarmup, callers, failures);
    for (auto _ : state) {
        const auto began = Clock::now();
        const double cpuBefore = processCpuUs();
        std::vector<double> latencies = runCalls(call, kCalls, callers, failures);
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        state.SetIterationTime(seconds);
        report(state, latencies, seconds, kCalls);
        // Client and server together (the Node.js stand-in not included).
        state.counters["cpu_us_per_call"] = (processCpuUs() - cpuBefore) / kCalls;
    }
    if (failures.load() > 0)
        state.SkipWithError("some calls failed");
}

// One request on a fresh loopback connection, written and read on a bare socket: the whole
// reply up to the server's close.
QByteArray rawExchange(quint16 port, const QByteArray &request)
{
    try {
        Socket socket = Socket::connectLoopback(port);
        socket.setNoDelay();
        if (!socket.sendAll(request))
            return {};
        QByteArray reply;
        char buffer[4096];
        for (;;) {
            const ssize_t n = socket.receive(buffer, sizeof buffer);
            if (n <= 0)
                break;
            reply.append(buffer, n);
        }
        return reply;
    } catch (const Error &) {
        return {};
    }
}

QByteArray rpcRequestBytes(quint16 port, const QString &token, const QByteArray &body)
{
    return QByteArrayLiteral("POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:") + QByteArray::number(port) +
           QByteArrayLiteral("\r\nAuthorization: Bearer ") + token.toUtf8() +
           QByteArrayLiteral("\r\nContent-Type: application/json\r\nContent-Length: ") +
           QByteArray::number(body.size()) + QByteArrayLiteral("\r\n\r\n") + body;
}

bool answeredOk(const QByteArray &reply)
{
    const qsizetype bodyAt = reply.indexOf("\r\n\r\n");
    return reply.startsWith("HTTP/1.1 200 ") && bodyAt > 0 && reply.mid(bodyAt + 4).startsWith("{\"ok\":true");
}

const QJsonObject &evalParams()
{
    static const QJsonObject params{{QStringLiteral("tabId"), 1}, {QStringLiteral("expression"), kExpression}};
    return params;
}

// The "/rpc" body of the benchmark's eval.
QByteArray evalBody()
{
    return QJsonDocument(QJsonObject{{QStringLiteral("method"), QStringLiteral("eval")},
                                     {QStringLiteral("params"), evalParams()}})
        .toJson(QJsonDocument::Compact);
}

// One "/rpc" eval as the program's bridge client posts it.
bool programCall(quint16 port, const QString &token)
{
    HttpRequest request;
    request.method = "POST";
    request.url = QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/rpc");
    request.body = evalBody();
    request.timeout = std::chrono::seconds(65);
    request.totalTimeout = std::chrono::seconds(65);
    request.followRedirects = false;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
    try {
        const HttpResponse response = LoopbackHttp::send(request);
        return response.status == 200 && response.body.startsWith("{\"ok\":true");
    } catch (const Error &) {
        return false;
    }
}

void ThroughBridge(benchmark::State &state)
{
    if (const Bridge *bridge = Bridge::ready(state)) {
        measure(state,
                [port = bridge->server->port(), token = bridge->server->token()] { return programCall(port, token); });
    }
}

// The same call through the general HTTP client (libcurl).
void ThroughBridgeWithCurl(benchmark::State &state)
{
    if (const Bridge *bridge = Bridge::ready(state)) {
        measure(state, [port = bridge->server->port(), token = bridge->server->token()] {
            const HttpResponse response = test::rpcRequest(port, token, QStringLiteral("eval"), evalParams());
            return response.status == 200 && response.body.startsWith("{\"ok\":true");
        });
    }
}

// The same call written on a bare socket: what remains without the HTTP client.
void BareSocketThroughBridge(benchmark::State &state)
{
    if (const Bridge *bridge = Bridge::ready(state)) {
        const quint16 port = bridge->server->port();
        const QByteArray request = rpcRequestBytes(port, bridge->server->token(), evalBody());
        measure(state, [&] { return answeredOk(rawExchange(port, request)); });
    }
}

// "daemon_status" on a bare socket: the server answers it itself, no extension involved.
void BareSocketServerOnly(benchmark::State &state)
{
    if (const Bridge *bridge = Bridge::ready(state)) {
        const quint16 port = bridge->server->port();
        const QByteArray request =
            rpcRequestBytes(port, bridge->server->token(), QByteArrayLiteral(R"({"method":"daemon_status"})"));
        measure(state, [&] { return answeredOk(rawExchange(port, request)); });
    }
}

// The floor of one request per connection: a bare loopback server whose threads each accept a
// connection themselves, read the request head and body and answer with a fixed reply, so
// nothing is handed from thread to thread.
class FloorServer {
public:
    static constexpr int kThreads = 8;

    FloorServer() : listener_(Socket::listenLoopback(0))
    {
        port_ = listener_.localPort();
        for (int i = 0; i < kThreads; ++i) {
            threads_.emplace_back([this] {
                while (std::optional<Socket> socket = listener_.accept())
                    serve(*socket);
            });
        }
    }
    ~FloorServer()
    {
        listener_.shutdown(); // wakes every blocked accept
        for (std::thread &thread : threads_)
            thread.join();
    }
    quint16 port() const { return port_; }

private:
    static void serve(Socket &socket)
    {
        socket.setNoDelay();
        if (!test::readHttpRequest(socket))
            return;
        static const QByteArray reply = QByteArrayLiteral(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 20\r\nConnection: close\r\n\r\n"
            "{\"ok\":true,\"result\":1}");
        socket.sendAll(reply);
        socket.close();
    }

    Socket listener_;
    quint16 port_ = 0;
    std::vector<std::thread> threads_;
};

FloorServer &floorServer()
{
    static FloorServer server;
    return server;
}

void BareSocketFloor(benchmark::State &state)
{
    FloorServer &server = floorServer();
    const QByteArray request = rpcRequestBytes(server.port(), QString(64, QLatin1Char('0')), evalBody());
    measure(state, [&] { return answeredOk(rawExchange(server.port(), request)); });
}

// The program's bridge client path against the bare server: its own cost per request.
void ClientFloor(benchmark::State &state)
{
    FloorServer &server = floorServer();
    measure(state, [&] { return programCall(server.port(), QString(64, QLatin1Char('0'))); });
}

// The general HTTP client (libcurl) against the bare server.
void HttpClientFloor(benchmark::State &state)
{
    FloorServer &server = floorServer();
    measure(state, [&] {
        const HttpResponse response =
            test::rpcRequest(server.port(), QString(64, QLatin1Char('0')), QStringLiteral("eval"), evalParams());
        return response.status == 200 && response.body.startsWith("{\"ok\":true");
    });
}

void DirectNodeBaseline(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess node;
        node.start(QStringLiteral("node"),
                   {QStringLiteral(ZD_SOURCE_DIR "/tests/support/peers/direct-bench.js"), QStringLiteral("--calls"),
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
BENCHMARK(ThroughBridgeWithCurl)->Arg(1)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSocketThroughBridge)->Arg(1)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSocketServerOnly)->Arg(1)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSocketFloor)->Arg(1)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ClientFloor)->Arg(1)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HttpClientFloor)->Arg(1)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectNodeBaseline)->Arg(1)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return zd::bench::runWithRatios(
        argc, argv,
        {{"ThroughBridge/DirectNodeBaseline p50, 1 caller (target <= 2)", "ThroughBridge/1/iterations:3/manual_time",
          "DirectNodeBaseline/1/iterations:3/manual_time", "p50_us"},
         {"ThroughBridge/DirectNodeBaseline p50, 8 callers", "ThroughBridge/8/iterations:3/manual_time",
          "DirectNodeBaseline/8/iterations:3/manual_time", "p50_us"}});
}
