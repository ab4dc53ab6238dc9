#pragma once

#include "sourcing/ProductImageFetcher.h"
#include "tasks/TaskMacro.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace zd {

class TextRecognizer;
class ZadodeduvDB;

// The image check: downloads every raw picture of each detail-scraped product, reads its text,
// and records per picture whether the text holds Chinese characters and whether it carries a
// marketplace, factory or web watermark. A product with at least three passed gallery pictures
// moves on to images_checked; any other is skipped with a reason.
//
// Pictures that cannot be downloaded or decoded are recorded as not passed: a dead link or an
// HTML error page is no gallery picture. They are counted and noted apart from the skipped
// products. A product checked again has its earlier picture rows replaced, so the count of
// passed pictures is that of the latest check.
class Task3ImageCheckMacro : public TaskMacroBase<Task3ImageCheckMacro> {
public:
    static constexpr const char *kId = "task3-image-check";
    static constexpr const char *kDescription =
        "OCR product gallery images (Vision framework) to detect Chinese text + watermarks; advance to "
        "images_checked if ≥3 clean gallery images.";
    static constexpr int kRequiredGalleryImages = 3;

    // The verdict on one picture. `unusable` says why a picture could not be read at all.
    struct ImageResult {
        bool hasChinese = false;
        bool hasWatermark = false;
        bool passed = true;
        std::optional<QString> unusable;
    };

    // The program's store and the Tesseract recogniser.
    Task3ImageCheckMacro();
    // `db` nullptr: the program's store, looked up when a run starts.
    Task3ImageCheckMacro(ZadodeduvDB *db, std::shared_ptr<const TextRecognizer> recognizer,
                         ProductImageFetcher fetcher = ProductImageFetcher());

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

    // The verdict on the lines read from a picture, joined with one space: Chinese text alone
    // does not fail a picture (the clean-image gate weighs it later); a watermark does.
    static ImageResult judge(const QStringList &lines);

private:
    ImageResult analyze(const QString &imageUrl, std::stop_token stop) const;

    ZadodeduvDB *db_;
    std::shared_ptr<const TextRecognizer> recognizer_;
    ProductImageFetcher fetcher_;
};

} // namespace zd
