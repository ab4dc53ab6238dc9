#pragma once

// For the generator tests that run over more products than one batch: every text of product i
// names "P<100000+i>", so the file of a run is the file of product 1 alone with each product's
// line repeated, its own name in place of "P100001" (or "p100001" where a text is lowered).

#include <QByteArray>

namespace zd::test {

// `alone` is the whole file product 1 gives, its last line that product's; products numbered
// 1..count, those whose number divides by `leftOut` missing from the file. `listed` counts the
// others.
inline QByteArray fileOfMany(const QByteArray &alone, int count, int leftOut, qint64 &listed)
{
    const qsizetype lastLine = alone.lastIndexOf('\n', alone.size() - 2) + 1;
    const QByteArray line = alone.mid(lastLine);
    QByteArray file = alone.left(lastLine);
    listed = 0;
    for (int i = 1; i <= count; ++i) {
        if (i % leftOut == 0)
            continue;
        const QByteArray name = QByteArray::number(100000 + i);
        file += QByteArray(line).replace("P100001", "P" + name).replace("p100001", "p" + name);
        ++listed;
    }
    return file;
}

} // namespace zd::test
