#pragma once

#include "core/store/Row.h"
#include "core/store/ZadodeduvDB.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <concepts>
#include <optional>

namespace zd {

// What a request may do. ReadOnly starts the session with SET SESSION TRANSACTION READ ONLY
// (the client's init command, before any statement of the request), so the server itself
// refuses every write and DDL of the request (MariaDB error 1792).
enum class MySQLAccess { ReadWrite, ReadOnly };

// The adapter for the user's optional MySQL server ("product_sources", for research and
// development), without a client library: every request runs the mysql command-line client
// once as a child process (an argument vector, no shell), with the SQL on its standard input
// (not in its arguments, which any user can read and the system limits in length) and the
// password only in the child's MYSQL_PWD, all three pipes served while it runs.
//
// The client runs in its sandbox where it has one (MysqlClientFlavor), and with an editor that
// runs nothing, so that the client's own commands in a text reach no shell and no file.
//
// Blocking: call it from worker threads. It keeps no state between requests, so any number may
// run at once. Failures: TaskError::credentialMissing when no client is installed or no server
// is configured; for a non-zero exit of the client, an Error of the domain "MySQL" (code: the
// error's number) when the server or the client refused a statement, TaskError::dbUnreachable
// otherwise (no server, a refused login, a time-out; MysqlClientFailure tells them apart); a
// "Process" error when the client cannot be started.
class PipelineDB {
public:
    struct Credentials {
        QString host;
        int port = 3306;
        QString user;
        QString password;
        QString database;
    };

    // The service name of the missing-client error: it names the Debian package to install.
    static constexpr const char *kClientMissing = "/usr/bin/mysql client (install via `apt install mariadb-client`)";
    static constexpr const char *kNotConfigured = "MySQL (product_sources). Open Settings → Setup wizard to configure.";
    static constexpr int kConnectTimeoutSeconds = 5;
    static constexpr int kStderrLimit = 500;

    // Where the client is looked for, in order (the last is Debian's).
    static QStringList defaultClientLocations();

    explicit PipelineDB(QStringList clientLocations = defaultClientLocations());
    static PipelineDB &shared();

    // The first location that is an executable file; TaskError::credentialMissing(kClientMissing)
    // when none is.
    QString resolveMysqlBinary() const;

    // One request with the caller's connection values. Exit 0 gives the standard output, or the
    // standard error when the output is empty (a statement that only warns returns the
    // warning). A refused statement throws the "MySQL" Error "MySQL error in database <name>:
    // <the client's error line>" (at most 500 characters of it); any other failure throws
    // dbUnreachable("mysql exit=<n>: <first 500 characters of the error output>"). Bytes of the
    // output that are not UTF-8 read as U+FFFD where they stand (a binary cell keeps its row).
    QString runSQLAdHoc(const QString &host, int port, const QString &user, const QString &password,
                        const std::optional<QString> &database, const QString &sql,
                        MySQLAccess access = MySQLAccess::ReadWrite) const;

    // The connection values of the settings setup_db_host, setup_db_port, setup_db_user and the
    // stored password (MysqlPassword); credentialMissing(kNotConfigured) without setup_db_host.
    Credentials credentials(const QString &database) const;
    // Requests with the stored connection values (no connect time-out). runSQL drops the output;
    // query and queryFirst parse it as batch output.
    void runSQL(const QString &sql, const QString &database) const;
    Rows query(const QString &sql, const QString &database) const;
    std::optional<Row> queryFirst(const QString &sql, const QString &database) const;

    // The client's batch output as rows: the first line names the columns, every further
    // non-empty line is a row of tab-separated cells. A missing cell or the client's NULL
    // marker (backslash N) leaves the column out; other cells are unescaped in one pass
    // (backslash followed by backslash, n, t or 0). The text NULL, which the client prints for
    // SQL NULL in batch mode, stays a text.
    static Rows parseBatchOutput(const QString &output);
    static QString unescapeCell(QStringView cell);

    // MySQL literals. NULL, integers and doubles as the local store writes them; booleans TRUE and
    // FALSE; texts in single quotes with a single quote doubled (safe in NO_BACKSLASH_ESCAPES
    // mode too) and backslash, line feed, tab and NUL written as \\, \n, \t and \0 (the client
    // reads its input as text lines).
    static QString escape(std::nullopt_t) { return QStringLiteral("NULL"); }
    static QString escape(bool value) { return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) static QString escape(T value)
    {
        return QString::number(value);
    }
    static QString escape(double value) { return ZadodeduvDB::escape(value); }
    static QString escape(const QString &text);
    static QString escape(const char *text) { return escape(QString::fromUtf8(text)); }
    template <typename T> static QString escape(const std::optional<T> &value)
    {
        return value ? escape(*value) : escape(std::nullopt);
    }
    // Any value: null, booleans, numbers and texts as above; anything else by its text form.
    static QString escape(const QVariant &value);

    // Whether the client is told to leave TLS off for `host`: only for the loopback names
    // (localhost, 127.0.0.1, ::1); for any other host the client's own default applies.
    static bool isLoopbackHost(const QString &host);

private:
    QString runStored(const QString &sql, const QString &database) const;

    QStringList clientLocations_;
};

} // namespace zd
