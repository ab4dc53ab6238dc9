/*
 * Converts one reference catalogue product between the cloud's JSON object and the RefProduct
 * struct, and hashes it. fromJson reads each member through the json helpers, passing the caller's
 * context to each so a failure names where it happened. toJson writes the required members always
 * and the optional ones only when they hold a value, through the two insertIfPresent overloads.
 * The hash uses the id alone.
 */
#include "core/catalog/RefProduct.h"

#include "core/json/DecodingError.h"

#include <QHashFunctions>
#include <QJsonArray>

namespace zd {

namespace {

// Used for the string, double, integer and bool members; an empty optional adds no key, so the
// object never carries a null for a missing value.
template <typename T> void insertIfPresent(QJsonObject &object, const char *key, const std::optional<T> &value)
{
    if (value)
        object.insert(QLatin1String(key), QJsonValue(*value));
}

// A non-template overload, so overload resolution picks it over the template for string lists; the
// list goes out as a JSON array of strings.
void insertIfPresent(QJsonObject &object, const char *key, const std::optional<QStringList> &value)
{
    if (value)
        object.insert(QLatin1String(key), QJsonArray::fromStringList(*value));
}

} // namespace

RefProduct RefProduct::fromJson(const QJsonValue &json, const QString &context)
{
    using namespace json;
    // Members are read in order and the first failing one throws, so no partly filled product is
    // ever returned.
    const QJsonObject o = requireObject(json, context);
    RefProduct p;
    p.id = requireInteger(o, QStringLiteral("id"), context);
    p.sourceCategory = requireString(o, QStringLiteral("source_category"), context);
    p.aeProductId = requireString(o, QStringLiteral("ae_product_id"), context);
    p.aeTitle = optionalString(o, QStringLiteral("ae_title"), context);
    p.aeUrl = requireString(o, QStringLiteral("ae_url"), context);
    p.aeThumbnailUrl = optionalString(o, QStringLiteral("ae_thumbnail_url"), context);
    p.aePriceUsd = optionalNumber(o, QStringLiteral("ae_price_usd"), context);
    p.ordersCount = optionalInteger(o, QStringLiteral("orders_count"), context);
    p.one688ProductId = requireString(o, QStringLiteral("one688_product_id"), context);
    p.one688TitleZh = optionalString(o, QStringLiteral("one688_title_zh"), context);
    p.one688Url = requireString(o, QStringLiteral("one688_url"), context);
    p.one688ThumbnailUrl = optionalString(o, QStringLiteral("one688_thumbnail_url"), context);
    p.one688PriceCny = optionalNumber(o, QStringLiteral("one688_price_cny"), context);
    p.one688CostUsd = optionalNumber(o, QStringLiteral("one688_cost_usd"), context);
    p.marginUsd = optionalNumber(o, QStringLiteral("margin_usd"), context);
    p.marginPct = optionalNumber(o, QStringLiteral("margin_pct"), context);
    p.active = requireBool(o, QStringLiteral("active"), context);
    p.claimedByOther = optionalBool(o, QStringLiteral("claimed_by_other"), context);
    p.claimedByCaller = optionalBool(o, QStringLiteral("claimed_by_caller"), context);
    p.takenPlatforms = optionalStringList(o, QStringLiteral("taken_platforms"), context);
    p.importedAt = optionalString(o, QStringLiteral("imported_at"), context);
    return p;
}

QJsonObject RefProduct::toJson() const
{
    // Required members are given even when empty or zero. QJsonObject keeps its keys sorted, so
    // the order of these insertions does not change the output.
    QJsonObject o{
        {QStringLiteral("id"), id},
        {QStringLiteral("source_category"), sourceCategory},
        {QStringLiteral("ae_product_id"), aeProductId},
        {QStringLiteral("ae_url"), aeUrl},
        {QStringLiteral("one688_product_id"), one688ProductId},
        {QStringLiteral("one688_url"), one688Url},
        {QStringLiteral("active"), active},
    };
    insertIfPresent(o, "ae_title", aeTitle);
    insertIfPresent(o, "ae_thumbnail_url", aeThumbnailUrl);
    insertIfPresent(o, "ae_price_usd", aePriceUsd);
    insertIfPresent(o, "orders_count", ordersCount);
    insertIfPresent(o, "one688_title_zh", one688TitleZh);
    insertIfPresent(o, "one688_thumbnail_url", one688ThumbnailUrl);
    insertIfPresent(o, "one688_price_cny", one688PriceCny);
    insertIfPresent(o, "one688_cost_usd", one688CostUsd);
    insertIfPresent(o, "margin_usd", marginUsd);
    insertIfPresent(o, "margin_pct", marginPct);
    insertIfPresent(o, "claimed_by_other", claimedByOther);
    insertIfPresent(o, "claimed_by_caller", claimedByCaller);
    insertIfPresent(o, "taken_platforms", takenPlatforms);
    insertIfPresent(o, "imported_at", importedAt);
    return o;
}

// Consistent with the defaulted operator==: products that compare equal share every field, the id
// included. Products that differ only in other fields collide, which a hash allows.
size_t qHash(const RefProduct &product, size_t seed)
{
    return ::qHash(product.id, seed);
}

} // namespace zd
