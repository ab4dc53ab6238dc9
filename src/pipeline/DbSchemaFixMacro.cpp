/*
 * Returns its fixed explanatory summary with zero counts, reading no arguments and touching
 * nothing.
 */
#include "pipeline/DbSchemaFixMacro.h"

namespace zd {

TaskResult DbSchemaFixMacro::run(const QVariantMap &, const TaskProgressFn &, std::stop_token) const
{
    return TaskResult{0, 0, QString::fromUtf8(kSummary), {}};
}

} // namespace zd
