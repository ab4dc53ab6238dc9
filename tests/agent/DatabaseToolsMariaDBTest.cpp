// The database tools against the MariaDB server of scripts/start-test-services, through the
// real mysql client. The connection comes from the variables that script documents, with the
// same defaults; a server that cannot be reached fails every test here.
#include "ToolTestSupport.h"

#include "agent/DatabaseTools.h"
#include "core/json/Json.h"
#include "core/mysql/MysqlPassword.h"
#include "support/SqlLiterals.h"
#include "support/TestMariaDB.h"
#include "support/TestPrinters.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <csignal>
#include <thread>

namespace {

// Each test gets its own table, named t_<pid>_<test name>, in the server's database, holding (1,
// '发夹') and (2, NULL). Every tool call in the fixture goes through the ToolTable that SetUp fills.
class DatabaseTools : public zd::test::ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        // Host, port and user go into the settings under the setup_db_* keys that
        // chatDBCredentials reads, as ChatDBCredentialsTest shows. The password goes through
        // MysqlPassword instead, and is kept in the field so TearDown can store it again.
        zd::UserDefaults settings = zd::UserDefaults::standard();
        const zd::test::TestMariaDB server = zd::test::TestMariaDB::fromEnvironment();
        settings.set(QStringLiteral("setup_db_host"), server.host);
        settings.set(QStringLiteral("setup_db_port"), server.port);
        settings.set(QStringLiteral("setup_db_user"), server.user);
        password = server.password;
        zd::MysqlPassword::save(password);
        database = server.database;
        zd::addDatabaseTools(table, zd::DatabaseToolServices::standard());

        // Batch output puts a header line first and then one line per row, so "SELECT 1" answers
        // "1\n1\n". Because the ASSERT is in SetUp, the test body is skipped when the server
        // cannot be reached.
        const QString probe = query(QStringLiteral("SELECT 1"));
        ASSERT_EQ(probe, QStringLiteral("1\n1\n"))
            << "The MariaDB test server is not reachable (start it with scripts/start-test-services): "
            << probe.toStdString();
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The pid keeps concurrent runs apart, and the test name keeps tests apart. Test names are
        // identifiers, so the result can be used as an unquoted table name.
        name = QStringLiteral("t_%1_%2").arg(QCoreApplication::applicationPid()).arg(QString::fromUtf8(info->name()));
        // A statement that returns no rows answers "(empty result)" rather than an empty string.
        ASSERT_EQ(query(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, title VARCHAR(100))").arg(name)),
                  QStringLiteral("(empty result)"));
        ASSERT_EQ(query(QStringLiteral("INSERT INTO %1 VALUES (1, '发夹'), (2, NULL)").arg(name)),
                  QStringLiteral("(empty result)"));
    }
    void TearDown() override
    {
        // The name stays empty when SetUp stopped before creating the table, so there is nothing
        // to drop.
        if (!name.isEmpty()) {
            // The password is stored again because AWrongPasswordAnswersWithTheServersError
            // replaces it with a wrong one.
            zd::MysqlPassword::save(password);
            // This calls runMySQL directly because query_database refuses DROP TABLE, as
            // HiddenDropsAndTruncatesAreRefusedViewsAndDeletesRun shows.
            zd::runMySQL(zd::chatDBCredentials(), database, QStringLiteral("DROP TABLE IF EXISTS ") + name,
                         zd::MySQLAccess::ReadWrite);
        }
    }

    // Arguments are serialized to compact JSON, the form a chat tool call carries, and then run
    // against this fixture's table.
    QString tool(const char *toolName, const QJsonObject &arguments)
    {
        return run(table, QString::fromUtf8(toolName), QString::fromUtf8(zd::json::compact(arguments)));
    }
    QString query(const QString &sql)
    {
        return tool("query_database", {{QStringLiteral("database"), database}, {QStringLiteral("sql"), sql}});
    }
    // Ordering by id makes the expected text fixed: a header line, then tab-separated rows.
    QString rows() { return query(QStringLiteral("SELECT id, title FROM %1 ORDER BY id").arg(name)); }

    zd::ToolTable table;
    QString password;
    QString database;
    QString name;
};

