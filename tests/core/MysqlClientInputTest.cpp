// The reading of SQL text as the mysql client reads its input, side by side with the real client
// (Debian's MariaDB client) talking to the MariaDB server of scripts/start-test-services; and
// the reading of the client's error output.
#include "core/mysql/MysqlClientFailure.h"
#include "core/mysql/MysqlClientInput.h"
#include "support/TestMariaDB.h"

#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

using zd::MysqlClientFailure;
using zd::MysqlClientInput;
using Escapes = zd::MysqlClientInput::Escapes;

namespace {

// What the real client did with a text: the statements it sent (it prints each one between two
// lines of dashes when it is this verbose) and how many of its own commands its sandbox refused.
struct ClientRun {
    QList<QByteArray> statements;
    int refusedCommands = 0;
    QByteArray errors;
};

ClientRun runRealClient(const QByteArray &text, Escapes escapes)
{
    const zd::test::TestMariaDB server = zd::test::TestMariaDB::fromEnvironment();
    QStringList arguments{
        QStringLiteral("--host=") + server.host,
        QStringLiteral("--port=") + server.port,
        QStringLiteral("--user=") + server.user,
        QStringLiteral("--database=") + server.database,
        QStringLiteral("--batch"),
        QStringLiteral("--default-character-set=utf8mb4"),
        QStringLiteral("--skip-ssl"),
        QStringLiteral("-vvv"),
        QStringLiteral("--force"),
        QStringLiteral("--sandbox"),
    };
    if (escapes == Escapes::InSingleQuotesOnly)
        arguments << QStringLiteral("--init-command=SET SESSION sql_mode='ANSI_QUOTES'");
    else if (escapes == Escapes::None)
        arguments << QStringLiteral("--init-command=SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'");
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MYSQL_PWD"), server.password);
    environment.insert(QStringLiteral("EDITOR"), QStringLiteral("false"));
    client.setProcessEnvironment(environment);
    client.start(QStringLiteral("/usr/bin/mysql"), arguments);
    client.write(text);
    client.closeWriteChannel();
    client.waitForFinished(-1);

    ClientRun run;
    run.errors = client.readAllStandardError();
    run.refusedCommands = int(run.errors.count("Not allowed in the sandbox mode"));
    const QList<QByteArray> lines = client.readAllStandardOutput().split('\n');
    const QByteArray rule(14, '-');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i] != rule)
            continue;
        QList<QByteArray> statement;
        for (++i; i < lines.size() && lines[i] != rule; ++i)
            statement << lines[i];
        run.statements << statement.join('\n').trimmed();
    }
    return run;
}

QList<QByteArray> trimmed(const QList<QByteArray> &statements)
{
    QList<QByteArray> out;
    for (const QByteArray &s : statements)
        out << s.trimmed();
    return out;
}

struct ReadingCase {
    const char *text;
    Escapes escapes = Escapes::InAllQuotes;
};

