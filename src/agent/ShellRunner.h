#pragma once

#include "agent/ToolCall.h"

#include <QString>
#include <QStringList>

#include <chrono>

namespace zd {

// The clocks of a command run. The defaults are the program's; tests shorten them.
struct ShellTimings {
    std::chrono::milliseconds watchdog{300000};     // a command still running then is ended
    std::chrono::milliseconds killGrace{3000};      // SIGTERM, then SIGKILL to what is left
    std::chrono::milliseconds drainAfterExit{1000}; // output still read after the command exited
    std::chrono::milliseconds previewInterval{100}; // at most ten live previews a second
};

// One child process for a tool. It runs in a process group of its own with /dev/null as its
// input; its output (and, with `keepErrors`, its error output, interleaved as written) goes
// through one pipe that is read while it runs.
struct ChildCommand {
    QString program; // a path: no search
    QStringList arguments;
    QString workingDir; // empty: the program's own
    bool keepErrors = true;
    // What the tracker shows while it runs (its first 40 characters).
    QString trackerName;
    // The output filters of the search tools: only the first `maxLines` lines (-1: all) and
    // `strip` removed wherever it occurs. Once the lines are there the pipe is closed, which
    // ends a child that keeps writing.
    qsizetype maxLines = -1;
    QString strip;
    // The exit status to report without output: the command's own, or, for a pipeline whose
    // last step would report 0, 0 unless the watchdog or the tracker ended it.
    bool reportOwnStatus = true;
    // For the searches, whose answer is all the caller waits for: the call's stop ends the
    // command too, and one that the watchdog or that stop ended says it timed out (after
    // whatever output came) instead of giving an exit code.
    bool endsWithCaller = false;
};

// Runs tool commands and turns their output into the tool's answer, blocking the calling
// (worker) thread until the command is over:
//   - the answer is the output; more than `maxOutput` characters give the first `maxOutput`
//     and "\n... (truncated)"; no output at all gives "(exit code: <status>)" (a signal's
//     number for a command a signal ended);
//   - while it runs, the turn's assistant message shows the output as one fenced block at its
//     end (the whole output, or its last maxOutput / 2 characters and a note once it is longer),
//     replacing any block it held; the last state is always shown;
//   - the process tracker holds the command; its cancel() and the watchdog end the whole
//     process group (SIGTERM, SIGKILL after the grace), and the tool answers with what came.
//     The call's stop token ends only a command that `endsWithCaller`.
// Output is decoded as UTF-8 across reads (a character split between two reads survives;
// invalid bytes become U+FFFD); memory stays bounded however much the command prints.
class ShellRunner {
public:
    explicit ShellRunner(ShellTimings timings = {}) : timings_(timings) {}

    // The login shell running `command` (shell text, run as it is) in `folder`: `cd` into it
    // first, whose own error is the answer when the folder is missing.
    QString runShellCommand(const QString &command, const QString &folder, qsizetype maxOutput,
                            const ToolCall &call) const;
    QString run(const ChildCommand &command, qsizetype maxOutput, const ToolCall &call) const;

    const ShellTimings &timings() const { return timings_; }

    // The message content with the live block: the part before the first "```" + line feed,
    // then the block holding `preview`.
    static QString withLiveBlock(const QString &content, const QString &preview);

private:
    ShellTimings timings_;
};

} // namespace zd
