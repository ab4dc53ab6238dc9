/*
 * Recovers tool calls that a model wrote as text instead of as structured calls, and trims tool
 * results before they go back to a model. extractMarkdownToolCalls tries three things in order.
 * First a fenced JSON block naming a task, for run_task. Then the first meaningful line of each
 * fenced block. Then bare lines that look like calls. The first hit wins, so at most one call is
 * returned. parseSingleToolCall accepts only names in knownTools and turns the arguments into a
 * JSON object through parseKwargs, which reads quoted strings, JSON arrays and objects, and bare
 * values. sanitizeToolResult replaces inline base64 screenshots and cuts long results by
 * user-perceived characters.
 */
#include "llm/TextToolCallParser.h"

#include "core/json/Json.h"
#include "core/text/Text.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

namespace zd {

namespace {

const QString kFence = QStringLiteral("```");
// Counted in user-perceived characters, not in UTF-16 units.
constexpr qsizetype kResultLimit = 8000;

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    // The Unicode line terminators: LF, VT, FF, CR, NEL, LS and PS. Any other white space counts
    // as horizontal.
    return u == '\n' || u == '\r' || u == '\v' || u == '\f' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isHorizontalSpace(QChar c)
{
    return c.isSpace() && !isLineBreak(c);
}

// Removes spaces and tabs (not line breaks) at both ends.
QString trimHorizontal(const QString &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isHorizontalSpace(line[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(line[end - 1]))
        --end;
    return line.mid(begin, end - begin);
}

// Walks the fenced blocks of `lines`: a line starting (after spaces) with three backticks opens
// a block that runs to the next such line or to the end. Stops when `visit` returns a value.
template <typename Visit>
auto forEachFencedBlock(const QStringList &lines, Visit visit) -> decltype(visit(lines.mid(0, 0)))
{
    // An unclosed fence takes all the remaining lines as its body; i then passes the end and the
    // loop stops.
    qsizetype i = 0;
    while (i < lines.size()) {
        if (!trimHorizontal(lines[i]).startsWith(kFence)) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < lines.size() && !trimHorizontal(lines[end]).startsWith(kFence))
            ++end;
        // The body leaves out both fence lines, so any text after the backticks on the opening
        // line is never looked at.
        if (auto found = visit(lines.mid(i + 1, end - (i + 1))))
            return found;
        // Scanning resumes after the closing fence, so a closing fence is never taken as the
        // opening of the next block.
        i = end + 1;
    }
    return std::nullopt;
}

std::optional<QJsonDocument> parseJson(const QString &text)
{
    return json::tryParse(text.toUtf8());
}

QString compactText(const QJsonObject &object)
{
    return QString::fromUtf8(json::compact(object));
}

// A model that copied an example instead of filling it in.
bool hasPlaceholder(const QString &arguments)
{
    // Plain substring tests, so any "<" in the arguments, as in "a<b", rejects the call.
    static const char *const markers[] = {"[x,y]", "[x, y]", "xxx", "your_", "<", "coordinate=[x"};
    for (const char *m : markers) {
        if (arguments.contains(QLatin1String(m)))
            return true;
    }
    return false;
}

bool isKeyChar(QChar c)
{
    return c.isLetter() || c.isDigit() || c == QLatin1Char('_');
}

// The end (exclusive) of a JSON object starting at `open`, or -1: braces inside double-quoted
// strings are not counted.
qsizetype matchingBrace(const QString &text, qsizetype open)
{
    // depth counts only braces outside strings. Inside a string, a backslash skips the next
    // character, so an escaped quote does not end the string. Example: for {"a":"}"} starting at
    // 0, the brace inside the string is ignored and 9 is returned.
    int depth = 0;
    bool inString = false;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inString) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                inString = false;
        } else if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char('}') && --depth == 0) {
            return i + 1;
        }
    }
    return -1;
}

// A bare value: integer, then finite number, then lower-case boolean, else the text; nothing
// for an empty text, "None" or "null".
std::optional<QJsonValue> bareValue(const QString &text)
{
    // The order matters: "1" becomes the integer 1, "1.5" a double and "true" a boolean, while
    // "True" fails every test and stays text.
    if (auto i = text::parseStrictInt(text))
        return QJsonValue(*i);
    bool ok = false;
    // The C locale fixes "." as the decimal separator whatever the user's locale. A result that is
    // not finite falls through to the later tests.
    const double d = QLocale::c().toDouble(text, &ok);
    if (ok && std::isfinite(d))
        return QJsonValue(d);
    if (text == QLatin1String("true"))
        return QJsonValue(true);
    if (text == QLatin1String("false"))
        return QJsonValue(false);
    if (text.isEmpty() || text == QLatin1String("None") || text == QLatin1String("null"))
        return std::nullopt;
    return QJsonValue(text);
}

} // namespace

