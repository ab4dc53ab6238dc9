#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace zd::webtext {

// The HTML readers of web_fetch and web_search. Each is a linear scanner that gives exactly what
// a backtracking regular expression engine gives for the pattern named in its comment (lazy
// quantifiers, case-sensitive), so a hostile page costs time in proportion to its length.
// "White space" is Unicode's White_Space (what \s matches, and what trimming white space and
// line breaks removes).

// A page as plain text:
//   1. remove every <script[^>]*>[\s\S]*?</script>, then every <style[^>]*>[\s\S]*?</style>;
//   2. replace every <[^>]+> with a space;
//   3. replace &nbsp; with a space, &amp; with &, &lt; with <, &gt; with > (in this order, each
//      over the whole text);
//   4. turn every run of white space into one space and trim both ends.
QString pageText(QStringView html);

// A fragment of a results page (a title, a snippet) as one line: every <[^>]+> removed, then
// &nbsp; &amp; &lt; &gt; &quot; &#39; &#x27; decoded in this order, white space as above.
QString stripHtml(QStringView html);

// One match of
//   <a[^>]*class="result__a"[^>]*href="([^"]+)"[^>]*>(.*?)</a>[\s\S]*?<a[^>]*class="result__snippet"[^>]*>(.*?)</a>
// ("." matching line breaks): the three groups as they stand in the page.
struct SearchHit {
    QString link;
    QString title;
    QString snippet;

    bool operator==(const SearchHit &) const = default;
};

// The first `max` non-overlapping matches, in page order.
QList<SearchHit> searchHits(QStringView html, qsizetype max);

// A result link: the percent-decoded text after the first "uddg=" up to the first "&" (the cut
// text itself when it holds an invalid percent sequence or no UTF-8); a link without "uddg="
// unchanged.
QString cleanResultLink(const QString &link);

} // namespace zd::webtext
