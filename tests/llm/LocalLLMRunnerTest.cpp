#include "llm/LocalLLMRunner.h"

#include "core/Paths.h"
#include "core/l10n/L10n.h"
#include "core/net/LoopbackPort.h"
#include "llm/ModelDownloadTask.h"
#include "support/FakeHttpServer.h"
#include "support/LoopbackSocket.h"
#include "support/Processes.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <set>

#include <csignal>

using namespace std::chrono_literals;

namespace zd {

// Lets GoogleTest print a Status in failure messages through describe(); it sits in namespace zd
// so argument-dependent lookup finds it next to the type.
void PrintTo(const LocalLLMRunner::Status &status, std::ostream *os)
{
    *os << status.describe().toStdString();
}

namespace {

using Status = LocalLLMRunner::Status;
using test::FakeHttpServer;
using test::FakeResponse;
using test::freeLoopbackPort;
using test::processIsGone;
using test::ScopedEnv;
using test::waitUntil;

// The stand-in's first line in the server log: {"pid": ..., "argv": [...]}.
QJsonObject standInHello()
{
    QFile log(LocalLLMRunner::serverLogFile());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(log.readLine()).object();
}

// The supervisor's messages in the tests below are those of the Chinese interface; the
// language follows the L10n the supervisor is given.
class LocalLLMRunnerTest : public test::TempHomeTest {
protected:
    // Every runner here looks only in this directory under the temporary home, so placeStandIn
    // decides whether a server is found; Chinese is chosen so the expected messages below match.
    LocalLLMRunnerTest() : resources_(homeFile(QStringLiteral("app/resources")))
    {
        QDir().mkpath(resources_);
        l10n.setLang(QStringLiteral("zh"));
    }

    // Options shared by the tests: the caller's port, a 100 ms poll with a 1 s ping timeout and a
    // 2 s grace on stop. Tests that download replace the URL with one served by a FakeHttpServer.
    LocalLLMRunner::Options options(quint16 port)
    {
        LocalLLMRunner::Options o;
        o.l10n = &l10n;
        o.resourceDirs = {resources_};
        o.port = port;
        o.pollInterval = 100ms;
        o.maxPolls = 1200; // two minutes: only a hung stand-in reaches it on a loaded machine
        o.pingTimeout = 1000ms;
        o.stopGrace = 2000ms;
        o.modelDownloadURL = QStringLiteral("http://127.0.0.1:9/zadodeduv-mini.gguf");
        return o;
    }

    QString serverPath() const { return resources_ + QStringLiteral("/llama-server"); }