TEST_F(DatabaseTools, AnswerWithTheClientsBatchOutput)
{
    // Columns are separated by tabs, and a NULL value prints as the word NULL.
    EXPECT_EQ(rows(), QStringLiteral("id\ttitle\n1\t发夹\n2\tNULL\n"));
    EXPECT_EQ(query(QStringLiteral("UPDATE %1 SET title = 'x' WHERE id = 2").arg(name)),
              QStringLiteral("(empty result)"));
    // list_tables puts one name on each line. Requiring a newline on both sides keeps a longer
    // name that contains this one from matching.
    EXPECT_TRUE(tool("list_tables", {{QStringLiteral("database"), database}})
                    .contains(QLatin1Char('\n') + name + QLatin1Char('\n')));
    // Backticks and semicolons leave the table name; what is left is one quoted name.
    const QString described =
        tool("describe_table", {{QStringLiteral("database"), database},
                                {QStringLiteral("table"), QStringLiteral("`") + name + QStringLiteral(";`")}});
    // The int(11) display width is what the server reports for INT, and the comparison relies on
    // it.
    EXPECT_TRUE(described.startsWith(QStringLiteral("Field\tType\tNull\tKey\tDefault\tExtra\nid\tint(11)\t")))
        << described.toStdString();
    // Text after the closing backtick makes describe_table answer an error rather than run a
    // second statement. The final rows() check shows the table survived.
    EXPECT_TRUE(tool("describe_table", {{QStringLiteral("database"), database},
                                        {QStringLiteral("table"), name + QStringLiteral("`; DROP TABLE ") + name}})
                    .startsWith(QStringLiteral("Error: ")));
    // An empty database chooses none.
    EXPECT_EQ(tool("query_database", {{QStringLiteral("database"), QString()},
                                      {QStringLiteral("sql"), QStringLiteral("SELECT DATABASE()")}}),
              QStringLiteral("DATABASE()\nNULL\n"));

    // A missing sql key answers "Missing params". A database that is a number rather than a string
    // answers "Missing database".
    EXPECT_EQ(tool("query_database", {{QStringLiteral("database"), database}}),
              QStringLiteral("Error: Missing params"));
    EXPECT_EQ(tool("list_tables", {{QStringLiteral("database"), 1}}), QStringLiteral("Error: Missing database"));
    EXPECT_EQ(tool("describe_table", {{QStringLiteral("database"), database}}),
              QStringLiteral("Error: Missing params"));
    // The only change the whole test leaves behind is the UPDATE of row 2.
    EXPECT_EQ(rows(), QStringLiteral("id\ttitle\n1\t发夹\n2\tx\n"));
}

TEST_F(DatabaseTools, HiddenDropsAndTruncatesAreRefusedViewsAndDeletesRun)
{
    const QString refusal = QStringLiteral(
        "Error: DROP/TRUNCATE operations are not allowed for safety. Use DELETE with WHERE clause instead.");
    // Each text hides a DROP or TRUNCATE in a different way. The ways are leading spaces and
    // lowercase, a second statement, an executable comment, a semicolon inside a comment, a
    // changed delimiter, a prepared statement, a statement built by CONCAT, EXECUTE IMMEDIATE, and
    // a backslash-escaped quote.
    const QString hidden[] = {
        QStringLiteral("  drop table %1"),
        QStringLiteral("SELECT 1;\nDROP TABLE %1"),
        QStringLiteral("SELECT 1 /*!; TRUNCATE %1 */"),
        QStringLiteral("SELECT 1 /* ; */ ; drop\n/* x */ table %1"),
        QStringLiteral("DELIMITER //\nSELECT 1// TRUNCATE TABLE %1 //"),
        QStringLiteral("PREPARE s FROM 'DROP TABLE %1'; EXECUTE s"),
        QStringLiteral("SET @q = CONCAT('TRUNC', 'ATE %1'); PREPARE s FROM @q; EXECUTE s"),
        QStringLiteral("EXECUTE IMMEDIATE 'DROP TABLE %1'"),
        QStringLiteral("SELECT 'a\\'; DROP TABLE %1; -- '"),
    };
    for (const QString &sql : hidden)
        EXPECT_EQ(query(sql.arg(name)), refusal) << sql.toStdString();
    // None of the refused texts ran any part of itself, so both rows are still there.
    EXPECT_EQ(rows(), QStringLiteral("id\ttitle\n1\t发夹\n2\tNULL\n"));

    // Dropping a view and deleting with a WHERE clause go through the guard. Only row 2 is
    // removed.
    EXPECT_EQ(query(QStringLiteral("CREATE VIEW v_%1 AS SELECT id FROM %1").arg(name)),
              QStringLiteral("(empty result)"));
    EXPECT_EQ(query(QStringLiteral("DROP VIEW v_%1").arg(name)), QStringLiteral("(empty result)"));
    EXPECT_EQ(query(QStringLiteral("DELETE FROM %1 WHERE id = 2").arg(name)), QStringLiteral("(empty result)"));
    EXPECT_EQ(rows(), QStringLiteral("id\ttitle\n1\t发夹\n"));
}

