/*
 * Test fixture that seeds a fresh store with source products shaped the way the sourcing stages
 * leave them, then reads back what the Etsy import wrote. EtsySource describes one product, with
 * defaults for a translated, authorized hair clip. sourceSql turns it into INSERT statements for
 * the products table and its side tables, and add runs them in one transaction under the next id.
 * column, scalar, rows and orphans read results back as text, and recordProgress collects task
 * progress that reports returns as tuples.
 */
#pragma once

#include "core/Paths.h"
#include "core/store/ZadodeduvDB.h"
#include "support/TempHome.h"
#include "support/Utf8.h"
#include "tasks/TaskMacro.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace zd::test {

// A source product as the sourcing stages leave it, with what the Etsy import reads.
struct EtsySource {
    // Written to products.id_1688 as given. It also forms the tail of the detail URL, with "none"
    // in its place when missing.
    std::optional<QString> id1688;
    QString category = QStringLiteral("hair clips");
    QString status = QStringLiteral("translated");
    // When true, an active authorized_products row is added.
    bool authorized = true;
    // Also seeds the raw row's Chinese title, with a suffix appended, so the product and raw
    // titles differ.
    QString titleZh = u8("珍珠发夹");
    // No English row when missing.
    std::optional<QString> titleEn = QStringLiteral("Pearl Hair Clip");
    QString descriptionEn = QStringLiteral("A pearl clip for every day.");
    std::optional<QString> specsEn = QStringLiteral(R"([{"name":"Material","value":"Alloy"}])");
    QString priceUsd = QStringLiteral("3.5"); // a text, so a test can store "inf"
    // When false, no products_raw row is written, so the minimum order quantity and seller rating
    // are absent as well.
    bool raw = true;
    std::optional<qint64> minOrderQty = 2;
    std::optional<double> sellerRating = 4.5;
    // (has_chinese_images, ae_images); no match row when missing.
    std::optional<std::pair<int, QString>> aeMatch;
    // Gallery images that passed, in order.
    QStringList gallery = {QStringLiteral("https://img.example/1.jpg")};
    // Each dimension becomes a product_variants row with id equal to the product id times 100 plus
    // its index. For example, product 3 with two dimensions gets variant ids 300 and 301.
    int dimensions = 0; // each with two values
    // Each SKU is coded SKU-<id>-<index> and carries the same fixed variant-values JSON, price and
    // stock.
    int skus = 0;
    int options = 0; // English variant options
};

// A temporary home with the program's store in it.
class EtsyStoreTest : public TempHomeTest {
protected:
    // Each test gets a new database object, opened on the store file inside the temporary home.
    void SetUp() override { db_ = std::make_unique<ZadodeduvDB>(Paths::databaseFile()); }

    ZadodeduvDB &db() { return *db_; }

    // The statements that add `p`, for one runSQL (seeding thousands at once).
    static QString sourceSql(const EtsySource &p, qint64 id)
    {
        // Every text, optional or number value goes through ZadodeduvDB::escape. Only the fixed
        // prices and stock are written as bare literals.
        const auto e = [](const auto &value) { return ZadodeduvDB::escape(value); };
        const QString pid = QString::number(id);
        // Every product row gets a detail URL and the same thumbnail, whatever the source.
        QString sql = "INSERT INTO products (id, id_1688, category, status, url, title_zh, thumbnail_url) VALUES (" +
                      pid + ", " + e(p.id1688) + ", " + e(p.category) + ", " + e(p.status) + ", " +
                      e("https://detail.example/" + p.id1688.value_or(QStringLiteral("none"))) + ", " + e(p.titleZh) +
                      ", 'https://img.example/thumb.jpg');\n";
        if (p.authorized)
            sql += "INSERT INTO authorized_products (product_id, active) VALUES (" + pid + ", 1);\n";
        if (p.titleEn)
            sql += "INSERT INTO products_en (product_id, title_en, description_en, specifications_en, price_usd) "
                   "VALUES (" +
                   pid + ", " + e(*p.titleEn) + ", " + e(p.descriptionEn) + ", " + e(p.specsEn) + ", " + e(p.priceUsd) +
                   ");\n";
        if (p.raw)
            sql += "INSERT INTO products_raw (product_id, title_zh, description_zh, specifications_zh, price_cny, "
                   "seller_name, min_order_qty, seller_rating) VALUES (" +
                   pid + ", " + e(p.titleZh + u8("（原）")) + ", " + e(u8("描述")) + ", " +
                   e(u8(R"({"材质":"合金"})")) + ", 12.5, " + e(u8("义乌小店")) + ", " + e(p.minOrderQty) + ", " +
                   e(p.sellerRating) + ");\n";
        if (p.aeMatch)
            sql += "INSERT INTO products_ae_match (product_id, has_chinese_images, ae_images) VALUES (" + pid + ", " +
                   e(p.aeMatch->first) + ", " + e(p.aeMatch->second) + ");\n";
        // Gallery position k becomes sort_order, so the gallery keeps the list's order. Every
        // image is typed "gallery" and marked passed.
        for (qsizetype k = 0; k < p.gallery.size(); ++k)
            sql += "INSERT INTO products_images_ok (product_id, image_url, image_type, sort_order, passed) VALUES (" +
                   pid + ", " + e(p.gallery[k]) + ", 'gallery', " + e(k) + ", 1);\n";
        for (int d = 0; d < p.dimensions; ++d) {
            const QString vid = QString::number(id * 100 + d);
            sql += "INSERT INTO product_variants (id, product_id, variant_name_zh, variant_name_en, sort_order) "
                   "VALUES (" +
                   vid + ", " + pid + ", " + e(u8("维度") + QString::number(d)) + ", " +
                   e(QStringLiteral("Dimension ") + QString::number(d)) + ", " + e(d) + ");\n";
            // Two values per dimension, with sort orders 0 and 1.
            for (int v = 0; v < 2; ++v)
                sql += "INSERT INTO variant_values (variant_id, value_name_zh, value_name_en, sort_order) VALUES (" +
                       vid + ", " + e(u8("值") + QString::number(v)) + ", " +
                       e(QStringLiteral("Value ") + QString::number(v)) + ", " + e(v) + ");\n";
        }
        for (int s = 0; s < p.skus; ++s)
            sql += "INSERT INTO variant_skus (product_id, sku_code, variant_values_json, price_cny, stock, available) "
                   "VALUES (" +
                   pid + ", " + e(QStringLiteral("SKU-%1-%2").arg(id).arg(s)) + ", " + e(u8(R"({"维度0":"值0"})")) +
                   ", 9.5, 10, 1);\n";
        // Every option is named "Color", priced at 2.25 and in the red family; options differ only
        // by index.
        for (int o = 0; o < p.options; ++o)
            sql += "INSERT INTO products_variants_en (product_id, option_name_en, option_value_en, option_value_zh, "
                   "price_usd, color_family, sort_order) VALUES (" +
                   pid + ", 'Color', " + e(QStringLiteral("Shade %1").arg(o)) + ", " +
                   e(u8("色") + QString::number(o)) + ", 2.25, 'red', " + e(o) + ");\n";
        return sql;
    }

