// The run sheet's live log under a chatty script: 10 MB of output in 4 KB pieces, each piece
// handed to the sheet as the pipe reader hands it over and followed by an event-loop pass (the
// shown sheet repaints), against a QPlainTextEdit capped with setMaximumBlockCount fed the same
// pieces the same way. Measured: CPU time of the whole feed and the longest single pass (how
// long the window stalls at worst). The sheet keeps its log to the last 40,000-50,000
// characters, counted as the user sees them, so it does more per piece than the capped editor;
// it should stay within a small factor of it. The ratios are printed after the table.
#include "RatioReporter.h"

#include "core/UserDefaults.h"
#include "gui/settings/SelfHostedRunSheet.h"
#include "selfhosted/SelfHostedTargetStore.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>

namespace {

constexpr qsizetype kTotalBytes = 10 * 1024 * 1024;
constexpr qsizetype kPiece = 4096;

// 100-character lines as a push script prints them, some with Chinese, cut into pieces.
const QStringList &pieces()
{
    static const QStringList list = [] {
        QString text;
        qsizetype bytes = 0;
        for (int i = 0; bytes < kTotalBytes; ++i) {
            QString line = QString::number(i).rightJustified(7, QLatin1Char('0')) +
                           (i % 5 == 0 ? QStringLiteral(" [selfhosted] 商品价格已更新 ")
                                       : QStringLiteral(" [selfhosted] created "));
            line += QString(99 - line.size(), QLatin1Char('.')) + QLatin1Char('\n');
            bytes += line.toUtf8().size();
            text += line;
        }
        QStringList out;
        for (qsizetype at = 0; at < text.size(); at += kPiece)
            out << text.mid(at, kPiece);
        return out;
    }();
    return list;
}

// What one benchmark reports as its time.
enum class Measure {
    Cpu,         // the process's CPU time over the whole feed
    LongestPass, // the longest single piece-and-event-loop pass: the worst stall of the window
};

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Feeds every piece through `feed`, one event-loop pass after each, and reports the measure.
void feedAll(benchmark::State &state, Measure measure, const std::function<void(const QString &)> &feed)
{
    double longest = 0;
    QElapsedTimer pass;
    const double cpuBefore = cpuSeconds();
    for (const QString &piece : pieces()) {
        pass.start();
        feed(piece);
        QCoreApplication::processEvents();
        longest = std::max(longest, double(pass.nsecsElapsed()) / 1e9);
    }
    state.SetIterationTime(measure == Measure::Cpu ? cpuSeconds() - cpuBefore : longest);
}

void RunSheet(benchmark::State &state, Measure measure)
{
    zd::test::ScopedTempHome home;
    zd::SelfHostedTargetStore store{zd::UserDefaults::standard()};
    zd::SelfHostedTarget target;
    target.id = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    target.storeName = QStringLiteral("Main Shop");
    for (auto _ : state) {
        // Never started: the pieces arrive as the run's pipe reader would append them.
        zd::SelfHostedRunSheet sheet(store, target, zd::SelfHostedRunSheet::Action::Push, 5);
        sheet.setAttribute(Qt::WA_DeleteOnClose, false);
        sheet.resize(760, 500);
        sheet.show();
        QCoreApplication::processEvents();
        feedAll(state, measure, [&](const QString &piece) { sheet.run().appendLog(piece); });
        if (sheet.logText().size() > 3 * zd::SelfHostedPushRun::kLogLimit)
            state.SkipWithError("log not bounded");
    }
    if (measure == Measure::Cpu)
        state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

void CappedPlainTextEdit(benchmark::State &state, Measure measure)
{
    for (auto _ : state) {
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        edit.setMaximumBlockCount(500); // about the sheet's 50,000 characters of 100-character lines
        edit.resize(760, 400);
        edit.show();
        QCoreApplication::processEvents();
        feedAll(state, measure, [&](const QString &piece) {
            QTextCursor cursor(edit.document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(piece);
            edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
        });
    }
    if (measure == Measure::Cpu)
        state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

} // namespace

BENCHMARK_CAPTURE(RunSheet, cpu, Measure::Cpu)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CappedPlainTextEdit, cpu, Measure::Cpu)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunSheet, longest_pass, Measure::LongestPass)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CappedPlainTextEdit, longest_pass, Measure::LongestPass)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // the widgets draw
    benchmark::Initialize(&argc, argv);
    zd::bench::RatioReporter reporter(
        {{"run sheet/capped editor, CPU of the feed", "RunSheet/cpu/iterations:3/manual_time",
          "CappedPlainTextEdit/cpu/iterations:3/manual_time"},
         {"run sheet/capped editor, longest pass", "RunSheet/longest_pass/iterations:3/manual_time",
          "CappedPlainTextEdit/longest_pass/iterations:3/manual_time"}},
        "");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
