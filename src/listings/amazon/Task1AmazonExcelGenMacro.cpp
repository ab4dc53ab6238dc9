/*
 * Runs the Amazon flat-file export: it reads the arguments, selects candidate rows with one query,
 * filters them in memory, groups them by feed product type, streams one file per group through a
 * BatchPipeline, and finally marks the written products. The selected Rows stay owned by
 * `selected`, and every later stage (loaded, kept, groups, the pipeline's chunks) holds pointers
 * into it, so it must outlive the loop over the groups. Workers read details and build lines; only
 * the calling thread adds them to the Stream. The status update comes after every file is
 * finished, so a throw anywhere before it marks nothing.
 */
#include "listings/amazon/Task1AmazonExcelGenMacro.h"

#include "core/Error.h"
#include "core/l10n/RDMode.h"
#include "core/store/ProductStatus.h"
#include "core/store/StoreReader.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"
#include "listings/amazon/AmazonContent.h"
#include "listings/amazon/AmazonExportProduct.h"
#include "listings/amazon/AmazonFlatFileSchema.h"
#include "listings/amazon/AmazonFlatFileWriter.h"
#include "listings/common/BatchPipeline.h"
#include "listings/common/ListingDetail.h"
#include "tasks/FailureCollector.h"
#include "tasks/TaskArgs.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace zd {

namespace {

const QString kDatabase = QStringLiteral("product_sources");
constexpr qint64 kDefaultLimit = 50;
// How many skip notes each FailureCollector keeps as text; totalSeen() still counts every skip.
constexpr int kSkipTexts = 5;
// Titles in skip notes are cut to this many user-perceived characters.
constexpr int kTitleChars = 40;

QString num(qint64 value)
{
    return QString::number(value);
}

QString titleHead(const QString &title)
{
    return text::graphemePrefix(title, kTitleChars);
}

// The category texts the selection accepts; empty when the given category names no type.
QStringList categoryList(const std::optional<QString> &category)
{
    // With no category it takes every product type key and every alias. With one, it takes the
    // given text and its resolved key: an alias "x" resolving to key "y" gives {"x", "y"}, and a
    // text that resolves to itself collapses to one entry after removeDuplicates.
    QStringList list;
    if (!category) {
        for (const auto &[key, info] : AMAZON_PRODUCT_TYPES())
            list.append(key);
        for (const auto &[alias, key] : AMAZON_CATEGORY_ALIASES())
            list.append(alias);
    } else if (const QString key = resolveAmazonCategory(*category); amazonProductType(key)) {
        list = {*category, key};
    }
    list.removeDuplicates();
    return list;
}

QString selectionQuery(const QStringList &categories, bool regenerate, qint64 limit)
{
    // Each category is escaped into an SQL literal; run() never calls this with an empty list, so
    // the IN list is never empty.
    QStringList literals;
    for (const QString &category : categories)
        literals.append(ZadodeduvDB::escape(category));
    // Regenerate swaps in the wider status list, which lets products already exported be selected
    // again.
    const QString statuses = regenerate ? ProductStatus::sqlList(ProductStatus::kAmazonRegenerateInputs)
                                        : ProductStatus::sqlList(ProductStatus::kAmazonInputs);
    // With each product's English title and whether it has what loading needs (an English
    // row and a passed image): the filters run on these before any detail is read.
    return QStringLiteral("SELECT p.id, p.id_1688 AS id1688, p.category, COALESCE(pr.price_cny, 0) AS priceCny,\n"
                          "  en.title_en AS titleEn,\n"
                          "  en.id IS NOT NULL AND EXISTS (SELECT 1 FROM products_images_ok i\n"
                          "    WHERE i.product_id = p.id AND i.passed = 1) AS listable\n"
                          "FROM products p\n"
                          "JOIN authorized_products ap ON ap.product_id = p.id AND ap.active = TRUE\n"
                          "LEFT JOIN products_raw pr ON pr.product_id = p.id\n"
                          "LEFT JOIN products_en en ON en.product_id = p.id\n"
                          "WHERE p.status IN ") +
           statuses + QStringLiteral("\n  AND p.category IN (") + literals.join(QStringLiteral(", ")) +
           QStringLiteral(")\nORDER BY p.id ASC\nLIMIT ") + num(limit);
}

// A selected product with its details; nothing when the row lacks an id or an id_1688.
std::optional<AmazonExportProduct> exportProduct(const Row &selected, const ListingDetail &detail)
{
    const std::optional<qint64> id = selected.intValue(QStringLiteral("id"));
    const std::optional<QString> id1688 = selected.string(QStringLiteral("id1688"));
    if (!id || !id1688)
        return std::nullopt;
    AmazonExportProduct prod;
    prod.id = *id;
    prod.id1688 = *id1688;
    prod.category = selected.string(QStringLiteral("category")).value_or(QString());
    // priceCny is COALESCEd to 0 in the query, so a product without a raw row gets 0 here, and the
    // writer's price rule then falls back to the dollar price or its floor.
    prod.priceCny = amazonPriceValue(selected, QStringLiteral("priceCny"));
    // The read details fill the rest of the product.
    detail.fill(prod);
    return prod;
}

// Products whose details one worker reads together (enough to make the statements' cost per
// product small), and products handed to the workers at a time (enough to keep them all busy,
// few enough that memory does not grow with the run).
constexpr std::size_t kChunk = 64;
// With these values a full batch of 1024 rows splits into 16 chunks of 64, each of which becomes
// one loadMany call on one worker.
constexpr std::size_t kLoadBatch = 1024;

// What a worker made of a product that has the file's identity (an id and an id_1688).
struct Built {
    qint64 productId;
    AmazonFlatFileWriter::ProductLines lines;
};

bool isEarphoneTitle(const QString &title)
{
    const auto &patterns = amazonEarphonePatterns();
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const QRegularExpression &re) { return re.match(title).hasMatch(); });
}

