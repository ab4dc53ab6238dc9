/*
 * Runs the sourcing stages in order, then one listing generator chosen by target. Each stage's
 * macro comes from a factory map and gets the same limit and dry_run; generators also get
 * regenerate. When a stage throws and auto_recover is on, recoveryFor() maps the error text to a
 * recovery macro, tryRecover() runs it, and the stage is retried once. A stage that still fails
 * ends the run. Per-stage counts and summaries are gathered as Entry rows and rendered into
 * summary lines and stage_<n>_* metrics.
 */
#include "pipeline/RunBrandSafePipelineMacro.h"

#include "core/Error.h"
#include "core/store/ProductStatus.h"
#include "core/text/Text.h"
#include "listings/aliexpress/Task5AliexpressExcelGenMacro.h"
#include "listings/amazon/Task1AmazonExcelGenMacro.h"
#include "listings/ebay/Task1EbayCSVGenMacro.h"
#include "pipeline/CacheInvalidateMacro.h"
#include "pipeline/CredentialsRecheckMacro.h"
#include "pipeline/DbSchemaFixMacro.h"
#include "sourcing/Task1BBrandPrefilterMacro.h"
#include "sourcing/Task3ImageCheckMacro.h"
#include "sourcing/Task4TranslateMacro.h"
#include "sourcing/Task5AeEnrichMacro.h"
#include "sourcing/Task8BAutoVerifyMacro.h"
#include "tasks/TaskArgs.h"

#include <QStringList>

