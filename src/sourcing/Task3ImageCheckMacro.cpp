/*
 * Advances detail-scraped products to images_checked, or skips them, by reading the text in each
 * of their raw pictures. run selects up to `limit` products, optionally of one category, and makes
 * sure the recogniser can start. For each product, every picture goes through fetcher_, then
 * recognizer_, then judge, and the verdict rows are built in memory. Those rows and the product's
 * new status are written in one transaction per product. Skipped products and unusable pictures
 * are tallied in two FailureCollectors, each keeping up to five notes for the summary and metrics.
 */
#include "sourcing/Task3ImageCheckMacro.h"

#include "core/store/ProductStatus.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"
#include "platform/TesseractRecognizer.h"
#include "sourcing/ImageTextRules.h"
#include "sourcing/ProductStatusUpdate.h"
#include "tasks/FailureCollector.h"
#include "tasks/TaskArgs.h"
#include "tasks/TaskError.h"

namespace zd {

namespace {

// Products per run when no limit is given.
constexpr qint64 kDefaultLimit = 10;
// Notes kept by each FailureCollector for the summary and metrics.
constexpr int kNoteLimit = 5;

} // namespace

// Delegates with a null store, a Tesseract recogniser and a default-built fetcher.
Task3ImageCheckMacro::Task3ImageCheckMacro()
    : Task3ImageCheckMacro(nullptr, std::make_shared<const TesseractRecognizer>())
{
}

Task3ImageCheckMacro::Task3ImageCheckMacro(ZadodeduvDB *db, std::shared_ptr<const TextRecognizer> recognizer,
                                           ProductImageFetcher fetcher)
    : db_(db), recognizer_(std::move(recognizer)), fetcher_(std::move(fetcher))
{
}

Task3ImageCheckMacro::ImageResult Task3ImageCheckMacro::judge(const QStringList &lines)
{
    const QString text = lines.join(QLatin1Char(' '));
    ImageResult result;
    result.hasChinese = ImageTextRules::containsChinese(text);
    result.hasWatermark = ImageTextRules::containsWatermark(text);
    // Only a watermark fails a picture; hasChinese is recorded for later use but does not change
    // `passed` here.
    result.passed = !result.hasWatermark;
    return result;
}

Task3ImageCheckMacro::ImageResult Task3ImageCheckMacro::analyze(const QString &imageUrl, std::stop_token stop) const
{
    FetchedImage fetched = fetcher_.fetch(imageUrl, stop);
    // A failed download or decode skips recognition. The result is not passed, carries the problem
    // text, and both text flags stay false.
    if (!fetched.usable()) {
        ImageResult result;
        result.passed = false;
        result.unusable = fetched.problem;
        return result;
    }
    return judge(recognizer_->recognizeLines(fetched.image));
}

TaskResult Task3ImageCheckMacro::run(const QVariantMap &args, const TaskProgressFn &progress,
                                     std::stop_token stop) const
{
    const qint64 limit = args::count(args, QStringLiteral("limit"), kDefaultLimit, 1);
    const std::optional<QString> category = args::text(args, QStringLiteral("category"));
    ZadodeduvDB &db = db_ ? *db_ : ZadodeduvDB::shared();
    // The optional category value is quoted through ZadodeduvDB::escape before it is joined into
    // the query.
    QString selection = QStringLiteral("SELECT id, id_1688, title_zh\nFROM products\nWHERE status = ") +
                        ProductStatus::sqlValue(ProductStatus::kDetailScraped);
    if (category)
        selection += QStringLiteral(" AND category = ") + ZadodeduvDB::escape(*category);
    selection += QStringLiteral("\nORDER BY id ASC\nLIMIT ") + QString::number(limit);
    const Rows products = db.query(selection);
    const qint64 n = static_cast<qint64>(products.size());
    reportProgress(progress, 0, n,
                   QStringLiteral("Found ") + QString::number(n) + QStringLiteral(" products to image-check."));

    // This return comes before the recogniser startup check, so a run with nothing to do succeeds
    // even when the recogniser cannot start.
    if (n == 0) {
        TaskResult result;
        result.summary = QStringLiteral("No products in `detail_scraped` status to image-check.");
        return result;
    }

    // A recogniser that cannot start would read every picture as text-free and pass them all.
    if (std::optional<QString> problem = recognizer_->startupProblem())
        throw TaskError::dataMissing(*problem);

    qint64 passedProducts = 0;
    qint64 analysedImages = 0;
    FailureCollector skips(kNoteLimit);
    FailureCollector unusable(kNoteLimit);

    // Cancellation is tested before each product and before each picture. Products already written
    // keep their new rows and status.
    for (qint64 i = 1; i <= n; ++i) {
        throwIfCancelled(stop);
        const Row &product = products[static_cast<size_t>(i - 1)];
        const std::optional<qint64> productId = product.intValue(QStringLiteral("id"));
        // A row without an id counts as a skip in `failed`, though nothing is written for it.
        if (!productId) {
            skips.note(QStringLiteral("row missing id field"));
            continue;
        }
        const QString pid = QString::number(*productId);
        reportProgress(progress, i, n,
                       QStringLiteral("Checking ") + QString::number(i) + QLatin1Char('/') + QString::number(n) +
                           QStringLiteral(": ") +
                           text::graphemePrefix(product.string(QStringLiteral("title_zh")).value_or(QString()), 50));

        const Rows images = db.query(QStringLiteral("SELECT id, image_url, image_type, sort_order, variant_value\n"
                                                    "FROM products_images_raw\nWHERE product_id = ") +
                                     pid + QStringLiteral("\nORDER BY sort_order"));
        // With no raw pictures, the old verdict rows are cleared and the product is skipped in one
        // transaction.
        if (images.empty()) {
            db.transaction([&](ZadodeduvDB::Transaction &tx) {
                // The rows of an earlier check of this product give way to this one's.
                tx.runSQL(QStringLiteral("DELETE FROM products_images_ok WHERE product_id = ") + pid);
                setProductStatus(tx, *productId, ProductStatus::kSkipped, QStringLiteral("No images"));
            });
            skips.note(QStringLiteral("pid=") + pid + QStringLiteral(" no products_images_raw rows"));
            continue;
        }

        // Every picture is looked at first; the product's rows and status are then replaced in
        // one transaction, so a stop or a failure half-way leaves its earlier check whole.
        QStringList rows;
        qint64 passedGallery = 0;
        for (const Row &image : images) {
            throwIfCancelled(stop);
            const std::optional<qint64> rawId = image.intValue(QStringLiteral("id"));
            const std::optional<QString> url = image.string(QStringLiteral("image_url"));
            // A picture without an id or URL gets no row, is not analysed, and does not count
            // toward any total.
            if (!rawId || !url)
                continue;
            // A NULL image_type is treated as a gallery picture, so it can count toward the three
            // required.
            const QString type = image.string(QStringLiteral("image_type")).value_or(QStringLiteral("gallery"));
            const qint64 sortOrder = image.intValue(QStringLiteral("sort_order")).value_or(0);
            const std::optional<QString> variant = image.string(QStringLiteral("variant_value"));

            const ImageResult result = analyze(*url, stop);
            ++analysedImages;
            // Only gallery pictures count toward kRequiredGalleryImages. An unusable picture is
            // never passed, so it never counts.
            if (result.passed && type == QLatin1String("gallery"))
                ++passedGallery;
            if (result.unusable) {
                unusable.note(QStringLiteral("pid=") + pid + QStringLiteral(" image ") + QString::number(*rawId) +
                              QStringLiteral(" unusable: ") + *result.unusable);
            }

            // One INSERT per picture; every text and boolean value passes through
            // ZadodeduvDB::escape.
            rows.append(QStringLiteral("INSERT INTO products_images_ok\n"
                                       "  (product_id, raw_image_id, image_url, image_type, sort_order,\n"
                                       "   variant_value, has_chinese_text, has_watermark, passed)\n"
                                       "VALUES (\n  ") +
                        pid + QStringLiteral(", ") + QString::number(*rawId) + QStringLiteral(", ") +
                        ZadodeduvDB::escape(*url) + QStringLiteral(",\n  ") + ZadodeduvDB::escape(type) +
                        QStringLiteral(", ") + QString::number(sortOrder) + QStringLiteral(",\n  ") +
                        ZadodeduvDB::escape(variant) + QStringLiteral(",\n  ") +
                        ZadodeduvDB::escape(result.hasChinese) + QStringLiteral(",\n  ") +
                        ZadodeduvDB::escape(result.hasWatermark) + QStringLiteral(",\n  ") +
                        ZadodeduvDB::escape(result.passed) + QStringLiteral("\n)"));
        }

        // Each picture checked here gets its row and the earlier rows go, so this count is that
        // of the product's passed gallery rows.
        const bool passed = passedGallery >= kRequiredGalleryImages;
        // The delete, the inserts and the status change commit together. Example: four gallery
        // pictures with two passing, plus a passing main picture, gives passedGallery = 2, so the
        // product is skipped with "Only 2 gallery images passed (need 3)".
        db.transaction([&](ZadodeduvDB::Transaction &tx) {
            tx.runSQL(QStringLiteral("DELETE FROM products_images_ok WHERE product_id = ") + pid);
            for (const QString &row : rows)
                tx.runSQL(row);
            if (passed) {
                setProductStatus(tx, *productId, ProductStatus::kImagesChecked, std::nullopt);
            } else {
                setProductStatus(tx, *productId, ProductStatus::kSkipped,
                                 QStringLiteral("Only ") + QString::number(passedGallery) +
                                     QStringLiteral(" gallery images passed (need ") +
                                     QString::number(kRequiredGalleryImages) + QLatin1Char(')'));
            }
        });
        if (passed) {
            ++passedProducts;
        } else {
            skips.note(QStringLiteral("pid=") + pid + QStringLiteral(" only ") + QString::number(passedGallery) +
                       QStringLiteral(" of ") + QString::number(static_cast<qint64>(images.size())) +
                       QStringLiteral(" gallery images passed (need ") + QString::number(kRequiredGalleryImages) +
                       QStringLiteral("; OCR likely found Chinese/watermark)"));
        }
    }

    TaskResult result;
    result.succeeded = passedProducts;
    // `failed` includes rows missing an id, products without pictures and products with too few
    // passed pictures. Unusable pictures are reported separately.
    result.failed = skips.totalSeen();
    result.summary = QStringLiteral("Checked ") + QString::number(n) + QStringLiteral(" products: ") +
                     QString::number(passedProducts) + QStringLiteral(" passed, ") +
                     QString::number(skips.totalSeen()) + QStringLiteral(" skipped. ") +
                     QString::number(analysedImages) + QStringLiteral(" images OCR'd via Vision.") +
                     skips.summarySuffix();
    // This sentence is added only when at least one picture could not be used.
    if (unusable.hasFailures()) {
        result.summary += QStringLiteral(" Unusable images (download or decoding failed, not passed): ") +
                          QString::number(unusable.totalSeen()) + QLatin1Char('.');
    }
    result.metrics.insert(QStringLiteral("passed"), passedProducts);
    result.metrics.insert(QStringLiteral("skipped"), skips.totalSeen());
    result.metrics.insert(QStringLiteral("total_images_analyzed"), analysedImages);
    result.metrics.insert(QStringLiteral("first_skip_reasons"), skips.joined(QStringLiteral(" || ")));
    result.metrics.insert(QStringLiteral("unusable_images"), unusable.totalSeen());
    result.metrics.insert(QStringLiteral("first_unusable_images"), unusable.joined(QStringLiteral(" || ")));
    return result;
}

} // namespace zd
