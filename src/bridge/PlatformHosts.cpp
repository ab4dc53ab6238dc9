/*
 * Builds https URLs from the host constants. It also reads the AliExpress store channel id from
 * the settings, using the default unless the trimmed setting is all ASCII digits.
 */
#include "bridge/PlatformHosts.h"

#include "core/UserDefaults.h"

#include <algorithm>

namespace zd {

QString PlatformHosts::https(const char *host, const QString &pathAndQuery)
{
    return QStringLiteral("https://") + QLatin1String(host) + pathAndQuery;
}

QString PlatformHosts::aeStoreChannelId()
{
    const QString value =
        UserDefaults::standard().string(QLatin1String(kAEStoreChannelIdSetting)).value_or(QString()).trimmed();
    // The emptiness test is needed because all_of holds on an empty range.
    const bool digits = !value.isEmpty() && std::all_of(value.begin(), value.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    return digits ? value : QString::fromLatin1(kDefaultAEStoreChannelId);
}

} // namespace zd
