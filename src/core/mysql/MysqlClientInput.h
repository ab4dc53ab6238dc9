#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <memory>
#include <stop_token>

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

    // A bound on the work of reading one text every way, shared by everything that reads it (the
    // client's readings and what follows the statements they send), so that the whole work
    // grows with the text and no more. A step is a byte read once by one reading, or the start
    // of a reading.
    class Budget {
    public:
        explicit Budget(qsizetype steps, std::stop_token stop = {}) : left_(steps), stop_(std::move(stop)) {}
        // Takes `steps`; false once the budget is spent. Throws zd::Cancelled once a stop is asked for.
        bool spend(qsizetype steps);
        bool spent() const { return left_ < 0; }

    private:
        qsizetype left_;
        std::stop_token stop_;
    };

    // What the server receives from one reading, told as the client reads it: the statement in
    // hand, in pieces, then whether it is sent or dropped. Readings that go on alike from a point
    // are merged into one, and their receivers with them, so a receiver follows every reading
    // that led to it.
    class Receiver {
    public:
        virtual ~Receiver() = default;
        virtual std::unique_ptr<Receiver> copy() const = 0;
        // More bytes of the statement in hand, read under `escapes` (the mode the client had from
        // the server's last answer, so the server's when the statement reaches it); the first
        // stands at `at` in the text, the others follow it there (-1: bytes the client put in,
        // such as the space for a comment).
        virtual void receive(QByteArrayView bytes, qsizetype at, Escapes escapes) = 0;
        // The statement in hand goes to the server.
        virtual void send() = 0;
        // The statement in hand is dropped (\c, connect, a command written as a statement).
        virtual void drop() = 0;
        // Takes in what `other`, a receiver of a reading merged into this one, has received.
        virtual void merge(Receiver &other) = 0;
    };

    MysqlClientInput() = delete;

    // The one reading under a mode that stays the same: statements and commands in order.
    static Reading read(const QByteArray &text, Escapes escapes);
    // Every reading the text can have when the mode at the start is unknown and any statement
    // may change it: each statement and command any of them meets, once, in the order found.
    static Reading readEveryWay(const QByteArray &text);
    // The same readings, followed side by side through the text and told to copies of
    // `receiver` instead of kept: a reading that comes to where another is, in the same state
    // (its statement aside, once that can no longer be one of the client's commands), goes on
    // as that one, so the work grows with the text. The statements of the result stay empty;
    // it is not complete when the budget ran out.
    static Reading followEveryWay(const QByteArray &text, const Receiver &receiver, Budget &budget);
};

} // namespace zd
