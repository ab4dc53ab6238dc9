#include "bridge/RequestPolicy.h"

#include "bridge/BridgeToken.h"

namespace zd {

namespace {

QStringView trimSpacesAndTabs(QStringView text)
{
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text = text.mid(1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    return text;
}

} // namespace

bool RequestPolicy::originAllowed(const HTTPRequest &request)
{
    const std::optional<QString> origin = request.header(QStringLiteral("origin"));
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
    if (!header || !header->startsWith(kBearer))
        return false;
    const QStringView presented = trimSpacesAndTabs(QStringView(*header).mid(kBearer.size()));
    return BridgeToken::equal(presented.toString(), token);
}

} // namespace zd
