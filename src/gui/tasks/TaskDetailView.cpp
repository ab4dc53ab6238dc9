/*
 * Shows one run in detail and keeps it current from the run's own signals. The header follows
 * isRunningChanged, the log view and the figures row follow logOutputChanged, and the elapsed time
 * follows the state's second tick while the run goes on. The constructor builds the header and log
 * widgets once and then calls updateHeader and updateStats for the first look. After that only
 * label texts, visibility, the log and the figure cells change. The figure cells carry object
 * names that shownStats reads back, so the two must agree.
 */
#include "gui/tasks/TaskDetailView.h"

#include "core/l10n/L10n.h"
#include "gui/FixedTexts.h"
#include "gui/tasks/LogStats.h"
#include "gui/tasks/TaskLogView.h"
#include "gui/tasks/TasksState.h"
#include "gui/tasks/TasksWidgets.h"
#include "gui/widgets/Controls.h"
#include "gui/widgets/Style.h"
#include "tasks/RunningTask.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// The faint panel behind the figures and the log.
QString panelSheet(const char *type, const QColor &tint)
{
    // The rule applies only to the given selector, so with an object-name selector such as
    // "QWidget#stats" the cells and labels inside do not take the panel's background and radius.
    // tint.name() gives the "#rrggbb" form, so any alpha in the tint is dropped.
    return QString::fromLatin1(type) + QStringLiteral(" { background: ") + tint.name() +
           QStringLiteral("; border: none; border-radius: 8px; }");
}

} // namespace

// The view holds a share of the run, so task_ stays valid for the view's whole life whatever else
// lets the run go.
TaskDetailView::TaskDetailView(std::shared_ptr<RunningTask> task, TasksState &state, QWidget *parent)
    : QWidget(parent), task_(std::move(task))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel *title = Style::label(task_->displayName(), Style::Text::Title2);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setObjectName(QStringLiteral("displayName"));
    names->addWidget(title);
    names->addWidget(Style::label(task_->taskName(), Style::Text::CaptionMono, Style::Color::Secondary));
    header->addLayout(names);
    header->addStretch(1);
    // Empty at first; updateHeader, called at the end of the constructor, fills it.
    elapsed_ = Style::label(QString(), Style::Text::CaptionMono, Style::Color::Secondary);
    elapsed_->setObjectName(QStringLiteral("elapsed"));
    header->addWidget(elapsed_);
    // The header holds the widgets for every end state at once; updateHeader shows the one subset
    // that fits the outcome.
    stop_ = new QPushButton(FixedTexts::kStopRun);
    stop_->setObjectName(QStringLiteral("stop"));
    Style::setTextColor(stop_, Style::color(Style::Color::Red));
    stop_->setFont(Style::font(Style::Text::Caption));
    header->addWidget(stop_);
    finished_ = Style::label(FixedTexts::kRunFinished, Style::Text::Caption, Style::Color::Secondary);
    finished_->setObjectName(QStringLiteral("finished"));
    header->addWidget(finished_);
    // A run that never ran, or ended with a status other than 0, is not done.
    failedMark_ = new QLabel;
    failedMark_->setObjectName(QStringLiteral("failedMark"));
    header->addWidget(failedMark_);
    failed_ = Style::label(state.l10n().t(QStringLiteral("tasks.failed")), Style::Text::Caption, Style::Color::Red);
    failed_->setObjectName(QStringLiteral("failed"));
    header->addWidget(failed_);
    column->addLayout(header);

    const QColor base = palette().color(QPalette::Base);
    statsRow_ = new QWidget;
    statsRow_->setObjectName(QStringLiteral("stats"));
    // A plain QWidget paints a style-sheet background only with this attribute set.
    statsRow_->setAttribute(Qt::WA_StyledBackground);
    statsRow_->setStyleSheet(panelSheet("QWidget#stats", Style::blend(Style::color(Style::Color::Blue), base, 0.05)));
    stats_ = new QHBoxLayout(statsRow_);
    stats_->setContentsMargins(8, 8, 8, 8);
    stats_->setSpacing(16);
    column->addWidget(statsRow_);

    column->addWidget(Controls::divider());

    log_ = new TaskLogView;
    log_->setObjectName(QStringLiteral("log"));
    log_->setFont(Style::font(Style::Text::CaptionMono));
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setStyleSheet(panelSheet("QPlainTextEdit", Style::blend(Style::color(Style::Color::Secondary), base, 0.05)) +
                        QStringLiteral("QPlainTextEdit { padding: 8px; }"));
    // Draws the log so far; later output reaches the view through updateLog.
    log_->showLog(task_->logOutput(), task_->logAppended());
    column->addWidget(log_, 1);

    // This only asks the run to stop; the header changes when the run reports isRunningChanged.
    connect(stop_, &QPushButton::clicked, this, [this] { task_->stop(); });
    connect(task_.get(), &RunningTask::isRunningChanged, this, &TaskDetailView::updateHeader);
    connect(task_.get(), &RunningTask::logOutputChanged, this, [this] {
        updateLog();
        updateStats();
    });
    // The time moves only while the run goes on; its last value is set by updateHeader when
    // running ends, so it then stays put.
    connect(&state, &TasksState::secondTick, this, [this] {
        if (task_->isRunning())
            elapsed_->setText(task_->elapsedTime());
    });
    updateHeader();
    updateStats();
}

