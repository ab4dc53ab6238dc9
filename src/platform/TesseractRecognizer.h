#pragma once

#include "platform/TextRecognizer.h"

#include <QString>

namespace zd {

// Page-segmentation modes of the engine, by Tesseract's own numbers.
enum class PageSegmentation {
    Auto = 3,         // fully automatic layout analysis, no orientation detection
    SingleColumn = 4, // one column of text of variable sizes
    SingleBlock = 6,  // one uniform block of text
    SparseText = 11,  // as much text as possible, in no particular order
    SparseTextWithOrientation = 12,
};

struct TesseractSettings {
    // The folder of the *.traineddata files; empty: the engine's own default (TESSDATA_PREFIX,
    // else the folder the distribution installs).
    QString dataPath;
    // Simplified Chinese, traditional Chinese and English, joined as the engine expects.
    QString languages = QStringLiteral("chi_sim+chi_tra+eng");
    // Chosen by measuring every candidate on rendered product pictures (bench/text_recognition.cpp,
    // the PageSegmentation runs count the watermark keywords and Chinese characters read back,
    // and those read that are not there). On nine pictures holding 18 keywords and 72 Chinese
    // characters:
    //   Auto (3)            14 keywords, 58 characters, 6 invented
    //   SingleColumn (4)    14 keywords, 58 characters, 6 invented
    //   SingleBlock (6)     13 keywords, 54 characters, 9 invented
    //   SparseText (11, 12) 12 keywords, 52 characters, 4 invented
    // The four keywords nobody found sit on a faint tilted watermark and in 15-pixel small print.
    // The sparse modes lose a white headline on a dark banner entirely, which is exactly what a
    // seller's promotional banner looks like; SingleBlock drops a small-print line and invents
    // characters on the faint watermark. Auto and SingleColumn tie; Auto is taken because it
    // assumes no single column, and detail pictures often set captions side by side.
    PageSegmentation pageSegmentation = PageSegmentation::Auto;
};

// Text recognition over Tesseract 5 with its LSTM engine. Initialising the engine with three
// languages takes far longer than reading one picture, so each thread keeps one initialised
// engine for its lifetime (thread_local) and reuses it for every picture and every recognizer
// with the same data folder and languages; an engine is never shared between threads. A failed
// start is not remembered: the next call tries again, so installing the data mends it.
class TesseractRecognizer final : public TextRecognizer {
public:
    explicit TesseractRecognizer(TesseractSettings settings = {});

    std::optional<QString> startupProblem() const override;
    QStringList recognizeLines(const QImage &image) const override;

    const TesseractSettings &settings() const { return settings_; }

private:
    TesseractSettings settings_;
};

} // namespace zd
