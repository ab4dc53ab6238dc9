#pragma once

#include <QImage>
#include <QStringList>

#include <optional>

namespace zd {

// Reads the text in a picture: the recognised lines, best reading per text line, in the order
// the engine gives them (top to bottom for ordinary layouts). Implementations must be callable
// from any worker thread.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    // Nothing when the engine can run on the calling thread; otherwise why it cannot (missing
    // language data, for instance). Callers ask before a batch, so that a broken engine is
    // reported instead of every picture reading as text-free.
    virtual std::optional<QString> startupProblem() const = 0;

    // The lines found in `image`, trimmed, empty lines left out. A picture the engine cannot
    // read gives an empty list; this never throws.
    virtual QStringList recognizeLines(const QImage &image) const = 0;
};

} // namespace zd
