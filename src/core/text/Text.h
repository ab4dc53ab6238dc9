#pragma once

#include <QString>

#include <optional>

namespace zd::text {

// Counting and cutting "characters" means user-perceived characters (extended grapheme
// clusters), never UTF-16 units or bytes.
qsizetype graphemeCount(const QString &text);
QString graphemePrefix(const QString &text, qsizetype count);
// The last `count` characters (all of the text when it has no more).
QString graphemeSuffix(const QString &text, qsizetype count);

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

// A new random UUID in upper case, without braces.
QString newUuid();
// A UUID text in upper case, without braces.
QString upperUuid(const QString &uuid);

// Parses an optional sign followed by one or more ASCII digits and nothing else; nothing when
// the text differs or the value does not fit in 64 bits.
std::optional<qint64> parseStrictInt(QStringView text);

} // namespace zd::text
