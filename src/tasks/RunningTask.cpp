/*
 * Tracks one launched task script for display: its id, elapsed time, log and running state, each
 * change announced by a signal. The owner feeds in the process, exit status and running flag
 * through the setters. outcome() derives the final state from these flags.
 */
#include "tasks/RunningTask.h"

#include "core/process/ProcessGroup.h"
#include "core/text/Text.h"

namespace zd {

RunningTask::RunningTask(QString taskName, QString displayName, std::chrono::milliseconds stopGrace, QObject *parent)
    : QObject(parent), id_(text::newUuid()), taskName_(std::move(taskName)), displayName_(std::move(displayName)),
      startedAt_(QDateTime::currentDateTime()), stopGrace_(stopGrace)
{
    clock_.start();
}

QString RunningTask::elapsedTime() const
{
    return formatElapsed(clock_.elapsed() / 1000);
}

QString RunningTask::formatElapsed(qint64 seconds)
{
    // For example, 125 gives "2:05" and a negative value gives "0:00". Minutes never roll over
    // into hours, so 3600 gives "60:00".
    seconds = std::max<qint64>(seconds, 0);
    const qint64 rest = seconds % 60;
    return QString::number(seconds / 60) + QLatin1Char(':') + (rest < 10 ? QStringLiteral("0") : QString()) +
           QString::number(rest);
}

RunningTask::Outcome RunningTask::outcome() const
{
    if (isRunning_)
        return Outcome::Running;
    if (stoppedByHand_)
        return Outcome::Stopped;
    // Success needs both a launch and an exit status of 0; any other ended record counts as
    // Failed.
    if (wasLaunched_ && exitStatus_ == 0)
        return Outcome::Succeeded;
    return Outcome::Failed;
}

void RunningTask::stop()
{
    // A stop is the seller's choice, not the script's failure; a record that had already ended
    // keeps its outcome.
    if (isRunning_)
        stoppedByHand_ = true;
    // The process is dropped right after it is terminated. A second stop() therefore terminates
    // nothing, but it still appends the stop line.
    if (process_)
        ProcessGroup::terminate(process_->processId(), stopGrace_);
    setProcess(nullptr);
    appendLog(QStringLiteral("\n[任务已手动停止]\n"));
    setRunning(false);
}

void RunningTask::appendLog(const QString &text)
{
    if (text.isEmpty())
        return;
    logOutput_ += text;
    // logAppended_ counts every character ever appended, including those that appendCapped later
    // cuts, so it can exceed the log's current size.
    logAppended_ += text.size();
    emit logOutputChanged();
}

void RunningTask::appendCapped(const QString &text)
{
    if (text.isEmpty())
        return;
    logOutput_ += text;
    logAppended_ += text.size();
    if (logOutput_.size() > kLogCap) { // at most one unit per character: nothing to cut below
        // The cut falls on a grapheme boundary. The truncation line goes in front of the kept
        // tail, so the log can exceed kLogCap by that line's length.
        const QString tail = text::graphemeSuffix(logOutput_, kLogCap);
        if (tail.size() < logOutput_.size())
            logOutput_ = QString::fromLatin1(kTruncationLine) + tail;
    }
    emit logOutputChanged();
}

void RunningTask::setRunning(bool running)
{
    // Signals fire only on a real change, so repeated calls do not notify watchers again.
    if (isRunning_ == running)
        return;
    isRunning_ = running;
    emit isRunningChanged();
}

void RunningTask::setProcess(QProcess *process)
{
    if (process_ == process)
        return;
    process_ = process;
    emit processChanged();
}

void RunningTask::setExited(int status)
{
    exitStatus_ = status;
    emit exited();
}

} // namespace zd
