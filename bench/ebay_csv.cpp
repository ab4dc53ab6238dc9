// The eBay bulk CSV generator: products per second of a whole run (load from the store, build
// rows, write the file) for 1k and 10k imported products, the same for the row building alone,
// and megabytes per second of assembling the file text against writing the same bytes with one
// fwrite.
#include "core/store/ZadodeduvDB.h"
#include "listings/common/BannedTermsCache.h"
#include "listings/ebay/EbayListingRows.h"
#include "listings/ebay/Task1EbayCSVGenMacro.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using zd::EbayListingRows;

// A temporary home (the generator writes into ~/Downloads/Zadodeduv) with a store holding
// `count` imported products: three categories, three gallery pictures, a colour and a size
// dimension, six SKUs each.
struct Fixture {
    // The generator writes into a folder under the home directory, so a temporary home keeps its
    // files out of the real one.
    zd::test::ScopedTempHome home;
    std::unique_ptr<zd::ZadodeduvDB> db;

    explicit Fixture(int count)
    {
        db = std::make_unique<zd::ZadodeduvDB>(home.file(QStringLiteral("store.sqlite")));
        const QString n = QString::number(count);
        // This recursive CTE yields i from 1 to count. A WITH clause belongs to one statement
        // only, so the script repeats it before every INSERT.
        const QString numbers =
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") + n +
            QStringLiteral(")\n");
        // All inserts run in one transaction. Categories follow i % 3 (1 sunglasses, 2 watches, 0
        // belts). Each product gets three gallery images, where only k = 1 is flagged as
        // watermarked. Its two variants get ids 2i-1 (colour) and 2i (size), which is unique per
        // product: product 3 gets 5 and 6. 棕色 and both sizes have no English name. The 3 colours ×
        // 2 sizes give six SKUs priced 30 + length(colour), so 黑色 costs 32 and 咖啡色 costs 33.
        db->runSQL(
            QStringLiteral("BEGIN;\n") + numbers +
            QStringLiteral(
                "INSERT INTO ebay_products (id, source_product_id, id_1688, category, status)\n"
                "SELECT i, i, 'B' || i, CASE i % 3 WHEN 0 THEN 'fashion belts' WHEN 1 THEN 'polarized sunglasses' "
                "ELSE 'quartz watches' END, 'imported' FROM n;\n") +
            numbers +
            QStringLiteral("INSERT INTO ebay_products_raw (product_id, price_cny) SELECT i, 20 + i % 50 FROM n;\n") +
            numbers +
            QStringLiteral(
                "INSERT INTO ebay_products_en (product_id, title_en, description_en, specifications_en, price_usd)\n"
                "SELECT i, 'Fashion Leather Belt Model ' || i || ' Wholesale Hot Selling, Adjustable & Durable', '', "
                "'[{\"name\":\"Material\",\"value\":\"Cowhide\"},{\"name\":\"Pattern\",\"value\":\"Solid\"},"
                "{\"name\":\"Brand\",\"value\":\"None\"},{\"name\":\"Width\",\"value\":\"3.5 cm\"}]', 0 FROM n;\n") +
            numbers +
            QStringLiteral("INSERT INTO ebay_products_images_ok (product_id, image_url, image_type, sort_order, "
                           "has_watermark, passed)\n"
                           "SELECT i, 'https://img.example/' || i || '-' || k || '.jpg', 'gallery', k, k = 1, 1\n"
                           "FROM n, (SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3);\n") +
            numbers +
            QStringLiteral(
                "INSERT INTO ebay_product_variants (id, product_id, variant_name_zh, variant_name_en, sort_order)\n"
                "SELECT 2 * i - 1, i, '颜色', 'Color', 0 FROM n UNION ALL "
                "SELECT 2 * i, i, '尺寸', 'Size', 1 FROM n;\n") +
            numbers +
            QStringLiteral(
                "INSERT INTO ebay_variant_values (variant_id, value_name_zh, value_name_en, sort_order)\n"
                "SELECT 2 * i - 1, c, e, o FROM n, (SELECT '黑色' AS c, 'Black' AS e, 0 AS o UNION ALL "
                "SELECT '棕色', NULL, 1 UNION ALL SELECT '咖啡色', 'Coffee', 2) UNION ALL "
                "SELECT 2 * i, s, NULL, o FROM n, (SELECT '110cm' AS s, 0 AS o UNION ALL SELECT '120cm', 1);\n") +
            numbers +
            QStringLiteral("INSERT INTO ebay_variant_skus (product_id, variant_values_json, price_cny, available)\n"
                           "SELECT i, json_object('颜色', c, '尺寸', s), 30 + length(c), 1\n"
                           "FROM n, (SELECT '黑色' AS c UNION ALL SELECT '棕色' UNION ALL SELECT '咖啡色'),\n"
                           "(SELECT '110cm' AS s UNION ALL SELECT '120cm');\n") +
            QStringLiteral("COMMIT;"));
    }
};

// Whole runs: a dry run, so every iteration finds the same products; the file is written each time.
void GeneratorRun(benchmark::State &state)
{
    const int count = int(state.range(0));
    // The store is seeded before the loop, so the seeding is not part of any timed iteration.
    Fixture fixture(count);
    zd::BannedTermsCache cache;
    const zd::Task1EbayCSVGenMacro macro(fixture.db.get(), &cache);
    // The limit equals the product count, so one run covers every seeded product. Dry run keeps
    // the products' state unchanged, so every iteration sees the same set.
    const QVariantMap args{{QStringLiteral("limit"), qlonglong(count)}, {QStringLiteral("dry_run"), true}};
    for (auto _ : state) {
        // A no-op progress callback, so reporting adds nothing to the measured time.
        const zd::TaskResult result = macro.run(args, [](const zd::TaskProgress &) {}, {});
        if (result.succeeded != count)
            state.SkipWithError("not every product was exported");
    }
    // This makes the report show products per second, counting count products per iteration.
    state.SetItemsProcessed(state.iterations() * count);
}

