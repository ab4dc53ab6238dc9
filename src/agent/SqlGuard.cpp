#include "agent/SqlGuard.h"

#include "core/mysql/MysqlClientInput.h"

#include <QList>
#include <QSet>

namespace zd {

namespace {

using Escapes = MysqlClientInput::Escapes;

constexpr Escapes kEveryMode[] = {Escapes::InAllQuotes, Escapes::InSingleQuotesOnly, Escapes::None};

// Bounds on the statement readings one server text may have, and on the characters they read
// in all (a statement is read again from every executable comment the server may skip in it):
// ordinary texts need three readings per statement, and twice as many for each such comment.
constexpr qsizetype kMaxReadings = 30000;
constexpr qsizetype kMaxReadCharacters = 4'000'000;
constexpr qsizetype kReadCharactersPerCharacter = 32;

struct Token {
    enum Kind { Word, Quoted, Identifier, Symbol } kind;
    QString text;        // words upper-cased; quoted texts unescaped
    bool joined = false; // no space or comment before it (X'41', _utf8'x')
    qsizetype at = 0;    // where it starts in the text
};

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c.unicode() > 0x7F;
}

// White space and control characters as the server's lexer knows them: ASCII only. Any other
// character (U+00A0, U+2028) is part of a word to the server, and "--" before it no comment.
bool isSpace(QChar c)
{
    return c.unicode() <= 0x20 || c.unicode() == 0x7F;
}

// Reads statements of a text as the server splits it: at semicolons outside quotes and
// comments. An executable comment "/*! ... */" or "/*M! ... */" is code; one the server may
// skip by its version or kind is read both ways, and each of the statement's readings is one
// the server could have.
class ServerLexer {
public:
    struct Position {
        qsizetype at = 0;
        bool inCodeComment = false;
        Escapes escapes = Escapes::InAllQuotes;
    };

    ServerLexer(const QString &sql, Position from)
        : s_(&sql), i_(from.at), inCodeComment_(from.inCodeComment), escapes_(from.escapes)
    {
    }

    // The tokens up to the next semicolon (which is read) or the end. The other readings of
    // the statement go to `forks`, each to be read on from where this one parted.
    QList<Token> statement(QList<ServerLexer> &forks)
    {
        const QString &s = *s_;
        while (i_ < s.size()) {
            const QChar c = s[i_];
            start_ = i_;
            if (isSpace(c)) {
                ++i_;
                spaced_ = true;
                continue;
            }
            if (c == QLatin1Char(';')) {
                ++i_;
                break;
            }
            if (skipComment(forks)) {
                spaced_ = true;
                continue;
            }
            if (c == QLatin1Char('\'')) {
                push(Token::Quoted, readQuoted(c, escapes_ != Escapes::None));
                continue;
            }
            if (c == QLatin1Char('"')) {
                push(Token::Quoted, readQuoted(c, escapes_ == Escapes::InAllQuotes));
                continue;
            }
            if (c == QLatin1Char('`')) {
                push(Token::Identifier, readQuoted(c, false));
                continue;
            }
            if (isWordChar(c)) {
                const qsizetype from = i_;
                while (i_ < s.size() && isWordChar(s[i_]))
                    ++i_;
                push(Token::Word, s.mid(from, i_ - from).toUpper());
                continue;
            }
            push(Token::Symbol, QString(c));
            ++i_;
        }
        return std::exchange(tokens_, {});
    }

    Position position(Escapes escapes) const { return {i_, inCodeComment_, escapes}; }
    qsizetype at() const { return i_; }
    Escapes escapes() const { return escapes_; }
    bool atEnd() const { return i_ >= s_->size(); }

private:
    void push(Token::Kind kind, const QString &text)
    {
        tokens_.append({kind, text, !spaced_, start_});
        spaced_ = false;
    }

