/*
 * Checks that DetachedProcess::start runs a program in a session other than the test's. It also
 * checks that the program does not inherit an open pipe descriptor and that its parent is not this
 * test process. A program that cannot run must throw zd::Error. The child's report is written to a
 * temporary name and then renamed, so the test never reads it half-written.
 */
#include "core/Error.h"
#include "core/process/DetachedProcess.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class DetachedProcessTest : public zd::test::TempHomeTest {};

TEST_F(DetachedProcessTest, RunsInItsOwnSessionWithNothingButTheStandardDescriptors)
{
    // A descriptor of ours that a child would inherit unless it is closed for it.
    int inheritable[2];
    ASSERT_EQ(::pipe(inheritable), 0);
    const QString out = homeFile(QStringLiteral("report"));
    // The script tests /proc/$$/fd for the pipe's write end and reads field 6 of /proc/$$/stat,
    // the session id. It also prints $PPID, all on one line.
    zd::DetachedProcess::start(
        QStringLiteral("/bin/bash"),
        {QStringLiteral("-c"),
         QStringLiteral("fd=%1; r=kept; [ -e /proc/$$/fd/$fd ] || r=closed; "
                        "echo \"$r $(cut -d' ' -f6 /proc/$$/stat) $PPID\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"")
             .arg(inheritable[1]),
         out});
    ASSERT_TRUE(zd::test::waitUntil([&] { return QFile::exists(out); }));
    const QList<QByteArray> report = zd::test::readFile(out).trimmed().split(' ');
    ::close(inheritable[0]);
    ::close(inheritable[1]);
    ASSERT_EQ(report.size(), 3);
    EXPECT_EQ(report[0], "closed");
    EXPECT_NE(report[1].toLongLong(), static_cast<qint64>(::getsid(0)));
    EXPECT_NE(report[2].toLongLong(), static_cast<qint64>(::getpid()));
}

TEST_F(DetachedProcessTest, AProgramThatCannotRunIsAnError)
{
    EXPECT_THROW(zd::DetachedProcess::start(homeFile(QStringLiteral("missing")), {}), zd::Error);
}

} // namespace