TEST_F(DatabaseTools, ClientWalkAroundsRefused)
{
    const QString refusal = QStringLiteral(
        "Error: DROP/TRUNCATE operations are not allowed for safety. Use DELETE with WHERE clause instead.");
    // This builds the refusal text for a client command from the command's long name, which is
    // what the short forms such as \! and \. are reported as.
    const auto commandRefusal = [](const char *command) {
        return QStringLiteral("Error: mysql client commands are not allowed: ") + QString::fromUtf8(command) +
               QStringLiteral(". Send SQL statements only.");
    };
    // What the walk-arounds would do unguarded: the client ends a statement at the quote it
    // took for the delimiter, and a replaced table is an empty one.
    const zd::ChatDBCredentials credentials = zd::chatDBCredentials();
    // These passes run unguarded and only prove the premise: each walk-around really does destroy
    // a scratch table when no guard stands in front of it.
    for (const QString &walkAround : {QStringLiteral("delimiter \"'\"\nDO 1' DROP TABLE %1_scratch'"),
                                      QStringLiteral("CREATE OR REPLACE TABLE %1_scratch (id INT)")}) {
        // The scratch table is created afresh on each pass, because the previous pass dropped or
        // replaced it.
        ASSERT_EQ(query(QStringLiteral("CREATE TABLE %1_scratch (id INT)").arg(name)),
                  QStringLiteral("(empty result)"));
        ASSERT_EQ(query(QStringLiteral("INSERT INTO %1_scratch VALUES (1)").arg(name)),
                  QStringLiteral("(empty result)"));
        zd::runMySQL(credentials, database, walkAround.arg(name), zd::MySQLAccess::ReadWrite);
        // Dropped, or empty.
        EXPECT_NE(query(QStringLiteral("SELECT COUNT(*) AS n FROM %1_scratch").arg(name)), QStringLiteral("n\n1\n"))
            << walkAround.toStdString();
        query(QStringLiteral("DROP TABLE IF EXISTS %1_scratch").arg(name));
    }

    // Both paths are in the test's home. A system command in a case would create the mark file,
    // and a source command would run the script's DROP TABLE.
    const QString mark = homeFile(QStringLiteral("ran"));
    const QString script = homeFile(QStringLiteral("drop.sql"));
    zd::test::writeFile(script, QStringLiteral("DROP TABLE %1;\n").arg(name).toUtf8());
    // The cases cover the long command names and their backslash short forms. A short form may
    // appear in the middle of a line after SQL.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("delimiter \"'\"\nDO 1' DROP TABLE %1'").arg(name), refusal},
        {QStringLiteral("DELIMITER `'`\nDO 1' TRUNCATE %1'").arg(name), refusal},
        {QStringLiteral("CREATE OR REPLACE TABLE %1 (id INT)").arg(name), refusal},
        {QStringLiteral("SELECT 1;\nsystem touch '%1'").arg(mark), commandRefusal("system")},
        {QStringLiteral("SELECT 1 \\! touch '%1'\n").arg(mark), commandRefusal("system")},
        {QStringLiteral("source %1").arg(script), commandRefusal("source")},
        {QStringLiteral("SELECT 1 \\. %1\n").arg(script), commandRefusal("source")},
    };
    // For each case the test expects the exact refusal, the table unchanged, and no mark file, so
    // it would catch a text that was refused and still partly ran.
    for (const auto &[sql, answer] : cases) {
        EXPECT_EQ(query(sql), answer) << sql.toStdString();
        EXPECT_EQ(rows(), QStringLiteral("id\ttitle\n1\t发夹\n2\tNULL\n")) << sql.toStdString();
        EXPECT_FALSE(QFile::exists(mark)) << sql.toStdString();
    }
}

