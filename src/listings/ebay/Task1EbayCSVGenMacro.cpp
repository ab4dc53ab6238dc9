#include "listings/ebay/Task1EbayCSVGenMacro.h"

#include "core/Error.h"
#include "core/Paths.h"
#include "core/files/AtomicFile.h"
#include "core/store/ProductStatus.h"
#include "core/store/StoreReader.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"
#include "listings/common/BannedTermsCache.h"
#include "listings/common/BatchPipeline.h"
#include "listings/common/ListingDetail.h"
#include "listings/common/TextChunks.h"
#include "tasks/FailureCollector.h"
#include "tasks/TaskArgs.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <optional>

namespace zd {

namespace {

using Listing = EbayListingRows;

QString str(const Row &row, const char *column)
{
    return row.string(QString::fromLatin1(column)).value_or(QString());
}

// One selected channel row with its details (as loaded by ListingDetail::loadMany); nothing
// when the row lacks an id or an id_1688.
std::optional<Listing::ExportProduct> exportProduct(const Row &selected, const ListingDetail &detail)
{
    const auto id = selected.intValue(QStringLiteral("id"));
    const auto id1688 = selected.string(QStringLiteral("id1688"));
    if (!id || !id1688)
        return std::nullopt;

    Listing::ExportProduct product;
    product.id = *id;
    product.id1688 = *id1688;
    product.category = str(selected, "category");
    product.priceCny = selected.doubleValue(QStringLiteral("priceCny")).value_or(0);

    const Row &en = detail.english;
    product.titleEn = str(en, "title_en");
    product.descriptionEn = str(en, "description_en");
    product.specificationsEn =
        Listing::parseSpecsArray(en.string(QStringLiteral("specifications_en")).value_or(QStringLiteral("[]")));
    product.priceUsd = en.doubleValue(QStringLiteral("price_usd")).value_or(0);

    product.images.reserve(detail.images.size());
    for (const Row &image : detail.images)
        product.images.push_back(ListingImage::fromRow(image));

    product.variantStructure.reserve(detail.dimensions.size());
    for (const ListingDetail::Dimension &dimension : detail.dimensions) {
        Listing::VariantDimension d{
            str(dimension.row, "variant_name_zh"), dimension.row.string(QStringLiteral("variant_name_en")), {}};
        d.values.reserve(dimension.values.size());
        for (const Row &value : dimension.values)
            d.values.push_back({str(value, "value_name_zh"), value.string(QStringLiteral("value_name_en")),
                                value.string(QStringLiteral("image_url"))});
        product.variantStructure.push_back(std::move(d));
    }

    product.skus.reserve(detail.skus.size());
    for (const Row &sku : detail.skus) {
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

// Products whose details one worker reads together (enough to make the statements' cost per
// product small), and products handed to the workers at a time (enough to keep them all busy,
// few enough that memory does not grow with the run).
constexpr std::size_t kChunk = 64;
constexpr std::size_t kLoadBatch = 1024;
// The file is written in pieces of about this size.
constexpr qsizetype kWriteBytes = qsizetype(1) << 19;

// One CSV line: each cell through escapeEbayCSV, separated by commas, ending in CR LF.
template <typename Cells> qsizetype csvLineLength(const Cells &cells)
{
    qsizetype length = qsizetype(std::size(cells)) + 1;
    for (const QString &cell : cells)
        length += ebayCsvCellLength(cell);
    return length;
}

// The line with its cells' escaped lengths already measured (`lengths`, one per cell).
template <typename Cells> char16_t *writeCsvLine(char16_t *out, const Cells &cells, const qsizetype *lengths)
{
    bool first = true;
    for (const QString &cell : cells) {
        if (!first)
            *out++ = u',';
        first = false;
        out = writeEbayCsvCell(out, cell, *lengths++);
    }
    *out++ = u'\r';
    *out++ = u'\n';
    return out;
}

template <typename Cells> char16_t *writeCsvLine(char16_t *out, const Cells &cells)
{
    std::vector<qsizetype> lengths;
    lengths.reserve(std::size(cells));
    for (const QString &cell : cells)
        lengths.push_back(ebayCsvCellLength(cell));
    return writeCsvLine(out, cells, lengths.data());
}

// The lines of one product's rows as UTF-8.
QByteArray csvLinesUtf8(const std::vector<EbayRow> &rows)
{
    // Each cell is measured once, for the line's length and for its writing; a product's rows
    // share most of their cells (the same text, not a copy), which are measured once for all.
    std::vector<std::array<qsizetype, kEbayColumnCount>> lengths(rows.size());
    qsizetype length = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        length += qsizetype(kEbayColumnCount) + 1;
        for (std::size_t c = 0; c < kEbayColumnCount; ++c) {
            const QString &cell = rows[r][c];
            const bool shared = r > 0 && cell.size() == rows[r - 1][c].size() &&
                                cell.constData() == rows[r - 1][c].constData();
            length += lengths[r][c] = shared ? lengths[r - 1][c] : ebayCsvCellLength(cell);
        }
    }
    QString text(length, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (std::size_t r = 0; r < rows.size(); ++r)
        out = writeCsvLine(out, rows[r], lengths[r].data());
    return text.toUtf8();
}

// What one loaded product gives: a skip with its note, or its rows as the file's bytes.
struct Built {
    enum class Skip { None, Brand, NoCategory, NoImage, ChineseTitle };
    bool loaded = false; // false: the product is left out without a word
    qint64 id = 0;
    QString titleHead; // for the progress line
    QString category;
    bool categoryKnown = false;
    Skip skip = Skip::None;
    QString skipNote;
    QByteArray lines;
    qint64 rowCount = 0;
};

// The checks and rows of one product, in the order the skips are decided. Safe on several
// threads at once: the banned-brand cache is, and the rest only reads.
Built buildProduct(const EbayListingRows::ExportProduct &product, BannedTermsCache &banned, ZadodeduvDB &db)
{
    Built built;
    built.loaded = true;
    built.id = product.id;
    built.category = product.category;
    built.titleHead = text::graphemePrefix(product.titleEn, 50);
    const QString pid = QStringLiteral("pid=") + QString::number(product.id);
    const auto skip = [&](Built::Skip kind, QString note) {
        built.skip = kind;
        built.skipNote = pid + note;
        return std::move(built);
    };

    if (banned.isBanned(product.titleEn, db))
        return skip(Built::Skip::Brand, QStringLiteral(" id_1688=") + product.id1688 + QStringLiteral(" title='") +
                                            text::graphemePrefix(product.titleEn, 40) + QLatin1Char('\''));
    const auto catIt = EBAY_CATEGORY_MAP().constFind(product.category);
    if (catIt == EBAY_CATEGORY_MAP().constEnd())
        return skip(Built::Skip::NoCategory,
                    QStringLiteral(" category='") + product.category + QStringLiteral("' — add to EBAY_CATEGORY_MAP"));
    built.categoryKnown = true;
    const auto gallery = EbayListingRows::galleryList(product.images);
    if (gallery.empty())
        return skip(Built::Skip::NoImage,
                    QStringLiteral(" no gallery images passed image-check (re-run task3-image-check?)"));
    if (containsChineseText(product.titleEn))
        return skip(Built::Skip::ChineseTitle, QStringLiteral(" title still Chinese: '") +
                                                   text::graphemePrefix(product.titleEn, 40) +
                                                   QStringLiteral("' — re-run task4-translate"));
    const std::vector<EbayRow> rows = EbayListingRows::productRows(product, catIt.value(), gallery);
    built.rowCount = qint64(rows.size());
    if (!rows.empty())
        built.lines = csvLinesUtf8(rows);
    return built;
}

} // namespace

// The file's text, line by line: the byte-order mark, the info line, the header, three empty
// lines and the help line at once, then one line per row.
class Task1EbayCSVGenMacro::CsvText : public TextChunks {
public:
    CsvText()
    {
        append(QChar(0xFEFF));
        appendLatin1(kInfoLine);
        appendLatin1(kCrLf);
        line(EBAY_COLUMNS());
        for (int i = 0; i < 3; ++i)
            appendLatin1(kCrLf);
        appendLatin1(kHelpLine);
        appendLatin1(kCrLf);
    }

    template <typename Cells> void line(const Cells &cells) { writeCsvLine(extend(csvLineLength(cells)), cells); }

private:
    static constexpr QByteArrayView kCrLf{"\r\n"};
};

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
    CsvText text;
    QByteArray bytes;
    for (const EbayRow &row : rows) {
        text.line(row);
        if (text.full())
            bytes += text.take();
    }
    return bytes + text.take();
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

    // 4. Selection, with whether each product has the English texts and a passed image that
    // loading needs (the others are left out without a word).
    const QString statuses = regenerate ? ProductStatus::sqlList(ProductStatus::kEbayCsvRegenerateInputs)
                                        : ProductStatus::sqlList(ProductStatus::kEbayCsvInputs);
    const Rows selected =
        db.query(QStringLiteral("SELECT p.id, p.id_1688 AS id1688, p.category, COALESCE(pr.price_cny, 0) AS priceCny,\n"
                                "  EXISTS (SELECT 1 FROM ebay_products_en e WHERE e.product_id = p.id)\n"
                                "  AND EXISTS (SELECT 1 FROM ebay_products_images_ok i WHERE i.product_id = p.id "
                                "AND i.passed = 1) AS listable\n"
                                "FROM ebay_products p\nLEFT JOIN ebay_products_raw pr ON pr.product_id = p.id\n"
                                "WHERE p.status IN ") +
                 statuses + QStringLiteral("\n  AND p.category IN (") + ebaySqlCategoryList(categories) +
                 QStringLiteral(")\nORDER BY p.id ASC\nLIMIT ") + ZadodeduvDB::escape(limit));
    if (selected.empty())
        return {0, 0, QStringLiteral("No products found for eBay export."), {}};

    // 7. Load phase: the details are read a batch at a time as the build goes.
    const qint64 n = qint64(selected.size());
    reportProgress(progress, 0, n,
                   QStringLiteral("Fetching detail data for ") + QString::number(n) + QStringLiteral(" products…"));
    std::vector<const Row *> listable;
    listable.reserve(selected.size());
    for (const Row &row : selected)
        if (row.intValue(QStringLiteral("id")) && row.string(QStringLiteral("id1688")) &&
            row.intValue(QStringLiteral("listable")).value_or(0) == 1)
            listable.push_back(&row);

    // 9. Build phase: each product's rows go to the file as they are built. Worker threads read
    // the details of a few products at a time, each through a reader of its own, and build their
    // rows; this thread writes them in the selection's order.
    const qint64 k = qint64(listable.size());
    reportProgress(progress, 0, k,
                   QStringLiteral("Loaded ") + QString::number(k) +
                       QStringLiteral(" products with full detail. Building CSV…"));
    std::optional<AtomicFileWriter> file;
    QString path;
    CsvText text;
    qint64 rowCount = 0;
    QList<qint64> exported;
    QSet<QString> categoriesMet;
    FailureCollector brandSkips(5), noCategorySkips(5), noImageSkips(5), titleSkips(5);
    FailureCollector *const skipKinds[] = {nullptr, &brandSkips, &noCategorySkips, &noImageSkips, &titleSkips};
    QByteArray pending; // the file's bytes not yet handed to the writer
    qint64 i = 0;

    // A few products whose details one worker reads (through a reader of its own) and builds.
    struct Chunk {
        std::size_t begin, end; // in `listable`
    };
    StoreReaders readers(db);
    const auto load = [&](std::size_t batch) {
        const std::size_t batchStart = batch * kLoadBatch;
        const std::size_t batchEnd = std::min(listable.size(), batchStart + kLoadBatch);
        std::vector<Chunk> chunks;
        for (std::size_t begin = batchStart; begin < batchEnd; begin += kChunk)
            chunks.push_back({begin, std::min(batchEnd, begin + kChunk)});
        return chunks;
    };
    const auto build = [&](const Chunk &chunk) {
        std::vector<qint64> ids;
        ids.reserve(chunk.end - chunk.begin);
        for (std::size_t b = chunk.begin; b < chunk.end; ++b)
            ids.push_back(*listable[b]->intValue(QStringLiteral("id")));
        throwIfCancelled(stop);
        const auto details = readers.use(
            [&](StoreReader &reader) { return ListingDetail::loadMany(reader, ids, ListingDetail::Tables::Ebay); });
        std::vector<Built> built(ids.size());
        for (std::size_t b = chunk.begin; b < chunk.end; ++b) {
            const auto detail = details.find(ids[b - chunk.begin]);
            if (detail == details.end())
                continue; // its details went away since the selection
            if (const std::optional<EbayListingRows::ExportProduct> product =
                    exportProduct(*listable[b], detail->second))
                built[b - chunk.begin] = buildProduct(*product, banned, db);
        }
        return built;
    };
    const auto deliver = [&](const Chunk &, std::vector<Built> &chunk) {
        for (Built &built : chunk) {
            throwIfCancelled(stop);
            if (!built.loaded)
                continue;
            ++i;
            reportProgress(progress, i, k,
                           QStringLiteral("Building rows ") + QString::number(i) + QLatin1Char('/') +
                               QString::number(k) + QStringLiteral(": ") + built.titleHead);
            if (built.categoryKnown)
                categoriesMet.insert(built.category);
            if (built.skip != Built::Skip::None) {
                skipKinds[int(built.skip)]->note(built.skipNote);
                continue;
            }
            if (built.rowCount == 0)
                continue;
            if (!file) {
                path = outputURL();
                file.emplace(path, 0644, TemporarySweep::OwnFolder);
                pending = text.take();
            }
            pending += built.lines;
            if (pending.size() >= kWriteBytes) {
                file->write(pending);
                pending.truncate(0);
            }
            rowCount += built.rowCount;
            exported.append(built.id);
        }
    };
    const std::size_t batches = (listable.size() + kLoadBatch - 1) / kLoadBatch;
    BatchPipeline().run(batches, load, build, deliver);

    if (rowCount == 0)
        return {0, 0, QStringLiteral("No rows generated."), {}};

    // 11. File.
    file->write(pending);
    file->commit();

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
    result.summary = QStringLiteral("Wrote ") + QString::number(rowCount) + QStringLiteral(" rows for ") +
                     QString::number(exported.size()) + QStringLiteral(" products to ") + path + skipSuffix +
                     QLatin1Char('.') + details;
    result.metrics = {
        {QStringLiteral("row_count"), rowCount},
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
