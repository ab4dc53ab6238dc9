// The Tasks screen's run log.
//
// parseLogStats over a 200,000-character log of 4,000 lines (the log's cap), against one pass of
// one combined QRegularExpression over the same text: the least any reader of the four
// patterns does.
//
// One flush of output (50,000 characters, 500 lines, half of them with a colour sequence)
// appended to the run's log view, against the same text inserted into a plain text view in one
// piece (the least any view can do with it).
//
// The run detail under 2 MB/s of a task script's output (the runner keeps the newest 50,000
// characters per flush and the log at 200,000), in plain lines and in lines whose numbers carry
// a colour sequence: the longest time the GUI thread did not come back to its event loop,
// against a log view that sets the whole (plain) text on every change.
#include "RatioReporter.h"
#include "core/Paths.h"
#include "gui/tasks/LogStats.h"
#include "gui/tasks/TaskDetailView.h"
#include "gui/tasks/TaskLogView.h"
#include "gui/tasks/TasksState.h"
#include "core/l10n/L10n.h"
#include "support/TempHome.h"
#include "tasks/CustomTaskStore.h"
#include "tasks/RunningTask.h"
#include "tasks/TaskRunner.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// 4,000 lines of what task scripts print: progress records, plain lines, red errors.
const QString &fullLog()
{
    static const QString log = [] {
        QString text;
        for (int i = 0; text.size() < 200000 - 60; ++i) {
            switch (i % 4) {
            case 0:
                text +=
                    QStringLiteral(R"({"page":%1,"count":%2,"category":"女装%3"})").arg(i % 50).arg(i % 7).arg(i % 13);
                break;
            case 1:
                text += QStringLiteral(R"(  searching {"searchTerm":"bag %1"} ...)").arg(i % 29);
                break;
            case 2:
                text += QStringLiteral("\x1b[31merror: item %1 failed\x1b[0m").arg(i);
                break;
            default:
                text += QStringLiteral("plain progress line number %1").arg(i);
            }
            text += QString(std::max<qsizetype>(0, 49 - (text.size() % 50)), QLatin1Char(' ')) + QLatin1Char('\n');
        }
        return text;
    }();
    return log;
}

void ParseLogStats(benchmark::State &state)
{
    const QString &log = fullLog();
    for (auto _ : state)
        benchmark::DoNotOptimize(zd::parseLogStats(log, QStringLiteral("task1-discover")));
    state.counters["lines"] = static_cast<double>(log.count(QLatin1Char('\n')) + 1);
}

