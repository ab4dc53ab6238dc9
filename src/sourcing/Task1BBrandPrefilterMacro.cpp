/*
 * Rejects discovered products before any detail page is fetched. It first loads the banned brand
 * terms, the ids of blacklisted 1688 shops and the 1688 ids with prior violations. It then reads
 * up to `limit` discovered products in id order and tries four checks on each, in order, stopping
 * at the first that fires. Rejections are gathered in memory and written as skips in one
 * transaction at the end or on cancellation, and nothing is written on a dry run. Hits are tallied
 * per check in a FailureKinds indexed by the Check enum, which feeds both the summary and the
 * metrics.
 */
#include "sourcing/Task1BBrandPrefilterMacro.h"

#include "core/Error.h"
#include "core/brands/BannedBrandTerms.h"
#include "core/store/ProductStatus.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"
#include "sourcing/FailureKinds.h"
#include "sourcing/ProductStatusUpdate.h"
#include "sourcing/SuspiciousKeywords.h"
#include "tasks/TaskArgs.h"

#include <QSet>
#include <QStringList>

#include <exception>
#include <utility>
#include <vector>

namespace zd {

namespace {

// Every query of this run goes to this database name through db.query.
const QString kDatabase = QStringLiteral("product_sources");
// Length in graphemes of the title excerpt kept in a hit note, counted by text::graphemePrefix.
constexpr int kTitleChars = 40;

QString num(qint64 value)
{
    return QString::number(value);
}

QString titleHead(const QString &title)
{
    return text::graphemePrefix(title, kTitleChars);
}

// The non-NULL values of one column, each once, in the order read.
QStringList distinctValues(const Rows &rows, const QString &column)
{
    // The QSet answers the duplicate test and the list keeps the first-read order. For example,
    // values "a", NULL, "b", "a" give ["a", "b"].
    QStringList values;
    QSet<QString> seen;
    for (const Row &row : rows) {
        const std::optional<QString> value = row.string(column);
        if (value && !seen.contains(*value)) {
            seen.insert(*value);
            values.append(*value);
        }
    }
    return values;
}

// Platform ids of the providers that are both blacklisted and on the 1688 platform. Both values
// are quoted through ProductStatus::sqlValue.
QString blacklistedShopsQuery()
{
    return QStringLiteral("SELECT platform_id FROM providers\nWHERE trust_level = ") +
           ProductStatus::sqlValue(SupplierState::kBlacklisted) + QStringLiteral(" AND platform = ") +
           ProductStatus::sqlValue(SupplierState::kPlatform1688);
}

// Two routes lead to a prior violation. A product has a store target in violation status, or its
// 1688 id is shared with a skipped product whose skip_reason contains the violation word.
QString priorViolationsQuery()
{
    return QStringLiteral("SELECT DISTINCT p.id_1688\nFROM products p\nWHERE p.id IN (\n"
                          "  SELECT product_id FROM product_store_targets WHERE status = ") +
           ProductStatus::sqlValue(SupplierState::kViolation) +
           QStringLiteral("\n) OR p.id_1688 IN (\n  SELECT id_1688 FROM products WHERE status = ") +
           ProductStatus::sqlValue(ProductStatus::kSkipped) + QStringLiteral(" AND skip_reason LIKE '%") +
           SupplierState::kViolation + QStringLiteral("%'\n)");
}

// Discovered products in ascending id order, at most `limit` rows; args::count keeps `limit` at 1
// or more.
QString selectionQuery(qint64 limit)
{
    return QStringLiteral("SELECT id, id_1688, title_zh, url, category\nFROM products\nWHERE status = ") +
           ProductStatus::sqlValue(ProductStatus::kDiscovered) + QStringLiteral("\nORDER BY id ASC\nLIMIT ") +
           num(limit);
}

// The four checks, in the order they are tried; each names its counters in the summary and
// the metrics.
enum Check : std::size_t { Brand, Pattern, Violation, Shop };
// Indexed by Check, so this order must match both the enum and the FailureKinds list built in run.
const QString kCheckNames[] = {QStringLiteral("brand"), QStringLiteral("pattern"), QStringLiteral("violation"),
                               QStringLiteral("provider")};

} // namespace

TaskResult Task1BBrandPrefilterMacro::run(const QVariantMap &args, const TaskProgressFn &progress,
                                          std::stop_token stop) const
{
    const qint64 limit = args::count(args, QStringLiteral("limit"), 100, 1);
    const bool dryRun = args::flagOffByDefault(args, QStringLiteral("dry_run"));
    // A null db_ means the shared store, looked up on each run.
    ZadodeduvDB &db = db_ ? *db_ : ZadodeduvDB::shared();

    reportProgress(progress, 0, 0, QStringLiteral(u"Loading brand_list…"));
    const BannedBrandTerms terms = BannedBrandTerms::load(db);

    // Shop ids are tried in the order read, each with its composed form for the canonical
    // comparison; an empty one would match every address.
    std::vector<std::pair<QString, QString>> shops;
    for (const QString &shop :
         distinctValues(db.query(blacklistedShopsQuery(), kDatabase), QStringLiteral("platform_id"))) {
        if (!shop.isEmpty())
            shops.emplace_back(shop, text::nfc(shop));
    }

    QSet<QString> violations;
    // Only an Error from this query is absorbed. The blacklisted-shop query above has no such
    // guard, so its failure ends the run.
    try {
        for (const QString &id : distinctValues(db.query(priorViolationsQuery(), kDatabase), QStringLiteral("id_1688")))
            violations.insert(id);
    } catch (const Error &) {
        // Without the violation records the other checks still protect; the run goes on.
        violations.clear();
    }

    const Rows rows = db.query(selectionQuery(limit), kDatabase);
    const qint64 n = static_cast<qint64>(rows.size());
    reportProgress(progress, 0, n,
                   QStringLiteral("Checking ") + num(n) + QStringLiteral(" discovered products (brands=") +
                       num(terms.size()) + QStringLiteral(", blacklist=") + num(qint64(shops.size())) +
                       QStringLiteral(", violations=") + num(violations.size()) + QStringLiteral(")"));
    // Returns before any FailureKinds exists, so the result carries no metrics.
    if (n == 0)
        return {0, 0, QStringLiteral("No discovered products to pre-filter."), {}};

    // The entries follow the Check order, because hits.note and hits.count take a Check value as
    // their index.
    FailureKinds hits({
        {QStringLiteral(" Brand hits: "), QStringLiteral("first_brand_hits")},
        {QStringLiteral(" Pattern hits: "), QStringLiteral("first_pattern_hits")},
        {QStringLiteral(" Violation hits: "), QStringLiteral("first_violation_hits")},
        {QStringLiteral(" Provider hits: "), QStringLiteral("first_provider_hits")},
    });
    qint64 passed = 0;

    // The skips are decided first and written together in one transaction (one sync to disk
    // instead of one a product). A cancelled run still stores the skips decided before it
    // stopped; a skip the store refuses ends the run, the skips before it stored.
    std::vector<std::pair<qint64, QString>> skips;
    // Nothing is written on a dry run. If a status update fails and the transaction has already
    // rolled back, the error is rethrown inside it. Otherwise the failure is kept, the callback
    // returns so the skips set before it are committed, and the error is rethrown after the
    // transaction.
    const auto storeSkips = [&] {
        if (dryRun || skips.empty())
            return;
        std::exception_ptr refused;
        db.transaction([&](ZadodeduvDB::Transaction &tx) {
            for (const auto &[id, reason] : skips) {
                try {
                    setProductStatus(tx, id, ProductStatus::kSkipped, reason);
                } catch (const Error &) {
                    if (tx.isRolledBack())
                        throw;
                    refused = std::current_exception();
                    return;
                }
            }
        });
        if (refused)
            std::rethrow_exception(refused);
    };

    // Counts from 1 so `i` is directly the progress position. On a stop, the skips decided so far
    // are stored before throwIfCancelled ends the run.
    for (qint64 i = 1; i <= n; ++i) {
        if (stop.stop_requested()) {
            storeSkips();
            throwIfCancelled(stop);
        }
        const Row &row = rows[static_cast<std::size_t>(i - 1)];
        const std::optional<qint64> id = row.intValue(QStringLiteral("id"));
        // A row without an id is neither passed nor blocked, so it appears in no counter.
        if (!id)
            continue;
        const QString id1688 = row.string(QStringLiteral("id_1688")).value_or(QString());
        const QString title = row.string(QStringLiteral("title_zh")).value_or(QString());
        const QString url = row.string(QStringLiteral("url")).value_or(QString());
        // Progress is reported every tenth product and once for the last.
        if (i % 10 == 0 || i == n)
            reportProgress(progress, i, n, QStringLiteral("Checked ") + num(i) + QLatin1Char('/') + num(n));

        const QString pid = QStringLiteral("pid=") + num(*id);
        std::optional<Check> fired;
        QString reason;
        QString hit;
        // The first check that fires wins, so each product lands in one counter only. For example,
        // a title naming a banned brand whose 1688 id also has a violation counts as a brand hit.
        if (const auto brand = terms.bannedBrand(title)) {
            fired = Brand;
            reason = QStringLiteral("Brand detected in title (re-check: ") + *brand + QLatin1Char(')');
            hit = pid + QStringLiteral(" hit='") + *brand + QStringLiteral("' title='") + titleHead(title) +
                  QLatin1Char('\'');
        } else if (const auto pattern = SuspiciousKeywords::firstMatch(title)) {
            fired = Pattern;
            reason = QStringLiteral("Suspicious pattern: ") + *pattern;
            hit = pid + QStringLiteral(" pattern='") + *pattern + QStringLiteral("' title='") + titleHead(title) +
                  QLatin1Char('\'');
        } else if (violations.contains(id1688)) {
            fired = Violation;
            reason = QStringLiteral("Product 1688 ID found in prior violation records");
            hit = pid + QStringLiteral(" id_1688=") + id1688;
        } else {
            // Both the URL and each shop id are in composed form, and a shop matches anywhere
            // inside the URL.
            const QString composedUrl = text::nfc(url);
            for (const auto &[shop, composedShop] : shops) {
                if (composedUrl.contains(composedShop)) {
                    fired = Shop;
                    reason = QStringLiteral("Product URL matches blacklisted provider shop: ") + shop;
                    hit = pid + QStringLiteral(" shop=") + shop;
                    break;
                }
            }
        }

        if (!fired) {
            ++passed;
            continue;
        }
        skips.emplace_back(*id, std::move(reason));
        hits.note(*fired, hit);
    }
    storeSkips();

    QString counts;
    // Produces text such as "brand=2, pattern=0, violation=1, provider=0, passed=7".
    for (std::size_t k = Brand; k <= Shop; ++k)
        counts += kCheckNames[k] + QLatin1Char('=') + num(hits.count(k)) + QStringLiteral(", ");
    counts += QStringLiteral("passed=") + num(passed);
    const QString summary =
        (dryRun ? QStringLiteral(u"Dry run — would have blocked: ") + counts + QStringLiteral(". No DB writes.")
                : QStringLiteral("Pre-filter complete: ") + counts + QLatin1Char('.')) +
        hits.summaryParts();

    QVariantMap metrics;
    for (std::size_t k = Brand; k <= Shop; ++k)
        metrics.insert(kCheckNames[k] + QStringLiteral("_blocked"), hits.count(k));
    metrics.insert(QStringLiteral("passed"), passed);
    metrics.insert(QStringLiteral("dry_run"), dryRun);
    hits.addFirstTexts(metrics);
    // failed is the number of blocked products. On a dry run both figures describe what would have
    // been written.
    return {passed, hits.total(), summary, metrics};
}

} // namespace zd
