#include "listings/common/Utf8Cut.h"

#include "core/text/Text.h"

#include <QByteArray>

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

} // namespace zd
