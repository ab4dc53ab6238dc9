/*
 * Holds the three request tests the bridge applies: Origin, Host and the bearer token. Each test
 * reads one header and returns a plain yes or no, with no state kept between calls.
 */
#include "bridge/RequestPolicy.h"

#include "bridge/BridgeToken.h"
#include "core/text/Text.h"

namespace zd {

bool RequestPolicy::originAllowed(const HTTPRequest &request)
{
    const std::optional<QString> origin = request.header(QStringLiteral("origin"));
    // "null", the empty string and any http(s) origin all fail the prefix test; only an absent
    // header passes without it.
    return !origin || origin->startsWith(QLatin1StringView("chrome-extension://"));
}

bool RequestPolicy::hostAllowed(const HTTPRequest &request, quint16 port)
{
    const std::optional<QString> host = request.header(QStringLiteral("host"));
    if (!host)
        return false;
    const QString suffix = QLatin1Char(':') + QString::number(port);
    return host->compare(QStringLiteral("127.0.0.1") + suffix, Qt::CaseInsensitive) == 0 ||
           host->compare(QStringLiteral("localhost") + suffix, Qt::CaseInsensitive) == 0;
}

bool RequestPolicy::authorized(const HTTPRequest &request, const QString &token)
{
    const std::optional<QString> header = request.header(QStringLiteral("authorization"));
    static const QLatin1StringView kBearer("Bearer ");
    // The prefix is matched case-sensitively, so "bearer x" fails.
    if (!header || !header->startsWith(kBearer))
        return false;
    // For example, "Bearer  abc\t" leaves " abc\t" after the prefix, which is trimmed to "abc"
    // before the comparison.
    const QStringView presented = text::trimSpacesAndTabs(QStringView(*header).mid(kBearer.size()));
    return BridgeToken::equal(presented.toString(), token);
}

} // namespace zd
