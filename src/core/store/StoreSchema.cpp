/*
 * Holds the store's schema as a fixed list of SQL statements that callers run in order against the
 * file. Every statement uses IF NOT EXISTS, so running the whole list on a file that already has
 * the tables and indexes changes nothing. Each index comes right after its table, because CREATE
 * INDEX on a table that does not exist yet fails. The literal defaults 'discovered' and 'pending'
 * are the same texts as ProductStatus::kDiscovered and ChannelStatus::kPending and must stay in
 * step with them.
 */
#include "core/store/StoreSchema.h"

namespace zd {

// The whole schema, one statement per entry, numbered in the order they run. Tables 1 to 34 hold
// the source products and what is derived from them; 35 to 79 the per-marketplace channel tables
// and the self-hosted shop tables. Keep the text as it stands: the outside scripts that share the
// file expect exactly these tables, and `.schema` of an existing file must read the same.
//
// There are no ALTER statements: a table that already exists keeps the columns it was created
// with. A column default of the insertion time is written DEFAULT (datetime('now')), the form
// SQLite accepts for an expression default.
const std::vector<const char *> &storeSchemaStatements()
{
    // Built once, on the first call; a function-local static is initialised only once, even when
    // threads race to make that first call. The entries point to string literals, which live for
    // the whole program. Raw strings delimited by sql keep the quotes and parentheses inside
    // without escaping. The unique indexes enforce one products_raw, products_en,
    // products_ae_match and authorized_products row per product, and one platform_listings row per
    // product and platform. Partial indexes with WHERE id_1688 IS NOT NULL leave rows without that
    // id out of the uniqueness check.
    static const std::vector<const char *> statements = {
    // 1
    R"sql(CREATE TABLE IF NOT EXISTS products (
    id INTEGER PRIMARY KEY,
    id_1688 TEXT,
    source_product_id INTEGER,
    title TEXT,
    title_zh TEXT,
    url TEXT,
    seller_id TEXT,
    seller_name TEXT,
    provider_url TEXT,
    category TEXT,
    l1_category TEXT,
    ae_category TEXT,
    thumbnail_url TEXT,
    price_cny REAL,
    price_usd REAL,
    source_platform TEXT DEFAULT '1688',
    source_type TEXT,
    status TEXT DEFAULT 'discovered',
    skip_reason TEXT,
    ref_product_id INTEGER,
    created_at TEXT DEFAULT (datetime('now')),
    updated_at TEXT DEFAULT (datetime('now')),
    provider_id INTEGER
))sql",
    // 2
    R"sql(CREATE INDEX IF NOT EXISTS ix_products_status ON products(status))sql",
    // 3
    R"sql(CREATE INDEX IF NOT EXISTS ix_products_category ON products(category))sql",
    // 4
    R"sql(CREATE UNIQUE INDEX IF NOT EXISTS ux_products_id1688 ON products(id_1688) WHERE id_1688 IS NOT NULL)sql",
    // 5
    R"sql(CREATE TABLE IF NOT EXISTS products_raw (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id),
    title_zh TEXT,
    description_zh TEXT,
    specifications_zh TEXT,
    specs_json TEXT,
    images_json TEXT,
    price_cny REAL,
    seller_name TEXT,
    scraped_at TEXT DEFAULT (datetime('now')),
    min_order_qty INTEGER,
    seller_rating REAL
))sql",
    // 6
    R"sql(CREATE UNIQUE INDEX IF NOT EXISTS ux_products_raw_pid ON products_raw(product_id))sql",
    // 7
    R"sql(CREATE TABLE IF NOT EXISTS products_en (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id),
    title_en TEXT,
    description_en TEXT,
    specifications_en TEXT,
    price_usd REAL,
    category TEXT,
    translated_at TEXT DEFAULT (datetime('now')),
    title_etsy TEXT,
    description_etsy TEXT,
    tags_json TEXT,
    etsy_taxonomy_id INTEGER
))sql",
    // 8
    R"sql(CREATE UNIQUE INDEX IF NOT EXISTS ux_products_en_pid ON products_en(product_id))sql",
    // 9
    R"sql(CREATE TABLE IF NOT EXISTS products_images_raw (
    id INTEGER PRIMARY KEY,
    product_id INTEGER,
    image_url TEXT,
    image_type TEXT,
    sort_order INTEGER,
    variant_value TEXT
))sql",
    // 10
    R"sql(CREATE TABLE IF NOT EXISTS products_images_ok (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id),
    raw_image_id INTEGER,
    image_url TEXT NOT NULL,
    image_type TEXT,
    sort_order INTEGER DEFAULT 0,
    seq INTEGER DEFAULT 0,
    has_chinese_text INTEGER DEFAULT 0,
    has_watermark INTEGER DEFAULT 0,
    passed INTEGER DEFAULT 1,
    checked_at TEXT DEFAULT (datetime('now')),
    variant_value TEXT
))sql",
    // 11
    R"sql(CREATE INDEX IF NOT EXISTS ix_images_ok_pid ON products_images_ok(product_id))sql",
    // 12
    R"sql(CREATE TABLE IF NOT EXISTS products_ae_match (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id),
    ae_product_id TEXT,
    ae_url TEXT,
    ae_title TEXT,
    ae_images TEXT,
    ae_description TEXT,
    match_score REAL DEFAULT 0,
    has_chinese_images INTEGER DEFAULT 0,
    matched_at TEXT DEFAULT (datetime('now'))
))sql",
    // 13
    R"sql(CREATE UNIQUE INDEX IF NOT EXISTS ux_ae_match_pid ON products_ae_match(product_id))sql",
    // 14
    R"sql(CREATE TABLE IF NOT EXISTS product_variants (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id),
    variant_name_zh TEXT,
    variant_name_en TEXT,
    sort_order INTEGER DEFAULT 0
))sql",
    // 15
    R"sql(CREATE INDEX IF NOT EXISTS ix_product_variants_pid ON product_variants(product_id))sql",
    // 16
    R"sql(CREATE TABLE IF NOT EXISTS variant_values (
    id INTEGER PRIMARY KEY,
    variant_id INTEGER NOT NULL REFERENCES product_variants(id),
    value_name_zh TEXT,
    value_name_en TEXT,
    image_url TEXT,
    sort_order INTEGER DEFAULT 0
))sql",
    // 17
    R"sql(CREATE INDEX IF NOT EXISTS ix_variant_values_vid ON variant_values(variant_id))sql",
    // 18
    R"sql(CREATE TABLE IF NOT EXISTS variant_skus (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id),
    sku_code TEXT,
    sku_combo TEXT,
    variant_values_json TEXT,
    price_cny REAL,
    price_usd REAL,
    stock INTEGER DEFAULT 0,
    available INTEGER DEFAULT 1,
    image_url TEXT,
    sku_id_1688 TEXT
))sql",
    // 19
    R"sql(CREATE INDEX IF NOT EXISTS ix_variant_skus_pid ON variant_skus(product_id))sql",
    // 20
    R"sql(CREATE TABLE IF NOT EXISTS products_variants_raw (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id),
    option_name TEXT,
    option_value TEXT,
    price_cny REAL,
    image_url TEXT,
    sort_order INTEGER DEFAULT 0
))sql",
    // 21
    R"sql(CREATE INDEX IF NOT EXISTS ix_pvr_pid ON products_variants_raw(product_id))sql",
    // 22
    R"sql(CREATE TABLE IF NOT EXISTS products_variants_en (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id),
    raw_variant_id INTEGER,
    option_name_en TEXT,
    option_value_en TEXT,
    option_value_zh TEXT,
    price_usd REAL,
    color_family TEXT,
    image_url TEXT,
    sort_order INTEGER DEFAULT 0
))sql",
    // 23
    R"sql(CREATE INDEX IF NOT EXISTS ix_pve_pid ON products_variants_en(product_id))sql",
    // 24
    R"sql(CREATE TABLE IF NOT EXISTS brand_list (
    id INTEGER PRIMARY KEY,
    brand_name_en TEXT NOT NULL,
    brand_name_zh TEXT,
    category TEXT,
    risk_level TEXT DEFAULT 'high',
    exact_match INTEGER DEFAULT 0,
    aliases TEXT,
    notes TEXT,
    source TEXT,
    active INTEGER DEFAULT 1,
    created_at TEXT DEFAULT (datetime('now'))
))sql",
    // 25
    R"sql(CREATE UNIQUE INDEX IF NOT EXISTS ux_brand_en_cat ON brand_list(brand_name_en, category))sql",
    // 26
    R"sql(CREATE INDEX IF NOT EXISTS ix_brand_category ON brand_list(category))sql",
    // 27
    R"sql(CREATE TABLE IF NOT EXISTS authorized_products (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id),
    authorization_type TEXT,
    authorized_platforms TEXT,
    provider_id TEXT,
    seller_confirmation TEXT,
    authorization_doc_url TEXT,
    confirmed_by TEXT,
    confirmed_at TEXT,
    expires_at TEXT,
    active INTEGER DEFAULT 1,
    confidence TEXT DEFAULT 'manual',
    auto_check_results TEXT,
    notes TEXT,
    authorized_at TEXT DEFAULT (datetime('now')),
    updated_at TEXT DEFAULT (datetime('now'))
))sql",
    // 28
    R"sql(CREATE UNIQUE INDEX IF NOT EXISTS ux_authorized_pid ON authorized_products(product_id))sql",
    // 29
    R"sql(CREATE TABLE IF NOT EXISTS providers (
    id INTEGER PRIMARY KEY,
    platform_id TEXT,
    platform TEXT,
    trust_level TEXT,
    target_platforms TEXT
))sql",
    // 30
    R"sql(CREATE TABLE IF NOT EXISTS product_store_targets (
    product_id INTEGER,
    status TEXT
))sql",
    // 31
    R"sql(CREATE TABLE IF NOT EXISTS platform_listings (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id),
    platform TEXT NOT NULL,
    platform_product_id TEXT,
    status TEXT DEFAULT 'pending',
    listed_at TEXT,
    updated_at TEXT DEFAULT (datetime('now'))
))sql",
    // 32
    R"sql(CREATE UNIQUE INDEX IF NOT EXISTS ux_platform_listing ON platform_listings(product_id, platform))sql",
    // 33
    R"sql(CREATE TABLE IF NOT EXISTS ref_product_claims (
    id INTEGER PRIMARY KEY,
    ref_product_id INTEGER NOT NULL,
    target_platform TEXT NOT NULL,
    claimed_at TEXT DEFAULT (datetime('now')),
    imported_at TEXT
))sql",
    // 34
    R"sql(CREATE UNIQUE INDEX IF NOT EXISTS ux_claim ON ref_product_claims(ref_product_id, target_platform))sql",
    // 35
    R"sql(CREATE TABLE IF NOT EXISTS ebay_products (
    id INTEGER PRIMARY KEY,
    source_product_id INTEGER,
    id_1688 TEXT,
    title_zh TEXT,
    title TEXT,
    description TEXT,
    url TEXT,
    category TEXT,
    thumbnail_url TEXT,
    price_usd REAL,
    status TEXT DEFAULT 'pending',
    ebay_item_id TEXT,
    created_at TEXT DEFAULT (datetime('now'))
))sql",
    // 36
    R"sql(CREATE UNIQUE INDEX IF NOT EXISTS ux_ebay_source ON ebay_products(source_product_id))sql",
    // 37
    R"sql(CREATE UNIQUE INDEX IF NOT EXISTS ux_ebay_id1688 ON ebay_products(id_1688) WHERE id_1688 IS NOT NULL)sql",
    // 38
    R"sql(CREATE INDEX IF NOT EXISTS ix_ebay_status ON ebay_products(status))sql",
    // 39
    R"sql(CREATE TABLE IF NOT EXISTS ebay_products_raw (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES ebay_products(id),
    title_zh TEXT,
    description_zh TEXT,
    specifications_zh TEXT,
    price_cny REAL,
    seller_name TEXT
))sql",
    // 40
    R"sql(CREATE INDEX IF NOT EXISTS ix_ebay_raw_pid ON ebay_products_raw(product_id))sql",
    // 41
    R"sql(CREATE TABLE IF NOT EXISTS ebay_products_en (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES ebay_products(id),
    title_en TEXT,
    description_en TEXT,
    specifications_en TEXT,
    price_usd REAL,
    category TEXT
))sql",
    // 42
    R"sql(CREATE UNIQUE INDEX IF NOT EXISTS ux_ebay_en_pid ON ebay_products_en(product_id))sql",
    // 43
    R"sql(CREATE TABLE IF NOT EXISTS ebay_products_images_ok (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES ebay_products(id),
    raw_image_id INTEGER,
    image_url TEXT,
    image_type TEXT,
    sort_order INTEGER DEFAULT 0,
    has_chinese_text INTEGER DEFAULT 0,
    has_watermark INTEGER DEFAULT 0,
    passed INTEGER DEFAULT 1
))sql",
    // 44
    R"sql(CREATE INDEX IF NOT EXISTS ix_ebay_images_pid ON ebay_products_images_ok(product_id))sql",
    // 45
    R"sql(CREATE TABLE IF NOT EXISTS ebay_variant_skus (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES ebay_products(id),
    sku_code TEXT,
    variant_values_json TEXT,
    price_cny REAL,
    stock INTEGER DEFAULT 0,
    available INTEGER DEFAULT 1,
    image_url TEXT
))sql",
    // 46
    R"sql(CREATE INDEX IF NOT EXISTS ix_ebay_skus_pid ON ebay_variant_skus(product_id))sql",
    // 47
    R"sql(CREATE TABLE IF NOT EXISTS ebay_product_variants (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES ebay_products(id),
    variant_name_zh TEXT,
    variant_name_en TEXT,
    sort_order INTEGER DEFAULT 0
))sql",
    // 48
    R"sql(CREATE INDEX IF NOT EXISTS ix_ebay_pv_pid ON ebay_product_variants(product_id))sql",
    // 49
    R"sql(CREATE TABLE IF NOT EXISTS ebay_variant_values (
    id INTEGER PRIMARY KEY,
    variant_id INTEGER NOT NULL REFERENCES ebay_product_variants(id),
    value_name_zh TEXT,
    value_name_en TEXT,
    image_url TEXT,
    sort_order INTEGER DEFAULT 0
))sql",
    // 50
    R"sql(CREATE INDEX IF NOT EXISTS ix_ebay_vv_vid ON ebay_variant_values(variant_id))sql",
    // 51
    R"sql(CREATE TABLE IF NOT EXISTS etsy_products (
    id INTEGER PRIMARY KEY,
    source_product_id INTEGER,
    id_1688 TEXT,
    title_zh TEXT,
    title TEXT,
    description TEXT,
    tags TEXT,
    url TEXT,
    category TEXT,
    thumbnail_url TEXT,
    price_usd REAL,
    status TEXT DEFAULT 'pending',
    etsy_listing_id TEXT,
    created_at TEXT DEFAULT (datetime('now'))
))sql",
    // 52
    R"sql(CREATE UNIQUE INDEX IF NOT EXISTS ux_etsy_id1688 ON etsy_products(id_1688) WHERE id_1688 IS NOT NULL)sql",
    // 53
    R"sql(CREATE INDEX IF NOT EXISTS ix_etsy_status ON etsy_products(status))sql",
    // 54
    R"sql(CREATE TABLE IF NOT EXISTS etsy_products_raw (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES etsy_products(id),
    title_zh TEXT,
    description_zh TEXT,
    specifications_zh TEXT,
    price_cny REAL,
    seller_name TEXT,
    min_order_qty INTEGER,
    seller_rating REAL
))sql",
    // 55
    R"sql(CREATE INDEX IF NOT EXISTS ix_etsy_raw_pid ON etsy_products_raw(product_id))sql",
    // 56
    R"sql(CREATE TABLE IF NOT EXISTS etsy_products_en (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES etsy_products(id),
    title_en TEXT,
    description_en TEXT,
    specifications_en TEXT,
    price_usd REAL,
    category TEXT,
    tags TEXT,
    etsy_category TEXT
))sql",
    // 57
    R"sql(CREATE UNIQUE INDEX IF NOT EXISTS ux_etsy_en_pid ON etsy_products_en(product_id))sql",
    // 58
    R"sql(CREATE TABLE IF NOT EXISTS etsy_products_images_raw (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES etsy_products(id),
    image_url TEXT,
    image_type TEXT,
    sort_order INTEGER DEFAULT 0
))sql",
    // 59
    R"sql(CREATE INDEX IF NOT EXISTS ix_etsy_imgraw_pid ON etsy_products_images_raw(product_id))sql",
    // 60
    R"sql(CREATE TABLE IF NOT EXISTS etsy_products_images_ok (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES etsy_products(id),
    raw_image_id INTEGER,
    image_url TEXT,
    image_type TEXT,
    sort_order INTEGER DEFAULT 0,
    has_chinese_text INTEGER DEFAULT 0,
    has_watermark INTEGER DEFAULT 0,
    passed INTEGER DEFAULT 1
))sql",
    // 61
    R"sql(CREATE INDEX IF NOT EXISTS ix_etsy_images_pid ON etsy_products_images_ok(product_id))sql",
    // 62
    R"sql(CREATE TABLE IF NOT EXISTS etsy_product_variants (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES etsy_products(id),
    variant_name_zh TEXT,
    variant_name_en TEXT,
    sort_order INTEGER DEFAULT 0
))sql",
    // 63
    R"sql(CREATE INDEX IF NOT EXISTS ix_etsy_pv_pid ON etsy_product_variants(product_id))sql",
    // 64
    R"sql(CREATE TABLE IF NOT EXISTS etsy_variant_values (
    id INTEGER PRIMARY KEY,
    variant_id INTEGER NOT NULL REFERENCES etsy_product_variants(id),
    value_name_zh TEXT,
    value_name_en TEXT,
    image_url TEXT,
    sort_order INTEGER DEFAULT 0
))sql",
    // 65
    R"sql(CREATE INDEX IF NOT EXISTS ix_etsy_vv_vid ON etsy_variant_values(variant_id))sql",
    // 66
    R"sql(CREATE TABLE IF NOT EXISTS etsy_variant_skus (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES etsy_products(id),
    sku_code TEXT,
    variant_values_json TEXT,
    price_cny REAL,
    stock INTEGER DEFAULT 0,
    available INTEGER DEFAULT 1,
    image_url TEXT
))sql",
    // 67
    R"sql(CREATE INDEX IF NOT EXISTS ix_etsy_skus_pid ON etsy_variant_skus(product_id))sql",
    // 68
    R"sql(CREATE TABLE IF NOT EXISTS etsy_products_variants_en (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES etsy_products(id),
    raw_variant_id INTEGER,
    option_name_en TEXT,
    option_value_en TEXT,
    option_value_zh TEXT,
    price_usd REAL,
    color_family TEXT,
    sort_order INTEGER DEFAULT 0
))sql",
    // 69
    R"sql(CREATE INDEX IF NOT EXISTS ix_etsy_pve_pid ON etsy_products_variants_en(product_id))sql",
    // 70
    R"sql(CREATE TABLE IF NOT EXISTS aliexpress_products (
    id INTEGER PRIMARY KEY,
    source_product_id INTEGER,
    id_1688 TEXT,
    title TEXT,
    description TEXT,
    category TEXT,
    ae_category TEXT,
    price_usd REAL,
    status TEXT DEFAULT 'pending',
    ae_listing_id TEXT,
    created_at TEXT DEFAULT (datetime('now'))
))sql",
    // 71
    R"sql(CREATE UNIQUE INDEX IF NOT EXISTS ux_ae_source ON aliexpress_products(source_product_id))sql",
    // 72
    R"sql(CREATE INDEX IF NOT EXISTS ix_ae_status ON aliexpress_products(status))sql",
    // 73
    R"sql(CREATE TABLE IF NOT EXISTS amazon_products (
    id INTEGER PRIMARY KEY,
    source_product_id INTEGER,
    id_1688 TEXT,
    title TEXT,
    description TEXT,
    product_type TEXT,
    price_usd REAL,
    status TEXT DEFAULT 'pending',
    asin TEXT,
    created_at TEXT DEFAULT (datetime('now'))
))sql",
    // 74
    R"sql(CREATE UNIQUE INDEX IF NOT EXISTS ux_amazon_source ON amazon_products(source_product_id))sql",
    // 75
    R"sql(CREATE INDEX IF NOT EXISTS ix_amazon_status ON amazon_products(status))sql",
    // 76
    R"sql(CREATE TABLE IF NOT EXISTS self_hosted_targets (
    id INTEGER PRIMARY KEY,
    client_uuid TEXT NOT NULL,
    platform TEXT NOT NULL,
    label TEXT,
    store_url TEXT NOT NULL,
    credentials_json TEXT,
    created_at TEXT DEFAULT (datetime('now'))
))sql",
    // 77
    R"sql(CREATE INDEX IF NOT EXISTS ix_sht_client ON self_hosted_targets(client_uuid))sql",
    // 78
    R"sql(CREATE TABLE IF NOT EXISTS self_hosted_listings (
    id INTEGER PRIMARY KEY,
    target_id INTEGER NOT NULL REFERENCES self_hosted_targets(id),
    product_id INTEGER,
    remote_product_id TEXT,
    status TEXT DEFAULT 'pending',
    pushed_at TEXT
))sql",
    // 79
    R"sql(CREATE INDEX IF NOT EXISTS ix_shl_target ON self_hosted_listings(target_id))sql",
    };
    // Every call returns the same vector, so its order is fixed for the life of the program.
    return statements;
}

} // namespace zd
