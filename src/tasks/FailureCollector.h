#pragma once

#include <QString>
#include <QStringList>

namespace zd {

// Counts the failures of one run and keeps the first few texts for the summary.
class FailureCollector {
public:
    explicit FailureCollector(int captureLimit) : captureLimit_(captureLimit) {}

    void note(const QString &text);
    bool hasFailures() const { return totalSeen_ > 0; }
    qint64 totalSeen() const { return totalSeen_; }
    const QStringList &captured() const { return captured_; }

    // " First failures: a | b | c (+n more)": up to three kept texts; n counts the failures
    // beyond all kept texts, not beyond the three shown. Empty when nothing was kept.
    QString summarySuffix() const;
    QString joined(const QString &separator) const { return captured_.join(separator); }

private:
    qint64 totalSeen_ = 0;
    QStringList captured_;
    int captureLimit_;
};

} // namespace zd
