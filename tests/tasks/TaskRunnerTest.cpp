/*
 * Runs TaskRunner end to end against a real node script in the install directory that the
 * TaskScriptTest fixture sets up, and also checks the pure helpers commandWords, checkCredentials,
 * isConfinedLocation, formatElapsed, the LOCAL_TASKS table and LoginShell::execInFolder. Most
 * tests call run(), which returns a shared RunningTask record at once. They then poll its
 * logOutput() with waitUntil or waitEnded until the expected text appears. A launched run's log is
 * a "$ " command header, a folder line, a blank line, the script's output and a final exit line. A
 * refused run holds only one error or warning message and never launches. Options takes a flush
 * interval first and a stop grace period second, as the tests below use them.
 */
#include "TaskScriptFixture.h"

#include "core/process/LoginShell.h"
#include "tasks/LocalTaskDef.h"
#include "tasks/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace zd {
namespace {

using test::processIsGone;
using test::TaskScriptTest;
using test::waitUntil;

class TaskRunnerTest : public TaskScriptTest {
protected:
    // The 200 ms flush and 300 ms grace keep the tests short. Tests that need other timings build
    // their own runner instead of changing this one.
    TaskRunner runner{TaskRunner::Options{std::chrono::milliseconds(200), std::chrono::milliseconds(300)}};

    // The log between the "目录" header and the exit line.
    static QString scriptOutput(const QString &log)
    {
        // The header always ends at the first blank line, and +2 skips that pair of newlines.
        // Blank lines in the script's own output come later, so they cannot be matched first.
        const qsizetype start = log.indexOf(QStringLiteral("\n\n")) + 2;
        // lastIndexOf keeps script text that looks like an exit line from cutting the output
        // short. The matched newline is the extra one the runner puts before the exit line, so the
        // script's last newline stays in the result. For example, "…\n\nbye\n\n[任务结束 — 退出码: 3]\n"
        // gives "bye\n".
        const qsizetype end = log.lastIndexOf(QStringLiteral("\n[任务结束"));
        return log.mid(start, end - start);
    }

    // The rest of the first log line that starts with `marker`; empty when there is none.
    static QString lineAfter(const QString &log, const QString &marker)
    {
        // Only the first occurrence counts, even if the marker appears again later in the log.
        const qsizetype at = log.indexOf(marker);
        if (at < 0)
            return QString();
        const qsizetype from = at + marker.size();
        // If the marker's line is the last one and has no newline, indexOf returns -1. The
        // negative length then makes mid return the rest of the log.
        return log.mid(from, log.indexOf(QLatin1Char('\n'), from) - from);
    }

