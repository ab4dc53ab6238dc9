#include "core/mysql/MysqlClientInput.h"

#include "core/Error.h"

#include <QHash>
#include <QSet>

#include <map>
#include <optional>

namespace zd {

namespace {

using Escapes = MysqlClientInput::Escapes;

constexpr Escapes kEveryMode[] = {Escapes::InAllQuotes, Escapes::InSingleQuotesOnly, Escapes::None};

// The client's commands: long name, backslash form, whether an argument follows.
struct CommandSpec {
    const char *name;
    char shortName;
    bool takesArgument;
};

constexpr CommandSpec kCommands[] = {
    {"?", '?', true},          {"clear", 'c', false},   {"connect", 'r', true}, {"delimiter", 'd', true},
    {"edit", 'e', false},      {"ego", 'G', false},     {"exit", 'q', false},   {"go", 'g', false},
    {"help", 'h', true},       {"nopager", 'n', false}, {"notee", 't', false},  {"pager", 'P', true},
    {"print", 'p', false},     {"prompt", 'R', true},   {"quit", 'q', false},   {"rehash", '#', false},
    {"sandbox", '-', false},   {"source", '.', true},   {"status", 's', false}, {"system", '!', true},
    {"tee", 'T', true},        {"use", 'u', true},      {"charset", 'C', true}, {"warnings", 'W', false},
    {"nowarning", 'w', false},
};

// The client reads at most this much of a command's line, and keeps this much of a delimiter.
constexpr qsizetype kCommandLineBytes = 255;
constexpr qsizetype kDelimiterBytes = 15;

// What readEveryWay may spend on a text: a base, and steps for each of its bytes; ordinary
// texts need a few readings of each byte.
constexpr qsizetype kBaseSteps = 4'000'000;
constexpr qsizetype kStepsPerByte = 64;
// What starting a reading costs, in bytes read.
constexpr qsizetype kReadingSteps = 16;

// White space as the client's character set (utf8mb4) knows it.
bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool equalsIgnoringCase(QByteArrayView bytes, const char *word)
{
    return bytes.compare(QByteArrayView(word), Qt::CaseInsensitive) == 0;
}

// "delimiter" at the start, whatever follows.
bool isDelimiterCommand(QByteArrayView bytes)
{
    return bytes.size() >= 9 && equalsIgnoringCase(bytes.first(9), "delimiter");
}

// The length of the well-formed multi-byte UTF-8 character at `pos`, 0 for anything else. The
// client copies such a character whole and never reads its bytes as quotes or commands.
qsizetype multibyteLength(QByteArrayView line, qsizetype pos)
{
    const auto at = [&](qsizetype i) { return i < line.size() ? uchar(line[i]) : uchar(0); };
    const auto continuation = [](uchar b) { return b >= 0x80 && b <= 0xBF; };
    const uchar c = at(pos);
    if (c >= 0xC2 && c <= 0xDF)
        return continuation(at(pos + 1)) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const uchar low = c == 0xE0 ? 0xA0 : 0x80;
        const uchar high = c == 0xED ? 0x9F : 0xBF;
        return at(pos + 1) >= low && at(pos + 1) <= high && continuation(at(pos + 2)) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const uchar low = c == 0xF0 ? 0x90 : 0x80;
        const uchar high = c == 0xF4 ? 0x8F : 0xBF;
        return at(pos + 1) >= low && at(pos + 1) <= high && continuation(at(pos + 2)) && continuation(at(pos + 3)) ? 4
                                                                                                                   : 0;
    }
    return 0;
}

// The argument of a command in `line` (its name first, long or backslash form): the next word,
// or a quoted one; a backslash escapes the next byte (in the long form not within backquotes,
// where it is a byte like any other), and in the long form a doubled quote stands for one.
struct CommandArgument {
    // Unquoted and unescaped; nothing when there is no argument or its quote is not closed.
    std::optional<QByteArray> value;
    // The argument as the text has it, its quotes included; an unclosed one to the end.
    QByteArray written;
};

CommandArgument commandArgument(QByteArrayView line)
{
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n && isSpace(line[i]))
        ++i;
    const bool shortForm = i < n && line[i] == '\\';
    if (shortForm)
        i += 2;
    else
        while (i < n && !isSpace(line[i]))
            ++i;
    if (i >= n)
        return {};
    while (i < n && isSpace(line[i]))
        ++i;
    const qsizetype wordStart = i;
    char quote = 0;
    if (i < n && (line[i] == '\'' || line[i] == '"' || line[i] == '`'))
        quote = line[i++];
    const bool escapes = shortForm || quote != '`';
    QByteArray value;
    const qsizetype start = i;
    qsizetype end = n; // after the word, its closing quote included
    for (; i < n; ++i) {
        const char c = line[i];
        if ((escapes && c == '\\' && i + 1 < n) ||
            (!shortForm && quote && c == quote && i + 1 < n && line[i + 1] == quote)) {
            value += line[++i];
        } else if (c == (quote ? quote : ' ')) {
            end = quote ? i + 1 : i;
            quote = 0;
            break;
        } else {
            value += c;
        }
    }
    CommandArgument argument{std::nullopt, line.sliced(wordStart, end - wordStart).toByteArray()};
    if (i != start && !quote)
        argument.value = value;
    return argument;
}

