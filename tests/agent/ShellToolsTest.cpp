// run_command, search_code and find_files with real children: zsh, rg, grep and find.
#include "ToolTestSupport.h"

#include "agent/ShellTools.h"
#include "core/json/Json.h"
#include "support/TestPrinters.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <thread>

using zd::test::readFile;
using zd::test::writeFile;

namespace {

using namespace std::chrono_literals;

// Each test gets a project folder "p" under the test home and a tool table that `use` rebuilds.
class ShellTools : public zd::test::ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(file("p")));
        use(zd::ShellToolServices::standard());
    }
    // Starts from an empty table so the tools from an earlier `use` are not kept.
    void use(zd::ShellToolServices services)
    {
        table = zd::ToolTable();
        zd::addShellTools(table, std::move(services));
    }
    // Standard services with only the command runner rebuilt from the given timings; the program
    // finder stays standard.
    static zd::ShellToolServices withTimings(zd::ShellTimings timings)
    {
        zd::ShellToolServices services = zd::ShellToolServices::standard();
        services.runner = zd::ShellRunner(timings);
        return services;
    }
    // Calls run_command through the table with JSON arguments, as a model would, always in project
    // "p".
    QString command(const QString &text)
    {
        return run(table, QStringLiteral("run_command"),
                   QString::fromUtf8(zd::json::compact(QJsonObject{{QStringLiteral("project"), QStringLiteral("p")},
                                                                   {QStringLiteral("command"), text}})));
    }
    QString tool(const char *name, const QJsonObject &arguments)
    {
        return run(table, QString::fromUtf8(name), QString::fromUtf8(zd::json::compact(arguments)));
    }
    // Searcher output order is not fixed, so results are compared as sorted non-empty lines.
    static QStringList sortedLines(const QString &text)
    {
        QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }
    // Whether the process is gone (a zombie nobody reaped counts as gone).
    static bool ended(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        // The state letter follows ") "; for "123 (sleep) S …" close is 10 and index 12 holds "S".
        return close < 0 || text.mid(close + 2, 1) == "Z";
    }

    zd::ToolTable table;
};

TEST_F(ShellTools, RunCommandAnswersWithOutputOrExitCode)
{
    // Output, when there is any, is the whole answer, even on a non-zero exit; the exit code
    // appears only when nothing was printed. Standard error is merged into the same stream in
    // order.
    const std::pair<const char *, QString> cases[] = {
        {"printf hi", QStringLiteral("hi")},
        {"exit 3", QStringLiteral("(exit code: 3)")},
        {"echo out; exit 1", QStringLiteral("out\n")},
        {"true", QStringLiteral("(exit code: 0)")},
        {"echo a; echo b >&2; echo c", QStringLiteral("a\nb\nc\n")},
        {"pwd", QString()}, // filled below: the project folder
        {"printf '%s' \"$#\"", QStringLiteral("0")},
        {"printf 'a\\xffb'", QStringLiteral("a\uFFFDb")},
    };
    for (const auto &[text, expected] : cases) {
        const QString answer = command(QString::fromUtf8(text));
        // A null `QString` marks the pwd row; the other expectations are literals and never null.
        if (expected.isNull()) {
            EXPECT_EQ(answer, file("p") + QLatin1Char('\n'));
        } else {
            EXPECT_EQ(answer, expected) << text;
        }
    }
    EXPECT_TRUE(
        command(QStringLiteral("read x; echo \"[$x]\"")).startsWith(QStringLiteral("[]"))); // input is /dev/null

    // Without a project the tool refuses before running anything.
    EXPECT_EQ(tool("run_command", {{QStringLiteral("command"), QStringLiteral("ls")}}),
              QStringLiteral("Error: Missing params"));
    const QString missing = tool("run_command", {{QStringLiteral("project"), QStringLiteral("nope")},
                                                 {QStringLiteral("command"), QStringLiteral("echo ran")}});
    // A missing project folder makes the command fail with the folder error, and the command
    // itself never runs.
    EXPECT_TRUE(missing.contains(QStringLiteral("no such file or directory"))) << missing.toStdString();
    EXPECT_FALSE(missing.contains(QStringLiteral("ran")));
    // The tracker's current tool is cleared after each command, even a refused one.
    EXPECT_TRUE(tracker.currentToolName().isEmpty());
}

