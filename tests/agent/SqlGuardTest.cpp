// What query_database refuses and what it runs read-only, on texts alone.
#include "agent/SqlGuard.h"
#include "core/Error.h"
#include "support/SqlLiterals.h"

#include <gtest/gtest.h>

using zd::SqlInspection;

namespace {

using zd::test::bitDigits;

struct GuardCase {
    const char *sql;
    bool refused;
    bool readsOnly;
};

TEST(SqlGuard, FindsDropsAndTruncatesWhereverTheClientOrServerWouldRunThem)
{
    const GuardCase cases[] = {
        // Plain statements.
        {"DROP TABLE t", true, false},
        {"  drop table t", true, false},
        {"\ndrop table t", true, false},
        {"DROP TEMPORARY TABLE t", true, false},
        {"drop database x", true, false},
        {"DROP SCHEMA x", true, false},
        {"DROP SEQUENCE s", true, false},
        {"drop temporary sequence if exists s", true, false},
        {"TRUNCATE t", true, false},
        {"truncate table t", true, false},
        // Later statements, comments and executable comments.
        {"SELECT 1; DROP TABLE t", true, false},
        {"SELECT 1 /* ; */ ; drop/**/table t", true, false},
        {"SELECT 1 -- x\n; TRUNCATE t", true, false},
        {"SELECT 1 # x\n; TRUNCATE t", true, false},
        {"SELECT 1 /*! ; DROP TABLE t */", true, false},
        {"/*!50001 DROP TABLE t*/", true, false},
        {"/*M!100100 TRUNCATE t */", true, false},
        {"SELECT 1\\g DROP TABLE t", true, false},
        // A routine body, a changed delimiter.
        {"CREATE PROCEDURE p() BEGIN DROP TABLE t; END", true, false},
        {"DELIMITER //\nSELECT 1// TRUNCATE t//", true, false},
        {"DELIMITER '\nSELECT ' DROP TABLE t '", true, false},
        // The delimiter as the client unquotes it, from either form, and after a statement.
        {"delimiter \"'\"\nDO 1' DROP TABLE t'", true, false},
        {"delimiter `'`\nDO 1' DROP TABLE t'", true, false},
        {"delimiter 'a''b'\nDO 1a'b DROP TABLE t", true, false},
        {"SELECT 1; delimiter $$ ; SELECT '$$ DROP TABLE t; -- '", false, true},
        // A statement that changes the SQL mode changes how the client reads the rest.
        {"SELECT '\\''; SET sql_mode='NO_BACKSLASH_ESCAPES'; SELECT 'a\\'; DROP TABLE t; -- '", true, false},
        // The client takes a backslash between backquotes for a byte, refuses that delimiter
        // and keeps ";".
        {"delimiter `\\'`\nSELECT '\"'; DROP TABLE t; SELECT '\"'", true, false},
        // Executable comments the server may skip by its version or kind: either reading.
        {"DROP /*!99999 VIEW*/ TABLE t", true, false},
        {"DROP /*!50700 VIEW*/ TABLE t", true, false},
        {"DROP /*M!999999 VIEW*/ TABLE t", true, false},
        {"DROP /*M! VIEW*/ TABLE t", true, false},
        {"TRUNCATE /*!99999 (*/ t", true, false},
        {"CREATE /*!99999 x*/ OR REPLACE TABLE t (id INT)", true, false},
        {"DROP /*!99999 x*/ /*M!999999 y*/ /*!99999 z*/ TABLE t", true, false},
        // A skipped one may hold one comment, here opened in a quote.
        {"DROP /*!99999 '/*' */ VIEW */ TABLE t", true, false},
        {"DELIMITER //\nSELECT 1 /*!99999 ; SELECT 2 */ ; DROP TABLE t//", true, false},
        // DROP TABLES is DROP TABLE.
        {"DROP TABLES t", true, false},
        {"drop tables if exists t, u", true, false},
        {"DROP TEMPORARY TABLES t", true, false},
        // Only ASCII white space and control characters make "--" a comment; U+00A0 and U+2028
        // are parts of a word to the server.
        {"DELIMITER //\nSELECT 1 --\xC2\xA0 FROM (SELECT 2 AS `\xC2\xA0`) d; DROP TABLE t//", true, false},
        {"DELIMITER //\nSELECT 1 --\xE2\x80\xA8 FROM (SELECT 2 AS `\xE2\x80\xA8`) d; DROP TABLE t//", true, false},
        {"DROP\xC2\xA0TABLE t", false, false},
        // Replacing drops what was there.
        {"CREATE OR REPLACE TABLE t (a INT)", true, false},
        {"create or replace temporary table t (a int)", true, false},
        {"CREATE OR REPLACE DATABASE d", true, false},
        {"CREATE OR REPLACE SEQUENCE s", true, false},
        {"CREATE /*!OR REPLACE*/ TABLE t (a INT)", true, false},
        // Quotes the server may read without backslash escapes.
        {"SELECT 'a\\'; DROP TABLE t; -- '", true, false},
        // Dynamic SQL from literals.
        {"PREPARE s FROM 'DROP TABLE t'; EXECUTE s", true, false},
        {"EXECUTE IMMEDIATE 'TRUNCATE t'", true, false},
        {"EXECUTE IMMEDIATE CONCAT('DROP ', 'TABLE t')", true, false},
        {"SET @q = 'DROP TABLE t'; PREPARE s FROM @q; EXECUTE s", true, false},
        {"PREPARE s FROM X'44524F50205441424C452074'", true, false},
        {"PREPARE s FROM 'PREPARE x FROM ''DROP TABLE t'''", true, false},

        // Allowed.
        {"DROP VIEW v", false, false},
        {"CREATE OR REPLACE VIEW v AS SELECT 1", false, false},
        {"CREATE TABLE IF NOT EXISTS t (a INT)", false, false},
        {"DELETE FROM t WHERE id = 1", false, false},
        {"ALTER TABLE t DROP COLUMN c", false, false},
        {"SELECT TRUNCATE(1.55, 1)", false, true},
        {"SELECT 'DROP TABLE t', `truncate` FROM x", false, true},
        {"SELECT 1 -- DROP TABLE t", false, true},
        {"SELECT 1 /* DROP TABLE t */", false, true},
        {"SELECT \"drop table t\"", false, true},
        {"SHOW TABLES", false, true},
        {"describe t; EXPLAIN SELECT 1; desc t", false, true},
        {"WITH a AS (SELECT 1) SELECT * FROM a", false, true},
        {"(SELECT 1) UNION (SELECT 2)", false, true},
        {"-- only a comment", false, true},
        {"", false, true},
        {"SELECT 1; UPDATE t SET a = 1", false, false},
        {"SET SESSION TRANSACTION READ WRITE; SELECT 1", false, false},
        {"DELIMITER //\nSELECT 1; DELETE FROM t//", false, false},
        {"INSERT INTO t VALUES ('a;b')", false, false},
        {"SELECT source FROM t WHERE note <> 'system ls'", false, true},
        {"UPDATE t SET source = 'system ls' -- a note\nWHERE id = 1 /* another */", false, false},
        {"SELECT /*!40001 SQL_NO_CACHE */ id FROM t /*!99999 WHERE 1 */ /*M!100100 LIMIT 1 */", false, true},
        {"DELIMITER //\nSELECT 1 --\x01 ; DROP TABLE t\n//", false, true},
    };
    for (const GuardCase &c : cases) {
        const SqlInspection inspection = SqlInspection::of(QString::fromUtf8(c.sql));
        EXPECT_EQ(inspection.dropsOrTruncates, c.refused) << c.sql;
        EXPECT_EQ(inspection.readsOnly, c.readsOnly) << c.sql;
        EXPECT_EQ(inspection.clientCommands, QStringList()) << c.sql;
        if (!c.refused) {
            EXPECT_EQ(inspection.unclear, QString()) << c.sql;
        }
    }
}

TEST(SqlGuard, ReadsHexAndBitLiteralsOfDynamicSqlAsTheTextTheySpell)
{
    const QString drop = bitDigits("DROP TABLE t");
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("EXECUTE IMMEDIATE 0x44524f50205441424c452074"), true},
        {QStringLiteral("EXECUTE IMMEDIATE 0x4524f50205441424c452074"), false}, // a byte short in front
        {QStringLiteral("EXECUTE IMMEDIATE b'%1'").arg(drop), true},
        {QStringLiteral("EXECUTE IMMEDIATE B'0%1'").arg(drop), true},
        {QStringLiteral("EXECUTE IMMEDIATE 0b%1").arg(drop), true},
        {QStringLiteral("SET @q = 0b%1; PREPARE s FROM @q; EXECUTE s").arg(drop), true},
        {QStringLiteral("EXECUTE IMMEDIATE CONCAT(b'%1', ' x')").arg(bitDigits("TRUNCATE")), true},
        {QStringLiteral("SELECT b'%1', 0b%1").arg(drop), false}, // no dynamic SQL
        {QStringLiteral("EXECUTE IMMEDIATE b'%1'").arg(bitDigits("SELECT 1")), false},
    };
    for (const auto &[sql, refused] : cases) {
        const SqlInspection inspection = SqlInspection::of(sql);
        EXPECT_EQ(inspection.dropsOrTruncates, refused) << sql.toStdString();
        EXPECT_EQ(inspection.unclear, QString()) << sql.toStdString();
    }
}