const ReadingCase kReadingCases[] = {
    // DELIMITER: quoted and unquoted, escaped, doubled quotes, cut to 15 bytes, the rest of
    // its line ignored; mid-line after a statement, where the statement is its argument.
    {"delimiter \"'\"\nDO 1' DO 2'"},
    {"delimiter '$'\nDO 1$ DO 2$"},
    {"DELIMITER `x`y\nDO 1x DO 2x"},
    {"delimiter 'a''b'\nDO 1a'b DO 2a'b"},
    {"delimiter a\\ b\nDO 1a b DO 2"},
    {"delimiter 0123456789abcdefghij\nDO 1 0123456789abcde DO 2"},
    {"delimiter $$ DO 9$$\nDO 1$$"},
    {"DO 1; delimiter $$\nDO 2$$ DO 3;$$"},
    {"DO 1; delimiter $$ ; DO 4;\nDO 2$$"},
    {"delimiter 'unclosed\nDO 1;"},
    {"delimiter a\\\\b\nDO 1;"},
    // Between backquotes a backslash is a byte of the argument (which the client then
    // refuses), and only a doubled backquote stands for one.
    {"delimiter `a\\b`\nDO 1; DO 2;"},
    {"delimiter `\\'`\nDO '\"'; DO 2; DO '\"';"},
    {"delimiter `a''b`\nDO 1a'b DO 2;"},
    {"delimiter `a``b`\nDO 1a`b DO 2;"},
    // \d: the rest of the line goes on under the new delimiter; no doubled quotes.
    {"\\d $$ DO 3$$ DO 4$$"},
    {"\\d \"a b\" DO 1a b"},
    {"\\d 'a''b' DO 1"},
    {"\\d `a\\b` DO 1ab DO 2ab"},
    // Client commands anywhere outside quotes and plain comments, swallowing their argument
    // up to the next delimiter.
    {"DO 1; system echo x; DO 2;"},
    {"DO 1;\nsystem echo x\nDO 2;"},
    {"DO 1 \\! echo x; DO 2;"},
    {"DO 1 /*! \\! echo x */;"},
    {"/* c */ SOURCE /nonexistent;"},
    {"DO 1 \\. /nonexistent\n;"},
    {"DO 'a \\! b';"},
    {"DO 1 -- \\! echo x\n;"},
    {"DO 1 /* \\! echo x */;"},
    {"DO 1,\nsystem;"},
    {"system 'a;b';"},
    {"DO 1 \\u zd_test DO 2; DO 3;"},
    {"DO 1 \\c DO 2;"},
    {"DO 1 \\q DO 2;"},
    {"DO 1;\nquit\nDO 2;"},
    {"DO 1 \\g DO 2 \\G DO 3"},
    // Quotes, comments and backslashes under each mode.
    {"DO 'a\\'; DO 2; -- ';"},
    {"DO 'a\\'; DO 2; -- ';", Escapes::None},
    {"DO \"a\\\"; DO 2; -- \";"},
    {"DO \"a\\\"; DO 2; -- \";", Escapes::InSingleQuotesOnly},
    {"DO `a\\`; DO 2;"},
    {"--x\nDO 1;--x\n;\n# y\nDO 2 # ;\n;"},
    {"DO 1 /*M! ; */ /*!50000 ; */;"},
    {"DO 1;\r\nDO 2 /* a\nb */;\n\xEF\xBB\xBF DO '中';"},
};

TEST(MysqlClientInput, ReadsTheTextAsTheRealClientDoes)
{
    for (const ReadingCase &c : kReadingCases) {
        const QByteArray text(c.text);
        const ClientRun real = runRealClient(text, c.escapes);
        const MysqlClientInput::Reading reading = MysqlClientInput::read(text, c.escapes);
        EXPECT_EQ(trimmed(reading.statements), real.statements) << c.text << "\n" << real.errors.toStdString();
        EXPECT_EQ(reading.commands.count(QStringLiteral("system")) + reading.commands.count(QStringLiteral("source")),
                  real.refusedCommands)
            << c.text;
    }
}

TEST(MysqlClientInput, EveryReadingFollowsAModeThatAStatementChanges)
{
    // After the SET the client reads backslashes as plain characters: DO 7 is a statement of
    // its own, where a reading in one mode has it inside a quote.
    const QByteArray text("DO '\\''; SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'; DO 'a\\'; DO 7; -- ';");
    const ClientRun real = runRealClient(text, Escapes::InAllQuotes);
    ASSERT_TRUE(real.statements.contains("DO 7")) << real.errors.toStdString();
    EXPECT_FALSE(MysqlClientInput::read(text, Escapes::InAllQuotes).statements.contains("DO 7"));
    const MysqlClientInput::Reading every = MysqlClientInput::readEveryWay(text);
    EXPECT_TRUE(every.complete);
    for (const QByteArray &statement : real.statements)
        EXPECT_TRUE(trimmed(every.statements).contains(statement)) << statement.toStdString();
}

// What the readings followed side by side send, each statement as every reading merged into the
// one that sends it had it.
class SentStatements : public MysqlClientInput::Receiver {
public:
    explicit SentStatements(QSet<QByteArray> &sent) : sent_(&sent) {}

    std::unique_ptr<Receiver> copy() const override { return std::make_unique<SentStatements>(*this); }
    void receive(QByteArrayView bytes, qsizetype, Escapes) override
    {
        QSet<QByteArray> longer;
        for (const QByteArray &statement : std::as_const(inHand_))
            longer.insert(statement + bytes.toByteArray());
        inHand_ = longer;
    }
    void send() override
    {
        for (const QByteArray &statement : std::as_const(inHand_))
            sent_->insert(statement.trimmed());
        drop();
    }
    void drop() override { inHand_ = {QByteArray()}; }
    void merge(Receiver &other) override { inHand_.unite(static_cast<SentStatements &>(other).inHand_); }

private:
    QSet<QByteArray> *sent_;
    QSet<QByteArray> inHand_{QByteArray()};
};

