#include "agent/WebText.h"

#include "core/text/Text.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace zd::webtext {

namespace {

// Every <open[^>]*>[\s\S]*?close block removed. When the first opening left has no ">" or no
// closing text after it, no later one has either: the scan ends there.
QString removeBlocks(QStringView text, QStringView open, QStringView close)
{
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    while (true) {
        const qsizetype start = text.indexOf(open, copied);
        if (start < 0)
            break;
        const qsizetype tagEnd = text.indexOf(QLatin1Char('>'), start + open.size());
        if (tagEnd < 0)
            break;
        const qsizetype closing = text.indexOf(close, tagEnd + 1);
        if (closing < 0)
            break;
        out += text.mid(copied, start - copied);
        copied = closing + close.size();
    }
    out += text.mid(copied);
    return out;
}

// Every <[^>]+> replaced. "<>" is no tag; a "<" with no ">" after it ends the scan.
QString replaceTags(QStringView text, QStringView replacement)
{
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(QLatin1Char('<'), from);
        if (open < 0 || open + 1 >= text.size())
            break;
        if (text[open + 1] == QLatin1Char('>')) {
            from = open + 1;
            continue;
        }
        const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            break;
        out += text.mid(copied, open - copied);
        out += replacement;
        copied = from = close + 1;
    }
    out += text.mid(copied);
    return out;
}

struct Entity {
    const char16_t *encoded;
    const char16_t *decoded;
};

QString decodeEntities(QString text, std::initializer_list<Entity> entities)
{
    for (const Entity &entity : entities)
        text.replace(QString::fromUtf16(entity.encoded), QString::fromUtf16(entity.decoded));
    return text;
}

// Runs of white space as one space, none at either end.
QString collapseWhiteSpace(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool gap = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            gap = !out.isEmpty();
            continue;
        }
        if (gap)
            out += QLatin1Char(' ');
        gap = false;
        out += c;
    }
    return out;
}

// The sorted start positions of a needle in the text.
class Positions {
public:
    Positions(QStringView text, QStringView needle)
    {
        for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1))
            at_.push_back(at);
    }

    qsizetype size() const { return qsizetype(at_.size()); }
    qsizetype operator[](qsizetype index) const { return at_[std::size_t(index)]; }
    // The index of the first position at or after `from`; size() when there is none.
    qsizetype firstIndexFrom(qsizetype from) const
    {
        return std::lower_bound(at_.begin(), at_.end(), from) - at_.begin();
    }
    // The first position at or after `from`, or -1.
    qsizetype firstFrom(qsizetype from) const
    {
        const qsizetype index = firstIndexFrom(from);
        return index < size() ? at_[std::size_t(index)] : -1;
    }
    // The index of the last position at or before `at`, or -1.
    qsizetype lastIndexUpTo(qsizetype at) const
    {
        return (std::upper_bound(at_.begin(), at_.end(), at) - at_.begin()) - 1;
    }

private:
    std::vector<qsizetype> at_;
};

constexpr QStringView kAnchor = u"<a";
constexpr QStringView kEnd = u"</a>";
constexpr QStringView kResultClass = u"class=\"result__a\"";
constexpr QStringView kSnippetClass = u"class=\"result__snippet\"";
constexpr QStringView kHref = u"href=\"";

// The search pattern's parts, answered from the positions of their fixed texts. Within one
// opening tag (from "<a" to the first ">") a [^>]* can only stop at fixed texts that lie wholly
// inside the tag, so each part reduces to a lookup; only the link's [^"]+ may run past the
// tag's ">".
class HitScanner {
public:
    explicit HitScanner(QStringView text)
        : text_(text), anchors_(text, kAnchor), closes_(text, u">"), quotes_(text, u"\""), ends_(text, kEnd),
          resultClasses_(text, kResultClass), hrefs_(text, kHref)
    {
        // The latest href=" at or before each one whose value is not empty.
        filledBefore_.resize(std::size_t(hrefs_.size()));
        qsizetype latest = -1;
        for (qsizetype i = 0; i < hrefs_.size(); ++i) {
            const qsizetype value = hrefs_[i] + kHref.size();
            if (value < text.size() && text[value] != QLatin1Char('"'))
                latest = i;
            filledBefore_[std::size_t(i)] = latest;
        }
        // Every place where <a[^>]*class="result__snippet"[^>]*>(.*?)</a> matches.
        const Positions snippetClasses(text, kSnippetClass);
        for (qsizetype i = 0; i < anchors_.size(); ++i) {
            const qsizetype at = anchors_[i];
            const qsizetype tagEnd = closes_.firstFrom(at + kAnchor.size());
            if (tagEnd < 0)
                break;
            const qsizetype klass = snippetClasses.firstFrom(at + kAnchor.size());
            if (klass < 0 || klass + kSnippetClass.size() > tagEnd)
                continue;
            const qsizetype end = ends_.firstFrom(tagEnd + 1);
            if (end >= 0)
                snippets_.push_back({at, tagEnd, end});
        }
    }

    QList<SearchHit> hits(qsizetype max) const
    {
        QList<SearchHit> out;
        qsizetype index = 0;
        while (out.size() < max && index < anchors_.size()) {
            qsizetype matchEnd = -1;
            if (std::optional<SearchHit> hit = matchAt(anchors_[index], matchEnd)) {
                out.append(std::move(*hit));
                index = anchors_.firstIndexFrom(matchEnd);
            } else {
                ++index;
            }
        }
        return out;
    }

private:
    struct Snippet {
        qsizetype anchor; // "<a"
        qsizetype tagEnd; // its ">"
        qsizetype end;    // the "</a>" after it
    };

