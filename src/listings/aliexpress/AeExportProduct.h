#pragma once

#include "core/store/Row.h"
#include "listings/common/ListingAttributes.h"
#include "listings/common/ListingImage.h"

#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace zd {

// The records of one AliExpress workbook run: the generator reads each selected product with
// its English texts, passed images, variant dimensions and SKUs from the store, and the row
// building works on these records only. Each fromRow() reads one row of the generator's
// queries; a missing column reads like NULL.

// One English specification.
using AeSpec = ListingAttribute;

// One image that passed the image check; only "gallery" images are placed in a row.
using AeImage = ListingImage;

// One value of a variant dimension (variant_values).
struct AeVariantValue {
    QString nameZh; // "" when NULL
    std::optional<QString> nameEn;
    std::optional<QString> imageUrl;

    static AeVariantValue fromRow(const Row &row);
};

// One variant dimension (product_variants) with its values in sort order.
struct AeVariantDim {
    QString nameZh; // "" when NULL; the key under which SKUs store their value
    std::optional<QString> nameEn;
    std::vector<AeVariantValue> values;
};

// One available SKU (variant_skus).
struct AeSku {
    qint64 id = 0;
    QMap<QString, QString> vvJson; // dimension Chinese name -> value Chinese name
    double priceCny = 0;           // 0 when NULL or not a finite number
    qint64 stock = 999;            // 999 when NULL or not an integer
    std::optional<QString> imageUrl;

    // Nothing when the row's id is missing or not an integer.
    static std::optional<AeSku> fromRow(const Row &row);
};

struct AeExportProduct {
    qint64 id = 0;
    QString id1688;     // written as the row's SPU code
    QString aeCategory; // the sheet name
    double priceCny = 0;
    QString titleEn;
    QString descriptionEn;
    std::vector<AeSpec> specsEn;
    double priceUsd = 0;
    std::vector<AeImage> images;
    std::vector<AeVariantDim> variantStructure;
    std::vector<AeSku> skus;

    // Fills titleEn, descriptionEn, specsEn (through parseSpecs) and priceUsd from the
    // products_en row.
    void setEnglishTexts(const Row &row);
};

// The stored specification list: a JSON array of objects, each with a text "name" and a text
// "value" giving one specification (other objects are skipped). Anything else (not JSON, not an
// array, an element that is no object) gives the empty list. Stricter than
// parseListingAttributes, which the other marketplaces use.
std::vector<AeSpec> parseSpecs(const QString &json);

} // namespace zd
