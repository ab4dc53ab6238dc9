#pragma once

#include "core/store/Row.h"

#include <QString>

#include <functional>

#include <optional>
#include <unordered_map>
#include <vector>

namespace zd {

class StoreReader;
class ZadodeduvDB;

// The detail rows of one selected product as the generators read them from the product tables:
// the English texts, the images that passed the image check (by sort order), the variant
// dimensions with their values (by sort order) and the available SKUs (in stored order). Each
// generator turns the rows into its own records.
struct ListingDetail {
    struct Dimension {
        qint64 id = 0;
        Row row;     // variant_name_zh, variant_name_en
        Rows values; // value_name_zh, value_name_en, image_url
    };

    Row english;                       // title_en, description_en, specifications_en, price_usd
    Rows images;                       // image_url, image_type, sort_order, has_chinese_text, has_watermark
    std::vector<Dimension> dimensions; // those whose id is an integer
    Rows skus;                         // id, variant_values_json, price_cny (0 for NULL), available, image_url, stock

    // Nothing when the product has no English row or no passed image. Store errors are thrown.
    static std::optional<ListingDetail> load(ZadodeduvDB &db, qint64 productId, const QString &database);

    // The tables of one channel: "" for the product tables (products_en, ...), "ebay_" for the
    // eBay channel's copies (ebay_products_en, ...).
    enum class Tables { Products, Ebay };

    // The details of many products with one statement per table for all of them, so a run's
    // cost does not grow with statements per product. Products without an English row or a
    // passed image are absent from the result.
    static std::unordered_map<qint64, ListingDetail> loadMany(ZadodeduvDB &db, const std::vector<qint64> &productIds,
                                                              Tables tables, const QString &database);
    // The same through a reader of the store, for a worker thread.
    static std::unordered_map<qint64, ListingDetail> loadMany(StoreReader &reader,
                                                              const std::vector<qint64> &productIds, Tables tables);

private:
    static std::unordered_map<qint64, ListingDetail> loadWith(const std::function<Rows(const QString &)> &query,
                                                              const std::vector<qint64> &productIds, Tables tables);

public:
    // Fills a generator's product record: its English texts (setEnglishTexts), images, variant
    // dimensions and SKUs, each element read with its record's fromRow (a SKU without an id is
    // left out).
    template <typename Product> void fill(Product &prod) const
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
