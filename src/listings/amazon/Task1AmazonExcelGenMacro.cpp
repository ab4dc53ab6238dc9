#include "listings/amazon/Task1AmazonExcelGenMacro.h"

#include "core/Error.h"
#include "core/l10n/RDMode.h"
#include "core/store/ProductStatus.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"
#include "listings/amazon/AmazonContent.h"
#include "listings/amazon/AmazonExportProduct.h"
#include "listings/amazon/AmazonFlatFileSchema.h"
#include "listings/amazon/AmazonFlatFileWriter.h"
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
constexpr int kSkipTexts = 5;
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
    QStringList literals;
    for (const QString &category : categories)
        literals.append(ZadodeduvDB::escape(category));
    const QString statuses = regenerate ? ProductStatus::sqlList(ProductStatus::kAmazonRegenerateInputs)
                                        : ProductStatus::sqlList(ProductStatus::kAmazonInputs);
    return QStringLiteral("SELECT p.id, p.id_1688 AS id1688, p.category, COALESCE(pr.price_cny, 0) AS priceCny\n"
                          "FROM products p\n"
                          "JOIN authorized_products ap ON ap.product_id = p.id AND ap.active = TRUE\n"
                          "LEFT JOIN products_raw pr ON pr.product_id = p.id\n"
                          "WHERE p.status IN ") +
           statuses + QStringLiteral("\n  AND p.category IN (") + literals.join(QStringLiteral(", ")) +
           QStringLiteral(")\nORDER BY p.id ASC\nLIMIT ") + num(limit);
}

// Reads one selected product with its texts, images, dimensions and SKUs; nothing when it has
// no English texts or no passed image (such products are dropped without a word).
std::optional<AmazonExportProduct> loadProduct(ZadodeduvDB &db, const Row &selected)
{
    const std::optional<qint64> id = selected.intValue(QStringLiteral("id"));
    const std::optional<QString> id1688 = selected.string(QStringLiteral("id1688"));
    if (!id || !id1688)
        return std::nullopt;
    AmazonExportProduct prod;
    prod.id = *id;
    prod.id1688 = *id1688;
    prod.category = selected.string(QStringLiteral("category")).value_or(QString());
    prod.priceCny = amazonPriceValue(selected, QStringLiteral("priceCny"));
    const std::optional<ListingDetail> detail = ListingDetail::load(db, prod.id, kDatabase);
    if (!detail)
        return std::nullopt;
    detail->fill(prod);
    return prod;
}

bool isEarphoneTitle(const QString &title)
{
    const auto &patterns = amazonEarphonePatterns();
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const QRegularExpression &re) { return re.match(title).hasMatch(); });
}

TaskResult nothingToDo(const QString &summary)
{
    return TaskResult{0, 0, summary, {}};
}

} // namespace

TaskResult Task1AmazonExcelGenMacro::run(const QVariantMap &args, const TaskProgressFn &progress,
                                         std::stop_token stop) const
{
    const std::optional<QString> category = args::text(args, QStringLiteral("category"));
    const bool dryRun = args::flagOffByDefault(args, QStringLiteral("dry_run"));
    const bool regenerate = args::flagOffByDefault(args, QStringLiteral("regenerate"));
    const qint64 limit = args::count(args, QStringLiteral("limit"), kDefaultLimit, 1);
    ZadodeduvDB &db = db_ ? *db_ : ZadodeduvDB::shared();

    reportProgress(progress, 0, 0, QStringLiteral(u"Querying product_sources for Amazon-eligible products…"));
    const QStringList categories = categoryList(category);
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

    std::vector<AmazonExportProduct> loaded;
    for (const Row &row : selected) {
        throwIfCancelled(stop);
        if (std::optional<AmazonExportProduct> prod = loadProduct(db, row))
            loaded.push_back(std::move(*prod));
    }

    const bool rdMode = RDMode::isEnabled();
    FailureCollector brandSkips(kSkipTexts);
    FailureCollector earphoneSkips(kSkipTexts);
    FailureCollector excludedSkips(kSkipTexts);
    std::vector<AmazonExportProduct> kept;
    for (AmazonExportProduct &prod : loaded) {
        throwIfCancelled(stop);
        const QString pid = QStringLiteral("pid=") + num(prod.id);
        if (rdMode && amazonPermanentlyExcluded1688IDs().contains(prod.id1688)) {
            excludedSkips.note(pid + QStringLiteral(" id_1688=") + prod.id1688 +
                               QStringLiteral(u" (on permanently-excluded list — R&D mode)"));
            continue;
        }
        if (rdMode && isEarphoneTitle(prod.titleEn)) {
            earphoneSkips.note(pid + QStringLiteral(" title='") + titleHead(prod.titleEn) +
                               QStringLiteral(u"' (earphones are banned on our own Amazon store — R&D mode)"));
            continue;
        }
        if (AmazonContent::isBannedBrand(prod.titleEn, db, bannedCache_)) {
            brandSkips.note(pid + QStringLiteral(" title='") + titleHead(prod.titleEn) + QLatin1Char('\''));
            continue;
        }
        kept.push_back(std::move(prod));
    }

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
    std::vector<std::pair<QString, std::vector<AmazonExportProduct>>> groups;
    qint64 skippedNoType = 0;
    for (AmazonExportProduct &prod : kept) {
        const std::optional<AmazonProductTypeInfo> info = amazonProductType(resolveAmazonCategory(prod.category));
        if (!info) {
            ++skippedNoType;
            continue;
        }
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == info->feedProductType; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {info->feedProductType, {}});
        group->second.push_back(std::move(prod));
    }

    const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTimeUtc();
    std::vector<AmazonFlatFileWriter::Result> files;
    for (const auto &[feedType, products] : groups) {
        throwIfCancelled(stop);
        const qint64 count = static_cast<qint64>(products.size());
        reportProgress(progress, 0, count,
                       QStringLiteral(u"Generating ") + feedType + QStringLiteral(u" — ") + num(count) +
                           QStringLiteral(u" products…"));
        if (std::optional<AmazonFlatFileWriter::Result> file =
                AmazonFlatFileWriter::generateFlatFile(feedType, products, now))
            files.push_back(std::move(*file));
    }
    if (files.empty())
        return nothingToDo(QStringLiteral("No flat files generated."));

    QStringList writtenIds;
    QStringList items;
    qint64 totalRows = 0;
    for (const AmazonFlatFileWriter::Result &file : files) {
        for (const qint64 id : file.writtenIds)
            writtenIds.append(num(id));
        items.append(file.feedProductType + QStringLiteral(" (") + num(file.rowCount) + QStringLiteral(" rows)"));
        totalRows += file.rowCount;
    }
    if (!dryRun) {
        db.runSQL(QStringLiteral("UPDATE products SET status = ") +
                      ProductStatus::sqlValue(ProductStatus::kAmazonExported) + QStringLiteral("\nWHERE id IN (") +
                      writtenIds.join(QLatin1Char(',')) + QLatin1Char(')'),
                  kDatabase);
    }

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