    // Starts the stand-in script in `mode` (one that starts a child and reports "CHILD <pid>")
    // on `on` and gives the child's pid once reported, 0 when it never is.
    qint64 startWithChild(const QString &mode, std::shared_ptr<RunningTask> &record)
    {
        // Uses the fixture's fast runner. The overload below lets a test pass a runner with its
        // own timings.
        return startWithChild(runner, mode, record);
    }
    qint64 startWithChild(TaskRunner &on, const QString &mode, std::shared_ptr<RunningTask> &record)
    {
        record = on.run(peerTask(QStringLiteral("peer")), {{QStringLiteral("mode"), mode}});
        // Polls until the script has printed its child's pid, or until waitUntil gives up. The
        // record is left running either way, so the caller must stop it.
        if (!waitUntil([&] { return record->logOutput().contains(QStringLiteral("CHILD ")); }))
            return 0;
        // toLongLong gives 0 for text that is not a number, the same value as when no pid was ever
        // reported.
        return lineAfter(record->logOutput(), QStringLiteral("CHILD ")).toLongLong();
    }
};

// The numbered lines of the stand-in script: "000001 xxx…\n", 100 characters each.
QString peerLines(int from, int to)
{
    // Each line is a 6-digit zero-padded number, a blank, 92 x's and a newline: 6 + 1 + 92 + 1 =
    // 100 characters. So peerLines(1, 2500) is 250,000 characters.
    QString text;
    for (int i = from; i <= to; ++i)
        text += QString::number(i).rightJustified(6, QLatin1Char('0')) + QLatin1Char(' ') +
                QString(92, QLatin1Char('x')) + QLatin1Char('\n');
    return text;
}

// Sends nine values that would change meaning under shell parsing and checks that the script's
// argv equals them word for word. It also checks that nvm.sh, sourced by the login shell, receives
// none of them.
TEST_F(TaskRunnerTest, WordsReachTheScriptExactlyAndNvmSeesNone)
{
    const QString folder = makeProject(QStringLiteral("proj"));
    // nvm.sh reads the positional parameters when sourced; this one records what it saw.
    test::writeFile(homeFile(QStringLiteral(".nvm/nvm.sh")), "echo \"$# $*\" > \"$HOME/nvm-saw\"\n");

    // The values are a separator with a command, a quote, doubled blanks and &, expansions, an
    // empty word, a flag-like word, non-ASCII with quotes, a newline and a glob.
    const QStringList values{QStringLiteral("5; rm -rf ~"),
                             QStringLiteral("it's"),
                             QStringLiteral("a  b & c"),
                             QStringLiteral("$HOME `id` $(id)"),
                             QString(),
                             QStringLiteral("--install"),
                             QStringLiteral("中文 \"引号\""),
                             QStringLiteral("line\nbreak"),
                             QStringLiteral("*")};
    LocalTaskDef task = peerTask(QStringLiteral("peer"));
    QMap<QString, QString> args{{QStringLiteral("mode"), QStringLiteral("argv")}};
    QJsonArray expected{QStringLiteral("--mode"), QStringLiteral("argv")};
    // Each value gets its own string option vN with flag --vN. The expected argv is therefore
    // "--mode argv" followed by the "--vN value" pairs in the order the options were appended.
    for (int i = 0; i < values.size(); ++i) {
        const QString name = QStringLiteral("v") + QString::number(i);
        task.options.append({name, QStringLiteral("--") + name, QStringLiteral("string"), QStringLiteral("值")});
        args.insert(name, values[i]);
        expected << QStringLiteral("--") + name << values[i];
    }

    // run() takes the task by value here, so the added options are only on this copy of the peer
    // task.
    const auto record = runner.run(task, args);
    ASSERT_TRUE(waitEnded(record));
    const QString log = record->logOutput();
    const QString script = folder + QStringLiteral("/dist/peer.js");

    // The header shows the words as the user knows the command, joined by blanks.
    QStringList shown{QStringLiteral("node"), script};
    // The header uses the same words as the argv check, with "node" and the absolute script path
    // in front.
    for (const QJsonValue &word : expected)
        shown << word.toString();
    // The header joins the words with single blanks and no quoting, so it is only for reading. The
    // empty word shows as two blanks in a row, and the newline value breaks the header line.
    EXPECT_TRUE(log.startsWith(QStringLiteral("$ ") + shown.join(QLatin1Char(' ')) + QStringLiteral("\n目录: ") +
                               folder + QStringLiteral("\n\n")))
        << log.toStdString();

    const QString argvLine = lineAfter(log, QStringLiteral("ARGV "));
    // The script reports its arguments as a JSON array after "ARGV ". Matching the arrays proves
    // that each word arrived as one unchanged argument, including the empty string and the
    // embedded newline.
    EXPECT_EQ(QJsonDocument::fromJson(argvLine.toUtf8()).array(), expected) << argvLine.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("CWD ") + folder + QLatin1Char('\n')));
    // Exit code 0 is written in the same exit-line format as a failing code.
    EXPECT_TRUE(log.endsWith(QStringLiteral("\n[任务结束 — 退出码: 0]\n"))) << log.toStdString();
    EXPECT_EQ(record->exitStatus(), 0);
    EXPECT_FALSE(record->isRunning());
    // Once the run has ended, the record drops its process handle.
    EXPECT_EQ(record->process(), nullptr);
    // "0 \n" is the file written by the nvm.sh above, showing it was sourced with zero positional
    // parameters, so the task's words never reach it.
    EXPECT_EQ(test::readFile(homeFile(QStringLiteral("nvm-saw"))), QByteArray("0 \n"));
    EXPECT_FALSE(QFile::exists(homeFile(QStringLiteral("projects/zadodeduv/proj/~"))));
}

// commandWords is checked without launching anything. Its argv follows the task's option list, not
// the map: option order comes from the task, unknown keys are dropped, and a boolean flag appears
// bare only for the exact value "true".
TEST(TaskRunnerWords, OptionsFollowTheTaskOrderAndTheirTypes)
{
    const LocalTaskDef ebayList = *findLocalTask(QStringLiteral("ebay-list"));
    struct Case {
        QMap<QString, QString> args;
        QStringList flags;
    } cases[] = {
        {{{QStringLiteral("dry-run"), QStringLiteral("true")}, {QStringLiteral("limit"), QStringLiteral("5")}},
         {QStringLiteral("--limit"), QStringLiteral("5"), QStringLiteral("--dry-run")}},
        {{{QStringLiteral("single-only"), QStringLiteral("true")}, {QStringLiteral("category"), QStringLiteral("a b")}},
         {QStringLiteral("--category"), QStringLiteral("a b"), QStringLiteral("--single-only")}},
        {{{QStringLiteral("dry-run"), QStringLiteral("TRUE")}}, {}},
        {{{QStringLiteral("dry-run"), QStringLiteral("false")}}, {}},
        {{{QStringLiteral("dry-run"), QString()}}, {}},
        {{{QStringLiteral("dry_run"), QStringLiteral("true")}, {QStringLiteral("unknown"), QStringLiteral("1")}}, {}},
        {{{QStringLiteral("limit"), QString()}}, {QStringLiteral("--limit"), QString()}},
        {{{QStringLiteral("limit"), QStringLiteral("not a number")}},
         {QStringLiteral("--limit"), QStringLiteral("not a number")}},
    };
    for (const Case &c : cases) {
        QStringList expected{QStringLiteral("node"), QStringLiteral("/x/s.js")};
        expected += c.flags;
        EXPECT_EQ(TaskRunner::commandWords(ebayList, QStringLiteral("/x/s.js"), c.args), expected)
            << c.flags.join(QLatin1Char(' ')).toStdString();
    }
    // sync-brands declares no limit option, so the limit argument is ignored and only node and the
    // script remain.
    EXPECT_EQ(TaskRunner::commandWords(*findLocalTask(QStringLiteral("sync-brands")), QStringLiteral("/x/s.js"),
                                       {{QStringLiteral("limit"), QStringLiteral("5")}}),
              (QStringList{QStringLiteral("node"), QStringLiteral("/x/s.js")}));
}

