#include "core/mysql/MysqlClientInput.h"

#include <QSet>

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

// A bound on the readings readEveryWay follows; ordinary texts need three per statement.
constexpr qsizetype kMaxReadings = 30000;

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

// A statement as the client sends it: without the white space and control bytes at its end.
QByteArray withoutTrailingControls(QByteArray statement)
{
    qsizetype end = statement.size();
    while (end > 0 && (uchar(statement[end - 1]) <= 0x20 || uchar(statement[end - 1]) == 0x7F))
        --end;
    statement.truncate(end);
    return statement;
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
    enum Kind { Statement, Command, Delimiter } kind;
    QByteArray text;
};

// One reading of the text, resumable after every statement and command, so that readEveryWay
// can go on from there under another mode. A copy is an independent reading.
class Reader {
public:
    Reader(const QList<QByteArray> *lines, Escapes escapes) : escapes(escapes), lines_(lines) {}

    // Reads on to the next statement the client sends or command it runs; nothing at the end.
    std::optional<Event> next()
    {
        while (!done_) {
            if (pos_ < 0) {
                if (quit_ || lineIndex_ >= lines_->size()) {
                    // What is left is sent as the last statement.
                    done_ = true;
                    const QByteArray last = withoutTrailingControls(std::exchange(buffer_, QByteArray()));
                    if (!last.isEmpty())
                        return Event{Event::Statement, last};
                    return std::nullopt;
                }
                const QByteArray &line = (*lines_)[lineIndex_];
                if (buffer_.isEmpty() && !mlComment_ && !inString_) {
                    if (const CommandSpec *spec = namedCommand(line)) {
                        ++lineIndex_;
                        std::optional<Event> event = run(*spec, line);
                        if (buffer_.isEmpty())
                            inString_ = 0;
                        if (event)
                            return event;
                        continue;
                    }
                }
                if (line.isEmpty() && buffer_.isEmpty()) {
                    ++lineIndex_;
                    continue;
                }
                pos_ = 0;
                out_.clear();
                ssComment_ = false;
                needSpace_ = false;
            }
            if (std::optional<Event> event = readLine())
                return event;
        }
        return std::nullopt;
    }

    // Equal for two readings that go on alike.
    QByteArray key() const
    {
        QByteArray key;
        key += QByteArray::number(lineIndex_) + ':' + QByteArray::number(pos_) + ':' +
               QByteArray::number(int(escapes)) + ':' + inString_ + char('0' + mlComment_) + char('0' + ssComment_) +
               char('0' + needSpace_) + char('0' + quit_) + char('0' + done_) + ':';
        key += QByteArray::number(delimiter_.size()) + ':' + delimiter_;
        key += QByteArray::number(out_.size()) + ':' + out_;
        key += buffer_;
        return key;
    }