TaskResult nothingToDo(const QString &summary)
{
    // Zero done, zero failed, and no extra fields.
    return TaskResult{0, 0, summary, {}};
}

} // namespace

TaskResult Task1AmazonExcelGenMacro::run(const QVariantMap &args, const TaskProgressFn &progress,
                                         std::stop_token stop) const
{
    const std::optional<QString> category = args::text(args, QStringLiteral("category"));
    const bool dryRun = args::flagOffByDefault(args, QStringLiteral("dry_run"));
    const bool regenerate = args::flagOffByDefault(args, QStringLiteral("regenerate"));
    // The default of 50 applies when no limit is given, and 1 is the smallest allowed.
    const qint64 limit = args::count(args, QStringLiteral("limit"), kDefaultLimit, 1);
    // Tests can inject a store; otherwise the shared one is used.
    ZadodeduvDB &db = db_ ? *db_ : ZadodeduvDB::shared();

    reportProgress(progress, 0, 0, QStringLiteral(u"Querying product_sources for Amazon-eligible products…"));
    const QStringList categories = categoryList(category);
    // An unknown category returns before any query, which also keeps the IN list from being empty.
    if (categories.isEmpty()) {
        return nothingToDo(QStringLiteral("Category '") + category.value_or(QString()) +
                           QStringLiteral("' is not in AMAZON_PRODUCT_TYPES."));
    }

    const Rows selected = db.query(selectionQuery(categories, regenerate, limit), kDatabase);
    if (selected.empty())
        return nothingToDo(QStringLiteral("No Amazon-eligible products in "));
    const qint64 total = static_cast<qint64>(selected.size());
    reportProgress(progress, 0, total,
                   QStringLiteral(u"Loading detail for ") + num(total) + QStringLiteral(u" products…"));

    // Products without an English row or a passed image are dropped without a word.
    std::vector<const Row *> loaded;
    // Rows lacking an id or id_1688 are dropped here as well, so the later dereferences of
    // intValue and string on `loaded`, `kept` and the group rows always find a value. `listable`
    // is the query's boolean, which reads as 1 only with an English row and a passed image.
    for (const Row &row : selected) {
        throwIfCancelled(stop);
        if (row.intValue(QStringLiteral("id")) && row.string(QStringLiteral("id1688")) &&
            row.intValue(QStringLiteral("listable")).value_or(0) == 1)
            loaded.push_back(&row);
    }

    const bool rdMode = RDMode::isEnabled();
    FailureCollector brandSkips(kSkipTexts);
    FailureCollector earphoneSkips(kSkipTexts);
    FailureCollector excludedSkips(kSkipTexts);
    std::vector<const Row *> kept;
    // The checks run in a fixed order: excluded id, then earphone title (both only in R&D mode),
    // then banned brand. A product is noted only by the first check that catches it, so the three
    // totals never overlap.
    for (const Row *row : loaded) {
        throwIfCancelled(stop);
        const qint64 id = *row->intValue(QStringLiteral("id"));
        const QString id1688 = *row->string(QStringLiteral("id1688"));
        const QString titleEn = row->string(QStringLiteral("titleEn")).value_or(QString());
        const QString pid = QStringLiteral("pid=") + num(id);
        if (rdMode && amazonPermanentlyExcluded1688IDs().contains(id1688)) {
            excludedSkips.note(pid + QStringLiteral(" id_1688=") + id1688 +
                               QStringLiteral(u" (on permanently-excluded list — R&D mode)"));
            continue;
        }
        if (rdMode && isEarphoneTitle(titleEn)) {
            earphoneSkips.note(pid + QStringLiteral(" title='") + titleHead(titleEn) +
                               QStringLiteral(u"' (earphones are banned on our own Amazon store — R&D mode)"));
            continue;
        }
        if (AmazonContent::isBannedBrand(titleEn, db, bannedCache_)) {
            brandSkips.note(pid + QStringLiteral(" title='") + titleHead(titleEn) + QLatin1Char('\''));
            continue;
        }
        kept.push_back(row);
    }

    // When everything was filtered out, the summary gives each skip total and the first noted
    // texts, and the extra fields carry the same texts joined with " || ".
    if (kept.empty()) {
        QString summary = QStringLiteral("No products to export after brand filtering (") +
                          num(brandSkips.totalSeen()) + QStringLiteral(" brand, ") + num(earphoneSkips.totalSeen()) +
                          QStringLiteral(" earphone, ") + num(excludedSkips.totalSeen()) +
                          QStringLiteral(" excluded-id).");
        const QString bar = QStringLiteral(" | ");
        if (brandSkips.hasFailures())
            summary += QStringLiteral(" Brand hits: ") + brandSkips.joined(bar);
        if (earphoneSkips.hasFailures())
            summary += QStringLiteral(" Earphone hits: ") + earphoneSkips.joined(bar);
        if (excludedSkips.hasFailures())
            summary += QStringLiteral(" Excluded-id hits: ") + excludedSkips.joined(bar);
        const QString bars = QStringLiteral(" || ");
        return TaskResult{0, 0, summary,
                          QVariantMap{{QStringLiteral("first_brand_skips"), brandSkips.joined(bars)},
                                      {QStringLiteral("first_earphone_skips"), earphoneSkips.joined(bars)},
                                      {QStringLiteral("first_excluded_skips"), excludedSkips.joined(bars)}}};
    }

    // Groups by feed product type, in the order each type first appears.
    std::vector<std::pair<QString, std::vector<const Row *>>> groups;
    qint64 skippedNoType = 0;
    // Products whose category resolves to no product type are only counted here. Since `kept` is
    // in id order, each group keeps its products in id order.
    for (const Row *row : kept) {
        const std::optional<AmazonProductTypeInfo> info =
            amazonProductType(resolveAmazonCategory(row->string(QStringLiteral("category")).value_or(QString())));
        if (!info) {
            ++skippedNoType;
            continue;
        }
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == info->feedProductType; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {info->feedProductType, {}});
        group->second.push_back(row);
    }

    // Each group's file is written as its products' details are read, a batch at a time: worker
    // threads read the details of a few products at a time, each through a reader of its own,
    // and turn the products into their lines; this thread writes them in the selection's order.
    const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTimeUtc();
    StoreReaders readers(db);
    std::vector<AmazonFlatFileWriter::Result> files;
    for (const auto &[feedType, rows] : groups) {
        throwIfCancelled(stop);
        const qint64 count = static_cast<qint64>(rows.size());
        reportProgress(progress, 0, count,
                       QStringLiteral(u"Generating ") + feedType + QStringLiteral(u" — ") + num(count) +
                           QStringLiteral(u" products…"));
        // A fresh Stream per group. If the pipeline throws, it is destroyed unfinished and leaves
        // no file for this group.
        AmazonFlatFileWriter::Stream stream(feedType, now);
        // A few products of the group (positions in `rows`) that one worker reads and builds.
        struct Chunk {
            std::size_t begin, end;
        };
        // This maps a batch index to chunk ranges. With 1500 rows, batch 1 covers positions 1024
        // to 1500 in 8 chunks, the last being 1472 to 1500 (28 rows).
        const auto load = [&, &rows = rows](std::size_t batch) {
            const std::size_t batchEnd = std::min(rows.size(), (batch + 1) * kLoadBatch);
            std::vector<Chunk> chunks;
            for (std::size_t begin = batch * kLoadBatch; begin < batchEnd; begin += kChunk)
                chunks.push_back({begin, std::min(batchEnd, begin + kChunk)});
            return chunks;
        };
        // This runs on a worker thread. One loadMany reads the whole chunk through a reader
        // borrowed from `readers`, so workers never share a reader. Products absent from the
        // result, or without the file's identity, give no Built.
        const auto build = [&, &rows = rows](const Chunk &chunk) {
            std::vector<qint64> ids;
            ids.reserve(chunk.end - chunk.begin);
            for (std::size_t r = chunk.begin; r < chunk.end; ++r)
                ids.push_back(*rows[r]->intValue(QStringLiteral("id")));
            const auto details = readers.use([&](StoreReader &reader) {
                return ListingDetail::loadMany(reader, ids, ListingDetail::Tables::Products);
            });
            std::vector<Built> built;
            for (std::size_t r = chunk.begin; r < chunk.end; ++r) {
                const auto detail = details.find(ids[r - chunk.begin]);
                if (detail == details.end())
                    continue; // its details went away since the selection
                if (const std::optional<AmazonExportProduct> prod = exportProduct(*rows[r], detail->second))
                    built.push_back({prod->id, AmazonFlatFileWriter::productLines(*prod)});
            }
            return built;
        };
        // This runs on the calling thread in chunk order, so rows reach the file in `rows` order
        // even though chunks build in parallel.
        const auto deliver = [&](const Chunk &, const std::vector<Built> &chunk) {
            for (const Built &built : chunk)
                stream.add(built.productId, built.lines);
        };
        // A file under way is finished before a stop is honoured.
        BatchPipeline().run((rows.size() + kLoadBatch - 1) / kLoadBatch, load, build, deliver);
        // A group whose products all gave no row produces no file and adds nothing to `files`.
        if (std::optional<AmazonFlatFileWriter::Result> file = stream.finish())
            files.push_back(std::move(*file));
    }
    if (files.empty())
        return nothingToDo(QStringLiteral("No flat files generated."));

    // Ids are gathered across all files in file order, then in the order each file wrote them.
    QStringList writtenIds;
    QStringList items;
    qint64 totalRows = 0;
    for (const AmazonFlatFileWriter::Result &file : files) {
        for (const qint64 id : file.writtenIds)
            writtenIds.append(num(id));
        items.append(file.feedProductType + QStringLiteral(" (") + num(file.rowCount) + QStringLiteral(" rows)"));
        totalRows += file.rowCount;
    }
    // A dry run still writes the files and skips only the status change. `writtenIds` is not empty
    // here, because each finished file holds at least one product.
    if (!dryRun) {
        // The ids are integers formatted by num(), so they are joined into the IN list without
        // escaping.
        db.runSQL(QStringLiteral("UPDATE products SET status = ") +
                      ProductStatus::sqlValue(ProductStatus::kAmazonExported) + QStringLiteral("\nWHERE id IN (") +
                      writtenIds.join(QLatin1Char(',')) + QLatin1Char(')'),
                  kDatabase);
    }

    // The failed count covers the filter skips and the untyped products. It excludes rows dropped
    // as unlistable and products that yielded no row.
    const qint64 failed =
        brandSkips.totalSeen() + earphoneSkips.totalSeen() + excludedSkips.totalSeen() + skippedNoType;
    return TaskResult{writtenIds.size(), failed,
                      QStringLiteral("Generated ") + num(static_cast<qint64>(files.size())) +
                          QStringLiteral(" flat-file(s): ") + items.join(QStringLiteral(", ")) +
                          QStringLiteral(". Total ") + num(totalRows) + QStringLiteral(" rows."),
                      QVariantMap{{QStringLiteral("files_generated"), static_cast<qint64>(files.size())},
                                  {QStringLiteral("total_rows"), totalRows},
                                  {QStringLiteral("skipped_brand"), brandSkips.totalSeen()},
                                  {QStringLiteral("skipped_earphone"), earphoneSkips.totalSeen()},
                                  {QStringLiteral("skipped_no_type"), skippedNoType},
                                  {QStringLiteral("dry_run"), dryRun}}};
}

} // namespace zd
