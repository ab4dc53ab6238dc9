/*
 * Runs the cache-invalidate task. It lower-cases the target, clears the caches it selects, records
 * each cleared cache's name in a list, and reports the count and names as the result.
 */
#include "pipeline/CacheInvalidateMacro.h"

#include "core/text/Text.h"
#include "listings/aliexpress/AliexpressSchema.h"
#include "listings/aliexpress/Task5AliexpressExcelGenMacro.h"
#include "listings/amazon/AmazonContent.h"
#include "listings/ebay/Task1EbayCSVGenMacro.h"
#include "tasks/TaskArgs.h"

#include <QStringList>

namespace zd {

TaskResult CacheInvalidateMacro::run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token) const
{
    // Lower-casing lets "Brands" or "ALL" match.
    const QString target = text::lower(args::text(args, QStringLiteral("target")).value_or(QStringLiteral("all")));
    const bool all = target == QLatin1String("all");

    QStringList cleared;
    // Each invalidation is followed by its own name, so `cleared` lists exactly what was flushed.
    if (all || target == QLatin1String("brands")) {
        reportProgress(progress, 0, 0, QString::fromUtf8("Flushing banned-brands caches…"));
        invalidateEbayBannedBrandCache();
        cleared << QStringLiteral("Task1EbayCSVGenMacro.bannedCache");
        invalidateAmazonBannedBrandCache();
        cleared << QStringLiteral("Task1AmazonExcelGenMacro.bannedCache");
        invalidateAliexpressBannedBrandCache();
        cleared << QStringLiteral("Task5AliexpressExcelGenMacro.bannedCache");
    }
    if (all || target == QLatin1String("clothing-templates")) {
        reportProgress(progress, 0, 0, QString::fromUtf8("Flushing AliExpress dynamic column defs…"));
        AliexpressSchema::shared().flushDynamicColumns();
        cleared << QStringLiteral("AliexpressSchema.dynamic + templateFileForSheet (dynamic entries)");
    }

    const QString names = cleared.join(QStringLiteral(", "));
    TaskResult result;
    // The count of cleared caches is 4 for "all", 3 for "brands", 1 for "clothing-templates" and 0
    // for any other target.
    result.succeeded = cleared.size();
    result.summary = QStringLiteral("Cleared ") + QString::number(cleared.size()) + QStringLiteral(" cache(s): ") +
                     names + QStringLiteral(". Next macro invocation will re-fetch.");
    // An unknown target yields an empty names metric, while the target metric shows the
    // lower-cased value that was given.
    result.metrics.insert(QStringLiteral("cleared_caches"), names);
    result.metrics.insert(QStringLiteral("target"), target);
    return result;
}

} // namespace zd
