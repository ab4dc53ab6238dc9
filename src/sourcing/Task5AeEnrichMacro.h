#pragma once

#include "tasks/TaskMacro.h"

namespace zd {

class ZadodeduvDB;

// The clean-image gate: decides from the stored picture verdicts whether each translated
// product has enough clean gallery pictures to be listed. A product whose passed gallery
// pictures show no Chinese text, or at least three clean ones, becomes ae_enriched; one with
// Chinese pictures and fewer clean ones is skipped; one whose handling fails is marked failed.
// Every decided product gets its products_ae_match row (re)written.
class Task5AeEnrichMacro : public TaskMacroBase<Task5AeEnrichMacro> {
public:
    static constexpr const char *kId = "task5-ae-enrich";
    static constexpr const char *kDescription =
        "Decide whether translated products have enough clean gallery images to list (or skip due to Chinese text in "
        "images).";
    static constexpr qint64 kRequiredCleanImages = 3;

    // `db` nullptr: the program's store, looked up when a run starts.
    explicit Task5AeEnrichMacro(ZadodeduvDB *db = nullptr) : db_(db) {}

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

private:
    ZadodeduvDB *db_;
};

} // namespace zd
