#pragma once

#include "tasks/FailureCollector.h"

#include <QString>
#include <QVariantMap>

#include <vector>

namespace zd {

// The products a stage run turned away, sorted by kind (the check that blocked them, or the way
// they failed): per kind a count and its first five texts, for the summary and the metrics.
class FailureKinds {
public:
    struct Kind {
        QString summaryLabel; // " Brand hits: "
        QString firstKey;     // "first_brand_hits"
    };

    static constexpr int kKept = 5;

    explicit FailureKinds(std::vector<Kind> kinds);

    void note(std::size_t kind, const QString &text) { collectors_.at(kind).note(text); }
    qint64 count(std::size_t kind) const { return collectors_.at(kind).totalSeen(); }
    qint64 total() const;

    // For each kind in order that counted any: its label and its kept texts joined with " | ".
    QString summaryParts() const;
    // Each kind's firstKey: its kept texts joined with " || " (the empty text when none).
    void addFirstTexts(QVariantMap &metrics) const;

private:
    std::vector<Kind> kinds_;
    std::vector<FailureCollector> collectors_;
};

} // namespace zd