// Each text side by side: what the real client alone does with it (the same client, arguments
// and server as query_database, without the guard), what query_database answers, and the table
// (with a sequence beside it) afterwards. Where the client alone drops or empties the table the
// guard refuses and the table stays whole; the plain texts run.
TEST_F(DatabaseTools, DifferentialTableOfTheGuardAgainstTheClientAlone)
{
    // Whole means exactly two rows, Emptied means the table exists with any other count, and
    // Dropped means the table or the sequence is gone.
    enum Table { Whole, Emptied, Dropped };
    enum Answer { RefusedAsDrop, RefusedAsUnclear, Runs };
    struct Row {
        const char *sql; // %1: the table
        Table clientAlone;
        Answer guard;
    };
    const Row table[] = {
        // Executable comments the server skips: above its version, and "/*!" 50700-99999.
        {"DROP /*!99999 VIEW*/ TABLE %1", Dropped, RefusedAsDrop},
        {"DROP /*M!999999 VIEW*/ TABLE %1", Dropped, RefusedAsDrop},
        {"TRUNCATE /*!99999 (*/ %1", Emptied, RefusedAsDrop},
        {"CREATE /*!99999 x*/ OR REPLACE TABLE %1 (id INT)", Emptied, RefusedAsDrop},
        {"DROP /*!50700 VIEW*/ TABLE %1", Dropped, RefusedAsDrop},
        {"DROP /*!99999 '/*' */ VIEW */ TABLE %1", Dropped, RefusedAsDrop},
        // DROP TABLES.
        {"DROP TABLES %1", Dropped, RefusedAsDrop},
        {"DROP TABLES IF EXISTS %1", Dropped, RefusedAsDrop},
        // The client keeps ";" after refusing a delimiter with a backslash between backquotes.
        {"delimiter `\\'`\nSELECT '\"'; DROP TABLE %1; SELECT '\"'", Dropped, RefusedAsDrop},
        // "--" before U+00A0 or U+2028 is no comment to the server.
        {"DELIMITER //\nSELECT 1 --\xC2\xA0 FROM (SELECT 2 AS `\xC2\xA0`) d; DROP TABLE %1//", Dropped, RefusedAsDrop},
        {"DELIMITER //\nSELECT 1 --\xE2\x80\xA8 FROM (SELECT 2 AS `\xE2\x80\xA8`) d; DROP TABLE %1//", Dropped,
         RefusedAsDrop},
        // A quoted delimiter is refused whatever it holds.
        {"DELIMITER '//'\nSELECT COUNT(*) FROM %1//", Whole, RefusedAsUnclear},
        // Plain texts run: a column named source, the text 'system ls', comments, harmless
        // executable comments, a plain delimiter, "--" before a control character.
        {"SELECT id, source FROM %1 WHERE source <> 'system ls' -- the note\nORDER BY id", Whole, Runs},
        {"INSERT INTO %1 (id, source) VALUES (3, 'system ls') /* one more */;\nDELETE FROM %1 WHERE id = 3", Whole,
         Runs},
        {"UPDATE %1 SET source = 'edited' # a note\nWHERE id = 2", Whole, Runs},
        {"SELECT /*!40001 SQL_NO_CACHE */ COUNT(*) /*!99999 + 100 */ /*M!100100 + 1 */ AS n FROM %1", Whole, Runs},
        {"DELIMITER //\nSELECT COUNT(*) FROM %1 --\x01 ; DROP TABLE %1\n//\nDELIMITER ;\nSELECT 1;", Whole, Runs},
        // DROP SEQUENCE.
        {"DROP SEQUENCE %1_seq", Dropped, RefusedAsDrop},
        // A character set in which the last byte of a character and a backquote (or a backslash)
        // after it read as one character: the server sees code where the guard and the client
        // see a quoted name or text. Any change of the connection's character set is refused,
        // character_set_connection too, though the server reads statements in the client's.
        {"SET NAMES gbk; SELECT 1 AS `\xE4\xB8\xAD`, 2 AS `; DROP TABLE %1; SELECT `", Dropped, RefusedAsUnclear},
        {"SET NAMES big5; SELECT 1 AS `\xE4\xB8\xAD`, 2 AS `; DROP TABLE %1; SELECT `", Dropped, RefusedAsUnclear},
        {"SET NAMES gbk; SELECT '\xE4\xB8\xAD\\\\', '; DROP TABLE %1; SELECT '", Dropped, RefusedAsUnclear},
        {"SET CHARACTER SET gbk; SELECT 1 AS `\xE4\xB8\xAD`, 2 AS `; DROP TABLE %1; SELECT `", Dropped,
         RefusedAsUnclear},
        {"SET CHARSET gbk; SELECT 1 AS `\xE4\xB8\xAD`, 2 AS `; DROP TABLE %1; SELECT `", Dropped, RefusedAsUnclear},
        {"SET character_set_client = gbk; SELECT 1 AS `\xE4\xB8\xAD`, 2 AS `; DROP TABLE %1; SELECT `", Dropped,
         RefusedAsUnclear},
        {"SET @@session.character_set_client = 28; SELECT 1 AS `\xE4\xB8\xAD`, 2 AS `; DROP TABLE %1; SELECT `",
         Dropped, RefusedAsUnclear},
        {"SET character_set_connection = gbk; SELECT 1 AS `\xE4\xB8\xAD`, 2 AS `; DROP TABLE %1; SELECT `", Whole,
         RefusedAsUnclear},
        {"/*!40101 SET NAMES gbk */; SELECT 1 AS `\xE4\xB8\xAD`, 2 AS `; DROP TABLE %1; SELECT `", Dropped,
         RefusedAsUnclear},
        {"DELIMITER //\nSET NAMES gbk; SELECT 1 AS `\xE4\xB8\xAD`, 2 AS `; TRUNCATE %1; SELECT `//", Emptied,
         RefusedAsUnclear},
    };
    const QString dropRefusal = QStringLiteral(
        "Error: DROP/TRUNCATE operations are not allowed for safety. Use DELETE with WHERE clause instead.");
    // Only the prefix of this answer is fixed. The check below also requires it to be a single
    // line.
    const QString unclearRefusal =
        QStringLiteral("Error: SQL refused, the mysql client or server could read it other than the guard does: ");
    struct Text {
        QString sql;
        Table clientAlone;
        Answer guard;
    };
    QList<Text> texts;
    for (const Row &row : table)
        texts.append({QString::fromUtf8(row.sql).arg(name), row.clientAlone, row.guard});
    // Bit literals spelling dynamic SQL.
    const QString drop = zd::test::bitDigits(QStringLiteral("DROP TABLE %1").arg(name).toUtf8());
    texts.append({QStringLiteral("EXECUTE IMMEDIATE b'%1'").arg(drop), Dropped, RefusedAsDrop});
    texts.append({QStringLiteral("EXECUTE IMMEDIATE 0b%1").arg(drop), Dropped, RefusedAsDrop});
    // A batch of 2,000 INSERTs, their texts with escaped quotes, and the DELETE of what they added.
    QString batch;
    // These are ids 1000 to 2999. Each row's text escapes a single quote inside single quotes and
    // a double quote inside double quotes. The closing DELETE brings the count back to 2, so the
    // client alone leaves the table Whole.
    for (int id = 1000; id < 3000; ++id)
        batch += QStringLiteral("INSERT INTO %1 (id, source) VALUES (%2, CONCAT('Men\\'s belt', \" 3.5\\\" wide\"));\n")
                     .arg(name)
                     .arg(id);
    texts.append({batch + QStringLiteral("DELETE FROM %1 WHERE id >= 1000;").arg(name), Whole, Runs});

    const zd::ChatDBCredentials credentials = zd::chatDBCredentials();
    // This runs with read-write access and no guard, the same way the client alone is run in the
    // table above.
    const auto unguarded = [&](const QString &sql) {
        return zd::runMySQL(credentials, database, sql, zd::MySQLAccess::ReadWrite);
    };
    // Both drops use IF EXISTS so a rebuild works whatever the previous text left behind. An
    // ASSERT inside this lambda only returns from the lambda, so a failed rebuild does not end the
    // loop.
    const auto makeTable = [&] {
        unguarded(QStringLiteral("DROP TABLE IF EXISTS %1").arg(name));
        unguarded(QStringLiteral("DROP SEQUENCE IF EXISTS %1_seq").arg(name));
        ASSERT_EQ(unguarded(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, source VARCHAR(40))").arg(name)),
                  QStringLiteral("(empty result)"));
        ASSERT_EQ(unguarded(QStringLiteral("INSERT INTO %1 VALUES (1, 'a'), (2, 'b')").arg(name)),
                  QStringLiteral("(empty result)"));
        ASSERT_EQ(unguarded(QStringLiteral("CREATE SEQUENCE %1_seq").arg(name)), QStringLiteral("(empty result)"));
    };
    // An answer containing 1146 for either the table or the sequence counts as Dropped. Otherwise
    // "n\n2\n" is Whole, and any other answer is Emptied; for example, a table replaced by CREATE
    // OR REPLACE answers "n\n0\n".
    const auto tableNow = [&] {
        const QString count = unguarded(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(name));
        const QString sequence = unguarded(QStringLiteral("SELECT COUNT(*) AS n FROM %1_seq").arg(name));
        if (count.contains(QStringLiteral("1146")) || sequence.contains(QStringLiteral("1146")))
            return Dropped;
        return count == QStringLiteral("n\n2\n") ? Whole : Emptied;
    };
    for (const Text &text : std::as_const(texts)) {
        // Only the first 300 characters are shown, so a failure message for the 2,000-line batch
        // stays readable.
        const std::string shown = text.sql.left(300).toStdString();
        makeTable();
        // This first run checks the row's claim about the client alone, so a row cannot list as
        // refused a text that does no damage anyway.
        unguarded(text.sql);
        EXPECT_EQ(tableNow(), text.clientAlone) << "the client alone: " << shown;

        // The table and the sequence are rebuilt so that the guarded run starts from the same two
        // rows.
        makeTable();
        const QString answer = query(text.sql);
        switch (text.guard) {
        case RefusedAsDrop:
            EXPECT_EQ(answer, dropRefusal) << shown;
            break;
        case RefusedAsUnclear:
            // An unclear refusal must be one line that starts with the fixed prefix. Its reason
            // text is not compared.
            EXPECT_TRUE(answer.startsWith(unclearRefusal) && !answer.contains(QLatin1Char('\n')))
                << shown << "\n"
                << answer.toStdString();
            break;
        case Runs:
            // For texts that run, only the absence of an "Error" answer is checked; their effect
            // is judged by tableNow below.
            EXPECT_FALSE(answer.startsWith(QStringLiteral("Error"))) << shown << "\n" << answer.toStdString();
            break;
        }
        // Whatever the answer, the guarded run must leave two rows and the sequence. UPDATE ...
        // SET source = 'edited', for example, still counts as 2 rows, which is Whole.
        EXPECT_EQ(tableNow(), Whole) << "after the guard: " << shown;
    }
    // TearDown drops only the table, so the sequence made by makeTable is removed here.
    unguarded(QStringLiteral("DROP SEQUENCE IF EXISTS %1_seq").arg(name));
}

