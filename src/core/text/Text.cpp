/*
 * Free text helpers, each independent of the others. Grapheme counts and cuts go through
 * QTextBoundaryFinder, with a shortcut for ASCII. Trimming runs through one view trimmer whose
 * result is mapped back onto the QString. Numbers are formatted and parsed without regard to the
 * process locale. The only state is held in function-local statics built on first use: the ICU
 * word-boundary pattern and the POSIX locale.
 */
#include "core/text/Text.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace zd::text {

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // In ASCII every character is a cluster of its own but a carriage return with the line
    // feed after it.
    if (QtPrivate::isAscii(text)) {
        // Start from one cluster per unit and take one off for each CR LF pair. For example,
        // "a\r\nb" has 4 units and gives 3.
        qsizetype count = text.size();
        for (qsizetype i = 1; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('\n') && text[i - 1] == QLatin1Char('\r'))
                --count;
        }
        return count;
    }
    // Each toNextBoundary() call moves past one cluster and returns -1 once it has passed the end,
    // so the number of steps is the cluster count.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString graphemePrefix(const QString &text, qsizetype count)
{
    if (count <= 0)
        return QString();
    // A cluster is at least one UTF-16 unit, so a text of `count` units or fewer cannot hold more
    // than `count` clusters.
    if (text.size() <= count) // at most one unit per cluster: nothing to cut
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        position = finder.toNextBoundary();
        // The text ran out before `count` clusters were seen, so all of it is the prefix.
        if (position == -1)
            return text;
        ++seen;
    }
    return text.left(position);
}

QString graphemeSuffix(const QString &text, qsizetype count)
{
    if (count <= 0)
        return QString();
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype position = text.size();
    for (qsizetype seen = 0; seen < count; ++seen) {
        position = finder.toPreviousBoundary();
        // Reaching the start before `count` clusters were taken means the whole text is the
        // suffix.
        if (position <= 0)
            return text;
    }
    return text.mid(position);
}

