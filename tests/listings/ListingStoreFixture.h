/*
 * The Stored* structs describe a product as plain values, and add() turns it into rows in the
 * product, raw, authorization, English, image, variant, value and SKU tables, linked by the new
 * product id. Tests call run() with a task macro, which records every progress report so that
 * progressLines() can compare them as text. Results are read back through status() and
 * downloads(). The store opens in SetUp, so db is null before it runs.
 */
#pragma once

// Shared by the generator tests of every marketplace: products written into a real store on a
// temporary home, brand rows, statuses, runs with their progress, and the written files.

#include "core/Paths.h"
#include "core/store/ZadodeduvDB.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"
#include "support/Utf8.h"
#include "tasks/TaskMacro.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace zd::test {

// A product as the store holds it, for the task tests.
struct StoredImage {
    QString url;
    // The type is optional so that a test can store an image without one.
    std::optional<QString> type = QStringLiteral("gallery");
    int sortOrder = 0;
    // passed and chinese go into the passed and has_chinese_text columns.
    int passed = 1;
    int chinese = 0;
};

struct StoredValue {
    QString zh;
    std::optional<QString> en;
    std::optional<QString> imageUrl;
};

// A dimension takes its sort order from its position in StoredProduct::dims.
struct StoredDim {
    QString nameZh;
    std::vector<StoredValue> values;
    std::optional<QString> nameEn;
};

struct StoredSku {
    QString valuesJson;
    double priceCny = 0;
    std::optional<QString> imageUrl;
    int available = 1;
    // An absent stock is written as NULL.
    std::optional<qint64> stock;
};

struct StoredProduct {
    QString id1688;
    QString category = QStringLiteral("necklaces");
    QString status = QStringLiteral("translated");
    std::optional<double> priceCny = 60.0; // no products_raw row when absent
    bool authorized = true;
    // When this is absent, no products_en row is written, so specsJson and priceUsd are dropped as
    // well.
    std::optional<QString> titleEn = QStringLiteral("Silver Pendant Necklace");
    QString specsJson = QStringLiteral("[]");
    // By default a product has one gallery image.
    std::vector<StoredImage> images = {{QStringLiteral("https://img.example/g1.jpg")}};
    std::vector<StoredDim> dims;
    std::vector<StoredSku> skus;
    // This goes into the ae_category column of products.
    std::optional<QString> aeCategory;
    std::optional<double> priceUsd;
};

class ListingStoreFixture : public TempHomeTest {
protected:
    void SetUp() override { db = std::make_unique<ZadodeduvDB>(Paths::databaseFile()); }

    void sql(const QString &statement) { db->runSQL(statement); }

    // Both overloads make an SQL literal through ZadodeduvDB::escape, and the optional one takes
    // the fields that may be absent.
    static QString lit(const QString &text) { return ZadodeduvDB::escape(text); }
    static QString lit(const std::optional<QString> &text) { return ZadodeduvDB::escape(text); }