TEST(MysqlClientInput, ReadingsFollowedSideBySideSendWhatEveryReadingSends)
{
    QList<QByteArray> texts;
    for (const ReadingCase &c : kReadingCases)
        texts << c.text;
    texts << "DO '\\''; SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'; DO 'a\\'; DO 7; -- ';"
          << "DO 'Men\\'s', \"3.5\\\" wide\";\nDO 'Men\\'s', \"3.5\\\" wide\";\nDO 2;";
    for (const QByteArray &text : std::as_const(texts)) {
        QSet<QByteArray> every;
        for (const QByteArray &statement : MysqlClientInput::readEveryWay(text).statements)
            every.insert(statement.trimmed());
        QSet<QByteArray> sent;
        MysqlClientInput::Budget budget(1'000'000);
        const MysqlClientInput::Reading followed = MysqlClientInput::followEveryWay(text, SentStatements(sent), budget);
        EXPECT_TRUE(followed.complete);
        EXPECT_EQ(sent, every) << text.toStdString();
        EXPECT_EQ(followed.commands, MysqlClientInput::readEveryWay(text).commands) << text.toStdString();
    }
}

TEST(MysqlClientInput, GivesEachDelimitersArgumentAsWritten)
{
    const QByteArray text("delimiter '$$' rest\nDO 1$$ \\d `$\\$` DO 2$$\ndelimiter //\n\\d \"x");
    const QList<QByteArray> written{"'$$'", "`$\\$`", "//", "\"x"};
    EXPECT_EQ(MysqlClientInput::read(text, Escapes::InAllQuotes).delimiterArguments, written);
    EXPECT_EQ(MysqlClientInput::readEveryWay(text).delimiterArguments, written);
}

TEST(MysqlClientFailure, ReadsTheLastErrorWithoutTheEcho)
{
    struct Case {
        const char *errorOutput;
        MysqlClientFailure::Kind kind;
        int code;
        const char *line;
    };
    const Case cases[] = {
        {"--------------\nSELECT * FROM t\nERROR 1 (HY000): not this\n--------------\n\n"
         "ERROR 1146 (42S02) at line 1: Table 'd.t' doesn't exist\n",
         MysqlClientFailure::Statement, 1146, "ERROR 1146 (42S02) at line 1: Table 'd.t' doesn't exist"},
        {"ERROR at line 1: Unknown command '\\x'.\nERROR 1064 (42000) at line 3: You have an error near 'a\nb' at "
         "line 2\n",
         MysqlClientFailure::Statement, 1064, "ERROR 1064 (42000) at line 3: You have an error near 'a\nb' at line 2"},
        {"ERROR at line 2: Not allowed in the sandbox mode\n", MysqlClientFailure::Statement, 0,
         "ERROR at line 2: Not allowed in the sandbox mode"},
        {"ERROR 1049 (42000): Unknown database 'nope'\n", MysqlClientFailure::Statement, 1049,
         "ERROR 1049 (42000): Unknown database 'nope'"},
        {"ERROR 2002 (HY000): Can't connect to server on '127.0.0.1' (115)\n", MysqlClientFailure::Unreachable, 2002,
         "ERROR 2002 (HY000): Can't connect to server on '127.0.0.1' (115)"},
        {"mysql: [Warning] Using a password on the command line interface can be insecure.\n"
         "ERROR 2003 (HY000): Can't connect to MySQL server on 'h:1' (111)\n",
         MysqlClientFailure::Unreachable, 2003, "ERROR 2003 (HY000): Can't connect to MySQL server on 'h:1' (111)"},
        {"ERROR 1045 (28000): Access denied for user 'u'@'h' (using password: YES)\n", MysqlClientFailure::Unreachable,
         1045, "ERROR 1045 (28000): Access denied for user 'u'@'h' (using password: YES)"},
        {"mysql: unknown variable 'ssl-mode=DISABLED'\n", MysqlClientFailure::Unknown, 0, ""},
        {"", MysqlClientFailure::Unknown, 0, ""},
    };
    for (const Case &c : cases) {
        const MysqlClientFailure failure = MysqlClientFailure::read(QString::fromUtf8(c.errorOutput));
        EXPECT_EQ(failure.kind, c.kind) << c.errorOutput;
        EXPECT_EQ(failure.code, c.code) << c.errorOutput;
        EXPECT_EQ(failure.line, QString::fromUtf8(c.line)) << c.errorOutput;
    }
    EXPECT_EQ(zd::withoutStatementEcho(QStringLiteral("a\n--------------\nDO 1\n--------------\n\nERROR x")),
              QStringLiteral("a\nERROR x"));
}

} // namespace
