/*
 * Reads the product status histogram from the injected or shared store and moves images_checked
 * products that already hold an active authorisation into the authorized count. It then walks
 * stages() in order and recommends the first stage that has products. The recommendation, counts
 * and histogram text go into the summary and metrics. When no stage has products, it reports
 * exported and off-ramp totals instead. Nothing is written to the store.
 */
#include "pipeline/PipelineResumeMacro.h"

#include "core/store/ProductStatus.h"
#include "core/store/ZadodeduvDB.h"
#include "tasks/TaskArgs.h"

#include <algorithm>

namespace zd {

namespace {

// Column names as aliased in kHistogramSQL and authorizedWaitingSQL(); renaming an alias in the
// SQL needs the same change here.
const QString kStatus = QStringLiteral("status");
const QString kCount = QStringLiteral("cnt");

// A status absent from the map counts as 0.
qint64 countOf(const QMap<QString, qint64> &counts, QLatin1String status)
{
    return counts.value(QString(status), 0);
}

} // namespace

// Built once, with the status literal taken from ProductStatus::sqlValue. Only authorized_products
// rows with active = TRUE count.
const QString &PipelineResumeMacro::authorizedWaitingSQL()
{
    static const QString sql =
        QStringLiteral("SELECT COUNT(*) AS cnt\n"
                       "FROM products\n"
                       "WHERE status = ") +
        ProductStatus::sqlValue(ProductStatus::kImagesChecked) +
        QStringLiteral("\n  AND id IN (SELECT product_id FROM authorized_products WHERE active = TRUE)");
    return sql;
}

// Order decides the recommendation: run() picks the first row whose status has at least one
// product, so upstream rows must stay above downstream ones.
const std::vector<PipelineResumeMacro::Stage> &PipelineResumeMacro::stages()
{
    static const std::vector<Stage> table = {
        {ProductStatus::kDiscovered.data(), "task1b-brand-prefilter", "Pre-filter discovered products for brand hits"},
        {ProductStatus::kBrandSafe.data(), "task2-scrape-details",
         "Scrape product details (browser, runs only on a machine inside mainland China)"},
        {ProductStatus::kDetailScraped.data(), "task3-image-check", "OCR/watermark check on product images"},
        {ProductStatus::kImagesChecked.data(), "task8b-auto-verify", "Auto-verify brand safety + price ceilings"},
        {ProductStatus::kAuthorized.data(), "task4-translate",
         "Translate authorized products (English fast-path or LLM fallback)"},
        {ProductStatus::kTranslated.data(), "task5-ae-enrich", "AE enrichment / final image filter"},
        {ProductStatus::kAeEnriched.data(), "aliexpress-excel-gen", "Generate AliExpress bulk-upload xlsx"},
    };
    return table;
}

// Example: {authorized=3, discovered=5, translated=3} gives "discovered=5, authorized=3,
// translated=3". An empty map gives an empty string.
QString PipelineResumeMacro::histogramText(const QMap<QString, qint64> &counts)
{
    std::vector<std::pair<QString, qint64>> entries(counts.keyValueBegin(), counts.keyValueEnd());
    // The map is ordered by status, so a stable sort by count keeps equal counts in status order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList parts;
    parts.reserve(qsizetype(entries.size()));
    for (const auto &[status, count] : entries)
        parts << status + QLatin1Char('=') + QString::number(count);
    return parts.join(QStringLiteral(", "));
}

TaskResult PipelineResumeMacro::run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token) const
{
    const bool allStages = args::flagOffByDefault(args, QStringLiteral("all_stages"));
    reportProgress(progress, 0, 0, QString::fromUtf8("Reading products.status histogram…"));

    ZadodeduvDB &db = db_ ? *db_ : ZadodeduvDB::shared();
    QMap<QString, qint64> counts;
    // Rows whose status or count cannot be read are skipped.
    for (const Row &row : db.query(QString::fromLatin1(kHistogramSQL))) {
        const auto status = row.string(kStatus);
        const auto count = row.intValue(kCount);
        if (status && count)
            counts.insert(*status, *count);
    }
    // Example: with 10 images_checked products, 4 of them authorised, images_checked becomes 6 and
    // authorized gains 4. If all 10 are authorised, images_checked is removed so it no longer
    // counts as a stage with products. The second query runs only when images_checked is present.
    if (countOf(counts, ProductStatus::kImagesChecked) > 0) {
        const auto row = db.queryFirst(authorizedWaitingSQL());
        const qint64 authorized = row ? row->intValue(kCount).value_or(0) : 0;
        if (authorized > 0) {
            const QString checked(ProductStatus::kImagesChecked);
            const qint64 left = counts.value(checked) - authorized;
            if (left > 0)
                counts.insert(checked, left);
            else
                counts.remove(checked);
            // operator[] inserts authorized at 0 when it is absent, so += works either way.
            counts[QString(ProductStatus::kAuthorized)] += authorized;
        }
    }

    qint64 total = 0;
    for (qint64 count : counts)
        total += count;
    // An empty table returns zero counts and no metrics, before any stage is considered.
    if (total == 0) {
        return TaskResult{0,
                          0,
                          QString::fromUtf8("Pipeline empty — no products in products. Start with task1-discover (a "
                                            "script task that runs only on a machine inside mainland China) or import "
                                            "seller pages manually."),
                          {}};
    }

    // stageCounts keeps every stage status that has products, for the default histogram; chosen
    // stays the first, most upstream one.
    const Stage *chosen = nullptr;
    QMap<QString, qint64> stageCounts;
    for (const Stage &stage : stages()) {
        const qint64 count = counts.value(QString::fromLatin1(stage.status), 0);
        if (count < 1)
            continue;
        stageCounts.insert(QString::fromLatin1(stage.status), count);
        if (!chosen)
            chosen = &stage;
    }

    TaskResult result;
    result.metrics.insert(QStringLiteral("total_products"), total);
    // Without all_stages, only stage statuses are listed, so when no stage has products this
    // metric is an empty string. The fallback summary uses the full histogram instead.
    result.metrics.insert(QStringLiteral("status_histogram"), histogramText(allStages ? counts : stageCounts));

    if (chosen) {
        const QString status = QString::fromLatin1(chosen->status);
        const QString macro = QString::fromLatin1(chosen->nextMacro);
        const qint64 count = counts.value(status);
        // succeeded carries the number of products waiting for the recommended macro, not work
        // done; failed stays 0.
        result.succeeded = count;
        result.summary = QStringLiteral("Next: run `") + macro + QStringLiteral("` for ") + QString::number(count) +
                         QStringLiteral(" products at status='") + status + QString::fromUtf8("' — ") +
                         QString::fromLatin1(chosen->label) + QStringLiteral(". Histogram: ") +
                         result.metrics.value(QStringLiteral("status_histogram")).toString() + QLatin1Char('.');
        result.metrics.insert(QStringLiteral("recommended_macro"), macro);
        result.metrics.insert(QStringLiteral("recommended_macro_input_count"), count);
        result.metrics.insert(QStringLiteral("next_status"), status);
        return result;
    }

    const qint64 exported =
        countOf(counts, ProductStatus::kAeExported) + countOf(counts, ProductStatus::kAmazonExported);
    const qint64 skipped = countOf(counts, ProductStatus::kSkipped);
    const qint64 failed = countOf(counts, ProductStatus::kFailed);
    const qint64 blocked = countOf(counts, ProductStatus::kBrandBlocked);
    const QString full = histogramText(counts);
    // The "complete" wording needs at least one exported product and at least one skipped, failed
    // or brand_blocked one. Otherwise the generic message is used.
    if (exported >= 1 && skipped + failed + blocked >= 1) {
        result.summary = QStringLiteral("Pipeline complete for active stages: ") + QString::number(exported) +
                         QStringLiteral(" exported. Off-ramps: ") + QString::number(skipped) +
                         QStringLiteral(" skipped, ") + QString::number(failed) + QStringLiteral(" failed, ") +
                         QString::number(blocked) + QStringLiteral(" brand_blocked. Full histogram: ") + full +
                         QLatin1Char('.');
    } else {
        result.summary = QStringLiteral("No products at any active pipeline stage. ") + full + QLatin1Char('.');
    }
    // An empty recommended_macro marks that there is nothing to run next.
    result.metrics.insert(QStringLiteral("recommended_macro"), QString());
    return result;
}

} // namespace zd