    qint64 add(const StoredProduct &p)
    {
        // The products row gets only the 1688 id, the two categories and the status. Prices and
        // the title go into their own tables.
        const qint64 id = db->insertReturningRowID(
            QStringLiteral("INSERT INTO products (id_1688, category, ae_category, status) VALUES (") + lit(p.id1688) +
            QStringLiteral(", ") + lit(p.category) + QStringLiteral(", ") + lit(p.aeCategory) + QStringLiteral(", ") +
            lit(p.status) + QStringLiteral(")"));
        const QString pid = QString::number(id);
        // Only the price goes into products_raw.
        if (p.priceCny)
            sql(QStringLiteral("INSERT INTO products_raw (product_id, price_cny) VALUES (") + pid +
                QStringLiteral(", ") + ZadodeduvDB::escape(*p.priceCny) + QStringLiteral(")"));
        if (p.authorized)
            sql(QStringLiteral("INSERT INTO authorized_products (product_id, active) VALUES (") + pid +
                QStringLiteral(", 1)"));
        // A missing dollar price is written as a literal NULL.
        if (p.titleEn)
            sql(QStringLiteral(
                    "INSERT INTO products_en (product_id, title_en, specifications_en, price_usd) VALUES (") +
                pid + QStringLiteral(", ") + lit(*p.titleEn) + QStringLiteral(", ") + lit(p.specsJson) +
                QStringLiteral(", ") + (p.priceUsd ? ZadodeduvDB::escape(*p.priceUsd) : QStringLiteral("NULL")) +
                QStringLiteral(")"));
        for (const StoredImage &i : p.images)
            sql(QStringLiteral("INSERT INTO products_images_ok (product_id, image_url, image_type, sort_order, passed, "
                               "has_chinese_text) VALUES (") +
                pid + QStringLiteral(", ") + lit(i.url) + QStringLiteral(", ") + lit(i.type) + QStringLiteral(", ") +
                QString::number(i.sortOrder) + QStringLiteral(", ") + QString::number(i.passed) + QStringLiteral(", ") +
                QString::number(i.chinese) + QStringLiteral(")"));
        // The dimension order counts up across the product's dims, while the value order restarts
        // at 0 for each dim.
        int order = 0;
        for (const StoredDim &d : p.dims) {
            const qint64 dimId = db->insertReturningRowID(
                QStringLiteral(
                    "INSERT INTO product_variants (product_id, variant_name_zh, variant_name_en, sort_order) "
                    "VALUES (") +
                pid + QStringLiteral(", ") + lit(d.nameZh) + QStringLiteral(", ") + lit(d.nameEn) +
                QStringLiteral(", ") + QString::number(order++) + QStringLiteral(")"));
            int valueOrder = 0;
            for (const StoredValue &v : d.values)
                sql(QStringLiteral("INSERT INTO variant_values (variant_id, value_name_zh, value_name_en, image_url, "
                                   "sort_order) VALUES (") +
                    QString::number(dimId) + QStringLiteral(", ") + lit(v.zh) + QStringLiteral(", ") + lit(v.en) +
                    QStringLiteral(", ") + lit(v.imageUrl) + QStringLiteral(", ") + QString::number(valueOrder++) +
                    QStringLiteral(")"));
        }
        // Each SKU row stores its values JSON exactly as given, without matching it against dims.
        for (const StoredSku &s : p.skus)
            sql(QStringLiteral("INSERT INTO variant_skus (product_id, variant_values_json, price_cny, available, "
                               "image_url, stock) VALUES (") +
                pid + QStringLiteral(", ") + lit(s.valuesJson) + QStringLiteral(", ") +
                ZadodeduvDB::escape(s.priceCny) + QStringLiteral(", ") + QString::number(s.available) +
                QStringLiteral(", ") + lit(s.imageUrl) + QStringLiteral(", ") +
                (s.stock ? QString::number(*s.stock) : QStringLiteral("NULL")) + QStringLiteral(")"));
        return id;
    }

    void addBrand(const QString &en, const std::optional<QString> &zh = std::nullopt,
                  const std::optional<QString> &aliases = std::nullopt, int active = 1)
    {
        // The counter is static, so it keeps counting across every test in the process. Each brand
        // row gets a different category: c1, c2 and so on.
        static int next = 0;
        sql(QStringLiteral(
                "INSERT INTO brand_list (brand_name_en, brand_name_zh, aliases, active, category) VALUES (") +
            lit(en) + QStringLiteral(", ") + lit(zh) + QStringLiteral(", ") + lit(aliases) + QStringLiteral(", ") +
            QString::number(active) + QStringLiteral(", 'c") + QString::number(++next) + QStringLiteral("')"));
    }

    QString status(qint64 id)
    {
        // The result of queryFirst is dereferenced without a check, so the id must exist. A NULL
        // status reads as an empty string.
        return db->queryFirst(QStringLiteral("SELECT status FROM products WHERE id = ") + QString::number(id))
            ->string(QStringLiteral("status"))
            .value_or(QString());
    }

    TaskResult run(const TaskMacro &macro, const QVariantMap &args = {}, std::stop_token stop = {})
    {
        // progress is cleared first so that it holds only this run's reports.
        progress.clear();
        // stop defaults to a token with no stop source, so the run is asked to stop only if a test
        // passes a token of its own.
        return macro.run(
            args, [this](const TaskProgress &p) { progress.push_back(p); }, stop);
    }

    // The reports of the last run, one "current,total,message" line each.
    QStringList progressLines() const
    {
        QStringList lines;
        for (const TaskProgress &p : progress)
            lines << QString::number(p.current) + QLatin1Char(',') + QString::number(p.total) + QLatin1Char(',') +
                         p.message;
        return lines;
    }

    // The names of the files in Downloads/Zadodeduv.
    static QStringList downloads()
    {
        // Only files are listed, hidden ones included, sorted by name. A missing folder gives an
        // empty list.
        return QDir(Paths::downloadsDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    std::unique_ptr<ZadodeduvDB> db;
    // Filled by run() and read by progressLines().
    std::vector<TaskProgress> progress;
};

} // namespace zd::test
