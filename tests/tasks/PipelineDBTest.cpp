// The adapter against fake mysql clients (small shell scripts that record how they were run),
// and its batch-output parser and literal quoting.
#include "core/UserDefaults.h"
#include "core/mysql/MysqlPassword.h"
#include "support/TempHome.h"
#include "tasks/PipelineDB.h"
#include "tasks/TaskError.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using zd::PipelineDB;
using zd::Row;
using zd::Rows;
using zd::TaskError;

namespace {

// What the clients answer to --help: the version line, then (for the newer ones) the options
// that keep the client's commands in and its echo of failed statements out.
const char *kMariaHelp = "mysql  Ver 15.1 Distrib 10.11.6-MariaDB, for debian-linux-gnu (x86_64)\n"
                         "  --print-query-on-error \n"
                         "                      Print the query if there was an error.\n"
                         "  --sandbox           Disallow commands that access the file system.\n";
// The help text lists neither --sandbox nor --print-query-on-error, and the argument cases expect
// neither option for this client, so options are passed only when the help text offers them.
const char *kOldMariaHelp = "mysql  Ver 15.1 Distrib 10.3.39-MariaDB, for debian-linux-gnu (x86_64)\n"
                            "  -c, --comments      Preserve comments.\n";
// For this help text the expected vector uses --ssl-mode=DISABLED and --system-command=OFF where
// the other clients get --skip-ssl and --sandbox.
const char *kOracleHelp = "mysql  Ver 8.0.40 for Linux on x86_64 (MySQL Community Server - GPL)\n"
                          "  --system-command    Enable (by default) or disable the system mysql command.\n";

// A mysql stand-in: answers --help with `help`, otherwise records its arguments (NUL
// separated), MYSQL_PWD, EDITOR and VISUAL and its standard input, then runs `body`.
class FakeClient {
public:
    // Each client gets its own temporary directory, so several clients in one test keep separate
    // record files. The help text and the directory path are pasted between single quotes in the
    // script, so neither may contain a single quote, which holds for the three help constants. The
    // --help branch appends one line to help-calls per probe and exits before recording anything
    // else.
    FakeClient(const char *help, const QByteArray &body)
    {
        // The shell script is bytes, so the path is put in local 8-bit form, and the reading
        // methods below address the same files through dir_.
        const QByteArray d = QFile::encodeName(dir_.path());
        const QByteArray script = "#!/bin/sh\n"
                                  "if [ \"$1\" = --help ]; then echo x >> '" +
                                  d + "/help-calls'; printf '%s' '" + help +
                                  "'; exit 0; fi\n"
                                  "printf '%s\\0' \"$@\" > '" +
                                  d +
                                  "/args'\n"
                                  "[ \"${MYSQL_PWD+set}\" = set ] && printf '%s' \"$MYSQL_PWD\" > '" +
                                  d + "/password'\nprintf '%s %s' \"$EDITOR\" \"$VISUAL\" > '" + d +
                                  "/editor'\ncat > '" + d + "/stdin'\n" + body + "\n";
        zd::test::writeFile(path(), script);
        // Without the owner-execute bit the adapter would pass this file over, as the first test
        // shows with its non-executable script.
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path() const { return dir_.filePath(QStringLiteral("mysql")); }
    QString file(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }
    // Becomes true only when a non-help run happens; probes with --help alone leave it false.
    bool ran() const { return QFile::exists(file("args")); }
    // Every argument is followed by a NUL, so "a\0b\0" splits into "a", "b" and a trailing empty
    // entry, which is then dropped.
    QStringList arguments() const
    {
        QStringList out;
        for (const QByteArray &a : zd::test::readFile(file("args")).split('\0'))
            out << QString::fromUtf8(a);
        out.removeLast(); // after the last NUL
        return out;
    }
    // nullopt means MYSQL_PWD was unset, while an empty QString means it was set to an empty
    // value; the test with an empty password depends on this difference.
    std::optional<QString> password() const
    {
        if (!QFile::exists(file("password")))
            return std::nullopt;
        return QString::fromUtf8(zd::test::readFile(file("password")));
    }
    QByteArray input() const { return zd::test::readFile(file("stdin")); }
    // Counts the lines the --help branch appended, one per probe.
    int helpCalls() const { return zd::test::readFile(file("help-calls")).count('\n'); }
    // Holds "$EDITOR $VISUAL" joined by one space, so "false false" means both variables were set
    // to false.
    QByteArray editors() const { return zd::test::readFile(file("editor")); }

private:
    QTemporaryDir dir_;
};

// Returns the TaskError that call throws. If call throws another std::exception, or nothing, it
// records a non-fatal failure and returns TaskError::cancelled(), so the caller's later checks
// still get a value, and they fail on its case.
TaskError expectTaskError(const std::function<void()> &call)
{
    try {
        call();
    } catch (const TaskError &e) {
        return e;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "unexpected " << zd::describeError(e).toStdString();
    }
    ADD_FAILURE() << "no TaskError thrown";
    return TaskError::cancelled();
}

class PipelineDBFakeClient : public zd::test::TempHomeTest {};

} // namespace

// None of the three locations qualifies (a missing path, a directory, a file without the execute
// bit), so the call fails with CredentialMissing before anything runs. The untouched "ran" file
// shows the script was never started, and the service name in the message carries the install
// hint.
TEST_F(PipelineDBFakeClient, NoClientFailsBeforeStartingAnything)
{
    QTemporaryDir dir;
    const QString notExecutable = dir.filePath(QStringLiteral("mysql"));
    zd::test::writeFile(notExecutable, "#!/bin/sh\ntouch '" + QFile::encodeName(dir.filePath("ran")) + "'\n");
    const PipelineDB db({dir.filePath(QStringLiteral("missing")), dir.path(), notExecutable});

    const TaskError e =
        expectTaskError([&] { db.runSQLAdHoc("127.0.0.1", 3306, "root", "", std::nullopt, "SELECT 1"); });
    EXPECT_EQ(e.taskCase(), TaskError::CredentialMissing);
    EXPECT_EQ(e.description(), QStringLiteral("No /usr/bin/mysql client (install via `apt install mariadb-client`) "
                                              "credential found in Keychain. Open Settings to add one."));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("ran"))));
}