TEST_F(ShellTools, LongOutputIsCutAndShownLiveAsItsEnd)
{
    // The preset message ends in a code block; the live view replaces that block rather than
    // appending a second one.
    message = QStringLiteral("Working…\n```\nan older block\n```");
    const QString answer =
        command(QStringLiteral("head -c 6000 /dev/zero | tr '\\0' a; sleep 0.2; head -c 6000 /dev/zero | tr '\\0' b"));
    // The answer keeps the first 10000 characters (6000 a's plus 4000 b's) and notes the cut; the
    // live view shows only the last 5000.
    EXPECT_EQ(answer,
              QString(6000, QLatin1Char('a')) + QString(4000, QLatin1Char('b')) + QStringLiteral("\n... (truncated)"));
    EXPECT_EQ(currentMessage(), QStringLiteral("Working…\n```\n") + QString(5000, QLatin1Char('b')) +
                                    QStringLiteral("\n... (showing last 5000 chars)\n```"));

    message = QStringLiteral("Short:");
    EXPECT_EQ(command(QStringLiteral("echo one")), QStringLiteral("one\n"));
    // With no block to replace, a new block is appended straight after the message text.
    EXPECT_EQ(currentMessage(), QStringLiteral("Short:```\none\n\n```"));
}

TEST_F(ShellTools, SplitCharactersSurviveAcrossReads)
{
    // Bytes of one character arrive in separate writes; the expected text shows the decoder keeps
    // an incomplete sequence across reads.
    EXPECT_EQ(
        command(QStringLiteral("printf '\\xe4\\xb8'; sleep 0.2; printf '\\xad\\xe6\\x96'; sleep 0.2; printf '\\x87'")),
        QStringLiteral("中文"));
    // An incomplete sequence at the very end of the output becomes one replacement character.
    EXPECT_EQ(command(QStringLiteral("printf 'x\\xe4\\xb8'")), QStringLiteral("x\uFFFD"));
}

TEST_F(ShellTools, TheWatchdogEndsTheGroupAndEscalates)
{
    use(withTimings({300ms, 300ms, 1000ms, 100ms}));
    // The watchdog's SIGTERM is reported as exit code 15; output printed before the kill is kept
    // as the answer.
    EXPECT_EQ(command(QStringLiteral("sleep 30")), QStringLiteral("(exit code: 15)"));
    EXPECT_EQ(command(QStringLiteral("echo partial; sleep 30")), QStringLiteral("partial\n"));
    // A command that ignores SIGTERM gets SIGKILL after the grace.
    EXPECT_EQ(command(QStringLiteral("trap '' TERM; sleep 30; echo survived")), QStringLiteral("(exit code: 9)"));
    EXPECT_TRUE(tracker.currentToolName().isEmpty());
}

TEST_F(ShellTools, TheTrackerStopsACommandAndItsGrandchildren)
{
    const QString pidFile = file("p/sleep.pid");
    QString answer;
    // Runs on a worker thread so this thread can cancel through the tracker. The backgrounded
    // sleep is a grandchild of the tool.
    std::thread worker([&] { answer = command(QStringLiteral("sleep 300 & echo $! > sleep.pid; wait")); });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return tracker.isRunning() && QFile::exists(pidFile) && readFile(pidFile).endsWith('\n'); }, 20000));
    EXPECT_EQ(tracker.currentToolName(), QStringLiteral("sleep 300 & echo $! > sleep.pid; wait"));
    const qint64 sleeper = readFile(pidFile).trimmed().toLongLong();
    tracker.cancel();
    worker.join();
    EXPECT_EQ(answer, QStringLiteral("(exit code: 15)"));
    // Cancelling must end the whole process group, grandchild included.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended(sleeper); }, 10000)) << sleeper;
    EXPECT_FALSE(tracker.isRunning());

    // The turn's stop does not end a command: it runs to its end.
    stop.request_stop();
    EXPECT_EQ(command(QStringLiteral("sleep 0.3; echo done")), QStringLiteral("done\n"));
}

