#include "agent/SqlGuard.h"

#include <QList>
#include <QSet>

namespace zd {

namespace {

struct Token {
    enum Kind { Word, Quoted, Identifier, Symbol, End } kind;
    QString text;        // words upper-cased; quoted texts unescaped
    bool joined = false; // no space or comment before it (X'41', _utf8'x')
};

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c.unicode() > 0x7F;
}

bool isSpace(QChar c)
{
    return c.isSpace() || c.unicode() < 0x20;
}

// Splits the text into tokens the way the client and then the server read it. `backslashes`:
// whether a backslash in a quoted text escapes the next character.
class Lexer {
public:
    Lexer(const QString &sql, bool backslashes) : s_(sql), backslashes_(backslashes) {}

    QList<Token> tokens()
    {
        while (i_ < s_.size()) {
            const QChar c = s_[i_];
            if (isSpace(c)) {
                ++i_;
                spaced_ = true;
                continue;
            }
            if (statementEmpty_ && readDelimiterCommand())
                continue;
            if (c == QLatin1Char('\\') && i_ + 1 < s_.size()) {
                readClientCommand();
                continue;
            }
            if (s_.mid(i_, delimiter_.size()) == delimiter_) {
                i_ += delimiter_.size();
                end();
                continue;
            }
            if (c == QLatin1Char(';')) {
                ++i_;
                end();
                continue;
            }
            if (skipComment())
                continue;
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                push(Token::Quoted, readQuoted(c, backslashes_));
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
        end();
        return tokens_;
    }

private:
    void push(Token::Kind kind, const QString &text)
    {
        tokens_.append({kind, text, !spaced_});
        spaced_ = false;
        statementEmpty_ = false;
    }

    void end()
    {
        if (!tokens_.isEmpty() && tokens_.last().kind != Token::End)
            tokens_.append({Token::End, QString()});
        statementEmpty_ = true;
        spaced_ = true;
    }

    // "delimiter <text>" at the start of a statement: the rest of the line sets the delimiter.
    bool readDelimiterCommand()
    {
        static const QString command = QStringLiteral("delimiter");
        if (s_.mid(i_, command.size()).compare(command, Qt::CaseInsensitive) != 0 || i_ + command.size() >= s_.size() ||
            !isSpace(s_[i_ + command.size()]))
            return false;
        i_ += command.size();
        setDelimiterFromLine();
        return true;
    }

    void setDelimiterFromLine()
    {
        while (i_ < s_.size() && s_[i_] != QLatin1Char('\n') && isSpace(s_[i_]))
            ++i_;
        const qsizetype from = i_;
        while (i_ < s_.size() && !isSpace(s_[i_]))
            ++i_;
        if (i_ > from)
            delimiter_ = s_.mid(from, i_ - from);
        while (i_ < s_.size() && s_[i_] != QLatin1Char('\n'))
            ++i_;
        end();
    }

    // The client's backslash commands: \d sets the delimiter; the others (\g, \G, \c, ...)
    // end what came before them.
    void readClientCommand()
    {
        const QChar letter = s_[i_ + 1];
        i_ += 2;
        if (letter == QLatin1Char('d'))
            setDelimiterFromLine();
        else
            end();
    }

    bool skipComment()
    {
        const QChar c = s_[i_];
        const QChar next = i_ + 1 < s_.size() ? s_[i_ + 1] : QChar();
        if (c == QLatin1Char('#') ||
            (c == QLatin1Char('-') && next == QLatin1Char('-') && (i_ + 2 >= s_.size() || isSpace(s_[i_ + 2])))) {
            while (i_ < s_.size() && s_[i_] != QLatin1Char('\n'))
                ++i_;
            spaced_ = true;
            return true;
        }
        if (c == QLatin1Char('*') && next == QLatin1Char('/') && codeComments_ > 0) {
            --codeComments_;
            i_ += 2;
            spaced_ = true;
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
            spaced_ = true;
            return true;
        }
        const qsizetype close = s_.indexOf(QStringLiteral("*/"), i_ + 2);
        i_ = close < 0 ? s_.size() : close + 2;
        spaced_ = true;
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
    bool backslashes_;
    qsizetype i_ = 0;
    QString delimiter_ = QStringLiteral(";");
    int codeComments_ = 0;
    bool statementEmpty_ = true;
    bool spaced_ = true;
    QList<Token> tokens_;
};

bool isWord(const Token &token, const char *word)
{
    return token.kind == Token::Word && token.text == QLatin1String(word);
}

// Hex literals (X'4142', 0x4142) as the text their bytes spell.
QString hexText(const QString &digits)
{
    return QString::fromUtf8(QByteArray::fromHex(digits.toLatin1()));
}

constexpr int kMaxDepth = 4;

bool hidesDrop(const QString &sql, int depth);

bool hidesDrop(const QList<Token> &tokens, int depth)
{
    bool dynamic = false;
    for (qsizetype t = 0; t < tokens.size(); ++t) {
        const Token &token = tokens[t];
        const Token *next = t + 1 < tokens.size() ? &tokens[t + 1] : nullptr;
        if (isWord(token, "DROP")) {
            qsizetype n = t + 1;
            if (n < tokens.size() && isWord(tokens[n], "TEMPORARY"))
                ++n;
            if (n < tokens.size() &&
                (isWord(tokens[n], "TABLE") || isWord(tokens[n], "DATABASE") || isWord(tokens[n], "SCHEMA")))
                return true;
        } else if (isWord(token, "TRUNCATE")) {
            // TRUNCATE(x, d) is the number function; TRUNCATE [TABLE] name the statement.
            const bool qualified =
                t > 0 && tokens[t - 1].kind == Token::Symbol && tokens[t - 1].text == QLatin1String(".");
            if (!qualified && next && next->kind != Token::End &&
                !(next->kind == Token::Symbol && next->text == QLatin1String("(")))
                return true;
        } else if (isWord(token, "PREPARE") || isWord(token, "EXECUTE")) {
            dynamic = true;
        }
    }
    if (!dynamic || depth >= kMaxDepth)
        return false;

    // Dynamic SQL: every literal of the text, alone and all of them run together (as CONCAT of
    // literals, or a variable set from them, would give them), is read as SQL too.
    QString joined;
    for (qsizetype t = 0; t < tokens.size(); ++t) {
        const Token &token = tokens[t];
        QString literal;
        if (token.kind == Token::Quoted) {
            const bool hex = t > 0 && token.joined && isWord(tokens[t - 1], "X");
            literal = hex ? hexText(token.text) : token.text;
        } else if (token.kind == Token::Word && token.text.startsWith(QLatin1String("0X"))) {
            literal = hexText(token.text.mid(2));
        } else {
            continue;
        }
        if (hidesDrop(literal, depth + 1))
            return true;
        joined += literal;
    }
    return hidesDrop(joined, depth + 1);
}

bool hidesDrop(const QString &sql, int depth)
{
    for (bool backslashes : {true, false})
        if (hidesDrop(Lexer(sql, backslashes).tokens(), depth))
            return true;
    return false;
}

bool onlyReads(const QList<Token> &tokens)
{
    static const QSet<QString> reads{QStringLiteral("SELECT"), QStringLiteral("SHOW"),    QStringLiteral("DESCRIBE"),
                                     QStringLiteral("DESC"),   QStringLiteral("EXPLAIN"), QStringLiteral("WITH"),
                                     QStringLiteral("VALUES"), QStringLiteral("HELP")};
    bool statementStart = true;
    for (const Token &token : tokens) {
        if (token.kind == Token::End) {
            statementStart = true;
            continue;
        }
        if (!statementStart)
            continue;
        statementStart = false;
        const bool read = (token.kind == Token::Word && reads.contains(token.text)) ||
                          (token.kind == Token::Symbol && token.text == QLatin1String("("));
        if (!read)
            return false;
    }
    return true;
}

} // namespace

SqlInspection SqlInspection::of(const QString &sql)
{
    SqlInspection inspection;
    inspection.dropsOrTruncates = hidesDrop(sql, 0);
    inspection.readsOnly = onlyReads(Lexer(sql, true).tokens()) && onlyReads(Lexer(sql, false).tokens());
    return inspection;
}

} // namespace zd
