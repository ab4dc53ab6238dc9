/*
 * Counts grapheme clusters as the text grows. Each append segments again from the start of the
 * last cluster, because new text can extend it, and adds the clusters it finds minus that one. A
 * cut rebuilds the text as the marker plus the kept suffix and counts it in full.
 */
#include "selfhosted/BoundedLog.h"

#include "core/text/Text.h"

#include <QTextBoundaryFinder>

namespace zd {

namespace {

// The characters of `text` from `from` on: their number, and where the last one begins.
struct Segments {
    qsizetype count = 0;
    qsizetype lastStart = 0;
};

Segments segment(const QString &text, qsizetype from)
{
    Segments out;
    out.lastStart = from;
    if (from >= text.size())
        return out;
    const QStringView tail = QStringView(text).mid(from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, tail.data(), tail.size());
    qsizetype previous = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        ++out.count;
        out.lastStart = from + previous;
        previous = next;
    }
    return out;
}

} // namespace

BoundedLog::BoundedLog(qsizetype limit, qsizetype keep, QString marker)
    : limit_(limit), keep_(keep), marker_(std::move(marker))
{
}

qsizetype BoundedLog::graphemeCount() const
{
    // Example: after "ab", countBeforeLast_ is 1, so the count is 1 + 1 = 2.
    return text_.isEmpty() ? 0 : countBeforeLast_ + 1;
}

void BoundedLog::reset(const QString &text)
{
    text_ = text;
    recount();
}

void BoundedLog::recount()
{
    const Segments all = segment(text_, 0);
    countBeforeLast_ = all.count > 0 ? all.count - 1 : 0;
    lastStart_ = all.lastStart;
}

qsizetype BoundedLog::append(const QString &text)
{
    if (text.isEmpty())
        return 0;
    text_ += text;
    const Segments tail = segment(text_, lastStart_);
    // tail.count includes the old last cluster again, hence the minus one. Example: the log "a"
    // plus "bc" gives a tail of 3, countBeforeLast_ 0 + 2, and lastStart_ at "c".
    countBeforeLast_ += tail.count - 1;
    lastStart_ = tail.lastStart;
    if (graphemeCount() <= limit_)
        return 0;

    const QString kept = text::graphemeSuffix(text_, keep_);
    // Counts the UTF-16 units dropped, including any earlier marker, not clusters.
    const qsizetype cut = text_.size() - kept.size();
    text_ = marker_ + kept;
    recount();
    return cut;
}

} // namespace zd
