/*
 * Runs the "post new listings" flow. It first runs the generator task and waits for it. If the
 * generator has finished and its log shows nothing was listed, the flow reads the product status
 * counts, picks the pipeline stage nearest to listing that has products waiting, starts that
 * stage's task and reports why. Otherwise it opens the platform's upload page in the seller's
 * browser and reports both steps. Cancellation is checked after each blocking wait, so a stop
 * never leads into the next step.
 */
#include "agent/PostListingsErrand.h"

#include "bridge/InChromeClient.h"
#include "core/Error.h"
#include "core/text/Text.h"
#include "tasks/TaskRunner.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace zd {

namespace {

// Its tab-separated output, a header line followed by one "status, count" line per status, is read
// by parseStatusHistogram.
const QString kStatusQuery =
    QStringLiteral("SELECT status, COUNT(*) AS n FROM product_sources.products GROUP BY status");

// The last `count` non-empty lines of a log.
QString tail(const QString &log, qsizetype count)
{
    const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The start index is clamped at 0: five lines with count 2 give the last two, and any count
    // larger than the line count gives all of them.
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join(QLatin1Char('\n'));
}

std::optional<LocalTaskDef> findTask(const QList<LocalTaskDef> &tasks, const QString &name)
{
    // The first task with the name wins, and a copy of it is returned.
    for (const LocalTaskDef &task : tasks)
        if (task.name == name)
            return task;
    return std::nullopt;
}

QString platformWord(Platform platform)
{
    // The upper-case form is used in headings; the closing hint in diagnose uses rawValue
    // unchanged.
    return rawValue(platform).toUpper();
}

// Step 2: the upload page in the seller's browser, or why it was not opened.
QString openUploadPage(const ZadodeduvMacroMatch::PostListings &post, std::optional<qint64> tabId,
                       const PostListingsServices &services, std::stop_token stop)
{
    InChromeClient &chrome = *services.chrome;
    chrome.refreshHealth(stop);
    // Without the extension no page is opened; the returned note and the bridge's last diagnostic
    // still become part of the caller's report.
    if (!chrome.isExtensionConnected())
        return QStringLiteral("（Chrome 扩展未连接，请先打开浏览器后再使用上传页。）\n诊断: ") +
               chrome.lastHealthDiagnostic();
    // Only the outcome's text is kept; the tab it reports is not stored.
    return PlatformKnowledge::run(post.platform, post.uploadTask, chrome, tabId, stop, services.pageOptions).result;
}

QString diagnose(const ZadodeduvMacroMatch::PostListings &post, const QString &generatorTail,
                 const PostListingsServices &services, std::stop_token stop)
{
    const QString word = platformWord(post.platform);
    const StatusHistogram counts =
        parseStatusHistogram(services.query(QStringLiteral("product_sources"), kStatusQuery));
    // Checked before a stage is chosen, so a stop during the query never starts a resume task.
    throwIfCancelled(stop);
    const PipelineResumeStage stage = pickPipelineResumeStage(counts);

    const std::optional<LocalTaskDef> task = findTask(services.localTasks, stage.taskName);
    // When the chosen stage's task is not defined, nothing is started and the report asks for a
    // manual run.
    if (!task)
        return QStringLiteral("🚀 上架流程：在 ") + word + QStringLiteral(" 发布新商品\n步骤 1 — 已运行 `") +
               post.generatorTaskName +
               QStringLiteral("`，但**数据库里目前没有可上架的产品**（生成 0 条记录）。\n\n--- 任务最近输出 ---\n") +
               generatorTail + QStringLiteral("\n\n--- product_sources.products 状态分布 ---\n") +
               formatStatusHistogram(counts) + QStringLiteral("\n\n⚠️ 找不到 task 定义 `") + stage.taskName +
               QStringLiteral("`，无法自动续跑。请手动运行该任务。");

    // Waits at most resumeWait and may return while the task is still running, so the report only
    // shows its first output, cut to the last 20 lines.
    const TaskRunner::Peek resume = services.runner->runAndWait(*task, stage.args, services.resumeWait, stop);
    throwIfCancelled(stop);
    const QString resumeTail = tail(resume.log, 20);
    return QStringLiteral("🚀 上架流程：在 ") + word + QStringLiteral(" 发布新商品\n\n步骤 1 — 已运行 `") +
           post.generatorTaskName +
           QStringLiteral("`，但当前**没有处于 `ae_enriched` 的产品可以上架**（生成 0 条记录）。这并不一定要从头跑 "
                          "Task 1，让我先看看流水线哪里堵住了。\n\n--- product_sources.products 状态分布 ---\n") +
           formatStatusHistogram(counts) + QStringLiteral("\n\n步骤 1' — 诊断结果：") + stage.reason +
           QStringLiteral("\n已自动启动续跑任务：`") + stage.taskName + QLatin1Char('`') + stage.argsLabel +
           QStringLiteral("。\n\n--- 续跑任务初始输出（末尾 20 行） ---\n") +
           (resumeTail.isEmpty() ? QStringLiteral("（任务刚启动 …）") : resumeTail) +
           QStringLiteral(
               "\n\n---\n⏳ 1688 来源流水线顺序：Task 1 (发现) → Task 2 (详情) → Task 3 (图片) → Task 8/8b "
               "(品牌核实) → Task 4 (翻译/汇率) → Task 5 (AE 富化) → 各平台导出。\n该任务跑完后，再发送一次\"post "
               "new listings on ") +
           rawValue(post.platform) +
           QStringLiteral("\"，会自动接着推进下一个被堵住的阶段。\n实时进度请到「Tasks」标签页查看。");
}

} // namespace

