#include "platform/TesseractRecognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zd {

namespace {

// The engine keeps coordinates in 16 bits and refuses larger pictures; such pictures (very long
// detail strips) are scaled down to fit instead of going unread.
constexpr int kMaxSide = 32000;

struct Engine {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    QString dataPath;
    QString languages;

    ~Engine()
    {
        if (api)
            api->End();
    }
};

// One initialised engine per thread, built on first use and kept until the thread ends.
thread_local Engine t_engine;

// The distribution builds the engine with OpenMP, and every line it reads starts teams of four
// threads that spin while they wait. With one engine per worker thread that oversubscribes the
// machine: under load a picture took seconds instead of tens of milliseconds (see
// bench/text_recognition.cpp). Parallelism comes from our threads, so the engine's thread makes
// its parallel regions single-threaded (the setting belongs to the calling thread). Looked up at
// run time, because an engine built without OpenMP does not bring the runtime along.
void keepEngineOnOneThread()
{
    using SetMaxActiveLevels = void (*)(int);
    static const auto setMaxActiveLevels =
        reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    thread_local bool done = false;
    if (setMaxActiveLevels && !done)
        setMaxActiveLevels(0);
    done = true;
}

QString dataFolderName(const QString &dataPath)
{
    return dataPath.isEmpty() ? QStringLiteral("the default data folder") : dataPath;
}

// Starts (or reuses) the calling thread's engine for these settings. Returns the engine, or
// nothing with `problem` set.
tesseract::TessBaseAPI *engineFor(const TesseractSettings &settings, QString *problem)
{
    if (t_engine.api && t_engine.dataPath == settings.dataPath && t_engine.languages == settings.languages)
        return t_engine.api.get();

    if (t_engine.api) {
        t_engine.api->End();
        t_engine.api.reset();
    }
    keepEngineOnOneThread();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray path = settings.dataPath.toUtf8();
    const QByteArray languages = settings.languages.toUtf8();
    if (api->Init(path.isEmpty() ? nullptr : path.constData(), languages.constData(), tesseract::OEM_LSTM_ONLY) != 0) {
        *problem = QStringLiteral("the text recognition engine could not load its language data (") +
                   settings.languages + QStringLiteral(") from ") + dataFolderName(settings.dataPath);
        api->End();
        return nullptr;
    }
    // Init succeeds as soon as the first language loads and only logs the others it misses; a
    // missing Chinese model would then read every Chinese picture as text-free.
    std::vector<std::string> loaded;
    api->GetLoadedLanguagesAsVector(&loaded);
    QStringList missing;
    for (const QString &wanted : settings.languages.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        if (std::find(loaded.begin(), loaded.end(), wanted.toStdString()) == loaded.end())
            missing.append(wanted);
    }
    if (!missing.isEmpty()) {
        *problem = QStringLiteral("the text recognition engine has no language data for ") +
                   missing.join(QStringLiteral(", ")) + QStringLiteral(" in ") + dataFolderName(settings.dataPath);
        api->End();
        return nullptr;
    }
    // The engine's progress notes ("Estimating resolution as ...") are of no use to anyone.
    api->SetVariable("debug_file", "/dev/null");
    t_engine.api = std::move(api);
    t_engine.dataPath = settings.dataPath;
    t_engine.languages = settings.languages;
    return t_engine.api.get();
}

// 24-bit colour: the engine thresholds colour pictures better than our own grey conversion
// (coloured captions on tinted backgrounds lost strokes in grey). Transparent parts are laid on
// white, as a viewer shows them, rather than read as black.
QImage colourForRecognition(const QImage &image)
{
    QImage source = image;
    if (source.width() > kMaxSide || source.height() > kMaxSide)
        source = source.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!source.hasAlphaChannel())
        return source.convertToFormat(QImage::Format_RGB888);

    const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
    QImage out(argb.size(), QImage::Format_RGB888);
    auto over = [](int channel, int alpha) {
        return static_cast<uchar>((channel * alpha + 255 * (255 - alpha)) / 255);
    };
    for (int y = 0; y < argb.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        uchar *rgb = out.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const int alpha = qAlpha(in[x]);
            rgb[3 * x] = over(qRed(in[x]), alpha);
            rgb[3 * x + 1] = over(qGreen(in[x]), alpha);
            rgb[3 * x + 2] = over(qBlue(in[x]), alpha);
        }
    }
    return out;
}

} // namespace

TesseractRecognizer::TesseractRecognizer(TesseractSettings settings) : settings_(std::move(settings)) {}

std::optional<QString> TesseractRecognizer::startupProblem() const
{
    QString problem;
    if (engineFor(settings_, &problem))
        return std::nullopt;
    return problem;
}

QStringList TesseractRecognizer::recognizeLines(const QImage &image) const
{
    QString problem;
    tesseract::TessBaseAPI *api = engineFor(settings_, &problem);
    // The engine needs a few pixels each way to scale a line at all.
    if (!api || image.isNull() || image.width() < 3 || image.height() < 3)
        return {};

    const QImage rgb = colourForRecognition(image);
    api->SetPageSegMode(static_cast<tesseract::PageSegMode>(settings_.pageSegmentation));
    api->SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, static_cast<int>(rgb.bytesPerLine()));

    QStringList lines;
    if (api->Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
        if (it) {
            do {
                if (it->Empty(tesseract::RIL_TEXTLINE))
                    continue;
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text)
                    continue;
                const QString line = QString::fromUtf8(text.get()).trimmed();
                if (!line.isEmpty())
                    lines.append(line);
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    api->Clear();
    return lines;
}

} // namespace zd
