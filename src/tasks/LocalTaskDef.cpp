/*
 * Builds the fixed table of built-in task scripts on first call and looks tasks up in it by name.
 * Two helpers turn UTF-8 literals into TaskOption and LocalTaskDef values. Options shared by many
 * tasks are built once and copied into each row's list.
 */
#include "tasks/LocalTaskDef.h"

namespace zd {

namespace {

// The flag is the name with two dashes in front, so "dry-run" becomes "--dry-run"; type and
// description are copied as given.
TaskOption option(const char *name, const char *type, const char *description)
{
    return {QString::fromUtf8(name), QStringLiteral("--") + QString::fromUtf8(name), QString::fromUtf8(type),
            QString::fromUtf8(description)};
}

// Brace initialisation is positional, so the argument order must stay the field order of
// LocalTaskDef: name, platform, description, script, projectDir, options.
LocalTaskDef row(const char *name, const char *platform, const char *description, const char *script,
                 const char *projectDir, QList<TaskOption> options)
{
    return {QString::fromUtf8(name),   QString::fromUtf8(platform),   QString::fromUtf8(description),
            QString::fromUtf8(script), QString::fromUtf8(projectDir), std::move(options)};
}

} // namespace

const QList<LocalTaskDef> &LOCAL_TASKS()
{
    // These function-local statics are initialised once, on the first call, before the table that
    // copies them; they must stay declared above it.
    static const TaskOption kLimit = option("limit", "number", "数量");
    static const TaskOption kDryRun = option("dry-run", "boolean", "模拟");
    static const TaskOption kCategory = option("category", "string", "类目");
    // Different rows can share a script path in different project folders, such as
    // import-from-1688source.js for ebay and etsy, so the name, not the script, tells rows apart.
    static const QList<LocalTaskDef> tasks{
        row("sync-brands", "1688", "同步品牌库", "dist/tasks/sync-brands-from-server.js", "1688_scrapper", {}),
        row("task1-discover", "1688", "产品发现", "dist/tasks/task1-discover.js", "1688_scrapper",
            {kCategory, kLimit, option("all-blue-ocean", "boolean", "全部蓝海")}),
        row("task1b-brand-prefilter", "1688", "品牌预过滤", "dist/tasks/task1b-brand-prefilter.js", "1688_scrapper",
            {kLimit}),
        row("task2-scrape-details", "1688", "详情采集", "dist/tasks/task2-scrape-details.js", "1688_scrapper",
            {kLimit}),
        row("task3-image-check", "1688", "图片检查", "dist/tasks/task3-image-check.js", "1688_scrapper", {kLimit}),
        row("task4-translate", "1688", "翻译转换", "dist/tasks/task4-translate.js", "1688_scrapper", {kLimit}),
        row("task5-ae-enrich", "1688", "数据充实", "dist/tasks/task5-ae-enrich.js", "1688_scrapper", {kLimit}),
        row("task8-brand-verify", "1688", "品牌验证", "dist/tasks/task8-brand-verify.js", "1688_scrapper", {kLimit}),
        row("task8b-auto-verify", "1688", "自动验证", "dist/tasks/task8b-auto-verify.js", "1688_scrapper", {kLimit}),
        row("aliexpress-excel-gen", "aliexpress", "AliExpress Excel", "dist/tasks/task5-excel-gen.js", "aliexpress",
            {kLimit, kDryRun}),
        row("ebay-import", "ebay", "eBay 导入", "dist/tasks/import-from-1688source.js", "ebay", {kLimit}),
        row("ebay-csv-gen", "ebay", "eBay CSV", "dist/tasks/task1-csv-gen.js", "ebay", {kLimit, kDryRun}),
        row("ebay-list", "ebay", "eBay 上架", "dist/tasks/task3-single-list.js", "ebay",
            {kLimit, kCategory, option("product-id", "string", "产品ID"), kDryRun,
             option("single-only", "boolean", "仅单款")}),
        row("etsy-import", "etsy", "Etsy 导入", "dist/tasks/import-from-1688source.js", "etsy", {kLimit}),
        row("etsy-optimize", "etsy", "Etsy SEO", "dist/tasks/optimize-copy.js", "etsy", {kLimit}),
        row("etsy-draft", "etsy", "Etsy 上架", "dist/tasks/create-draft-listings.js", "etsy", {kLimit, kDryRun}),
        row("amazon-excel-gen", "amazon", "Amazon Flat File", "dist/tasks/task1-excel-gen.js", "amazon",
            {kLimit, kDryRun}),
    };
    return tasks;
}

// The comparison is case-sensitive and linear over the table. An unknown or empty name gives
// nullopt, and the match is returned by value.
std::optional<LocalTaskDef> findLocalTask(const QString &name)
{
    for (const LocalTaskDef &task : LOCAL_TASKS()) {
        if (task.name == name)
            return task;
    }
    return std::nullopt;
}

} // namespace zd