// The nonexistent path is skipped and the first executable in list order is picked even though the
// second one also qualifies; the default list has five entries, the last being /usr/bin/mysql.
TEST_F(PipelineDBFakeClient, FirstExecutableLocationWins)
{
    FakeClient first(kMariaHelp, "");
    FakeClient second(kMariaHelp, "");
    EXPECT_EQ(PipelineDB({"/nonexistent/mysql", first.path(), second.path()}).resolveMysqlBinary(), first.path());
    EXPECT_EQ(PipelineDB::defaultClientLocations().size(), 5);
    EXPECT_EQ(PipelineDB::defaultClientLocations().last(), QStringLiteral("/usr/bin/mysql"));
}

struct ArgumentCase {
    const char *name;
    const char *version;
    std::optional<QString> database;
    QStringList expected;
    // PrintTo makes gtest show only the case name instead of dumping the whole struct.
    friend void PrintTo(const ArgumentCase &c, std::ostream *os) { *os << c.name; }
};

class PipelineDBArguments : public PipelineDBFakeClient, public ::testing::WithParamInterface<ArgumentCase> {};

// The password and the statements are full of shell-special characters (quotes, $, backticks, ;)
// and non-ASCII text, so any shell interpretation or re-encoding would show up as a mismatch. The
// statements must reach standard input byte for byte in UTF-8, the password must arrive through
// MYSQL_PWD, and neither may appear in the arguments.
TEST_P(PipelineDBArguments, AdHocRequestIsOneArgumentVectorWithTheStatementsOnTheInput)
{
    const ArgumentCase &c = GetParam();
    // The body prints a header "a" and one row "1"; runSQLAdHoc returns this raw text and does not
    // parse it.
    FakeClient client(c.version, "printf 'a\\n1\\n'");
    const QString password = QStringLiteral("p w'\"$x;`id`");
    const QString sql = QStringLiteral("SELECT 'it''s'; -- \"quoted\" $HOME `id` 中\nSELECT 2");
    const QString out = PipelineDB({client.path()}).runSQLAdHoc("localhost", 3307, "ann", password, c.database, sql);
    EXPECT_EQ(out, QStringLiteral("a\n1\n"));
    // Nothing of the statement in the arguments, which every user can read.
    EXPECT_EQ(client.arguments(), c.expected);
    EXPECT_EQ(client.input(), sql.toUtf8());
    EXPECT_EQ(client.password(), password);
    // The client's \\e runs the editor through the shell: here one that runs nothing.
    EXPECT_EQ(client.editors(), QByteArray("false false"));
}

