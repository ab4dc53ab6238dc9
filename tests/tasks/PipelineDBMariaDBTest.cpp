// The adapter against the real MariaDB server of scripts/start-test-services, through the real
// mysql client. The connection comes from the variables that script documents, with the same
// defaults; a server that cannot be reached fails every test here.
#include "core/UserDefaults.h"
#include "core/mysql/MysqlPassword.h"
#include "support/LoopbackSocket.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "support/TestMariaDB.h"
#include "tasks/PipelineDB.h"
#include "tasks/TaskError.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using zd::PipelineDB;
using zd::Rows;
using zd::TaskError;

namespace {

struct Server {
    zd::test::TestMariaDB settings = zd::test::TestMariaDB::fromEnvironment();
    QString host = settings.host;
    int port = settings.port.toInt();
    QString user = settings.user;
    QString password = settings.password;
    QString database = settings.database;
};

class PipelineDBMariaDB : public zd::test::TempHomeTest {
protected:
    void SetUp() override
    {
        try {
            db.runSQLAdHoc(server.host, server.port, server.user, server.password, server.database, "SELECT 1");
        } catch (const std::exception &e) {
            FAIL() << "The MariaDB test server is not reachable at " << server.host.toStdString() << ':' << server.port
                   << " as " << server.user.toStdString()
                   << " (start it with scripts/start-test-services): " << zd::describeError(e).toStdString();
        }
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        table = QStringLiteral("t_%1_%2").arg(QCoreApplication::applicationPid()).arg(QString::fromUtf8(info->name()));
    }
    void TearDown() override
    {
        if (!table.isEmpty() && !HasFatalFailure())
            run(QStringLiteral("DROP TABLE IF EXISTS ") + table);
    }

    QString run(const QString &sql) const
    {
        return db.runSQLAdHoc(server.host, server.port, server.user, server.password, server.database, sql);
    }

    Server server;
    PipelineDB db; // the client at the usual locations: Debian's MariaDB client
    QString table;
};

} // namespace

TEST_F(PipelineDBMariaDB, SelectRowsParse)
{
    run(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, title VARCHAR(100), price DOUBLE)").arg(table));
    run(QStringLiteral("INSERT INTO %1 VALUES (1, %2, 2.5), (2, NULL, NULL), (3, %3, 0.1)")
            .arg(table, PipelineDB::escape("发夹 claw"), PipelineDB::escape("NULL")));
    const Rows rows =
        PipelineDB::parseBatchOutput(run(QStringLiteral("SELECT id, title, price FROM %1 ORDER BY id").arg(table)));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].string("title"), QStringLiteral("发夹 claw"));
    EXPECT_EQ(rows[0].doubleValue("price"), 2.5);
    // The client prints SQL NULL as the text NULL in batch mode, and that text comes back.
    EXPECT_EQ(rows[1].string("title"), QStringLiteral("NULL"));
    EXPECT_EQ(rows[1].string("price"), QStringLiteral("NULL"));
    EXPECT_EQ(rows[2].string("title"), QStringLiteral("NULL"));
    EXPECT_EQ(rows[2].intValue("id"), 3);
}

TEST_F(PipelineDBMariaDB, StoredSettingsQueryTheServer)
{
    zd::UserDefaults settings = zd::UserDefaults::standard();
    settings.set("setup_db_host", server.host);
    settings.set("setup_db_port", QString::number(server.port));
    settings.set("setup_db_user", server.user);
    zd::MysqlPassword::save(server.password);

    db.runSQL(QStringLiteral("CREATE TABLE %1 (a INT, b TEXT)").arg(table), server.database);
    db.runSQL(QStringLiteral("INSERT INTO %1 VALUES (1, 'x'), (2, 'y')").arg(table), server.database);
    const Rows rows = db.query(QStringLiteral("SELECT a, b FROM %1 ORDER BY a").arg(table), server.database);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].string("b"), QStringLiteral("y"));
    const std::optional<zd::Row> first =
        db.queryFirst(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(table), server.database);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->intValue("n"), 2);
}

