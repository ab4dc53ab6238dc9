/*
 * Checks the schema that ZadodeduvDB creates from storeSchemaStatements. The cases cover object
 * counts, stored SQL that matches the list, reopening with no change, existing tables left as they
 * are, stopping at the first failing statement with a single console line, unique and partial
 * indexes, foreign keys, column defaults, and the ProductStatus SQL helpers. SchemaTest opens a
 * store at Paths::databaseFile before each test, and ConsoleCapture collects Qt log messages while
 * it exists.
 */
#include "core/Paths.h"
#include "core/store/ProductStatus.h"
#include "core/store/StoreSchema.h"
#include "core/store/ZadodeduvDB.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <memory>

using zd::ZadodeduvDB;

namespace {

class SchemaTest : public zd::test::TempHomeTest {
protected:
    // Each test starts with a store opened at the standard database path.
    void SetUp() override { store = std::make_unique<ZadodeduvDB>(zd::Paths::databaseFile()); }

    // The store's own picture of its schema: every object's SQL, in creation order.
    QStringList schemaText()
    {
        QStringList out;
        // rowid order is the order of creation. An internal autoindex row has no SQL, so it gets
        // an empty string.
        for (const auto &row : store->query(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY rowid")))
            out << row.string(QStringLiteral("type")).value_or(QString()) + QLatin1Char(' ') +
                       row.string(QStringLiteral("name")).value_or(QString()) + QLatin1Char(' ') +
                       row.string(QStringLiteral("sql")).value_or(QString());
        return out;
    }

    // The statement must throw, and its message must contain messagePart.
    void expectFails(const QString &sql, const QString &messagePart)
    {
        try {
            store->runSQL(sql);
            ADD_FAILURE() << "expected a failure: " << sql.toStdString();
        } catch (const zd::Error &e) {
            EXPECT_TRUE(e.description().contains(messagePart)) << e.description().toStdString();
        }
    }

    QString value(const QString &sql, const char *column)
    {
        const auto row = store->queryFirst(sql);
        return row ? row->string(QString::fromLatin1(column)).value_or(QStringLiteral("<NULL>"))
                   : QStringLiteral("<none>");
    }

    std::unique_ptr<ZadodeduvDB> store;
};

// Collects the console lines (qWarning) written while it lives.
class ConsoleCapture {
public:
    // The previous handler is put back on destruction. The lines are static, so they can be read
    // after the capture ends.
    ConsoleCapture() { previous_ = qInstallMessageHandler(&ConsoleCapture::handle); }
    ~ConsoleCapture() { qInstallMessageHandler(previous_); }
    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    // Every message type is collected, not only warnings.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message) { lines() << message; }
    QtMessageHandler previous_;
};

} // namespace

TEST_F(SchemaTest, FreshStoreHas37TablesAnd42IndexesAndReopeningChangesNothing)
{
    // Names starting with sqlite_ are internal objects such as autoindexes and are excluded from
    // the counts.
    const auto rows = store->query(QStringLiteral(
        "SELECT type, count(*) AS n FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' GROUP BY type ORDER BY type"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].string(QStringLiteral("type")), QStringLiteral("index"));
    EXPECT_EQ(rows[0].intValue(QStringLiteral("n")), 42);
    EXPECT_EQ(rows[1].string(QStringLiteral("type")), QStringLiteral("table"));
    EXPECT_EQ(rows[1].intValue(QStringLiteral("n")), 37);

    // The file holds the statements exactly as listed, in their order.
    const auto &statements = zd::storeSchemaStatements();
    // The 79 statements are the 37 tables plus the 42 indexes.
    ASSERT_EQ(statements.size(), 79u);
    const auto stored =
        store->query(QStringLiteral("SELECT sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid"));
    ASSERT_EQ(stored.size(), 79u);
    for (std::size_t i = 0; i < statements.size(); ++i) {
        // SQLite keeps the text from CREATE on, without the IF NOT EXISTS words.
        QString expected = QString::fromUtf8(statements[i]);
        // The stored SQL lacks those words, so they are removed before comparing.
        expected.replace(QStringLiteral(" IF NOT EXISTS"), QString());
        EXPECT_EQ(stored[i].string(QStringLiteral("sql")), expected) << "statement " << i + 1;
    }

    const QStringList before = schemaText();
    // The first handle is closed before the same file is opened again.
    store.reset();
    store = std::make_unique<ZadodeduvDB>(zd::Paths::databaseFile());
    EXPECT_EQ(schemaText(), before);
}

TEST_F(SchemaTest, ExistingTableKeepsItsColumnsAndTheRestIsAdded)
{
    // An older file whose products table lacks columns: nothing is altered, the other objects
    // are created around it.
    store.reset();
    const QString path = homeFile(QStringLiteral("old.sqlite"));
    {
        // Opening the file creates the full schema. brand_list is then replaced with a
        // three-column table, and dropping it also drops its indexes.
        ZadodeduvDB bare(path);
        bare.runSQL(QStringLiteral("DROP TABLE brand_list; CREATE TABLE brand_list (id INTEGER PRIMARY KEY, "
                                   "brand_name_en TEXT NOT NULL, category TEXT)"));
    }
    store = std::make_unique<ZadodeduvDB>(path);
    // Reopening keeps the three-column table and recreates all 42 indexes around it.
    EXPECT_EQ(store->query(QStringLiteral("PRAGMA table_info(brand_list)")).size(), 3u);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE type = 'index'"), "n"),
              QStringLiteral("42"));
}

TEST_F(SchemaTest, FirstFailingStatementStopsTheListWithAConsoleLine)
{
    // A view named products: statement 1 finds the name taken and does nothing, statement 2
    // cannot index a view, and nothing after it may run.
    store.reset();
    const QString path = homeFile(QStringLiteral("broken.sqlite"));
    {
        ZadodeduvDB bare(path);
        // Tables are dropped in reverse order of creation, and their indexes go with them, until
        // only the view remains.
        for (const auto &row : bare.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name "
                                                         "NOT LIKE 'sqlite_%' ORDER BY rowid DESC")))
            bare.runSQL(QStringLiteral("DROP TABLE ") + *row.string(QStringLiteral("name")));
        bare.runSQL(QStringLiteral("CREATE VIEW products AS SELECT 1 AS id, 'discovered' AS status"));
    }
    // The collected lines are static, so they are cleared before this capture.
    ConsoleCapture::lines().clear();
    {
        ConsoleCapture capture;
        // The store is opened only inside the capture block, so only its schema messages are
        // collected.
        store = std::make_unique<ZadodeduvDB>(path);
    }
    ASSERT_EQ(ConsoleCapture::lines().size(), 1);
    EXPECT_TRUE(ConsoleCapture::lines()[0].startsWith(
        QStringLiteral("ZadodeduvDB: schema init failed: SQLite exec rc=1: views may not be indexed — sql: "
                       "CREATE INDEX IF NOT EXISTS ix_products_status")))
        << ConsoleCapture::lines()[0].toStdString();
    // Only the view remains, because nothing after the failing statement was created.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"), "n"),
              QStringLiteral("1"));
    // The store stays open and usable.
    EXPECT_EQ(value(QStringLiteral("SELECT status FROM products"), "status"), QStringLiteral("discovered"));
}