// Expected order: host, port, user, the database when one is given, --batch, the utf8mb4 character
// set, the TLS-off option (localhost is loopback), the options each help text offers, and finally
// --connect-timeout=5. When the database is nullopt the option is left out entirely rather than
// passed empty.
INSTANTIATE_TEST_SUITE_P(
    Flavours, PipelineDBArguments,
    ::testing::Values(ArgumentCase{"MariaDBWithDatabase",
                                   kMariaHelp,
                                   QStringLiteral("product_sources"),
                                   {"--host=localhost", "--port=3307", "--user=ann", "--database=product_sources",
                                    "--batch", "--default-character-set=utf8mb4", "--skip-ssl", "--sandbox",
                                    "--skip-print-query-on-error", "--connect-timeout=5"}},
                      ArgumentCase{"OlderMariaDBWithoutEitherOption",
                                   kOldMariaHelp,
                                   QStringLiteral("d"),
                                   {"--host=localhost", "--port=3307", "--user=ann", "--database=d", "--batch",
                                    "--default-character-set=utf8mb4", "--skip-ssl", "--connect-timeout=5"}},
                      ArgumentCase{"OracleWithoutDatabase",
                                   kOracleHelp,
                                   std::nullopt,
                                   {"--host=localhost", "--port=3307", "--user=ann", "--batch",
                                    "--default-character-set=utf8mb4", "--ssl-mode=DISABLED", "--system-command=OFF",
                                    "--connect-timeout=5"}}),
    [](const auto &info) { return std::string(info.param.name); });

// The loop checks that --skip-ssl appears exactly when isLoopbackHost says the host is loopback.
// The separate asserts pin ::1 as loopback and "localhost.example" as not, so a host that only
// starts with "localhost" does not count.
TEST_F(PipelineDBFakeClient, TlsIsTurnedOffOnlyForLoopbackHostsAndReadOnlyStartsTheSession)
{
    FakeClient client(kMariaHelp, "");
    const PipelineDB db({client.path()});
    for (const char *host : {"localhost", "LocalHost", "127.0.0.1", "::1", "db.local", "127.0.0.2", ""}) {
        db.runSQLAdHoc(host, 1, "u", "", std::nullopt, "SELECT 1");
        const bool loopback = PipelineDB::isLoopbackHost(QString::fromUtf8(host));
        EXPECT_EQ(client.arguments().contains(QStringLiteral("--skip-ssl")), loopback) << host;
    }
    EXPECT_TRUE(PipelineDB::isLoopbackHost("::1"));
    EXPECT_FALSE(PipelineDB::isLoopbackHost("localhost.example"));

    // arguments() rereads the file that each run overwrites, so it shows only the latest call. The
    // following default call therefore proves the read-only --init-command is added only for
    // MySQLAccess::ReadOnly and does not stick to the PipelineDB.
    db.runSQLAdHoc("h", 1, "u", "", std::nullopt, "SELECT 1", zd::MySQLAccess::ReadOnly);
    EXPECT_TRUE(client.arguments().contains(QStringLiteral("--init-command=SET SESSION TRANSACTION READ ONLY")));
    db.runSQLAdHoc("h", 1, "u", "", std::nullopt, "SELECT 1");
    EXPECT_FALSE(client.arguments().join(' ').contains(QStringLiteral("--init-command")));
}

// Two requests on one PipelineDB trigger a single --help probe, so the detected flavour is reused.
// An empty password still exports MYSQL_PWD, and password() returns an empty string rather than
// nullopt.
TEST_F(PipelineDBFakeClient, FlavourIsAskedOnceAndAnEmptyPasswordIsStillSet)
{
    FakeClient client(kMariaHelp, "");
    const PipelineDB db({client.path()});
    db.runSQLAdHoc("localhost", 1, "u", "", std::nullopt, "SELECT 1");
    db.runSQLAdHoc("localhost", 1, "u", "", std::nullopt, "SELECT 1");
    EXPECT_EQ(client.helpCalls(), 1);
    EXPECT_EQ(client.password(), QString());
}

struct OutcomeCase {
    const char *name;
    QByteArray body;
    QString result;
    friend void PrintTo(const OutcomeCase &c, std::ostream *os) { *os << c.name; }
};

class PipelineDBOutcome : public PipelineDBFakeClient, public ::testing::WithParamInterface<OutcomeCase> {};

