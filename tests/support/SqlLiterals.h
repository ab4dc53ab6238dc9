#pragma once

#include <QByteArray>
#include <QString>

namespace zd::test {

// A text spelled as the digits of an SQL bit literal (b'...', 0b...), without the zeros in front
// that the server adds back.
inline QString bitDigits(const QByteArray &text)
{
    QString digits;
    for (const char c : text)
        digits += QString::number(uchar(c), 2).rightJustified(8, QLatin1Char('0'));
    while (digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    return digits;
}

} // namespace zd::test