    Escapes escapes;

private:
    // The rest of the current line, from pos_: returns at a statement or command (pos_ then
    // where the line goes on), or at the end of the line with nothing.
    std::optional<Event> readLine()
    {
        const QByteArray &line = (*lines_)[lineIndex_];
        const qsizetype n = line.size();
        const auto at = [&](qsizetype i) { return i < n ? line[i] : '\0'; };
        for (qsizetype pos = pos_; pos < n; ++pos) {
            const char c = line[pos];
            // White space before a statement is dropped.
            if (isSpace(c) && out_.isEmpty() && buffer_.isEmpty())
                continue;
            if (const qsizetype length = multibyteLength(line, pos)) {
                if (!mlComment_)
                    out_ += QByteArrayView(line).sliced(pos, length);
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
                    out_ += '\\';
                    out_ += name;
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
                if (const CommandSpec *spec = namedCommand(buffer_))
                    event = run(*spec, QByteArray(buffer_));
                else
                    event = go();
                buffer_.clear();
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
                              (isSpace(at(pos + 2)) || !at(pos + 2) || (buffer_.isEmpty() && out_.isEmpty()))))) {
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
                    out_ += ' ';
                needSpace_ = false;
                out_ += c;
            }
        }
        // The end of the line: a line feed joins it to the next, except after a DELIMITER
        // command that is still to come as a statement.
        if (!out_.isEmpty() || !buffer_.isEmpty()) {
            if (!isDelimiterCommand(out_) || inString_ || mlComment_)
                out_ += '\n';
            if (!mlComment_)
                buffer_ += out_;
        }
        out_.clear();
        pos_ = -1;
        ++lineIndex_;
        return std::nullopt;
    }

    void flush()
    {
        buffer_ += out_;
        out_.clear();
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
            buffer_.clear();
            return std::nullopt;
        }
        if (name == "quit" || name == "exit") {
            quit_ = true;
            return std::nullopt;
        }
        if (name == "connect")
            buffer_.clear();
        return Event{Event::Command, QByteArray(spec.name)};
    }

    // Sends the pending statement, if there is one.
    std::optional<Event> go()
    {
        const QByteArray statement = withoutTrailingControls(std::exchange(buffer_, QByteArray()));
        if (statement.isEmpty())
            return std::nullopt;
        return Event{Event::Statement, statement};
    }

    const QList<QByteArray> *lines_;
    qsizetype lineIndex_ = 0;
    qsizetype pos_ = -1; // the next byte of the current line; -1 before a line is begun
    QByteArray out_;     // bytes of the current line not yet in the statement
    QByteArray buffer_;  // the statement so far
    QByteArray delimiter_ = QByteArrayLiteral(";");
    char inString_ = 0;
    bool mlComment_ = false;
    bool ssComment_ = false; // in "/*!": ends with the line, as the client has it
    bool needSpace_ = false;
    bool quit_ = false;
    bool done_ = false;
};

// The lines the client reads: a line feed ends one, a carriage return before it goes with it;
// a byte order mark at the start is skipped.
QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    const bool lastLineFed = lines.last().isEmpty(); // the empty text too
    if (lastLineFed)
        lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i)
        if ((i + 1 < lines.size() || lastLineFed) && lines[i].endsWith('\r'))
            lines[i].chop(1);
    if (!lines.isEmpty() && lines.first().startsWith("\xEF\xBB\xBF"))
        lines.first().remove(0, 3);
    return lines;
}

} // namespace

MysqlClientInput::Reading MysqlClientInput::read(const QByteArray &text, Escapes escapes)
{
    const QList<QByteArray> lines = linesOf(text);
    Reader reader(&lines, escapes);
    Reading reading;
    while (const std::optional<Event> event = reader.next()) {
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
    const QList<QByteArray> lines = linesOf(text);
    Reading reading;
    QSet<QByteArray> statements;
    QSet<QString> commands;
    QSet<QByteArray> delimiterArguments;
    QSet<QByteArray> readings;
    QList<Reader> pending;
    for (const Escapes escapes : kEveryMode) {
        pending << Reader(&lines, escapes);
        readings.insert(pending.last().key());
    }
    while (!pending.isEmpty()) {
        Reader reader = pending.takeLast();
        const std::optional<Event> event = reader.next();
        if (!event)
            continue;
        if (event->kind == Event::Statement) {
            if (!statements.contains(event->text)) {
                statements.insert(event->text);
                reading.statements << event->text;
            }
        } else if (event->kind == Event::Command) {
            const QString command = QString::fromLatin1(event->text);
            if (!commands.contains(command)) {
                commands.insert(command);
                reading.commands << command;
            }
        } else {
            if (!delimiterArguments.contains(event->text)) {
                delimiterArguments.insert(event->text);
                reading.delimiterArguments << event->text;
            }
            // Only an answer of the server changes the mode.
            if (!readings.contains(reader.key())) {
                readings.insert(reader.key());
                pending << reader;
            }
            continue;
        }
        // The server's answer may have changed the mode: the text goes on under each.
        for (const Escapes escapes : kEveryMode) {
            Reader next = reader;
            next.escapes = escapes;
            if (readings.size() >= kMaxReadings) {
                reading.complete = false;
                return reading;
            }
            if (!readings.contains(next.key())) {
                readings.insert(next.key());
                pending << next;
            }
        }
    }
    return reading;
}

} // namespace zd
