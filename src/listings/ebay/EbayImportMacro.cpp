/*
 * Copies source products that are eligible for the eBay channel into that channel's tables, one
 * transaction per product. `run` reads its arguments and builds a category filter, then waits on
 * the run lock for this task. It selects up to `limit` products, stops early when there are none
 * or the run is a dry run, and otherwise hands each row to `copyProduct`. It counts copies,
 * products another run already holds, and failures, and folds them into the summary and metrics.
 * Inside `copyProduct` the channel row comes first, because every later insert hangs on the id
 * that this insert returns.
 */
#include "listings/ebay/EbayImportMacro.h"

#include "core/Error.h"
#include "core/l10n/RDMode.h"
#include "core/store/ProductStatus.h"
#include "core/store/ZadodeduvDB.h"
#include "listings/ebay/EbayCSVSchema.h"
#include "tasks/FailureCollector.h"
#include "tasks/RunLock.h"
#include "tasks/TaskArgs.h"

#include <mutex>

namespace zd {

namespace {

// Escapes a text into an SQL literal for the statements assembled below.
QString q(const QString &text)
{
    return ZadodeduvDB::escape(text);
}

// Reads a column's text, or a default-constructed QString when the row has no value for it; the
// column name is given as Latin-1.
QString textOf(const Row &row, const char *column)
{
    return row.string(QString::fromLatin1(column)).value_or(QString());
}

// Copied means every statement ran. AlreadyInChannel means the insert did nothing and a channel
// row with this id_1688 exists. NoChannelRow means the insert did nothing and no row with this
// id_1688 exists, so the conflict came from another row.
enum class CopyResult { Copied, AlreadyInChannel, NoChannelRow };

// Statements C1 to C10 for one product, inside its transaction. Throws the first failing
// statement's error, which rolls the whole copy back.
CopyResult copyProduct(ZadodeduvDB::Transaction &db, const Row &row, qint64 s, const QString &id1688)
{
    // S is the source product id as a literal and selects what to copy; N below is the new channel
    // id that the copies are filed under.
    const QString S = ZadodeduvDB::escape(s);
    // C1: the channel row, and its id only when this insert made it. A row that holds the
    // source product or its id_1688 already stays as it is, and no copy goes under it: another
    // run (the harness, a second program) may have copied the product since the selection.
    const Rows inserted =
        db.query(QStringLiteral("INSERT INTO ebay_products\n  (id_1688, source_product_id, status, url, title_zh, "
                                "category, thumbnail_url)\nVALUES (\n  ") +
                 q(id1688) + QStringLiteral(",\n  ") + S + QStringLiteral(",\n  ") +
                 ProductStatus::sqlValue(ChannelStatus::kImported) + QStringLiteral(",\n  ") + q(textOf(row, "url")) +
                 QStringLiteral(",\n  ") + q(textOf(row, "title_zh")) + QStringLiteral(",\n  ") +
                 q(textOf(row, "category")) + QStringLiteral(",\n  ") + q(textOf(row, "thumbnail_url")) +
                 QStringLiteral("\n)\nON CONFLICT DO NOTHING\nRETURNING id"));
    // With ON CONFLICT DO NOTHING, RETURNING yields no row when nothing was inserted, so an empty
    // result means another row is in the way.
    const std::optional<qint64> channelId =
        inserted.empty() ? std::nullopt : inserted.front().intValue(QStringLiteral("id"));
    if (!channelId) {
        // The product is in the channel under its id_1688; a row of the source product under
        // another id_1688 is a mismatch to report.
        const bool present = db.queryFirst(QStringLiteral("SELECT id FROM ebay_products WHERE id_1688 = ") + q(id1688) +
                                           QStringLiteral(" LIMIT 1"))
                                 .has_value();
        return present ? CopyResult::AlreadyInChannel : CopyResult::NoChannelRow;
    }
    // Every child row from C3 to C10 is keyed to this new channel id, not to the source id.
    const QString N = ZadodeduvDB::escape(*channelId);

    // C3-C5: raw record, English record, passed images.
    db.runSQL(QStringLiteral("INSERT OR IGNORE INTO ebay_products_raw\n  (product_id, title_zh, description_zh, "
                             "specifications_zh, price_cny, seller_name)\nSELECT ") +
              N +
              QStringLiteral(", spr.title_zh, spr.description_zh, spr.specifications_zh,\n       spr.price_cny, "
                             "spr.seller_name\nFROM products_raw spr\nWHERE spr.product_id = ") +
              S);
    db.runSQL(QStringLiteral("INSERT OR IGNORE INTO ebay_products_en\n  (product_id, title_en, description_en, "
                             "specifications_en, price_usd, category)\nSELECT ") +
              N +
              QStringLiteral(", spe.title_en, spe.description_en, spe.specifications_en,\n       spe.price_usd, "
                             "spe.category\nFROM products_en spe\nWHERE spe.product_id = ") +
              S);
    // Only images whose passed flag is 1 are copied.
    db.runSQL(QStringLiteral("INSERT OR IGNORE INTO ebay_products_images_ok\n  (product_id, raw_image_id, image_url, "
                             "image_type, sort_order,\n   has_chinese_text, has_watermark, passed)\nSELECT ") +
              N +
              QStringLiteral(", spi.raw_image_id, spi.image_url, spi.image_type, spi.sort_order,\n       "
                             "spi.has_chinese_text, spi.has_watermark, spi.passed\nFROM products_images_ok spi\n"
                             "WHERE spi.product_id = ") +
              S + QStringLiteral(" AND spi.passed = 1"));

    // C6-C9: variants, each followed by its values.
    const Rows variants = db.query(QStringLiteral("SELECT id, variant_name_zh, variant_name_en, sort_order\n"
                                                  "FROM product_variants\nWHERE product_id = ") +
                                   S + QStringLiteral("\nORDER BY sort_order"));
    // Variants come in sort_order, so their copies are inserted in the same order.
    for (const Row &variant : variants) {
        const auto v = variant.intValue(QStringLiteral("id"));
        // A variant without an id cannot have its values found, so it is left out entirely.
        if (!v)
            continue;
        const QString nameZh = textOf(variant, "variant_name_zh");
        const std::optional<QString> nameEn = variant.string(QStringLiteral("variant_name_en"));
        // A missing sort_order is written as 0, and that same 0 is used in the lookup just below,
        // so the lookup still matches.
        const QString sortOrder = ZadodeduvDB::escape(variant.intValue(QStringLiteral("sort_order")).value_or(0));
        db.runSQL(QStringLiteral("INSERT INTO ebay_product_variants\n  (product_id, variant_name_zh, variant_name_en, "
                                 "sort_order)\nVALUES (\n  ") +
                  N + QStringLiteral(",\n  ") + q(nameZh) + QStringLiteral(",\n  ") + ZadodeduvDB::escape(nameEn) +
                  QStringLiteral(",\n  ") + sortOrder + QStringLiteral("\n)"));
        // The copied variant's id is found again by product, Chinese name and sort order, and the
        // match with the highest id is taken.
        const auto copy = db.queryFirst(QStringLiteral("SELECT id FROM ebay_product_variants\nWHERE product_id = ") +
                                        N + QStringLiteral("\n  AND variant_name_zh = ") + q(nameZh) +
                                        QStringLiteral("\n  AND sort_order = ") + sortOrder +
                                        QStringLiteral("\nORDER BY id DESC LIMIT 1"));
        const auto vCopy = copy ? copy->intValue(QStringLiteral("id")) : std::nullopt;
        // When no copy is found, the variant row stays but its values are not copied.
        if (!vCopy)
            continue;
        // Values are read under the source variant id (v) and written under the copied variant id
        // (vCopy).
        db.runSQL(QStringLiteral("INSERT INTO ebay_variant_values\n  (variant_id, value_name_zh, value_name_en, "
                                 "image_url, sort_order)\nSELECT ") +
                  ZadodeduvDB::escape(*vCopy) +
                  QStringLiteral(", vv.value_name_zh, vv.value_name_en,\n       vv.image_url, vv.sort_order\n"
                                 "FROM variant_values vv\nWHERE vv.variant_id = ") +
                  ZadodeduvDB::escape(*v) + QStringLiteral("\nORDER BY vv.sort_order"));
    }

    // C10: the SKUs, available or not.
    db.runSQL(QStringLiteral("INSERT INTO ebay_variant_skus\n  (product_id, sku_code, variant_values_json, price_cny, "
                             "stock, available, image_url)\nSELECT ") +
              N +
              QStringLiteral(", vs.sku_code, vs.variant_values_json, vs.price_cny,\n       vs.stock, vs.available, "
                             "vs.image_url\nFROM variant_skus vs\nWHERE vs.product_id = ") +
              S);
    // Reaching this line means no statement threw, so the transaction commits the whole copy.
    return CopyResult::Copied;
}

} // namespace

TaskResult EbayImportMacro::run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const
{
    // 1-2. Arguments, setting, category filter.
    const qint64 limit = args::count(args, QStringLiteral("limit"), 100, 1);
    // No category given means nothing is added to the filter outside R&D mode, and every known
    // category is used inside it.
    const std::optional<QString> category = args::text(args, QStringLiteral("category"));
    const bool dryRun = args::flagOffByDefault(args, QStringLiteral("dry_run"));
    // R&D mode is read once per run and decides which of the two filters below is built.
    const bool rdMode = RDMode::isEnabled();

    QString filter;
    // In R&D mode the filter is an IN list of known categories. An unknown category ends the run
    // before the lock is taken; for example, "X" yields "Category 'X' is not in the
    // EBAY_CATEGORY_MAP. No-op. (R&D mode)".
    if (rdMode) {
        const QStringList keys = ebayCategoriesFor(category);
        if (keys.isEmpty())
            return {0, 0, ebayUnknownCategoryText(category) + QStringLiteral(" (R&D mode)"), {}};
        filter = QStringLiteral("AND sp.category IN (") + ebaySqlCategoryList(keys) + QLatin1Char(')');
    } else if (category) {
        // Outside R&D mode a given category is matched exactly, whether or not it is a known key.
        filter = QStringLiteral("AND sp.category = ") + q(*category);
    }

    // Wait for a run in progress; a stop while waiting ends this one.
    const std::unique_lock<std::timed_mutex> serial = waitForRunOf<EbayImportMacro>(stop);

    // An injected store in db_ takes precedence; otherwise the shared store is used.
    ZadodeduvDB &db = db_ ? *db_ : ZadodeduvDB::shared();

    // 3-5. Selection.
    reportProgress(progress, 0, 0, QStringLiteral("Looking up eligible products…"));
    // Eligible means in an import input status, actively authorized, with an English record, and
    // with no channel row under its id_1688. The oldest ids come first, at most limit of them.
    const Rows selected =
        db.query(QStringLiteral("SELECT sp.id, sp.id_1688, sp.category, sp.url, sp.title_zh, sp.thumbnail_url\n"
                                "FROM products sp\nINNER JOIN authorized_products ap\n"
                                "  ON ap.product_id = sp.id AND ap.active = 1\nINNER JOIN products_en spe\n"
                                "  ON spe.product_id = sp.id\nWHERE sp.status IN ") +
                 ProductStatus::sqlList(ProductStatus::kEbayImportInputs) + QStringLiteral("\n  ") + filter +
                 QStringLiteral("\n  AND sp.id_1688 NOT IN (SELECT id_1688 FROM ebay_products)\n"
                                "ORDER BY sp.id ASC\nLIMIT ") +
                 ZadodeduvDB::escape(limit));
    // n is the denominator for every progress report and for the summary.
    const qint64 n = qint64(selected.size());
    reportProgress(progress, 0, n,
                   QStringLiteral("Found ") + QString::number(n) + QStringLiteral(" products to import."));
    // The empty case is checked before the dry run, so a dry run with nothing to import reports
    // that no products are eligible.
    if (n == 0)
        return {0, 0, QStringLiteral("No eligible products in product_sources to import."), {}};
    // A dry run writes nothing and reports the count under would_import.
    if (dryRun)
        return {0,
                0,
                QStringLiteral("Dry run — would import ") + QString::number(n) +
                    QStringLiteral(" products. No changes made."),
                {{QStringLiteral("would_import"), n}, {QStringLiteral("dry_run"), true}}};

    // 6. Copy.
    FailureCollector failures(5);
    qint64 imported = 0;
    // Copied by another run since the selection: neither imported by this one nor failed.
    qint64 alreadyInChannel = 0;
    // i counts every row, including rows skipped for a missing id, so progress always reaches n/n.
    qint64 i = 0;
    for (const Row &row : selected) {
        // A stop is checked between products; any earlier products stay committed, and the
        // Cancelled exception leaves the run.
        throwIfCancelled(stop);
        ++i;
        const auto s = row.intValue(QStringLiteral("id"));
        const auto id1688 = row.string(QStringLiteral("id_1688"));
        // A row without an id or an id_1688 cannot be copied or keyed, so it counts as a failure.
        if (!s || !id1688) {
            failures.note(QStringLiteral("row missing id or id_1688"));
            continue;
        }
        reportProgress(progress, i, n,
                       QStringLiteral("Importing ") + QString::number(i) + QLatin1Char('/') + QString::number(n) +
                           QStringLiteral(": ") + *id1688);

        try {
            // The whole copy or nothing of it: a failure, a full disk or the end of the process
            // in the middle leaves no half product that the next run would skip as imported.
            const CopyResult copied =
                db.transaction([&](ZadodeduvDB::Transaction &tx) { return copyProduct(tx, row, *s, *id1688); });
            if (copied == CopyResult::AlreadyInChannel) {
                ++alreadyInChannel;
                continue;
            }
            // The insert was refused but no row with this id_1688 exists, so this is reported as a
            // failure rather than as already present.
            if (copied == CopyResult::NoChannelRow) {
                failures.note(
                    QStringLiteral("id_1688=") + *id1688 +
                    QStringLiteral(": LAST_INSERT_ID lookup failed after INSERT into ebay_zadodeduv.products"));
                continue;
            }
            ++imported;
        } catch (const Cancelled &) {
            // Cancelled is rethrown ahead of the generic handler, so a stop inside the transaction
            // is never counted as a failure.
            throw;
        } catch (const std::exception &e) {
            // Another process kept the store's write lock, most likely a run copying this very
            // product: when its channel row is there now, that run has it.
            if (ZadodeduvDB::isBusy(e) && db.channelHolds(QStringLiteral("ebay_products"), *id1688)) {
                // A busy store together with a channel row that now exists for this id_1688 counts
                // as already in the channel, not as failed.
                ++alreadyInChannel;
                continue;
            }
            // Any other error is recorded with both ids and the error's description.
            failures.note(QStringLiteral("id_1688=") + *id1688 + QStringLiteral(" sourceId=") + QString::number(*s) +
                          QStringLiteral(": ") + describeError(e));
        }
    }

    // 7. Result.
    const qint64 failed = failures.totalSeen();
    TaskResult result;
    result.succeeded = imported;
    result.failed = failed;
    QStringList notImported;
    if (failed > 0)
        notImported << QString::number(failed) + QStringLiteral(" failed");
    if (alreadyInChannel > 0)
        notImported << QString::number(alreadyInChannel) + QStringLiteral(" already in the channel");
    // For example, 3 copied, 1 failed and 1 already present out of n = 5 gives "Imported 3/5
    // products into ebay_zadodeduv (1 failed, 1 already in the channel)." followed by the
    // collector's suffix.
    result.summary =
        QStringLiteral("Imported ") + QString::number(imported) + QLatin1Char('/') + QString::number(n) +
        QStringLiteral(" products into ebay_zadodeduv") +
        (notImported.isEmpty() ? QString()
                               : QStringLiteral(" (") + notImported.join(QStringLiteral(", ")) + QLatin1Char(')')) +
        QLatin1Char('.') + failures.summarySuffix();
    // The skipped metric carries the already-in-channel count; rows that failed are reported under
    // failed instead.
    result.metrics = {{QStringLiteral("imported"), imported},
                      {QStringLiteral("skipped"), alreadyInChannel},
                      {QStringLiteral("failed"), failed},
                      {QStringLiteral("total_eligible"), n},
                      {QStringLiteral("first_failure_reasons"), failures.joined(QStringLiteral(" || "))}};
    return result;
}

} // namespace zd
