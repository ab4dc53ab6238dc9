/*
 * Turns a raw request head into a method, a path and a map of lower-cased headers, and reads a
 * body whose length the head announces. parse() decodes the head as UTF-8, splits it into CRLF
 * lines and reads the request line and the header lines. contentLength() checks the announced
 * length, and RequestBody::read() either reads exactly that many bytes or refuses the body unread
 * and marks the reader, so the reply's close can linger.
 */
#include "bridge/HTTPRequest.h"

#include "core/text/Text.h"

namespace zd {

std::optional<HTTPRequest> HTTPRequest::parse(const QByteArray &head)
{
    const std::optional<QString> text = text::decodeUtf8(head);
    if (!text)
        return std::nullopt;
    const QStringList lines = text->split(QStringLiteral("\r\n"));
    // split() always gives at least one element, so first() is valid even for an empty head; "GET
    // /x HTTP/1.1" gives three words, while "GET" alone gives one and is refused.
    const QStringList words = lines.first().split(QLatin1Char(' '));
    if (words.size() < 2)
        return std::nullopt;

    HTTPRequest request;
    request.method = words.at(0);
    const QString &target = words.at(1);
    const qsizetype query = target.indexOf(QLatin1Char('?'));
    // "/rpc?id=1" becomes "/rpc"; a target without "?" is kept whole.
    request.path = query < 0 ? target : target.left(query);

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Lines without a colon, such as a trailing empty line, are skipped rather than refused.
        if (colon < 0)
            continue;
        const QString name = text::lower(text::trimSpacesAndTabs(QStringView(line).left(colon)).toString());
        // The split is at the first colon, so "Host: a:8080" keeps "a:8080"; insert() makes a
        // repeated name keep its last value.
        request.headers.insert(name, text::trimSpacesAndTabs(QStringView(line).mid(colon + 1)).toString());
    }
    return request;
}

std::optional<QString> HTTPRequest::header(const QString &lowerCaseName) const
{
    const auto it = headers.constFind(lowerCaseName);
    if (it == headers.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<qint64> HTTPRequest::contentLength() const
{
    const std::optional<QString> value = header(QStringLiteral("content-length"));
    if (!value)
        return std::nullopt;
    const std::optional<qint64> length = text::parseStrictInt(*value);
    // "0" and negative values count as no length, so the body is treated as absent.
    if (!length || *length < 1)
        return std::nullopt;
    return length;
}

RequestBody RequestBody::read(Reader &reader, const HTTPRequest &request, qint64 limit)
{
    const std::optional<qint64> length = request.contentLength();
    if (!length)
        return {};
    // With the default limit of 1000000, an announced 1000001 gives TooLarge and no bytes are
    // consumed.
    if (*length > limit) {
        reader.markRequestBytesUnread();
        return {Status::TooLarge, {}};
    }
    std::optional<QByteArray> bytes = reader.readN(*length);
    // A stream that ends short yields an empty body with status Read.
    if (!bytes)
        return {};
    return {Status::Read, std::move(*bytes)};
}

} // namespace zd
