// The HTML scanners of the web tools, against the regular expressions they stand for.
#include "agent/WebText.h"
#include "support/TestPrinters.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

namespace zd::webtext {

// Lets gtest print a SearchHit in failure messages as link | title | snippet. It sits in
// SearchHit's namespace so gtest finds it by argument-dependent lookup.
void PrintTo(const SearchHit &hit, std::ostream *os)
{
    *os << '{' << hit.link.toStdString() << " | " << hit.title.toStdString() << " | " << hit.snippet.toStdString()
        << '}';
}

} // namespace zd::webtext

namespace zd {
namespace {

using webtext::SearchHit;

// The conversions as a regular expression engine does them.
QString referencePage(QString html)
{
    static const QRegularExpression script(QStringLiteral(R"(<script[^>]*>[\s\S]*?</script>)"));
    static const QRegularExpression style(QStringLiteral(R"(<style[^>]*>[\s\S]*?</style>)"));
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    static const QRegularExpression space(QStringLiteral(R"(\s+)"), QRegularExpression::UseUnicodePropertiesOption);
    // Order matters. Scripts and styles are removed with their contents before other tags become a
    // space, so "<script>x</script>" leaves nothing rather than " x ". The lazy [\s\S]*? stops at
    // the first closing tag, and an unclosed "<script>" is caught only by the tag rule.
    html.replace(script, QString()).replace(style, QString()).replace(tag, QStringLiteral(" "));
    // &amp; is decoded before &lt; and &gt;, so "&amp;lt;" becomes "&lt;" and then "<". The
    // example row "a&amp;lt;b" giving "a<b" relies on this.
    html.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    // UseUnicodePropertiesOption makes \s also match the no-break and ideographic spaces in the
    // fuzz tokens. Runs of them collapse to one space like ASCII whitespace.
    return html.replace(space, QStringLiteral(" ")).trimmed();
}

QString referenceStrip(QString html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    static const QRegularExpression space(QStringLiteral(R"(\s+)"), QRegularExpression::UseUnicodePropertiesOption);
    // Unlike referencePage, tags are removed without leaving a space and script and style bodies
    // are kept. It also decodes &quot;, &#39; and &#x27;.
    html.replace(tag, QString());
    html.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
        .replace(QStringLiteral("&#x27;"), QStringLiteral("'"));
    return html.replace(space, QStringLiteral(" ")).trimmed();
}

QList<SearchHit> referenceHits(const QString &html)
{
    // The class must come before href in the result link. The greedy [^>]* before href lets a
    // later href be captured when an earlier one cannot complete the match. [^"]+ refuses empty
    // links but can run past a '>'. The lazy gap reaches the nearest following snippet link, and
    // globalMatch resumes after each whole match.
    static const QRegularExpression result(
        QStringLiteral(R"re(<a[^>]*class="result__a"[^>]*href="([^"]+)"[^>]*>(.*?)</a>[\s\S]*?)re"
                       R"re(<a[^>]*class="result__snippet"[^>]*>(.*?)</a>)re"),
        QRegularExpression::DotMatchesEverythingOption);
    QList<SearchHit> hits;
    for (auto it = result.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        hits.append({match.captured(1), match.captured(2), match.captured(3)});
    }
    return hits;
}

// Concatenates between 0 and maxTokens tokens, each picked uniformly. tokens must be non-empty,
// since the pick range ends at size() - 1.
QString soup(std::mt19937 &random, const QStringList &tokens, int maxTokens)
{
    QString out;
    const int count = std::uniform_int_distribution<int>(0, maxTokens)(random);
    std::uniform_int_distribution<qsizetype> pick(0, tokens.size() - 1);
    for (int i = 0; i < count; ++i)
        out += tokens.at(pick(random));
    return out;
}

TEST(WebText, PageConversionMatchesTheExpressions)
{
    // The tokens mix tag fragments, an uppercase <SCRIPT>, entities, the double-encoded "&amp;lt;"
    // and non-ASCII whitespace. This makes partial and unclosed constructs common.
    const QStringList tokens{"<script", "<script>", "</script>", "<style>",  "</style>", "<",        ">",
                             "<b>",     "</b>",     "<>",        "a",        "xy",       " ",        "\n",
                             "\t",      "&amp;",    "&lt;",      "&gt;",     "&nbsp;",   "&amp;lt;", "&",
                             "\u00a0",  "é",        "😀",         "<SCRIPT>", "\u3000"};
    // The fixed seed makes every run produce the same 4000 inputs, so a failure reproduces. ASSERT
    // stops at the first mismatch and prints its input.
    std::mt19937 random(20240611);
    for (int i = 0; i < 4000; ++i) {
        const QString html = soup(random, tokens, 30);
        ASSERT_EQ(webtext::pageText(html), referencePage(html)) << html.toStdString();
        ASSERT_EQ(webtext::stripHtml(html), referenceStrip(html)) << html.toStdString();
    }
}

TEST(WebText, SearchHitsMatchTheExpression)
{
    // Whole results, their parts and broken variants (attributes out of order, empty and
    // repeated links, a link running past the tag's ">"), so matches, near misses and overlaps
    // are all common.
    const QStringList tokens{R"(<a class="result__a" href="L">T</a>)",
                             R"(<a class="result__snippet">S</a>)",
                             R"(<a rel="x" class="result__snippet" id="s">)",
                             R"(<a href="L" class="result__a">)",
                             R"(<a class="result__a" href="L>M" x>)",
                             R"(<a class="result__a" href="" href="K">)",
                             R"(<a class="result__a" href="P" data-href="">)",
                             R"(<a class="result__a" href="Q" href="R>S">)",
                             R"(<a class="result__a")",
                             R"(<a class="result__snippet")",
                             R"( href="V")",
                             "<a",
                             "</a>",
                             ">",
                             "\"",
                             " ",
                             "\n",
                             "T",
                             "<b>x</b>"};
    std::mt19937 random(7);
    int withHits = 0;
    int withSeveral = 0;
    for (int i = 0; i < 30000; ++i) {
        const QString html = soup(random, tokens, 16);
        const QList<SearchHit> expected = referenceHits(html);
        // An input holds at most 16 tokens, each opening at most one result link, so the limit of
        // 1000 never shortens the list.
        ASSERT_EQ(webtext::searchHits(html, 1000), expected) << html.toStdString();
        withHits += expected.isEmpty() ? 0 : 1;
        withSeveral += expected.size() > 1 ? 1 : 0;
    }
    // The soup does reach the interesting cases.
    EXPECT_GT(withHits, 1000);
    EXPECT_GT(withSeveral, 50);
}

TEST(WebText, ExamplesOfTheConversions)
{
    // The rows show where the two conversions differ. pageText drops script and style bodies and
    // leaves a space where a tag was; stripHtml keeps the bodies, joins text across tags, and
    // alone decodes the quote entities. Neither treats "<>" or an unclosed "<b" as a tag.
    const struct {
        const char *html;
        const char *page;
        const char *strip;
    } cases[] = {
        {"a&amp;lt;b", "a<b", "a<b"},
        {"<b>Foo &amp; Bar</b>", "Foo & Bar", "Foo & Bar"},
        {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>", "<b>bold</b>"},
        {"<script>var a = 1;</script>", "", "var a = 1;"},
        {"x<script>never closed", "x never closed", "xnever closed"},
        {"<style type=\"t\">p{}</style>  Hi\n\n there ", "Hi there", "p{} Hi there"},
        {"1<>2", "1<>2", "1<>2"},
        {"a<b", "a<b", "a<b"},
        {"&quot;q&#39;&#x27;", "&quot;q&#39;&#x27;", "\"q''"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(webtext::pageText(QString::fromUtf8(c.html)), QString::fromUtf8(c.page)) << c.html;
        EXPECT_EQ(webtext::stripHtml(QString::fromUtf8(c.html)), QString::fromUtf8(c.strip)) << c.html;
    }
}

TEST(WebText, ResultLinks)
{
    // The uddg parameter is percent-decoded as UTF-8 and anything after its '&' is dropped. A bad
    // hex pair, a truncated UTF-8 sequence or an incomplete escape yields the raw uddg value
    // instead. A link without uddg passes unchanged.
    const struct {
        const char *link;
        const char *clean;
    } cases[] = {
        {"//duckduckgo.com/l/?uddg=https%3A%2F%2Fshop.example%2Flamp%3Fid%3D1&rut=abc",
         "https://shop.example/lamp?id=1"},
        {"//duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.com%2F%E7%81%AF", "https://example.com/灯"},
        {"//duckduckgo.com/l/?uddg=https%3A%2F%2Fbad%ZZ&rut=1", "https%3A%2F%2Fbad%ZZ"},
        {"/l/?uddg=half%E7%81&x", "half%E7%81"},
        {"/l/?uddg=end%4", "end%4"},
        {"https://plain.example/a?b=c", "https://plain.example/a?b=c"},
        {"//no-scheme.example/page", "//no-scheme.example/page"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(webtext::cleanResultLink(QString::fromUtf8(c.link)), QString::fromUtf8(c.clean)) << c.link;
}

} // namespace
} // namespace zd