TEST_F(SchemaTest, UniqueIndexesConflictAndPartialOnesIgnoreNulls)
{
    // Rows 2 and 3 both have a NULL id_1688, and both inserts are accepted.
    store->runSQL(QStringLiteral("INSERT INTO products (id, id_1688) VALUES (1, '111'), (2, NULL), (3, NULL)"));
    expectFails(QStringLiteral("INSERT INTO products (id_1688) VALUES ('111')"),
                QStringLiteral("UNIQUE constraint failed: products.id_1688"));

    // One row per product in the tables the stages upsert on product_id.
    for (const char *table : {"products_raw", "products_en", "products_ae_match", "authorized_products"}) {
        const QString t = QString::fromLatin1(table);
        store->runSQL(QStringLiteral("INSERT INTO %1 (product_id) VALUES (1)").arg(t));
        expectFails(QStringLiteral("INSERT INTO %1 (product_id) VALUES (1)").arg(t),
                    QStringLiteral("UNIQUE constraint failed: %1.product_id").arg(t));
    }
    // The upsert those stages rely on.
    store->runSQL(QStringLiteral("INSERT INTO products_en (product_id, title_en) VALUES (1, 'x') "
                                 "ON CONFLICT(product_id) DO UPDATE SET title_en = excluded.title_en"));
    EXPECT_EQ(value(QStringLiteral("SELECT title_en FROM products_en WHERE product_id = 1"), "title_en"),
              QStringLiteral("x"));

    store->runSQL(QStringLiteral("INSERT INTO brand_list (brand_name_en, category) VALUES ('Acme', 'bags'), "
                                 "('Acme', 'shoes')"));
    expectFails(QStringLiteral("INSERT INTO brand_list (brand_name_en, category) VALUES ('Acme', 'bags')"),
                QStringLiteral("UNIQUE constraint failed: brand_list.brand_name_en, brand_list.category"));

    // Two NULL id_1688 values are accepted here as well.
    store->runSQL(QStringLiteral("INSERT INTO ebay_products (source_product_id, id_1688) VALUES (1, NULL), (2, NULL)"));
    expectFails(QStringLiteral("INSERT INTO ebay_products (source_product_id) VALUES (1)"),
                QStringLiteral("UNIQUE constraint failed: ebay_products.source_product_id"));
    // Etsy keeps one copy per offer id only: the same source product twice is accepted.
    store->runSQL(QStringLiteral("INSERT INTO etsy_products (source_product_id, id_1688) VALUES (1, 'a'), (1, 'b')"));
    expectFails(QStringLiteral("INSERT INTO etsy_products (source_product_id, id_1688) VALUES (2, 'a')"),
                QStringLiteral("UNIQUE constraint failed: etsy_products.id_1688"));

    // Uniqueness is on the pair, so one product can be listed on two platforms.
    store->runSQL(QStringLiteral("INSERT INTO platform_listings (product_id, platform) VALUES (1, 'etsy'), "
                                 "(1, 'aliexpress')"));
    expectFails(QStringLiteral("INSERT INTO platform_listings (product_id, platform) VALUES (1, 'etsy')"),
                QStringLiteral("UNIQUE constraint failed: platform_listings.product_id, platform_listings.platform"));
}

