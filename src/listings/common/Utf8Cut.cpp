#include "listings/common/Utf8Cut.h"

#include "core/text/Text.h"

#include <QByteArray>
#include <QTextBoundaryFinder>

#include <cassert>

namespace zd {

QString truncateToBytes(const QString &text, qsizetype maxBytes)
{
    assert(maxBytes >= 0);
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= maxBytes)
        return text;
    const QByteArrayView kept = QByteArrayView(utf8).first(maxBytes);
    return QString::fromUtf8(kept.first(text::utf8BoundaryPrefix(kept))).trimmed();
}

QString truncateGraphemesToBytes(const QString &text, qsizetype maxBytes)
{
    assert(maxBytes >= 0);
    // No UTF-16 unit takes more than three UTF-8 bytes, so a short text fits without counting;
    // otherwise count the bytes up to each character boundary.
    if (text.size() * 3 <= maxBytes || text.toUtf8().size() <= maxBytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype bytes = 0;
    for (qsizetype start = 0, end; (end = finder.toNextBoundary()) != -1; start = end) {
        bytes += QStringView(text).sliced(start, end - start).toUtf8().size();
        if (bytes > maxBytes)
            break;
        kept = end;
    }
    return text.first(kept);
}

} // namespace zd