void TaskDetailView::updateHeader()
{
    // Three header states: running shows the elapsed time and stop; failed shows the mark and the
    // red text; any other outcome shows the finished text alone.
    const RunningTask::Outcome outcome = task_->outcome();
    const bool running = outcome == RunningTask::Outcome::Running;
    const bool failed = outcome == RunningTask::Outcome::Failed;
    // Also set here so that the time shown is exact at the moment running stops, not up to a tick
    // behind.
    elapsed_->setText(task_->elapsedTime());
    elapsed_->setVisible(running);
    stop_->setVisible(running);
    failedMark_->setPixmap(tasksui::runMark(*task_, Style::Color::Secondary, 12, 8));
    failedMark_->setVisible(failed);
    failed_->setVisible(failed);
    finished_->setVisible(!running && !failed);
}

void TaskDetailView::updateLog()
{
    log_->showLog(task_->logOutput(), task_->logAppended());
}

void TaskDetailView::updateStats()
{
    // The row is rebuilt from nothing on each log change. Every item is taken out, the trailing
    // stretch included; its widget() is null, and deleting null does nothing.
    while (QLayoutItem *item = stats_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // One cell per figure, in the order parseLogStats returns them, with the value above its
    // label; the stretch after the last cell keeps them packed to the left.
    for (const LogStat &stat : parseLogStats(task_->logOutput(), task_->taskName())) {
        auto *cell = new QWidget;
        cell->setMinimumWidth(60);
        auto *lines = new QVBoxLayout(cell);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        QLabel *value = Style::label(stat.value, Style::Text::Title2);
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        value->setAlignment(Qt::AlignHCenter);
        // shownStats finds the two labels of a cell by these names.
        value->setObjectName(QStringLiteral("statValue"));
        QLabel *key = Style::label(stat.key, Style::Text::Caption, Style::Color::Secondary);
        key->setAlignment(Qt::AlignHCenter);
        key->setObjectName(QStringLiteral("statKey"));
        lines->addWidget(value);
        lines->addWidget(key);
        stats_->addWidget(cell);
    }
    stats_->addStretch(1);
}

// Reads the labels back instead of parsing again, so it reports exactly what is on screen. Items
// without a widget, such as the stretch, are skipped; each cell is expected to hold both named
// labels, as updateStats builds them.
QList<std::pair<QString, QString>> TaskDetailView::shownStats() const
{
    QList<std::pair<QString, QString>> shown;
    for (int i = 0; i < stats_->count(); ++i) {
        QWidget *cell = stats_->itemAt(i)->widget();
        if (!cell)
            continue;
        shown.append({cell->findChild<QLabel *>(QStringLiteral("statKey"))->text(),
                      cell->findChild<QLabel *>(QStringLiteral("statValue"))->text()});
    }
    return shown;
}

} // namespace zd