    // Where a comment the server skips ends when it begins at `i`: after the first "*/", where
    // `nesting` more comments may open inside and close first (the server allows one in a
    // skipped executable comment, none in a plain one); the end of the text when unclosed.
    qsizetype endOfComment(qsizetype i, int nesting) const
    {
        const QString &s = *s_;
        while (i < s.size()) {
            const QChar c = s[i++];
            if (nesting > 0 && c == QLatin1Char('/') && i < s.size() && s[i] == QLatin1Char('*')) {
                i = endOfComment(i + 1, nesting - 1);
                continue;
            }
            if (c == QLatin1Char('*') && i < s.size() && s[i] == QLatin1Char('/'))
                return i + 1;
        }
        return s.size();
    }

    bool skipComment(QList<ServerLexer> &forks)
    {
        const QString &s = *s_;
        const QChar c = s[i_];
        const QChar next = i_ + 1 < s.size() ? s[i_ + 1] : QChar();
        if (c == QLatin1Char('#') ||
            (c == QLatin1Char('-') && next == QLatin1Char('-') && (i_ + 2 >= s.size() || isSpace(s[i_ + 2])))) {
            while (i_ < s.size() && s[i_] != QLatin1Char('\n'))
                ++i_;
            return true;
        }
        // The server keeps no count: the first "*/" ends the executable comments open.
        if (c == QLatin1Char('*') && next == QLatin1Char('/') && inCodeComment_) {
            inCodeComment_ = false;
            i_ += 2;
            return true;
        }
        if (c != QLatin1Char('/') || next != QLatin1Char('*'))
            return false;
        // "/*!12345 ... */" and "/*M!123456 ... */" are code for the server.
        const bool mariaDB = i_ + 3 < s.size() && s[i_ + 2] == QLatin1Char('M') && s[i_ + 3] == QLatin1Char('!');
        if (mariaDB || (i_ + 2 < s.size() && s[i_ + 2] == QLatin1Char('!'))) {
            const qsizetype version = i_ + (mariaDB ? 4 : 3);
            qsizetype code = version;
            while (code < s.size() && s[code].isDigit() && s[code].unicode() < 0x80)
                ++code;
            // A server older than the version of five or six digits skips the comment, as
            // MariaDB does "/*!" of 50700 to 99999; a server other than MariaDB skips every
            // "/*M!" as a plain comment, with no comment inside.
            QList<qsizetype> skippedEnds;
            if (code - version >= 5)
                skippedEnds << endOfComment(version, 1);
            if (mariaDB && !skippedEnds.contains(endOfComment(version, 0)))
                skippedEnds << endOfComment(version, 0);
            for (const qsizetype end : skippedEnds) {
                ServerLexer skipped = *this;
                skipped.i_ = end;
                skipped.spaced_ = true;
                forks << skipped;
            }
            // Kept, every digit of the version is left out. Digits the server reads as code
            // (past its five or six, or all of fewer than five) only stand alone or glue to a
            // word, which makes no drop of a text the guard reads without them.
            i_ = code;
            inCodeComment_ = true;
            return true;
        }
        const qsizetype close = s.indexOf(QStringLiteral("*/"), i_ + 2);
        i_ = close < 0 ? s.size() : close + 2;
        return true;
    }

    QString readQuoted(QChar quote, bool escapes)
    {
        const QString &s = *s_;
        QString text;
        ++i_;
        while (i_ < s.size()) {
            const QChar c = s[i_];
            if (escapes && c == QLatin1Char('\\') && i_ + 1 < s.size()) {
                const QChar e = s[i_ + 1];
                text += e == QLatin1Char('n')   ? QChar(u'\n')
                        : e == QLatin1Char('t') ? QChar(u'\t')
                        : e == QLatin1Char('r') ? QChar(u'\r')
                        : e == QLatin1Char('0') ? QChar(u'\0')
                                                : e;
                i_ += 2;
                continue;
            }
            if (c == quote) {
                if (i_ + 1 < s.size() && s[i_ + 1] == quote) {
                    text += quote;
                    i_ += 2;
                    continue;
                }
                ++i_;
                return text;
            }
            text += c;
            ++i_;
        }
        return text;
    }