TEST_F(PipelineDBMariaDB, WrongPasswordIsDbUnreachable)
{
    try {
        db.runSQLAdHoc(server.host, server.port, server.user, server.password + "-wrong", server.database, "SELECT 1");
        FAIL() << "logged in with a wrong password";
    } catch (const TaskError &e) {
        EXPECT_EQ(e.taskCase(), TaskError::DbUnreachable);
        const QString underlying = e.value(QStringLiteral("underlying"));
        EXPECT_TRUE(underlying.startsWith(QStringLiteral("mysql exit=1: ERROR 1045 (28000): Access denied for user")))
            << underlying.toStdString();
        EXPECT_EQ(e.description(), QStringLiteral("Can't reach the product_sources MySQL DB: ") + underlying +
                                       QStringLiteral(". Check MySQL is running and Settings → DB credentials are "
                                                      "correct."));
    }
}

TEST_F(PipelineDBMariaDB, RefusedStatementOrStoppedServer)
{
    const QString missing = table + QStringLiteral("_missing");
    const QString message = QStringLiteral("MySQL error in database ") + server.database +
                            QStringLiteral(": ERROR 1146 (42S02) at line 1: Table '") + server.database +
                            QLatin1Char('.') + missing + QStringLiteral("' doesn't exist");
    // A statement far longer than the 500 characters kept: the client's echo of it would have
    // filled them all.
    for (const QString &sql : {QStringLiteral("SELECT * FROM %1").arg(missing),
                               QStringLiteral("SELECT '%1' FROM %2").arg(QStringLiteral("y").repeated(800), missing)}) {
        try {
            run(sql);
            FAIL() << "no error";
        } catch (const TaskError &e) {
            FAIL() << e.describe().toStdString();
        } catch (const zd::Error &e) {
            EXPECT_EQ(e.domain(), QStringLiteral("MySQL"));
            EXPECT_EQ(e.code(), 1146);
            EXPECT_EQ(e.description(), message);
        }
    }

    // Nothing listens on a port that is only bound.
    zd::test::LoopbackSocket closed(zd::test::LoopbackSocket::BoundOnly);
    ASSERT_TRUE(closed.isOpen());
    try {
        db.runSQLAdHoc(QStringLiteral("127.0.0.1"), closed.port(), server.user, server.password, server.database,
                       QStringLiteral("SELECT 1"));
        FAIL() << "no error";
    } catch (const TaskError &e) {
        EXPECT_EQ(e.taskCase(), TaskError::DbUnreachable);
        // 2002 or 2003, as the connection attempt happens to fail.
        EXPECT_TRUE(e.description().startsWith(
                        QStringLiteral("Can't reach the product_sources MySQL DB: mysql exit=1: ERROR 200")) &&
                    e.description().contains(QStringLiteral("Can't connect")))
            << e.description().toStdString();
    }
}

TEST_F(PipelineDBMariaDB, TheClientsOwnCommandsReachNoShellAndNoFile)
{
    // The editor of the user's environment would run through the shell, even in the sandbox.
    QTemporaryDir dir;
    const QString mark = dir.filePath(QStringLiteral("ran"));
    const zd::test::ScopedEnv editor("EDITOR", "touch '" + QFile::encodeName(mark) + "'");
    const zd::test::ScopedEnv visual("VISUAL", "touch '" + QFile::encodeName(mark) + "'");
    for (const QString &sql : {QStringLiteral("SELECT 1;\nsystem touch '%1'").arg(mark),
                               QStringLiteral("SELECT 1 \\! touch '%1'\n").arg(mark), QStringLiteral("SELECT 1 \\e")}) {
        try {
            run(sql);
        } catch (const std::exception &) {
            // The sandbox refuses the command: an error, and nothing ran.
        }
        EXPECT_FALSE(QFile::exists(mark)) << sql.toStdString();
        QFile::remove(mark);
    }
    // The sandbox's refusal is a statement that failed, not a server out of reach.
    try {
        run(QStringLiteral("\\. %1").arg(dir.filePath(QStringLiteral("x.sql"))));
        FAIL() << "no error";
    } catch (const zd::Error &e) {
        EXPECT_EQ(e.domain(), QStringLiteral("MySQL"));
        EXPECT_TRUE(e.description().endsWith(QStringLiteral("Not allowed in the sandbox mode")))
            << e.description().toStdString();
    }
}

