#pragma once

#include "listings/common/ListingAttributes.h"
#include "listings/common/ListingImage.h"
#include "listings/ebay/EbayCSVSchema.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace zd {

// Everything between a loaded product and its finished rows of the eBay bulk CSV: the product
// records, the two JSON readers that fill some of their fields, the single/variation choice,
// price, title, SKU and picture rules, the HTML description, the variation cells, and every
// cell of a single, parent and child row. Pure functions of their arguments and the constant
// tables of EbayCSVSchema: no store, no files, no state, no errors.
//
// "Characters" are user-perceived characters (grapheme clusters) throughout.
class EbayListingRows {
public:
    using SpecRow = ListingAttribute;

    using ExportImage = ListingImage;

    struct VariantValueRow {
        QString valueNameZh;
        std::optional<QString> valueNameEn;
        std::optional<QString> imageUrl; // carried, used by no cell
    };

    struct VariantDimension {
        QString variantNameZh;
        std::optional<QString> variantNameEn;
        std::vector<VariantValueRow> values;
    };

    // A SKU's dimension name to value name, in the JSON object's iteration order.
    using VariantValues = std::vector<std::pair<QString, QString>>;

    struct ExportSku {
        qint64 id = 0;
        VariantValues variantValuesJson;
        double priceCny = 0;
        std::optional<QString> imageUrl;
    };

    struct ExportProduct {
        qint64 id = 0;
        QString id1688;
        QString category;
        double priceCny = 0;
        QString titleEn;
        QString descriptionEn; // carried, used by no cell
        std::vector<SpecRow> specificationsEn;
        double priceUsd = 0;
        std::vector<ExportImage> images;
        std::vector<VariantDimension> variantStructure;
        std::vector<ExportSku> skus;
    };

    // Dimension name (Chinese, and English when present) to Chinese value name to listing value.
    using VariantMap = QHash<QString, QHash<QString, QString>>;

    struct ChildRows {
        std::vector<EbayRow> rows;
        QStringList colors; // distinct, in order of first appearance
        QStringList sizes;
    };

    // --- readers -------------------------------------------------------------------------
    // Attributes, read as parseListingAttributes reads them.
    static std::vector<SpecRow> parseSpecsArray(const QString &json) { return parseListingAttributes(json); }
    // A SKU's values: the members of a JSON object (non-texts by their textual form).
    static VariantValues parseVariantValuesJSON(const QString &json);

    // --- rules ---------------------------------------------------------------------------
    // The gallery pictures by sort order (stable), the first one without Chinese text and
    // without watermark moved to the front.
    static std::vector<ExportImage> galleryList(const std::vector<ExportImage> &images);
    // The title patterns, trimmed, cut to 80 UTF-8 bytes.
    static QString rowTitle(const QString &titleEn);
    // The listing price in dollars: yuan × 3 ÷ 7.2, else dollars × 3, at least 9.99, rounded
    // to cents (halves away from zero); 9.99 when neither price is above 0.
    static double price(double yuanPrice, double priceUsd);
    // The shortest text that reads back as the same number, at least one decimal ("10.0").
    static QString priceText(double price);
    static QString skuText(const QString &id1688);
    static QString buildDescription(const QString &title, const std::vector<SpecRow> &specs);
    static VariantMap buildVariantMap(const ExportProduct &product);
    static QString buildRelationDetails(const VariantValues &variantValues, const VariantMap &variantMap,
                                        const QStringList &allowedDimensions);
    static QHash<QString, QString> parseRelationDetails(const QString &cell);

    // --- rows ----------------------------------------------------------------------------
    static EbayRow buildRow(const ExportProduct &product, const EbayCategoryInfo &catInfo, const QString &sku,
                            const QString &title, const QString &description, double price,
                            const std::vector<ExportImage> &galleryImages, bool isParent);
    // `description` is not used: child rows carry none.
    static ChildRows buildChildRows(const ExportProduct &product, const EbayCategoryInfo &catInfo,
                                    const QString &baseSku, const QString &title, const QString &description);
    // All rows of one listable product, given its non-empty gallery list: one single row, or a
    // parent row followed by its child rows; empty when every SKU falls away.
    static std::vector<EbayRow> productRows(const ExportProduct &product, const EbayCategoryInfo &catInfo,
                                            const std::vector<ExportImage> &gallery);

    static constexpr qsizetype kTitleBytes = 80;
    static constexpr qsizetype kMaxPictures = 12;
    static constexpr qsizetype kMaxVariationValues = 30;
    static constexpr qsizetype kSpecCellCharacters = 65;
};

} // namespace zd
