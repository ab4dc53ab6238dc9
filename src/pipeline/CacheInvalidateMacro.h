#pragma once

#include "tasks/TaskMacro.h"

namespace zd {

// "cache-invalidate": drops the process-wide caches other tasks keep between runs, so their next
// run reads fresh data without a restart: the banned-brand terms of the eBay, Amazon and
// AliExpress generators (the next banned-brand test rereads brand_list) and the AliExpress sheet
// layouts loaded from column-defs.json (the generator loads them again at its next run; the
// built-in layouts stay). Each cache guards itself, so clearing is safe while a generator runs.
//
// Argument: target, "all" (default, also for a value that is not text or is empty), "brands" or
// "clothing-templates", in any case; another target clears nothing. Never throws.
class CacheInvalidateMacro : public TaskMacroBase<CacheInvalidateMacro> {
public:
    static constexpr const char *kId = "cache-invalidate";
    static constexpr const char *kDescription = "Drop in-process caches (banned-brands list, dynamic clothing "
                                                "column defs) so macros see fresh data without an app restart.";

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;
};

} // namespace zd
