#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace zd {

// The text a message bubble shows and the links in it. Plain functions, no widgets.
namespace MessageText {

// The message as shown: its content with white space and line breaks trimmed from both ends,
// or `thinking` (the localised "Thinking...") while nothing else remains.
QString displayContent(const QString &content, const QString &thinking);

// One address found in a text: where it stands (UTF-16 offsets) and where it leads.
struct Link {
    qsizetype start = 0;
    qsizetype length = 0;
    QUrl url;

    bool operator==(const Link &) const = default;
};

// The addresses in `text`, in order: http:// and https:// addresses, addresses that begin
// with "www." (leading to http://), "mailto:" addresses and bare e-mail addresses (leading to
// mailto:). Addresses are ASCII; punctuation that ends a sentence and closing brackets without
// their opening one are left out, as is everything else that could carry markup.
QList<Link> findLinks(const QString &text);

// Whether a clicked link may be opened: http and https addresses with a host, and mailto.
bool isOpenableLink(const QUrl &url);

} // namespace MessageText
} // namespace zd
