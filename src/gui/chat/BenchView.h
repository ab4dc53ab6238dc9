#pragma once

#include "agent/RouterBenchCases.h"
#include "gui/widgets/Style.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QCheckBox;
class QLabel;
class QListView;
class QPushButton;

namespace zd {

template <typename T> class ThreadRelay;

// One case's outcome in the router benchmark.
struct BenchResult {
    QString id; // a new UUID
    QString prompt;
    std::optional<QString> expectedKindLabel;
    std::optional<QString> actualKindLabel; // nothing: the router claimed nothing
    qint64 latencyMicros = 0;
    bool passed = false;
};

// Both labels absent, or both present and equal.
bool benchCasePassed(const std::optional<QString> &expected, const std::optional<QString> &actual);

// The pass-rate line: the percentage rounded half away from zero (0 without results), green
// at exactly 100, red below 90, orange otherwise.
struct BenchPassRate {
    int percent = 0;
    Style::Color color = Style::Color::Red;
    bool operator==(const BenchPassRate &) const = default;
};
BenchPassRate benchPassRate(int passed, int total);

// The line under a result's prompt: "expected: … · got: … · 12 µs", "(no match)" for an
// absent label.
QString benchDetailLine(const BenchResult &result);

// The label the router gives a prompt, or nothing.
using BenchRouter = std::function<std::optional<QString>(const QString &prompt)>;
// The built-in model's router, with the language "en".
std::optional<QString> builtInRouterLabel(const QString &prompt);

// The router benchmark sheet: runs the router over the reference prompts on a worker, one case
// after another, each timed with a monotonic clock, and lists every case as its result arrives
// (on the GUI thread), with the pass rate and the sum of the whole milliseconds. A run goes on
// while the sheet is hidden; it ends quietly when the sheet is destroyed.
class BenchView : public QDialog {
    Q_OBJECT
public:
    explicit BenchView(QWidget *parent = nullptr, QList<RouterBenchCase> cases = ROUTER_BENCH_CASES(),
                       BenchRouter router = builtInRouterLabel);
    ~BenchView() override;

    // Clears the results and starts a run; nothing while one is going on.
    void runBench();

    const QList<BenchResult> &results() const { return results_; }
    bool isRunning() const { return running_; }
    qint64 totalLatencyMs() const { return totalLatencyMs_; }
    // The results whose rows are shown now.
    QList<BenchResult> shownResults() const;
    // The list of the results: one row per result, in run order (the prompt is its text).
    QListView *list() const { return list_; }

    QLabel *description() const { return description_; }
    QPushButton *runButton() const { return run_; }
    QPushButton *closeButton() const { return close_; }
    QLabel *passRateLabel() const { return passRate_; }
    QLabel *totalLabel() const { return total_; }
    QCheckBox *onlyFailures() const { return onlyFailures_; }

signals:
    void resultAdded();
    void runFinished();

private:
    class Rows;

    void add(const BenchResult &result);
    void finish();
    void redraw();
    void filterRows();

    QList<RouterBenchCase> cases_;
    BenchRouter router_;
    QList<BenchResult> results_;
    bool running_ = false;
    qint64 totalLatencyMs_ = 0;
    std::shared_ptr<ThreadRelay<BenchView>> relay_;
    std::stop_source stop_;

    QLabel *description_ = nullptr;
    QPushButton *run_ = nullptr;
    QPushButton *close_ = nullptr;
    QLabel *passRate_ = nullptr;
    QLabel *total_ = nullptr;
    QCheckBox *onlyFailures_ = nullptr;
    Rows *rows_ = nullptr;
    QListView *list_ = nullptr;
};

} // namespace zd