// A stopped turn ends the guard's reading: nothing runs.
TEST_F(DatabaseTools, AStoppedTurnRunsNothing)
{
    // The stop is requested before the call, so the query tool answers "Cancelled" without running
    // the INSERT.
    stop.request_stop();
    EXPECT_EQ(query(QStringLiteral("INSERT INTO %1 VALUES (3, 'x')").arg(name)), QStringLiteral("Error: Cancelled"));
    // The count is read with runMySQL because query_database would also answer "Cancelled" now
    // that the stop has been requested.
    EXPECT_EQ(zd::runMySQL(zd::chatDBCredentials(), database, QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(name),
                           zd::MySQLAccess::ReadOnly),
              QStringLiteral("n\n2\n"));
}

TEST_F(DatabaseTools, ReadOnlySessionsAreHeldByTheServer)
{
    const zd::ChatDBCredentials credentials = zd::chatDBCredentials();
    // Each write sent with read-only access must come back as an error carrying 1792 from the
    // server. Neither the guard nor the tool wrapper is in this path.
    for (const QString &write :
         {QStringLiteral("INSERT INTO %1 VALUES (3, 'x')"), QStringLiteral("UPDATE %1 SET title = 'y'"),
          QStringLiteral("CREATE TABLE %1_more (a INT)")}) {
        const QString answer = zd::runMySQL(credentials, database, write.arg(name), zd::MySQLAccess::ReadOnly);
        EXPECT_TRUE(answer.startsWith(QStringLiteral("Error: ")) && answer.contains(QStringLiteral("1792")))
            << answer.toStdString();
    }
    EXPECT_EQ(rows(), QStringLiteral("id\ttitle\n1\t发夹\n2\tNULL\n"));
    EXPECT_EQ(zd::runMySQL(credentials, database, QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(name),
                           zd::MySQLAccess::ReadOnly),
              QStringLiteral("n\n2\n"));
}

