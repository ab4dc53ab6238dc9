/*
 * Auto-verifies brand safety for images_checked products that have no authorized_products row yet.
 * Products are read oldest first, optionally limited to one category and a minimum age. Each
 * product is then sent down a fast track by its source type, price or category, or graded on
 * title, price ceiling and the brand in its attributes. A product that passes gets its
 * authorisation upserted through the same statement whichever path it took, unless the run is dry.
 * A failing product is only noted, by failure kind, in the summary and metrics. The banned brand
 * terms are loaded once per run and shared by every check.
 */
#include "sourcing/Task8BAutoVerifyMacro.h"

#include "core/Error.h"
#include "core/brands/BannedBrandTerms.h"
#include "core/json/Json.h"
#include "core/store/ProductStatus.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"
#include "sourcing/PriceCeilings.h"
#include "sourcing/FailureKinds.h"
#include "tasks/TaskArgs.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

namespace zd {

namespace {

// Database name passed to both the selection query and the upsert.
const QString kDatabase = QStringLiteral("product_sources");
// Prices up to and including ¥15.0 take the ultra-low fast track.
constexpr double kUltraLowPrice = 15.0;

// source_type values that choose a path in run and a default platform list in resolvePlatforms.
const QString kBrandSafeDiscovery = QStringLiteral("brand_safe_discovery");
const QString kManualSeller = QStringLiteral("manual_seller");
const QString kLegacy3C = QStringLiteral("legacy_3c");

// The values by which attributes say that a product has no brand.
const QSet<QString> &genericBrandSpecValues()
{
    // All entries are lower case, since checkSpecsBrand trims and lowercases the brand before
    // looking it up.
    static const QSet<QString> values = {
        QStringLiteral(u"无"),   QStringLiteral(u"无品牌"),   QStringLiteral(u"其他"), QStringLiteral("null"),
        QStringLiteral(u"无牌"), QStringLiteral(u"自主品牌"), QStringLiteral("oem"),   QStringLiteral("odm"),
        QStringLiteral(u"中性"), QStringLiteral("none"),      QStringLiteral("/"),     QStringLiteral("-"),
        QStringLiteral("n/a"),
    };
    return values;
}

QString num(qint64 value)
{
    return QString::number(value);
}

QString money(double value)
{
    return text::formatDouble(value);
}

// Only a JSON string with at least one character counts; numbers, null and "" give nothing.
std::optional<QString> nonEmptyText(const QJsonValue &value)
{
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// Selects images_checked products with a products_raw row and no authorisation, created at least
// minAgeHours ago. With 0 hours, every such product qualifies. The provider join is a LEFT JOIN,
// so a product without a provider gets NULL platforms. Rows are ordered oldest first and capped at
// limit.
QString selectionQuery(qint64 minAgeHours, const std::optional<QString> &category, qint64 limit)
{
    QString sql = QStringLiteral("SELECT p.id, p.id_1688, p.title_zh, p.category, p.created_at,\n"
                                 "       p.source_type, p.provider_id,\n"
                                 "       pr.price_cny, pr.seller_name AS seller_id,\n"
                                 "       pr.specifications_zh,\n"
                                 "       prov.target_platforms AS provider_platforms\n"
                                 "FROM products p\n"
                                 "JOIN products_raw pr ON pr.product_id = p.id\n"
                                 "LEFT JOIN providers prov ON prov.id = p.provider_id\n"
                                 "WHERE p.status = ") +
                  ProductStatus::sqlValue(ProductStatus::kImagesChecked) +
                  QStringLiteral("\n  AND p.id NOT IN (SELECT product_id FROM authorized_products)\n");
    sql +=
        QStringLiteral("  AND p.created_at <= datetime('now', '-") + num(minAgeHours) + QStringLiteral(" hours')\n  ");
    if (category)
        sql += QStringLiteral(" AND p.category = ") + ZadodeduvDB::escape(*category);
    sql += QStringLiteral("\nORDER BY p.created_at ASC\nLIMIT ") + num(limit);
    return sql;
}

// On conflict, provider_id, seller_confirmation, authorization_doc_url and expires_at keep their
// stored values; only the verification columns and updated_at are replaced.
QString upsertStatement(qint64 productId, const QString &platformsJson, const QString &resultsJson, const QString &note)
{
    return QStringLiteral("INSERT INTO authorized_products\n"
                          "  (product_id, authorization_type, authorized_platforms, provider_id,\n"
                          "   seller_confirmation, authorization_doc_url, confirmed_by, confirmed_at,\n"
                          "   expires_at, active, confidence, auto_check_results, notes)\n"
                          "VALUES (\n  ") +
           num(productId) + QStringLiteral(", 'not_branded', ") + ZadodeduvDB::escape(platformsJson) +
           QStringLiteral(
               ", NULL,\n  NULL, NULL, 'task8b-auto-verify', datetime('now'),\n  NULL, 1, 'auto_verified', ") +
           ZadodeduvDB::escape(resultsJson) + QStringLiteral(", ") + ZadodeduvDB::escape(note) +
           QStringLiteral("\n)\nON CONFLICT(product_id) DO UPDATE SET\n"
                          "  authorization_type   = excluded.authorization_type,\n"
                          "  authorized_platforms = excluded.authorized_platforms,\n"
                          "  confirmed_by         = excluded.confirmed_by,\n"
                          "  confirmed_at         = excluded.confirmed_at,\n"
                          "  active               = excluded.active,\n"
                          "  confidence           = excluded.confidence,\n"
                          "  auto_check_results   = excluded.auto_check_results,\n"
                          "  notes                = excluded.notes,\n"
                          "  updated_at           = datetime('now')");
}

// Indexes into the FailureKinds list built in run; the order there must match this enum.
enum FailureKind : std::size_t { Brand, Price, Specs, Mixed };

} // namespace

std::optional<QString> Task8BAutoVerifyMacro::parseSpecsBrand(const std::optional<QString> &specs)
{
    // The texts "null" and "[]" are treated like no specifications at all.
    if (!specs || specs->isEmpty() || *specs == QLatin1String("null") || *specs == QLatin1String("[]"))
        return std::nullopt;
    const std::optional<QJsonDocument> doc = json::tryParse(specs->toUtf8());
    if (!doc)
        return std::nullopt;
    if (doc->isObject()) {
        const QJsonObject object = doc->object();
        // "品牌" wins over "brand"; if it is missing, empty or not a string, "brand" is tried.
        if (auto brand = nonEmptyText(object.value(QStringLiteral(u"品牌"))))
            return brand;
        return nonEmptyText(object.value(QStringLiteral("brand")));
    }
    if (!doc->isArray())
        return std::nullopt;
    const QJsonArray elements = doc->array();
    // An array holding any non-object element yields no brand at all.
    if (!json::allObjects(elements))
        return std::nullopt;
    for (const QJsonValue &element : elements) {
        const QJsonObject entry = element.toObject();
        QString name;
        // "name" is used when it is a string, otherwise "key". The Chinese name must match
        // exactly, while "brand" is matched after lowercasing.
        if (entry.value(QStringLiteral("name")).isString())
            name = entry.value(QStringLiteral("name")).toString();
        else if (entry.value(QStringLiteral("key")).isString())
            name = entry.value(QStringLiteral("key")).toString();
        if (name != QStringLiteral(u"品牌") && text::lower(name) != QLatin1String("brand"))
            continue;
        // A matching entry with an empty or non-string value does not end the search; later
        // entries are still tried.
        if (auto brand = nonEmptyText(entry.value(QStringLiteral("value"))))
            return brand;
    }
    return std::nullopt;
}

CheckResult Task8BAutoVerifyMacro::checkSpecsBrand(const std::optional<QString> &brand, const BannedBrandTerms &banned)
{
    if (!brand || brand->isEmpty())
        return CheckResult::Pass;
    // Trimmed and lowercased, so " OEM " matches the generic "oem".
    const QString value = text::lower(brand->trimmed());
    if (genericBrandSpecValues().contains(value))
        return CheckResult::Pass;
    if (banned.isBanned(value))
        return CheckResult::Fail;
    return CheckResult::Warn;
}

QStringList Task8BAutoVerifyMacro::resolvePlatforms(const std::optional<QString> &providerJson,
                                                    const QString &sourceType)
{
    if (providerJson && !providerJson->isEmpty()) {
        // Accepts only a non-empty JSON array; invalid JSON or any other shape falls back to the
        // defaults below.
        if (const auto doc = json::tryParse(providerJson->toUtf8()); doc && doc->isArray() && !doc->array().isEmpty()) {
            QStringList platforms;
            for (const QJsonValue &value : doc->array()) {
                // One non-string element discards the whole list, e.g. ["amazon", 3] gives the
                // source-type default.
                if (!value.isString()) {
                    platforms.clear();
                    break;
                }
                platforms.append(value.toString());
            }
            if (!platforms.isEmpty())
                return platforms;
        }
    }
    if (sourceType == kManualSeller || sourceType == kLegacy3C)
        return {QStringLiteral("amazon")};
    return {QStringLiteral("aliexpress"), QStringLiteral("ebay"), QStringLiteral("etsy")};
}

// The brand argument receives the title check from run; the specs check is not stored. Each
// skipped name is added with the value "skipped", and checked_at is the current UTC time in ISO
// form.
QString Task8BAutoVerifyMacro::buildResults(CheckResult brand, CheckResult price, const QString &category,
                                            double priceCny, const QStringList &skipped)
{
    // A price that is no finite number is written as JSON null: JSON has no spelling for it.
    QJsonObject results{
        {QStringLiteral("brand_list_check"), checkResultText(brand)},
        {QStringLiteral("price_check"), checkResultText(price)},
        {QStringLiteral("category"), category},
        {QStringLiteral("price_cny"), std::isfinite(priceCny) ? QJsonValue(priceCny) : QJsonValue()},
        {QStringLiteral("checked_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
    };
    for (const QString &name : skipped)
        results.insert(name, QStringLiteral("skipped"));
    return QString::fromUtf8(json::compact(results));
}

TaskResult Task8BAutoVerifyMacro::run(const QVariantMap &args, const TaskProgressFn &progress,
                                      std::stop_token stop) const
{
    const qint64 limit = args::count(args, QStringLiteral("limit"), 500, 1);
    const qint64 minAgeHours = args::count(args, QStringLiteral("min_age_hours"), 0, 0);
    // A dry run still counts products as authorised but writes no rows.
    const bool dryRun = args::flagOffByDefault(args, QStringLiteral("dry_run"));
    const std::optional<QString> category = args::text(args, QStringLiteral("category"));
    ZadodeduvDB &db = db_ ? *db_ : ZadodeduvDB::shared();

    reportProgress(progress, 0, 0, QStringLiteral(u"Loading brand_list cache…"));
    const BannedBrandTerms banned = BannedBrandTerms::load(db);

    // Banned terms were loaded before this query, so every row is judged against the same list.
    const Rows rows = db.query(selectionQuery(minAgeHours, category, limit), kDatabase);
    const qint64 n = static_cast<qint64>(rows.size());
    reportProgress(progress, 0, n, QStringLiteral("Found ") + num(n) + QStringLiteral(" pending products."));
    if (n == 0)
        return {0, 0, QStringLiteral("No products pending verification."), {}};

    // Order matches FailureKind: Brand, Price, Specs, Mixed.
    FailureKinds failures({
        {QStringLiteral(" Brand failures: "), QStringLiteral("first_brand_failures")},
        {QStringLiteral(" Price-ceiling failures: "), QStringLiteral("first_price_failures")},
        {QStringLiteral(" Specs-brand failures: "), QStringLiteral("first_specs_failures")},
        {QStringLiteral(" Multi-check failures: "), QStringLiteral("first_mixed_failures")},
    });
    qint64 authorized = 0;
    qint64 warned = 0;
    // Recorded as "skipped" only for products that went through the full title, price and specs
    // grading.
    const QStringList fullCheckSkips = {QStringLiteral("image_logo_check"), QStringLiteral("cross_platform_check"),
                                        QStringLiteral("seller_profile_check")};

    for (qint64 i = 1; i <= n; ++i) {
        throwIfCancelled(stop);
        const Row &row = rows[static_cast<std::size_t>(i - 1)];
        const std::optional<qint64> id = row.intValue(QStringLiteral("id"));
        // A row without an id is passed over silently: it is neither authorised nor failed, yet
        // still counts in n.
        if (!id)
            continue;
        const QString title = row.string(QStringLiteral("title_zh")).value_or(QString());
        const QString productCategory = row.string(QStringLiteral("category")).value_or(QString());
        const QString sourceType = row.string(QStringLiteral("source_type")).value_or(QString());
        // A missing price becomes 0.0, which falls under the ultra-low threshold, so such a
        // product is fast-tracked when its title passes.
        const double price = row.doubleValue(QStringLiteral("price_cny")).value_or(0.0);
        const std::optional<QString> specsBrand = parseSpecsBrand(row.string(QStringLiteral("specifications_zh")));
        const QStringList platforms = resolvePlatforms(row.string(QStringLiteral("provider_platforms")), sourceType);
        // Reported every 25th row and on the last; the counts shown exclude the current row's
        // outcome.
        if (i % 25 == 0 || i == n)
            reportProgress(progress, i, n,
                           QStringLiteral("Checked ") + num(i) + QLatin1Char('/') + num(n) +
                               QStringLiteral(" (authorized=") + num(authorized) + QStringLiteral(", failed=") +
                               num(failures.total()) + QLatin1Char(')'));

        const QString notePrefix = QStringLiteral("pid=") + num(*id) + QStringLiteral(" cat=") + productCategory;
        const QString titleNote = QStringLiteral(" title='") + text::graphemePrefix(title, 40) + QLatin1Char('\'');

        // Counts the product as authorised in both live and dry runs. The platforms are stored as
        // a compact JSON array.
        auto authorise = [&](CheckResult titleResult, CheckResult priceResult, const QStringList &skipped,
                             const QString &note) {
            if (!dryRun) {
                const QString platformsJson = QString::fromUtf8(json::compact(QJsonArray::fromStringList(platforms)));
                const QString results = buildResults(titleResult, priceResult, productCategory, price, skipped);
                db.runSQL(upsertStatement(*id, platformsJson, results, note), kDatabase);
            }
            ++authorized;
        };

        // Brand-safe discovery products skip every check, the title included.
        if (sourceType == kBrandSafeDiscovery) {
            authorise(CheckResult::Pass, CheckResult::Pass, {},
                      QStringLiteral(u"Phase 1 brand-safe category — instant pass"));
            continue;
        }
        const CheckResult titleResult = banned.isBanned(title) ? CheckResult::Fail : CheckResult::Pass;
        // For manual sellers only the title is checked; price and attributes are ignored, and a
        // banned title is noted as a brand failure.
        if (sourceType == kManualSeller) {
            if (titleResult == CheckResult::Fail)
                failures.note(Brand, notePrefix + titleNote);
            else
                authorise(CheckResult::Pass, CheckResult::Pass, {},
                          QStringLiteral("Manual seller product — price ceiling waived, title brand-clean"));
            continue;
        }
        // A price that is no finite number ("nan", "inf" in the column) is never ultra-low:
        // -inf would otherwise pass as the cheapest product of all.
        if (titleResult == CheckResult::Pass && std::isfinite(price) && price <= kUltraLowPrice) {
            // Example: ¥12.5, and ¥15.0 itself, with a clean title are authorised here without a
            // ceiling lookup.
            authorise(CheckResult::Pass, CheckResult::Pass, {},
                      QStringLiteral(u"Fast-track: Ultra-low price ¥") + money(price) + QStringLiteral(u" < ¥") +
                          money(kUltraLowPrice));
            continue;
        }
        if (titleResult == CheckResult::Pass && PriceCeilings::isInherentlySafeCategory(productCategory, title)) {
            authorise(CheckResult::Pass, CheckResult::Pass, {}, QStringLiteral("Fast-track: Inherently safe category"));
            continue;
        }

        // grade may also give a result that is neither pass nor fail, which leads to the warning
        // branch below.
        const double ceiling = PriceCeilings::ceiling(productCategory);
        const CheckResult priceResult = PriceCeilings::grade(price, ceiling);
        const CheckResult specsResult = checkSpecsBrand(specsBrand, banned);
        // Example: a banned title and a price over the ceiling give 2, so one Mixed note lists all
        // three results.
        const int fails = int(titleResult == CheckResult::Fail) + int(priceResult == CheckResult::Fail) +
                          int(specsResult == CheckResult::Fail);
        // A failing product gets no authorisation and stays images_checked, so the next run
        // selects it again.
        if (fails > 0) {
            const QString note = notePrefix + QStringLiteral(u" price=¥") + money(price);
            if (fails > 1)
                failures.note(Mixed, note + QStringLiteral(" brand=") + checkResultText(titleResult) +
                                         QStringLiteral(" price=") + checkResultText(priceResult) +
                                         QStringLiteral(" specs=") + checkResultText(specsResult));
            else if (titleResult == CheckResult::Fail)
                failures.note(Brand, note + titleNote);
            else if (priceResult == CheckResult::Fail)
                failures.note(Price, note + QStringLiteral(u" ceiling=¥") + money(ceiling));
            else
                failures.note(Specs, note + QStringLiteral(" specs='") +
                                         text::graphemePrefix(specsBrand.value_or(QString()), 60) + QLatin1Char('\''));
            continue;
        }
        // Only the price decides the warning count: with the price passing, an unknown attribute
        // brand that only warns is still authorised here without a warning.
        if (priceResult == CheckResult::Pass) {
            authorise(titleResult, priceResult, fullCheckSkips,
                      QStringLiteral(u"Auto-verified: price ¥") + money(price) + QStringLiteral(u" < ceiling ¥") +
                          money(ceiling) + QStringLiteral(" for ") + productCategory);
        } else {
            // The price graded neither pass nor fail, since any fail was handled above.
            ++warned;
            authorise(titleResult, priceResult, fullCheckSkips,
                      QStringLiteral(u"Auto-verified with warnings: price ¥") + money(price) +
                          QStringLiteral(", specs_brand=\"") + specsBrand.value_or(QStringLiteral("none")) +
                          QLatin1Char('"'));
        }
    }

    // Failures of all four kinds; rows without an id are not among them.
    const qint64 failed = failures.total();
    QString summary = (dryRun ? QStringLiteral("DRY RUN") : QStringLiteral("LIVE")) + QStringLiteral(": ") +
                      num(authorized) + QStringLiteral(" authorized (") + num(warned) +
                      QStringLiteral(" with warnings), ") + num(failed) + QStringLiteral(" failed out of ") + num(n) +
                      QLatin1Char('.');
    QVariantMap metrics{
        {QStringLiteral("auto_authorized"), authorized},
        {QStringLiteral("warned"), warned},
        {QStringLiteral("failed"), failed},
        {QStringLiteral("total_checked"), n},
        {QStringLiteral("dry_run"), dryRun},
    };
    // The failure notes and their first texts go into both the summary and the metrics.
    summary += failures.summaryParts();
    failures.addFirstTexts(metrics);
    return {authorized, failed, summary, metrics};
}

} // namespace zd