const CommandSpec *shortCommand(char name)
{
    for (const CommandSpec &spec : kCommands)
        if (spec.shortName == name)
            return &spec;
    return nullptr;
}

struct Event {
    enum Kind { Statement, Command, Delimiter, LineEnd } kind;
    QByteArray text;
};

// The lines the client reads: a line feed ends one, a carriage return before it goes with it;
// a byte order mark at the start is skipped. Each with where it starts in the text.
struct Lines {
    QList<QByteArray> bytes;
    QList<qsizetype> starts;
    qsizetype size = 0; // of the whole text
};

Lines linesOf(const QByteArray &text)
{
    Lines lines;
    lines.size = text.size();
    lines.bytes = text.split('\n');
    const bool lastLineFed = lines.bytes.last().isEmpty(); // the empty text too
    if (lastLineFed)
        lines.bytes.removeLast();
    qsizetype start = 0;
    for (qsizetype i = 0; i < lines.bytes.size(); ++i) {
        lines.starts << start;
        start += lines.bytes[i].size() + 1;
        if ((i + 1 < lines.bytes.size() || lastLineFed) && lines.bytes[i].endsWith('\r'))
            lines.bytes[i].chop(1);
    }
    if (!lines.bytes.isEmpty() && lines.bytes.first().startsWith("\xEF\xBB\xBF")) {
        lines.bytes.first().remove(0, 3);
        lines.starts.first() += 3;
    }
    return lines;
}

// A receiver that is copied with the reading that holds it.
class HeldReceiver {
public:
    HeldReceiver() = default;
    explicit HeldReceiver(std::unique_ptr<MysqlClientInput::Receiver> receiver) : receiver_(std::move(receiver)) {}
    HeldReceiver(const HeldReceiver &other) : receiver_(other.receiver_ ? other.receiver_->copy() : nullptr) {}
    HeldReceiver &operator=(const HeldReceiver &other)
    {
        receiver_ = other.receiver_ ? other.receiver_->copy() : nullptr;
        return *this;
    }
    HeldReceiver(HeldReceiver &&) = default;
    HeldReceiver &operator=(HeldReceiver &&) = default;

    MysqlClientInput::Receiver *get() const { return receiver_.get(); }

private:
    std::unique_ptr<MysqlClientInput::Receiver> receiver_;
};

// What decides how a reading goes on from where it stands, between two lines or right after a
// statement or command: two readings with equal keys read the rest alike.
struct ReaderKey {
    qsizetype line = 0;
    qsizetype pos = 0;
    int state = 0; // mode, quote and flags
    QByteArray delimiter;
    QByteArray statement; // only while the statement could still be one of the client's commands

    bool operator==(const ReaderKey &) const = default;
};

size_t qHash(const ReaderKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.line, key.pos, key.state, key.delimiter, key.statement);
}

// One reading of the text, resumable after every statement, command and line, so that the
// readings of readEveryWay can go on from there under another mode and side by side. A copy is
// an independent reading.
class Reader {
public:
    Reader(const Lines *lines, Escapes escapes, bool keepStatements, HeldReceiver receiver)
        : escapes(escapes), lines_(lines), keep_(keepStatements), receiver_(std::move(receiver))
    {
    }

