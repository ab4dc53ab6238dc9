#pragma once

#include "tasks/TaskMacro.h"

#include <QDateTime>

#include <functional>

namespace zd {

class BannedTermsCache;
class ZadodeduvDB;

// "amazon-excel-gen": writes the Amazon US flat files. It selects authorised products at
// "translated" or "ae_enriched" (with regenerate also at the exported statuses) of the Amazon
// categories with their English titles, drops banned brands (and, in R&D mode, earphones and
// the permanently excluded 1688 ids), groups the rest by feed product type and writes one
// tab-separated file per type into Downloads/Zadodeduv, reading the products' passed images,
// variant dimensions and SKUs a batch at a time as the file is written (memory stays flat in
// the number of products). Only then, and unless it is a dry run (which writes the files too), it
// marks "amazon_exported" the products that were written into a file; products that ended in
// no file keep their status.
//
// Arguments: category (a category key or alias; absent = every Amazon category), limit
// (default 50, at least 1), dry_run, regenerate. A stop is honoured before each product and
// before each file; files already written stay, nothing is marked.
class Task1AmazonExcelGenMacro : public TaskMacroBase<Task1AmazonExcelGenMacro> {
public:
    static constexpr const char *kId = "amazon-excel-gen";
    static constexpr const char *kDescription =
        "Generate Amazon US flat-file (.txt TSV) — one file per product type. (Individual plan: output is "
        "non-uploadable; kept for completeness.)";

    using Clock = std::function<QDateTime()>;

    // The store and banned-brand cache to use (the program's shared store and this
    // generator's process-wide cache, amazonBannedBrandCache(), when none) and the clock that
    // dates the file names (the current time when none).
    explicit Task1AmazonExcelGenMacro(ZadodeduvDB *db = nullptr, BannedTermsCache *bannedCache = nullptr,
                                      Clock clock = {})
        : db_(db), bannedCache_(bannedCache), clock_(std::move(clock))
    {
    }

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

private:
    ZadodeduvDB *db_;
    BannedTermsCache *bannedCache_;
    Clock clock_;
};

} // namespace zd