QJsonObject TextToolCallParser::toolCallRecord(const QString &id, const QString &name, const QString &arguments)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("type"), QStringLiteral("function")},
                       {QStringLiteral("function"),
                        QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}}}};
}

QJsonObject TextToolCallParser::makeToolCall(const QString &name, const QString &arguments)
{
    // The id is "mkd_" followed by the first twelve characters of newUuid() once its dashes are
    // removed.
    const QString hex = text::newUuid().remove(QLatin1Char('-')).left(12);
    return toolCallRecord(QStringLiteral("mkd_") + hex, name, arguments);
}

QJsonArray TextToolCallParser::extractMarkdownToolCalls(const QString &text, const QSet<QString> &knownTools)
{
    // A fenced JSON task description takes priority over any other call in the text.
    if (auto call = detectRunTaskHallucination(text, knownTools))
        return QJsonArray{*call};

    // Split on LF only; the line.trimmed() calls below also drop a trailing CR before parsing.
    const QStringList lines = text.split(QLatin1Char('\n'));

    // Only the first meaningful line of a block is tried: a block of prose is not a call.
    auto fenced = forEachFencedBlock(lines, [&](const QStringList &body) -> std::optional<QJsonObject> {
        for (const QString &line : body) {
            const QString trimmed = trimHorizontal(line);
            if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
                continue;
            // Returns even when parsing fails, so the later lines of the same block are never
            // tried; the next block still is.
            return parseSingleToolCall(line.trimmed(), knownTools);
        }
        return std::nullopt;
    });
    if (fenced)
        return QJsonArray{*fenced};

    // The fallback runs over all lines, those inside fences included, but skips the fence lines
    // themselves. A line is tried only if it starts with a letter or an underscore and holds "(",
    // and the first one that parses wins.
    for (const QString &line : lines) {
        const QString trimmed = trimHorizontal(line);
        if (trimmed.isEmpty() || trimmed.startsWith(kFence) || trimmed.startsWith(QLatin1Char('#')))
            continue;
        const QChar first = trimmed[0];
        if (!(first.isLetter() || first == QLatin1Char('_')) || !trimmed.contains(QLatin1Char('(')))
            continue;
        if (auto call = parseSingleToolCall(line.trimmed(), knownTools))
            return QJsonArray{*call};
    }
    return {};
}

std::optional<QJsonObject> TextToolCallParser::detectRunTaskHallucination(const QString &text,
                                                                          const QSet<QString> &knownTools)
{
    // Tried only when run_task is a known tool; for any other tool set this step gives nothing.
    if (!knownTools.contains(QStringLiteral("run_task")))
        return std::nullopt;
    const QStringList lines = text.split(QLatin1Char('\n'));
    return forEachFencedBlock(lines, [](const QStringList &body) -> std::optional<QJsonObject> {
        QString joined;
        // The body is joined back with line breaks so that a JSON object spread over several lines
        // parses.
        for (const QString &line : body)
            joined += line + QLatin1Char('\n');
        const auto doc = parseJson(joined);
        if (!doc || !doc->isObject())
            return std::nullopt;
        const QJsonObject object = doc->object();
        const auto taskName = json::string(object, QStringLiteral("task_name"));
        // Example: {"task_name": "sync", "args": {"n": 1}} gives run_task with the arguments
        // {"task_name":"sync","args":{"n":1}}. An "args" value that is not an object is dropped.
        if (!taskName || taskName->isEmpty())
            return std::nullopt;
        QJsonObject arguments{{QStringLiteral("task_name"), *taskName}};
        if (auto args = json::object(object, QStringLiteral("args")))
            arguments.insert(QStringLiteral("args"), *args);
        return makeToolCall(QStringLiteral("run_task"), compactText(arguments));
    });
}

std::optional<QJsonObject> TextToolCallParser::parseSingleToolCall(const QString &line, const QSet<QString> &knownTools)
{
    // The first "(" and the last ")" bound the arguments, so parentheses nested inside them are
    // kept. A ")" that comes before the "(" gives empty arguments.
    const qsizetype open = line.indexOf(QLatin1Char('('));
    const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
    if (open >= 0 && close >= 0) {
        // The name is everything before "(", trimmed, so "computer (x=1)" also names computer.
        const QString name = line.left(open).trimmed();
        if (!knownTools.contains(name))
            return std::nullopt;
        const QString arguments = close > open ? line.mid(open + 1, close - open - 1) : QString();
        if (hasPlaceholder(arguments))
            return std::nullopt;
        // The arguments always go through parseKwargs, so text it cannot read becomes an empty or
        // partial object rather than a failure.
        return makeToolCall(name, compactText(parseKwargs(arguments)));
    }

    // Without parentheses the form is "name" or "name JSON". The rest is kept as the arguments
    // only when it parses as an object or an array; otherwise "{}" is used.
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    const QString name = (space < 0 ? line : line.left(space)).trimmed();
    if (!knownTools.contains(name))
        return std::nullopt;
    const QString rest = space < 0 ? QString() : line.mid(space + 1).trimmed();
    QString arguments = QStringLiteral("{}");
    if (!rest.isEmpty()) {
        const auto doc = parseJson(rest);
        if (doc && (doc->isObject() || doc->isArray()))
            arguments = rest;
    }
    return makeToolCall(name, arguments);
}