void CombinedRegexPass(benchmark::State &state)
{
    static const QRegularExpression combined(
        QStringLiteral(R"re("(?:count|page)":\d+|"(?:category|searchTerm)":"[^"]+")re"));
    const QString &log = fullLog();
    for (auto _ : state) {
        qsizetype found = 0;
        for (auto it = combined.globalMatch(log); it.hasNext(); it.next())
            ++found;
        benchmark::DoNotOptimize(found);
    }
}

// 500 lines of 100 characters, every other one with its number in a colour.
const QString &flush()
{
    static const QString text = [] {
        QString out;
        for (int i = 0; i < 500; ++i) {
            const QString number = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
            out += i % 2 ? QStringLiteral("\x1b[3%1m").arg(i % 8) + number + QStringLiteral("\x1b[0m ") +
                               QString(83, QLatin1Char('x'))
                         : number + QLatin1Char(' ') + QString(92, QLatin1Char('x'));
            out += QLatin1Char('\n');
        }
        return out;
    }();
    return text;
}

void LogViewAppend(benchmark::State &state)
{
    const QString &text = flush();
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<zd::TaskLogView>();
        state.ResumeTiming();
        view->showLog(text, text.size());
        benchmark::DoNotOptimize(view->document()->characterCount());
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}

void PlainInsert(benchmark::State &state)
{
    const QString &text = flush();
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<QPlainTextEdit>();
        state.ResumeTiming();
        QTextCursor end(view->document());
        end.movePosition(QTextCursor::End);
        end.insertText(text);
        benchmark::DoNotOptimize(view->document()->characterCount());
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}

// Runs the stand-in script at 2 MB/s for 2 s (coloured lines when `colour`) with `view`
// showing the run; the longest gap between two turns of the event loop, in seconds.
template <typename MakeView> double longestStall(MakeView makeView, bool colour = false)
{
    zd::test::ScopedTempHome home;
    const QString folder = zd::Paths::installDir() + QStringLiteral("/proj");
    QDir().mkpath(folder + QStringLiteral("/dist"));
    QFile::copy(QStringLiteral(ZD_SOURCE_DIR "/tests/support/peers/fake-task-script.js"),
                folder + QStringLiteral("/dist/peer.js"));
    QFile env(folder + QStringLiteral("/.env"));
    env.open(QIODevice::WriteOnly);
    env.write("MYSQL_PASSWORD=x\n");
    env.close();

    zd::TaskRunner runner;
    const auto word = [](const char *name) {
        return zd::TaskOption{QLatin1String(name), QStringLiteral("--") + QLatin1String(name), QStringLiteral("string"),
                              QLatin1String(name)};
    };
    const zd::LocalTaskDef task{QStringLiteral("stream"), QStringLiteral("ebay"),
                                QStringLiteral("stream"), QStringLiteral("dist/peer.js"),
                                QStringLiteral("proj"),   {word("mode"), word("rate"), word("ms"), word("colour")}};
    const std::shared_ptr<zd::RunningTask> run =
        runner.run(task, {{QStringLiteral("mode"), QStringLiteral("stream")},
                          {QStringLiteral("rate"), QStringLiteral("2000000")},
                          {QStringLiteral("ms"), QStringLiteral("2000")},
                          {QStringLiteral("colour"), colour ? QStringLiteral("yes") : QStringLiteral("no")}});
    auto view = makeView(runner, run);
    view->resize(900, 600);
    view->show();

    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    beat.start();
    while (run->isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return static_cast<double>(longest) / 1e9;
}

void DetailView(benchmark::State &state)
{
    const bool colour = state.range(0) != 0;
    zd::L10n l10n;
    for (auto _ : state) {
        const double stall = longestStall([&](zd::TaskRunner &runner, const std::shared_ptr<zd::RunningTask> &run) {
            struct Screen : QWidget {
                Screen(zd::TaskRunner &runner, zd::L10n &l10n, std::shared_ptr<zd::RunningTask> run)
                    : store(runner, zd::CustomTaskStore::Options{false, std::chrono::milliseconds(2000)}),
                      state(runner, store, l10n), detail(std::move(run), state, this)
                {
                }
                zd::CustomTaskStore store;
                zd::TasksState state;
                zd::TaskDetailView detail;
            };
            return std::make_unique<Screen>(runner, l10n, run);
        }, colour);
        state.SetIterationTime(stall);
    }
}

void WholeTextView(benchmark::State &state)
{
    for (auto _ : state) {
        const double stall = longestStall([](zd::TaskRunner &, const std::shared_ptr<zd::RunningTask> &run) {
            auto view = std::make_unique<QPlainTextEdit>();
            view->setReadOnly(true);
            QPlainTextEdit *edit = view.get();
            QObject::connect(run.get(), &zd::RunningTask::logOutputChanged, edit, [edit, run] {
                edit->setPlainText(run->logOutput());
                edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
            });
            return view;
        });
        state.SetIterationTime(stall);
    }
}

BENCHMARK(ParseLogStats)->Unit(benchmark::kMillisecond);
BENCHMARK(CombinedRegexPass)->Unit(benchmark::kMillisecond);
BENCHMARK(LogViewAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(DetailView)->ArgName("colour")->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeTextView)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    zd::bench::RatioReporter reporter(
        {{"parseLogStats / one combined regular expression pass", "ParseLogStats", "CombinedRegexPass"},
         {"one flush into the log view / plain insertion", "LogViewAppend", "PlainInsert"},
         {"longest GUI stall: run detail / whole-text view", "DetailView/colour:0/iterations:3/manual_time",
          "WholeTextView/iterations:3/manual_time"},
         {"longest GUI stall: coloured run detail / whole-text view", "DetailView/colour:1/iterations:3/manual_time",
          "WholeTextView/iterations:3/manual_time"}},
        "");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