namespace zd {

namespace {

// A stage summary is cut to this length in its line, while the full text stays in
// stage_<n>_summary. Error texts in the abort line and summary are cut at kErrorCut.
constexpr qsizetype kStageSummaryCut = 160;
constexpr qsizetype kErrorCut = 200;

// Each row holds a label, a product status and a macro id. Every id needs a factory in
// defaultFactories(), or make() throws when that stage runs.
const std::vector<RunBrandSafePipelineMacro::Stage> &sourcingStages()
{
    static const std::vector<RunBrandSafePipelineMacro::Stage> stages = {
        {QStringLiteral("Brand prefilter"), QString(ProductStatus::kDiscovered),
         QString::fromLatin1(Task1BBrandPrefilterMacro::kId)},
        {QStringLiteral("Image check"), QString(ProductStatus::kDetailScraped),
         QString::fromLatin1(Task3ImageCheckMacro::kId)},
        {QStringLiteral("Auto-verify"), QString(ProductStatus::kImagesChecked),
         QString::fromLatin1(Task8BAutoVerifyMacro::kId)},
        {QStringLiteral("Translate"), QString(ProductStatus::kAuthorized),
         QString::fromLatin1(Task4TranslateMacro::kId)},
        {QStringLiteral("AE enrich"), QString(ProductStatus::kTranslated),
         QString::fromLatin1(Task5AeEnrichMacro::kId)},
    };
    return stages;
}

// The keyword groups in the order they are tried; within a group, the first keyword found decides.
struct RecoveryRule {
    std::vector<const char *> keywords;
    const char *recoveryId;
};
// Keywords are lower-case because they are matched as substrings of lower-cased error text. Group
// order breaks ties: text containing both "cache" and "403" maps to the credentials rule.
const std::vector<RecoveryRule> &recoveryRules()
{
    static const std::vector<RecoveryRule> rules = {
        {{"unknown column", "doesn't exist"}, DbSchemaFixMacro::kId},
        {{"access denied", "401", "403", "unauthorized", "credentialmissing"}, CredentialsRecheckMacro::kId},
        {{"stale", "cache"}, CacheInvalidateMacro::kId},
    };
    return rules;
}

// Each call of the returned factory builds a fresh default-constructed macro, so no state carries
// over between separate make() calls.
template <typename M> RunBrandSafePipelineMacro::MacroFactory factoryOf()
{
    return [] { return std::make_unique<const M>(); };
}

// Stage and recovery macros report to this no-op, so only this macro's own stage-level messages
// reach the caller.
void dropProgress(const TaskProgress &) {}

// Any id containing excel-gen or csv-gen counts as a generator and is run with regenerate=true.
bool isGenerator(const QString &macroId)
{
    return macroId.contains(QLatin1String("excel-gen")) || macroId.contains(QLatin1String("csv-gen"));
}

// One attempted stage. An aborted stage is recorded with succeeded 0, failed 1 and an "Aborted:"
// summary.
struct Entry {
    QString label;
    QString macroId;
    qint64 succeeded = 0;
    qint64 failed = 0;
    QString summary;
};

// One attempt of a stage: its result, or the descriptive text of what it threw.
struct Attempt {
    std::optional<TaskResult> result;
    QString errorText;
};

} // namespace

// Keys must equal the macro ids used by stagesFor() and recoveryRules(). A missing key surfaces
// only when make() is asked for it.
RunBrandSafePipelineMacro::Factories RunBrandSafePipelineMacro::defaultFactories()
{
    return {
        {QString::fromLatin1(Task1BBrandPrefilterMacro::kId), factoryOf<Task1BBrandPrefilterMacro>()},
        {QString::fromLatin1(Task3ImageCheckMacro::kId), factoryOf<Task3ImageCheckMacro>()},
        {QString::fromLatin1(Task8BAutoVerifyMacro::kId), factoryOf<Task8BAutoVerifyMacro>()},
        {QString::fromLatin1(Task4TranslateMacro::kId), factoryOf<Task4TranslateMacro>()},
        {QString::fromLatin1(Task5AeEnrichMacro::kId), factoryOf<Task5AeEnrichMacro>()},
        {QString::fromLatin1(Task5AliexpressExcelGenMacro::kId), factoryOf<Task5AliexpressExcelGenMacro>()},
        {QString::fromLatin1(Task1AmazonExcelGenMacro::kId), factoryOf<Task1AmazonExcelGenMacro>()},
        {QString::fromLatin1(Task1EbayCSVGenMacro::kId), factoryOf<Task1EbayCSVGenMacro>()},
        {QString::fromLatin1(DbSchemaFixMacro::kId), factoryOf<DbSchemaFixMacro>()},
        {QString::fromLatin1(CredentialsRecheckMacro::kId), factoryOf<CredentialsRecheckMacro>()},
        {QString::fromLatin1(CacheInvalidateMacro::kId), factoryOf<CacheInvalidateMacro>()},
    };
}

// target is compared exactly; run() lower-cases it first. "none" yields only the five sourcing
// stages, each generator target adds one stage listed with kAeEnriched, and any other value yields
// nullopt.
std::optional<std::vector<RunBrandSafePipelineMacro::Stage>> RunBrandSafePipelineMacro::stagesFor(const QString &target)
{
    std::vector<Stage> stages = sourcingStages();
    const QString enriched = QString(ProductStatus::kAeEnriched);
    if (target == QLatin1String("aliexpress"))
        stages.push_back(
            {QStringLiteral("AliExpress xlsx"), enriched, QString::fromLatin1(Task5AliexpressExcelGenMacro::kId)});
    else if (target == QLatin1String("amazon"))
        stages.push_back(
            {QStringLiteral("Amazon flat-file"), enriched, QString::fromLatin1(Task1AmazonExcelGenMacro::kId)});
    else if (target == QLatin1String("ebay"))
        stages.push_back({QStringLiteral("eBay CSV"), enriched, QString::fromLatin1(Task1EbayCSVGenMacro::kId)});
    else if (target != QLatin1String("none"))
        return std::nullopt;
    return stages;
}

// Example: "Unknown column 'x'" lowers to text containing "unknown column" and yields
// db-schema-fix. Text matching no keyword yields nullopt.
std::optional<QString> RunBrandSafePipelineMacro::recoveryFor(const QString &errorText)
{
    const QString lowered = text::lower(errorText);
    for (const RecoveryRule &rule : recoveryRules()) {
        for (const char *keyword : rule.keywords) {
            if (lowered.contains(QLatin1String(keyword)))
                return QString::fromLatin1(rule.recoveryId);
        }
    }
    return std::nullopt;
}

// Throws Error when the id has no entry, the entry is empty, or the factory returns null, so
// callers never receive a null macro.
std::unique_ptr<const TaskMacro> RunBrandSafePipelineMacro::make(const QString &macroId) const
{
    auto it = factories_.find(macroId);
    std::unique_ptr<const TaskMacro> macro = it == factories_.end() || !it->second ? nullptr : it->second();
    if (!macro)
        throw Error(QStringLiteral("RunBrandSafePipeline"), 1, QStringLiteral("no macro for ") + macroId);
    return macro;
}

// The recovery macro runs with empty arguments and its result is ignored; returning its id tells
// the caller to retry. Anything it throws, of any type, is swallowed and means no retry.
std::optional<QString> RunBrandSafePipelineMacro::tryRecover(const QString &errorText, std::stop_token stop) const
{
    const auto id = recoveryFor(errorText);
    if (!id)
        return std::nullopt;
    try {
        make(*id)->run({}, dropProgress, stop);
        return id;
    } catch (...) {
        return std::nullopt;
    }
}

TaskResult RunBrandSafePipelineMacro::run(const QVariantMap &args, const TaskProgressFn &progress,
                                          std::stop_token stop) const
{
    // Defaults: limit 50 per stage, target aliexpress, dry_run off, auto_recover on.
    const qint64 limit = args::count(args, QStringLiteral("limit"), 50, 1);
    const QString target =
        text::lower(args::text(args, QStringLiteral("target")).value_or(QStringLiteral("aliexpress")));
    const bool dryRun = args::flagOffByDefault(args, QStringLiteral("dry_run"));
    const bool autoRecover = args::flagOnByDefault(args, QStringLiteral("auto_recover"));

    const auto stages = stagesFor(target);
    // An unknown target runs nothing and reports zero counts along with the accepted values.
    if (!stages) {
        return TaskResult{0,
                          0,
                          QStringLiteral("Unknown target='") + target +
                              QStringLiteral("'. Use one of: aliexpress, amazon, ebay, none."),
                          {}};
    }

    const qint64 total = qint64(stages->size());
    std::vector<Entry> entries;
    qint64 totalSucceeded = 0;
    qint64 totalFailed = 0;
    std::optional<QString> abortReason;

    // The loop stops after the stage that sets abortReason, so stages_attempted counts up to and
    // including the failing stage. For example, a failure at stage 3 of 6 gives "6 stages, 3
    // attempted".
    for (qint64 n = 1; n <= total && !abortReason; ++n) {
        const Stage &stage = (*stages)[std::size_t(n - 1)];
        // Checked before each stage; whatever throwIfCancelled throws here is outside any catch
        // and ends run() without a result.
        throwIfCancelled(stop);
        reportProgress(progress, n, total,
                       QStringLiteral("Stage ") + QString::number(n) + QLatin1Char('/') + QString::number(total) +
                           QStringLiteral(": ") + stage.label + QString::fromUtf8("…"));

        QVariantMap stageArgs{{QStringLiteral("limit"), limit}, {QStringLiteral("dry_run"), dryRun}};
        if (isGenerator(stage.macroId))
            stageArgs.insert(QStringLiteral("regenerate"), true);

        std::unique_ptr<const TaskMacro> macro;
        // `macro` is captured by reference, so a retry reuses the instance built by the first
        // attempt; only when make() itself failed does the retry call it again. Every exception,
        // including one from make(), becomes error text through describeError.
        auto attempt = [&]() -> Attempt {
            try {
                if (!macro)
                    macro = make(stage.macroId);
                return Attempt{macro->run(stageArgs, dropProgress, stop), QString()};
            } catch (...) {
                return Attempt{std::nullopt, describeError(std::current_exception())};
            }
        };

        Attempt outcome = attempt();
        // At most one recovery and one retry per stage. If recoveryFor finds nothing or the
        // recovery macro throws, the first error stands.
        if (!outcome.result && autoRecover) {
            if (const auto recoveredBy = tryRecover(outcome.errorText, stop)) {
                reportProgress(progress, n, total,
                               QStringLiteral("Recovered via '") + *recoveredBy + QString::fromUtf8("' — retrying ") +
                                   stage.label + QString::fromUtf8("…"));
                outcome = attempt();
            }
        }

        if (outcome.result) {
            const TaskResult &r = *outcome.result;
            entries.push_back({stage.label, stage.macroId, r.succeeded, r.failed, r.summary});
            totalSucceeded += r.succeeded;
            totalFailed += r.failed;
        } else {
            // The aborting stage shows 1 failure in its own line and metrics only; totalFailed,
            // and so result.failed, counts only failures reported by stages that returned.
            abortReason = QStringLiteral("stage '") + stage.label + QStringLiteral("' (") + stage.macroId +
                          QStringLiteral(") failed: ") + outcome.errorText;
            entries.push_back({stage.label, stage.macroId, 0, 1,
                               QStringLiteral("Aborted: ") + text::graphemePrefix(outcome.errorText, kErrorCut)});
        }
    }

    QString summary = QString::fromUtf8("Brand-safe pipeline → ") + target + QStringLiteral(": ") +
                      QString::number(total) + QStringLiteral(" stages, ") + QString::number(qint64(entries.size())) +
                      QStringLiteral(" attempted, ") + QString::number(totalSucceeded) +
                      QStringLiteral(" total succeeded, ") + QString::number(totalFailed) +
                      QStringLiteral(" total failed.");
    if (abortReason)
        summary += QStringLiteral(" ABORTED at: ") + text::graphemePrefix(*abortReason, kErrorCut) + QLatin1Char('.');

    TaskResult result;
    result.succeeded = totalSucceeded;
    result.failed = totalFailed;
    QVariantMap &m = result.metrics;
    m.insert(QStringLiteral("stages_total"), total);
    m.insert(QStringLiteral("stages_attempted"), qint64(entries.size()));
    m.insert(QStringLiteral("total_succeeded"), totalSucceeded);
    m.insert(QStringLiteral("total_failed"), totalFailed);
    m.insert(QStringLiteral("aborted"), abortReason.has_value());
    m.insert(QStringLiteral("target"), target);
    m.insert(QStringLiteral("limit_per_stage"), limit);
    m.insert(QStringLiteral("dry_run"), dryRun);
    m.insert(QStringLiteral("auto_recover"), autoRecover);
    if (abortReason)
        m.insert(QStringLiteral("abort_reason"), *abortReason);

    QStringList lines;
    // k starts at 1 and matches the progress stage number. A line gets the warning mark whenever
    // failed > 0, including stages that returned but reported failures.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        const QString k = QString::number(qint64(i + 1));
        lines << QStringLiteral("  ") + (e.failed > 0 ? QString::fromUtf8("⚠️") : QString::fromUtf8("✅")) +
                     QLatin1Char(' ') + k + QStringLiteral(". ") + e.label + QStringLiteral(" (") + e.macroId +
                     QStringLiteral("): ") + QString::number(e.succeeded) + QStringLiteral(" succeeded, ") +
                     QString::number(e.failed) + QStringLiteral(" failed. ") +
                     text::graphemePrefix(e.summary, kStageSummaryCut);
        const QString key = QStringLiteral("stage_") + k;
        m.insert(key + QStringLiteral("_macro"), e.macroId);
        m.insert(key + QStringLiteral("_succeeded"), e.succeeded);
        m.insert(key + QStringLiteral("_failed"), e.failed);
        m.insert(key + QStringLiteral("_summary"), e.summary);
    }
    result.summary = summary + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    return result;
}

} // namespace zd
