#include "listings/common/ListingDetail.h"

#include "core/store/ZadodeduvDB.h"

namespace zd {

std::optional<ListingDetail> ListingDetail::load(ZadodeduvDB &db, qint64 productId, const QString &database)
{
    const QString pid = QString::number(productId);
    ListingDetail detail;
    std::optional<Row> english =
        db.queryFirst(QStringLiteral("SELECT title_en, description_en, specifications_en, price_usd\n"
                                     "FROM products_en WHERE product_id = ") +
                          pid + QStringLiteral(" LIMIT 1"),
                      database);
    if (!english)
        return std::nullopt;
    detail.english = std::move(*english);

    detail.images = db.query(QStringLiteral("SELECT image_url, image_type, sort_order, has_chinese_text, "
                                            "has_watermark\nFROM products_images_ok\nWHERE product_id = ") +
                                 pid + QStringLiteral(" AND passed = 1\nORDER BY sort_order"),
                             database);
    if (detail.images.empty())
        return std::nullopt;

    const Rows dims = db.query(QStringLiteral("SELECT id, variant_name_zh, variant_name_en\n"
                                              "FROM product_variants WHERE product_id = ") +
                                   pid + QStringLiteral(" ORDER BY sort_order"),
                               database);
    for (const Row &row : dims) {
        const std::optional<qint64> id = row.intValue(QStringLiteral("id"));
        if (!id)
            continue;
        Rows values = db.query(QStringLiteral("SELECT value_name_zh, value_name_en, image_url\n"
                                              "FROM variant_values WHERE variant_id = ") +
                                   QString::number(*id) + QStringLiteral(" ORDER BY sort_order"),
                               database);
        detail.dimensions.push_back({*id, row, std::move(values)});
    }

    detail.skus = db.query(QStringLiteral("SELECT id, variant_values_json, COALESCE(price_cny, 0) AS price_cny,\n"
                                          "       available, image_url, stock\nFROM variant_skus WHERE product_id = ") +
                               pid + QStringLiteral(" AND available = 1"),
                           database);
    return detail;
}

} // namespace zd