// Every case is refused with the invalid-path message before any existence check. A script that
// exists outside the install directory therefore never launches, and neither does a path that
// would resolve back to the real peer.js.
TEST_F(TaskRunnerTest, LocationsOutsideTheProjectsAreRefusedBeforeAnythingIsLookedFor)
{
    makeProject(QStringLiteral("proj"));
    // A script outside the install directory that would run if the texts were trusted.
    test::writeFile(homeFile(QStringLiteral("evil.js")),
                    "require('fs').writeFileSync(process.env.HOME + '/pwned', 'x')\n");
    // The cases refuse a project directory of "..", ".", a nested "proj/dist" or empty. They also
    // refuse scripts that climb out with "..", an absolute script path and an empty script.
    struct Case {
        const char *projectDir;
        const char *script;
    } cases[] = {
        {"..", "../evil.js"},         {".", "proj/dist/peer.js"},
        {"proj/dist", "peer.js"},     {"", "proj/dist/peer.js"},
        {"proj", "../../../evil.js"}, {"proj", "dist/../../../../evil.js"},
        {"proj", "/etc/hostname"},    {"proj", ""},
    };
    for (const Case &c : cases) {
        LocalTaskDef task = peerTask(QStringLiteral("peer"), QString::fromUtf8(c.projectDir));
        task.script = QString::fromUtf8(c.script);
        const auto record = runner.run(task, {});
        // The message shows the path as a plain join of install directory, project directory and
        // script, without normalizing it.
        const QString path = installDir() + QLatin1Char('/') + task.projectDir + QLatin1Char('/') + task.script;
        EXPECT_EQ(record->logOutput(), QStringLiteral("错误: 脚本路径无效 ") + path + QLatin1Char('\n')) << c.script;
        EXPECT_FALSE(record->isRunning());
        EXPECT_FALSE(record->wasLaunched());
        // Refused runs are still recorded, and tasks() puts the newest first.
        EXPECT_EQ(runner.tasks().first(), record);
    }
    // The outside script writes this file when run, so its absence proves that no case launched
    // it.
    EXPECT_FALSE(QFile::exists(homeFile(QStringLiteral("pwned"))));
    // Components that merely contain dots stay allowed, and symlinked projects keep working.
    EXPECT_TRUE(TaskRunner::isConfinedLocation(QStringLiteral("my..proj"), QStringLiteral("./dist/a..b.js")));
    // A project folder reached through a symlink inside the install directory still launches and
    // exits normally.
    ASSERT_TRUE(QFile::link(installDir() + QStringLiteral("/proj"), installDir() + QStringLiteral("/linked")));
    auto linked = peerTask(QStringLiteral("peer"), QStringLiteral("linked"));
    const auto record = runner.run(linked, {{QStringLiteral("mode"), QStringLiteral("exit")}});
    ASSERT_TRUE(waitEnded(record));
    EXPECT_EQ(record->exitStatus(), 0);
}

