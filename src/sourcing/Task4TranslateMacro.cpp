/*
 * Translates authorized images_checked products into English rows. run fetches the USD-per-CNY
 * rate once, then selects up to `limit` products that have an active authorized_products row. For
 * each one it reads the products_raw row, converts the price with usdPrice, and translates title,
 * description and specifications through client_ unless isAlreadyEnglish accepts the title. It
 * then upserts products_en, rebuilds products_variants_en from the raw variants and marks the
 * product translated. A product with no raw row, or with a Chinese title that cannot be
 * translated, is marked failed. Each write is a separate statement, not part of one transaction.
 */
#include "sourcing/Task4TranslateMacro.h"

#include "core/store/ProductStatus.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"
#include "sourcing/ExchangeRateCache.h"
#include "sourcing/ProductStatusUpdate.h"
#include "tasks/FailureCollector.h"
#include "tasks/TaskArgs.h"

#include <cmath>

namespace zd {

namespace {

// Products per run when no limit is given.
constexpr qint64 kDefaultLimit = 10;
// Failure notes kept for the summary and metrics.
constexpr int kNoteLimit = 5;
constexpr qsizetype kProgressTitleLength = 50;

const QString kNoRawDataReason = QStringLiteral("no raw data");
const QString kNoModelReason =
    QStringLiteral("Chinese content; no LLM provider configured and local llama-server unreachable");

// Four Unicode blocks: CJK Unified Ideographs, CJK Extension A, halfwidth and fullwidth forms, and
// CJK symbols and punctuation.
bool isChineseOrFullWidth(char32_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x3000 && c <= 0x303F);
}

// A price column as a number: the whole text must be one, and a finite one ("inf" and "nan"
// are no prices).
std::optional<double> readPrice(const Row &row, const QString &column)
{
    const auto value = row.doubleValue(column);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// Replaces the product's English variants with one row per raw variant, in sort_order. The delete
// and the inserts are separate statements.
void writeVariants(ZadodeduvDB &db, const QString &pid, double productUsd, double rate)
{
    const Rows variants = db.query(QStringLiteral("SELECT id, option_name, option_value, price_cny, sort_order\n"
                                                  "FROM products_variants_raw WHERE product_id = ") +
                                   pid + QStringLiteral(" ORDER BY sort_order"));
    // A product without raw variants keeps the English variants an earlier run wrote.
    if (variants.empty())
        return;
    db.runSQL(QStringLiteral("DELETE FROM products_variants_en WHERE product_id = ") + pid);

    const QString next = QStringLiteral(",\n        ");
    for (const Row &variant : variants) {
        // option_value_en is the raw value trimmed, not translated. option_name falls back to
        // "Color", and color_family is written as an empty string.
        const QString value = variant.string(QStringLiteral("option_value")).value_or(QString());
        const auto cny = readPrice(variant, QStringLiteral("price_cny"));
        // A variant with no readable price, or one whose conversion is not finite, takes the
        // product's USD price instead.
        const double usd = (cny ? usdPrice(*cny, rate) : std::nullopt).value_or(productUsd);
        db.runSQL(QStringLiteral("INSERT INTO products_variants_en\n"
                                 "  (product_id, raw_variant_id, option_name_en, option_value_en, option_value_zh, "
                                 "price_usd, color_family, sort_order)\nVALUES (") +
                  pid + QStringLiteral(", ") + QString::number(variant.intValue(QStringLiteral("id")).value_or(0)) +
                  next +
                  ZadodeduvDB::escape(variant.string(QStringLiteral("option_name")).value_or(QStringLiteral("Color"))) +
                  next + ZadodeduvDB::escape(value.trimmed()) + next + ZadodeduvDB::escape(value) + next +
                  ZadodeduvDB::escape(usd) + next + ZadodeduvDB::escape(QString()) + next +
                  QString::number(variant.intValue(QStringLiteral("sort_order")).value_or(0)) + QLatin1Char(')'));
    }
}

} // namespace

bool isAlreadyEnglish(const std::optional<QString> &text)
{
    // A missing or empty text needs no translation.
    if (!text || text->isEmpty())
        return true;
    // Compares Chinese code points against the graphemes of the text with spaces, newlines and
    // tabs removed. Example: "红色 T-shirt" has 2 Chinese out of 9, about 0.22, so it is not
    // English; below 0.1 it is.
    qsizetype chinese = 0;
    for (const char32_t c : text->toUcs4()) {
        if (isChineseOrFullWidth(c))
            ++chinese;
    }
    QString counted = *text;
    counted.remove(QLatin1Char(' ')).remove(QLatin1Char('\n')).remove(QLatin1Char('\t'));
    const qsizetype characters = text::graphemeCount(counted);
    // A text made only of spaces, newlines and tabs counts as English.
    if (characters == 0)
        return true;
    return static_cast<double>(chinese) / static_cast<double>(characters) < 0.1;
}

std::optional<double> usdPrice(double cny, double usdPerCny)
{
    // In this order, so that results match to the last bit: price × rate × markup × 100.
    const double cents = cny * usdPerCny * Task4TranslateMacro::kMarkup * 100.0;
    if (!std::isfinite(cents))
        return std::nullopt;
    // Rounds to whole cents, so 1234.5 cents becomes 12.35 dollars. A result that overflows to
    // infinity or NaN gives no price.
    return std::round(cents) / 100.0; // std::round takes halves away from zero
}

TaskResult Task4TranslateMacro::run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const
{
    const qint64 limit = args::count(args, QStringLiteral("limit"), kDefaultLimit, 1);
    const std::optional<QString> category = args::text(args, QStringLiteral("category"));
    reportProgress(progress, 0, 0, QStringLiteral(u"Fetching exchange rate…"));
    // Uses the injected cache or the shared one. The rate is fetched once, so every product in the
    // run is priced at the same rate, which is also reported in the metrics.
    const double rate = (rates_ ? *rates_ : ExchangeRateCache::shared()).usdPerCNY(stop);

    ZadodeduvDB &db = db_ ? *db_ : ZadodeduvDB::shared();
    // The inner join leaves out any product without an active authorized_products row.
    QString select = QStringLiteral("SELECT p.id, p.id_1688, p.title_zh, p.category\n"
                                    "FROM products p\n"
                                    "JOIN authorized_products ap ON ap.product_id = p.id AND ap.active = TRUE\n"
                                    "WHERE p.status = ") +
                     ProductStatus::sqlValue(ProductStatus::kImagesChecked);
    if (category)
        select += QStringLiteral(" AND p.category = ") + ZadodeduvDB::escape(*category);
    select += QStringLiteral("\nORDER BY p.id ASC\nLIMIT ") + QString::number(limit);
    const Rows products = db.query(select);
    const qint64 n = static_cast<qint64>(products.size());
    reportProgress(progress, 0, n,
                   QStringLiteral("Found ") + QString::number(n) +
                       QStringLiteral(" authorized products to translate."));
    if (n == 0) {
        TaskResult result;
        result.summary = QStringLiteral("No authorized products in `images_checked` status to translate.");
        return result;
    }

    qint64 translated = 0;
    qint64 needsFull = 0;
    FailureCollector failures(kNoteLimit);

    for (qint64 i = 1; i <= n; ++i) {
        throwIfCancelled(stop);
        const Row &product = products[static_cast<size_t>(i - 1)];
        const std::optional<qint64> productId = product.intValue(QStringLiteral("id"));
        if (!productId) {
            failures.note(QStringLiteral("row missing id field"));
            continue;
        }
        const QString pid = QString::number(*productId);
        const QString listedTitle = product.string(QStringLiteral("title_zh")).value_or(QString());
        const QString productCategory = product.string(QStringLiteral("category")).value_or(QString());
        reportProgress(progress, i, n,
                       QStringLiteral("Translating ") + QString::number(i) + QLatin1Char('/') + QString::number(n) +
                           QStringLiteral(": ") + text::graphemePrefix(listedTitle, kProgressTitleLength));

        const std::optional<Row> raw =
            db.queryFirst(QStringLiteral("SELECT title_zh, description_zh, specifications_zh, price_cny\n"
                                         "FROM products_raw WHERE product_id = ") +
                          pid + QStringLiteral(" LIMIT 1"));
        // Without a raw row the product is marked failed and nothing else is written for it.
        if (!raw) {
            setProductStatus(db, *productId, ProductStatus::kFailed, kNoRawDataReason);
            failures.note(QStringLiteral("pid=") + pid + QStringLiteral(": no row in products_raw"));
            continue;
        }
        // A NULL raw title falls back to the title from the listing, and NULL specifications
        // become "[]".
        const QString title = raw->string(QStringLiteral("title_zh")).value_or(listedTitle);
        const QString description = raw->string(QStringLiteral("description_zh")).value_or(QString());
        const QString specs = raw->string(QStringLiteral("specifications_zh")).value_or(QStringLiteral("[]"));
        // An unreadable price (none, no number, not finite, or one that overflows once
        // converted) is written as 0.
        double priceCny = readPrice(*raw, QStringLiteral("price_cny")).value_or(0.0);
        // When the price overflows, the product is stored at 0 CNY and the conversion is repeated
        // on 0.
        std::optional<double> priceUsd = usdPrice(priceCny, rate);
        if (!priceUsd) {
            priceCny = 0.0;
            priceUsd = usdPrice(priceCny, rate);
        }

        TranslatedFields english{title, description, specs};
        // Only the title decides. An English title with a Chinese description is stored as it
        // stands.
        if (!isAlreadyEnglish(title)) {
            const auto fields = client_.translateZh(title, description, specs, stop);
            // No translation available: the product is marked failed and counted in needsFull as
            // well as in the failures.
            if (!fields) {
                setProductStatus(db, *productId, ProductStatus::kFailed, kNoModelReason);
                ++needsFull;
                failures.note(QStringLiteral("pid=") + pid +
                              QStringLiteral(u": Chinese title and no LLM available — configure provider in Settings "
                                             u"or start the bundled llama-server"));
                continue;
            }
            english = *fields;
        }

        // The upsert keys on product_id, so running again overwrites the row and refreshes
        // translated_at.
        db.runSQL(QStringLiteral("INSERT INTO products_en (product_id, title_en, description_en, specifications_en, "
                                 "price_usd, category)\nVALUES (") +
                  pid + QStringLiteral(", ") + ZadodeduvDB::escape(english.title) + QStringLiteral(", ") +
                  ZadodeduvDB::escape(english.description) + QStringLiteral(",\n        ") +
                  ZadodeduvDB::escape(english.specsJSON) + QStringLiteral(", ") + ZadodeduvDB::escape(*priceUsd) +
                  QStringLiteral(", ") + ZadodeduvDB::escape(productCategory) +
                  QStringLiteral(")\nON CONFLICT(product_id) DO UPDATE SET\n"
                                 "  title_en          = excluded.title_en,\n"
                                 "  description_en    = excluded.description_en,\n"
                                 "  specifications_en = excluded.specifications_en,\n"
                                 "  price_usd         = excluded.price_usd,\n"
                                 "  category          = excluded.category,\n"
                                 "  translated_at     = datetime('now')"));
        // Variants are written after products_en. The product's USD price is their fallback, and
        // the status changes only after both writes succeed.
        writeVariants(db, pid, *priceUsd, rate);
        setProductStatus(db, *productId, ProductStatus::kTranslated, std::nullopt);
        ++translated;
    }

    TaskResult result;
    result.succeeded = translated;
    result.failed = failures.totalSeen();
    // When any product lacked a model, the summary leads with that even if other failures
    // occurred; failed still counts them all.
    if (needsFull > 0) {
        result.summary = QStringLiteral("Translated ") + QString::number(translated) + QStringLiteral(". ") +
                         QString::number(needsFull) +
                         QStringLiteral(u" products need the full translation API (Chinese content) — configure an "
                                        u"LLM provider in Settings or start the bundled llama-server.");
    } else if (!failures.hasFailures()) {
        result.summary = QStringLiteral("Translated ") + QString::number(translated) + QStringLiteral(" products.");
    } else {
        result.summary = QStringLiteral("Translated ") + QString::number(translated) + QStringLiteral(". ") +
                         QString::number(failures.totalSeen()) + QStringLiteral(" failed (see task log).");
    }
    result.summary += failures.summarySuffix();
    result.metrics.insert(QStringLiteral("needs_full_translation"), needsFull);
    result.metrics.insert(QStringLiteral("exchange_rate_usd_per_cny"), rate);
    result.metrics.insert(QStringLiteral("first_failure_reasons"), failures.joined(QStringLiteral(" || ")));
    return result;
}

} // namespace zd
