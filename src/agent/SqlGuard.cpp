#include "agent/SqlGuard.h"

#include "core/mysql/MysqlClientInput.h"

#include <QList>
#include <QSet>

namespace zd {

namespace {

using Escapes = MysqlClientInput::Escapes;

constexpr Escapes kEveryMode[] = {Escapes::InAllQuotes, Escapes::InSingleQuotesOnly, Escapes::None};

// A bound on the statement readings one server text may have; ordinary texts need three per
// statement.
constexpr qsizetype kMaxReadings = 30000;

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

bool isSpace(QChar c)
{
    return c.isSpace() || c.unicode() < 0x20;
}

// Reads statements of a text as the server splits it: at semicolons outside quotes and
// comments, executable comments "/*! ... */" and "/*M! ... */" read as code.
class ServerLexer {
public:
    struct Position {
        qsizetype at = 0;
        int codeComments = 0; // open executable comments
        Escapes escapes = Escapes::InAllQuotes;
    };

    ServerLexer(const QString &sql, Position from)
        : s_(sql), i_(from.at), codeComments_(from.codeComments), escapes_(from.escapes)
    {
    }

    // The tokens up to the next semicolon (which is read) or the end.
    QList<Token> statement()
    {
        QList<Token> tokens;
        bool spaced = true;
        qsizetype start = i_;
        const auto push = [&](Token::Kind kind, const QString &text) {
            tokens.append({kind, text, !spaced, start});
            spaced = false;
        };
        while (i_ < s_.size()) {
            const QChar c = s_[i_];
            start = i_;
            if (isSpace(c)) {
                ++i_;
                spaced = true;
                continue;
            }
            if (c == QLatin1Char(';')) {
                ++i_;
                break;
            }
            if (skipComment()) {
                spaced = true;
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
                while (i_ < s_.size() && isWordChar(s_[i_]))
                    ++i_;
                push(Token::Word, s_.mid(from, i_ - from).toUpper());
                continue;
            }
            push(Token::Symbol, QString(c));
            ++i_;
        }
        return tokens;
    }

    Position position(Escapes escapes) const { return {i_, codeComments_, escapes}; }
    bool atEnd() const { return i_ >= s_.size(); }

private:
    bool skipComment()
    {
        const QChar c = s_[i_];
        const QChar next = i_ + 1 < s_.size() ? s_[i_ + 1] : QChar();
        if (c == QLatin1Char('#') ||
            (c == QLatin1Char('-') && next == QLatin1Char('-') && (i_ + 2 >= s_.size() || isSpace(s_[i_ + 2])))) {
            while (i_ < s_.size() && s_[i_] != QLatin1Char('\n'))
                ++i_;
            return true;
        }
        if (c == QLatin1Char('*') && next == QLatin1Char('/') && codeComments_ > 0) {
            --codeComments_;
            i_ += 2;
            return true;
        }
        if (c != QLatin1Char('/') || next != QLatin1Char('*'))
            return false;
        // "/*!12345 ... */" and "/*M!123456 ... */" are code for the server.
        qsizetype marker = i_ + 2;
        if (marker < s_.size() && s_[marker] == QLatin1Char('M'))
            ++marker;
        if (marker < s_.size() && s_[marker] == QLatin1Char('!')) {
            i_ = marker + 1;
            while (i_ < s_.size() && s_[i_].isDigit())
                ++i_;
            ++codeComments_;
            return true;
        }
        const qsizetype close = s_.indexOf(QStringLiteral("*/"), i_ + 2);
        i_ = close < 0 ? s_.size() : close + 2;
        return true;
    }

    QString readQuoted(QChar quote, bool escapes)
    {
        QString text;
        ++i_;
        while (i_ < s_.size()) {
            const QChar c = s_[i_];
            if (escapes && c == QLatin1Char('\\') && i_ + 1 < s_.size()) {
                const QChar e = s_[i_ + 1];
                text += e == QLatin1Char('n')   ? QChar(u'\n')
                        : e == QLatin1Char('t') ? QChar(u'\t')
                        : e == QLatin1Char('r') ? QChar(u'\r')
                        : e == QLatin1Char('0') ? QChar(u'\0')
                                                : e;
                i_ += 2;
                continue;
            }
            if (c == quote) {
                if (i_ + 1 < s_.size() && s_[i_ + 1] == quote) {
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

    const QString &s_;
    qsizetype i_;
    int codeComments_;
    Escapes escapes_;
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
    return n < tokens.size() && (isWord(tokens[n], "TABLE") || isWord(tokens[n], "DATABASE") ||
                                 isWord(tokens[n], "SCHEMA") || (sequences && isWord(tokens[n], "SEQUENCE")));
}

// DROP TABLE/DATABASE/SCHEMA, TRUNCATE [TABLE], CREATE OR REPLACE TABLE/DATABASE/SCHEMA/SEQUENCE.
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
// statement), into `findings`.
void readAsServer(const QString &sql, Findings &findings)
{
    QSet<std::pair<qsizetype, int>> seen; // where, and the open comments and mode there
    QSet<std::pair<qsizetype, QString>> literalsSeen;
    QList<ServerLexer::Position> pending;
    for (const Escapes escapes : kEveryMode)
        pending << ServerLexer::Position{0, 0, escapes};
    while (!pending.isEmpty()) {
        const ServerLexer::Position from = pending.takeLast();
        const std::pair<qsizetype, int> key{from.at, from.codeComments * 3 + int(from.escapes)};
        if (seen.contains(key))
            continue;
        seen.insert(key);
        if (seen.size() > kMaxReadings) {
            findings.complete = false;
            return;
        }
        ServerLexer lexer(sql, from);
        const QList<Token> tokens = lexer.statement();
        findings.drops = findings.drops || dropsOrTruncates(tokens);
        findings.writes = findings.writes || !onlyReads(tokens);
        for (qsizetype t = 0; t < tokens.size(); ++t) {
            const Token &token = tokens[t];
            if (isWord(token, "PREPARE") || isWord(token, "EXECUTE"))
                findings.dynamic = true;
            QString literal;
            if (token.kind == Token::Quoted) {
                const bool hex = t > 0 && token.joined && isWord(tokens[t - 1], "X");
                literal = hex ? hexText(token.text) : token.text;
            } else if (token.kind == Token::Word && token.text.startsWith(QLatin1String("0X"))) {
                literal = hexText(token.text.mid(2));
            } else {
                continue;
            }
            // The same literal read again under another mode counts once.
            if (!literalsSeen.contains({token.at, literal})) {
                literalsSeen.insert({token.at, literal});
                findings.literals << literal;
            }
        }
        if (!lexer.atEnd())
            for (const Escapes escapes : kEveryMode)
                pending << lexer.position(escapes);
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

    Findings findings;
    findings.complete = client.complete;
    for (const QByteArray &statement : client.statements)
        readAsServer(QString::fromUtf8(statement), findings);
    // A text too intricate to follow is taken at its worst.
    inspection.dropsOrTruncates = findings.drops || !findings.complete || dynamicSqlDrops(findings, 0);
    inspection.readsOnly = !findings.writes && findings.complete;
    return inspection;
}

} // namespace zd
