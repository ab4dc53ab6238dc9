#pragma once

#include "core/store/Row.h"
#include "listings/amazon/AmazonFlatFileSchema.h"
#include "listings/common/ListingImage.h"

#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace zd {

// The in-memory records of one Amazon export run: the generator reads every selected product
// with its images, variant dimensions and SKUs from the store first, and the writer and the
// builders work on these records only. Each fromRow() reads one row of the generator's
// queries; a missing column reads like NULL.

// One image that passed the image check (products_images_ok).
using AmazonExportImage = ListingImage;

// One available SKU (variant_skus).
struct AmazonExportSku {
    qint64 id = 0;
    QMap<QString, QString> vvJson; // dimension name -> value name, both as stored (Chinese)
    double priceCny = 0;           // 0 when not a finite number
    std::optional<QString> imageUrl;

    // Nothing when the row's id is missing or not an integer.
    static std::optional<AmazonExportSku> fromRow(const Row &row);
    // The value map of variant_values_json: an object's members, non-texts in their JSON text
    // form; anything else (not JSON, not an object) gives an empty map.
    static QMap<QString, QString> parseValueMap(const QString &json);
};

// One value of a variant dimension (variant_values).
struct AmazonVariantValue {
    QString nameZh; // "" when NULL
    std::optional<QString> nameEn;

    static AmazonVariantValue fromRow(const Row &row);
};

// One variant dimension (product_variants) with its values in sort order.
struct AmazonVariantDim {
    QString nameZh; // "" when NULL
    std::optional<QString> nameEn;
    std::vector<AmazonVariantValue> values;
};

// One selected product with everything the file needs.
struct AmazonExportProduct {
    qint64 id = 0;
    QString id1688;
    QString category;
    double priceCny = 0; // products_raw.price_cny, 0 without a raw row or a finite number
    QString titleEn;
    QString descriptionEn;
    AmazonSpecs specsEn;
    double priceUsd = 0;
    std::vector<AmazonExportImage> images;
    std::vector<AmazonVariantDim> variantStructure;
    std::vector<AmazonExportSku> skus;

    // Fills titleEn, descriptionEn, specsEn and priceUsd from the products_en row.
    void setEnglishTexts(const Row &row);
};

// A decimal column read as a price: 0 when NULL, not a number, or not finite ("inf" and "nan"
// would otherwise reach the price cells).
double amazonPriceValue(const Row &row, const QString &column);

} // namespace zd
