#pragma once

#include "tasks/TaskMacro.h"

namespace zd {

// "db-schema-fix": the recovery task for a missing column or table. The store creates its whole
// schema at every open (CREATE ... IF NOT EXISTS, no ALTERs), so there is nothing to apply: the
// task touches nothing and explains that a missing column is a change to the schema in code.
// Arguments: none (whatever the map holds is ignored). Reports no progress; never throws.
class DbSchemaFixMacro : public TaskMacroBase<DbSchemaFixMacro> {
public:
    static constexpr const char *kId = "db-schema-fix";
    static constexpr const char *kDescription = "Apply missing ALTER TABLE statements from the schema manifest. "
                                                "Recovery macro for 'Unknown column / table' errors.";
    static constexpr const char *kSummary =
        "SQLite mode: schema is auto-created at app launch (CREATE TABLE IF NOT EXISTS). If you hit a 'no such "
        "column' error, the ZadodeduvDB schema in mac/Zadodeduv/Sources/Tasks/ZadodeduvDB needs the column added — "
        "that's a code change, not an ALTER. db-schema-fix is a no-op here.";

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;
};

} // namespace zd