TEST_F(PipelineDBMariaDB, UpdateThatPrintsNothingReturnsEmptyText)
{
    run(QStringLiteral("CREATE TABLE %1 (a INT)").arg(table));
    EXPECT_EQ(run(QStringLiteral("UPDATE %1 SET a = 2 WHERE a = 1").arg(table)), QString());
}

TEST_F(PipelineDBMariaDB, LargeResultComesBackWhole)
{
    // 10,000 rows of about 60 bytes: far beyond a pipe buffer.
    const QString out = run(QStringLiteral("SELECT seq AS n, CONCAT(REPEAT('x', 50), seq) AS v FROM seq_1_to_10000"));
    EXPECT_GE(out.size(), 500000);
    const Rows rows = PipelineDB::parseBatchOutput(out);
    ASSERT_EQ(rows.size(), 10000u);
    EXPECT_EQ(rows.back().string("v"), QString(QStringLiteral("x").repeated(50) + QStringLiteral("10000")));

    const Rows wide = PipelineDB::parseBatchOutput(run(QStringLiteral("SELECT REPEAT('ab', 300000) AS v")));
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide.front().string("v")->size(), 600000);
}

TEST_F(PipelineDBMariaDB, AMegabyteValueGoesInAndComesBack)
{
    // Far beyond what an argument may hold: the statement travels on the client's input.
    QString value;
    for (int i = 0; value.size() < 1000000; ++i)
        value += QStringLiteral("line %1: it's 中文 \\ \t end\n").arg(i);
    run(QStringLiteral("CREATE TABLE %1 (v LONGTEXT CHARACTER SET utf8mb4)").arg(table));
    run(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(table, PipelineDB::escape(value)));
    const Rows rows =
        PipelineDB::parseBatchOutput(run(QStringLiteral("SELECT CHAR_LENGTH(v) AS n, v FROM %1").arg(table)));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().string("n"), QString::number(value.size()));
    EXPECT_TRUE(rows.front().string("v") == value);
}

TEST_F(PipelineDBMariaDB, ACellThatIsNotUtf8KeepsItsRow)
{
    // C3 28 is no UTF-8: the cell reads with U+FFFD, the rows stay.
    const Rows rows = PipelineDB::parseBatchOutput(
        run(QStringLiteral("SELECT 1 AS n, UNHEX('C328') AS b UNION ALL SELECT 2, 'ok' ORDER BY n")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].string("b"), QStringLiteral("\uFFFD("));
    EXPECT_EQ(rows[1].string("b"), QStringLiteral("ok"));
}

TEST_F(PipelineDBMariaDB, AwkwardTextRoundTripsThroughEscapeAndTheParser)
{
    const QString value = QStringLiteral("it's \"quoted\" C:\\temp\\new \\n \\t\ttab\nline ''\\' é中😀") + QChar(0) +
                          QStringLiteral("end");
    run(QStringLiteral("CREATE TABLE %1 (v TEXT CHARACTER SET utf8mb4)").arg(table));
    run(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(table, PipelineDB::escape(value)));
    const Rows stored = PipelineDB::parseBatchOutput(run(QStringLiteral("SELECT v FROM %1").arg(table)));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().string("v"), value);
    const Rows selected =
        PipelineDB::parseBatchOutput(run(QStringLiteral("SELECT %1 AS v").arg(PipelineDB::escape(value))));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected.front().string("v"), value);
}

TEST_F(PipelineDBMariaDB, DoubledQuotesHoldWithoutBackslashEscapes)
{
    // A server in NO_BACKSLASH_ESCAPES mode reads a backslash as itself: a quote escaped with a
    // backslash would end the literal there, a doubled quote does not.
    const QString attack = QStringLiteral("x\\' OR 1=1 -- ");
    const Rows rows = PipelineDB::parseBatchOutput(
        run(QStringLiteral("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'; SELECT %1 = %2 AS same, %1 AS v")
                .arg(PipelineDB::escape(attack), PipelineDB::escape(attack))));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().string("same"), QStringLiteral("1"));
    // The doubled backslash stays two characters in this mode; nothing escaped the literal.
    EXPECT_EQ(rows.front().string("v"), QStringLiteral("x\\\\' OR 1=1 -- "));
}