// Covers each reason a run is refused. Each refused run becomes a finished, never-launched record
// with outcome Failed and a message saying why. Stopping it changes nothing.
TEST_F(TaskRunnerTest, RefusedRunsAreFinishedRecordsThatSayWhy)
{
    makeProject(QStringLiteral("proj"));
    // std::nullopt makes a project without a .env. The nopass project has a .env whose
    // MYSQL_PASSWORD is empty.
    makeProject(QStringLiteral("noenv"), std::nullopt);
    makeProject(QStringLiteral("nopass"), QByteArray("MYSQL_PASSWORD=\nETSY_API_KEY=k\n"));

    // The path looked for, then the task project's folder: without the script, or not there.
    auto missing = peerTask(QStringLiteral("missing-script"), QStringLiteral("noenv"), QStringLiteral("缺脚本"));
    missing.script = QStringLiteral("dist/nothing.js");
    auto noProject = peerTask(QStringLiteral("no-project"), QStringLiteral("ebay"));
    const auto noFolder = runner.run(noProject, {});
    // When the task's project folder itself is absent, the second line says where to put the built
    // project instead of asking for a build.
    EXPECT_EQ(noFolder->logOutput(), QStringLiteral("错误: 脚本不存在 ") + installDir() +
                                         QStringLiteral("/ebay/dist/peer.js\n任务脚本不随 Zadodeduv "
                                                        "提供：请把构建好的任务项目 ebay 放在 ") +
                                         installDir() + QStringLiteral("/ebay。\n"));
    const auto noScript = runner.run(missing, {});
    EXPECT_EQ(noScript->logOutput(),
              QStringLiteral("错误: 脚本不存在 ") + installDir() + QStringLiteral("/noenv/dist/nothing.js\n任务项目 ") +
                  installDir() + QStringLiteral("/noenv 中没有这个脚本：请先构建该项目，或检查任务的脚本路径。\n"));
    EXPECT_EQ(noScript->taskName(), QStringLiteral("missing-script"));
    // The record keeps the task's name and display name even though it never ran.
    EXPECT_EQ(noScript->displayName(), QStringLiteral("缺脚本"));

    // The .env message is only reached once the script exists, as it does in the noenv project.
    const auto noEnv = runner.run(peerTask(QStringLiteral("peer"), QStringLiteral("noenv")), {});
    EXPECT_EQ(noEnv->logOutput(), QStringLiteral("⚠️ 未找到 .env 文件。请在 ") + installDir() +
                                      QStringLiteral("/noenv/.env 中填写信息：数据库字段在「设置」→「高级 — 管道数据库 "
                                                     "(开发者)」保存时写入，账号字段请直接写入该文件。\n"));
    // With an empty MYSQL_PASSWORD, the database message comes first for etsy even though
    // ETSY_API_KEY is set.
    auto etsy = peerTask(QStringLiteral("peer"), QStringLiteral("nopass"));
    etsy.platform = QStringLiteral("etsy");
    const auto noPass = runner.run(etsy, {});
    EXPECT_EQ(noPass->logOutput(), QStringLiteral("⚠️ 数据库密码未配置。请在「设置」→「高级 — 管道数据库 (开发者)」中"
                                                 "填写并保存，它会写入 ") +
                                       installDir() + QStringLiteral("/nopass/.env。\n"));

    for (const auto &record : {noFolder, noScript, noEnv, noPass}) {
        EXPECT_FALSE(record->isRunning());
        EXPECT_FALSE(record->wasLaunched());
        // exitStatus holds no value for a run that never launched.
        EXPECT_FALSE(record->exitStatus());
        EXPECT_EQ(record->outcome(), RunningTask::Outcome::Failed);
        // Nothing runs that a stop could end: the run stays failed.
        record->stop();
        EXPECT_EQ(record->outcome(), RunningTask::Outcome::Failed);
    }
    // The list is newest first: noPass was the last of the four runs.
    EXPECT_EQ(runner.tasks(), (QList<std::shared_ptr<RunningTask>>{noPass, noEnv, noScript, noFolder}));
    EXPECT_EQ(runner.runningCount(), 0);
}

