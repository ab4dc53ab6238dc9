/*
 * Turns store rows into the AliExpress export records. Each fromRow reads named columns and falls
 * back to an empty text, an empty JSON object or a stock of 999 when a value is absent. parseSpecs
 * checks the whole stored specification array before it takes any entry.
 */
#include "listings/aliexpress/AeExportProduct.h"

#include "core/json/Json.h"

#include <QJsonArray>
#include <QJsonObject>

namespace zd {

AeVariantValue AeVariantValue::fromRow(const Row &row)
{
    return {row.string(QStringLiteral("value_name_zh")).value_or(QString()),
            row.string(QStringLiteral("value_name_en")), row.string(QStringLiteral("image_url"))};
}

std::optional<AeSku> AeSku::fromRow(const Row &row)
{
    const std::optional<qint64> id = row.intValue(QStringLiteral("id"));
    if (!id)
        return std::nullopt;
    AeSku sku;
    sku.id = *id;
    // The "{}" default means a SKU with no stored variant values is parsed as an empty JSON
    // object.
    sku.vvJson = parseVariantValueMap(row.string(QStringLiteral("variant_values_json")).value_or(QStringLiteral("{}")));
    sku.priceCny = listingPrice(row, QStringLiteral("price_cny"));
    sku.stock = row.intValue(QStringLiteral("stock")).value_or(999);
    sku.imageUrl = row.string(QStringLiteral("image_url"));
    return sku;
}

void AeExportProduct::setEnglishTexts(const Row &row)
{
    titleEn = row.string(QStringLiteral("title_en")).value_or(QString());
    descriptionEn = row.string(QStringLiteral("description_en")).value_or(QString());
    specsEn = parseSpecs(row.string(QStringLiteral("specifications_en")).value_or(QStringLiteral("[]")));
    priceUsd = listingPrice(row, QStringLiteral("price_usd"));
}

std::vector<AeSpec> parseSpecs(const QString &json)
{
    const std::optional<QJsonDocument> doc = json::tryParse(json.toUtf8());
    // One element that is not an object rejects the whole array, so [{"name":"A","value":"B"}, 5]
    // gives no specs at all.
    if (!doc || !doc->isArray() || !json::allObjects(doc->array()))
        return {};
    std::vector<AeSpec> specs;
    for (const QJsonValue &element : doc->array()) {
        const QJsonObject object = element.toObject();
        std::optional<QString> name = json::string(object, QStringLiteral("name"));
        std::optional<QString> value = json::string(object, QStringLiteral("value"));
        // An object that lacks either text is skipped on its own:
        // [{"name":"Color","value":"Red"},{"name":"Size"}] yields only Color/Red.
        if (name && value)
            specs.push_back({std::move(*name), std::move(*value)});
    }
    return specs;
}

} // namespace zd
