/*
 * Keeps one FailureCollector per kind, matched by index to the kinds given at construction. Each
 * collector keeps at most kKept texts but counts every note. total, summaryParts and addFirstTexts
 * all read the collectors in kind order.
 */
#include "sourcing/FailureKinds.h"

namespace zd {

FailureKinds::FailureKinds(std::vector<Kind> kinds)
    : kinds_(std::move(kinds)), collectors_(kinds_.size(), FailureCollector(kKept))
{
}

qint64 FailureKinds::total() const
{
    qint64 sum = 0;
    for (const FailureCollector &collector : collectors_)
        sum += collector.totalSeen();
    return sum;
}

QString FailureKinds::summaryParts() const
{
    QString parts;
    for (std::size_t k = 0; k < kinds_.size(); ++k) {
        if (collectors_[k].hasFailures())
            parts += kinds_[k].summaryLabel + collectors_[k].joined(QStringLiteral(" | "));
    }
    return parts;
}

void FailureKinds::addFirstTexts(QVariantMap &metrics) const
{
    for (std::size_t k = 0; k < kinds_.size(); ++k)
        metrics.insert(kinds_[k].firstKey, collectors_[k].joined(QStringLiteral(" || ")));
}

} // namespace zd
