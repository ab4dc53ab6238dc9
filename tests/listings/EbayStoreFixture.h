#pragma once

#include "core/store/ZadodeduvDB.h"
#include "support/TempHome.h"
#include "support/Utf8.h"
#include "tasks/TaskMacro.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace zd::test {

inline const TaskProgressFn ignoreProgress = [](const TaskProgress &) {};

// Source products as the pipeline stages leave them, for the eBay import and generator tests.
struct SourceImage {
    QString url;
    QString type = QStringLiteral("gallery");
    int sortOrder = 0;
    int chinese = 0;
    int watermark = 0;
    int passed = 1;
};

struct SourceValue {
    QString zh;
    std::optional<QString> en;
    std::optional<QString> imageUrl;
};

struct SourceVariant {
    std::optional<QString> nameZh;
    std::optional<QString> nameEn;
    std::optional<int> sortOrder;
    std::vector<SourceValue> values;
};

struct SourceSku {
    QString json;
    std::optional<double> priceCny;
    int available = 1;
    std::optional<QString> imageUrl;
    QString skuCode;
};

struct SourceProduct {
    std::optional<QString> id1688;
    QString category;
    QString status = QStringLiteral("translated");
    bool authorized = true;
    bool english = true;
    QString titleZh = QStringLiteral("测试商品");
    QString titleEn = QStringLiteral("Test Product");
    std::optional<QString> specsJson;
    std::optional<double> priceCny;
    std::optional<double> priceUsd;
    std::vector<SourceImage> images;
    std::vector<SourceVariant> variants;
    std::vector<SourceSku> skus;
};

// A temporary home with the program's store in it.
class EbayStoreTest : public TempHomeTest {
protected:
    void SetUp() override;

    ZadodeduvDB &db() { return *db_; }

    // Inserts the product with its raw and English records, images, variants, values and SKUs;
    // returns products.id.
    qint64 addSource(const SourceProduct &product);
    // A brand_list row.
    void addBrand(const std::optional<QString> &en, const std::optional<QString> &zh,
                  const std::optional<QString> &aliases, int active = 1);

    qint64 count(const QString &table, const QString &where = QString());
    QString scalar(const QString &sql);

private:
    std::unique_ptr<ZadodeduvDB> db_;
};

} // namespace zd::test