namespace {

// The part of `text` between the characters `cut` accepts at both ends.
template <typename Cut> QStringView trimmedBy(QStringView text, Cut cut)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && cut(text[begin]))
        ++begin;
    while (end > begin && cut(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// `text` cut to the part of it that `part` views, sharing the text's data.
QString sameText(const QString &text, QStringView part)
{
    // The offset of the view inside `text` comes from subtracting pointers, so `part` must view
    // `text`'s own data.
    return text.mid(part.data() - QStringView(text).data(), part.size());
}

} // namespace

QStringView trimSpacesAndTabs(QStringView text)
{
    return trimmedBy(text, [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

QString trimSpacesAndTabs(const QString &text)
{
    return sameText(text, trimSpacesAndTabs(QStringView(text)));
}

QString trimHorizontalSpace(const QString &text)
{
    // Every space separator lies in the Basic Multilingual Plane, so code units suffice.
    return sameText(text, trimmedBy(text, [](QChar c) {
                        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
                    }));
}

QString lower(const QString &text)
{
    return text.toLower();
}

QString nfc(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool containsCanonical(const QString &haystack, const QString &needle)
{
    return nfc(haystack).contains(nfc(needle));
}

QString formatDouble(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    // Plain decimal notation for ordinary magnitudes, the exponent form beyond them, the same
    // split the shortest-form printers of most languages make.
    const double magnitude = std::fabs(value);
    // 9007199254740992 is 2^53, the first magnitude where not every integer fits in a double. Zero
    // is listed apart because it lies below the 1e-4 cutoff.
    const bool plain = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    char buffer[64];
    // Without a precision, std::to_chars gives the shortest text that reads back exactly. For
    // example, 15.0 in fixed form gives "15", and 1e16 in scientific form gives "1e+16".
    auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                        : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    QString out = QString::fromLatin1(buffer, result.ptr - buffer);
    // An integral result such as "15" has neither a point nor an exponent, so ".0" is added. A
    // scientific result keeps its "e" and gets nothing.
    if (!out.contains(QLatin1Char('.')) && !out.contains(QLatin1Char('e')))
        out += QStringLiteral(".0");
    return out;
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString upperUuid(const QString &uuid)
{
    QString out = uuid;
    // Braces come off only as a matching pair at both ends. Anything else is upper-cased as given,
    // with no check that it is a UUID.
    if (out.startsWith(QLatin1Char('{')) && out.endsWith(QLatin1Char('}')))
        out = out.mid(1, out.size() - 2);
    return out.toUpper();
}

std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isHexDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    });
}

qsizetype utf8BoundaryPrefix(QByteArrayView bytes)
{
    // Walk back over at most three continuation bytes to the lead byte of the last sequence.
    const qsizetype size = bytes.size();
    qsizetype lead = size - 1;
    // The loop steps back over at most three bytes of the form 10xxxxxx. Past that, no incomplete
    // sequence could still be waiting for bytes.
    while (lead >= 0 && size - lead <= 3 && (static_cast<unsigned char>(bytes[lead]) & 0xC0) == 0x80)
        --lead;
    // An empty input, or one made only of continuation bytes, has no lead byte to judge, so it is
    // kept whole.
    if (lead < 0)
        return size;
    const auto b = static_cast<unsigned char>(bytes[lead]);
    // The lead byte's top bits give the sequence length. For example, a text ending in E2 82 finds
    // its lead two bytes back, and that lead needs 3 bytes. As 2 < 3, the cut falls before E2.
    // With E2 82 AC the sequence is complete and the whole size is returned.
    const qsizetype needed = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return size - lead < needed ? lead : size;
}

QRegularExpression icuRegex(const QString &pattern, bool caseInsensitive)
{
    static const QString word = QStringLiteral("[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}]");
    static const QString boundary =
        QStringLiteral("(?:(?<=%1)(?!%1)|(?<!%1)(?=%1))").replace(QStringLiteral("%1"), word);
    QString out;
    out.reserve(pattern.size());
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // Escape pairs are copied as two characters at once. This keeps an escaped bracket from
        // opening or closing a class, and leaves \b inside a class as it is. A lone backslash at
        // the end is copied unchanged.
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            const QChar next = pattern[i + 1];
            if (next == QLatin1Char('b') && !inClass) {
                out += boundary;
            } else {
                out += c;
                out += next;
            }
            ++i;
            continue;
        }
        if (c == QLatin1Char('[') && !inClass)
            inClass = true;
        else if (c == QLatin1Char(']') && inClass)
            inClass = false;
        out += c;
    }
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression re(out, options);
    // The pattern is compiled here, when it is built, rather than at its first match.
    re.optimize();
    return re;
}

QString formatFixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // DBL_MAX has 309 integral digits; the sign, the point and the fraction fit beside them.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::clamp(decimals, 0, 60));
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

std::optional<double> parseStrictDouble(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Only ASCII can belong to a number; anything else (and a NUL, which would end the C
    // text early) leaves something over.
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 0x7f)
            return std::nullopt;
        bytes.append(static_cast<char>(c.unicode()));
    }
    // strtod skips leading white space itself; a number here must start at the first character.
    const char first = bytes.front();
    // These are the characters strtod would skip as white space in the POSIX locale: the space,
    // and tab through carriage return.
    if (first == ' ' || (first >= '\t' && first <= '\r'))
        return std::nullopt;
    // The locale is created once, on the first call, and used by every later call on any thread.
    static const locale_t posix = newlocale(LC_ALL_MASK, "POSIX", static_cast<locale_t>(nullptr));
    char *end = nullptr;
    errno = 0;
    const double value = strtod_l(bytes.constData(), &end, posix);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    // ERANGE together with infinity means the number overflowed. A written "inf" sets no errno,
    // because errno was cleared first, so it passes. An underflow keeps its tiny or zero value.
    if (errno == ERANGE && std::isinf(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> parseStrictInt(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate negatively so that the most negative value fits.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // This check ensures value * 10 - digit stays at or above the minimum. For example, with
        // value -922337203685477580 and digit 8, the bound (min + 8) / 10 equals value, so the
        // step is allowed and lands exactly on the minimum.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // "9223372036854775808" reaches the minimum, but its positive form has no qint64, so it is
        // rejected. "-9223372036854775808" is accepted.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace zd::text
