#pragma once

// Shared by the Amazon tests: records built in memory, products written into a real store on a
// temporary home, and the readers of written flat files.

#include "ExternalTool.h"
#include "core/Paths.h"
#include "core/store/ZadodeduvDB.h"
#include "listings/amazon/AmazonContent.h"
#include "listings/amazon/AmazonExportProduct.h"
#include "listings/amazon/AmazonFlatFileSchema.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"
#include "support/Utf8.h"
#include "tasks/TaskMacro.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace zd::test {

inline AmazonExportImage image(const QString &url, qint64 sortOrder = 0, bool chinese = false, bool watermark = false,
                               const QString &type = QStringLiteral("gallery"))
{
    return AmazonExportImage{url, type, sortOrder, chinese, watermark};
}

inline AmazonExportSku sku(qint64 id, QMap<QString, QString> values, double priceCny = 0,
                           std::optional<QString> imageUrl = std::nullopt)
{
    return AmazonExportSku{id, std::move(values), priceCny, std::move(imageUrl)};
}

// The parsed rows of a flat file as Python's csv module reads it (tab-separated, no quoting),
// so the file is checked by a reader that is not ours.
inline std::vector<QStringList> readWithPython(const QString &path)
{
    const ToolResult python = runPython(QStringLiteral("import csv, json, sys\n"
                                                       "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                                       "    rows = list(csv.reader(f, delimiter='\\t', "
                                                       "quoting=csv.QUOTE_NONE))\n"
                                                       "json.dump(rows, sys.stdout)\n"),
                                        {path});
    if (python.exitCode != 0) {
        ADD_FAILURE() << "python3 could not read " << path.toStdString() << ": " << python.err.toStdString();
        return {};
    }
    std::vector<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(python.out).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells.append(cell.toString());
        rows.push_back(cells);
    }
    return rows;
}

// A cell of a data row by attribute name.
inline QString cell(const QStringList &row, const char *name)
{
    return row.value(amazonCol(QString::fromLatin1(name)));
}

// A product as the store holds it, for the task tests.
struct StoredImage {
    QString url;
    std::optional<QString> type = QStringLiteral("gallery");
    int sortOrder = 0;
    int passed = 1;
    int chinese = 0;
};

struct StoredDim {
    QString nameZh;
    std::vector<std::pair<QString, std::optional<QString>>> values; // zh, en
};

struct StoredSku {
    QString valuesJson;
    double priceCny = 0;
    std::optional<QString> imageUrl;
    int available = 1;
};

struct StoredProduct {
    QString id1688;
    QString category = QStringLiteral("necklaces");
    QString status = QStringLiteral("translated");
    std::optional<double> priceCny = 60.0; // no products_raw row when absent
    bool authorized = true;
    std::optional<QString> titleEn = QStringLiteral("Silver Pendant Necklace");
    QString specsJson = QStringLiteral("[]");
    std::vector<StoredImage> images = {{QStringLiteral("https://img.example/g1.jpg")}};
    std::vector<StoredDim> dims;
    std::vector<StoredSku> skus;
};

class AmazonStoreFixture : public TempHomeTest {
protected:
    void SetUp() override
    {
        db = std::make_unique<ZadodeduvDB>(Paths::databaseFile());
        invalidateAmazonBannedBrandCache(); // the process-wide cache outlives a test
    }

    void sql(const QString &statement) { db->runSQL(statement); }

    static QString lit(const QString &text) { return ZadodeduvDB::escape(text); }
    static QString lit(const std::optional<QString> &text) { return ZadodeduvDB::escape(text); }

    qint64 add(const StoredProduct &p)
    {
        const qint64 id = db->insertReturningRowID(
            QStringLiteral("INSERT INTO products (id_1688, category, status) VALUES (") + lit(p.id1688) +
            QStringLiteral(", ") + lit(p.category) + QStringLiteral(", ") + lit(p.status) + QStringLiteral(")"));
        const QString pid = QString::number(id);
        if (p.priceCny)
            sql(QStringLiteral("INSERT INTO products_raw (product_id, price_cny) VALUES (") + pid +
                QStringLiteral(", ") + ZadodeduvDB::escape(*p.priceCny) + QStringLiteral(")"));
        if (p.authorized)
            sql(QStringLiteral("INSERT INTO authorized_products (product_id, active) VALUES (") + pid +
                QStringLiteral(", 1)"));
        if (p.titleEn)
            sql(QStringLiteral("INSERT INTO products_en (product_id, title_en, specifications_en) VALUES (") + pid +
                QStringLiteral(", ") + lit(*p.titleEn) + QStringLiteral(", ") + lit(p.specsJson) + QStringLiteral(")"));
        for (const StoredImage &i : p.images)
            sql(QStringLiteral("INSERT INTO products_images_ok (product_id, image_url, image_type, sort_order, passed, "
                               "has_chinese_text) VALUES (") +
                pid + QStringLiteral(", ") + lit(i.url) + QStringLiteral(", ") + lit(i.type) + QStringLiteral(", ") +
                QString::number(i.sortOrder) + QStringLiteral(", ") + QString::number(i.passed) + QStringLiteral(", ") +
                QString::number(i.chinese) + QStringLiteral(")"));
        int order = 0;
        for (const StoredDim &d : p.dims) {
            const qint64 dimId = db->insertReturningRowID(
                QStringLiteral("INSERT INTO product_variants (product_id, variant_name_zh, sort_order) VALUES (") +
                pid + QStringLiteral(", ") + lit(d.nameZh) + QStringLiteral(", ") + QString::number(order++) +
                QStringLiteral(")"));
            int valueOrder = 0;
            for (const auto &[zh, en] : d.values)
                sql(QStringLiteral("INSERT INTO variant_values (variant_id, value_name_zh, value_name_en, sort_order) "
                                   "VALUES (") +
                    QString::number(dimId) + QStringLiteral(", ") + lit(zh) + QStringLiteral(", ") + lit(en) +
                    QStringLiteral(", ") + QString::number(valueOrder++) + QStringLiteral(")"));
        }
        for (const StoredSku &s : p.skus)
            sql(QStringLiteral("INSERT INTO variant_skus (product_id, variant_values_json, price_cny, available, "
                               "image_url) VALUES (") +
                pid + QStringLiteral(", ") + lit(s.valuesJson) + QStringLiteral(", ") +
                ZadodeduvDB::escape(s.priceCny) + QStringLiteral(", ") + QString::number(s.available) +
                QStringLiteral(", ") + lit(s.imageUrl) + QStringLiteral(")"));
        return id;
    }

    void addBrand(const QString &en, const std::optional<QString> &zh = std::nullopt,
                  const std::optional<QString> &aliases = std::nullopt, int active = 1)
    {
        static int next = 0;
        sql(QStringLiteral(
                "INSERT INTO brand_list (brand_name_en, brand_name_zh, aliases, active, category) VALUES (") +
            lit(en) + QStringLiteral(", ") + lit(zh) + QStringLiteral(", ") + lit(aliases) + QStringLiteral(", ") +
            QString::number(active) + QStringLiteral(", 'c") + QString::number(++next) + QStringLiteral("')"));
    }

    QString status(qint64 id)
    {
        return db->queryFirst(QStringLiteral("SELECT status FROM products WHERE id = ") + QString::number(id))
            ->string(QStringLiteral("status"))
            .value_or(QString());
    }

    TaskResult run(const TaskMacro &macro, const QVariantMap &args = {}, std::stop_token stop = {})
    {
        progress.clear();
        return macro.run(
            args, [this](const TaskProgress &p) { progress.push_back(p); }, stop);
    }

    // The names of the files in Downloads/Zadodeduv.
    static QStringList downloads()
    {
        return QDir(Paths::downloadsDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    std::unique_ptr<ZadodeduvDB> db;
    std::vector<TaskProgress> progress;
};

} // namespace zd::test

// Readable failure messages for lists of texts (support/TestPrinters.h covers QString).
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral(" ; ")).toStdString() << ']';
}
QT_END_NAMESPACE