// checkCredentials reads the project's .env and returns the message for the first value that is
// missing, or nullopt when the values the platform needs are there. The database password is
// checked ahead of any platform value.
TEST_F(TaskRunnerTest, CredentialCheckReadsTheValuesPerPlatform)
{
    const QString env = installDir() + QStringLiteral("/p/.env");
    const QString dbMissing =
        QStringLiteral("数据库密码未配置。请在「设置」→「高级 — 管道数据库 (开发者)」中填写并保存，它会写入 ") + env +
        QStringLiteral("。");
    const QString m1688 =
        QStringLiteral("1688 账号未配置。请在 ") + env + QStringLiteral(" 中填写 ALIBABA_1688_USERNAME 和 ALIBABA_1688_PASSWORD。");
    const QString mAe = QStringLiteral("AliExpress 账号未配置。请在 ") + env + QStringLiteral(" 中填写 AE_EMAIL 和 AE_PASSWORD。");
    const QString mEtsy = QStringLiteral("Etsy API Key 未配置。请在 ") + env + QStringLiteral(" 中填写 ETSY_API_KEY。");
    const QString noEnv = QStringLiteral("未找到 .env 文件。请在 ") + env +
                          QStringLiteral(" 中填写信息：数据库字段在「设置」→「高级 — 管道数据库 (开发者)」保存时写入，"
                                         "账号字段请直接写入该文件。");
    struct Case {
        QByteArray env;
        const char *platform;
        std::optional<QString> message;
    } cases[] = {
        {"MYSQL_PASSWORD=\nX=1\n", "ebay", dbMissing},
        {"MYSQL_PASSWORD=", "ebay", dbMissing}, // empty on the last line too
        {"MYSQL_PASSWORD=\r\n", "amazon", dbMissing},
        {"MYSQL_PASSWORD=\"\"\n", "ebay", dbMissing},
        {"MYSQL_PASSWORD='p'\r\n", "ebay", std::nullopt},
        {"XMYSQL_PASSWORD=p\n", "ebay", dbMissing}, // another key
        {"X=1\n", "amazon", dbMissing},
        {"MYSQL_PASSWORD=p\n", "1688", m1688},
        {"MYSQL_PASSWORD=p\nALIBABA_1688_USERNAME=\n", "1688", m1688},
        {"MYSQL_PASSWORD=p\nALIBABA_1688_USERNAME=u\n", "1688", std::nullopt},
        {"MYSQL_PASSWORD=p\n", "1688_scrapper", std::nullopt},
        {"MYSQL_PASSWORD=p\n", "aliexpress", mAe},
        {"MYSQL_PASSWORD=p\n# AE_EMAIL=x\n", "aliexpress", mAe}, // a comment holds no value
        {"MYSQL_PASSWORD=p\nAE_EMAIL=\"a@b.c\"\n", "aliexpress", std::nullopt},
        {"MYSQL_PASSWORD=p\n", "etsy", mEtsy},
        {"MYSQL_PASSWORD=p\nETSY_API_KEY=k", "etsy", std::nullopt},
        {"MYSQL_PASSWORD=p\n\xff\xfe", "ebay", noEnv},
        {"MYSQL_PASSWORD=p\n\xe4\xb8", "ebay", noEnv}, // a character cut off at the end
    };
    for (const Case &c : cases) {
        // Every case overwrites the same file, so no case sees a value from an earlier one.
        test::writeFile(installDir() + QStringLiteral("/p/.env"), c.env);
        EXPECT_EQ(TaskRunner::checkCredentials(QStringLiteral("p"), QString::fromLatin1(c.platform)), c.message)
            << c.env.toStdString() << " / " << c.platform;
    }
}

// A nonzero exit code is written in the exit line and makes the outcome Failed, not Stopped.
TEST_F(TaskRunnerTest, ExitCodeIsReportedInTheExitLine)
{
    makeProject(QStringLiteral("proj"));
    const auto record = runner.run(peerTask(QStringLiteral("peer")), {{QStringLiteral("mode"), QStringLiteral("exit")},
                                                                      {QStringLiteral("code"), QStringLiteral("3")}});
    // run() returns with the process already started, so the record counts as running right away.
    EXPECT_TRUE(record->isRunning());
    EXPECT_NE(record->process(), nullptr);
    EXPECT_EQ(runner.runningCount(), 1);
    ASSERT_TRUE(waitEnded(record));
    // The first "\n\n" ends the header, so the script printed only "bye\n" before the runner's
    // blank line and exit line.
    EXPECT_TRUE(record->logOutput().endsWith(QStringLiteral("\n\nbye\n\n[任务结束 — 退出码: 3]\n")))
        << record->logOutput().toStdString();
    EXPECT_EQ(record->exitStatus(), 3);
    EXPECT_FALSE(record->isRunning());
    EXPECT_EQ(record->outcome(), RunningTask::Outcome::Failed);
    EXPECT_EQ(runner.runningCount(), 0);
}

TEST_F(TaskRunnerTest, AStartThatFailsEndsTheRecordWithTheReason)
{
    makeProject(QStringLiteral("proj"));
    // The third option is a shell path that does not exist, so the process cannot start. The
    // record is finished right inside run().
    TaskRunner noShell(TaskRunner::Options{200ms, 300ms, homeFile(QStringLiteral("no/zsh"))});
    const auto record = noShell.run(peerTask(QStringLiteral("peer")), {});
    EXPECT_FALSE(record->isRunning());
    EXPECT_FALSE(record->wasLaunched());
    EXPECT_EQ(record->process(), nullptr);
    EXPECT_EQ(record->outcome(), RunningTask::Outcome::Failed);
    const QString log = record->logOutput();
    // The command header is still written before the start fails.
    EXPECT_TRUE(log.startsWith(QStringLiteral("$ node ")));
    // The header's closing blank line is followed by one more empty line, then the error line.
    const qsizetype reason = log.indexOf(QStringLiteral("\n\n\n错误: "));
    ASSERT_GT(reason, 0) << log.toStdString();
    EXPECT_TRUE(log.endsWith(QLatin1Char('\n')));
    // The prefix "\n\n\n错误: " is 7 characters. A size above reason + 8 needs at least one
    // character of the description before the final newline.
    EXPECT_GT(log.size(), reason + 8); // the platform's description of the failure
}

