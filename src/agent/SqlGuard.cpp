#include "agent/SqlGuard.h"

#include "core/mysql/MysqlClientInput.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <array>

namespace zd {

namespace {

using Escapes = MysqlClientInput::Escapes;
using Budget = MysqlClientInput::Budget;

constexpr Escapes kEveryMode[] = {Escapes::InAllQuotes, Escapes::InSingleQuotesOnly, Escapes::None};

// The work the guard may spend on a text, in bytes read by one reading: a base, and so much per
// byte of the text. An ordinary text (a batch of INSERTs with escaped quotes, which read
// differently under each mode) needs a few dozen per byte.
constexpr qsizetype kBaseSteps = 4'000'000;
constexpr qsizetype kStepsPerByte = 256;
// What a reading that parts from another costs, in bytes.
constexpr qsizetype kReadingSteps = 16;
// Dynamic SQL inside dynamic SQL is followed this deep.
constexpr int kMaxDepth = 4;

// White space and control characters as the server's lexer knows them: ASCII only. Any other
// character (U+00A0, U+2028) is part of a word to the server, and "--" before it no comment.
bool isSpace(char c)
{
    return uchar(c) <= 0x20 || uchar(c) == 0x7F;
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A byte of a word: ASCII letters and digits, '_', '$', and every byte of a non-ASCII character.
bool isWordByte(char c)
{
    const uchar u = uchar(c);
    return isAsciiDigit(c) || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_' || c == '$' || u >= 0x80;
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The longest word the guard looks for, and the bytes a reading keeps of what it reads ahead.
constexpr qsizetype kKeywordBytes = 24;
constexpr qsizetype kCarryBytes = 4;

// A token of a statement, kept as far as the guard looks at it: words and identifiers upper-cased
// and cut after kKeywordBytes + 1 bytes (longer ones match no word the guard looks for), a
// symbol's byte, no text of a quoted literal.
struct Token {
    enum Kind : quint8 { None, Word, Quoted, Identifier, Symbol };
    Kind kind = None;
    bool joined = false; // no space or comment before it (X'41', _utf8'x')
    quint8 size = 0;
    std::array<char, kKeywordBytes + 1> text{};

    QByteArrayView view() const { return {text.data(), size}; }
    template <std::size_t N> bool isWord(const char (&word)[N]) const
    {
        return kind == Word && view() == QByteArrayView(word, N - 1);
    }
    bool isSymbol(char symbol) const { return kind == Symbol && text[0] == symbol; }
    bool operator==(const Token &) const = default;
};

size_t qHash(const Token &token, size_t seed = 0)
{
    return qHashMulti(seed, int(token.kind), token.joined, token.view());
}

// Where a SET statement's list of assignments stands, to find a change of the connection's
// character set: SET NAMES, SET CHARACTER SET, SET CHARSET, and the variables
// character_set_client, character_set_connection and collation_connection in any scope.
struct SetList {
    enum Item : quint8 {
        Outside,   // not in a SET list
        Start,     // an item begins
        At,        // after "@"
        AtAt,      // after "@@"
        Scope,     // after "@@session" (or global, local)
        Dot,       // after "@@session."
        Names,     // after NAMES or CHARSET
        Character, // after CHARACTER
        Value,     // the rest of the item
    };
    Item item = Outside;
    int depth = 0; // parentheses open in the value

    bool operator==(const SetList &) const = default;
};

// One reading the server may have of what it receives, read as it comes: split at semicolons
// outside quotes and comments, where the SQL mode may change; an executable comment "/*! ... */"
// or "/*M! ... */" is code, and one the server may skip by its version or kind parts into a
// reading that skips it.
struct ServerReading {
    enum class In : quint8 { Code, Word, Quote, LineComment, Comment, SkippedComment, Version };

    Escapes escapes = Escapes::InAllQuotes;
    bool inCodeComment = false;
    In in = In::Code;
    char quote = 0;        // In::Quote: ' " or `
    quint8 depth = 0;      // In::SkippedComment: comments open in it
    bool nesting = false;  // In::SkippedComment: one comment may open inside
    bool mariaDB = false;  // In::Version: "/*M!"
    quint8 digits = 0;     // In::Version: digits so far (five are enough to know)
    bool spaced = true;    // a space or comment since the last token
    bool anyToken = false; // the statement has a token
    quint8 carried = 0;    // bytes that need what follows them to be read
    std::array<char, kCarryBytes> carry{};
    Token token;               // the word or identifier in hand, as far as it is kept
    std::array<Token, 4> last; // the statement's last tokens, the latest first
    SetList set;
    // Only where literals count: the whole word or literal in hand, a hash of it kept as it
    // grows, and where it starts in the text.
    QByteArray text;
    quint64 textHash = 0;
    qsizetype textAt = -1;

    ServerReading() = default;
    ServerReading(Escapes escapes, bool inCodeComment) : escapes(escapes), inCodeComment(inCodeComment) {}

    void begin(Token::Kind kind, qsizetype at)
    {
        token = Token{kind, !spaced};
        text.clear();
        textHash = 0;
        textAt = at;
    }
    void addHead(char c)
    {
        if (token.size < token.text.size())
            token.text[token.size++] = c;
    }
    void addText(char c)
    {
        text += c;
        textHash = (textHash ^ uchar(c)) * 1099511628211ULL;
    }

    bool operator==(const ServerReading &other) const
    {
        return escapes == other.escapes && inCodeComment == other.inCodeComment && in == other.in &&
               quote == other.quote && depth == other.depth && nesting == other.nesting && mariaDB == other.mariaDB &&
               digits == other.digits && spaced == other.spaced && anyToken == other.anyToken &&
               carried == other.carried && carry == other.carry && token == other.token && last == other.last &&
               set == other.set && textHash == other.textHash && textAt == other.textAt && text == other.text;
    }
};

size_t qHash(const ServerReading &r, size_t seed = 0)
{
    seed = qHashMulti(seed, int(r.escapes), r.inCodeComment, int(r.in), r.quote, r.depth, r.nesting, r.mariaDB,
                      r.digits, r.spaced, r.anyToken, QByteArrayView(r.carry.data(), r.carried), r.token,
                      int(r.set.item), r.set.depth, r.textHash, r.textAt);
    return qHashRange(r.last.begin(), r.last.end(), seed);
}

// A set of readings: it compares its first few members one by one, and hashes only once it holds
// more (a text usually has a few readings at a time).
template <typename T> class FewSet {
public:
    // False when `value` was there.
    bool insert(const T &value)
    {
        if (hashed_.isEmpty()) {
            if (std::find(few_.begin(), few_.end(), value) != few_.end())
                return false;
            if (few_.size() < kFew) {
                few_.append(value);
                return true;
            }
            for (const T &member : few_)
                hashed_.insert(member);
        }
        if (hashed_.contains(value))
            return false;
        hashed_.insert(value);
        return true;
    }
    void clear()
    {
        few_.clear();
        hashed_.clear();
    }

private:
    static constexpr qsizetype kFew = 8;
    QVarLengthArray<T, kFew> few_;
    QSet<T> hashed_;
};

// What the readings of a text found, all together.
struct Findings {
    bool drops = false;   // a drop, truncate or replace of a table, database, schema or sequence
    bool writes = false;  // a statement that does more than read
    bool dynamic = false; // PREPARE or EXECUTE
    bool charset = false; // a change of the connection's character set
    QSet<std::pair<qsizetype, QString>> literals; // where each starts, and its text

    void add(const Findings &other)
    {
        drops = drops || other.drops;
        writes = writes || other.writes;
        dynamic = dynamic || other.dynamic;
        charset = charset || other.charset;
        literals.unite(other.literals);
    }
};

// Hex and bit literals (X'4142', 0x4142, B'01000001', 0b01000001) as the text their bytes spell:
// the digits padded with zeros in front to whole bytes.
QString literalText(QByteArrayView digits, int bitsPerDigit)
{
    QByteArray bytes;
    const int perByte = 8 / bitsPerDigit;
    qsizetype i = -((perByte - digits.size() % perByte) % perByte);
    for (; i < digits.size(); i += perByte) {
        int byte = 0;
        for (qsizetype j = i; j < i + perByte; ++j) {
            const char c = j < 0 ? '0' : digits[j];
            const int value = isAsciiDigit(c) ? c - '0' : upper(c) >= 'A' && upper(c) <= 'F' ? upper(c) - 'A' + 10 : 0;
            byte = (byte << bitsPerDigit) | (value & ((1 << bitsPerDigit) - 1));
        }
        bytes += char(byte);
    }
    return QString::fromUtf8(bytes);
}

bool isAnyWord(const Token &token, std::initializer_list<QByteArrayView> words)
{
    return token.kind == Token::Word && std::find(words.begin(), words.end(), token.view()) != words.end();
}

bool isRead(const Token &first)
{
    return first.isSymbol('(') ||
           isAnyWord(first, {"SELECT", "SHOW", "DESCRIBE", "DESC", "EXPLAIN", "WITH", "VALUES", "HELP"});
}

// What the server drops with DROP, or replaces with CREATE OR REPLACE.
bool isDroppable(const Token &token)
{
    return isAnyWord(token, {"TABLE", "TABLES", "DATABASE", "SCHEMA", "SEQUENCE"});
}

bool namesCharacterSet(const Token &token)
{
    Token word = token;
    word.kind = word.kind == Token::Identifier ? Token::Word : word.kind;
    return isAnyWord(word, {"CHARACTER_SET_CLIENT", "CHARACTER_SET_CONNECTION", "COLLATION_CONNECTION"});
}

// Follows the readings of what client readings send.
class ServerReader {
public:
    ServerReader(Budget &budget, bool literals) : budget_(budget), literals_(literals) {}

    // Reads `bytes` (the first at `at` in the text, the others after it; -1 when not from the
    // text) in every reading, with what they find into `findings`; `end`: nothing follows them.
    // Readings that meet go on as one.
    void read(QList<ServerReading> &readings, QByteArrayView bytes, qsizetype at, bool end, Findings &findings)
    {
        findings_ = &findings;
        end_ = end;
        chunk_ = QByteArray::fromRawData(bytes.data(), bytes.size());
        chunkAt_ = at;
        parted_.clear();
        work_.clear();
        for (ServerReading &reading : readings) {
            if (reading.carried == 0) {
                work_.append({std::move(reading), chunk_, at, 0, 0});
            } else {
                const QByteArray text = QByteArray(reading.carry.data(), reading.carried) + chunk_;
                const qsizetype carried = std::exchange(reading.carried, 0);
                reading.carry = {};
                work_.append({std::move(reading), text, at < 0 ? -1 : at - carried, carried, 0});
            }
        }
        QList<ServerReading> out;
        while (!work_.isEmpty() && !budget_.spent()) {
            Work work = work_.takeLast();
            const qsizetype from = work.from;
            const bool goesOn = lex(work);
            budget_.spend(kReadingSteps + work.from - from);
            if (goesOn && !end)
                out << std::move(work.reading);
        }
        readings = distinct(std::move(out));
        chunk_.clear();
    }

    // Readings that stand alike go on as one.
    static QList<ServerReading> distinct(QList<ServerReading> readings)
    {
        if (readings.size() < 2)
            return readings;
        QList<ServerReading> out;
        FewSet<ServerReading> seen;
        for (ServerReading &reading : readings)
            if (seen.insert(reading))
                out << std::move(reading);
        return out;
    }

private:
    struct Work {
        ServerReading reading;
        QByteArray text;   // the carry of the reading, then the bytes given
        qsizetype base;    // where text[0] stands in the text
        qsizetype carried; // how many bytes of `text` the reading carried
        qsizetype from;    // where the reading goes on in `text`
    };

    // A reading that parts from the one in hand at `from` in its text (always past its carry).
    void part(const ServerReading &reading, const Work &work, qsizetype from)
    {
        const qsizetype at = from - work.carried;
        if (parted_.insert({at, reading}))
            work_.append({reading, chunk_, chunkAt_, 0, at});
    }

    // Reads the text of `work` on, leaving `work.from` where it stopped; false when the reading
    // ended in it (it parted at a semicolon into one reading for each mode).
    bool lex(Work &work)
    {
        ServerReading &r = work.reading;
        const QByteArray &text = work.text;
        const qsizetype n = text.size();
        qsizetype i = work.from;
        const auto more = [&](qsizetype k) { return k >= n && !end_; }; // the byte at k is still to come
        const auto hold = [&] {
            r.carried = quint8(n - i);
            std::copy(text.begin() + i, text.end(), r.carry.begin());
            work.from = n;
            return true;
        };
        while (i < n) {
            const char c = text[i];
            switch (r.in) {
            case ServerReading::In::Word:
                for (; i < n && isWordByte(text[i]); ++i) {
                    r.addHead(upper(text[i]));
                    if (literals_)
                        r.addText(upper(text[i]));
                }
                if (i < n)
                    push(r, r.token);
                continue;
            case ServerReading::In::Quote: {
                const bool escapes = r.quote == '\''  ? r.escapes != Escapes::None
                                     : r.quote == '"' ? r.escapes == Escapes::InAllQuotes
                                                      : false;
                // Of an identifier its name, as far as a word is kept; of a literal its text.
                const auto keep = [&](char k) {
                    if (r.quote == '`')
                        r.addHead(upper(k));
                    else if (literals_)
                        r.addText(k);
                };
                if (escapes && c == '\\') {
                    if (more(i + 1))
                        return hold();
                    if (i + 1 < n) {
                        const char e = text[i + 1];
                        keep(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == '0' ? '\0' : e);
                        i += 2;
                        continue;
                    }
                } else if (c == r.quote) {
                    if (more(i + 1))
                        return hold();
                    if (i + 1 < n && text[i + 1] == r.quote) {
                        keep(c);
                        i += 2;
                        continue;
                    }
                    ++i;
                    push(r, r.token);
                    continue;
                }
                // Up to the next byte that may end the quote.
                for (; i < n && text[i] != r.quote && !(escapes && text[i] == '\\'); ++i)
                    keep(text[i]);
                continue;
            }
            case ServerReading::In::LineComment: {
                const qsizetype feed = text.indexOf('\n', i);
                i = feed < 0 ? n : feed; // the line feed is read as a space
                if (feed >= 0)
                    r.in = ServerReading::In::Code;
                continue;
            }
            case ServerReading::In::Comment:
                // The first "*/" ends it.
                while (i < n && text[i] != '*')
                    ++i;
                if (i >= n)
                    continue;
                if (more(i + 1))
                    return hold();
                if (i + 1 < n && text[i + 1] == '/') {
                    i += 2;
                    r.in = ServerReading::In::Code;
                    continue;
                }
                ++i;
                continue;
            case ServerReading::In::SkippedComment:
                // A skipped executable comment may hold one comment of its own, which the first
                // "*/" in it ends.
                if ((c == '*' || (c == '/' && r.depth == 1 && r.nesting)) && more(i + 1))
                    return hold();
                if (c == '/' && r.depth == 1 && r.nesting && i + 1 < n && text[i + 1] == '*') {
                    r.depth = 2;
                    i += 2;
                    continue;
                }
                if (c == '*' && i + 1 < n && text[i + 1] == '/') {
                    i += 2;
                    if (--r.depth == 0)
                        r.in = ServerReading::In::Code;
                    continue;
                }
                ++i;
                continue;
            case ServerReading::In::Version:
                if (isAsciiDigit(c)) {
                    r.digits = quint8(std::min(r.digits + 1, 5));
                    ++i;
                } else {
                    openCodeComment(r, work, i);
                }
                continue;
            case ServerReading::In::Code:
                break;
            }

            if (isSpace(c)) {
                ++i;
                r.spaced = true;
                continue;
            }
            if (c == ';') {
                // The next statement, under whatever mode this one left.
                for (const Escapes escapes : kEveryMode)
                    part(ServerReading(escapes, r.inCodeComment), work, i + 1);
                work.from = i + 1;
                return false;
            }
            if (c == '#') {
                r.in = ServerReading::In::LineComment;
                r.spaced = true;
                ++i;
                continue;
            }
            if (c == '-') {
                if (more(i + 1) || (i + 1 < n && text[i + 1] == '-' && more(i + 2)))
                    return hold();
                if (i + 1 < n && text[i + 1] == '-' && (i + 2 >= n || isSpace(text[i + 2]))) {
                    r.in = ServerReading::In::LineComment;
                    r.spaced = true;
                    i += 2;
                    continue;
                }
            }
            // The server keeps no count: the first "*/" ends the executable comments open.
            if (c == '*' && r.inCodeComment) {
                if (more(i + 1))
                    return hold();
                if (i + 1 < n && text[i + 1] == '/') {
                    r.inCodeComment = false;
                    r.spaced = true;
                    i += 2;
                    continue;
                }
            }
            if (c == '/') {
                if (more(i + 1) || (i + 1 < n && text[i + 1] == '*' &&
                                    (more(i + 2) || (i + 2 < n && text[i + 2] == 'M' && more(i + 3)))))
                    return hold();
                if (i + 1 < n && text[i + 1] == '*') {
                    r.spaced = true;
                    // "/*!12345 ... */" and "/*M!123456 ... */" are code for the server.
                    const bool mariaDB = i + 3 < n && text[i + 2] == 'M' && text[i + 3] == '!';
                    if (mariaDB || (i + 2 < n && text[i + 2] == '!')) {
                        r.in = ServerReading::In::Version;
                        r.mariaDB = mariaDB;
                        r.digits = 0;
                        i += mariaDB ? 4 : 3;
                    } else {
                        r.in = ServerReading::In::Comment;
                        i += 2;
                    }
                    continue;
                }
            }
            const qsizetype at = work.base < 0 || !literals_ ? -1 : work.base + i;
            if (c == '\'' || c == '"' || c == '`') {
                r.in = ServerReading::In::Quote;
                r.quote = c;
                r.begin(c == '`' ? Token::Identifier : Token::Quoted, at);
                ++i;
                continue;
            }
            if (isWordByte(c)) {
                r.in = ServerReading::In::Word;
                r.begin(Token::Word, at);
                continue;
            }
            Token symbol{Token::Symbol, !r.spaced, 1};
            symbol.text[0] = c;
            push(r, symbol);
            ++i;
        }
        // What is in hand at the end is read as it stands.
        if (end_ && (r.in == ServerReading::In::Word || r.in == ServerReading::In::Quote))
            push(r, r.token);
        work.from = n;
        return true;
    }

    // The version of an executable comment is read, up to `i`: the comment is kept, and where
    // the server may skip it (a version of five or more digits, which an older server skips, as
    // MariaDB does 50700 to 99999; "/*M!", which a server other than MariaDB skips as a plain
    // comment with no comment inside) a reading that skips it parts. Kept, every digit of the
    // version is left out: digits the server reads as code (past its five or six, or all of
    // fewer than five) only stand alone or glue to a word, which makes no drop of a text the
    // guard reads without them.
    void openCodeComment(ServerReading &r, const Work &work, qsizetype i)
    {
        ServerReading skipped = r;
        skipped.in = ServerReading::In::SkippedComment;
        skipped.depth = 1;
        skipped.mariaDB = false;
        skipped.digits = 0;
        if (r.digits >= 5) {
            skipped.nesting = true;
            part(skipped, work, i);
        }
        if (r.mariaDB) {
            skipped.nesting = false;
            part(skipped, work, i);
        }
        r.in = ServerReading::In::Code;
        r.inCodeComment = true;
        r.mariaDB = false;
        r.digits = 0;
    }

    // A token is read: what it makes of the statement so far; then the statement's last tokens
    // go on with it.
    void push(ServerReading &r, Token token)
    {
        r.in = ServerReading::In::Code;
        r.spaced = false;
        const std::array<Token, 4> &last = r.last;
        if (literals_) {
            // The texts that dynamic SQL could be made of.
            if (token.kind == Token::Quoted) {
                const bool joined = token.joined && last[0].kind == Token::Word;
                findings_->literals.insert({r.textAt, joined && last[0].isWord("X")   ? literalText(r.text, 4)
                                                      : joined && last[0].isWord("B") ? literalText(r.text, 1)
                                                                                      : QString::fromUtf8(r.text)});
            } else if (token.kind == Token::Word && (r.text.startsWith("0X") || r.text.startsWith("0B"))) {
                findings_->literals.insert(
                    {r.textAt, literalText(QByteArrayView(r.text).sliced(2), r.text[1] == 'X' ? 4 : 1)});
            }
        }
        if (!r.anyToken && !isRead(token))
            findings_->writes = true;
        r.anyToken = true;
        if (isAnyWord(token, {"PREPARE", "EXECUTE"}))
            findings_->dynamic = true;
        // DROP [TEMPORARY] x, CREATE OR REPLACE [TEMPORARY] x, TRUNCATE [TABLE] name; TRUNCATE(x, d)
        // is the number function.
        if (isDroppable(token)) {
            const qsizetype t = last[0].isWord("TEMPORARY") ? 1 : 0;
            if (last[t].isWord("DROP") ||
                (last[t].isWord("REPLACE") && last[t + 1].isWord("OR") && last[t + 2].isWord("CREATE")))
                findings_->drops = true;
        }
        if (last[0].isWord("TRUNCATE") && !last[1].isSymbol('.') && !token.isSymbol('('))
            findings_->drops = true;
        readSetList(r.set, token, last[0]);
        std::move_backward(r.last.begin(), r.last.end() - 1, r.last.end());
        r.last[0] = token;
        r.token = {};
        r.text.clear();
        r.textHash = 0;
        r.textAt = -1;
    }

    void readSetList(SetList &set, const Token &token, const Token &before)
    {
        if (token.isWord("SET") && !before.isWord("CHARACTER")) {
            set = {SetList::Start, 0};
            return;
        }
        if (set.item == SetList::Outside)
            return;
        if (set.depth > 0) {
            set.depth += token.isSymbol('(') ? 1 : token.isSymbol(')') ? -1 : 0;
            return;
        }
        const auto target = [&] {
            if (namesCharacterSet(token))
                findings_->charset = true;
            set.item = SetList::Value;
        };
        switch (set.item) {
        case SetList::Start:
            if (token.isSymbol('('))
                set.item = SetList::Outside; // SET('a', 'b'), the type of a column
            else if (token.isSymbol('@'))
                set.item = SetList::At;
            else if (isAnyWord(token, {"NAMES", "CHARSET"}))
                set.item = SetList::Names;
            else if (token.isWord("CHARACTER"))
                set.item = SetList::Character;
            else if (!isAnyWord(token, {"GLOBAL", "SESSION", "LOCAL", "STATEMENT"}))
                target();
            return;
        case SetList::At:
            set.item = token.isSymbol('@') ? SetList::AtAt : SetList::Value;
            return;
        case SetList::AtAt:
            if (isAnyWord(token, {"GLOBAL", "SESSION", "LOCAL"}))
                set.item = SetList::Scope;
            else
                target();
            return;
        case SetList::Scope:
            set.item = token.isSymbol('.') ? SetList::Dot : SetList::Value;
            return;
        case SetList::Dot:
            target();
            return;
        case SetList::Names:
            // NAMES = ... sets a variable of that name.
            if (!token.isSymbol('=') && !token.isSymbol(':'))
                findings_->charset = true;
            set.item = SetList::Value;
            return;
        case SetList::Character:
            if (token.isWord("SET"))
                findings_->charset = true;
            set.item = SetList::Value;
            return;
        case SetList::Value:
            if (token.isSymbol(','))
                set.item = SetList::Start;
            else if (token.isSymbol('('))
                set.depth = 1;
            else if (isAnyWord(token, {"WHERE", "ORDER", "LIMIT", "FROM", "FOR", "RETURNING"}))
                set.item = SetList::Outside;
            return;
        case SetList::Outside:
            return;
        }
    }

    Findings *findings_ = nullptr;
    Budget &budget_;
    const bool literals_; // literal texts are kept and found
    bool end_ = false;
    QByteArray chunk_;
    qsizetype chunkAt_ = -1;
    QList<Work> work_;
    FewSet<std::pair<qsizetype, ServerReading>> parted_;
};

// The server's side of one client reading (and of every reading merged into it): the readings
// of the statement in hand, and what they found, which counts once the statement is sent.
class ServerReceiver : public MysqlClientInput::Receiver {
public:
    ServerReceiver(ServerReader &reader, Findings &sent) : reader_(&reader), sent_(&sent) {}

    std::unique_ptr<MysqlClientInput::Receiver> copy() const override
    {
        return std::make_unique<ServerReceiver>(*this);
    }
    void receive(QByteArrayView bytes, qsizetype at, Escapes escapes) override
    {
        if (!started_)
            readings_ = {ServerReading(escapes, false)};
        started_ = true;
        reader_->read(readings_, bytes, at, false, found_);
    }
    void send() override
    {
        if (started_)
            reader_->read(readings_, {}, -1, true, found_);
        sent_->add(found_);
        drop();
    }
    void drop() override
    {
        readings_.clear();
        found_ = {};
        started_ = false;
    }
    void merge(MysqlClientInput::Receiver &other) override
    {
        auto &from = static_cast<ServerReceiver &>(other);
        started_ = started_ || from.started_;
        found_.add(from.found_);
        readings_ = ServerReader::distinct(readings_ + from.readings_);
    }

private:
    ServerReader *reader_;
    Findings *sent_;
    QList<ServerReading> readings_;
    Findings found_;
    bool started_ = false;
};

// Every statement of `sql` as the client reads it and then the server, into `findings`; false
// when the budget ran out first.
bool readAsClientAndServer(const QByteArray &sql, Findings &findings, Budget &budget, bool literals,
                           MysqlClientInput::Reading *client)
{
    ServerReader server(budget, literals);
    *client = MysqlClientInput::followEveryWay(sql, ServerReceiver(server, findings), budget);
    return client->complete && !budget.spent();
}

// Whether dynamic SQL of these findings could drop, truncate or change the character set: every
// literal, alone and all of them run together in the order written (as CONCAT of literals, or a
// variable set from them, would give them), read as SQL for the server. Its findings go into
// `findings`; false when the budget ran out first.
bool readDynamicSql(Findings &findings, Budget &budget, int depth)
{
    if (!findings.dynamic || depth >= kMaxDepth)
        return true;
    QList<std::pair<qsizetype, QString>> literals = findings.literals.values();
    std::sort(literals.begin(), literals.end());
    QStringList texts;
    for (const auto &literal : literals)
        texts << literal.second;
    if (texts.size() > 1)
        texts << texts.join(QString());
    for (const QString &sql : std::as_const(texts)) {
        // Run later, under whatever mode the text left.
        Findings inner;
        ServerReader server(budget, true);
        QList<ServerReading> readings;
        for (const Escapes escapes : kEveryMode)
            readings << ServerReading(escapes, false);
        server.read(readings, sql.toUtf8(), 0, true, inner);
        if (budget.spent() || !readDynamicSql(inner, budget, depth + 1))
            return false;
        findings.drops = findings.drops || inner.drops;
        findings.charset = findings.charset || inner.charset;
    }
    return true;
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

SqlInspection SqlInspection::of(const QString &sql, std::stop_token stop)
{
    const QByteArray bytes = sql.toUtf8();
    Budget budget(kBaseSteps + kStepsPerByte * bytes.size(), std::move(stop));
    Findings findings;
    MysqlClientInput::Reading client;
    bool complete = readAsClientAndServer(bytes, findings, budget, false, &client);
    // Literals matter only to dynamic SQL; read again keeping them.
    if (complete && findings.dynamic && !findings.drops) {
        Findings withLiterals;
        MysqlClientInput::Reading again;
        complete =
            readAsClientAndServer(bytes, withLiterals, budget, true, &again) && readDynamicSql(withLiterals, budget, 0);
        findings.drops = findings.drops || withLiterals.drops;
        findings.charset = findings.charset || withLiterals.charset;
    }

    SqlInspection inspection;
    for (const QString &command : client.commands)
        if (outsideCommands().contains(command))
            inspection.clientCommands << command;
    for (const QByteArray &argument : client.delimiterArguments)
        if (argument.contains('\'') || argument.contains('"') || argument.contains('`') || argument.contains('\\'))
            inspection.unclear = QStringLiteral(
                "a DELIMITER with quotes or a backslash in its argument; use a plain one such as // or $$");
    if (findings.charset && inspection.unclear.isEmpty())
        inspection.unclear =
            QStringLiteral("a change of the connection's character set (SET NAMES, SET CHARACTER SET, "
                           "character_set_client, character_set_connection, collation_connection); the "
                           "connection stays utf8mb4");
    if (!complete && inspection.unclear.isEmpty())
        inspection.unclear = QStringLiteral("more readings than the guard follows; send fewer, plainer statements");
    inspection.dropsOrTruncates = findings.drops;
    inspection.readsOnly = !findings.writes && complete;
    return inspection;
}

} // namespace zd
