/*
 * Selects products waiting for Etsy optimisation, in id order, capped by the "limit" argument when
 * it is 1 or more. For each one it reads the English texts from products_en and builds the Etsy
 * title, description and tag list with the class's static text rules. It then stores the three
 * texts and the status moves in one store transaction. Progress is sent once at the start, then
 * every tenth product and at the last one. A stop request is checked only before a product starts.
 * Each product taken ends in one count: optimized, skipped (no English title) or failed (no id, a
 * read error or a write error).
 */
#include "etsy/EtsyOptimizeMacro.h"

#include "core/Error.h"
#include "core/json/Json.h"
#include "core/store/ProductStatus.h"
#include "core/store/ZadodeduvDB.h"
#include "tasks/TaskArgs.h"

namespace zd {

TaskResult EtsyOptimizeMacro::run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const
{
    ZadodeduvDB &db = db_ ? *db_ : ZadodeduvDB::shared();
    // A limit below 1 adds no LIMIT clause to the query, so every waiting product is taken; limit
    // 50 appends "LIMIT 50".
    const qint64 limit = args::count(args, QStringLiteral("limit"), 0, 0);
    const QString imported = ProductStatus::sqlValue(ProductStatus::kImported);
    const QString channelImported = ProductStatus::sqlValue(ChannelStatus::kImported);

    // Products waiting themselves (set from outside) or through their Etsy channel row.
    const Rows rows =
        db.query(QStringLiteral("SELECT p.id, p.id_1688, p.category\nFROM products p\nWHERE p.status = ") + imported +
                 QStringLiteral("\n   OR EXISTS (SELECT 1 FROM etsy_products e\n"
                                "              WHERE e.id_1688 = p.id_1688 AND e.status = ") +
                 channelImported + QStringLiteral(")\nORDER BY p.id ASC\n") +
                 (limit >= 1 ? QStringLiteral("LIMIT ") + QString::number(limit) : QString()));
    const qint64 n = qint64(rows.size());
    reportProgress(progress, 0, n,
                   QStringLiteral("Found ") + QString::number(n) + QStringLiteral(" products to optimize."));
    // With nothing selected the run ends here with zero counts and no metrics.
    if (n == 0)
        return {0, 0, QStringLiteral("No products in 'imported' status to optimize."), {}};

    qint64 optimized = 0;
    qint64 skipped = 0;
    qint64 failed = 0;
    for (qint64 i = 0; i < n; ++i) {
        throwIfCancelled(stop);
        const Row &row = rows[size_t(i)];
        const std::optional<qint64> id = row.intValue(QStringLiteral("id"));
        // A row without an integer id cannot be looked up or updated, so it counts as failed.
        if (!id) {
            ++failed;
            continue;
        }
        const QString category = row.string(QStringLiteral("category")).value_or(QString());
        // With n = 25, progress is sent at 10, 20 and 25.
        if ((i + 1) % 10 == 0 || i == n - 1)
            reportProgress(progress, i + 1, n,
                           QStringLiteral("Optimizing ") + QString::number(i + 1) + QLatin1Char('/') +
                               QString::number(n));

        std::optional<Row> texts;
        try {
            texts = db.queryFirst(
                QStringLiteral(
                    "SELECT title_en, description_en, specifications_en\nFROM products_en WHERE product_id = ") +
                QString::number(*id) + QStringLiteral(" LIMIT 1"));
        } catch (const Error &) {
            // A read error counts as failed rather than skipped, and the loop goes on with the
            // next product.
            ++failed;
            continue;
        }
        const QString titleEn = texts ? texts->string(QStringLiteral("title_en")).value_or(QString()) : QString();
        // No products_en row, a null title or an empty one all land here, so texts is present in
        // the lines below.
        if (titleEn.isEmpty()) {
            ++skipped;
            continue;
        }
        const QString descEn = texts->string(QStringLiteral("description_en")).value_or(QString());
        // A null specifications column falls back to an empty JSON array.
        const QString specs = texts->string(QStringLiteral("specifications_en")).value_or(QStringLiteral("[]"));

        const QString title = optimizeTitle(titleEn, category, choose_);
        const QString description = optimizeDescription(descEn, titleEn, specs, category);
        const QString tags =
            QString::fromUtf8(json::compact(QJsonArray::fromStringList(generateTags(titleEn, category, specs))));

        // The texts and the moves together: a product is either done or still waiting.
        const std::optional<QString> id1688 = row.string(QStringLiteral("id_1688"));
        try {
            db.transaction([&](ZadodeduvDB::Transaction &tx) {
                tx.runSQL(QStringLiteral("UPDATE products_en\nSET title_etsy = ") + ZadodeduvDB::escape(title) +
                          QStringLiteral(",\n    description_etsy = ") + ZadodeduvDB::escape(description) +
                          QStringLiteral(",\n    tags_json = ") + ZadodeduvDB::escape(tags) +
                          QStringLiteral("\nWHERE product_id = ") + QString::number(*id));
                // The status guard leaves untouched a product that is not at "imported", such as
                // one reached only through its channel row.
                tx.runSQL(QStringLiteral("UPDATE products SET status = ") +
                          ProductStatus::sqlValue(ProductStatus::kOptimized) + QStringLiteral(" WHERE id = ") +
                          QString::number(*id) + QStringLiteral(" AND status = ") + imported);
                // Without an id_1688 there is no channel row to move; the status guard leaves a
                // channel row at any other status as it is.
                if (id1688)
                    tx.runSQL(QStringLiteral("UPDATE etsy_products SET status = ") +
                              ProductStatus::sqlValue(ChannelStatus::kOptimized) + QStringLiteral(" WHERE id_1688 = ") +
                              ZadodeduvDB::escape(*id1688) + QStringLiteral(" AND status = ") + channelImported);
            });
        } catch (const Error &) {
            // The texts and the moves are stored together or not at all, so a product that fails
            // here stays waiting for the next run.
            ++failed;
            continue;
        }
        ++optimized;
    }

    TaskResult result;
    result.succeeded = optimized;
    result.failed = failed;
    // With 8 optimized, 1 skipped and 2 failed this gives "Optimized 8 products (1 skipped) (2
    // failed).".
    result.summary =
        QStringLiteral("Optimized ") + QString::number(optimized) + QStringLiteral(" products") +
        (skipped > 0 ? QStringLiteral(" (") + QString::number(skipped) + QStringLiteral(" skipped)") : QString()) +
        (failed > 0 ? QStringLiteral(" (") + QString::number(failed) + QStringLiteral(" failed)") : QString()) +
        QLatin1Char('.');
    result.metrics = {{QStringLiteral("optimized"), optimized},
                      {QStringLiteral("skipped"), skipped},
                      {QStringLiteral("failed"), failed}};
    return result;
}

} // namespace zd