TEST_F(SchemaTest, ForeignKeysRejectMissingParentsAndReferencedDeletes)
{
    // No products row with id 42 exists, so the foreign key rejects the insert.
    expectFails(QStringLiteral("INSERT INTO products_en (product_id) VALUES (42)"),
                QStringLiteral("FOREIGN KEY constraint failed"));
    expectFails(QStringLiteral("INSERT INTO ebay_products_raw (product_id) VALUES (42)"),
                QStringLiteral("FOREIGN KEY constraint failed"));
    expectFails(QStringLiteral("INSERT INTO self_hosted_listings (target_id) VALUES (42)"),
                QStringLiteral("FOREIGN KEY constraint failed"));
    expectFails(QStringLiteral("INSERT INTO products_en (title_en) VALUES ('no product')"),
                QStringLiteral("NOT NULL constraint failed: products_en.product_id"));

    // Row 7 gets a child row, so deleting it must fail.
    store->runSQL(
        QStringLiteral("INSERT INTO products (id) VALUES (7); INSERT INTO products_raw (product_id) VALUES (7)"));
    expectFails(QStringLiteral("DELETE FROM products WHERE id = 7"), QStringLiteral("FOREIGN KEY constraint failed"));
    // The failed delete left the product in place.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) AS n FROM products"), "n"), QStringLiteral("1"));
}