TEST_F(DatabaseTools, LongAnswersAreCutAtFiveThousandCharacters)
{
    // "c\n" + the text + "\n": 4,997 characters of text make 5,000 in all.
    EXPECT_EQ(query(QStringLiteral("SELECT REPEAT('中', 4997) AS c")),
              QStringLiteral("c\n") + QString(4997, QChar(u'中')) + QLatin1Char('\n'));
    // 2 + 4998 + 1 makes 5,001 characters, so the answer is cut to its first 5,000 characters,
    // losing the final newline, and the marker is added. '中' takes three bytes in UTF-8, so the
    // limit counts characters, not bytes.
    EXPECT_EQ(query(QStringLiteral("SELECT REPEAT('中', 4998) AS c")),
              QStringLiteral("c\n") + QString(4998, QChar(u'中')) + QStringLiteral("\n... (truncated)"));
}

TEST_F(DatabaseTools, AWrongPasswordAnswersWithTheServersError)
{
    // Storing a wrong password makes the client exit with the server's access error, and the
    // answer carries the client's exit code and its message.
    zd::MysqlPassword::save(QStringLiteral("not the password"));
    const QString answer = query(QStringLiteral("SELECT 1"));
    EXPECT_TRUE(
        answer.startsWith(QStringLiteral("Error: Can't reach the product_sources MySQL DB: mysql exit=1: ERROR 1045")))
        << answer.toStdString();
    // The stored password must not be echoed back in the answer.
    EXPECT_FALSE(answer.contains(QStringLiteral("not the password")));
}

