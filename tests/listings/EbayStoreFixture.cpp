/*
 * Fills the program's store with source products for the eBay tests and reads single values back.
 * addSource writes one product across the products, raw, English, image, variant, value and SKU
 * tables, passing each new row id into the rows that refer to it. The other helpers add brand rows
 * and run counting or single-value queries. Every value enters the SQL text through
 * ZadodeduvDB::escape.
 */
#include "EbayStoreFixture.h"

#include "core/Paths.h"

namespace zd::test {

namespace {
// Accepts any type that ZadodeduvDB::escape takes, including text, optionals and numbers, and
// returns it as a literal for the concatenated statements.
QString e(const auto &value)
{
    return ZadodeduvDB::escape(value);
}
} // namespace

void EbayStoreTest::SetUp()
{
    // db() dereferences db_, so the helpers below work only after SetUp has run.
    db_ = std::make_unique<ZadodeduvDB>(Paths::databaseFile());
}

qint64 EbayStoreTest::addSource(const SourceProduct &p)
{
    ZadodeduvDB &d = db();
    // The product URL is built from the 1688 id, or from none when that id is absent. Every
    // product gets the same thumbnail URL.
    const qint64 id = d.insertReturningRowID(
        QStringLiteral(
            "INSERT INTO products (id_1688, category, status, url, title_zh, thumbnail_url, price_cny) VALUES (") +
        e(p.id1688) + ", " + e(p.category) + ", " + e(p.status) + ", " +
        e(QStringLiteral("https://detail.example/") + p.id1688.value_or(QStringLiteral("none"))) + ", " + e(p.titleZh) +
        ", " + e(QStringLiteral("https://img.example/thumb.jpg")) + ", " + e(p.priceCny) + ")");
    const QString pid = e(id);
    if (p.authorized)
        d.runSQL("INSERT INTO authorized_products (product_id, active) VALUES (" + pid + ", 1)");
    // A raw record is written for every product, with a fixed description and seller name.
    d.runSQL("INSERT INTO products_raw (product_id, title_zh, description_zh, price_cny, seller_name) VALUES (" + pid +
             ", " + e(p.titleZh) + ", '描述', " + e(p.priceCny) + ", '卖家')");
    // The English record is written only when english is set, and it repeats the product's
    // category.
    if (p.english)
        d.runSQL(
            "INSERT INTO products_en (product_id, title_en, description_en, specifications_en, price_usd, category) "
            "VALUES (" +
            pid + ", " + e(p.titleEn) + ", 'English description', " + e(p.specsJson) + ", " + e(p.priceUsd) + ", " +
            e(p.category) + ")");
    for (const SourceImage &image : p.images) {
        // Each image first gets a raw row, and that row's id links the checked image row written
        // next.
        const qint64 raw = d.insertReturningRowID("INSERT INTO products_images_raw (product_id, image_url) VALUES (" +
                                                  pid + ", " + e(image.url) + ")");
        d.runSQL("INSERT INTO products_images_ok (product_id, raw_image_id, image_url, image_type, sort_order, "
                 "has_chinese_text, has_watermark, passed) VALUES (" +
                 pid + ", " + e(raw) + ", " + e(image.url) + ", " + e(image.type) + ", " + e(image.sortOrder) + ", " +
                 e(image.chinese) + ", " + e(image.watermark) + ", " + e(image.passed) + ")");
    }
    for (const SourceVariant &variant : p.variants) {
        const qint64 vid = d.insertReturningRowID(
            "INSERT INTO product_variants (product_id, variant_name_zh, variant_name_en, sort_order) VALUES (" + pid +
            ", " + e(variant.nameZh) + ", " + e(variant.nameEn) + ", " + e(variant.sortOrder) + ")");
        // Values are numbered by their position within their variant, starting from 0.
        int order = 0;
        for (const SourceValue &value : variant.values)
            d.runSQL("INSERT INTO variant_values (variant_id, value_name_zh, value_name_en, image_url, sort_order) "
                     "VALUES (" +
                     e(vid) + ", " + e(value.zh) + ", " + e(value.en) + ", " + e(value.imageUrl) + ", " + e(order++) +
                     ")");
    }
    // Every SKU is stored with a stock of 10.
    for (const SourceSku &sku : p.skus)
        d.runSQL("INSERT INTO variant_skus (product_id, sku_code, variant_values_json, price_cny, stock, available, "
                 "image_url) VALUES (" +
                 pid + ", " + e(sku.skuCode) + ", " + e(sku.json) + ", " + e(sku.priceCny) + ", 10, " +
                 e(sku.available) + ", " + e(sku.imageUrl) + ")");
    return id;
}

void EbayStoreTest::addBrand(const std::optional<QString> &en, const std::optional<QString> &zh,
                             const std::optional<QString> &aliases, int active)
{
    // brand_name_en is NOT NULL in the schema; an absent English name is stored empty.
    db().runSQL("INSERT INTO brand_list (brand_name_en, brand_name_zh, aliases, active) VALUES (" +
                e(en.value_or(QString())) + ", " + e(zh) + ", " + e(aliases) + ", " + e(active) + ")");
}

qint64 EbayStoreTest::count(const QString &table, const QString &where)
{
    // The where text is inserted as raw SQL, and an empty one means no filter. The count comes
    // back as text from scalar, so an empty result converts to 0.
    return scalar("SELECT COUNT(*) AS n FROM " + table + (where.isEmpty() ? QString() : " WHERE " + where))
        .toLongLong();
}

QString EbayStoreTest::scalar(const QString &sql)
{
    const auto row = db().queryFirst(sql);
    // An empty string stands for no row, no columns, or a NULL first value.
    if (!row || row->columns().empty())
        return QString();
    return row->columns().front().second.value_or(QString());
}

} // namespace zd::test
