#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace zd {

// How the mysql command-line client (MariaDB's, the `mysql` of Debian) reads SQL text from its
// standard input in batch mode, as far as it decides what reaches the server and what the
// client does by itself. Followed byte for byte:
// - the text is read line by line ("\r\n" ends a line too);
// - a statement ends at the delimiter (";" at first) outside quotes and comments, or at \g
//   or \G; what is left at the end of the text is sent as one more statement;
// - comments ("-- ", "#", "/* */") are left out, executable comments ("/*!", "/*M!") are kept
//   and read like the rest (a delimiter inside one ends the statement);
// - a backslash command (\d, \!, \., ...) acts anywhere outside quotes and plain comments, in
//   the middle of a statement too; one that takes an argument swallows the rest of the text up
//   to the next delimiter (the new one after \d), that delimiter included;
// - a named command (delimiter, system, source, ...) acts when a line begins with it while no
//   statement is pending (the whole line is its argument; "delimiter" even when the line holds
//   the delimiter), or when a statement that begins with it ends at a delimiter (the statement
//   is its argument);
// - a command's argument is the word after its name: one of ' " ` quotes it (doubled quotes
//   stand for one in the long form), a backslash escapes the next byte (in the long form not
//   between backquotes, where it stays a byte of the argument); the client's own limits apply
//   (it reads 255 bytes of the line, a delimiter keeps 15 bytes and may not hold a backslash).
//
// Where the server's SQL mode matters the reading follows it: NO_BACKSLASH_ESCAPES makes a
// backslash in quotes a plain character, ANSI_QUOTES does so in double quotes. The client
// learns the mode from the server's answer to every statement, so a statement can change how
// the rest of the text is read.
class MysqlClientInput {
public:
    // What a backslash inside quotes escapes, by the server's SQL mode.
    enum class Escapes {
        InAllQuotes,        // the default mode
        InSingleQuotesOnly, // ANSI_QUOTES
        None,               // NO_BACKSLASH_ESCAPES
    };

    struct Reading {
        // The texts the client sends to the server as statements.
        QList<QByteArray> statements;
        // The client commands it runs, by their long names ("system" for \!, "source" for \.).
        // The delimiter is never one of them: its changes are part of the reading.
        QStringList commands;
        // The argument of every DELIMITER (or \d) command it runs, as written: its quotes
        // included, an unclosed one to the end of the command's text.
        QList<QByteArray> delimiterArguments;
        // False when the text has more readings than readEveryWay follows; what they found is
        // then only a part.
        bool complete = true;
    };

    MysqlClientInput() = delete;

    // The one reading under a mode that stays the same: statements and commands in order.
    static Reading read(const QByteArray &text, Escapes escapes);
    // Every reading the text can have when the mode at the start is unknown and any statement
    // may change it: each statement and command any of them meets, once, in the order found.
    static Reading readEveryWay(const QByteArray &text);
};

} // namespace zd
