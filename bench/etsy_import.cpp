// A whole "etsy-import" run over 1,000 products of 5 images, 3 variant dimensions (2 values
// each) and 10 SKUs, against the anchor: the same statements for the same products (one
// product's copy, EtsyImportMacro::copyProduct) run on the SQLite C API in autocommit, each
// statement its own transaction. The ratio printed at the end is our time over the anchor's.
#include "core/store/ZadodeduvDB.h"
#include "etsy/EtsyImportMacro.h"
#include "etsy/EtsySchema.h"

#include "RatioReporter.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace {

using zd::EtsyImportMacro;
using zd::ZadodeduvDB;

// The seeded product count. Both benchmarks expect this many imports in every iteration.
constexpr int kProducts = 1000;

// This builds one transaction that gives each product its catalogue row (status translated), an
// active authorization, English and raw rows, 5 passed gallery images, 3 variant dimensions with 2
// values each, and 10 SKUs.
QString seedSql()
{
    QString sql = QStringLiteral("BEGIN;\n");
    for (int n = 1; n <= kProducts; ++n) {
        const QString id = QString::number(n);
        sql += "INSERT INTO products (id, id_1688, category, status, url, title_zh) VALUES (" + id + ", 'P" + id +
               "', 'hair clips', 'translated', 'https://detail.example/" + id + "', '珍珠发夹 " + id + "');\n";
        sql += "INSERT INTO authorized_products (product_id, active) VALUES (" + id + ", 1);\n";
        sql += "INSERT INTO products_en (product_id, title_en, description_en, specifications_en, price_usd) VALUES (" +
               id + ", 'Pearl Hair Clip " + id +
               "', 'A pearl clip for every day.', '[{\"name\":\"Material\",\"value\":"
               "\"Alloy\"}]', 3.5);\n";
        sql += "INSERT INTO products_raw (product_id, title_zh, description_zh, specifications_zh, price_cny, "
               "seller_name, min_order_qty, seller_rating) VALUES (" +
               id + ", '珍珠发夹', '描述', '{}', 12.5, '义乌小店', 2, 4.5);\n";
        for (int k = 0; k < 5; ++k)
            sql += "INSERT INTO products_images_ok (product_id, image_url, image_type, sort_order, passed) VALUES (" +
                   id + ", 'https://img.example/" + id + "-" + QString::number(k) + ".jpg', 'gallery', " +
                   QString::number(k) + ", 1);\n";
        for (int d = 0; d < 3; ++d) {
            // Variant ids are n * 10 + d, so product 7 gets 70, 71 and 72. With d below 10, these
            // never collide across products.
            const QString vid = QString::number(n * 10 + d);
            sql += "INSERT INTO product_variants (id, product_id, variant_name_zh, variant_name_en, sort_order) "
                   "VALUES (" +
                   vid + ", " + id + ", '维度" + QString::number(d) + "', 'Dimension', " + QString::number(d) + ");\n";
            for (int v = 0; v < 2; ++v)
                sql += "INSERT INTO variant_values (variant_id, value_name_zh, value_name_en, sort_order) VALUES (" +
                       vid + ", '值', 'Value', " + QString::number(v) + ");\n";
        }
        for (int s = 0; s < 10; ++s)
            sql += "INSERT INTO variant_skus (product_id, sku_code, variant_values_json, price_cny, stock, available) "
                   "VALUES (" +
                   id + ", 'SKU-" + id + "-" + QString::number(s) + "', '{\"维度0\":\"值\"}', 9.5, 10, 1);\n";
    }
    return sql + QStringLiteral("COMMIT;\n");
}

// This clears every etsy_ table, child tables before etsy_products, so each iteration imports into
// empty tables. The WAL checkpoint with TRUNCATE then empties the log, so each run starts from the
// same file state.
const char *kEmptyChannel = "DELETE FROM etsy_variant_values; DELETE FROM etsy_product_variants;"
                            "DELETE FROM etsy_variant_skus; DELETE FROM etsy_products_variants_en;"
                            "DELETE FROM etsy_products_en; DELETE FROM etsy_products_images_ok;"
                            "DELETE FROM etsy_products_images_raw; DELETE FROM etsy_products_raw;"
                            "DELETE FROM etsy_products; PRAGMA wal_checkpoint(TRUNCATE);";

// A seeded store in a folder of its own.
struct Store {
    // Members initialise in declaration order. The directory exists before path is taken from it,
    // and path is set before the database opens it.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("store.sqlite"));
    std::unique_ptr<ZadodeduvDB> db = std::make_unique<ZadodeduvDB>(path);
    Store() { db->runSQL(seedSql()); }
};