// In a character set where a byte of a quote or backslash can end a character (gbk, big5, sjis,
// cp932), the server reads quotes other than the guard does: a change of the connection's
// character set is refused in any reading.
TEST(SqlGuard, RefusesAChangeOfTheConnectionsCharacterSet)
{
    const char *changes[] = {
        "SET NAMES gbk; SELECT 1 AS `\xE4\xB8\xAD`, 2 AS `; DROP TABLE t; SELECT `",
        "SET NAMES gbk; SELECT '\xE4\xB8\xAD\\\\', '; DROP TABLE t; SELECT '",
        "set names 'big5' collate big5_bin",
        "SET NAMES utf8mb4",
        "SET CHARACTER SET gbk",
        "SET CHARSET big5",
        "SET character_set_client = gbk",
        "SET @@session.character_set_client = 28",
        "SET @@CHARACTER_SET_CONNECTION := 'sjis'",
        "SET SESSION collation_connection = gbk_bin",
        "SET GLOBAL character_set_client = cp932",
        "SET `character_set_client` = gbk",
        "SET @a = 1, NAMES gbk",
        "SET @a = (SELECT 1), @@local.character_set_client = gbk",
        "SET STATEMENT character_set_client = gbk FOR EXECUTE IMMEDIATE 'SELECT 1'",
        "/*!40101 SET NAMES gbk */; SELECT 1",
        "SELECT 1; /*!99999 SET CHARSET gbk */",
        "DELIMITER //\nSET NAMES gbk; TRUNCATE /* `\xE4\xB8\xAD` */ t//",
        "CREATE PROCEDURE p() BEGIN SET NAMES gbk; END",
        "EXECUTE IMMEDIATE 'SET NAMES gbk'",
        "SELECT 'a\\'; SET NAMES gbk; -- '",
    };
    for (const char *sql : changes) {
        const SqlInspection inspection = SqlInspection::of(QString::fromUtf8(sql));
        EXPECT_TRUE(inspection.unclear.contains(QStringLiteral("character set"))) << sql;
    }
    const char *others[] = {
        "SELECT @@character_set_client, @@session.collation_connection",
        "SET @x = @@character_set_connection, @names = 'a'",
        "SET character_set_results = utf8mb4",
        "UPDATE t SET names = 'x', charset = 'y' WHERE id = 1",
        "INSERT INTO t SET names := 'x'",
        "CREATE TABLE t (c SET('a', 'b'), names VARCHAR(10) CHARACTER SET utf8mb4)",
        "ALTER TABLE t CONVERT TO CHARACTER SET utf8mb4, DEFAULT CHARSET = utf8mb4",
        "UPDATE t SET a = 1 ORDER BY b, names LIMIT 1",
        "SELECT _utf8mb4'a', CONVERT('b' USING utf8mb4) AS names",
    };
    for (const char *sql : others)
        EXPECT_EQ(SqlInspection::of(QString::fromUtf8(sql)).unclear, QString()) << sql;
}

