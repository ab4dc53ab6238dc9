#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>

namespace zd::text {

// Counting and cutting "characters" means user-perceived characters (extended grapheme
// clusters), never UTF-16 units or bytes.
qsizetype graphemeCount(const QString &text);
QString graphemePrefix(const QString &text, qsizetype count);
// The last `count` characters (all of the text when it has no more).
QString graphemeSuffix(const QString &text, qsizetype count);

// The text without the spaces and tabs at both ends; every other character (line breaks, other
// white space) stays.
QString trimSpacesAndTabs(const QString &text);
// The same on a view, without a copy: the part of `text` between the spaces and tabs.
QStringView trimSpacesAndTabs(QStringView text);

// The text without horizontal white space at both ends: the tab and every Unicode space
// separator (U+0020, U+00A0, U+3000, ...); line breaks stay. What a composer's text is cut to.
QString trimHorizontalSpace(const QString &text);
// Unicode default lowercasing, independent of the process locale.
QString lower(const QString &text);

// Canonical composition (NFC): the form both sides of a "contains" are brought to.
QString nfc(const QString &text);

// Substring test by canonical equivalence: "é" precomposed and decomposed compare equal, and a
// needle never matches half of a composed character.
bool containsCanonical(const QString &haystack, const QString &needle);

// The shortest decimal text that reads back as the same double, always with a fraction part or
// an exponent ("15.0", "2.5", "1e+16"). Locale-free. Non-finite values give "nan", "inf" or
// "-inf"; callers that write SQL must not pass them (see ZadodeduvDB::escape).
QString formatDouble(double value);

// The value with exactly `decimals` digits after a point, rounded to nearest (printf's "%.1f"
// for one decimal, but locale-free: never "2,0"). Non-finite values give "nan", "inf", "-inf".
QString formatFixed(double value, int decimals);

// A new random UUID in upper case, without braces.
QString newUuid();
// A UUID text in upper case, without braces.
QString upperUuid(const QString &uuid);

// The text of bytes that are valid UTF-8 from start to end, or nothing (a cut or broken
// sequence anywhere, an encoded surrogate, an overlong form).
std::optional<QString> decodeUtf8(QByteArrayView bytes);

// Whether every character is an ASCII hex digit (either case); true for an empty text.
bool isHexDigits(QStringView text);
// The length of the longest prefix of `bytes` that does not end inside a multi-byte
// sequence: up to three trailing bytes of a sequence that the cut left incomplete are
// dropped. Says nothing about the validity of the bytes before them.
qsizetype utf8BoundaryPrefix(QByteArrayView bytes);

// Compiles a pattern written in ICU syntax for PCRE2, with Unicode properties on, so that \s,
// \d and case-insensitive matching see every script. ICU and PCRE2 disagree on what \b
// separates (ICU's word characters include marks and joiners but not ², ②), so every \b outside
// a character class becomes lookarounds over ICU's word-character class.
QRegularExpression icuRegex(const QString &pattern, bool caseInsensitive = false);

// Parses an optional sign followed by one or more ASCII digits and nothing else; nothing when
// the text differs or the value does not fit in 64 bits.
std::optional<qint64> parseStrictInt(QStringView text);

// The whole text as one double, by the rules of the POSIX locale whatever the process locale:
// an optional sign, then decimal digits with an optional point and exponent, a hexadecimal
// floating-point form ("0x1.8p1"), or the words "inf", "infinity", "nan", "nan(...)" in any
// case. Nothing for an empty text, a leading blank, anything left over (trailing blanks
// included), or a value beyond the range of a double (an overflow). A number too small for a
// double gives its nearest value, 0 included.
std::optional<double> parseStrictDouble(QStringView text);

} // namespace zd::text