// Checks what survives when more output arrives between two flushes than the buffer can hold.
TEST_F(TaskRunnerTest, ABurstKeepsOnlyTheNewestOutputOfOneFlush)
{
    makeProject(QStringLiteral("proj"));
    // No flush comes before the script has ended: all 250 kB fall between two flushes.
    TaskRunner slowFlush(TaskRunner::Options{std::chrono::minutes(10), std::chrono::milliseconds(300)});
    const auto record =
        slowFlush.run(peerTask(QStringLiteral("peer")), {{QStringLiteral("mode"), QStringLiteral("burst")},
                                                         {QStringLiteral("lines"), QStringLiteral("2500")}});
    ASSERT_TRUE(waitEnded(record));
    const QString log = record->logOutput();
    // The burst mode prints the numbered lines and then "LAST LINE".
    const QString all = peerLines(1, 2500) + QStringLiteral("LAST LINE\n");
    EXPECT_EQ(scriptOutput(log), all.right(TaskRunner::kBufferCap));
    EXPECT_TRUE(log.endsWith(QStringLiteral("LAST LINE\n\n[任务结束 — 退出码: 0]\n")));
}

// Checks that once the log passes kLogCap it begins with the truncation line and keeps only the
// newest output.
TEST_F(TaskRunnerTest, ALogBeyondItsCapStartsWithTheTruncationLineAndKeepsTheNewest)
{
    makeProject(QStringLiteral("proj"));
    const QString ack = homeFile(QStringLiteral("ack"));
    // Seven pieces of 40,000 characters, each written once the one before has reached the log.
    const auto record = runner.run(peerTask(QStringLiteral("peer")), {{QStringLiteral("mode"), QStringLiteral("paced")},
                                                                      {QStringLiteral("pieces"), QStringLiteral("7")},
                                                                      {QStringLiteral("lines"), QStringLiteral("400")},
                                                                      {QStringLiteral("ack"), ack}});
    // Each piece is 400 lines of 100 characters plus "PIECE n\n": 40,008 characters. Seven pieces
    // total 280,056 characters.
    QString all;
    for (int piece = 1; piece <= 7; ++piece)
        all += peerLines((piece - 1) * 400 + 1, piece * 400) + QStringLiteral("PIECE ") + QString::number(piece) +
               QLatin1Char('\n');
    const QString truncation = QString::fromLatin1(RunningTask::kTruncationLine);
    for (int piece = 1; piece <= 7; ++piece) {
        const QString marker = QStringLiteral("PIECE ") + QString::number(piece) + QLatin1Char('\n');
        // Waiting for each marker before acknowledging keeps each piece in its own flush. So the
        // log cap, not the buffer cap, decides what is kept.
        ASSERT_TRUE(waitUntil([&] { return record->logOutput().endsWith(marker); })) << piece;
        if (piece == 7) {
            // Everything written so far has been flushed and the script waits: the log holds
            // exactly the newest kLogCap characters after the truncation line.
            const QString log = record->logOutput();
            ASSERT_TRUE(log.startsWith(truncation)) << log.left(100).toStdString();
            // The log holds the truncation line followed by exactly the newest kLogCap characters
            // of everything written.
            EXPECT_EQ(log.mid(truncation.size()), all.right(RunningTask::kLogCap));
        }
        // The paced script waits until the ack file holds the current piece number before writing
        // the next piece.
        test::writeFile(ack, QByteArray::number(piece));
    }
    // The last line and the exit may come in one flush or in two: either way the log ends with
    // both, and what stands before them is the newest output.
    ASSERT_TRUE(waitEnded(record));
    const QString log = record->logOutput();
    const QString exitLine = QStringLiteral("\n[任务结束 — 退出码: 0]\n");
    ASSERT_TRUE(log.startsWith(truncation)) << log.left(100).toStdString();
    ASSERT_TRUE(log.endsWith(QStringLiteral("LAST LINE\n") + exitLine));
    // Removes the truncation line and the exit line, leaving only the script's kept output.
    const QString kept = log.mid(truncation.size()).chopped(exitLine.size());
    // The kept text is at least kLogCap characters and must be the tail of everything the script
    // wrote. Its exact length depends on how the last flushes fell.
    EXPECT_GE(kept.size(), RunningTask::kLogCap);
    EXPECT_TRUE((all + QStringLiteral("LAST LINE\n")).endsWith(kept));
}

// The split-utf8 mode writes a multi-byte character in two parts. The result must hold the whole
// character, which shows decoding carries over between reads.
TEST_F(TaskRunnerTest, ACharacterSplitBetweenReadsSurvives)
{
    makeProject(QStringLiteral("proj"));
    const auto record =
        runner.run(peerTask(QStringLiteral("peer")), {{QStringLiteral("mode"), QStringLiteral("split-utf8")}});
    ASSERT_TRUE(waitEnded(record));
    // Nothing is lost or replaced around the split: the output is exactly "A中文\n".
    EXPECT_EQ(scriptOutput(record->logOutput()), QStringLiteral("A中文\n"));
}