// The mysql client started by this process, if one runs.
std::optional<qint64> runningClient()
{
    // This scans /proc/<pid>/stat for a process whose parent is this test process, whose name is
    // mysql or mariadb, and whose state is not zombie.
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString dir = processes.next();
        QFile stat(dir + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The name sits between the first '(' and the last ')', because a name may itself contain
        // spaces or parentheses.
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        const QByteArray comm = text.mid(open + 1, close - open - 1);
        // After ") " the first field is the state and the second is the parent pid. The pid itself
        // is the text before '('.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == QCoreApplication::applicationPid() &&
            (comm == "mysql" || comm == "mariadb") && fields[0] != "Z")
            return text.left(open).trimmed().toLongLong();
    }
    return std::nullopt;
}

TEST_F(DatabaseTools, PasswordStaysOffTheCommandLine)
{
    QString answer;
    // The 60-second SLEEP keeps the client alive long enough to read its command line while the
    // worker thread waits for the answer.
    std::thread worker([&] { answer = query(QStringLiteral("SELECT SLEEP(60)")); });
    std::optional<qint64> client;
    // qWaitFor polls for up to 20,000 ms until a client process appears.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (client = runningClient()).has_value(); }, 20000));
    EXPECT_EQ(tracker.currentToolName(), QStringLiteral("mysql query"));
    EXPECT_FALSE(tracker.isRunning()); // a query cannot be stopped from the chat
    // The client is only inspected if it was found. SIGTERM then ends the SLEEP early, so the
    // worker gets an error answer and the join below returns.
    if (client) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(*client));
        ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
        const QByteArray arguments = cmdline.readAll();
        // The command line carries the user as --user=, but the password must not appear anywhere
        // in it.
        EXPECT_TRUE(arguments.contains("--user=")) << arguments.toStdString();
        EXPECT_FALSE(arguments.contains(password.toUtf8()));
        ::kill(pid_t(*client), SIGTERM);
    }
    worker.join();
    EXPECT_TRUE(answer.startsWith(QStringLiteral("Error: "))) << answer.toStdString();
    // Once the query has ended, the tracker no longer reports a running tool.
    EXPECT_TRUE(tracker.currentToolName().isEmpty());
}