    // Reads on to the next statement the client sends or command it runs; nothing at the end.
    // With `lineByLine`, also stops (with a LineEnd) before each new line.
    std::optional<Event> next(bool lineByLine)
    {
        const qsizetype startLine = lineIndex_;
        while (!done_) {
            if (pos_ < 0) {
                if (lineByLine && lineIndex_ != startLine)
                    return Event{Event::LineEnd, {}};
                if (quit_ || lineIndex_ >= lines_->bytes.size()) {
                    // What is left is sent as the last statement.
                    done_ = true;
                    return go();
                }
                const QByteArray &line = lines_->bytes[lineIndex_];
                if (!pending_ && !mlComment_ && !inString_) {
                    if (const CommandSpec *spec = namedCommand(line)) {
                        ++lineIndex_;
                        std::optional<Event> event = run(*spec, line);
                        if (!pending_)
                            inString_ = 0;
                        if (event)
                            return event;
                        continue;
                    }
                }
                if (line.isEmpty() && !pending_) {
                    ++lineIndex_;
                    continue;
                }
                pos_ = 0;
                out_.clear();
                out_.reserve(line.size() + 2);
                sent_ = 0;
                ssComment_ = false;
                needSpace_ = false;
            }
            if (std::optional<Event> event = readLine())
                return event;
        }
        return std::nullopt;
    }

    ReaderKey key() const
    {
        ReaderKey key{lineIndex_, pos_,
                      int(escapes) | uchar(inString_) << 2 | mlComment_ << 10 | ssComment_ << 11 | needSpace_ << 12 |
                          quit_ << 13 | done_ << 14 | pending_ << 15 | settled_ << 16,
                      delimiter_, buffer_};
        return key;
    }

    // Where the reading stands: the line and the byte in it (-1 before the line).
    std::pair<qsizetype, qsizetype> where() const { return {lineIndex_, pos_}; }
    // How far into the text it has read.
    qsizetype offset() const
    {
        return lineIndex_ < lines_->starts.size() ? lines_->starts[lineIndex_] + std::max<qsizetype>(pos_, 0)
                                                  : lines_->size;
    }

    // Takes in a reading with the same key.
    void merge(Reader &other)
    {
        if (receiver_.get())
            receiver_.get()->merge(*other.receiver_.get());
    }

