#pragma once

#include "core/store/Row.h"

#include <QString>

#include <optional>
#include <vector>

namespace zd {

class ZadodeduvDB;

// The detail rows of one selected product as the Amazon and AliExpress generators read them
// from the product tables, one statement after the other: the English texts, the images that
// passed the image check (by sort order), the variant dimensions with their values (by sort
// order) and the available SKUs. Each generator turns the rows into its own records.
struct ListingDetail {
    struct Dimension {
        qint64 id = 0;
        Row row;    // variant_name_zh, variant_name_en
        Rows values; // value_name_zh, value_name_en, image_url
    };

    Row english;  // title_en, description_en, specifications_en, price_usd
    Rows images;  // image_url, image_type, sort_order, has_chinese_text, has_watermark
    std::vector<Dimension> dimensions; // those whose id is an integer
    Rows skus;    // id, variant_values_json, price_cny (0 for NULL), available, image_url, stock

    // Nothing, after at most two statements, when the product has no English row or no passed
    // image. Store errors are thrown.
    static std::optional<ListingDetail> load(ZadodeduvDB &db, qint64 productId, const QString &database);

    // Fills a generator's product record: its English texts (setEnglishTexts), images, variant
    // dimensions and SKUs, each element read with its record's fromRow (a SKU without an id is
    // left out).
    template <typename Product>
    void fill(Product &prod) const
    {
        using Image = typename decltype(prod.images)::value_type;
        using Dim = typename decltype(prod.variantStructure)::value_type;
        using Value = typename decltype(Dim::values)::value_type;
        using Sku = typename decltype(prod.skus)::value_type;
        prod.setEnglishTexts(english);
        for (const Row &row : images)
            prod.images.push_back(Image::fromRow(row));
        for (const Dimension &d : dimensions) {
            Dim dim;
            dim.nameZh = d.row.string(QStringLiteral("variant_name_zh")).value_or(QString());
            dim.nameEn = d.row.string(QStringLiteral("variant_name_en"));
            for (const Row &value : d.values)
                dim.values.push_back(Value::fromRow(value));
            prod.variantStructure.push_back(std::move(dim));
        }
        for (const Row &row : skus) {
            if (std::optional<Sku> sku = Sku::fromRow(row))
                prod.skus.push_back(std::move(*sku));
        }
    }
};

} // namespace zd