StatusHistogram parseStatusHistogram(const QString &raw)
{
    StatusHistogram counts;
    // Lines with fewer than two tab-separated fields, the "status" header, empty statuses and
    // counts that are not whole numbers are skipped; a repeated status keeps its last count.
    for (const QString &line : raw.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList pieces = line.split(QLatin1Char('\t'));
        if (pieces.size() < 2)
            continue;
        const QString status = text::trimHorizontalSpace(pieces[0]);
        if (status.isEmpty() || status == QLatin1String("status"))
            continue;
        if (const std::optional<qint64> n = text::parseStrictInt(text::trimHorizontalSpace(pieces[1])))
            counts.insert(status, *n);
    }
    return counts;
}

QString formatStatusHistogram(const StatusHistogram &counts)
{
    if (counts.isEmpty())
        return QStringLiteral("（数据库为空 — 还没有任何产品记录）");
    QList<std::pair<QString, qint64>> entries;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        entries.append({it.key(), it.value()});
    // Highest count first, ties by status name, so the order does not depend on the map: {a:3,
    // c:5, b:3} lists c, a, b.
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    QStringList lines;
    for (const auto &[status, n] : entries)
        lines << QStringLiteral("  • ") + status + QStringLiteral(": ") + QString::number(n);
    return lines.join(QLatin1Char('\n'));
}

PipelineResumeStage pickPipelineResumeStage(const StatusHistogram &counts)
{
    // The stages nearest to a listing first: the first with products waiting decides.
    const struct {
        const char *status;
        const char *taskName;
        const char *argsLabel;
        const char *reason; // after "已有 <n>"
    } stages[] = {
        {"translated", "task5-ae-enrich", " (--limit 200)",
         " 条 `translated` 产品等待 Task 5 (AE 富化) 处理；这是离 `ae_enriched`（可上架）最近的一步。"},
        {"authorized", "task4-translate", " (--limit 200)",
         " 条 `authorized` 产品（已通过卖家品牌核实）等待 Task 4 翻译 + 货币转换。"},
        {"images_checked", "task8b-auto-verify", " (--limit 200，Phase 1 brand-safe 自动通过)",
         " 条 `images_checked` 产品等待品牌核实；优先跑 Task 8b (auto-verify) — 蓝海类目可直接放行。"},
        {"detail_scraped", "task3-image-check", " (--limit 200)",
         " 条 `detail_scraped` 产品等待 Task 3 图片检查（OCR 中文水印 / 检测低质图）。"},
        {"discovered", "task2-scrape-details", " (--limit 200)", " 条 `discovered` 产品等待 Task 2 抓取详情。"},
    };
    // Stops at the first stage with products waiting: translated 0 and authorized 12 pick
    // task4-translate with the reason "已有 12 条 `authorized` 产品…". Every one of these stages runs
    // with limit 200.
    for (const auto &stage : stages) {
        const qint64 n = counts.value(QString::fromUtf8(stage.status), 0);
        if (n > 0)
            return {QString::fromUtf8(stage.taskName),
                    {{QStringLiteral("limit"), QStringLiteral("200")}},
                    QString::fromUtf8(stage.argsLabel),
                    QStringLiteral("已有 ") + QString::number(n) + QString::fromUtf8(stage.reason)};
    }
    // Reached only when all five statuses are zero or absent; discovery then runs with
    // all-blue-ocean instead of a limit.
    return {QStringLiteral("task1-discover"),
            {{QStringLiteral("all-blue-ocean"), QStringLiteral("true")}},
            QStringLiteral(" (--all-blue-ocean)"),
            QStringLiteral("数据库里没有任何上游 backlog（discovered / detail_scraped / images_checked / authorized / "
                           "translated 全部为 0），需要从 Task 1 开始重新发现新产品。")};
}