    // Ids count up from 1 in call order within one fixture. The BEGIN/COMMIT wrapper makes the
    // product and all its side rows land together.
    qint64 add(const EtsySource &p)
    {
        const qint64 id = ++lastId_;
        db().runSQL(QStringLiteral("BEGIN;\n") + sourceSql(p, id) + QStringLiteral("COMMIT;"));
        return id;
    }

    // The first column of every row, NULL as "NULL".
    QStringList column(const QString &sql)
    {
        QStringList values;
        for (const Row &row : db().query(sql))
            values << row.columns().front().second.value_or(QStringLiteral("NULL"));
        return values;
    }
    // QStringList::value returns an empty string when the query yields no rows.
    QString scalar(const QString &sql) { return column(sql).value(0); }

    // Every row as its columns joined by "|", NULL as "NULL".
    QStringList rows(const QString &sql)
    {
        QStringList out;
        for (const Row &row : db().query(sql)) {
            QStringList cells;
            // Cells keep the order row.columns() gives, so expected strings must list the columns
            // in the order the query selects them.
            for (const auto &[name, value] : row.columns())
                cells << value.value_or(QStringLiteral("NULL"));
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

    // Channel rows that belong to no channel product (or dimension), named by their table.
    QStringList orphans()
    {
        // Each UNION ALL arm yields one label per orphaned row, so the result repeats a label once
        // per orphan and is empty when everything links up. Variant values are checked against
        // variant ids rather than product ids.
        return column(QStringLiteral(R"(
SELECT 'orphan raw' FROM etsy_products_raw WHERE product_id NOT IN (SELECT id FROM etsy_products)
UNION ALL SELECT 'orphan en' FROM etsy_products_en WHERE product_id NOT IN (SELECT id FROM etsy_products)
UNION ALL SELECT 'orphan image' FROM etsy_products_images_raw WHERE product_id NOT IN (SELECT id FROM etsy_products)
UNION ALL SELECT 'orphan ok' FROM etsy_products_images_ok WHERE product_id NOT IN (SELECT id FROM etsy_products)
UNION ALL SELECT 'orphan option' FROM etsy_products_variants_en WHERE product_id NOT IN (SELECT id FROM etsy_products)
UNION ALL SELECT 'orphan variant' FROM etsy_product_variants WHERE product_id NOT IN (SELECT id FROM etsy_products)
UNION ALL SELECT 'orphan value' FROM etsy_variant_values
  WHERE variant_id NOT IN (SELECT id FROM etsy_product_variants)
UNION ALL SELECT 'orphan sku' FROM etsy_variant_skus WHERE product_id NOT IN (SELECT id FROM etsy_products)
)"));
    }

    // Grows for the whole test; nothing clears it between task runs.
    std::vector<TaskProgress> progress;
    TaskProgressFn recordProgress()
    {
        // Captures this, so the returned function must not outlive the fixture.
        return [this](const TaskProgress &p) { progress.push_back(p); };
    }
    using Reports = std::vector<std::tuple<qint64, qint64, QString>>;
    // The progress recorded, as (current, total, message).
    Reports reports() const
    {
        Reports seen;
        for (const TaskProgress &p : progress)
            seen.emplace_back(p.current, p.total, p.message);
        return seen;
    }

private:
    std::unique_ptr<ZadodeduvDB> db_;
    // Used only by add; starting at 0 gives the first product id 1.
    qint64 lastId_ = 0;
};

} // namespace zd::test
