/*
 * Classifies a host string as this machine by its text alone, with no name lookup.
 */
#include "core/net/LoopbackHost.h"

#include <QStringList>

namespace zd {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1"))
        return true;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts[0] != QLatin1String("127"))
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok);
        if (!ok || part.isEmpty() || part.size() > 3 || value > 255)
            return false;
    }
    return true;
}

} // namespace zd