TEST_F(TaskRunnerTest, StopEndsTheScriptAndItsChildren)
{
    makeProject(QStringLiteral("proj"));
    // SIGTERM ends the script at once; a long grace keeps a loaded machine from turning that
    // into SIGKILL before the script has been scheduled to die.
    TaskRunner patient(TaskRunner::Options{std::chrono::milliseconds(200), std::chrono::seconds(20)});
    std::shared_ptr<RunningTask> record;
    // sleep-child starts a long-lived child and reports its pid. The script's own pid is read
    // before stop(), because stop() clears process().
    const qint64 child = startWithChild(patient, QStringLiteral("sleep-child"), record);
    ASSERT_GT(child, 0);
    const qint64 script = record->process()->processId();
    ASSERT_FALSE(processIsGone(child));

    EXPECT_EQ(record->outcome(), RunningTask::Outcome::Running);
    record->stop();
    // stop() changes the record at once: it is no longer running, its process handle is dropped
    // and the stop line is logged before the exit arrives.
    EXPECT_FALSE(record->isRunning());
    EXPECT_EQ(record->process(), nullptr);
    EXPECT_TRUE(record->logOutput().endsWith(QStringLiteral("\n[任务已手动停止]\n")));
    ASSERT_TRUE(waitEnded(record));
    // The exit line still follows later. Its code 15 is the SIGTERM signal number, which the
    // runner reports as the exit status.
    EXPECT_TRUE(record->logOutput().endsWith(QStringLiteral("\n[任务已手动停止]\n\n[任务结束 — 退出码: 15]\n")))
        << record->logOutput().toStdString();
    // Both the child and the script must disappear within 5 s, so stop reaches the script's
    // children too.
    EXPECT_TRUE(waitUntil([&] { return processIsGone(child) && processIsGone(script); }, 5000));

    // A stopped run is not a failed one, whatever status the signal gave it.
    EXPECT_EQ(record->outcome(), RunningTask::Outcome::Stopped);
    // Stopping a finished record only says so again.
    record->stop();
    // A second stop on a finished record only appends the stop line again after the exit line.
    EXPECT_TRUE(record->logOutput().endsWith(QStringLiteral("[任务结束 — 退出码: 15]\n\n[任务已手动停止]\n")));
    EXPECT_EQ(record->outcome(), RunningTask::Outcome::Stopped);
}

TEST_F(TaskRunnerTest, StopKillsWhatIgnoresTheRequestAfterTheGracePeriod)
{
    makeProject(QStringLiteral("proj"));
    std::shared_ptr<RunningTask> record;
    const qint64 child = startWithChild(QStringLiteral("stubborn"), record);
    ASSERT_GT(child, 0);
    // The stubborn mode does not end on the first request. After the 300 ms grace the run ends
    // with status 9, the SIGKILL number, and the child goes too.
    record->stop();
    ASSERT_TRUE(waitEnded(record, 10000));
    EXPECT_EQ(record->exitStatus(), 9);
    EXPECT_TRUE(waitUntil([&] { return processIsGone(child); }, 5000));
}

// Checks that removeFinished drops only finished records and keeps the running ones in
// newest-first order.
TEST_F(TaskRunnerTest, RemoveFinishedKeepsTheRunningInOrder)
{
    makeProject(QStringLiteral("proj"));
    // 60 seconds is far longer than the test runs, so both sleeping runs stay running until they
    // are stopped.
    const QMap<QString, QString> longSleep{{QStringLiteral("mode"), QStringLiteral("sleep")},
                                           {QStringLiteral("ms"), QStringLiteral("60000")}};
    const auto first = runner.run(peerTask(QStringLiteral("a")), longSleep);
    auto refused = peerTask(QStringLiteral("b"));
    refused.script = QStringLiteral("dist/none.js");
    // The missing script makes this run refused and finished at once, so only two runs count as
    // running.
    const auto finished = runner.run(refused, {});
    const auto last = runner.run(peerTask(QStringLiteral("c")), longSleep);
    EXPECT_EQ(runner.runningCount(), 2);
    runner.removeFinished();
    EXPECT_EQ(runner.tasks(), (QList<std::shared_ptr<RunningTask>>{last, first}));
    first->stop();
    last->stop();
    // runningCount drops at stop(), before either process has actually exited.
    EXPECT_EQ(runner.runningCount(), 0);
    ASSERT_TRUE(waitEnded(first));
    ASSERT_TRUE(waitEnded(last));
    // Once both exits have arrived, removeFinished clears the whole list.
    runner.removeFinished();
    EXPECT_TRUE(runner.tasks().isEmpty());
}