    const QString *s_;
    qsizetype i_;
    bool inCodeComment_;
    Escapes escapes_;
    QList<Token> tokens_; // the statement so far
    bool spaced_ = true;  // a space or comment since the last token
    qsizetype start_ = 0; // where the token being read starts
};

bool isWord(const Token &token, const char *word)
{
    return token.kind == Token::Word && token.text == QLatin1String(word);
}

bool isSymbol(const Token &token, const char *symbol)
{
    return token.kind == Token::Symbol && token.text == QLatin1String(symbol);
}

bool namesDroppable(const QList<Token> &tokens, qsizetype n, bool sequences)
{
    if (n < tokens.size() && isWord(tokens[n], "TEMPORARY"))
        ++n;
    return n < tokens.size() &&
           (isWord(tokens[n], "TABLE") || isWord(tokens[n], "TABLES") || isWord(tokens[n], "DATABASE") ||
            isWord(tokens[n], "SCHEMA") || (sequences && isWord(tokens[n], "SEQUENCE")));
}

// DROP TABLE/TABLES/DATABASE/SCHEMA, TRUNCATE [TABLE], CREATE OR REPLACE
// TABLE/DATABASE/SCHEMA/SEQUENCE.
bool dropsOrTruncates(const QList<Token> &tokens)
{
    for (qsizetype t = 0; t < tokens.size(); ++t) {
        const Token &token = tokens[t];
        if (isWord(token, "DROP")) {
            if (namesDroppable(tokens, t + 1, false))
                return true;
        } else if (isWord(token, "CREATE")) {
            if (t + 2 < tokens.size() && isWord(tokens[t + 1], "OR") && isWord(tokens[t + 2], "REPLACE") &&
                namesDroppable(tokens, t + 3, true))
                return true;
        } else if (isWord(token, "TRUNCATE")) {
            // TRUNCATE(x, d) is the number function; TRUNCATE [TABLE] name the statement.
            const bool qualified = t > 0 && isSymbol(tokens[t - 1], ".");
            if (!qualified && t + 1 < tokens.size() && !isSymbol(tokens[t + 1], "("))
                return true;
        }
    }
    return false;
}

bool onlyReads(const QList<Token> &tokens)
{
    static const QSet<QString> reads{QStringLiteral("SELECT"), QStringLiteral("SHOW"),    QStringLiteral("DESCRIBE"),
                                     QStringLiteral("DESC"),   QStringLiteral("EXPLAIN"), QStringLiteral("WITH"),
                                     QStringLiteral("VALUES"), QStringLiteral("HELP")};
    if (tokens.isEmpty())
        return true;
    const Token &first = tokens.first();
    return (first.kind == Token::Word && reads.contains(first.text)) || isSymbol(first, "(");
}

// Hex literals (X'4142', 0x4142) as the text their bytes spell.
QString hexText(const QString &digits)
{
    return QString::fromUtf8(QByteArray::fromHex(digits.toLatin1()));
}

// What the statements of server texts hold.
struct Findings {
    bool drops = false;
    bool writes = false;
    bool dynamic = false; // PREPARE or EXECUTE
    bool complete = true; // every reading followed
    QStringList literals; // the texts of the literals, in the order read
};

// Every statement of `sql` under every reading of the server (the mode may change at every
// statement, an executable comment may be skipped), into `findings`.
void readAsServer(const QString &sql, Findings &findings)
{
    QSet<std::pair<qsizetype, int>> seen; // where statements begin, with the comment and mode there
    QSet<std::pair<qsizetype, QString>> literalsSeen;
    QSet<std::pair<qsizetype, int>> literalsRead; // where, and the mode and hex reading there
    QList<ServerLexer> pending;
    const auto beginAt = [&](ServerLexer::Position from) {
        const std::pair<qsizetype, int> key{from.at, int(from.inCodeComment) * 3 + int(from.escapes)};
        if (!seen.contains(key)) {
            seen.insert(key);
            pending << ServerLexer(sql, from);
        }
    };
    for (const Escapes escapes : kEveryMode)
        beginAt({0, false, escapes});
    qsizetype readings = 0;
    qsizetype readCharacters = 0;
    const qsizetype maxReadCharacters = kMaxReadCharacters + kReadCharactersPerCharacter * sql.size();
    while (!pending.isEmpty()) {
        if (++readings > kMaxReadings || readCharacters > maxReadCharacters) {
            findings.complete = false;
            return;
        }
        ServerLexer lexer = pending.takeLast();
        const qsizetype from = lexer.at();
        const QList<Token> tokens = lexer.statement(pending);
        readCharacters += lexer.at() - from;
        findings.drops = findings.drops || dropsOrTruncates(tokens);
        findings.writes = findings.writes || !onlyReads(tokens);
        for (qsizetype t = 0; t < tokens.size(); ++t) {
            const Token &token = tokens[t];
            if (isWord(token, "PREPARE") || isWord(token, "EXECUTE"))
                findings.dynamic = true;
            const bool hexWord = token.kind == Token::Word && token.text.startsWith(QLatin1String("0X"));
            if (token.kind != Token::Quoted && !hexWord)
                continue;
            const bool hex = hexWord || (t > 0 && token.joined && isWord(tokens[t - 1], "X"));
            // Other readings of the statement meet it again, as they parted after it.
            if (literalsRead.contains({token.at, int(lexer.escapes()) * 2 + int(hex)}))
                continue;
            literalsRead.insert({token.at, int(lexer.escapes()) * 2 + int(hex)});
            const QString literal = hexWord ? hexText(token.text.mid(2)) : hex ? hexText(token.text) : token.text;
            // The same literal read again under another mode counts once.
            if (!literalsSeen.contains({token.at, literal})) {
                literalsSeen.insert({token.at, literal});
                findings.literals << literal;
            }
        }
        if (!lexer.atEnd())
            for (const Escapes escapes : kEveryMode)
                beginAt(lexer.position(escapes));
    }
}

constexpr int kMaxDepth = 4;

// Whether dynamic SQL of these findings could drop or truncate: every literal, alone and all
// of them run together (as CONCAT of literals, or a variable set from them, would give them),
// read as SQL for the server.
bool dynamicSqlDrops(const Findings &findings, int depth)
{
    if (!findings.dynamic || depth >= kMaxDepth)
        return false;
    const auto drops = [depth](const QString &sql) {
        Findings inner;
        readAsServer(sql, inner);
        return inner.drops || !inner.complete || dynamicSqlDrops(inner, depth + 1);
    };
    for (const QString &literal : findings.literals)
        if (drops(literal))
            return true;
    return findings.literals.size() > 1 && drops(findings.literals.join(QString()));
}

// The commands that reach beyond the session.
const QSet<QString> &outsideCommands()
{
    static const QSet<QString> commands{QStringLiteral("system"), QStringLiteral("source"), QStringLiteral("edit"),
                                        QStringLiteral("tee"),    QStringLiteral("pager"),  QStringLiteral("connect"),
                                        QStringLiteral("charset")};
    return commands;
}

} // namespace

SqlInspection SqlInspection::of(const QString &sql)
{
    const MysqlClientInput::Reading client = MysqlClientInput::readEveryWay(sql.toUtf8());
    SqlInspection inspection;
    for (const QString &command : client.commands)
        if (outsideCommands().contains(command))
            inspection.clientCommands << command;

    for (const QByteArray &argument : client.delimiterArguments)
        if (argument.contains('\'') || argument.contains('"') || argument.contains('`') || argument.contains('\\'))
            inspection.unclear = QStringLiteral(
                "a DELIMITER with quotes or a backslash in its argument; use a plain one such as // or $$");

    Findings findings;
    findings.complete = client.complete;
    for (const QByteArray &statement : client.statements)
        readAsServer(QString::fromUtf8(statement), findings);
    inspection.dropsOrTruncates = findings.drops || dynamicSqlDrops(findings, 0);
    if (!findings.complete && inspection.unclear.isEmpty())
        inspection.unclear = QStringLiteral("more readings than the guard follows; send fewer, plainer statements");
    inspection.readsOnly = !findings.writes && findings.complete;
    return inspection;
}

} // namespace zd