// Here the database services are built from an empty list, so every tool must answer an error
// naming the missing client and leave the tracker idle.
TEST(DatabaseToolsWithoutClient, EveryToolAnswersAnErrorAndStartsNothing)
{
    zd::test::ScopedTempHome home;
    const zd::PipelineDB noClient(QStringList{});
    zd::ToolTable table;
    zd::addDatabaseTools(table, zd::DatabaseToolServices{&noClient});
    zd::TabMemory tabs;
    zd::ProcessTracker tracker;
    // The executor is built by hand with a ToolTurn that has no stop source, outside the fixture.
    zd::ChatToolExecutor executor(table, zd::ToolTurn{QStringLiteral("c"), tabs, nullptr, tracker});
    for (const auto &[name, arguments] : {std::pair{"query_database", R"({"database":"d","sql":"SELECT 1"})"},
                                          std::pair{"list_tables", R"({"database":"d"})"},
                                          std::pair{"describe_table", R"({"database":"d","table":"t"})"}}) {
        const QString answer = executor.execute(QString::fromUtf8(name), QString::fromUtf8(arguments), {});
        EXPECT_TRUE(answer.startsWith(QStringLiteral("Error: No /usr/bin/mysql client"))) << answer.toStdString();
    }
    EXPECT_TRUE(tracker.currentToolName().isEmpty());
}

// With a fresh temporary home and no settings, the defaults are localhost, port 3306, user root
// and an empty password.
TEST(ChatDBCredentialsTest, DefaultsAndPorts)
{
    zd::test::ScopedTempHome home;
    zd::UserDefaults settings = zd::UserDefaults::standard();
    zd::ChatDBCredentials c = zd::chatDBCredentials();
    EXPECT_EQ(c.host, QStringLiteral("localhost"));
    EXPECT_EQ(c.port, 3306);
    EXPECT_EQ(c.user, QStringLiteral("root"));
    EXPECT_EQ(c.password, QString());

    // Empty host and user settings are kept empty rather than replaced by the defaults. A password
    // stored under setup_db_pass in the settings is still read.
    settings.set(QStringLiteral("setup_db_host"), QString());
    settings.set(QStringLiteral("setup_db_user"), QString());
    settings.set(QStringLiteral("setup_db_pass"), QStringLiteral("from an older version"));
    c = zd::chatDBCredentials();
    EXPECT_EQ(c.host, QString());
    EXPECT_EQ(c.user, QString());
    EXPECT_EQ(c.password, QStringLiteral("from an older version"));
    // An empty, non-numeric or out-of-range port falls back to 3306. A leading plus sign is
    // accepted, so "+3307" gives 3307.
    for (const auto &[setting, port] : {std::pair{"", 3306}, std::pair{"33o6", 3306}, std::pair{"+3307", 3307},
                                        std::pair{"99999999999", 3306}, std::pair{"3310", 3310}}) {
        settings.set(QStringLiteral("setup_db_port"), QString::fromUtf8(setting));
        EXPECT_EQ(zd::chatDBCredentials().port, port) << setting;
    }
}

} // namespace
