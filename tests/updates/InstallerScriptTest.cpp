/*
 * Runs the update installer script made by UpdateInstaller::script under bash against stub
 * programs, with a sleep process as the parent whose end the script waits for. install lays out
 * program, staged copy, package and log folder, starts both processes, checks that the script
 * holds off while the parent lives, then kills the parent and waits for the relaunched program's
 * mark. The tests then check the swap, the backup, the clean-up and the log for the success and
 * the rollback case; one more test checks the quoting helper alone.
 */
#include "support/TempHome.h"
#include "support/Wait.h"
#include "updates/UpdateInstaller.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using zd::InstallerPaths;
using zd::UpdateInstaller;

namespace {

// The script under bash in a temporary folder: stub programs that mark their start, and a
// `sleep` standing in for the program that waits to end.
class InstallerScriptTest : public zd::test::TempHomeTest {
protected:
    // A folder whose name holds every character that is special between double quotes.
    QString folder() const { return homeFile(QStringLiteral("my $HOME \"apps\" `x` \\b")); }

    // Program and staging sit in the folder with special characters so every path in the script
    // must be quoted correctly; the package and script live under update/ in the home.
    InstallerPaths paths() const
    {
        InstallerPaths p;
        p.log = homeFile(QStringLiteral("Library/Logs/Zadodeduv/update.log"));
        p.program = folder() + QStringLiteral("/zadodeduv");
        p.staging = folder() + QStringLiteral("/Zadodeduv-extract-0A1B2C3D");
        p.staged = p.staging + QStringLiteral("/zadodeduv");
        p.package = homeFile(QStringLiteral("update/Zadodeduv-update-0A1B2C3D.zip"));
        p.script = homeFile(QStringLiteral("update/zadodeduv-install.sh"));
        return p;
    }

    // A program that appends `mark` to the file "started" beside itself.
    static QByteArray stub(const char *mark)
    {
        // The mark is appended, so after a run the file holds one line per start and shows which
        // program was launched; the quotes around dirname keep the special folder name whole.
        return QByteArray("#!/bin/bash\necho ") + mark + " >> \"$(dirname \"$0\")/started\"\n";
    }

    static void makeExecutable(const QString &path)
    {
        // Only the owner's execute bit is added to the permissions the file already has.
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }

    void install(const InstallerPaths &p, bool withStaged)
    {
        zd::test::writeFile(p.program, stub("old"));
        makeExecutable(p.program);
        // Without a staged program the staging folder still exists but is empty, which leads the
        // script into its rollback.
        if (withStaged) {
            zd::test::writeFile(p.staged, stub("new"));
            makeExecutable(p.staged);
        } else {
            QDir().mkpath(p.staging);
        }
        zd::test::writeFile(p.package, "zip");
        QDir().mkpath(QFileInfo(p.log).absolutePath());
        zd::test::writeFile(p.script, UpdateInstaller::script(p).toUtf8());

        QProcess parent;
        parent.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        ASSERT_TRUE(parent.waitForStarted());
        QProcess script;
        // Besides its own path, the script's only argument is the parent's PID.
        script.start(QStringLiteral("/bin/bash"), {p.script, QString::number(parent.processId())});
        ASSERT_TRUE(script.waitForStarted());
        // The script waits while the program runs; it goes on once the program has ended.
        ASSERT_TRUE(zd::test::waitUntil([&] { return log().contains("Waiting for parent PID"); }, 20000));
        // The script still running here shows it is blocked on the parent and has not swapped
        // anything yet.
        EXPECT_EQ(script.state(), QProcess::Running);
        EXPECT_EQ(zd::test::readFile(p.program), stub("old"));
        // Ending the sleep is what lets the script go on.
        parent.kill();
        ASSERT_TRUE(parent.waitForFinished());
        ASSERT_TRUE(script.waitForFinished(30000));
        // Kept for the test bodies to check: 0 after a swap, 1 after a rollback.
        exitCode_ = script.exitCode();
        // The relaunched program runs in a session of its own; wait for its mark.
        ASSERT_TRUE(zd::test::waitUntil(
            [&] {
                QFile started(folder() + QStringLiteral("/started"));
                // A line ending in a newline means the echo has finished, not just that the file
                // was created.
                return started.open(QIODevice::ReadOnly) && started.readAll().endsWith('\n');
            },
            20000));
    }

    QByteArray log() const
    {
        QFile file(paths().log);
        // A log that does not exist yet reads as empty, so waitUntil can poll before the script
        // writes it.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    int exitCode_ = -1;
};

TEST_F(InstallerScriptTest, SwapsTheProgramAfterTheParentEndsAndRelaunchesIt)
{
    const InstallerPaths p = paths();
    install(p, true);
    EXPECT_EQ(exitCode_, 0) << log().toStdString();
    EXPECT_EQ(zd::test::readFile(folder() + QStringLiteral("/started")), QByteArray("new\n"));
    EXPECT_EQ(zd::test::readFile(p.program), stub("new"));
    // The old program is kept beside the new one with the ".previous" suffix.
    EXPECT_EQ(zd::test::readFile(p.program + QStringLiteral(".previous")), stub("old"));
    // Staging folder, package and the script itself are all removed after a successful swap.
    EXPECT_FALSE(QFileInfo::exists(p.staging));
    EXPECT_FALSE(QFileInfo::exists(p.package));
    EXPECT_FALSE(QFileInfo::exists(p.script));

    const QByteArray text = log();
    EXPECT_TRUE(text.startsWith("=== Zadodeduv update ")) << text.toStdString();
    EXPECT_TRUE(text.contains("Parent exited after "));
    EXPECT_TRUE(text.contains("Relaunching " + QFile::encodeName(p.program)));
    EXPECT_TRUE(text.contains("+ mv -f ")); // every command is traced
    EXPECT_FALSE(text.contains("ERROR"));
}

TEST_F(InstallerScriptTest, MissingStagedProgramRollsBackAndRestartsTheOldOne)
{
    const InstallerPaths p = paths();
    install(p, false);
    // The rollback exits with 1, still restarts the old program, and leaves no .previous copy
    // behind.
    EXPECT_EQ(exitCode_, 1);
    EXPECT_EQ(zd::test::readFile(folder() + QStringLiteral("/started")), QByteArray("old\n"));
    EXPECT_EQ(zd::test::readFile(p.program), stub("old"));
    EXPECT_FALSE(QFileInfo::exists(p.program + QStringLiteral(".previous")));
    EXPECT_TRUE(log().contains("ERROR: cannot put the new program in place")) << log().toStdString();
}

TEST(InstallerQuotingTest, EscapesWhatIsSpecialBetweenDoubleQuotes)
{
    // Each of "$", "\"", "`" and "\\" gets a backslash; spaces, "!" and non-ASCII letters pass
    // through unchanged.
    EXPECT_EQ(UpdateInstaller::quoted(QStringLiteral("/a b/$x \"y\" `z` \\ é!")),
              QStringLiteral("/a b/\\$x \\\"y\\\" \\`z\\` \\\\ é!"));
}

} // namespace
