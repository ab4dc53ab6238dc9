#include "listings/common/Utf8Cut.h"

#include <QByteArray>

#include <cassert>

namespace zd {

QString truncateToBytes(const QString &text, qsizetype maxBytes)
{
    assert(maxBytes >= 0);
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= maxBytes)
        return text;
    qsizetype cut = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character at the limit.
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(utf8.constData(), cut).trimmed();
}

} // namespace zd