    Escapes escapes;

private:
    // The rest of the current line, from pos_: returns at a statement or command (pos_ then
    // where the line goes on), or at the end of the line with nothing.
    std::optional<Event> readLine()
    {
        const QByteArray &line = lines_->bytes[lineIndex_];
        const qsizetype start = lines_->starts[lineIndex_];
        const qsizetype n = line.size();
        const auto at = [&](qsizetype i) { return i < n ? line[i] : '\0'; };
        for (qsizetype pos = pos_; pos < n; ++pos) {
            const char c = line[pos];
            // White space before a statement is dropped.
            if (isSpace(c) && out_.isEmpty() && !pending_)
                continue;
            if (const qsizetype length = multibyteLength(line, pos)) {
                if (!mlComment_)
                    put(QByteArrayView(line).sliced(pos, length), start + pos);
                pos += length - 1;
                continue;
            }
            if (!mlComment_ && c == '\\' && inString_ != '`' &&
                !(inString_ == '"' && escapes != Escapes::InAllQuotes) && !(inString_ && escapes == Escapes::None)) {
                if (pos + 1 >= n)
                    break; // a backslash that ends the line is dropped
                const char name = line[++pos];
                const CommandSpec *spec = inString_ || name == 'N' ? nullptr : shortCommand(name);
                if (!spec) {
                    // Escaped in quotes, \N (NULL), or a command the client does not know:
                    // both bytes stay.
                    put(QByteArrayView(line).sliced(pos - 1, 2), start + pos - 1);
                    continue;
                }
                flush();
                std::optional<Event> event = run(*spec, QByteArrayView(line).sliced(pos - 1));
                if (quit_) {
                    pos_ = -1;
                    return event;
                }
                if (spec->takesArgument) {
                    if (ssComment_) {
                        // In an executable comment the argument ends with the comment.
                        for (++pos; pos < n && !(line[pos] == '*' && at(pos + 1) == '/'); ++pos) {
                        }
                        --pos;
                    } else {
                        // Otherwise it runs to the next delimiter (the new one after \d), which
                        // goes with it.
                        for (++pos; pos < n && !QByteArrayView(line).sliced(pos).startsWith(delimiter_); ++pos) {
                        }
                        pos = pos >= n ? n - 1 : pos + delimiter_.size() - 1;
                    }
                }
                if (event) {
                    pos_ = pos + 1;
                    return event;
                }
                continue;
            }
            if (!mlComment_ && !inString_ && QByteArrayView(line).sliced(pos).startsWith(delimiter_)) {
                pos += delimiter_.size() - 1;
                flush();
                // A statement that is a named command runs as one.
                std::optional<Event> event;
                if (const CommandSpec *spec = settled_ ? nullptr : namedCommand(buffer_)) {
                    event = run(*spec, QByteArray(buffer_));
                    drop();
                } else {
                    event = go();
                }
                if (quit_) {
                    pos_ = -1;
                    return event;
                }
                if (event) {
                    pos_ = pos + 1;
                    return event;
                }
                continue;
            }
            if (!mlComment_ && !inString_ &&
                (c == '#' || (c == '-' && at(pos + 1) == '-' &&
                              (isSpace(at(pos + 2)) || !at(pos + 2) || (!pending_ && out_.isEmpty()))))) {
                flush();
                pos = n; // a comment to the end of the line
                break;
            }
            if (!inString_ && c == '/' && at(pos + 1) == '*' &&
                !(at(pos + 2) == '!' || (at(pos + 2) == 'M' && at(pos + 3) == '!'))) {
                ++pos;
                mlComment_ = true;
                flush();
                continue;
            }
            if (mlComment_ && !ssComment_ && c == '*' && at(pos + 1) == '/') {
                ++pos;
                mlComment_ = false;
                flush();
                needSpace_ = true;
                continue;
            }
            if (!inString_ && c == '/' && at(pos + 1) == '*' && at(pos + 2) == '!')
                ssComment_ = true;
            else if (!inString_ && ssComment_ && c == '*' && at(pos + 1) == '/')
                ssComment_ = false;
            if (c == inString_)
                inString_ = 0;
            else if (!mlComment_ && !inString_ && (c == '\'' || c == '"' || c == '`'))
                inString_ = c;
            if (!mlComment_) {
                if (needSpace_ && !isSpace(c))
                    put(" ", -1);
                needSpace_ = false;
                put(QByteArrayView(&c, 1), start + pos);
            }
        }
        // The end of the line: a line feed joins it to the next, except after a DELIMITER
        // command that is still to come as a statement.
        if (!out_.isEmpty() || pending_) {
            if (!isDelimiterCommand(out_) || inString_ || mlComment_)
                put("\n", start + n);
            if (!mlComment_)
                flush();
        }
        out_.clear();
        sent_ = 0;
        pos_ = -1;
        ++lineIndex_;
        return std::nullopt;
    }

    // Bytes of the current line for the statement; the receiver has them once they stop
    // following each other in the text.
    void put(QByteArrayView bytes, qsizetype at)
    {
        if (at != nextAt_)
            pass();
        if (sent_ == out_.size())
            outAt_ = at;
        if (bytes.size() == 1)
            out_.append(bytes.front());
        else
            out_.append(bytes);
        nextAt_ = at < 0 ? -1 : at + bytes.size();
    }

    void pass()
    {
        if (receiver_.get() && sent_ < out_.size())
            receiver_.get()->receive(QByteArrayView(out_).sliced(sent_), outAt_, escapes);
        sent_ = out_.size();
    }

    // The bytes of the current line so far go to the statement.
    void flush()
    {
        pass();
        if (!out_.isEmpty()) {
            pending_ = true;
            if (!settled_) {
                buffer_ += out_;
                settled_ = !keep_ && !couldBeCommand(buffer_);
                if (settled_)
                    buffer_.clear();
            }
        }
        out_.clear();
        sent_ = 0;
    }

