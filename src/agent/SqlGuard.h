#pragma once

#include <QString>
#include <QStringList>

#include <stop_token>

namespace zd {

// What query_database learns of an SQL text before it runs it.
//
// The text is read as the mysql client reads it from its input (MysqlClientInput: the
// delimiter and DELIMITER with its argument unquoted as the client does, quotes, comments,
// executable comments, the client's own commands), and each statement the client would send
// is read as the server splits it further at semicolons. Where the server decides the reading
// by what it is, every reading counts: backslashes in quotes under every SQL mode (and every
// change of mode a statement may make for the rest of the text), an executable comment of a
// version ("/*!50700 ...*/") or of MariaDB ("/*M! ...*/") both kept and skipped. White space
// and "-- " comments are the server's: ASCII only. Readings that come to the same state go on as
// one, and one budget bounds the work on the whole text, so it grows with the text.
//
// Where the guard cannot be sure of the reading it does not guess: `unclear` says why, and
// the text is refused.
//
// This is a guard against mistakes, not a sandbox: SQL that builds statements at run time out
// of anything but literals (variables, functions of strings, stored routines written earlier)
// is bound only by the privileges of the account.
struct SqlInspection {
    // Some statement would drop a table, database, schema or sequence, truncate a table, or
    // replace one (CREATE OR REPLACE TABLE, DATABASE, SCHEMA or SEQUENCE, which drops what was
    // there): anywhere in the text, in an executable comment, a routine body, or a literal
    // (quoted, hex or bit, as the text it spells) of a text that prepares or executes dynamic SQL.
    bool dropsOrTruncates = false;
    // Why the client or server could read the text other than the guard does, empty when they
    // cannot: a DELIMITER argument with quotes or a backslash (the client's rules for those
    // decide what it sets, and a quote in a delimiter shifts every quote after it), a change of
    // the connection's character set (in some, a byte of a quote or backslash ends a character),
    // or more readings than the guard's budget follows.
    QString unclear;
    // Every statement only reads (SELECT, SHOW, DESCRIBE, EXPLAIN, ...); true for a text
    // without statements.
    bool readsOnly = true;
    // The client's own commands in the text that reach beyond the session, by their long names
    // in the order found: system (a shell), source (a file of statements), edit (the editor, a
    // shell), tee and pager (files and programs), connect (the login sent to another host),
    // charset (a character set in which the text no longer reads as it does here).
    QStringList clientCommands;

    // Throws zd::Cancelled once `stop` is asked for while it reads.
    static SqlInspection of(const QString &sql, std::stop_token stop = {});
};

} // namespace zd