TEST(SqlGuard, AFewThousandOrdinaryStatementsAreReadToTheirEnd)
{
    // Escaped quotes read differently under each mode, so each statement has several readings;
    // the last statement is read as surely as the first, in lines of their own or in one line
    // that the client sends whole.
    QString lines;
    for (int i = 0; i < 2000; ++i)
        lines +=
            QStringLiteral("INSERT INTO products (id, title, note) VALUES (%1, 'Men\\'s belt', \"3.5\\\" wide\");\n")
                .arg(i);
    const QString packet =
        QStringLiteral("DELIMITER //\n") + QString(lines).replace(QLatin1Char('\n'), QLatin1Char(' '));
    for (const QString &batch : {lines, packet}) {
        const SqlInspection inspection = SqlInspection::of(batch + QStringLiteral("DROP SEQUENCE s;"));
        EXPECT_EQ(inspection.unclear, QString());
        EXPECT_TRUE(inspection.dropsOrTruncates);
    }
}

TEST(SqlGuard, AStopEndsTheReading)
{
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(SqlInspection::of(QStringLiteral("SELECT 1"), stop.get_token()), zd::Cancelled);
}

TEST(SqlGuard, RefusesTextsTheClientOrServerCouldReadOtherwise)
{
    // Each versioned comment is read both kept and skipped, and the readings meet again after
    // it: two hundred of them after a long quote are read to the end.
    QString manyComments = QStringLiteral("SELECT '%1'").arg(QString(20000, QLatin1Char('x')));
    for (int i = 0; i < 200; ++i)
        manyComments += QStringLiteral(" /*!99999 + 1 */");
    // With dynamic SQL the text of every quote counts: here a reading parts at every other ';'
    // and stays in a quote to the end, each in one of its own, more than the budget follows.
    const QString tangled = QStringLiteral("DELIMITER //\nEXECUTE IMMEDIATE 'SELECT 1';") +
                            QStringLiteral(";\\'").repeated(5000) + QStringLiteral("\n//");
    struct Case {
        QString sql;
        bool unclear;
        bool drops;
    };
    const Case cases[] = {
        // Quotes and backslashes in a delimiter's argument.
        {QStringLiteral("DELIMITER '//'\nSELECT 1//"), true, false},
        {QStringLiteral("delimiter `a\\b`\nSELECT 1"), true, false},
        {QStringLiteral("SELECT 1; \\d \"$$\" SELECT 2$$"), true, false},
        {QStringLiteral("delimiter \"'\"\nDO 1' SELECT 2'"), true, false},
        {QStringLiteral("DELIMITER $$ -- don't\nSELECT 1$$"), false, false},
        {QStringLiteral("DELIMITER //\nSELECT 1//\ndelimiter ;\nSELECT 2;"), false, false},
        {manyComments, false, false},
        {manyComments + QStringLiteral("; DROP TABLE t"), false, true},
        {tangled, true, false},
    };
    for (const Case &c : cases) {
        const SqlInspection inspection = SqlInspection::of(c.sql);
        EXPECT_EQ(!inspection.unclear.isEmpty(), c.unclear) << c.sql.left(200).toStdString();
        EXPECT_EQ(inspection.dropsOrTruncates, c.drops) << c.sql.left(200).toStdString();
    }
}