QJsonObject TextToolCallParser::parseKwargs(const QString &text)
{
    QJsonObject result;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (true) {
        // Pairs are separated by any white space and commas. Example: x=1, text="hi" gives
        // {"x":1,"text":"hi"}.
        while (i < n && (text[i].isSpace() || text[i] == QLatin1Char(',')))
            ++i;
        if (i >= n)
            break;
        const qsizetype keyStart = i;
        while (i < n && isKeyChar(text[i]))
            ++i;
        // A character that cannot start a key ends parsing, and the pairs read so far are kept.
        if (i == keyStart)
            break;
        const QString key = text.mid(keyStart, i - keyStart);
        // Spaces and "=" are skipped together, so "a = 1", "a=1" and "a 1" all read the same
        // value.
        while (i < n && (text[i].isSpace() || text[i] == QLatin1Char('=')))
            ++i;
        if (i >= n)
            break;

        const QChar first = text[i];
        if (first == QLatin1Char('"') || first == QLatin1Char('\'')) {
            // Escapes are kept as written: the backslash only stops the next quote from closing.
            const qsizetype start = ++i;
            // An unclosed quote takes the rest of the text. The backslash and the character after
            // it both stay in the value.
            while (i < n && text[i] != first) {
                if (text[i] == QLatin1Char('\\'))
                    ++i;
                ++i;
            }
            // When the text ends in a backslash, i passes n by one; min keeps the value within the
            // text.
            const qsizetype end = std::min(i, n);
            result.insert(key, text.mid(start, end - start));
            if (i < n)
                ++i; // the closing quote
            continue;
        }
        if (first == QLatin1Char('[')) {
            const qsizetype start = i;
            // Brackets inside strings are counted too. An unclosed list reads to the end of the
            // text and, since it fails to parse, its key is dropped.
            int depth = 0;
            for (; i < n; ++i) {
                if (text[i] == QLatin1Char('['))
                    ++depth;
                else if (text[i] == QLatin1Char(']') && --depth == 0) {
                    ++i;
                    break;
                }
            }
            const auto doc = parseJson(text.mid(start, i - start));
            if (doc && doc->isArray())
                result.insert(key, doc->array());
            continue;
        }
        if (first == QLatin1Char('{')) {
            // A JSON object is read whole, commas and all; only a malformed one falls back to
            // the bare-value rule below.
            const qsizetype end = matchingBrace(text, i);
            // end > 0 excludes the -1 that matchingBrace returns for an unclosed object.
            if (end > 0) {
                const auto doc = parseJson(text.mid(i, end - i));
                if (doc && doc->isObject()) {
                    result.insert(key, doc->object());
                    i = end;
                    continue;
                }
            }
        }
        // A bare value runs to the next "," or ")". For "a=hello, world", a becomes "hello" and
        // "world" is then read as a key with no value, which ends parsing.
        const qsizetype start = i;
        while (i < n && text[i] != QLatin1Char(',') && text[i] != QLatin1Char(')'))
            ++i;
        // An empty value, "None" or "null" leaves the key out entirely.
        if (auto value = bareValue(text.mid(start, i - start).trimmed()))
            result.insert(key, *value);
    }
    return result;
}

QString TextToolCallParser::sanitizeToolResult(const QString &result, bool supportsVision)
{
    // Matches a marker of the form "[SCREENSHOT:image/<type>;base64,<payload>]" whose payload
    // holds only base64 characters and white space. Every such marker is replaced.
    static const QRegularExpression screenshot(
        QStringLiteral("\\[SCREENSHOT:image/[a-zA-Z0-9+]+;base64,[A-Za-z0-9+/=\\s]+\\]"),
        QRegularExpression::UseUnicodePropertiesOption);
    QString text = result;
    text.replace(screenshot, supportsVision ? QStringLiteral("(screenshot delivered separately as image content)")
                                            : QStringLiteral("(screenshot taken — current model is text-only; use the "
                                                             "structured data above)"));
    if (text.size() <= kResultLimit) // at most one UTF-16 unit per character: nothing to count
        return text;
    const qsizetype count = text::graphemeCount(text);
    if (count <= kResultLimit)
        return text;
    // Example: a result of 15000 characters keeps its first 8000 and adds a note that 7000 were
    // cut. The note itself does not count against the limit.
    return text::graphemePrefix(text, kResultLimit) + QStringLiteral("\n\n[…truncated ") +
           QString::number(count - kResultLimit) +
           QStringLiteral(" chars — full response was too large for the model's context window]");
}

} // namespace zd
