#pragma once

#include "listings/aliexpress/AeSellerCenter.h"
#include "tasks/TaskMacro.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <utility>

namespace zd {

class AliexpressSchema;
class InChromeClient;
class ZadodeduvDB;

// "ae-templates-sync": fetches the marketplace's blank bulk-upload template for product
// categories without a sheet layout, through the seller's logged-in seller-center tab, and
// indexes its header rows into the application data folder's aliexpress/column-defs.json, so
// that aliexpress-excel-gen exports those categories without a restart.
//
// The categories are the "categories" argument (comma-separated), else every category of the
// store without a layout. Those with a known leaf category (CATEGORY_LEAF_CATIDS) are asked for
// in one request evaluated in the first seller-center tab; the signed link it returns is
// downloaded into aliexpress/templates/fresh-download/synced/ae-templates-<UTC date>.xlsx. Row 2
// of each category's sheet becomes its column definition (HEADER_FIELD_MAP; other headers are
// required or optional properties), merged into column-defs.json (written atomically, compact,
// keys sorted, "/" escaped), and the layout registry is flushed and reloaded.
//
// Outcomes are results with a Chinese summary; failures of the store, the bridge, the download
// transport, the workbook editor and the file writes are thrown.
class AeTemplatesSyncMacro : public TaskMacroBase<AeTemplatesSyncMacro> {
public:
    static constexpr const char *kId = "ae-templates-sync";
    static constexpr const char *kDescription =
        "Download AliExpress bulk-upload templates for your store's categories from your logged-in Chrome and "
        "index their columns so aliexpress-excel-gen can export them.";

    struct LeafCategory {
        QString catId;
        QString leafName;
    };
    // Product category (exact) to the marketplace's leaf category.
    static const QMap<QString, LeafCategory> &CATEGORY_LEAF_CATIDS();
    // Header text, trimmed and lower-cased, to field key, in table order.
    static const QList<std::pair<QString, QString>> &HEADER_FIELD_MAP();

    using Clock = std::function<QDateTime()>;
    struct Options {
        // Dates the template file (the current time when empty).
        Clock clock;
        ae_seller_center::DownloadLimits download;
    };

    // The bridge client, store and layout registry to use (the program's shared ones when none).
    explicit AeTemplatesSyncMacro(Options options = {}, InChromeClient *chrome = nullptr, ZadodeduvDB *db = nullptr,
                                  AliexpressSchema *schema = nullptr)
        : options_(std::move(options)), chrome_(chrome), db_(db), schema_(schema)
    {
    }

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

    // The folder the "templateFile" entries are relative to: aliexpress/templates in the
    // application data folder.
    static QString templatesDir();
    // "ae-templates-" + the UTC date + ".xlsx".
    static QString templateFileName(const QDateTime &now);

private:
    Options options_;
    InChromeClient *chrome_;
    ZadodeduvDB *db_;
    AliexpressSchema *schema_;
};

} // namespace zd
