#pragma once

// Stands in for the text-recognition engine in the image-stage tests: what it "reads" depends
// only on the picture's width, so a test serves pictures of chosen widths.

#include "platform/TextRecognizer.h"

#include <QImage>
#include <QStringList>

#include <atomic>
#include <map>
#include <optional>

namespace zd::test {

class FakeRecognizer : public TextRecognizer {
public:
    std::map<int, QStringList> linesByWidth;
    std::optional<QString> problem;
    mutable std::atomic<int> startupChecks{0};
    mutable std::atomic<int> pictures{0};

    std::optional<QString> startupProblem() const override
    {
        ++startupChecks;
        return problem;
    }
    QStringList recognizeLines(const QImage &image) const override
    {
        ++pictures;
        auto it = linesByWidth.find(image.width());
        return it == linesByWidth.end() ? QStringList() : it->second;
    }
};

} // namespace zd::test
