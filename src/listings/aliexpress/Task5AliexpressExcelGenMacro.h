#pragma once

#include "tasks/TaskMacro.h"

#include <QDateTime>

#include <functional>

namespace zd {

class AliexpressSchema;
class BannedTermsCache;
class ZadodeduvDB;

// "aliexpress-excel-gen": fills the marketplace's category bulk-upload workbooks. It selects
// authorised products at "translated" or "ae_enriched" (with regenerate also "exported" and
// "ae_exported") that have a category (the AliExpress one, else the source one, which names
// the sheet), loads each with its English texts, passed images, variant dimensions and SKUs,
// drops banned brands, groups the rest by template workbook and sheet (AliexpressSchema, after
// loading column-defs.json), and writes one copy of each template into Downloads/Zadodeduv as
// "aliexpress-export-<UTC yyyy-MM-dd>[-<index>].xlsx": rows from row 3 of each sheet, the
// "global_hide" sheet switched to "IMPORT". Groups and sheets go in name order; the index is
// added only when the run has two or more groups.
//
// Only then, and unless it is a dry run (which writes the workbooks too), it marks
// "ae_exported" the products whose rows went into a written workbook; TODO_ and unmapped
// categories, missing templates and sheets leave their products as they were.
//
// Arguments: limit (default 100, at least 1), category, dry_run, regenerate. A stop is
// honoured before each workbook; workbooks already written stay, nothing is marked. A template
// that is no workbook ends the run with the editor's error, likewise.
class Task5AliexpressExcelGenMacro : public TaskMacroBase<Task5AliexpressExcelGenMacro> {
public:
    static constexpr const char *kId = "aliexpress-excel-gen";
    static constexpr const char *kDescription =
        "Generate AliExpress bulk-upload xlsx files from translated, authorised products.";

    using Clock = std::function<QDateTime()>;

    // The store and banned-brand cache to use (the program's shared store and this generator's
    // process-wide cache, aliexpressBannedBrandCache(), when none), the clock that dates the
    // workbooks (the current time when none) and the layout registry (AliexpressSchema::shared()
    // when none).
    explicit Task5AliexpressExcelGenMacro(ZadodeduvDB *db = nullptr, BannedTermsCache *bannedCache = nullptr,
                                          Clock clock = {}, AliexpressSchema *schema = nullptr)
        : db_(db), bannedCache_(bannedCache), clock_(std::move(clock)), schema_(schema)
    {
    }

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

    // The workbook's name: "aliexpress-export-" + the UTC date + ("-" + index when given) + ".xlsx".
    static QString fileName(const QDate &utcDate, std::optional<qint64> index);
    // The folder where template workbooks are sought when the application data folder's
    // aliexpress/templates lacks one: the bundled "aliexpress-templates" in `resourceDirs`, else
    // the first existing of ~/projects/zadodeduv/aliexpress/templates,
    // ~/Documents/zadodeduv/aliexpress/templates and the application data folder's
    // aliexpress/templates, else the first of those.
    static QString resolveTemplateDir(const QStringList &resourceDirs);

private:
    ZadodeduvDB *db_;
    BannedTermsCache *bannedCache_;
    Clock clock_;
    AliexpressSchema *schema_;
};

// The process-wide banned-brand cache of this generator.
BannedTermsCache &aliexpressBannedBrandCache();
// Empties that cache: the next banned-brand test reloads brand_list. Called by the
// cache-invalidate task.
void invalidateAliexpressBannedBrandCache();

} // namespace zd
