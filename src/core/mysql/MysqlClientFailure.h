#pragma once

#include <QString>

#include <optional>

namespace zd {

// What the mysql command-line client's error output says about a request that failed: the one
// reader of it for every caller that reports such a failure (the MySQL adapter, and through it
// the chat's database tools, the counting answers and the Settings connection test).
//
// The client writes an error as one line (which a server message may continue over more):
// "ERROR 1146 (42S02) at line 1: Table 'db.t' doesn't exist", "ERROR 2003 (HY000): Can't
// connect to server on '127.0.0.1' (111)", or without a number for its own refusals ("ERROR at
// line 2: Not allowed in the sandbox mode"). MariaDB's client may first repeat the failed
// statement between two lines of dashes; that echo is never part of what is read here.
struct MysqlClientFailure {
    enum Kind {
        // The server was not reached, the connection was lost, or it refused the login: client
        // errors 2000-2999 (no server, refused, time-out, gone away) and the server's refusals
        // of a connection (1040 too many connections, 1045 and 1698 access denied, 1129 and
        // 1130 host not allowed).
        Unreachable,
        // The server, or the client for one of its commands, refused a statement.
        Statement,
        // No error line at all (a client killed by a signal, an option it does not know).
        Unknown,
    };

    Kind kind = Unknown;
    // The error's number; 0 when the line has none.
    int code = 0;
    // The last error as the client wrote it, from "ERROR" to the end of its message.
    QString line;

    static MysqlClientFailure read(const QString &errorOutput);

    // The text users see for a Statement failure: the error line and the database the request
    // chose ("MySQL error in database product_sources: ERROR 1146 (42S02) at line 1: ..."; "no
    // database chosen" without one), the line cut to `limit` characters.
    QString statementDescription(const std::optional<QString> &database, qsizetype limit) const;
};

// The error output without the blocks in which the client repeats a failed statement.
QString withoutStatementEcho(const QString &errorOutput);

} // namespace zd
