#pragma once

#include "tasks/TaskMacro.h"

namespace zd {

class ZadodeduvDB;

// The first sourcing stage. Before any detail page is scraped it rejects "discovered" products
// that must not be listed: a Chinese title naming a banned brand or carrying a suspicious
// keyword, a 1688 id with a prior violation, or an address holding the id of a blacklisted 1688
// shop. A rejected product becomes "skipped" with its reason; a product that passes is not
// written and stays "discovered" for the outside detail scraper. A dry run decides the same and
// writes nothing.
//
// Arguments: limit (default 100, at least 1), dry_run.
class Task1BBrandPrefilterMacro : public TaskMacroBase<Task1BBrandPrefilterMacro> {
public:
    static constexpr const char *kId = "task1b-brand-prefilter";
    static constexpr const char *kDescription = "Pre-Task-2 brand + suspicious-pattern filter on discovered products.";

    // The store to work on; the program's shared store when none is given.
    explicit Task1BBrandPrefilterMacro(ZadodeduvDB *db = nullptr) : db_(db) {}

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

private:
    ZadodeduvDB *db_;
};

} // namespace zd