// One product in memory, shaped like the fixture's rows: always the belts category, and a price of
// 20 + i % 50 (i = 73 gives 43).
EbayListingRows::ExportProduct syntheticProduct(int i)
{
    EbayListingRows::ExportProduct p;
    p.id = i;
    p.id1688 = QStringLiteral("B%1").arg(i);
    p.category = QStringLiteral("fashion belts");
    p.priceCny = 20 + i % 50;
    p.titleEn = QStringLiteral("Fashion Leather Belt Model %1 Wholesale Hot Selling, Adjustable & Durable").arg(i);
    p.specificationsEn = {{QStringLiteral("Material"), QStringLiteral("Cowhide")},
                          {QStringLiteral("Pattern"), QStringLiteral("Solid")},
                          {QStringLiteral("Width"), QStringLiteral("3.5 cm")}};
    // Three gallery images numbered 1 to 3. The first one differs from the other two only in its
    // last field.
    for (int k = 1; k <= 3; ++k)
        p.images.push_back({QStringLiteral("https://img.example/%1-%2.jpg").arg(i).arg(k), QStringLiteral("gallery"), k,
                            false, k == 1});
    // Two dimensions: colour with three values (棕色 with no English name) and size with two values
    // (neither with an English name).
    p.variantStructure = {{QStringLiteral("颜色"),
                           QStringLiteral("Color"),
                           {{QStringLiteral("黑色"), QStringLiteral("Black"), {}},
                            {QStringLiteral("棕色"), std::nullopt, {}},
                            {QStringLiteral("咖啡色"), QStringLiteral("Coffee"), {}}}},
                          {QStringLiteral("尺寸"),
                           QStringLiteral("Size"),
                           {{QStringLiteral("110cm"), {}, {}}, {QStringLiteral("120cm"), {}, {}}}}};
    // SKU ids start at i * 10 and take six numbers, so product 3 uses 30 to 35. These never meet
    // the next product's range.
    qint64 sku = qint64(i) * 10;
    // Each SKU lists size before colour in its value map, and every SKU has the price 33.
    for (const char *color : {"黑色", "棕色", "咖啡色"})
        for (const char *size : {"110cm", "120cm"})
            p.skus.push_back({sku++,
                              {{QStringLiteral("尺寸"), QString::fromUtf8(size)},
                               {QStringLiteral("颜色"), QString::fromUtf8(color)}},
                              33,
                              {}});
    return p;
}

// Every product is built against the belts category info. Each product's rows are moved into one
// flat vector.
std::vector<zd::EbayRow> buildAll(const std::vector<EbayListingRows::ExportProduct> &products)
{
    const zd::EbayCategoryInfo &belts = zd::EBAY_CATEGORY_MAP().find(QStringLiteral("fashion belts")).value();
    std::vector<zd::EbayRow> rows;
    for (const auto &p : products)
        for (auto &row : EbayListingRows::productRows(p, belts, EbayListingRows::galleryList(p.images)))
            rows.push_back(std::move(row));
    return rows;
}

// Row building alone, from products already in memory.
void BuildRows(benchmark::State &state)
{
    // The products are built before the loop, so only row building is timed.
    std::vector<EbayListingRows::ExportProduct> products;
    for (int i = 0; i < state.range(0); ++i)
        products.push_back(syntheticProduct(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(buildAll(products));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

const std::vector<zd::EbayRow> &tenThousandProductRows()
{
    // This is built once, on first use. FileAssembly and OneFwrite then work from the same rows,
    // so they handle identical bytes.
    static const std::vector<zd::EbayRow> rows = [] {
        std::vector<EbayListingRows::ExportProduct> products;
        for (int i = 0; i < 10000; ++i)
            products.push_back(syntheticProduct(i));
        return buildAll(products);
    }();
    return rows;
}

// Escaping, joining and encoding the rows of 10k products into the file's bytes.
void FileAssembly(benchmark::State &state)
{
    const auto &rows = tenThousandProductRows();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray text = zd::Task1EbayCSVGenMacro::fileBytes(rows);
        // The size is the same in every iteration, so the last one stands for all in the
        // throughput and MB counters.
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["file_mb"] = double(bytes) / 1e6;
}

// The same bytes written to a file with one fwrite: the floor for the output step.
void OneFwrite(benchmark::State &state)
{
    // The text is assembled once, outside the loop, so only the open, write and close are timed.
    const QByteArray text = zd::Task1EbayCSVGenMacro::fileBytes(tenThousandProductRows());
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("out.csv")).toUtf8();
    for (auto _ : state) {
        // Mode "wb" truncates the file on each open, so every iteration writes the full file from
        // empty.
        std::FILE *f = std::fopen(path.constData(), "wb");
        std::fwrite(text.constData(), 1, size_t(text.size()), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

} // namespace

// Each argument is a product count, and BuildRows uses the same two counts so the whole run can be
// set against row building alone.
BENCHMARK(GeneratorRun)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(FileAssembly)->Unit(benchmark::kMillisecond);
BENCHMARK(OneFwrite)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
