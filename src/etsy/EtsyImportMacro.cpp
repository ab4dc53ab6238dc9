/*
 * Copies authorized products from the main tables into the etsy_* channel tables. run selects
 * products with an active authorization whose status is one of the Etsy import inputs, drops
 * categories that etsyIsBrandSafeCategory rejects, and copies each remaining product in its own
 * transaction. TransactionStatements routes copyProduct's Statements calls into that transaction.
 * copyProduct skips products already in the channel or lacking English text or images, filters
 * category/title mismatches, then inserts the channel row and copies raw data, images, English
 * texts, options, variants with their values and SKUs under the new channel id. Outcomes and
 * errors are tallied into the summary and metrics.
 */
#include "etsy/EtsyImportMacro.h"

#include "core/Error.h"
#include "core/json/Json.h"
#include "core/store/ProductStatus.h"
#include "core/store/ZadodeduvDB.h"
#include "etsy/EtsySchema.h"
#include "tasks/RunLock.h"
#include "tasks/TaskArgs.h"

#include <mutex>

namespace zd {

namespace {

// Every text spliced into the SQL below goes through ZadodeduvDB::escape by way of this helper.
QString q(const QString &text)
{
    return ZadodeduvDB::escape(text);
}

// A decimal number in its shortest form ("0.0", "12.5"); NULL when it is not finite.
QString x(double value)
{
    return ZadodeduvDB::escape(value);
}

// Integers go into the SQL as plain digits, without quotes.
QString x(qint64 value)
{
    return QString::number(value);
}

// A NULL or absent column gives the fallback, which is empty unless a caller passes one.
QString textOf(const Row &row, const char *column, const QString &fallback = QString())
{
    return row.string(QString::fromLatin1(column)).value_or(fallback);
}

// The marketplace images when the match has Chinese pictures and a non-empty JSON array of
// texts, followed by the gallery images it lacks; otherwise the gallery images.
QStringList imageList(const std::optional<Row> &match, const QStringList &gallery)
{
    if (!match || match->intValue(QStringLiteral("has_chinese_images")).value_or(0) < 1)
        return gallery;
    const std::optional<QJsonDocument> doc = json::tryParse(textOf(*match, "ae_images").toUtf8());
    if (!doc || !doc->isArray() || doc->array().isEmpty())
        return gallery;
    QStringList images;
    for (const QJsonValue &value : doc->array()) {
        // A single non-text element discards the whole marketplace list in favour of the gallery.
        if (!value.isString())
            return gallery;
        images << value.toString();
    }
    // Gallery URLs are appended only when they are not already present: marketplace ["a","b"] and
    // gallery ["b","c"] give ["a","b","c"].
    for (const QString &url : gallery)
        if (!images.contains(url))
            images << url;
    return images;
}

// Lets copyProduct run its statements inside a ZadodeduvDB transaction. It holds a reference to
// the transaction, so it is valid only within the transaction callback.
class TransactionStatements : public EtsyImportMacro::Statements {
public:
    explicit TransactionStatements(ZadodeduvDB::Transaction &tx) : tx_(tx) {}
    Rows query(const QString &sql) override { return tx_.query(sql); }
    std::optional<Row> queryFirst(const QString &sql) override { return tx_.queryFirst(sql); }
    void runSQL(const QString &sql) override { tx_.runSQL(sql); }

private:
    ZadodeduvDB::Transaction &tx_;
};

} // namespace

EtsyImportMacro::Outcome EtsyImportMacro::copyProduct(Statements &db, const Source &source)
{
    // P is the source product id for the main tables; E, set later, is the new channel row's id.
    const QString P = x(source.productId);

    // Already in the channel.
    if (!db.query(QStringLiteral("SELECT id FROM etsy_products WHERE id_1688 = ") + q(source.id1688) +
                  QStringLiteral(" LIMIT 1"))
             .empty())
        return Outcome::Skipped;

    // No products_en row means nothing to list, so the product is skipped with nothing written.
    const std::optional<Row> en = db.queryFirst(
        QStringLiteral("SELECT title_en, description_en, specifications_en, price_usd, category AS src_category\n"
                       "FROM products_en WHERE product_id = ") +
        P + QStringLiteral(" LIMIT 1"));
    if (!en)
        return Outcome::Skipped;
    const QString titleEn = textOf(*en, "title_en");
    // A mismatch reason filters the product out before anything is written.
    if (etsyCategoryTitleMismatchReason(source.category, source.titleZh, titleEn))
        return Outcome::MismatchFiltered;

    const std::optional<Row> raw =
        db.queryFirst(QStringLiteral("SELECT price_cny, min_order_qty, seller_name, seller_rating,\n"
                                     "       title_zh AS raw_title_zh, description_zh, specifications_zh\n"
                                     "FROM products_raw WHERE product_id = ") +
                      P + QStringLiteral(" LIMIT 1"));
    // Without a products_raw row, this empty Row makes every read below fall back: the source
    // title, "{}" specifications, price 0, minimum order 1 and rating 0.
    const Row noRaw;
    const Row &r = raw ? *raw : noRaw;

    const std::optional<Row> match = db.queryFirst(
        QStringLiteral("SELECT has_chinese_images, ae_images\nFROM products_ae_match WHERE product_id = ") + P +
        QStringLiteral(" LIMIT 1"));
    // Only passed images of type "gallery", in sort_order; NULL URLs are left out.
    QStringList gallery;
    for (const Row &row :
         db.query(QStringLiteral("SELECT image_url\nFROM products_images_ok\nWHERE product_id = ") + P +
                  QStringLiteral(" AND passed = 1 AND image_type = 'gallery'\nORDER BY sort_order")))
        if (const auto url = row.string(QStringLiteral("image_url")))
            gallery << *url;
    const QStringList images = imageList(match, gallery);
    // A product with no image at all is skipped, since the channel row's thumbnail is the first
    // image.
    if (images.isEmpty())
        return Outcome::Skipped;

    // The channel row and its id, only when this insert made it. Should another run (the
    // harness, a second program on the same store) have made the product's row since the check
    // above, that row stays as it is, no second copy goes under it, and the product is skipped.
    const Rows inserted =
        db.query(QStringLiteral("INSERT INTO etsy_products (id_1688, status, url, title_zh, category, thumbnail_url)\n"
                                "VALUES (\n  ") +
                 q(source.id1688) + QStringLiteral(",\n  ") + ProductStatus::sqlValue(ChannelStatus::kImported) +
                 QStringLiteral(",\n  ") + q(source.url) + QStringLiteral(",\n  ") + q(source.titleZh) +
                 QStringLiteral(",\n  ") + q(source.category) + QStringLiteral(",\n  ") + q(images.front()) +
                 QStringLiteral("\n)\nON CONFLICT DO NOTHING\nRETURNING id"));
    // RETURNING yields no row when ON CONFLICT did nothing.
    if (inserted.empty())
        return Outcome::Skipped;
    const std::optional<qint64> etsyId = inserted.front().intValue(QStringLiteral("id"));
    // Throwing inside the transaction discards this product's writes; run counts it as failed.
    if (!etsyId)
        throw Error(QStringLiteral("EtsyImport"), 1,
                    QStringLiteral("The new Etsy channel row of ") + source.id1688 + QStringLiteral(" was not found."));
    const QString E = x(*etsyId);

    // The raw details go under the channel id E, with fallbacks for a missing raw row.
    db.runSQL(
        QStringLiteral("INSERT INTO etsy_products_raw\n  (product_id, title_zh, description_zh, specifications_zh,\n"
                       "   price_cny, min_order_qty, seller_name, seller_rating)\nVALUES (\n  ") +
        E + QStringLiteral(",\n  ") + q(textOf(r, "raw_title_zh", source.titleZh)) + QStringLiteral(",\n  ") +
        q(textOf(r, "description_zh")) + QStringLiteral(",\n  ") +
        q(textOf(r, "specifications_zh", QStringLiteral("{}"))) + QStringLiteral(",\n  ") +
        x(r.doubleValue(QStringLiteral("price_cny")).value_or(0.0)) + QStringLiteral(", ") +
        x(r.intValue(QStringLiteral("min_order_qty")).value_or(1)) + QStringLiteral(",\n  ") +
        q(textOf(r, "seller_name")) + QStringLiteral(",\n  ") +
        x(r.doubleValue(QStringLiteral("seller_rating")).value_or(0.0)) + QStringLiteral("\n)"));

    // The image's position k (0-based) is its sort_order. Each raw row is inserted, then its id is
    // looked up by product, URL and position, taking the newest.
    for (qint64 k = 0; k < images.size(); ++k) {
        const QString url = q(images[k]);
        db.runSQL(
            QStringLiteral("INSERT INTO etsy_products_images_raw (product_id, image_url, image_type, sort_order)\n"
                           "VALUES (") +
            E + QStringLiteral(", ") + url + QStringLiteral(", 'gallery', ") + x(k) + QStringLiteral(")"));
        const std::optional<Row> rawImage =
            db.queryFirst(QStringLiteral("SELECT id FROM etsy_products_images_raw\nWHERE product_id = ") + E +
                          QStringLiteral(" AND image_url = ") + url + QStringLiteral(" AND sort_order = ") + x(k) +
                          QStringLiteral("\nORDER BY id DESC LIMIT 1"));
        const std::optional<qint64> rawId = rawImage ? rawImage->intValue(QStringLiteral("id")) : std::nullopt;
        // When the raw row's id cannot be read back, that image gets no images_ok row.
        if (!rawId)
            continue;
        // Copied images are marked passed, with no Chinese text and no watermark.
        db.runSQL(QStringLiteral("INSERT INTO etsy_products_images_ok\n  (product_id, raw_image_id, image_url, "
                                 "image_type, sort_order,\n   has_chinese_text, has_watermark, passed)\nVALUES (") +
                  E + QStringLiteral(", ") + x(*rawId) + QStringLiteral(", ") + url + QStringLiteral(", 'gallery', ") +
                  x(k) + QStringLiteral(", 0, 0, 1)"));
    }

    // The English texts are copied, with "[]" for missing specifications and the category mapped
    // through etsyTaxonomyPath.
    db.runSQL(
        QStringLiteral("INSERT INTO etsy_products_en\n  (product_id, title_en, description_en, specifications_en, "
                       "price_usd, etsy_category)\nVALUES (\n  ") +
        E + QStringLiteral(",\n  ") + q(titleEn) + QStringLiteral(",\n  ") + q(textOf(*en, "description_en")) +
        QStringLiteral(",\n  ") + q(textOf(*en, "specifications_en", QStringLiteral("[]"))) + QStringLiteral(",\n  ") +
        x(en->doubleValue(QStringLiteral("price_usd")).value_or(0.0)) + QStringLiteral(",\n  ") +
        q(etsyTaxonomyPath(source.category)) + QStringLiteral("\n)"));

    // Option rows are copied one by one in sort_order; NULL prices and orders become 0.
    for (const Row &option :
         db.query(QStringLiteral("SELECT option_name_en, option_value_en, option_value_zh,\n       price_usd, "
                                 "color_family, sort_order\nFROM products_variants_en\nWHERE product_id = ") +
                  P + QStringLiteral("\nORDER BY sort_order")))
        db.runSQL(
            QStringLiteral("INSERT INTO etsy_products_variants_en\n  (product_id, option_name_en, "
                           "option_value_en, option_value_zh,\n   price_usd, color_family, sort_order)\nVALUES (") +
            E + QStringLiteral(",\n  ") + q(textOf(option, "option_name_en")) + QStringLiteral(",\n  ") +
            q(textOf(option, "option_value_en")) + QStringLiteral(",\n  ") + q(textOf(option, "option_value_zh")) +
            QStringLiteral(",\n  ") + x(option.doubleValue(QStringLiteral("price_usd")).value_or(0.0)) +
            QStringLiteral(",\n  ") + q(textOf(option, "color_family")) + QStringLiteral(",\n  ") +
            x(option.intValue(QStringLiteral("sort_order")).value_or(0)) + QStringLiteral(")"));

    for (const Row &variant : db.query(QStringLiteral("SELECT id, variant_name_zh, variant_name_en, sort_order\n"
                                                      "FROM product_variants\nWHERE product_id = ") +
                                       P + QStringLiteral("\nORDER BY sort_order"))) {
        // v is the source variant's id and w is the id of its copy; a variant without an id is not
        // copied.
        const std::optional<qint64> v = variant.intValue(QStringLiteral("id"));
        if (!v)
            continue;
        const QString nameZh = q(textOf(variant, "variant_name_zh"));
        const QString sortOrder = x(variant.intValue(QStringLiteral("sort_order")).value_or(0));
        db.runSQL(QStringLiteral("INSERT INTO etsy_product_variants (product_id, variant_name_zh, variant_name_en, "
                                 "sort_order)\nVALUES (") +
                  E + QStringLiteral(",\n  ") + nameZh + QStringLiteral(",\n  ") +
                  ZadodeduvDB::escape(variant.string(QStringLiteral("variant_name_en"))) + QStringLiteral(",\n  ") +
                  sortOrder + QStringLiteral(")"));
        // The copy's id is found by product, Chinese name and sort order, taking the newest match.
        const std::optional<Row> copy = db.queryFirst(
            QStringLiteral("SELECT id FROM etsy_product_variants\nWHERE product_id = ") + E +
            QStringLiteral("\n  AND variant_name_zh = ") + nameZh + QStringLiteral("\n  AND sort_order = ") +
            sortOrder + QStringLiteral("\nORDER BY id DESC LIMIT 1"));
        const std::optional<qint64> w = copy ? copy->intValue(QStringLiteral("id")) : std::nullopt;
        if (!w)
            continue;
        // The source variant's values are copied under the copy's id in a single INSERT…SELECT.
        db.runSQL(QStringLiteral("INSERT INTO etsy_variant_values\n  (variant_id, value_name_zh, value_name_en, "
                                 "image_url, sort_order)\nSELECT ") +
                  x(*w) +
                  QStringLiteral(", vv.value_name_zh, vv.value_name_en, vv.image_url, vv.sort_order\n"
                                 "FROM variant_values vv\nWHERE vv.variant_id = ") +
                  x(*v) + QStringLiteral("\nORDER BY vv.sort_order"));
    }

    // All SKUs of the source product are copied in one statement, including when there are none.
    db.runSQL(QStringLiteral("INSERT INTO etsy_variant_skus\n  (product_id, sku_code, variant_values_json, price_cny, "
                             "stock, available, image_url)\nSELECT ") +
              E +
              QStringLiteral(", vs.sku_code, vs.variant_values_json, vs.price_cny,\n       vs.stock, vs.available, "
                             "vs.image_url\nFROM variant_skus vs\nWHERE vs.product_id = ") +
              P);
    return Outcome::Imported;
}

TaskResult EtsyImportMacro::run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const
{
    // A limit below 1 leaves the query without a LIMIT clause.
    const qint64 limit = args::count(args, QStringLiteral("limit"), 0, 0);
    // One run at a time: the channel check and the id lookups after each insert assume that no
    // other run copies at the same time.
    const std::unique_lock<std::timed_mutex> serial = waitForRunOf<EtsyImportMacro>(stop);
    ZadodeduvDB &db = db_ ? *db_ : ZadodeduvDB::shared();

    reportProgress(progress, 0, 0, QStringLiteral("Querying product_sources for Etsy-eligible products…"));
    // Only products with an active authorized_products row and an import-input status, in id
    // order.
    const Rows rows = db.query(
        QStringLiteral("SELECT p.id, p.id_1688, p.category, p.url, p.title_zh, p.thumbnail_url\n"
                       "FROM products p\nJOIN authorized_products ap ON ap.product_id = p.id AND ap.active = 1\n"
                       "WHERE p.status IN ") +
        ProductStatus::sqlList(ProductStatus::kEtsyImportInputs) + QStringLiteral("\nORDER BY p.id ASC\n") +
        (limit >= 1 ? QStringLiteral("LIMIT ") + QString::number(limit) : QString()));
    const qint64 n = qint64(rows.size());
    reportProgress(progress, 0, n,
                   QStringLiteral("Found ") + QString::number(n) + QStringLiteral(" authorized products."));
    if (n == 0)
        return {0, 0, QStringLiteral("No eligible products in "), {}};

    // The progress text shows skipped, categoryFiltered and mismatchFiltered together as one
    // "skipped" figure.
    qint64 imported = 0, skipped = 0, categoryFiltered = 0, mismatchFiltered = 0, failed = 0;
    for (qint64 i = 0; i < n; ++i) {
        throwIfCancelled(stop);
        const Row &row = rows[size_t(i)];
        Source source;
        const std::optional<qint64> id = row.intValue(QStringLiteral("id"));
        const std::optional<QString> id1688 = row.string(QStringLiteral("id_1688"));
        // A NULL id or id_1688 counts as failed without opening a transaction.
        if (!id || !id1688) {
            ++failed;
            continue;
        }
        source.productId = *id;
        source.id1688 = *id1688;
        source.category = textOf(row, "category");
        source.url = textOf(row, "url");
        source.titleZh = textOf(row, "title_zh");
        // Progress is reported on every tenth product and the last: with n = 25, at 10, 20 and 25.
        // Its counts exclude the product at hand.
        if ((i + 1) % 10 == 0 || i == n - 1)
            reportProgress(progress, i + 1, n,
                           QStringLiteral("Processed ") + QString::number(i + 1) + QLatin1Char('/') +
                               QString::number(n) + QStringLiteral(" (imported=") + QString::number(imported) +
                               QStringLiteral(", skipped=") +
                               QString::number(skipped + categoryFiltered + mismatchFiltered) + QLatin1Char(')'));
        // Filtered before the transaction, so these products cost no database work.
        if (!etsyIsBrandSafeCategory(source.category)) {
            ++categoryFiltered;
            continue;
        }
        try {
            // The whole copy or nothing of it: a failure or the end of the process in the
            // middle leaves no half product that the next run would skip as imported.
            const Outcome outcome = db.transaction([&](ZadodeduvDB::Transaction &tx) {
                TransactionStatements statements(tx);
                // copyProduct's return value becomes the transaction's result; a throw is caught
                // below.
                return copyProduct(statements, source);
            });
            switch (outcome) {
            case Outcome::Imported:
                ++imported;
                break;
            case Outcome::Skipped:
                ++skipped;
                break;
            case Outcome::MismatchFiltered:
                ++mismatchFiltered;
                break;
            }
        } catch (const Error &e) {
            // Another process kept the store's write lock, most likely a run copying this very
            // product: when its channel row is there now, that run has it.
            if (ZadodeduvDB::isBusy(e) && db.channelHolds(QStringLiteral("etsy_products"), source.id1688))
                ++skipped;
            else
                ++failed;
        }
    }

    // imported is always listed, the others only when above 0: "imported=3, failed=1".
    QStringList parts{QStringLiteral("imported=") + QString::number(imported)};
    const std::pair<const char *, qint64> counts[] = {{"skipped", skipped},
                                                      {"category_filtered", categoryFiltered},
                                                      {"mismatch_filtered", mismatchFiltered},
                                                      {"failed", failed}};
    for (const auto &[name, count] : counts)
        if (count > 0)
            parts << QString::fromLatin1(name) + QLatin1Char('=') + QString::number(count);
    TaskResult result;
    // Skipped and filtered products count as neither succeeded nor failed; they appear only in the
    // metrics.
    result.succeeded = imported;
    result.failed = failed;
    result.summary = QStringLiteral("Etsy import complete: ") + parts.join(QStringLiteral(", "));
    // total_eligible is the number of selected rows, including those filtered out.
    result.metrics = {{QStringLiteral("imported"), imported},
                      {QStringLiteral("skipped"), skipped},
                      {QStringLiteral("category_filtered"), categoryFiltered},
                      {QStringLiteral("mismatch_filtered"), mismatchFiltered},
                      {QStringLiteral("failed"), failed},
                      {QStringLiteral("total_eligible"), n}};
    return result;
}

} // namespace zd
