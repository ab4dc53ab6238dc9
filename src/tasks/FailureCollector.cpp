/*
 * Counts every noted failure but keeps only the earliest texts, up to captureLimit_, which
 * summarySuffix turns into the tail of a run summary.
 */
#include "tasks/FailureCollector.h"

namespace zd {

void FailureCollector::note(const QString &text)
{
    ++totalSeen_;
    // A limit of zero or below keeps no text, so summarySuffix stays empty even when failures were
    // counted.
    if (captured_.size() < captureLimit_)
        captured_.append(text);
}

QString FailureCollector::summarySuffix() const
{
    if (captured_.isEmpty())
        return QString();
    QString out = QStringLiteral(" First failures: ") + captured_.mid(0, 3).join(QStringLiteral(" | "));
    if (totalSeen_ > captured_.size())
        out += QStringLiteral(" (+") + QString::number(totalSeen_ - captured_.size()) + QStringLiteral(" more)");
    return out;
}

} // namespace zd
