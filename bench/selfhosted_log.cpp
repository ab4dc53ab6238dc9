// The run sheet's live log under a chatty script: 10 MB of output in 4 KB pieces, each piece
// handed to the sheet as the pipe reader hands it over and followed by an event-loop pass (the
// shown sheet repaints), against a QPlainTextEdit capped with setMaximumBlockCount fed the same
// pieces the same way. Measured: CPU time of the whole feed and the longest single pass (how
// long the window stalls at worst). The sheet keeps its log to the last 40,000-50,000
// characters, counted as the user sees them, so it does more per piece than the capped editor;
// it should stay within a small factor of it. The ratios are printed at the end.
#include "core/UserDefaults.h"
#include "gui/settings/SelfHostedRunSheet.h"
#include "selfhosted/SelfHostedTargetStore.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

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

struct Outcome {
    double cpuSeconds = 0;
    double longestPassMs = 0;
};
std::map<std::string, Outcome> g_outcomes;

// Feeds every piece through `feed`, one event-loop pass after each; records the longest.
void feedAll(benchmark::State &state, const std::string &name, const std::function<void(const QString &)> &feed)
{
    double longest = 0;
    QElapsedTimer pass;
    for (const QString &piece : pieces()) {
        pass.start();
        feed(piece);
        QCoreApplication::processEvents();
        longest = std::max(longest, pass.nsecsElapsed() / 1e6);
    }
    state.counters["longest_pass_ms"] = longest;
    Outcome &outcome = g_outcomes[name];
    outcome.longestPassMs = std::max(outcome.longestPassMs, longest);
}

void RunSheet(benchmark::State &state)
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
        feedAll(state, "sheet", [&](const QString &piece) { sheet.run().appendLog(piece); });
        if (sheet.logText().size() > 3 * zd::SelfHostedPushRun::kLogLimit)
            state.SkipWithError("log not bounded");
    }
    state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

void CappedPlainTextEdit(benchmark::State &state)
{
    for (auto _ : state) {
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        edit.setMaximumBlockCount(500); // about the sheet's 50,000 characters of 100-character lines
        edit.resize(760, 400);
        edit.show();
        QCoreApplication::processEvents();
        feedAll(state, "anchor", [&](const QString &piece) {
            QTextCursor cursor(edit.document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(piece);
            edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
        });
    }
    state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

// Collects each benchmark's CPU time per iteration beside the console output.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const std::string name = run.benchmark_name();
            const std::string key = name.rfind("RunSheet", 0) == 0 ? "sheet" : "anchor";
            if (run.iterations > 0)
                g_outcomes[key].cpuSeconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(RunSheet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CappedPlainTextEdit)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const Outcome sheet = g_outcomes["sheet"];
    const Outcome anchor = g_outcomes["anchor"];
    if (anchor.cpuSeconds > 0 && anchor.longestPassMs > 0)
        std::printf("run sheet / capped QPlainTextEdit: CPU %.2fx, longest pass %.2fx (%.1f ms against %.1f ms)\n",
                    sheet.cpuSeconds / anchor.cpuSeconds, sheet.longestPassMs / anchor.longestPassMs,
                    sheet.longestPassMs, anchor.longestPassMs);
    return 0;
}
