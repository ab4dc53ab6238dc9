#include "listings/ebay/Task1EbayCSVGenMacro.h"

#include "core/Error.h"
#include "core/Paths.h"
#include "core/files/AtomicFile.h"
#include "core/store/ProductStatus.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"
#include "listings/common/BannedTermsCache.h"
#include "tasks/FailureCollector.h"
#include "tasks/TaskArgs.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

namespace zd {

namespace {

using Listing = EbayListingRows;

QString str(const Row &row, const char *column)
{
    return row.string(QString::fromLatin1(column)).value_or(QString());
}

// Reads one selected channel row with its details; nothing when the row lacks an id or an
// id_1688, or the product has no English texts or no passed image.
std::optional<Listing::ExportProduct> loadProduct(ZadodeduvDB &db, const Row &selected)
{
    const auto id = selected.intValue(QStringLiteral("id"));
    const auto id1688 = selected.string(QStringLiteral("id1688"));
    if (!id || !id1688)
        return std::nullopt;
    const QString pid = ZadodeduvDB::escape(*id);

    Listing::ExportProduct product;
    product.id = *id;
    product.id1688 = *id1688;
    product.category = str(selected, "category");
    product.priceCny = selected.doubleValue(QStringLiteral("priceCny")).value_or(0);

    const auto en = db.queryFirst(
        QStringLiteral("SELECT title_en, description_en, specifications_en, price_usd\nFROM ebay_products_en\n"
                       "WHERE product_id = ") +
        pid + QStringLiteral("\nLIMIT 1"));
    if (!en)
        return std::nullopt;
    product.titleEn = str(*en, "title_en");
    product.descriptionEn = str(*en, "description_en");
    product.specificationsEn =
        Listing::parseSpecsArray(en->string(QStringLiteral("specifications_en")).value_or(QStringLiteral("[]")));
    product.priceUsd = en->doubleValue(QStringLiteral("price_usd")).value_or(0);

    const Rows images =
        db.query(QStringLiteral("SELECT image_url, image_type, sort_order, has_chinese_text, has_watermark\n"
                                "FROM ebay_products_images_ok\nWHERE product_id = ") +
                 pid + QStringLiteral(" AND passed = 1\nORDER BY sort_order"));
    if (images.empty())
        return std::nullopt;
    for (const Row &image : images)
        product.images.push_back(ListingImage::fromRow(image));

    const Rows dimensions =
        db.query(QStringLiteral("SELECT id, variant_name_zh, variant_name_en, sort_order\nFROM ebay_product_variants\n"
                                "WHERE product_id = ") +
                 pid + QStringLiteral("\nORDER BY sort_order"));
    for (const Row &dimension : dimensions) {
        const auto variantId = dimension.intValue(QStringLiteral("id"));
        if (!variantId)
            continue;
        Listing::VariantDimension d{
            str(dimension, "variant_name_zh"), dimension.string(QStringLiteral("variant_name_en")), {}};
        const Rows values = db.query(
            QStringLiteral("SELECT value_name_zh, value_name_en, image_url, sort_order\nFROM ebay_variant_values\n"
                           "WHERE variant_id = ") +
            ZadodeduvDB::escape(*variantId) + QStringLiteral("\nORDER BY sort_order"));
        for (const Row &value : values)
            d.values.push_back({str(value, "value_name_zh"), value.string(QStringLiteral("value_name_en")),
                                value.string(QStringLiteral("image_url"))});
        product.variantStructure.push_back(std::move(d));
    }

    const Rows skus = db.query(
        QStringLiteral("SELECT id, variant_values_json, COALESCE(price_cny, 0) AS price_cny, available, image_url\n"
                       "FROM ebay_variant_skus\nWHERE product_id = ") +
        pid + QStringLiteral(" AND available = 1"));
    for (const Row &sku : skus) {
        const auto skuId = sku.intValue(QStringLiteral("id"));
        if (!skuId)
            continue;
        product.skus.push_back({*skuId,
                                Listing::parseVariantValuesJSON(
                                    sku.string(QStringLiteral("variant_values_json")).value_or(QStringLiteral("{}"))),
                                sku.doubleValue(QStringLiteral("price_cny")).value_or(0),
                                sku.string(QStringLiteral("image_url"))});
    }
    return product;
}

// Writes the file text into a buffer measured beforehand (see fileBytes).
class CsvTextWriter {
public:
    explicit CsvTextWriter(char16_t *out) : out_(out) {}

