/*
 * Reads the export records from store rows. Price parsing and the variant value map are handed to
 * the shared listing helpers, and NULL text columns fall back to "", "{}" or "[]" before parsing.
 */
#include "listings/amazon/AmazonExportProduct.h"

#include "listings/common/ListingAttributes.h"

namespace zd {

double amazonPriceValue(const Row &row, const QString &column)
{
    return listingPrice(row, column);
}

QMap<QString, QString> AmazonExportSku::parseValueMap(const QString &json)
{
    return parseVariantValueMap(json);
}

std::optional<AmazonExportSku> AmazonExportSku::fromRow(const Row &row)
{
    // Only the id is required. Every other column of the SKU has a default when NULL.
    const std::optional<qint64> id = row.intValue(QStringLiteral("id"));
    if (!id)
        return std::nullopt;
    AmazonExportSku sku;
    sku.id = *id;
    // A NULL variant_values_json is read as "{}", which gives an empty map.
    sku.vvJson = parseValueMap(row.string(QStringLiteral("variant_values_json")).value_or(QStringLiteral("{}")));
    sku.priceCny = amazonPriceValue(row, QStringLiteral("price_cny"));
    sku.imageUrl = row.string(QStringLiteral("image_url"));
    return sku;
}

AmazonVariantValue AmazonVariantValue::fromRow(const Row &row)
{
    return {row.string(QStringLiteral("value_name_zh")).value_or(QString()),
            row.string(QStringLiteral("value_name_en"))};
}

void AmazonExportProduct::setEnglishTexts(const Row &row)
{
    titleEn = row.string(QStringLiteral("title_en")).value_or(QString());
    descriptionEn = row.string(QStringLiteral("description_en")).value_or(QString());
    // NULL specifications read as "[]", an empty attribute list.
    specsEn = parseAmazonSpecs(row.string(QStringLiteral("specifications_en")).value_or(QStringLiteral("[]")));
    priceUsd = amazonPriceValue(row, QStringLiteral("price_usd"));
}

} // namespace zd
