#pragma once

#include "listings/ebay/EbayCSVSchema.h"
#include "listings/ebay/EbayListingRows.h"
#include "tasks/TaskMacro.h"

#include <QByteArray>
#include <QDate>

namespace zd {

class BannedTermsCache;
class ZadodeduvDB;

// "ebay-csv-gen": writes the day's eBay bulk-listing CSV from the products the eBay channel
// import copied into the channel tables, and marks them "csv_generated".
//
// Phases: select the channel rows ("imported"; with regenerate also "csv_generated" and
// "ebay_exported") of the mapped categories; load the products' English texts, passed images,
// variants and SKUs a batch at a time; build rows, skipping banned brands, unmapped
// categories, products without a gallery picture and Chinese titles (counted failed, first
// five texts of each kind kept), each product's rows streamed into
// Downloads/Zadodeduv/ebay-export-<UTC date>.csv, which appears atomically at the end (a second
// run the same UTC day replaces it; a dry run writes it too); then, unless a dry run, one status
// update. Memory stays flat in the number of products. Cancellation is tested before each
// product of the build phase: no file, no status change.
class Task1EbayCSVGenMacro : public TaskMacroBase<Task1EbayCSVGenMacro> {
public:
    static constexpr const char *kId = "ebay-csv-gen";
    static constexpr const char *kDescription =
        "Generate eBay Seller Hub bulk-upload CSV (96-column template) from imported products in ebay_zadodeduv.";

    // `db` and `bannedCache`: the store and cache to use; when none, the program's shared
    // store and this generator's process-wide cache (ebayBannedBrandCache()).
    explicit Task1EbayCSVGenMacro(ZadodeduvDB *db = nullptr, BannedTermsCache *bannedCache = nullptr)
        : db_(db), bannedCache_(bannedCache)
    {
    }

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

    // The file's first line, written verbatim.
    static const QByteArray kInfoLine;
    // The help line after the three empty lines, written verbatim.
    static const QByteArray kHelpLine;

    // The whole file: byte-order mark, info line, header, three empty lines, help line, one
    // line per row; every cell through escapeEbayCSV; lines end in CR LF.
    static QByteArray fileBytes(const std::vector<EbayRow> &rows);
    // "ebay-export-" + the date + ".csv".
    static QString fileName(const QDate &utcDate);
    // Creates Downloads/Zadodeduv when missing and returns today's (UTC) file path there.
    // Throws zd::Error (domain "File") when the folder cannot be made.
    static QString outputURL();

private:
    class CsvText;

    ZadodeduvDB *db_ = nullptr;
    BannedTermsCache *bannedCache_ = nullptr;
};

// The process-wide banned-brand cache of this generator (reported by the cache-invalidate task
// as "Task1EbayCSVGenMacro.bannedCache").
BannedTermsCache &ebayBannedBrandCache();
// Empties that cache: the next banned-brand test reloads brand_list. Called by the
// cache-invalidate task.
void invalidateEbayBannedBrandCache();

} // namespace zd