    // Places the stand-in server where the program looks for llama-server: a shell script
    // that hands the test's options and the program's command line to the stand-in.
    void placeStandIn(const QStringList &fakeArgs = {},
                      QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
    {
        QString script =
            QStringLiteral("#!/bin/sh\nexec python3 -u '" ZD_SOURCE_DIR "/tests/support/peers/fake-llama-server.py'");
        // Each test option is wrapped in single quotes so the shell passes it as one word, ahead
        // of the runner's own arguments.
        for (const QString &arg : fakeArgs)
            script += QStringLiteral(" '") + arg + QStringLiteral("'");
        script += QStringLiteral(" \"$@\"\n");
        test::writeFile(serverPath(), script.toUtf8());
        // The default mode is owner read, write and execute; the precondition tests pass a mode
        // without execute to get the not-executable case.
        ASSERT_TRUE(QFile::setPermissions(serverPath(), mode));
    }

    // A sparse model file of the given size.
    static void placeModel(qint64 size)
    {
        // resize sets the length directly, giving a file of exactly the size that the checks
        // against kMinBytesForReady compare.
        QFile model(LocalLLMRunner::modelFile());
        ASSERT_TRUE(model.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(model.resize(size));
    }

    static void run(LocalLLMRunner &runner)
    {
        // The future finishes when the start attempt settles, whatever the outcome; on a timeout
        // the failure shows the runner's last message.
        QFuture<void> future = runner.ensureRunning();
        ASSERT_TRUE(waitUntil([&] { return future.isFinished(); })) << runner.statusMessage().toStdString();
    }

    // Every status and message the runner publishes, in order.
    void record(LocalLLMRunner &runner)
    {
        // Both lists grow from the runner's signals in emission order; some tests index them in
        // step, assuming each status change comes with a message change.
        QObject::connect(&runner, &LocalLLMRunner::statusChanged, [this](const Status &s) { statuses.push_back(s); });
        QObject::connect(&runner, &LocalLLMRunner::statusMessageChanged, [this](const QString &m) { messages << m; });
    }

    L10n l10n{QStringLiteral(":/i18n")};
    QString resources_;
    std::vector<Status> statuses;
    QStringList messages;
    // Set for every test so the memory check never blocks a start on a machine with little RAM;
    // the precondition test overrides it with its own ScopedEnv.
    ScopedEnv allowLowMemory{"ZADODEDUV_ALLOW_LOW_MEMORY", QByteArray("1")};
};

// Readiness is held back for two health checks, so the runner polls more than once and publishes
// the (1s) and (2s) messages before the ready message with the port.
TEST_F(LocalLLMRunnerTest, BecomesReadyAfterAFewPollsWithTheFixedCommandLine)
{
    // Health checks go to loopback directly, whatever proxy the environment names.
    ScopedEnv httpProxy("http_proxy", QByteArray("http://127.0.0.1:9"));
    ScopedEnv allProxy("all_proxy", QByteArray("http://127.0.0.1:9"));
    const quint16 port = freeLoopbackPort();
    placeStandIn({QStringLiteral("--fake-unready"), QStringLiteral("2")});
    // One byte over the limit, since a model of exactly kMinBytesForReady counts as missing (see
    // the test of that size below).
    placeModel(LocalLLMRunner::kMinBytesForReady + 1);
    LocalLLMRunner runner(options(port));
    record(runner);

    run(runner);

    ASSERT_EQ(runner.status(), Status::ready()) << runner.statusMessage().toStdString();
    EXPECT_EQ(runner.statusMessage(), QStringLiteral("本地模型已就绪 (端口 %1)").arg(port));
    EXPECT_EQ(runner.baseURL(), QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
    EXPECT_EQ(messages.front(), QStringLiteral("正在启动本地模型…"));
    EXPECT_TRUE(messages.contains(QStringLiteral("正在启动本地模型… (1s)")));
    EXPECT_TRUE(messages.contains(QStringLiteral("正在启动本地模型… (2s)")));

    // The hello shows which process was launched and with what arguments: its pid must equal
    // serverPid and its argv the fixed command line from serverArguments.
    const QJsonObject hello = standInHello();
    EXPECT_EQ(hello.value(QStringLiteral("pid")).toInteger(), runner.serverPid());
    QStringList argv;
    for (const QJsonValue &v : hello.value(QStringLiteral("argv")).toArray())
        argv << v.toString();
    EXPECT_EQ(argv, LocalLLMRunner::serverArguments(port, LocalLLMRunner::modelFile(),
                                                    LocalLLMRunner::serverThreadCount(QThread::idealThreadCount())));
    EXPECT_EQ(LocalLLMRunner::serverLogFile(), Paths::appDataDir() + QStringLiteral("/llama-server.log"));

    // Ready: a second call starts nothing.
    const qsizetype published = messages.size();
    // A ready runner returns an already finished future and publishes no message.
    EXPECT_TRUE(runner.ensureRunning().isFinished());
    EXPECT_EQ(messages.size(), published);
}

TEST_F(LocalLLMRunnerTest, ServerExitingDuringStartUpIsACrashWithItsExitStatus)
{
    placeStandIn({QStringLiteral("--fake-unready"), QStringLiteral("100000"), QStringLiteral("--fake-exit-after"),
                  QStringLiteral("0.3"), QStringLiteral("--fake-exit-code"), QStringLiteral("3")});
    placeModel(LocalLLMRunner::kMinBytesForReady + 1);
    LocalLLMRunner runner(options(freeLoopbackPort()));

    run(runner);

    // The exit code is carried in the crashed status and in the message, which ends with the log
    // path; serverPid drops back to 0 once the process is gone.
    EXPECT_EQ(runner.status(), Status::crashed(3));
    EXPECT_EQ(runner.statusMessage(),
              QStringLiteral("启动后立刻退出 (code=3)。日志: ") + LocalLLMRunner::serverLogFile());
    EXPECT_EQ(runner.serverPid(), 0);
}

TEST_F(LocalLLMRunnerTest, PortTakenByAnotherListenerIsACrashAndNothingIsPolled)
{
    // Another listener already answers /health with ok on the chosen port; the runner must find
    // the port occupied before starting and not take that listener for its own server.
    FakeHttpServer other;
    other.reply("GET", "/health", FakeResponse::json(R"({"status":"ok"})"));
    placeStandIn();
    placeModel(LocalLLMRunner::kMinBytesForReady + 1);
    LocalLLMRunner runner(options(static_cast<quint16>(other.port())));

    run(runner);

    EXPECT_EQ(runner.status(), Status::crashed(-1));
    EXPECT_EQ(runner.statusMessage(), QStringLiteral("端口 %1 已被其他程序占用，无法启动本地模型。").arg(other.port()));
    EXPECT_EQ(other.requestCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(LocalLLMRunner::serverLogFile())) << "the server was started";
}

TEST_F(LocalLLMRunnerTest, NotReadyAfterTheLastPollEndsTheServerAsCrashedMinusOne)
{
    placeStandIn({QStringLiteral("--fake-unready"), QStringLiteral("100000")});
    placeModel(LocalLLMRunner::kMinBytesForReady + 1);
    LocalLLMRunner::Options o = options(freeLoopbackPort());
    o.maxPolls = 3;
    LocalLLMRunner runner(o);
    record(runner);
    qint64 pid = 0;
    // serverPid returns to 0 after the runner ends the server, so the largest value seen across
    // status changes keeps the pid the server had.
    QObject::connect(&runner, &LocalLLMRunner::statusChanged, [&] { pid = std::max(pid, runner.serverPid()); });

    run(runner);

    EXPECT_EQ(runner.status(), Status::crashed(-1));
    EXPECT_EQ(runner.statusMessage(), QStringLiteral("60秒内未就绪。可能模型文件损坏或端口被占用。"));
    // The progress count follows the polls: three polls at 100 ms still end on (3s).
    EXPECT_TRUE(messages.contains(QStringLiteral("正在启动本地模型… (3s)")));
    ASSERT_GT(pid, 0);
    // The runner ends the server on the timeout; up to 10 s are allowed for the process to
    // disappear.
    ASSERT_TRUE(waitUntil([&] { return processIsGone(pid); }, 10000));
    // The exit we caused (by SIGTERM) is not reported as a crash of its own.
    QTest::qWait(200);
    EXPECT_EQ(runner.status(), Status::crashed(-1));
}

class LocalLLMRunnerStopTest : public LocalLLMRunnerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LocalLLMRunnerStopTest, StopEndsTheServerAndFreesThePort)
{
    const bool ignoresTerm = GetParam();
    QStringList fake;
    if (ignoresTerm)
        fake << QStringLiteral("--fake-ignore-term");
    placeStandIn(fake);
    placeModel(LocalLLMRunner::kMinBytesForReady + 1);
    const quint16 port = freeLoopbackPort();
    LocalLLMRunner::Options o = options(port);
    // A 300 ms grace keeps the case that ignores SIGTERM short: once the grace runs out, the
    // runner must end the server without its cooperation.
    o.stopGrace = 300ms;
    LocalLLMRunner runner(o);
    run(runner);
    ASSERT_EQ(runner.status(), Status::ready()) << runner.statusMessage().toStdString();
    const qint64 pid = runner.serverPid();

    // stop is synchronous: the checks right after it expect the process already gone and the port
    // free, without any wait.
    runner.stop();

    EXPECT_EQ(runner.status(), Status::stopped());
    EXPECT_EQ(runner.statusMessage(), QStringLiteral("已停止"));
    EXPECT_EQ(runner.serverPid(), 0);
    EXPECT_TRUE(processIsGone(pid));
    // An unknown answer from loopbackPortIsFree counts as not free.
    EXPECT_TRUE(loopbackPortIsFree(port).value_or(false));
    // The 200 ms wait lets any late exit notification arrive; the status must stay stopped.
    QTest::qWait(200);
    EXPECT_EQ(runner.status(), Status::stopped()) << "the exit we caused was reported as a crash";
}

INSTANTIATE_TEST_SUITE_P(Server, LocalLLMRunnerStopTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // Names the two instances Plain and IgnoringSigterm in test output.
                             return info.param ? std::string("IgnoringSigterm") : std::string("Plain");
                         });

TEST_F(LocalLLMRunnerTest, StopWithoutServer)
{
    // A runner that never started anything still reports stopped after stop.
    LocalLLMRunner runner(options(freeLoopbackPort()));
    runner.stop();
    EXPECT_EQ(runner.status(), Status::stopped());
    EXPECT_EQ(runner.statusMessage(), QStringLiteral("已停止"));
}

// One case of a server exit after ready: the exit code, the expected status and message, and
// whether the log path follows the message.
struct LaterExit {
    int code;
    Status status;
    bool logInMessage;
    const char *message;
    friend void PrintTo(const LaterExit &c, std::ostream *os) { *os << "exit code " << c.code; }
};

class LocalLLMRunnerLaterExitTest : public LocalLLMRunnerTest, public ::testing::WithParamInterface<LaterExit> {};

TEST_P(LocalLLMRunnerLaterExitTest, AnExitAfterReadyIsReported)
{
    placeStandIn({QStringLiteral("--fake-exit-after-ready"), QStringLiteral("0.5"), QStringLiteral("--fake-exit-code"),
                  QString::number(GetParam().code)});
    placeModel(LocalLLMRunner::kMinBytesForReady + 1);
    LocalLLMRunner runner(options(freeLoopbackPort()));
    run(runner);
    ASSERT_EQ(runner.status(), Status::ready()) << runner.statusMessage().toStdString();

    // Waits up to 10 s for the runner to notice the exit and leave ready.
    ASSERT_TRUE(waitUntil([&] { return runner.status() != Status::ready(); }, 10000));

    EXPECT_EQ(runner.status(), GetParam().status);
    QString expected = QString::fromUtf8(GetParam().message);
    // Only the crash message ends with the log path.
    if (GetParam().logInMessage)
        expected += LocalLLMRunner::serverLogFile();
    EXPECT_EQ(runner.statusMessage(), expected);
    EXPECT_EQ(runner.serverPid(), 0);
}

// Exit code 0 counts as a normal stop with no log path; code 2 is a crash that carries the code.
INSTANTIATE_TEST_SUITE_P(Codes, LocalLLMRunnerLaterExitTest,
                         ::testing::Values(LaterExit{0, Status::stopped(), false, "已正常退出"},
                                           LaterExit{2, Status::crashed(2), true, "进程异常退出 (code=2)。日志: "}),
                         [](const ::testing::TestParamInfo<LaterExit> &info) {
                             return std::string("Code") + std::to_string(info.param.code);
                         });

// One precondition case: how llama-server is placed, the machine's memory in GiB, the low-memory
// variable (nullopt leaves it unset), whether the marker file exists, and the expected outcome.
struct Precondition {
    const char *name;
    enum Binary { Executable, NotExecutable, Absent } binary;
    quint64 memoryGiB;
    std::optional<QByteArray> allowLowMemory;
    bool marker;
    Status status;
    QString message; // "%1" stands for the binary's path
    friend void PrintTo(const Precondition &c, std::ostream *os) { *os << c.name; }
};

// Reaching this message means every check passed and the runner went on to the download, which the
// fake model server refuses with 404.
const QString kDownloadFailed404 = QStringLiteral("下载失败: HTTP 404");
const QString kMemoryMessage14 = QStringLiteral("本地 AI 模型需要 16 GB+ 内存的电脑，本机只有 14 GB。\n本地 AI 模型 "
                                                "(Qwen 2.5 7B) 在内存过小的机器上会与浏览器、流水线任务争抢内存，"
                                                "导致系统卡顿。\n您仍可在「设置」中配置云端模型 (DeepSeek / "
                                                "通义千问等) 使用全部功能；如需在低内存机器上强制启用本地模型，"
                                                "可设置环境变量 ZADODEDUV_ALLOW_LOW_MEMORY=1 后启动。");

class LocalLLMRunnerPreconditionTest : public LocalLLMRunnerTest, public ::testing::WithParamInterface<Precondition> {};

// Every case passing the checks goes on to download the missing model from a server that
// answers 404, which shows that the checks let it through.
TEST_P(LocalLLMRunnerPreconditionTest, ChecksComeBeforeAnyDownload)
{
    const Precondition &c = GetParam();
    // Absent places no file at all; NotExecutable drops the owner execute bit.
    if (c.binary != Precondition::Absent)
        placeStandIn({}, c.binary == Precondition::Executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                              : QFile::ReadOwner | QFile::WriteOwner);
    ScopedEnv allow("ZADODEDUV_ALLOW_LOW_MEMORY", c.allowLowMemory);
    // The marker is written empty, so its presence alone lifts the memory limit.
    if (c.marker)
        test::writeFile(LocalLLMRunner::lowMemoryMarker(), "");
    FakeHttpServer models;
    models.reply("GET", "/zadodeduv-mini.gguf", FakeResponse::text("NoSuchKey", 404));
    LocalLLMRunner::Options o = options(freeLoopbackPort());
    o.modelDownloadURL = models.url(QStringLiteral("/zadodeduv-mini.gguf"));
    // Memory is given in GiB and shifted into bytes: 14 << 30 is 15032385536 bytes.
    o.physicalMemory = [gib = c.memoryGiB] { return gib << 30; };
    LocalLLMRunner runner(o);

    run(runner);

    EXPECT_EQ(runner.status(), c.status);
    EXPECT_EQ(runner.statusMessage(),
              c.message.contains(QStringLiteral("%1")) ? c.message.arg(serverPath()) : c.message);
    // The model server sees exactly one request in the cases that passed the checks, and none in
    // the others.
    EXPECT_EQ(models.requestCount(), c.message == kDownloadFailed404 ? 1 : 0);
}

// 14 GiB is refused unless the variable is exactly 1 (true does not count) or the marker exists;
// 15 and 16 GiB pass on their own. Missing and non-executable binaries fail first, even with 32
// GiB and the variable set.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalLLMRunnerPreconditionTest,
    ::testing::Values(Precondition{"NoServer", Precondition::Absent, 32, QByteArray("1"), false,
                                   Status::missingBinary(),
                                   QStringLiteral("未找到 llama-server。Zadodeduv 在以下位置查找：%1")},
                      Precondition{"ServerNotExecutable", Precondition::NotExecutable, 32, QByteArray("1"), false,
                                   Status::missingBinary(), QStringLiteral("llama-server 不可执行: %1")},
                      Precondition{"Memory14GiB", Precondition::Executable, 14, std::nullopt, false,
                                   Status::insufficientMemory(), kMemoryMessage14},
                      Precondition{"Memory14GiBAllowTrueIsNotOne", Precondition::Executable, 14, QByteArray("true"),
                                   false, Status::insufficientMemory(), kMemoryMessage14},
                      Precondition{"Memory14GiBAllowedByEnvironment", Precondition::Executable, 14, QByteArray("1"),
                                   false, Status::missingModel(), kDownloadFailed404},
                      Precondition{"Memory14GiBAllowedByMarker", Precondition::Executable, 14, std::nullopt, true,
                                   Status::missingModel(), kDownloadFailed404},
                      Precondition{"Memory15GiB", Precondition::Executable, 15, std::nullopt, false,
                                   Status::missingModel(), kDownloadFailed404},
                      Precondition{"Memory16GiB", Precondition::Executable, 16, std::nullopt, false,
                                   Status::missingModel(), kDownloadFailed404}),
    [](const ::testing::TestParamInfo<Precondition> &info) { return std::string(info.param.name); });

TEST_F(LocalLLMRunnerTest, ModelOfExactlyTheLimitIsFetchedAgainAndA404KeepsIt)
{
    placeStandIn();
    // Exactly the limit counts as no model, so the runner downloads.
    placeModel(LocalLLMRunner::kMinBytesForReady);
    FakeHttpServer models;
    models.reply("GET", "/zadodeduv-mini.gguf", FakeResponse::text("NoSuchKey", 404));
    LocalLLMRunner::Options o = options(freeLoopbackPort());
    o.modelDownloadURL = models.url(QStringLiteral("/zadodeduv-mini.gguf"));
    LocalLLMRunner runner(o);
    record(runner);

    run(runner);

    ASSERT_FALSE(statuses.empty());
    // The first status is downloading at 0, published before any byte arrives.
    EXPECT_EQ(statuses.front(), Status::downloading(0));
    EXPECT_EQ(messages.front(), QStringLiteral("正在下载本地大模型 (~4.4 GB，只需下载一次，存储在你的电脑上)…"));
    EXPECT_EQ(runner.status(), Status::missingModel());
    EXPECT_EQ(runner.statusMessage(), kDownloadFailed404);
    EXPECT_EQ(models.requestCount(), 1);
    // The 404 leaves the existing file at its size, and no server is launched.
    EXPECT_EQ(QFileInfo(LocalLLMRunner::modelFile()).size(), LocalLLMRunner::kMinBytesForReady);
    EXPECT_FALSE(QFileInfo::exists(LocalLLMRunner::serverLogFile())) << "the server was started";
}

TEST_F(LocalLLMRunnerTest, DownloadsTheModelWithProgressThenStarts)
{
    placeStandIn();
    // 300 KiB of body against a 200 KiB limit, so the download alone makes the model usable.
    const QByteArray model(300 * 1024, 'm');
    FakeHttpServer models;
    FakeResponse file = FakeResponse::text(model);
    file.contentType = "application/octet-stream";
    models.reply("GET", "/zadodeduv-mini.gguf", file);
    LocalLLMRunner::Options o = options(freeLoopbackPort());
    o.modelDownloadURL = models.url(QStringLiteral("/zadodeduv-mini.gguf"));
    o.minBytesForReady = 200 * 1024;
    LocalLLMRunner runner(o);
    record(runner);

    run(runner);

    ASSERT_EQ(runner.status(), Status::ready()) << runner.statusMessage().toStdString();
    EXPECT_EQ(test::readFile(LocalLLMRunner::modelFile()), model);
    // downloading(0), then growing fractions up to 1, then the steps of a start.
    std::vector<double> fractions;
    // Only the downloading statuses carry progress; the rest belong to the start.
    for (const Status &s : statuses) {
        if (s.kind == Status::Kind::Downloading)
            fractions.push_back(s.progress);
    }
    ASSERT_GE(fractions.size(), 3u);
    EXPECT_EQ(fractions.front(), 0.0);
    for (size_t i = 1; i < fractions.size(); ++i)
        EXPECT_GE(fractions[i], fractions[i - 1]);
    // More than two distinct fractions shows progress was reported mid-download, not only at 0 and
    // 1.
    EXPECT_GT(std::set<double>(fractions.begin(), fractions.end()).size(), 2u);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    // The download ends with 100.0%, then the ready-to-start message under missingModel, then the
    // start message; statuses and messages are indexed in step.
    const qsizetype done = messages.indexOf(QStringLiteral("模型已下载,准备启动…"));
    ASSERT_GE(done, 1);
    EXPECT_EQ(messages[done - 1], QStringLiteral("正在下载模型 100.0%"));
    EXPECT_EQ(messages.value(done + 1), QStringLiteral("正在启动本地模型…"));
    EXPECT_EQ(statuses[done], Status::missingModel());
}

TEST_F(LocalLLMRunnerTest, ADownloadNotLargerThanTheLimitStartsNoServer)
{
    placeStandIn();
    FakeHttpServer models;
    // A 1000-byte body against a 1000-byte limit is not larger, so the model stays missing, and
    // the last message stays the ready-to-start one although no server starts.
    models.reply("GET", "/zadodeduv-mini.gguf", FakeResponse::text(QByteArray(1000, 'm')));
    LocalLLMRunner::Options o = options(freeLoopbackPort());
    o.modelDownloadURL = models.url(QStringLiteral("/zadodeduv-mini.gguf"));
    o.minBytesForReady = 1000;
    LocalLLMRunner runner(o);

    run(runner);

    EXPECT_EQ(runner.status(), Status::missingModel());
    EXPECT_EQ(runner.statusMessage(), QStringLiteral("模型已下载,准备启动…"));
    EXPECT_FALSE(QFileInfo::exists(LocalLLMRunner::serverLogFile())) << "the server was started";
}

TEST_F(LocalLLMRunnerTest, ASecondCallWhileDownloadingStartsNothingAndStopEndsTheDownload)
{
    placeStandIn();
    FakeHttpServer models;
    FakeResponse slow;
    slow.contentType = "application/octet-stream";
    slow.headers.emplace_back("ETag", "\"v1\"");
    // 200 chunks of 1000 bytes with 50 ms between them take about 10 s, so the download is still
    // running when stop is called.
    slow.chunks = std::vector<QByteArray>(200, QByteArray(1000, 'm'));
    slow.chunkDelay = 50ms;
    models.reply("GET", "/zadodeduv-mini.gguf", slow);
    LocalLLMRunner::Options o = options(freeLoopbackPort());
    o.modelDownloadURL = models.url(QStringLiteral("/zadodeduv-mini.gguf"));
    o.minBytesForReady = 1000;
    LocalLLMRunner runner(o);

    QFuture<void> first = runner.ensureRunning();
    // The first request shows the download is under way.
    ASSERT_TRUE(waitUntil([&] { return models.requestCount() == 1; }));
    EXPECT_EQ(runner.status().kind, Status::Kind::Downloading);
    // A second call during the download returns an unfinished future instead of starting anything;
    // 300 ms later the server still counts one request.
    QFuture<void> second = runner.ensureRunning();
    EXPECT_FALSE(second.isFinished());
    QTest::qWait(300);
    EXPECT_EQ(models.requestCount(), 1);

    // Stopping finishes both futures at once.
    runner.stop();

    EXPECT_TRUE(first.isFinished());
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(runner.status(), Status::stopped());
    // After another 300 ms the status is still stopped and no server was launched from the
    // interrupted download.
    QTest::qWait(300);
    EXPECT_EQ(runner.status(), Status::stopped());
    EXPECT_FALSE(QFileInfo::exists(LocalLLMRunner::serverLogFile())) << "a server was started after the stop";
    // The final model file is absent, while partialPath holds the bytes received.
    EXPECT_FALSE(QFileInfo::exists(LocalLLMRunner::modelFile()));
    EXPECT_TRUE(QFileInfo::exists(ModelDownloadTask::partialPath(LocalLLMRunner::modelFile())))
        << "what arrived is kept for a resume";
}

TEST(LocalLLMRunnerThreads, ActiveCoresMinusTwoAtLeastTwo)
{
    // Threads are active cores minus two, never below two: 5 cores give 3, 12 give 10, and 1 or 4
    // cores give 2.
    const std::pair<int, int> cases[] = {{1, 2}, {4, 2}, {5, 3}, {12, 10}};
    for (const auto &[cores, threads] : cases)
        EXPECT_EQ(LocalLLMRunner::serverThreadCount(cores), threads) << cores << " cores";
}

// Runs only as the child process of ServerDiesWithTheProgram (hence disabled): starts the
// stand-in through a supervisor and waits to be killed. The limits only end a hung run: the
// stand-in (python) can take many seconds to start on a loaded machine.
TEST(LocalLLMRunnerHolder, DISABLED_HoldServerUntilKilled)
{
    LocalLLMRunner::Options o;
    // The parent passes the resource directory and port through the environment.
    o.resourceDirs = {qEnvironmentVariable("ZD_HOLDER_RESOURCES")};
    o.port = static_cast<quint16>(qEnvironmentVariableIntValue("ZD_HOLDER_PORT"));
    o.pollInterval = 100ms;
    o.maxPolls = 6000;
    // A zero limit lets the 1-byte model the parent places count as present.
    o.minBytesForReady = 0;
    LocalLLMRunner runner(o);
    QFuture<void> future = runner.ensureRunning();
    // The 900000 ms timeout, fifteen minutes, only ends a hung run.
    waitUntil([&] { return future.isFinished(); }, 900000);
    // The STATUS line is what the parent waits for; fflush sends it at once, since stdout is a
    // pipe here.
    std::printf("STATUS %s\n", runner.status().describe().toUtf8().constData());
    std::fflush(stdout);
    // Until the test kills us; should the test itself end first, its end of our input closes.
    while (std::fgetc(stdin) != EOF) {
    }
}

TEST_F(LocalLLMRunnerTest, ServerDiesWithTheProgram)
{
    placeStandIn();
    placeModel(1);
    const quint16 port = freeLoopbackPort();
    // Runs this same test binary with the disabled holder test selected, so the supervisor lives
    // in a process that can be killed.
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZD_HOLDER_RESOURCES"), resources_);
    env.insert(QStringLiteral("ZD_HOLDER_PORT"), QString::number(port));
    holder.setProcessEnvironment(env);
    // Merged channels let one readAll collect the STATUS line whichever stream carries it.
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=LocalLLMRunnerHolder.DISABLED_HoldServerUntilKilled")});
    QByteArray output;
    const auto started = std::chrono::steady_clock::now();
    const bool up = waitUntil(
        [&] {
            output += holder.readAll();
            // Waits for a complete STATUS line: the marker followed by a newline.
            return output.contains("STATUS ") && output.indexOf('\n', output.indexOf("STATUS ")) > 0;
        },
        900000);
    ASSERT_TRUE(up) << output.toStdString();
    // Seconds since the holder started, for the failure messages.
    const auto seconds = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                   .count() /
               1000.0;
    };
    ASSERT_TRUE(output.contains("STATUS ready")) << output.toStdString() << "\nafter " << seconds() << " s";
    const qint64 pid = standInHello().value(QStringLiteral("pid")).toInteger();
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(processIsGone(pid));

    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(120000));