TEST(SqlGuard, FindsTheClientsCommandsThatLeaveTheSession)
{
    const std::pair<const char *, QStringList> cases[] = {
        {"system rm -rf ~", {"system"}},
        {"SELECT 1; system touch x; SELECT 2", {"system"}},
        {"SELECT 1;\n  SYSTEM touch x", {"system"}},
        {"SELECT 1 \\! touch x\n", {"system"}},
        {"SELECT 1 /*! \\! touch x */", {"system"}},
        {"source /tmp/x.sql", {"source"}},
        {"SELECT 1 \\. /tmp/x.sql", {"source"}},
        {"SELECT 1 \\e", {"edit"}},
        {"tee /tmp/out; pager less; SELECT 1", {"tee", "pager"}},
        {"connect d evil.example", {"connect"}},
        {"\\C gbk\nSELECT 1", {"charset"}},
        // Not commands: in quotes, in comments, inside a statement, without the argument they need.
        {"SELECT 'system x', '\\! x'", {}},
        {"SELECT 1 -- \\! touch x", {}},
        {"SELECT 1 /* \\! touch x */", {}},
        {"SELECT 1,\nsystem FROM t", {}},
        {"system 'unclosed", {}},
        {"SELECT 1\\G use d; delimiter ;", {}},
    };
    for (const auto &[sql, commands] : cases)
        EXPECT_EQ(SqlInspection::of(QString::fromUtf8(sql)).clientCommands, commands) << sql;
}

} // namespace