    // The match that starts at `at`, if any. The engine tries the latest class="result__a" and
    // the latest href=" first; only what follows the tag (title, gap, snippet) can fail, and it
    // fails alike for every tag end at or after one where it failed.
    std::optional<SearchHit> matchAt(qsizetype at, qsizetype &matchEnd) const
    {
        const qsizetype tagEnd = closes_.firstFrom(at + kAnchor.size());
        if (tagEnd < 0)
            return std::nullopt;
        const qsizetype klass = resultClasses_.firstFrom(at + kAnchor.size());
        if (klass < 0 || klass + kResultClass.size() > tagEnd)
            return std::nullopt;
        const qsizetype lastHref = hrefs_.lastIndexUpTo(tagEnd - kHref.size());
        if (lastHref < 0 || hrefs_[lastHref] < klass + kResultClass.size())
            return std::nullopt;

        // The latest href=": its value may run past the tag's ">", ending the tag later.
        const qsizetype value = hrefs_[lastHref] + kHref.size();
        const qsizetype quote = quotes_.firstFrom(value);
        if (quote > value) {
            const qsizetype end = closes_.firstFrom(quote + 1);
            if (end >= 0) {
                if (auto hit = rest(value, quote, end, matchEnd))
                    return hit;
                if (end == tagEnd)
                    return std::nullopt;
            }
        }
        // An earlier href=" with a value: that value ends at a quote inside the tag.
        const qsizetype earlier = lastHref > 0 ? filledBefore_[std::size_t(lastHref - 1)] : -1;
        if (earlier < 0 || hrefs_[earlier] < klass + kResultClass.size())
            return std::nullopt;
        const qsizetype earlierValue = hrefs_[earlier] + kHref.size();
        return rest(earlierValue, quotes_.firstFrom(earlierValue), tagEnd, matchEnd);
    }

    // The title after the tag that ends at `tagEnd`, then the first snippet after it.
    std::optional<SearchHit> rest(qsizetype value, qsizetype quote, qsizetype tagEnd, qsizetype &matchEnd) const
    {
        const qsizetype titleEnd = ends_.firstFrom(tagEnd + 1);
        if (titleEnd < 0)
            return std::nullopt;
        const auto snippet = std::lower_bound(snippets_.begin(), snippets_.end(), titleEnd + kEnd.size(),
                                              [](const Snippet &s, qsizetype from) { return s.anchor < from; });
        if (snippet == snippets_.end())
            return std::nullopt;
        matchEnd = snippet->end + kEnd.size();
        return SearchHit{text_.mid(value, quote - value).toString(),
                         text_.mid(tagEnd + 1, titleEnd - tagEnd - 1).toString(),
                         text_.mid(snippet->tagEnd + 1, snippet->end - snippet->tagEnd - 1).toString()};
    }

    QStringView text_;
    Positions anchors_;
    Positions closes_;
    Positions quotes_;
    Positions ends_;
    Positions resultClasses_;
    Positions hrefs_;
    std::vector<qsizetype> filledBefore_;
    std::vector<Snippet> snippets_;
};

// Percent-decoded text, or nothing for a "%" without two hex digits or bytes that are no UTF-8.
std::optional<QString> percentDecoded(QStringView text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%') {
            out += bytes[i];
            continue;
        }
        if (i + 2 >= bytes.size() || !std::isxdigit(static_cast<unsigned char>(bytes[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(bytes[i + 2])))
            return std::nullopt;
        out += char(QByteArray::fromHex(bytes.mid(i + 1, 2)).at(0));
        i += 2;
    }
    return text::decodeUtf8(out);
}

} // namespace

QString pageText(QStringView html)
{
    const QString withoutScripts = removeBlocks(html, u"<script", u"</script>");
    const QString withoutStyles = removeBlocks(withoutScripts, u"<style", u"</style>");
    return collapseWhiteSpace(decodeEntities(replaceTags(withoutStyles, u" "),
                                             {{u"&nbsp;", u" "}, {u"&amp;", u"&"}, {u"&lt;", u"<"}, {u"&gt;", u">"}}));
}

QString stripHtml(QStringView html)
{
    return collapseWhiteSpace(decodeEntities(replaceTags(html, u""), {{u"&nbsp;", u" "},
                                                                      {u"&amp;", u"&"},
                                                                      {u"&lt;", u"<"},
                                                                      {u"&gt;", u">"},
                                                                      {u"&quot;", u"\""},
                                                                      {u"&#39;", u"'"},
                                                                      {u"&#x27;", u"'"}}));
}

QList<SearchHit> searchHits(QStringView html, qsizetype max)
{
    if (max <= 0)
        return {};
    return HitScanner(html).hits(max);
}

QString cleanResultLink(const QString &link)
{
    const qsizetype marker = link.indexOf(QLatin1String("uddg="));
    if (marker < 0)
        return link;
    QStringView encoded = QStringView(link).mid(marker + 5);
    if (const qsizetype amp = encoded.indexOf(QLatin1Char('&')); amp >= 0)
        encoded = encoded.left(amp);
    return percentDecoded(encoded).value_or(encoded.toString());
}

} // namespace zd::webtext
