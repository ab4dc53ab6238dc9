#pragma once

#include "listings/amazon/AmazonExportProduct.h"
#include "listings/amazon/AmazonFlatFileSchema.h"

#include <QHash>
#include <QMap>
#include <QString>

namespace zd {

// Attribute cells that depend on what a product is, derived from its free-text title and
// attributes by fixed keyword rules (the first keyword a lower-cased text contains wins,
// else a default) and small parsers: materials and stones per type, headphone and camera
// cells, the colour and size of each variant SKU, and the frame, orientation and size of wall
// art. Pure functions; rows are changed in place, addressed by attribute name.
class AmazonAttributes {
public:
    AmazonAttributes() = delete;

    // Dimension's Chinese name -> value's Chinese name -> value's English name.
    using VariantMap = QHash<QString, QHash<QString, QString>>;

    struct VariantAttrs {
        QString colorName;
        QString colorMap; // "" when there is no colour name
        QString sizeName;
        bool operator==(const VariantAttrs &) const = default;
    };

    // The cells every row of the feed product type carries (materials, stones, departments).
    static void applyTypeSpecificFields(AmazonRow &row, const AmazonProductTypeInfo &typeInfo, const QString &title);

    // "Over Ear", "On Ear" or "In Ear" from the title and the attributes.
    static QString detectHeadphoneFormFactor(const QString &title, const AmazonSpecs &specs);
    // The sixteen camera cells.
    static void applyCamcorderFields(AmazonRow &row, const QString &title, const AmazonSpecs &specs);

    static VariantMap buildVariantMap(const AmazonExportProduct &prod);
    // Colour and size of one SKU. Colour-named dimensions are visited first, so a style or
    // pattern dimension stands in for the colour only when the SKU has no colour dimension.
    static VariantAttrs extractVariantAttrs(const QMap<QString, QString> &vv, const VariantMap &variantMap);
    // The colour named by the first colour attribute, or "" when it is no colour.
    static QString extractColorFromSpecs(const AmazonSpecs &specs);

    static void applyWallArtChildFields(AmazonRow &row, const QString &colorMap, const QString &sizeName,
                                        const AmazonSpecs &specs);
    static void applyWallArtStandaloneFields(AmazonRow &row, const QString &rawColor, const AmazonSpecs &specs);

    // The lower-cased title and attributes ("name value" each) the headphone and camera
    // rules read.
    static QString productText(const QString &title, const AmazonSpecs &specs);
};

} // namespace zd