    // The pid must disappear and the port must become free, together within 120 s.
    const bool gone = waitUntil([&] { return processIsGone(pid) && loopbackPortIsFree(port).value_or(false); }, 120000);
    EXPECT_TRUE(gone) << "the server outlived the program (gone: " << processIsGone(pid) << ", port free: "
                      << loopbackPortIsFree(port).value_or(false) << ", " << seconds() << " s after the start)";
}

// Every test above gives the supervisor a free port; the program's own server listens on 18080.
TEST_F(LocalLLMRunnerTest, TheProgramsPortIs18080)
{
    // Options left at their defaults, apart from the localisation, give the program's port.
    LocalLLMRunner::Options o;
    o.l10n = &l10n;
    LocalLLMRunner runner(o);
    EXPECT_EQ(runner.port(), 18080);
    EXPECT_EQ(runner.baseURL(), QStringLiteral("http://127.0.0.1:18080/v1"));
}

// The message in the interface language, again in the other one when the language changes. A
// missing server names every place it is looked for.
TEST_F(LocalLLMRunnerTest, MessagesAreInTheInterfaceLanguage)
{
    // English first; neither resource directory contains llama-server.
    l10n.setLang(QStringLiteral("en"));
    const QString elsewhere = homeFile(QStringLiteral("share/zadodeduv"));
    LocalLLMRunner::Options o = options(freeLoopbackPort());
    o.resourceDirs = {resources_, elsewhere};
    LocalLLMRunner runner(o);
    QSignalSpy published(&runner, &LocalLLMRunner::statusMessageChanged);

    run(runner);

    EXPECT_EQ(runner.status(), Status::missingBinary());
    // The looked-up paths are listed in the order of resourceDirs, joined by a comma and a space.
    const QString places = resources_ + QStringLiteral("/llama-server, ") + elsewhere + QStringLiteral("/llama-server");
    EXPECT_EQ(runner.statusMessage(), QStringLiteral("No llama-server found. Zadodeduv looks for it at: ") + places);
    // Switching the language re-renders the current message and publishes it again.
    l10n.setLang(QStringLiteral("zh"));
    EXPECT_EQ(runner.statusMessage(), QStringLiteral("未找到 llama-server。Zadodeduv 在以下位置查找：") + places);
    ASSERT_FALSE(published.isEmpty());
    EXPECT_EQ(published.last().at(0).toString(), runner.statusMessage());

    // A failed download, in English.
    l10n.setLang(QStringLiteral("en"));
    placeStandIn();
    FakeHttpServer models;
    models.reply("GET", "/zadodeduv-mini.gguf", FakeResponse::text("NoSuchKey", 404));
    o.modelDownloadURL = models.url(QStringLiteral("/zadodeduv-mini.gguf"));
    // The fixture's message list is empty until here, as only this second runner is recorded.
    LocalLLMRunner downloading(o);
    record(downloading);
    run(downloading);
    EXPECT_EQ(messages.front(),
              QStringLiteral("Downloading the local model (~4.4 GB, only once, kept on this computer)…"));
    EXPECT_EQ(downloading.statusMessage(), QStringLiteral("Download failed: HTTP 404"));
}

} // namespace
} // namespace zd
