#pragma once

#include <QString>

namespace zd {

// A growing text kept within a number of user-perceived characters (grapheme clusters): when an
// append takes it past `limit`, it becomes `marker` followed by its last `keep` characters. A
// later cut takes the earlier marker away with the old text, so at most one marker stands at
// the start.
//
// The count runs along with the appends: each append segments only the text's last character
// and the new text, never the whole log, so feeding it costs what the new text costs (plus one
// segmentation of the log per cut, at least `limit - keep` characters apart).
class BoundedLog {
public:
    BoundedLog(qsizetype limit, qsizetype keep, QString marker);

    // Appends `text` and cuts when needed. Returns the number of UTF-16 units of the text as it
    // stood after the append that the cut replaced by the marker, 0 when nothing was cut.
    qsizetype append(const QString &text);
    // Replaces the whole text (no cut).
    void reset(const QString &text = QString());

    const QString &text() const { return text_; }
    qsizetype graphemeCount() const;

private:
    void recount();

    qsizetype limit_;
    qsizetype keep_;
    QString marker_;
    QString text_;
    // Characters before `lastStart_`, where the last character begins: an append can still
    // extend that one (a combining mark, the second half of a flag), not the ones before it.
    qsizetype countBeforeLast_ = 0;
    qsizetype lastStart_ = 0;
};

} // namespace zd
