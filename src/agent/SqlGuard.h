#pragma once

#include <QString>

namespace zd {

// What query_database learns of an SQL text before it runs it.
//
// The text is read as the mysql client splits it into statements (quotes, backticks, comments,
// executable comments "/*! ... */" as code, the DELIMITER command and \g) and as the server
// splits a statement further at semicolons. Because the client and the server may disagree on
// backslashes in quotes (the server's NO_BACKSLASH_ESCAPES mode), the text is read both ways
// and what either reading finds counts.
//
// This is a guard against mistakes, not a sandbox: SQL that builds statements at run time out
// of anything but literals (variables, functions of strings, stored routines written earlier)
// is bound only by the privileges of the account.
struct SqlInspection {
    // Some statement would drop a table, database or schema, or truncate a table: anywhere in
    // the text, in an executable comment, a routine body, or a string literal of a text that
    // prepares or executes dynamic SQL.
    bool dropsOrTruncates = false;
    // Every statement only reads (SELECT, SHOW, DESCRIBE, EXPLAIN, ...); true for a text
    // without statements.
    bool readsOnly = true;

    static SqlInspection of(const QString &sql);
};

} // namespace zd