// A plain connection with the store's settings, every statement in autocommit.
class AutocommitStatements : public EtsyImportMacro::Statements {
public:
    explicit AutocommitStatements(const QString &path)
    {
        // Opening fails by throwing, so a benchmark never runs on a half-made connection.
        if (sqlite3_open(path.toUtf8().constData(), &db_) != SQLITE_OK)
            throw std::runtime_error("open");
        runSQL(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA busy_timeout=5000;"));
    }
    ~AutocommitStatements() override { sqlite3_close(db_); }

    // This prepares a single statement and steps through it. Every column is read as text keyed by
    // its name, and a NULL column becomes nullopt. If stepping ends on anything other than
    // SQLITE_DONE, it throws after finalizing the statement.
    zd::Rows query(const QString &sql) override
    {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        zd::Rows rows;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            zd::Row row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
                row.set(QString::fromUtf8(sqlite3_column_name(statement, c)),
                        value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt);
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
        return rows;
    }
    // This runs the full query and keeps only the first row. With no rows it returns nullopt.
    std::optional<zd::Row> queryFirst(const QString &sql) override
    {
        zd::Rows rows = query(sql);
        return rows.empty() ? std::nullopt : std::optional<zd::Row>(std::move(rows.front()));
    }
    void runSQL(const QString &sql) override
    {
        // sqlite3_exec runs every statement in the text. With no explicit BEGIN, each one commits
        // on its own, which is the anchor's cost model.
        if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

private:
    sqlite3 *db_ = nullptr;
};

void EtsyImportRun(benchmark::State &state)
{
    // The store is opened and seeded once per benchmark, outside the timed loop.
    Store store;
    const EtsyImportMacro macro(store.db.get());
    for (auto _ : state) {
        // Emptying the Etsy tables is untimed, so each timed run imports all 1,000 products from
        // scratch.
        state.PauseTiming();
        store.db->runSQL(QString::fromLatin1(kEmptyChannel));
        state.ResumeTiming();
        const zd::TaskResult result = macro.run({}, {}, {});
        if (result.succeeded != kProducts)
            state.SkipWithError("not every product was imported");
    }
    state.SetItemsProcessed(state.iterations() * kProducts);
}

void SameStatementsAutocommit(benchmark::State &state)
{
    Store store;
    // Every seeded product has status translated and an active authorization, so this selects all
    // 1,000, ordered by id.
    const QString selection = QStringLiteral(
        "SELECT p.id, p.id_1688, p.category, p.url, p.title_zh, p.thumbnail_url\nFROM products p\n"
        "JOIN authorized_products ap ON ap.product_id = p.id AND ap.active = 1\n"
        "WHERE p.status IN ('ae_enriched', 'ae_exported', 'brand_verified', 'translated')\nORDER BY p.id ASC\n");
    for (auto _ : state) {
        state.PauseTiming();
        store.db->runSQL(QString::fromLatin1(kEmptyChannel));
        state.ResumeTiming();
        AutocommitStatements db(store.path);
        qint64 imported = 0;
        for (const zd::Row &row : db.query(selection)) {
            EtsyImportMacro::Source source{*row.intValue(QStringLiteral("id")), *row.string(QStringLiteral("id_1688")),
                                           *row.string(QStringLiteral("category")), *row.string(QStringLiteral("url")),
                                           *row.string(QStringLiteral("title_zh"))};
            // A product counts only if its category passes the brand-safe check and the copy
            // reports it as imported. The seeded hair clips must pass for the count to reach
            // kProducts.
            if (zd::etsyIsBrandSafeCategory(source.category) &&
                EtsyImportMacro::copyProduct(db, source) == EtsyImportMacro::Outcome::Imported)
                ++imported;
        }
        if (imported != kProducts)
            state.SkipWithError("not every product was imported");
    }
    state.SetItemsProcessed(state.iterations() * kProducts);
}

} // namespace

// Three real-time iterations each. The ratio's names below must match these registrations'
// suffixes.
BENCHMARK(EtsyImportRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SameStatementsAutocommit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char **argv)
{
    // The ratio divides the import run's time by the autocommit anchor's time. The last argument
    // is appended to the printed line.
    return zd::bench::runWithRatios(
        argc, argv,
        {{"etsy-import run / same statements in autocommit, 1000 products", "EtsyImportRun/iterations:3/real_time",
          "SameStatementsAutocommit/iterations:3/real_time"}},
        " (target <= 1.3)");
}
