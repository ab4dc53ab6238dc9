#pragma once

#include <QString>
#include <QStringList>

namespace zd {

// What query_database learns of an SQL text before it runs it.
//
// The text is read as the mysql client reads it from its input (MysqlClientInput: the
// delimiter and DELIMITER with its argument unquoted as the client does, quotes, comments,
// executable comments, the client's own commands), and each statement the client would send
// is read as the server splits it further at semicolons. Where the server's SQL mode decides
// the reading (backslashes in quotes), every mode counts, as does every change of mode a
// statement may make for the rest of the text.
//
// This is a guard against mistakes, not a sandbox: SQL that builds statements at run time out
// of anything but literals (variables, functions of strings, stored routines written earlier)
// is bound only by the privileges of the account.
struct SqlInspection {
    // Some statement would drop a table, database, schema or sequence, truncate a table, or
    // replace one (CREATE OR REPLACE TABLE, DATABASE, SCHEMA or SEQUENCE, which drops what was
    // there): anywhere in the text, in an executable comment, a routine body, or a string
    // literal of a text that prepares or executes dynamic SQL. Also set for a text with more
    // readings than the guard follows.
    bool dropsOrTruncates = false;
    // Every statement only reads (SELECT, SHOW, DESCRIBE, EXPLAIN, ...); true for a text
    // without statements.
    bool readsOnly = true;
    // The client's own commands in the text that reach beyond the session, by their long names
    // in the order found: system (a shell), source (a file of statements), edit (the editor, a
    // shell), tee and pager (files and programs), connect (the login sent to another host),
    // charset (a character set in which the text no longer reads as it does here).
    QStringList clientCommands;

    static SqlInspection of(const QString &sql);
};

} // namespace zd