TEST_F(ShellTools, OutputHeldOpenByAGrandchildIsDrainedBriefly)
{
    // The shell exits at once while the backgrounded sleep keeps the output open; the answer must
    // still carry the echoed pid.
    use(withTimings({300000ms, 3000ms, 200ms, 100ms}));
    const QString answer = command(QStringLiteral("sleep 30 & echo $!"));
    const qint64 sleeper = answer.trimmed().toLongLong();
    ASSERT_GT(sleeper, 0) << answer.toStdString();
    ::kill(pid_t(sleeper), SIGKILL);
}

TEST_F(ShellTools, SearchCodeRunsRipgrepOrGrepWithoutAShell)
{
    // The apostrophes in the text and in the folder name test that arguments reach the searcher
    // unquoted by any shell; node_modules is there to be skipped by rg.
    writeFile(file("a.txt"), "it's here\nnothing\nIT'S LOUD\n");
    writeFile(file("it's dir/b.js"), "const s = \"it's\";\n");
    writeFile(file("node_modules/x.txt"), "it's hidden\n");
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("rg")).isEmpty())
        << "ripgrep (rg) is not installed; run scripts/setup";

    EXPECT_EQ(
        sortedLines(tool("search_code", {{QStringLiteral("pattern"), QStringLiteral("it's")}})),
        (QStringList{QStringLiteral("a.txt:1:it's here"), QStringLiteral("it's dir/b.js:1:const s = \"it's\";")}));
    EXPECT_EQ(sortedLines(tool("search_code", {{QStringLiteral("pattern"), QStringLiteral("IT'S")},
                                               {QStringLiteral("case_insensitive"), true},
                                               {QStringLiteral("path"), QStringLiteral("a.txt")}})),
              (QStringList{QStringLiteral("1:it's here"), QStringLiteral("3:IT'S LOUD")}));
    EXPECT_EQ(tool("search_code", {{QStringLiteral("pattern"), QStringLiteral("it's")},
                                   {QStringLiteral("output_mode"), QStringLiteral("count")},
                                   {QStringLiteral("context"), 3},
                                   {QStringLiteral("path"), QStringLiteral("it's dir")}}),
              QStringLiteral("it's dir/b.js:1\n"));
    EXPECT_EQ(tool("search_code", {{QStringLiteral("pattern"), QStringLiteral("nothing")},
                                   {QStringLiteral("context"), 1},
                                   {QStringLiteral("path"), QStringLiteral("a.txt")}}),
              QStringLiteral("1-it's here\n2:nothing\n3-IT'S LOUD\n"));
    EXPECT_EQ(tool("search_code", {{QStringLiteral("pattern"), QStringLiteral("it")},
                                   {QStringLiteral("file_pattern"), QStringLiteral("*.js")},
                                   {QStringLiteral("output_mode"), QStringLiteral("files_with_matches")}}),
              QStringLiteral("it's dir/b.js\n"));
    // max_results of 1 keeps one line out of several matches.
    EXPECT_EQ(sortedLines(tool("search_code",
                               {{QStringLiteral("pattern"), QStringLiteral("i")}, {QStringLiteral("max_results"), 1}}))
                  .size(),
              1);
    // Shell text in a pattern is only a pattern.
    EXPECT_EQ(tool("search_code", {{QStringLiteral("pattern"), QStringLiteral("$(touch pwned)'; touch pwned2 '")}}),
              QStringLiteral("(exit code: 0)"));
    // Neither the project nor the working directory may gain the files named in the pattern.
    EXPECT_FALSE(QFile::exists(file("pwned")) || QFile::exists(file("pwned2")) ||
                 QFile::exists(QStringLiteral("pwned")));
    // An empty pattern and a non-string pattern are both treated as missing.
    EXPECT_EQ(tool("search_code", {{QStringLiteral("pattern"), QString()}}), QStringLiteral("Error: Missing pattern"));
    EXPECT_EQ(tool("search_code", {{QStringLiteral("pattern"), 5}}), QStringLiteral("Error: Missing pattern"));
    EXPECT_EQ(tool("search_code",
                   {{QStringLiteral("pattern"), QStringLiteral("x")}, {QStringLiteral("path"), QStringLiteral("..")}}),
              QStringLiteral("Error: Path outside project"));

    // Without rg: grep, which ignores the output mode and the context and skips no folder.
    zd::ShellToolServices services = zd::ShellToolServices::standard();
    // Hiding rg from the finder makes the tool fall back to grep.
    services.findProgram = [](const QString &name) {
        return name == QLatin1String("rg") ? QString() : QStandardPaths::findExecutable(name);
    };
    use(std::move(services));
    EXPECT_EQ(sortedLines(tool("search_code", {{QStringLiteral("pattern"), QStringLiteral("it's")},
                                               {QStringLiteral("output_mode"), QStringLiteral("count")},
                                               {QStringLiteral("context"), 2}})),
              (QStringList{QStringLiteral("a.txt:1:it's here"), QStringLiteral("it's dir/b.js:1:const s = \"it's\";"),
                           QStringLiteral("node_modules/x.txt:1:it's hidden")}));
    EXPECT_EQ(tool("search_code", {{QStringLiteral("pattern"), QStringLiteral("it's")},
                                   {QStringLiteral("file_pattern"), QStringLiteral("*.js")}}),
              QStringLiteral("it's dir/b.js:1:const s = \"it's\";\n"));
}

