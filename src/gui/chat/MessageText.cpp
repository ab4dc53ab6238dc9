#include "gui/chat/MessageText.h"

#include <QRegularExpression>

namespace zd::MessageText {

QString displayContent(const QString &content, const QString &thinking)
{
    const QString trimmed = content.trimmed();
    return trimmed.isEmpty() ? thinking : trimmed;
}

namespace {

// The characters an address may hold (RFC 3986's unreserved, reserved and "%").
#define ZD_URL_CHARS "[A-Za-z0-9\\-._~:/?#\\[\\]@!$&'()*+,;=%]"

const QRegularExpression &linkPattern()
{
    // The static pattern is compiled once; its lookbehind keeps a match from starting inside a
    // word or address, so "awww.b.com" gives no www match.
    static const QRegularExpression pattern(
        QStringLiteral("(?<![A-Za-z0-9_@.%+\\-])(?:"
                       "(?<scheme>(?:https?://|mailto:)" ZD_URL_CHARS "+)"
                       "|(?<www>www\\.[A-Za-z0-9\\-]+\\." ZD_URL_CHARS "*)"
                       "|(?<email>[A-Za-z0-9._%+\\-]+@[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)*\\.[A-Za-z]{2,})"
                       ")"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

#undef ZD_URL_CHARS

// How much of a found address to keep: sentence punctuation at its end goes, and so does a
// closing bracket whose opening one is not inside the address.
qsizetype keptLength(QStringView found)
{
    qsizetype n = found.size();
    for (;;) {
        if (n == 0)
            return 0;
        const QChar last = found[n - 1];
        // Trimming repeats from the end: "example.com)." loses the "." and then the unmatched ")",
        // while "wiki/Foo_(bar)" keeps its balanced ")".
        if (QStringView(u".,;:!?'*").contains(last)) {
            --n;
            continue;
        }
        const auto unbalanced = [&](QChar open, QChar close) {
            return last == close && found.first(n).count(open) < found.first(n).count(close);
        };
        if (unbalanced(u'(', u')') || unbalanced(u'[', u']')) {
            --n;
            continue;
        }
        return n;
    }
}

} // namespace

QList<Link> findLinks(const QString &text)
{
    QList<Link> links;
    QRegularExpressionMatchIterator it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype start = match.capturedStart();
        const qsizetype length = keptLength(match.capturedView());
        const QString found = text.mid(start, length);
        QString address = found;
        if (match.capturedLength(QStringLiteral("www")) > 0)
            address = QStringLiteral("http://") + found;
        else if (match.capturedLength(QStringLiteral("email")) > 0)
            address = QStringLiteral("mailto:") + found;
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || !isOpenableLink(url))
            continue;
        // start and length index the original text, which render slices around the link.
        links.append(Link{start, length, url});
    }
    return links;
}

bool isOpenableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("mailto") && !url.path().isEmpty();
}

} // namespace zd::MessageText