TEST_F(SchemaTest, ColumnDefaults)
{
    store->runSQL(QStringLiteral("INSERT INTO products (id) VALUES (1)"));
    EXPECT_EQ(value(QStringLiteral("SELECT status FROM products"), "status"), zd::ProductStatus::kDiscovered);
    EXPECT_EQ(value(QStringLiteral("SELECT source_platform FROM products"), "source_platform"), QStringLiteral("1688"));
    // Insertion time in SQLite's UTC form, on both time columns.
    static const QRegularExpression sqliteTime(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    for (const char *column : {"created_at", "updated_at"})
        EXPECT_TRUE(
            sqliteTime.match(value(QStringLiteral("SELECT %1 FROM products").arg(QLatin1String(column)), column))
                .hasMatch())
            << column;
    // Both sides are in UTC, so a value within 60 seconds shows the default is the insertion time.
    EXPECT_EQ(value(QStringLiteral("SELECT (julianday('now') - julianday(created_at)) * 86400 < 60 AS recent "
                                   "FROM products"),
                    "recent"),
              QStringLiteral("1"));

    store->runSQL(QStringLiteral("INSERT INTO brand_list (brand_name_en) VALUES ('Acme')"));
    // Only risk_level is read from the row, even though more columns are selected.
    EXPECT_EQ(value(QStringLiteral("SELECT risk_level, exact_match, active FROM brand_list"), "risk_level"),
              QStringLiteral("high"));
    EXPECT_EQ(value(QStringLiteral("SELECT active FROM brand_list"), "active"), QStringLiteral("1"));

    store->runSQL(QStringLiteral("INSERT INTO authorized_products (product_id) VALUES (1)"));
    EXPECT_EQ(value(QStringLiteral("SELECT confidence FROM authorized_products"), "confidence"),
              QStringLiteral("manual"));
    EXPECT_EQ(value(QStringLiteral("SELECT active FROM authorized_products"), "active"), QStringLiteral("1"));

    store->runSQL(QStringLiteral("INSERT INTO products_images_ok (product_id, image_url) VALUES (1, 'u')"));
    // The four columns are joined as text. 1000 means passed defaults to 1 and the other three to
    // 0.
    EXPECT_EQ(value(QStringLiteral("SELECT passed || has_chinese_text || has_watermark || sort_order AS f "
                                   "FROM products_images_ok"),
                    "f"),
              QStringLiteral("1000"));

    // Channel and listing rows start pending unless the writer says otherwise.
    for (const char *table : {"ebay_products", "etsy_products", "amazon_products", "aliexpress_products"}) {
        store->runSQL(QStringLiteral("INSERT INTO %1 (source_product_id) VALUES (1)").arg(QLatin1String(table)));
        EXPECT_EQ(value(QStringLiteral("SELECT status FROM %1").arg(QLatin1String(table)), "status"),
                  zd::ChannelStatus::kPending)
            << table;
    }
    // sqlValue gives an SQL literal that can be placed straight into the statement.
    store->runSQL(QStringLiteral("INSERT INTO platform_listings (product_id, platform) VALUES (1, ") +
                  zd::ProductStatus::sqlValue(zd::ListingPlatform::kEtsy) + QStringLiteral(")"));
    EXPECT_EQ(value(QStringLiteral("SELECT status FROM platform_listings"), "status"), zd::ListingStatus::kPending);
}

TEST_F(SchemaTest, StatusListsSelectWhatTheirSqlNames)
{
    // sqlList renders a parenthesised, quoted, comma-separated list in the given order.
    EXPECT_EQ(zd::ProductStatus::sqlList(zd::ProductStatus::kEbayImportInputs),
              QStringLiteral("('translated', 'ae_enriched', 'exported', 'amazon_exported', 'ae_exported')"));
    EXPECT_EQ(zd::ProductStatus::sqlList({zd::ProductStatus::kImported}), QStringLiteral("('imported')"));

    // A product inserted without status is picked by the prefilter's selection only.
    store->runSQL(QStringLiteral("INSERT INTO products (id) VALUES (1), (2)"));
    store->runSQL(QStringLiteral("UPDATE products SET status = ") +
                  zd::ProductStatus::sqlValue(zd::ProductStatus::kAeExported) + QStringLiteral(" WHERE id = 2"));
    const auto count = [&](const QString &where) {
        return value(QStringLiteral("SELECT count(*) AS n FROM products WHERE ") + where, "n");
    };
    using namespace zd::ProductStatus;
    // Only row 1 still has the default status.
    EXPECT_EQ(count(QStringLiteral("status = ") + sqlValue(kDiscovered)), QStringLiteral("1"));
    // kAliExpressInputs matches neither row.
    EXPECT_EQ(count(QStringLiteral("status IN ") + sqlList(kAliExpressInputs)), QStringLiteral("0"));
    // Exactly one of the two rows matches the regenerate inputs.
    EXPECT_EQ(count(QStringLiteral("status IN ") + sqlList(kAliExpressRegenerateInputs)), QStringLiteral("1"));
}
