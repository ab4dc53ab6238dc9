/*
 * Decides for up to `limit` translated products, lowest id first, whether their stored gallery
 * verdicts leave enough clean pictures. Each product becomes ae_enriched or skipped, and a
 * products_ae_match row carrying only the Chinese-image flag is written for it. A product whose
 * handling throws is set to failed, and its error is noted. Cancellation is checked before each
 * product and is rethrown, never recorded. The result counts skipped products and errors together
 * as failed. The summary and metrics carry at most five notes of each kind.
 */
#include "sourcing/Task5AeEnrichMacro.h"

#include "core/store/ProductStatus.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"
#include "sourcing/ProductStatusUpdate.h"
#include "tasks/FailureCollector.h"
#include "tasks/TaskArgs.h"

namespace zd {

namespace {

// Rows taken per run when the limit argument gives no other value.
constexpr qint64 kDefaultLimit = 10;
// Note limit for both FailureCollectors; the failed count below comes from totalSeen, not from the
// kept notes.
constexpr int kNoteLimit = 5;

// Inserts or overwrites the product's match row. Every AliExpress column is set to NULL and
// match_score to 0, so a rerun clears any earlier match data for the product. matched_at is
// refreshed.
void saveAeMatch(ZadodeduvDB &db, qint64 productId, bool hasChinese)
{
    db.runSQL(QStringLiteral("INSERT INTO products_ae_match\n"
                             "  (product_id, has_chinese_images, ae_product_id, ae_url, ae_title, ae_images, "
                             "ae_description, match_score)\nVALUES (") +
              QString::number(productId) + QStringLiteral(", ") + ZadodeduvDB::escape(hasChinese) +
              QStringLiteral(", NULL, NULL, NULL, NULL, NULL, 0)\n"
                             "ON CONFLICT(product_id) DO UPDATE SET\n"
                             "  has_chinese_images = excluded.has_chinese_images,\n"
                             "  ae_product_id      = excluded.ae_product_id,\n"
                             "  ae_url             = excluded.ae_url,\n"
                             "  ae_title           = excluded.ae_title,\n"
                             "  ae_images          = excluded.ae_images,\n"
                             "  ae_description     = excluded.ae_description,\n"
                             "  match_score        = excluded.match_score,\n"
                             "  matched_at         = datetime('now')"));
}

} // namespace

TaskResult Task5AeEnrichMacro::run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const
{
    const qint64 limit = args::count(args, QStringLiteral("limit"), kDefaultLimit, 1);
    // With no store given at construction, the shared one is used.
    ZadodeduvDB &db = db_ ? *db_ : ZadodeduvDB::shared();
    // Only products still in translated status are read, so a product this stage has already moved
    // is not taken up again. ORDER BY id with LIMIT takes the oldest ids first.
    const Rows products = db.query(QStringLiteral("SELECT id, id_1688, title_zh\nFROM products\nWHERE status = ") +
                                   ProductStatus::sqlValue(ProductStatus::kTranslated) +
                                   QStringLiteral("\nORDER BY id ASC\nLIMIT ") + QString::number(limit));
    const qint64 n = static_cast<qint64>(products.size());
    reportProgress(progress, 0, n,
                   QStringLiteral("Found ") + QString::number(n) + QStringLiteral(" translated products to evaluate."));
    // Nothing to do: the result carries only the summary.
    if (n == 0) {
        TaskResult result;
        result.summary = QStringLiteral("No products in `translated` status to enrich.");
        return result;
    }

    qint64 enriched = 0;
    qint64 skipped = 0;
    FailureCollector skipNotes(kNoteLimit);
    FailureCollector errors(kNoteLimit);

    for (qint64 i = 1; i <= n; ++i) {
        // Checked before any write for the product, so a cancel leaves earlier products decided
        // and later ones untouched.
        throwIfCancelled(stop);
        const Row &product = products[static_cast<size_t>(i - 1)];
        const std::optional<qint64> productId = product.intValue(QStringLiteral("id"));
        // A row without an id is counted as an error, but no status can be set for it.
        if (!productId) {
            errors.note(QStringLiteral("row missing id field"));
            continue;
        }
        const QString pid = QString::number(*productId);
        reportProgress(progress, i, n,
                       QStringLiteral("Evaluating ") + QString::number(i) + QLatin1Char('/') + QString::number(n) +
                           QStringLiteral(": ") +
                           text::graphemePrefix(product.string(QStringLiteral("title_zh")).value_or(QString()), 50));

        try {
            // Only pictures that passed the image check and are gallery pictures count; failed or
            // non-gallery pictures are ignored. A product with none gives total 0 and chinese 0,
            // and is enriched.
            const Rows gallery = db.query(QStringLiteral("SELECT has_chinese_text\nFROM products_images_ok\n"
                                                         "WHERE product_id = ") +
                                          pid + QStringLiteral(" AND passed = 1 AND image_type = 'gallery'"));
            const qint64 total = static_cast<qint64>(gallery.size());
            qint64 chinese = 0;
            for (const Row &image : gallery) {
                // A NULL has_chinese_text counts as a clean picture.
                if (image.intValue(QStringLiteral("has_chinese_text")).value_or(0) > 0)
                    ++chinese;
            }
            // Example: 5 passed gallery pictures, 2 with Chinese text, give clean 3 and the
            // product is enriched. With 4 and 2, clean is 2 and it is skipped.
            const qint64 clean = total - chinese;

            if (chinese == 0 || clean >= kRequiredCleanImages) {
                // Chinese text on some gallery pictures is no obstacle while three clean ones
                // remain: the listing uses those, so the product is not flagged.
                saveAeMatch(db, *productId, false);
                setProductStatus(db, *productId, ProductStatus::kAeEnriched, std::nullopt);
                ++enriched;
            } else {
                saveAeMatch(db, *productId, true);
                // The stored reason reads, for example, "Chinese images, only 2 clean (need 3)".
                setProductStatus(db, *productId, ProductStatus::kSkipped,
                                 QStringLiteral("Chinese images, only ") + QString::number(clean) +
                                     QStringLiteral(" clean (need ") + QString::number(kRequiredCleanImages) +
                                     QLatin1Char(')'));
                ++skipped;
                skipNotes.note(QStringLiteral("pid=") + pid + QStringLiteral(" total=") + QString::number(total) +
                               QStringLiteral(" clean=") + QString::number(clean) + QStringLiteral(" chinese=") +
                               QString::number(chinese));
            }
        } catch (const Cancelled &) {
            // Caught before std::exception, so a cancel ends the run instead of marking the
            // product failed.
            throw;
        } catch (const std::exception &e) {
            errors.note(QStringLiteral("pid=") + pid + QStringLiteral(": ") + describeError(e));
            try {
                // The error text goes to the product's status note, and describeError's form goes
                // to the run's error notes.
                setProductStatus(db, *productId, ProductStatus::kFailed,
                                 QStringLiteral("ae-enrich error: ") + userText(e));
            } catch (const std::exception &) {
                // The product stays translated and is taken up again by the next run.
            }
        }
    }

    // Includes rows that had no id as well as products whose handling threw.
    const qint64 failed = errors.totalSeen();
    TaskResult result;
    result.succeeded = enriched;
    // Skipped products count as failed in the result, although the metrics keep the two apart.
    result.failed = skipped + failed;
    result.summary = QStringLiteral("Enriched ") + QString::number(enriched) + QStringLiteral(", skipped ") +
                     QString::number(skipped);
    if (failed > 0)
        result.summary += QStringLiteral(", failed ") + QString::number(failed);
    // The first skip notes are appended after the sentence even when nothing failed.
    result.summary += QLatin1Char('.') + skipNotes.summarySuffix();
    if (failed > 0)
        result.summary += QStringLiteral(" Errors: ") + errors.joined(QStringLiteral(" | "));
    result.metrics.insert(QStringLiteral("enriched"), enriched);
    result.metrics.insert(QStringLiteral("skipped"), skipped);
    result.metrics.insert(QStringLiteral("failed_with_error"), failed);
    // At most five notes each, joined with " || ".
    result.metrics.insert(QStringLiteral("first_skip_reasons"), skipNotes.joined(QStringLiteral(" || ")));
    result.metrics.insert(QStringLiteral("first_error_reasons"), errors.joined(QStringLiteral(" || ")));
    return result;
}

} // namespace zd