// On exit 0 the result is standard output when there is any; otherwise it is the error output
// ("WarningOnly"). Bytes that are not valid UTF-8 become U+FFFD, as \377 does in "ok\377!".
TEST_P(PipelineDBOutcome, ExitZeroGivesOutputElseErrorText)
{
    FakeClient client(kMariaHelp, GetParam().body);
    EXPECT_EQ(PipelineDB({client.path()}).runSQLAdHoc("h", 1, "u", "p", std::nullopt, "x"), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Outputs, PipelineDBOutcome,
                         ::testing::Values(OutcomeCase{"OutputWins", "printf 'out'; printf 'warn' >&2", "out"},
                                           OutcomeCase{"WarningOnly", "printf 'Warning: x' >&2", "Warning: x"},
                                           OutcomeCase{"Nothing", "", ""},
                                           OutcomeCase{"InvalidUtf8BecomesAReplacementCharacter",
                                                       "printf 'ok\\377!'; printf 'warn' >&2",
                                                       QStringLiteral("ok\uFFFD!")},
                                           OutcomeCase{"Utf8Kept", "printf '\\344\\270\\255'", QStringLiteral("中")}),
                         [](const auto &info) { return std::string(info.param.name); });

// The "partial" text the script writes to standard output must not appear in the underlying text:
// on failure only the error output is kept.
TEST_F(PipelineDBFakeClient, NonZeroExitIsDbUnreachableWithTheFirst500Characters)
{
    // 600 user-perceived characters of two code points each: the cut counts characters.
    FakeClient client(kMariaHelp, "printf 'partial'; i=0; while [ $i -lt 600 ]; do printf 'e\\314\\201' >&2; "
                                  "i=$((i+1)); done; exit 3");
    const TaskError e =
        expectTaskError([&] { PipelineDB({client.path()}).runSQLAdHoc("h", 1, "u", "p", std::nullopt, "x"); });
    EXPECT_EQ(e.taskCase(), TaskError::DbUnreachable);
    const QString underlying = e.value(QStringLiteral("underlying"));
    // The "mysql exit=3: " prefix is added after the cut, so it does not count toward the 500
    // characters. Those 500 characters are 1000 code points.
    EXPECT_EQ(underlying, QStringLiteral("mysql exit=3: ") + QStringLiteral("e\u0301").repeated(500));
    EXPECT_EQ(e.description(),
              QStringLiteral("Can't reach the product_sources MySQL DB: ") + underlying +
                  QStringLiteral(". Check MySQL is running and Settings → DB credentials are correct."));
}

// The script kills itself with signal 9, which shows up as exit=9 followed by empty text, because
// nothing was written to the error output.
TEST_F(PipelineDBFakeClient, KilledClientIsDbUnreachable)
{
    FakeClient client(kMariaHelp, "kill -9 $$");
    const TaskError e =
        expectTaskError([&] { PipelineDB({client.path()}).runSQLAdHoc("h", 1, "u", "p", std::nullopt, "x"); });
    EXPECT_EQ(e.value(QStringLiteral("underlying")), QStringLiteral("mysql exit=9: "));
}

// The missing interpreter makes the launch fail. That must surface as a zd::Error in the "Process"
// domain naming the path, not as a TaskError, and a TaskError reaching the first catch fails the
// test.
TEST_F(PipelineDBFakeClient, ClientThatCannotStartThrowsTheLaunchError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mysql"));
    zd::test::writeFile(path, "#!/nonexistent/interpreter\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    try {
        PipelineDB({path}).runSQLAdHoc("h", 1, "u", "p", std::nullopt, "x");
        FAIL() << "no error";
    } catch (const TaskError &e) {
        FAIL() << e.describe().toStdString();
    } catch (const zd::Error &e) {
        EXPECT_EQ(e.domain(), QStringLiteral("Process"));
        EXPECT_TRUE(e.description().contains(path));
    }
}

// query reads the connection from the stored settings; with no setup_db_host it throws
// CredentialMissing with a setup-wizard hint, and the client never runs.
TEST_F(PipelineDBFakeClient, StoredSettingsNeedAHost)
{
    FakeClient client(kMariaHelp, "");
    const PipelineDB db({client.path()});
    const TaskError e = expectTaskError([&] { db.query("SELECT 1", "product_sources"); });
    EXPECT_EQ(e.taskCase(), TaskError::CredentialMissing);
    EXPECT_EQ(e.value(QStringLiteral("serviceName")),
              QStringLiteral("MySQL (product_sources). Open Settings → Setup wizard to configure."));
    EXPECT_FALSE(client.ran());
}

struct PortCase {
    std::optional<QString> setting;
    int port;
};

// Absent, empty, non-digit ("33o6") and out-of-range ("99999999999") port settings all fall back
// to 3306, and only "3310" is used as given. The loop ends with 3310 stored, which the argument
// check further down relies on.
TEST_F(PipelineDBFakeClient, StoredSettingsGiveTheConnection)
{
    zd::UserDefaults settings = zd::UserDefaults::standard();
    settings.set("setup_db_host", "10.0.0.5");
    for (const PortCase &c : {PortCase{std::nullopt, 3306}, PortCase{"", 3306}, PortCase{"33o6", 3306},
                              PortCase{"99999999999", 3306}, PortCase{"3310", 3310}}) {
        if (c.setting)
            settings.set("setup_db_port", *c.setting);
        else
            settings.remove("setup_db_port");
        EXPECT_EQ(PipelineDB().credentials("x").port, c.port) << c.setting.value_or("(absent)").toStdString();
    }

    // The password of an earlier version, still in the settings, moves to the secret store.
    settings.set("setup_db_pass", "old secret");
    settings.set("setup_db_user", "ann");
    // credentials returns the old setup_db_pass value and removes the key, yet the later
    // queryFirst still sends "old secret" through MYSQL_PWD, so the password is kept somewhere
    // other than that settings key.
    const PipelineDB::Credentials c = PipelineDB().credentials("product_sources");
    EXPECT_EQ(c.host, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(c.user, QStringLiteral("ann"));
    EXPECT_EQ(c.password, QStringLiteral("old secret"));
    EXPECT_EQ(c.database, QStringLiteral("product_sources"));
    EXPECT_FALSE(settings.contains("setup_db_pass"));

    settings.remove("setup_db_user");
    FakeClient client(kOracleHelp, "printf 'n\\tm\\n1\\t\\\\N\\n'");
    const std::optional<Row> row = PipelineDB({client.path()}).queryFirst("SELECT 1", "product_sources");
    EXPECT_EQ(client.arguments(),
              (QStringList{"--host=10.0.0.5", "--port=3310", "--user=root", "--database=product_sources", "--batch",
                           "--default-character-set=utf8mb4", "--system-command=OFF"}));
    EXPECT_EQ(client.input(), QByteArray("SELECT 1"));
    EXPECT_EQ(client.password(), QStringLiteral("old secret"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->string("n"), QStringLiteral("1"));
    EXPECT_FALSE(row->contains("m"));
}

// With only a warning on the error output and exit 0, the stored-settings calls do not treat that
// text as output: runSQL does not throw, query gives no rows and queryFirst gives nullopt.
TEST_F(PipelineDBFakeClient, StoredRequestsKeepEmptyOutputEmpty)
{
    zd::UserDefaults::standard().set("setup_db_host", "h");
    FakeClient quiet(kMariaHelp, "printf 'Warning' >&2");
    const PipelineDB db({quiet.path()});
    EXPECT_NO_THROW(db.runSQL("UPDATE t SET a = 1", "d"));
    EXPECT_TRUE(db.query("UPDATE t SET a = 1", "d").empty());
    EXPECT_EQ(db.queryFirst("UPDATE t SET a = 1", "d"), std::nullopt);

    // A cell that is not UTF-8 costs that cell, not the rows.
    FakeClient binary(kMariaHelp, "printf 'a\\tb\\n1\\t\\303(\\n2\\tok\\n'");
    const Rows rows = PipelineDB({binary.path()}).query("SELECT a, b FROM t", "d");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].string("b"), QStringLiteral("\uFFFD("));
    EXPECT_EQ(rows[1].string("b"), QStringLiteral("ok"));

    // The underlying text keeps the error output exactly as printed; here it has no trailing
    // newline because printf wrote none.
    FakeClient failing(kMariaHelp, "printf 'ERROR 2013 (HY000): Lost connection' >&2; exit 1");
    const TaskError e = expectTaskError([&] { PipelineDB({failing.path()}).runSQL("x", "d"); });
    EXPECT_EQ(e.value(QStringLiteral("underlying")),
              QStringLiteral("mysql exit=1: ERROR 2013 (HY000): Lost connection"));
}

struct FailureCase {
    const char *name;
    QByteArray errorOutput;
    // The "MySQL" error's description, or nothing for dbUnreachable and its underlying text.
    std::optional<QString> statementError;
    QString underlying;
    friend void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }
};

