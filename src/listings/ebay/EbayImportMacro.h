#pragma once

#include "tasks/TaskMacro.h"

namespace zd {

class ZadodeduvDB;

// "ebay-import": copies prepared products (authorised, translated or further, not yet in the
// channel) into the seven eBay channel tables with the channel status "imported": the channel
// row, the raw and English records, the passed images, the variants with their values, and the
// SKUs. The eBay CSV generator exports only what these tables hold.
//
// In R&D mode (user setting rd_mode) only the categories of EBAY_CATEGORY_MAP are taken.
//
// Each product is copied in one store transaction: a copy that fails, or a process that ends
// in the middle of one, leaves nothing of that product, so it is selected again by the next
// run; a failure is counted all the same. A channel row that existed before (same source
// product or same id_1688) is never touched.
//
// Runs are serialised process-wide: a second run waits for the first. Runs of other processes
// on the same store (the harness, a second copy of the program) may select the same products:
// inside each product's transaction the channel row's insert tells whether it made the row, and
// a product that another run copied since the selection gets no second set of rows; it counts
// as "already in the channel" (metric "skipped"), neither imported nor failed. So does a
// product whose copy found the store busy (the other run holding the write lock) when its
// channel row is there afterwards.
class EbayImportMacro : public TaskMacroBase<EbayImportMacro> {
public:
    static constexpr const char *kId = "ebay-import";
    static constexpr const char *kDescription =
        "Import authorized+translated products from product_sources into local ebay_zadodeduv "
        "(eBay-eligible categories only).";

    // `db`: the store to use; the program's shared store when none.
    explicit EbayImportMacro(ZadodeduvDB *db = nullptr) : db_(db) {}

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

private:
    ZadodeduvDB *db_ = nullptr;
};

} // namespace zd