    // Whether a statement that begins so could yet be one of the client's named commands.
    static bool couldBeCommand(QByteArrayView statement)
    {
        qsizetype i = 0;
        while (i < statement.size() && isSpace(statement[i]))
            ++i;
        QByteArrayView word = statement.sliced(i);
        const qsizetype end = std::min(word.indexOf(' ') < 0 ? word.size() : word.indexOf(' '),
                                       word.indexOf('\t') < 0 ? word.size() : word.indexOf('\t'));
        const bool whole = end < word.size();
        word = word.first(end);
        for (const CommandSpec &spec : kCommands) {
            const QByteArrayView name(spec.name);
            if (whole ? equalsIgnoringCase(word, spec.name)
                      : word.size() <= name.size() && word.compare(name.first(word.size()), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }

    // The statement in hand is no more.
    void drop()
    {
        if (receiver_.get() && pending_)
            receiver_.get()->drop();
        buffer_.clear();
        pending_ = false;
        settled_ = false;
    }

    // The command a line or statement is: its first word names one, and an argument follows
    // only where the command takes one. A text that holds \g, or the delimiter outside a
    // DELIMITER command, is none.
    const CommandSpec *namedCommand(QByteArrayView text) const
    {
        qsizetype i = 0;
        while (i < text.size() && isSpace(text[i]))
            ++i;
        const QByteArrayView name = text.sliced(i);
        if (name.contains(QByteArrayView("\\g")) || (name.contains(delimiter_) && !isDelimiterCommand(name)))
            return nullptr;
        qsizetype length = name.size();
        bool argument = false;
        for (qsizetype j = 0; j < name.size(); ++j) {
            if (name[j] == ' ' || name[j] == '\t') {
                length = j;
                while (j < name.size() && isSpace(name[j]))
                    ++j;
                argument = j < name.size();
                break;
            }
        }
        for (const CommandSpec &spec : kCommands) {
            if (qsizetype(qstrlen(spec.name)) == length && equalsIgnoringCase(name.first(length), spec.name) &&
                (!argument || (spec.takesArgument && commandArgument(name).value)))
                return &spec;
        }
        return nullptr;
    }

    // Runs a command whose text (its name, then its argument) starts `line`.
    std::optional<Event> run(const CommandSpec &spec, QByteArrayView line)
    {
        const QByteArrayView name(spec.name);
        if (name == "delimiter") {
            const CommandArgument argument = commandArgument(line.first(qMin(line.size(), kCommandLineBytes)));
            const std::optional<QByteArray> &value = argument.value;
            if (value && !value->isEmpty() && !value->contains('\\'))
                delimiter_ = value->left(kDelimiterBytes);
            if (argument.written.isEmpty())
                return std::nullopt;
            return Event{Event::Delimiter, argument.written};
        }
        if (name == "go" || name == "ego")
            return go();
        if (name == "clear") {
            drop();
            return std::nullopt;
        }
        if (name == "quit" || name == "exit") {
            quit_ = true;
            return std::nullopt;
        }
        if (name == "connect")
            drop();
        return Event{Event::Command, QByteArray(spec.name)};
    }

    // Sends the statement in hand, if there is one: without the white space and control bytes at
    // its end, and nothing when that leaves none.
    std::optional<Event> go()
    {
        QByteArray statement = buffer_;
        qsizetype end = statement.size();
        while (end > 0 && (uchar(statement[end - 1]) <= 0x20 || uchar(statement[end - 1]) == 0x7F))
            --end;
        statement.truncate(end);
        if (!settled_ && statement.isEmpty()) {
            drop();
            return std::nullopt;
        }
        if (receiver_.get())
            receiver_.get()->send();
        buffer_.clear();
        pending_ = false;
        settled_ = false;
        return Event{Event::Statement, statement};
    }

    const Lines *lines_;
    bool keep_;             // the statement in hand is kept whole, to be given with its event
    HeldReceiver receiver_; // what the server receives of this reading, if anyone follows it
    qsizetype lineIndex_ = 0;
    qsizetype pos_ = -1;    // the next byte of the current line; -1 before a line is begun
    QByteArray out_;        // bytes of the current line not yet in the statement
    qsizetype sent_ = 0;    // how many of them the receiver has
    qsizetype outAt_ = -1;  // where the first it has not stands in the text
    qsizetype nextAt_ = -1; // where a byte that follows them would stand
    QByteArray buffer_;     // the statement in hand, while it is kept
    bool pending_ = false;  // the statement in hand has bytes
    bool settled_ = false;  // ... and can no longer be a command, so they are not kept
    QByteArray delimiter_ = QByteArrayLiteral(";");
    char inString_ = 0;
    bool mlComment_ = false;
    bool ssComment_ = false; // in "/*!": ends with the line, as the client has it
    bool needSpace_ = false;
    bool quit_ = false;
    bool done_ = false;
};

// Every reading side by side, in the order of where they stand in the text; readings that stand
// at the same place in the same state are merged.
MysqlClientInput::Reading followEveryReading(const QByteArray &text, bool keepStatements,
                                             const MysqlClientInput::Receiver *receiver,
                                             MysqlClientInput::Budget &budget)
{
    const Lines lines = linesOf(text);
    MysqlClientInput::Reading reading;
    QSet<QByteArray> statements;
    QSet<QString> commands;
    QSet<QByteArray> delimiterArguments;
    std::map<std::pair<qsizetype, qsizetype>, QList<Reader>> waiting;
    for (const Escapes escapes : kEveryMode)
        waiting[{0, -1}] << Reader(&lines, escapes, keepStatements,
                                   HeldReceiver(receiver ? receiver->copy() : nullptr));
    while (!waiting.empty()) {
        QList<Reader> here = std::move(waiting.begin()->second);
        waiting.erase(waiting.begin());
        QHash<ReaderKey, qsizetype> merged;
        QList<Reader> readers;
        for (Reader &reader : here) {
            const ReaderKey key = reader.key();
            if (const auto found = merged.constFind(key); found != merged.cend()) {
                readers[*found].merge(reader);
            } else {
                merged.insert(key, readers.size());
                readers << std::move(reader);
            }
        }
        for (Reader &reader : readers) {
            const qsizetype from = reader.offset();
            const std::optional<Event> event = reader.next(true);
            if (!budget.spend(kReadingSteps + std::max<qsizetype>(reader.offset() - from, 0)) || budget.spent()) {
                reading.complete = false;
                return reading;
            }
            if (!event)
                continue;
            if (event->kind == Event::LineEnd || event->kind == Event::Delimiter) {
                if (event->kind == Event::Delimiter && !delimiterArguments.contains(event->text)) {
                    delimiterArguments.insert(event->text);
                    reading.delimiterArguments << event->text;
                }
                // Only an answer of the server changes the mode.
                waiting[reader.where()] << std::move(reader);
                continue;
            }
            if (event->kind == Event::Statement && keepStatements && !statements.contains(event->text)) {
                statements.insert(event->text);
                reading.statements << event->text;
            } else if (event->kind == Event::Command) {
                const QString command = QString::fromLatin1(event->text);
                if (!commands.contains(command)) {
                    commands.insert(command);
                    reading.commands << command;
                }
            }
            // The server's answer may have changed the mode: the text goes on under each.
            QList<Reader> &next = waiting[reader.where()];
            for (const Escapes escapes : kEveryMode) {
                if (escapes != reader.escapes) {
                    next << reader;
                    next.last().escapes = escapes;
                }
            }
            next << std::move(reader);
        }
    }
    return reading;
}

} // namespace

bool MysqlClientInput::Budget::spend(qsizetype steps)
{
    throwIfCancelled(stop_);
    left_ -= steps;
    return left_ >= 0;
}

MysqlClientInput::Reading MysqlClientInput::read(const QByteArray &text, Escapes escapes)
{
    const Lines lines = linesOf(text);
    Reader reader(&lines, escapes, true, HeldReceiver());
    Reading reading;
    while (const std::optional<Event> event = reader.next(false)) {
        if (event->kind == Event::Statement)
            reading.statements << event->text;
        else if (event->kind == Event::Command)
            reading.commands << QString::fromLatin1(event->text);
        else
            reading.delimiterArguments << event->text;
    }
    return reading;
}

MysqlClientInput::Reading MysqlClientInput::readEveryWay(const QByteArray &text)
{
    Budget budget(kBaseSteps + kStepsPerByte * text.size());
    return followEveryReading(text, true, nullptr, budget);
}

MysqlClientInput::Reading MysqlClientInput::followEveryWay(const QByteArray &text, const Receiver &receiver,
                                                           Budget &budget)
{
    return followEveryReading(text, false, &receiver, budget);
}

} // namespace zd