class PipelineDBFailure : public PipelineDBFakeClient, public ::testing::WithParamInterface<FailureCase> {};

// In these cases an error line that carries "at line N" becomes a zd::Error in the "MySQL" domain.
// Its message names the database and holds just that line, without the echoed statement between
// the dashed lines and without the trailing newline. Connection and login refusals, and output
// with no ERROR line, become DbUnreachable with the whole error output, trailing newline included.
TEST_P(PipelineDBFailure, ARefusedStatementSaysWhatFailedWhereAndAFailedConnectionCannotReach)
{
    const FailureCase &c = GetParam();
    QTemporaryDir dir;
    const QString errorOutput = dir.filePath(QStringLiteral("stderr"));
    zd::test::writeFile(errorOutput, c.errorOutput);
    FakeClient client(kMariaHelp, "cat '" + QFile::encodeName(errorOutput) + "' >&2; exit 1");
    try {
        PipelineDB({client.path()}).runSQLAdHoc("h", 1, "u", "p", QStringLiteral("product_sources"), "x");
        FAIL() << "no error";
    } catch (const TaskError &e) {
        EXPECT_FALSE(c.statementError) << e.describe().toStdString();
        EXPECT_EQ(e.taskCase(), TaskError::DbUnreachable);
        EXPECT_EQ(e.value(QStringLiteral("underlying")), c.underlying);
    } catch (const zd::Error &e) {
        ASSERT_TRUE(c.statementError) << e.describe().toStdString();
        EXPECT_EQ(e.domain(), QStringLiteral("MySQL"));
        EXPECT_EQ(e.description(), *c.statementError);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ErrorOutputs, PipelineDBFailure,
    ::testing::Values(
        FailureCase{"ServerErrorWithoutTheEcho",
                    "--------------\nSELECT COUNT(*) FROM product_sources.nope\n--------------\n\n"
                    "ERROR 1146 (42S02) at line 1: Table 'product_sources.nope' doesn't exist\n",
                    QStringLiteral("MySQL error in database product_sources: ERROR 1146 (42S02) at line 1: Table "
                                   "'product_sources.nope' doesn't exist"),
                    {}},
        FailureCase{"TheClientsOwnRefusal",
                    "ERROR at line 2: Not allowed in the sandbox mode\n",
                    QStringLiteral("MySQL error in database product_sources: ERROR at line 2: Not allowed in the "
                                   "sandbox mode"),
                    {}},
        FailureCase{"ConnectionRefused", "ERROR 2003 (HY000): Can't connect to MySQL server on 'h' (111)\n",
                    std::nullopt,
                    QStringLiteral("mysql exit=1: ERROR 2003 (HY000): Can't connect to MySQL server on 'h' (111)\n")},
        FailureCase{"LoginRefused", "ERROR 1045 (28000): Access denied for user 'u'@'h' (using password: YES)\n",
                    std::nullopt,
                    QStringLiteral("mysql exit=1: ERROR 1045 (28000): Access denied for user 'u'@'h' (using "
                                   "password: YES)\n")},
        FailureCase{"NoErrorLine", "Segmentation fault\n", std::nullopt,
                    QStringLiteral("mysql exit=1: Segmentation fault\n")}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

// Builds an expected Row from key/value pairs, setting every cell as a string in the order given.
Row row(std::initializer_list<std::pair<const char *, const char *>> cells)
{
    Row r;
    for (const auto &[k, v] : cells)
        r.set(QString::fromUtf8(k), QString::fromUtf8(v));
    return r;
}

} // namespace

// The first line is taken as the column names, and each later line is cut at tabs and matched to
// those names by position. Cells beyond the header are dropped, missing cells are left out, \N
// removes the column (a later \N even removes an earlier duplicate), and empty lines are skipped.
// The escape sequences are decoded in one left-to-right pass, and a last line without a newline
// still counts as a row.
TEST(PipelineDBBatchOutput, ParsesRowsAsTheClientPrintsThem)
{
    struct Case {
        const char *name;
        QString output;
        Rows rows;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"headerOnly", "a\tb\n", {}},
        {"rowsInOrder", "a\tb\n1\tx\n2\ty\n", {row({{"a", "1"}, {"b", "x"}}), row({{"a", "2"}, {"b", "y"}})}},
        {"nullMarkerLeavesTheColumnOut", "a\tb\n\\N\tx\n", {row({{"b", "x"}})}},
        {"textNullStaysText", "a\nNULL\n", {row({{"a", "NULL"}})}},
        {"missingCellsLeftOut", "a\tb\tc\n1\n", {row({{"a", "1"}})}},
        {"extraCellsIgnored", "a\n1\t2\t3\n", {row({{"a", "1"}})}},
        {"emptyLinesSkipped", "a\n1\n\n2", {row({{"a", "1"}}), row({{"a", "2"}})}},
        {"emptyCellKept", "a\tb\n\tx\n", {row({{"a", ""}, {"b", "x"}})}},
        {"laterDuplicateWins", "a\ta\n1\t2\n", {row({{"a", "2"}})}},
        {"laterNullRemoves", "a\tb\ta\n1\t2\t\\N\n", {row({{"b", "2"}})}},
        {"escapes", "a\nx\\ty\\nz\\\\w\n", {row({{"a", "x\ty\nz\\w"}})}},
        // In one pass: an escaped backslash followed by t is a backslash and a t, not a tab.
        {"escapedBackslashBeforeT", "a\nC:\\\\temp\\\\new\n", {row({{"a", "C:\\temp\\new"}})}},
        {"unknownEscapeKept", "a\n\\x\\\n", {row({{"a", "\\x\\"}})}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PipelineDB::parseBatchOutput(c.output), c.rows) << c.name;

    // The NUL of \0 inside a longer cell.
    const Rows nul = PipelineDB::parseBatchOutput("a\nx\\0y\n");
    // \0 decodes to a U+0000 inside the cell, and the text after it is kept rather than cut off.
    EXPECT_EQ(nul.front().string("a"), QString(QStringLiteral("x")) + QChar(0) + QStringLiteral("y"));
}

// nullopt and NaN give NULL. Strings are single-quoted, with ' doubled, a backslash doubled, and
// newline, tab and NUL written as \n, \t and \0. Doubles always keep a decimal point ("15.0"), and
// a QVariant is escaped by the type it holds, a QDate becoming a quoted yyyy-MM-dd.
TEST(PipelineDBEscape, WritesMySQLLiterals)
{
    EXPECT_EQ(PipelineDB::escape(std::nullopt), "NULL");
    EXPECT_EQ(PipelineDB::escape(std::optional<int>()), "NULL");
    EXPECT_EQ(PipelineDB::escape(true), "TRUE");
    EXPECT_EQ(PipelineDB::escape(false), "FALSE");
    EXPECT_EQ(PipelineDB::escape(-42), "-42");
    // The smallest qint64 must print exactly, with no overflow from negating it.
    EXPECT_EQ(PipelineDB::escape(std::numeric_limits<qint64>::min()), "-9223372036854775808");
    EXPECT_EQ(PipelineDB::escape(15.0), "15.0");
    EXPECT_EQ(PipelineDB::escape(0.1), "0.1");
    EXPECT_EQ(PipelineDB::escape(std::nan("")), "NULL");
    EXPECT_EQ(PipelineDB::escape("it's"), "'it''s'");
    // Worked trace: the backslash becomes two backslashes and the quote becomes two quotes, so the
    // input cannot close the literal early, and the rest of the text stays inside the quotes.
    EXPECT_EQ(PipelineDB::escape("\\' OR 1=1 -- "), "'\\\\'' OR 1=1 -- '");
    EXPECT_EQ(PipelineDB::escape(QStringLiteral("a\nb\tc")), "'a\\nb\\tc'");
    EXPECT_EQ(PipelineDB::escape(QString(QChar(0))), "'\\0'");
    EXPECT_EQ(PipelineDB::escape("中文"), "'中文'");

    EXPECT_EQ(PipelineDB::escape(QVariant()), "NULL");
    EXPECT_EQ(PipelineDB::escape(QVariant(true)), "TRUE");
    EXPECT_EQ(PipelineDB::escape(QVariant(7u)), "7");
    EXPECT_EQ(PipelineDB::escape(QVariant(2.5)), "2.5");
    EXPECT_EQ(PipelineDB::escape(QVariant(QStringLiteral("o'k"))), "'o''k'");
    EXPECT_EQ(PipelineDB::escape(QVariant(QDate(2025, 3, 1))), "'2025-03-01'");
}