// A FIFO named outright would hold the searcher until the watchdog, /dev/zero would keep it
// reading: both are refused at once. A folder holding a FIFO is searched (the searchers skip it).
TEST_F(ShellTools, SearchCodeRefusesAFifoOrADeviceNamedOutright)
{
    writeFile(file("p/a.txt"), "needle\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(file("p/pipe")).constData(), 0644), 0);
    // A link inside the project that lets a relative path reach a device.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev"), file("dev")));
    // Both searchers must refuse the same way; the second pass hides rg.
    for (const bool ripgrep : {true, false}) {
        zd::ShellToolServices services = zd::ShellToolServices::standard();
        if (!ripgrep)
            services.findProgram = [](const QString &name) {
                return name == QLatin1String("rg") ? QString() : QStandardPaths::findExecutable(name);
            };
        use(std::move(services));
        for (const char *path : {"p/pipe", "dev/zero"})
            EXPECT_EQ(tool("search_code", {{QStringLiteral("pattern"), QStringLiteral("needle")},
                                           {QStringLiteral("path"), QString::fromUtf8(path)}}),
                      QStringLiteral("Error: cannot search ") + file(QString::fromUtf8(path)) +
                          QStringLiteral(": not a regular file"))
                << path << (ripgrep ? " rg" : " grep");
        // A folder holding the FIFO is still searched and yields only the regular file's match.
        EXPECT_EQ(tool("search_code", {{QStringLiteral("pattern"), QStringLiteral("needle")},
                                       {QStringLiteral("path"), QStringLiteral("p")}}),
                  QStringLiteral("p/a.txt:1:needle\n"))
            << (ripgrep ? "rg" : "grep");
    }
}

// A FIFO swapped in for the file after the kind check holds the searcher in its open. Here a
// stand-in for rg makes that swap (after saying what it may already have found), notes its
// process id and becomes the real rg. The answer says the search timed out, after what came,
// when the watchdog ends it or its caller stops waiting (the chat's tool watchdog, the turn's
// stop); the caller's stop ends the searcher at once.
TEST_F(ShellTools, ASearchHeldByAFifoSwappedInSaysItTimedOutAndEndsWithItsCaller)
{
    const QString ripgrep = QStandardPaths::findExecutable(QStringLiteral("rg"));
    ASSERT_FALSE(ripgrep.isEmpty()) << "ripgrep (rg) is not installed; run scripts/setup";
    const QString pidFile = homeFile(QStringLiteral("rg.pid"));
    const QString timedOut = QStringLiteral("Error: the search timed out and was stopped before it finished; search "
                                            "a narrower path or a more specific pattern");
    struct Case {
        const char *name;
        bool watchdog; // else the caller stops
        const char *found; // what the stand-in says before the swap
        QString expected;
    };
    const Case cases[] = {
        {"watchdog, nothing found", true, "", timedOut},
        {"watchdog, a match found first", true, "p/b.txt:1:needle\n", QStringLiteral("p/b.txt:1:needle\n") + timedOut},
        {"the caller stops", false, "", timedOut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(pidFile);
        QFile::remove(file("p/a.txt"));
        writeFile(file("p/a.txt"), "needle\n");
        const QString standIn = homeFile(QStringLiteral("rg"));
        writeFile(standIn, QStringLiteral("#!/bin/sh\n"
                                          "for last; do :; done\n"
                                          "printf '%1'\n"
                                          "rm -f -- \"$last\" && mkfifo -- \"$last\" || exit 99\n"
                                          "echo $$ > '%2'\n"
                                          "exec '%3' \"$@\"\n")
                               .arg(QString::fromUtf8(c.found), pidFile, ripgrep)
                               .toUtf8());
        ASSERT_TRUE(QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        zd::ShellToolServices services =
            c.watchdog ? withTimings({1500ms, 3000ms, 1000ms, 100ms}) : zd::ShellToolServices::standard();
        services.findProgram = [standIn](const QString &name) {
            return name == QLatin1String("rg") ? standIn : QStandardPaths::findExecutable(name);
        };
        use(std::move(services));
        // A fresh stop source per case, because a requested stop cannot be withdrawn.
        stop = std::stop_source();
        QString answer;
        std::thread caller([&] {
            answer = tool("search_code", {{QStringLiteral("pattern"), QStringLiteral("needle")},
                                          {QStringLiteral("path"), QStringLiteral("p/a.txt")}});
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(pidFile).endsWith('\n'); }, 20000));
        const qint64 searcher = readFile(pidFile).trimmed().toLongLong();
        if (!c.watchdog)
            stop.request_stop();
        caller.join();
        EXPECT_EQ(answer, c.expected);
        // Checked right after the join: the searcher must already be gone when the call returns.
        EXPECT_TRUE(ended(searcher)) << searcher;
        EXPECT_FALSE(tracker.isRunning());
    }
}

TEST_F(ShellTools, FindFilesListsRelativePathsUpToAHundred)
{
    // node_modules and .git files are there to be left out of the listing.
    writeFile(file("one.txt"), "");
    writeFile(file("sub/two.txt"), "");
    writeFile(file("node_modules/three.txt"), "");
    writeFile(file(".git/four.txt"), "");
    EXPECT_EQ(sortedLines(tool("find_files", {{QStringLiteral("pattern"), QStringLiteral("*.txt")}})),
              (QStringList{QStringLiteral("one.txt"), QStringLiteral("sub/two.txt")}));
    EXPECT_EQ(tool("find_files", {{QStringLiteral("pattern"), QStringLiteral("*.txt")},
                                  {QStringLiteral("path"), QStringLiteral("sub")}}),
              QStringLiteral("sub/two.txt\n"));
    // An empty pattern lists nothing here and answers with the exit code.
    EXPECT_EQ(tool("find_files", {{QStringLiteral("pattern"), QString()}}), QStringLiteral("(exit code: 0)"));
    EXPECT_EQ(tool("find_files", {{QStringLiteral("path"), QStringLiteral("../..")}}),
              QStringLiteral("Error: Path outside project"));

    for (int i = 0; i < 150; ++i)
        writeFile(file(QStringLiteral("many/f%1").arg(i)), "");
    // With no arguments every file is listed, and the 150 extra files show the cap of 100.
    EXPECT_EQ(sortedLines(tool("find_files", {})).size(), 100);
}

} // namespace