bool generatorListedNothing(const QString &log)
{
    // Compiled once, on the first call. The \b before 0 needs a break before the digit: "共 0 条"
    // matches, "10 条" does not.
    static const QRegularExpression patterns[] = {
        text::icuRegex(QStringLiteral("\\b0\\s+条"), true),
        text::icuRegex(QStringLiteral("\\b0\\s+products?\\b"), true),
        text::icuRegex(QStringLiteral("\\b(generated|wrote)\\s+0\\s+rows"), true),
        text::icuRegex(QStringLiteral("no\\s+(products?|rows?|listings?)\\s+(to|ready|available|eligible)"), true),
        text::icuRegex(QStringLiteral("暂无可上架的产品"), true),
        text::icuRegex(QStringLiteral("没有(可上架|符合条件)的产品"), true),
    };
    // A single match anywhere in the log is enough.
    return std::any_of(std::begin(patterns), std::end(patterns),
                       [&](const QRegularExpression &pattern) { return pattern.match(log).hasMatch(); });
}

PostListingsServices PostListingsServices::standard()
{
    PostListingsServices services;
    services.runner = &TaskRunner::shared();
    services.chrome = &InChromeClient::shared();
    // The query function and the task list are taken once, when the services are made.
    services.query = researchQuery();
    services.localTasks = LOCAL_TASKS();
    return services;
}

QString runPostListingsMacro(const ZadodeduvMacroMatch::PostListings &post, std::optional<qint64> tabId,
                             const PostListingsServices &services, std::stop_token stop)
{
    const std::optional<LocalTaskDef> generator = findTask(services.localTasks, post.generatorTaskName);
    // Without the generator's definition nothing is run and only this error comes back.
    if (!generator)
        return QStringLiteral("Error: 找不到任务定义 '") + post.generatorTaskName +
               QStringLiteral("'。请检查 LOCAL_TASKS 是否注册。");

    // The generator gets no arguments; run.running is true when generatorWait ran out before the
    // task finished.
    const TaskRunner::Peek run = services.runner->runAndWait(*generator, {}, services.generatorWait, stop);
    throwIfCancelled(stop);
    const QString generatorTail = tail(run.log, 40);
    // A generator that is still running goes straight to the upload page, even if its log so far
    // shows a zero count.
    if (!run.running && generatorListedNothing(run.log))
        return diagnose(post, generatorTail, services, stop);

    const QString word = platformWord(post.platform);
    // The upload page is opened whether or not the generator has finished.
    const QString pageNote = openUploadPage(post, tabId, services, stop);
    return QStringLiteral("🚀 上架流程：在 ") + word + QStringLiteral(" 发布新商品\n步骤 1 — 已运行任务 `") +
           post.generatorTaskName + QStringLiteral("` 来生成上架文件。") +
           (run.running ? QStringLiteral("⏳ 任务仍在运行（已超过 30 秒），请到 Tasks 标签页查看实时日志。")
                        : QStringLiteral("✅ 任务已完成。")) +
           QStringLiteral("\n\n--- 任务最近输出（末尾 40 行） ---\n") +
           (generatorTail.isEmpty() ? QStringLiteral("（暂无输出 — 任务可能刚启动或失败，请到 Tasks 标签页查看）")
                                    : generatorTail) +
           QStringLiteral("\n\n步骤 2 — 已为您打开 ") + word + QStringLiteral(" 的批量上传页面。\n") + pageNote +
           QStringLiteral("\n\n---\n现在请到该页面完成最后一步：把刚刚生成的 Excel/Flat-file "
                          "拖入页面的上传框（或点击文件选择按钮）。"
                          "生成的文件通常位于项目的 `output/` 目录下，文件名包含日期与产品类型。");
}

} // namespace zd
