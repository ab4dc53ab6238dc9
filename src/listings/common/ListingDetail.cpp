/*
 * Loads the detail rows of many products with one statement per table for all of them. Each
 * statement's rows are split per product by a column aliased to product_key. The English and
 * passed-image statements run first and decide which products are listable. Only those products'
 * dimensions, dimension values and available SKUs are then read. Both public entry points go
 * through loadWith with a query callback, so the same assembly serves a database handle and a
 * store reader, and the Tables value chooses the table prefix.
 */
#include "listings/common/ListingDetail.h"

#include "core/store/StoreReader.h"
#include "core/store/ZadodeduvDB.h"

namespace zd {

namespace {

// The rows of one statement, taken apart by the integer in `keyColumn`, which is removed from
// each row (the rows then hold what the per-product statements read). Rows keep their order.
std::unordered_map<qint64, Rows> groupBy(Rows rows, const QString &keyColumn)
{
    // Rows whose key column does not read as an integer are skipped, so they reach no group.
    std::unordered_map<qint64, Rows> groups;
    for (Row &row : rows) {
        const std::optional<qint64> key = row.intValue(keyColumn);
        if (!key)
            continue;
        // The key column is dropped so each grouped row holds only the columns its reader expects.
        row.remove(keyColumn);
        groups[*key].push_back(std::move(row));
    }
    return groups;
}

QString idList(const std::vector<qint64> &ids)
{
    QString list;
    // The reserve is only a size hint of eight characters per id; longer ids just grow the string.
    list.reserve(qsizetype(ids.size()) * 8);
    for (const qint64 id : ids) {
        if (!list.isEmpty())
            list += QLatin1Char(',');
        // Ids are joined by commas without blanks, e.g. {3, 17, 42} gives "3,17,42", ready to
        // stand inside IN (...).
        list += QString::number(id);
    }
    return list;
}

} // namespace

std::optional<ListingDetail> ListingDetail::load(ZadodeduvDB &db, qint64 productId, const QString &database)
{
    // load is loadMany for one id on the product tables; a missing key means no English row or no
    // passed image.
    auto details = loadMany(db, {productId}, Tables::Products, database);
    const auto found = details.find(productId);
    if (found == details.end())
        return std::nullopt;
    return std::move(found->second);
}

std::unordered_map<qint64, ListingDetail>
ListingDetail::loadMany(ZadodeduvDB &db, const std::vector<qint64> &productIds, Tables tables, const QString &database)
{
    // The callback binds the database name, so loadWith deals only in SQL text.
    return loadWith([&](const QString &sql) { return db.query(sql, database); }, productIds, tables);
}

std::unordered_map<qint64, ListingDetail> ListingDetail::loadMany(StoreReader &reader,
                                                                  const std::vector<qint64> &productIds, Tables tables)
{
    return loadWith([&](const QString &sql) { return reader.query(sql); }, productIds, tables);
}

std::unordered_map<qint64, ListingDetail> ListingDetail::loadWith(const std::function<Rows(const QString &)> &query,
                                                                  const std::vector<qint64> &productIds, Tables tables)
{
    std::unordered_map<qint64, ListingDetail> details;
    // An empty list would produce IN (), so no statement runs at all.
    if (productIds.empty())
        return details;
    // Every table name below, including the one inside the values subquery, gets this prefix, so
    // Ebay reads ebay_products_en, ebay_variant_skus and so on.
    const QString prefix = tables == Tables::Ebay ? QStringLiteral("ebay_") : QString();
    const QString ids = idList(productIds);
    const QString key = QStringLiteral("product_key");

    // Each statement's rows by product (or dimension). Ties in a sort order fall back to the
    // stored order, as the scan of one product's rows by its index gives them.
    const auto rowsBy = [&](const QString &columns, const QString &table, const QString &where, const QString &order) {
        // Each statement has the form SELECT columns FROM prefix+table WHERE where ORDER BY order,
        // and each select list aliases its grouping column to product_key.
        return groupBy(query(QStringLiteral("SELECT ") + columns + QStringLiteral("\nFROM ") + prefix + table +
                             QStringLiteral("\nWHERE ") + where + QStringLiteral("\nORDER BY ") + order),
                       key);
    };
    std::unordered_map<qint64, Rows> english =
        rowsBy(QStringLiteral("product_id AS product_key, title_en, description_en, specifications_en, price_usd"),
               QStringLiteral("products_en"), QStringLiteral("product_id IN (") + ids + QLatin1Char(')'),
               QStringLiteral("product_id, id"));
    std::unordered_map<qint64, Rows> images =
        rowsBy(QStringLiteral("product_id AS product_key, image_url, image_type, sort_order, has_chinese_text, "
                              "has_watermark"),
               QStringLiteral("products_images_ok"),
               QStringLiteral("product_id IN (") + ids + QStringLiteral(") AND passed = 1"),
               QStringLiteral("product_id, sort_order, id"));
    std::vector<qint64> listable;
    for (const qint64 id : productIds) {
        const auto en = english.find(id);
        const auto im = images.find(id);
        // A product needs both an English row and at least one passed image. The count check keeps
        // a repeated id in productIds from being filled a second time from rows that were already
        // moved out.
        if (en == english.end() || im == images.end() || details.count(id))
            continue;
        ListingDetail &detail = details[id];
        // Only the first English row is kept, the lowest id by the ORDER BY; any further rows are
        // ignored.
        detail.english = std::move(en->second.front());
        detail.images = std::move(im->second);
        listable.push_back(id);
    }
    // With no listable product, the three remaining statements are not run.
    if (listable.empty())
        return details;
    const QString listableIds = idList(listable);

    std::unordered_map<qint64, Rows> dimensions =
        rowsBy(QStringLiteral("product_id AS product_key, id, variant_name_zh, variant_name_en"),
               QStringLiteral("product_variants"), QStringLiteral("product_id IN (") + listableIds + QLatin1Char(')'),
               QStringLiteral("product_id, sort_order, id"));
    // Values are keyed by variant_id, so their groups are per dimension, not per product; the
    // subquery limits them to dimensions of listable products.
    std::unordered_map<qint64, Rows> values =
        rowsBy(QStringLiteral("variant_id AS product_key, value_name_zh, value_name_en, image_url"),
               QStringLiteral("variant_values"),
               QStringLiteral("variant_id IN (SELECT id FROM ") + prefix +
                   QStringLiteral("product_variants WHERE product_id IN (") + listableIds + QStringLiteral("))"),
               QStringLiteral("variant_id, sort_order, id"));
    // COALESCE turns a NULL price_cny into 0, and the WHERE clause already drops SKUs whose
    // available is not 1.
    std::unordered_map<qint64, Rows> skus =
        rowsBy(QStringLiteral("product_id AS product_key, id, variant_values_json, COALESCE(price_cny, 0) AS "
                              "price_cny, available, image_url, stock"),
               QStringLiteral("variant_skus"),
               QStringLiteral("product_id IN (") + listableIds + QStringLiteral(") AND available = 1"),
               QStringLiteral("product_id, id"));

    for (const qint64 id : listable) {
        ListingDetail &detail = details[id];
        if (const auto dims = dimensions.find(id); dims != dimensions.end()) {
            for (Row &row : dims->second) {
                const std::optional<qint64> dimensionId = row.intValue(QStringLiteral("id"));
                // A dimension whose id is not an integer cannot be matched with its values and is
                // left out.
                if (!dimensionId)
                    continue;
                Rows dimensionValues;
                // A dimension without values still gets an entry, with an empty value list.
                if (const auto v = values.find(*dimensionId); v != values.end())
                    dimensionValues = std::move(v->second);
                detail.dimensions.push_back({*dimensionId, std::move(row), std::move(dimensionValues)});
            }
        }
        // A product without available SKUs keeps an empty skus list.
        if (const auto s = skus.find(id); s != skus.end())
            detail.skus = std::move(s->second);
    }
    return details;
}

} // namespace zd