    void cell(const QString &cell, qsizetype escapedLength) { out_ = writeEbayCsvCell(out_, cell, escapedLength); }
    // ASCII text (the fixed lines, commas, line ends).
    void ascii(QByteArrayView text)
    {
        for (const char c : text)
            *out_++ = char16_t(static_cast<unsigned char>(c));
    }
    void unit(char16_t c) { *out_++ = c; }
    char16_t *position() const { return out_; }

private:
    char16_t *out_;
};

} // namespace

const QByteArray Task1EbayCSVGenMacro::kInfoLine("Info,Version=1.0.0,Template=fx_category_template_EBAY_US");
const QByteArray Task1EbayCSVGenMacro::kHelpLine(
    "Info,>>> Get more details on how to complete listings and discover how to customise your listings with "
    "advanced features: https://www.ebay.com/sh/reports/help/create-listings-bulk/#_nq6onyvjkyg");

BannedTermsCache &ebayBannedBrandCache()
{
    static BannedTermsCache cache;
    return cache;
}

void invalidateEbayBannedBrandCache()
{
    ebayBannedBrandCache().invalidate();
}

QByteArray Task1EbayCSVGenMacro::fileBytes(const std::vector<EbayRow> &rows)
{
    // Two passes over the cells: one measures, one copies into a buffer of exactly that size,
    // and the whole is encoded once. A large run holds millions of cells, mostly empty or
    // plain, and an append or an encoding per cell would dominate.
    static constexpr QByteArrayView crLf("\r\n");
    const auto &header = EBAY_COLUMNS();

    // Pass 1: the length of every line of cells (commas and CR LF included).
    auto lineLength = [](const auto &cells) {
        qsizetype length = qsizetype(cells.size()) - 1 + crLf.size();
        for (const QString &cell : cells)
            length += ebayCsvCellLength(cell);
        return length;
    };
    qsizetype total =
        1 + kInfoLine.size() + crLf.size() + lineLength(header) + 3 * crLf.size() + kHelpLine.size() + crLf.size();
    for (const EbayRow &row : rows)
        total += lineLength(row);

    // Pass 2: copy.
    QString text(total, Qt::Uninitialized);
    CsvTextWriter out(reinterpret_cast<char16_t *>(text.data()));
    auto writeLine = [&out](const auto &cells) {
        bool first = true;
        for (const QString &cell : cells) {
            if (!first)
                out.ascii(",");
            first = false;
            out.cell(cell, ebayCsvCellLength(cell));
        }
        out.ascii(crLf);
    };
    out.unit(0xFEFF); // the byte-order mark
    out.ascii(kInfoLine);
    out.ascii(crLf);
    writeLine(header);
    for (int i = 0; i < 3; ++i)
        out.ascii(crLf);
    out.ascii(kHelpLine);
    out.ascii(crLf);
    for (const EbayRow &row : rows)
        writeLine(row);
    Q_ASSERT(out.position() == reinterpret_cast<char16_t *>(text.data()) + total);
    return text.toUtf8();
}

QString Task1EbayCSVGenMacro::fileName(const QDate &utcDate)
{
    return QStringLiteral("ebay-export-") + utcDate.toString(Qt::ISODate) + QStringLiteral(".csv");
}

QString Task1EbayCSVGenMacro::outputURL()
{
    const QString dir = Paths::downloadsDir();
    Paths::requireDir(dir);
    return QFileInfo(dir + QLatin1Char('/') + fileName(QDateTime::currentDateTimeUtc().date())).absoluteFilePath();
}

TaskResult Task1EbayCSVGenMacro::run(const QVariantMap &args, const TaskProgressFn &progress,
                                     std::stop_token stop) const
{
    // 1. Arguments.
    const qint64 limit = args::count(args, QStringLiteral("limit"), 50, 1);
    const std::optional<QString> category = args::text(args, QStringLiteral("category"));
    const bool dryRun = args::flagOffByDefault(args, QStringLiteral("dry_run"));
    const bool regenerate = args::flagOffByDefault(args, QStringLiteral("regenerate"));

    reportProgress(progress, 0, 0, QStringLiteral("Querying ebay_zadodeduv for imported products…"));

    // 3. Categories.
    const QStringList categories = ebayCategoriesFor(category);
    if (categories.isEmpty())
        return {0, 0, ebayUnknownCategoryText(category), {}};

    ZadodeduvDB &db = db_ ? *db_ : ZadodeduvDB::shared();
    BannedTermsCache &banned = bannedCache_ ? *bannedCache_ : ebayBannedBrandCache();

    // 4. Selection.
    const QString statuses = regenerate ? ProductStatus::sqlList(ProductStatus::kEbayCsvRegenerateInputs)
                                        : ProductStatus::sqlList(ProductStatus::kEbayCsvInputs);
    const Rows selected =
        db.query(QStringLiteral("SELECT p.id, p.id_1688 AS id1688, p.category, COALESCE(pr.price_cny, 0) AS priceCny\n"
                                "FROM ebay_products p\nLEFT JOIN ebay_products_raw pr ON pr.product_id = p.id\n"
                                "WHERE p.status IN ") +
                 statuses + QStringLiteral("\n  AND p.category IN (") + ebaySqlCategoryList(categories) +
                 QStringLiteral(")\nORDER BY p.id ASC\nLIMIT ") + ZadodeduvDB::escape(limit));
    if (selected.empty())
        return {0, 0, QStringLiteral("No products found for eBay export."), {}};

    // 7. Load phase.
    const qint64 n = qint64(selected.size());
    reportProgress(progress, 0, n,
                   QStringLiteral("Fetching detail data for ") + QString::number(n) + QStringLiteral(" products…"));
    std::vector<EbayListingRows::ExportProduct> products;
    for (const Row &row : selected)
        if (auto product = loadProduct(db, row))
            products.push_back(std::move(*product));

    // 9. Build phase.
    const qint64 k = qint64(products.size());
    reportProgress(progress, 0, k,
                   QStringLiteral("Loaded ") + QString::number(k) +
                       QStringLiteral(" products with full detail. Building CSV…"));
    std::vector<EbayRow> rows;
    QList<qint64> exported;
    QSet<QString> categoriesMet;
    FailureCollector brandSkips(5), noCategorySkips(5), noImageSkips(5), titleSkips(5);
    qint64 i = 0;
    for (const EbayListingRows::ExportProduct &product : products) {
        throwIfCancelled(stop);
        ++i;
        const QString pid = QString::number(product.id);
        reportProgress(progress, i, k,
                       QStringLiteral("Building rows ") + QString::number(i) + QLatin1Char('/') + QString::number(k) +
                           QStringLiteral(": ") + text::graphemePrefix(product.titleEn, 50));

        if (banned.isBanned(product.titleEn, db)) {
            brandSkips.note(QStringLiteral("pid=") + pid + QStringLiteral(" id_1688=") + product.id1688 +
                            QStringLiteral(" title='") + text::graphemePrefix(product.titleEn, 40) + QLatin1Char('\''));
            continue;
        }
        const auto catIt = EBAY_CATEGORY_MAP().constFind(product.category);
        if (catIt == EBAY_CATEGORY_MAP().constEnd()) {
            noCategorySkips.note(QStringLiteral("pid=") + pid + QStringLiteral(" category='") + product.category +
                                 QStringLiteral("' — add to EBAY_CATEGORY_MAP"));
            continue;
        }
        categoriesMet.insert(product.category);
        const auto gallery = EbayListingRows::galleryList(product.images);
        if (gallery.empty()) {
            noImageSkips.note(QStringLiteral("pid=") + pid +
                              QStringLiteral(" no gallery images passed image-check (re-run task3-image-check?)"));
            continue;
        }
        if (containsChineseText(product.titleEn)) {
            titleSkips.note(QStringLiteral("pid=") + pid + QStringLiteral(" title still Chinese: '") +
                            text::graphemePrefix(product.titleEn, 40) + QStringLiteral("' — re-run task4-translate"));
            continue;
        }
        std::vector<EbayRow> productRows = EbayListingRows::productRows(product, catIt.value(), gallery);
        if (productRows.empty())
            continue;
        for (EbayRow &row : productRows)
            rows.push_back(std::move(row));
        exported.append(product.id);
    }

    if (rows.empty())
        return {0, 0, QStringLiteral("No rows generated."), {}};

    // 11. File.
    const QString path = outputURL();
    writeFileAtomically(path, fileBytes(rows));

    // 12. Status update.
    if (!dryRun && !exported.isEmpty()) {
        QStringList ids;
        for (qint64 id : exported)
            ids.append(ZadodeduvDB::escape(id));
        db.runSQL(QStringLiteral("UPDATE ebay_products SET status = ") +
                  ProductStatus::sqlValue(ProductStatus::kCsvGenerated) + QStringLiteral(" WHERE id IN (") +
                  ids.join(QLatin1Char(',')) + QLatin1Char(')'));
    }

    // 13. Result.
    struct Kind {
        const FailureCollector &skips;
        const char *suffixWord;
        const char *label;
    };
    const Kind kinds[] = {{brandSkips, " brand-blocked", " Brand: "},
                          {noCategorySkips, " no-category", " No-category: "},
                          {noImageSkips, " no-gallery-image", " No-image: "},
                          {titleSkips, " Chinese-title", " Chinese-title: "}};
    QStringList suffixParts;
    QString details;
    qint64 failed = 0;
    for (const Kind &kind : kinds) {
        if (kind.skips.totalSeen() == 0)
            continue;
        failed += kind.skips.totalSeen();
        suffixParts.append(QString::number(kind.skips.totalSeen()) + QString::fromUtf8(kind.suffixWord));
        details += QString::fromUtf8(kind.label) + kind.skips.joined(QStringLiteral(" | "));
    }
    const QString skipSuffix = suffixParts.isEmpty() ? QString()
                                                     : QStringLiteral(" (skipped: ") +
                                                           suffixParts.join(QStringLiteral(", ")) + QLatin1Char(')');

    TaskResult result;
    result.succeeded = exported.size();
    result.failed = failed;
    result.summary = QStringLiteral("Wrote ") + QString::number(rows.size()) + QStringLiteral(" rows for ") +
                     QString::number(exported.size()) + QStringLiteral(" products to ") + path + skipSuffix +
                     QLatin1Char('.') + details;
    result.metrics = {
        {QStringLiteral("row_count"), qint64(rows.size())},
        {QStringLiteral("product_count"), qint64(exported.size())},
        {QStringLiteral("categories"), qint64(categoriesMet.size())},
        {QStringLiteral("dry_run"), dryRun},
        {QStringLiteral("output_path"), path},
        {QStringLiteral("first_brand_skips"), brandSkips.joined(QStringLiteral(" || "))},
        {QStringLiteral("first_no_cat_skips"), noCategorySkips.joined(QStringLiteral(" || "))},
        {QStringLiteral("first_no_image_skips"), noImageSkips.joined(QStringLiteral(" || "))},
        {QStringLiteral("first_title_skips"), titleSkips.joined(QStringLiteral(" || "))},
    };
    return result;
}

} // namespace zd