TEST(RunningTaskElapsed, MinutesAndTwoDigitSeconds)
{
    // formatElapsed takes whole seconds and never rolls minutes into hours: 4503 = 75·60 + 3 gives
    // "75:03". Seconds are always two digits.
    EXPECT_EQ(RunningTask::formatElapsed(0), QStringLiteral("0:00"));
    EXPECT_EQ(RunningTask::formatElapsed(59), QStringLiteral("0:59"));
    EXPECT_EQ(RunningTask::formatElapsed(60), QStringLiteral("1:00"));
    EXPECT_EQ(RunningTask::formatElapsed(4503), QStringLiteral("75:03"));
    // A record built directly and never launched reports no elapsed time, "0:00".
    EXPECT_EQ(RunningTask(QStringLiteral("t"), QStringLiteral("d")).elapsedTime(), QStringLiteral("0:00"));
}

TEST(LocalTasks, TheSeventeenScriptsWithTheirOptions)
{
    // Checks the built-in task list, its fixed order and some sample entries.
    const QList<LocalTaskDef> &tasks = LOCAL_TASKS();
    ASSERT_EQ(tasks.size(), 17);
    QStringList names;
    for (const LocalTaskDef &task : tasks)
        names << task.name;
    // The names are compared as one comma-joined string, so any change in order or spelling shows
    // up in a single message.
    EXPECT_EQ(names.join(QLatin1Char(',')),
              QStringLiteral("sync-brands,task1-discover,task1b-brand-prefilter,task2-scrape-details,task3-image-check,"
                             "task4-translate,task5-ae-enrich,task8-brand-verify,task8b-auto-verify,"
                             "aliexpress-excel-gen,ebay-import,ebay-csv-gen,ebay-list,etsy-import,etsy-optimize,"
                             "etsy-draft,amazon-excel-gen"));
    const LocalTaskDef discover = *findLocalTask(QStringLiteral("task1-discover"));
    EXPECT_EQ(discover.options,
              (QList<TaskOption>{{QStringLiteral("category"), QStringLiteral("--category"), QStringLiteral("string"),
                                  QStringLiteral("类目")},
                                 {QStringLiteral("limit"), QStringLiteral("--limit"), QStringLiteral("number"),
                                  QStringLiteral("数量")},
                                 {QStringLiteral("all-blue-ocean"), QStringLiteral("--all-blue-ocean"),
                                  QStringLiteral("boolean"), QStringLiteral("全部蓝海")}}));
    const LocalTaskDef ebayImport = *findLocalTask(QStringLiteral("ebay-import"));
    const LocalTaskDef etsyImport = *findLocalTask(QStringLiteral("etsy-import"));
    // Two tasks can share a script and differ only by project folder.
    EXPECT_EQ(ebayImport.script, etsyImport.script);
    EXPECT_EQ(ebayImport.projectDir, QStringLiteral("ebay"));
    EXPECT_EQ(etsyImport.projectDir, QStringLiteral("etsy"));
    const LocalTaskDef ae = *findLocalTask(QStringLiteral("aliexpress-excel-gen"));
    EXPECT_EQ(ae.platform, QStringLiteral("aliexpress"));
    EXPECT_EQ(ae.script, QStringLiteral("dist/tasks/task5-excel-gen.js"));
    EXPECT_EQ(ae.options.last(), (TaskOption{QStringLiteral("dry-run"), QStringLiteral("--dry-run"),
                                             QStringLiteral("boolean"), QStringLiteral("模拟")}));
    // findLocalTask matches names case-sensitively.
    EXPECT_FALSE(findLocalTask(QStringLiteral("Sync-Brands")));
}

TEST(LoginShellArguments, WordsStayOutOfTheCommandText)
{
    // execInFolder builds the shell's arguments as -l -c, a fixed command text, then "zd" as $0,
    // the folder as $1 and the words after it. The folder and words are never written into the
    // command text.
    const QStringList args =
        LoginShell::execInFolder(QStringLiteral("/p q"), {QStringLiteral("node"), QStringLiteral("x'; id")}, 10);
    // The seven entries are -l, -c, the command text, "zd", the folder and the two words.
    ASSERT_EQ(args.size(), 7);
    EXPECT_EQ(args.mid(0, 2), (QStringList{QStringLiteral("-l"), QStringLiteral("-c")}));
    EXPECT_FALSE(args[2].contains(QStringLiteral("/p q")));
    EXPECT_FALSE(args[2].contains(QStringLiteral("x'; id")));
    // The command text changes into $1, shifts it off and execs the remaining words under nice
    // with the given niceness. Quoting "$1" and "$@" keeps blanks and quotes inside single
    // arguments.
    EXPECT_TRUE(args[2].endsWith(QStringLiteral("cd -- \"$1\" && shift && exec nice -n 10 \"$@\"")));
    EXPECT_EQ(args.mid(3), (QStringList{QStringLiteral("zd"), QStringLiteral("/p q"), QStringLiteral("node"),
                                        QStringLiteral("x'; id")}));
}

} // namespace
} // namespace zd
