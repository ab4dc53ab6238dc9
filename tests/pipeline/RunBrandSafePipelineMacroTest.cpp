/*
 * Tests RunBrandSafePipelineMacro by giving it a factory for every macro id that builds a scripted
 * macro. Each run is appended to one shared trace and takes its next scripted step, a result or a
 * throw. runPipeline writes the pipeline's progress reports to the same trace, so the table checks
 * the exact interleaving of progress, stage runs, recovery runs and retries. It also checks the
 * summary lines, chosen metrics with their types, and the totals. Separate tests cover cutting
 * long texts by characters, stopping between stages and choosing a recovery macro by keyword.
 */
#include "sourcing/BrandSafetyFixture.h"
#include "core/Error.h"
#include "pipeline/RunBrandSafePipelineMacro.h"
#include "tasks/TaskError.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

using zd::RunBrandSafePipelineMacro;
using zd::TaskError;
using zd::TaskProgress;
using zd::TaskResult;
using zd::test::u8;

namespace {

// The first five ids are the sourcing stages in pipeline order; cleanLines indexes this list by
// stage number. Then come the three generators and the three recovery macros.
const QStringList kAllIds = {"task1b-brand-prefilter", "task3-image-check",    "task8b-auto-verify", "task4-translate",
                             "task5-ae-enrich",        "aliexpress-excel-gen", "amazon-excel-gen",   "ebay-csv-gen",
                             "db-schema-fix",          "credentials-recheck",  "cache-invalidate"};

// What one run of a scripted macro does: return a result, or throw.
struct Step {
    // Used only when `raise` is empty; a throwing step never reaches the dereference of this
    // optional.
    std::optional<TaskResult> result;
    std::function<void()> raise;
};
Step returns(qint64 succeeded, qint64 failed, const QString &summary)
{
    // Each scripted result carries an "ignored" metric, so a case can check that stage metrics
    // never reach the pipeline's map.
    return Step{TaskResult{succeeded, failed, summary, {{QStringLiteral("ignored"), 1}}}, {}};
}
template <typename E> Step throws(E error)
{
    // The error is captured by value and thrown with its own type, so the pipeline sees zd::Error,
    // TaskError or Cancelled as given.
    return Step{std::nullopt, [error] { throw error; }};
}

// The scripts of every macro and one trace of everything the run did, in order: progress
// reports and macro runs with their arguments.
struct Script {
    // Per-id queues of steps, consumed front first; an id with no steps left gets the default
    // success in ScriptedMacro::run.
    std::map<QString, std::deque<Step>> steps;
    QStringList trace;
    // Called with the macro id before each run, so a test can act mid-pipeline, for example
    // request a stop.
    std::function<void(const QString &id)> beforeRun;
};

// QVariantMap iterates in key order, so arguments always read dry_run, limit, regenerate. For
// example, {limit: 50 as qlonglong, dry_run: false} gives "dry_run=bool:false limit=qlonglong:50".
// Recovery macros receive no arguments and show "{}".
QString argsText(const QVariantMap &args)
{
    QStringList parts;
    for (auto it = args.cbegin(); it != args.cend(); ++it)
        parts << it.key() + QLatin1Char('=') + QString::fromLatin1(it->typeName()) + QLatin1Char(':') + it->toString();
    return parts.isEmpty() ? QStringLiteral("{}") : parts.join(QLatin1Char(' '));
}

class ScriptedMacro : public zd::TaskMacro {
public:
    ScriptedMacro(QString id, std::shared_ptr<Script> script) : id_(std::move(id)), script_(std::move(script)) {}
    QString id() const override { return id_; }
    QString description() const override { return QString(); }
    TaskResult run(const QVariantMap &args, const zd::TaskProgressFn &progress, std::stop_token) const override
    {
        script_->trace << QStringLiteral("run ") + id_ + QLatin1Char(' ') + argsText(args);
        if (script_->beforeRun)
            script_->beforeRun(id_);
        // A stage's own progress must not reach the pipeline's caller.
        progress(TaskProgress{7, 9, QStringLiteral("inner progress of ") + id_});
        // operator[] creates an empty queue for unscripted ids, so every macro can run.
        auto &queue = script_->steps[id_];
        if (queue.empty())
            return TaskResult{1, 0, id_ + QStringLiteral(" done"), {}};
        // Copied before popping because pop_front destroys the front element.
        Step step = queue.front();
        queue.pop_front();
        if (step.raise)
            step.raise();
        return *step.result;
    }

private:
    QString id_;
    std::shared_ptr<Script> script_;
};

// Every id shares one Script, so all macros write one trace and consume one set of queues.
RunBrandSafePipelineMacro::Factories scriptedFactories(const std::shared_ptr<Script> &script)
{
    RunBrandSafePipelineMacro::Factories factories;
    for (const QString &id : kAllIds)
        factories[id] = [id, script] { return std::make_unique<const ScriptedMacro>(id, script); };
    return factories;
}

struct Outcome {
    TaskResult result;
    QStringList trace;
};

// Without a stop source, a default stop_token is passed, and no stop can ever be requested through
// it.
Outcome runPipeline(const QVariantMap &args, std::map<QString, std::deque<Step>> steps = {},
                    std::stop_source *stop = nullptr, std::function<void(const QString &)> beforeRun = {})
{
    auto script = std::make_shared<Script>();
    script->steps = std::move(steps);
    script->beforeRun = std::move(beforeRun);
    const RunBrandSafePipelineMacro macro(scriptedFactories(script));
    Outcome outcome;
    outcome.result = macro.run(
        args,
        [&](const TaskProgress &p) {
            // For example, stage 2 of 5 shows as "progress 2/5 Stage 2/5: Image check…".
            script->trace << QStringLiteral("progress %1/%2 ").arg(p.current).arg(p.total) + p.message;
        },
        stop ? stop->get_token() : std::stop_token());
    outcome.trace = script->trace;
    return outcome;
}

// The trace of a stage that runs once without trouble.
QStringList cleanStage(int n, int total, const QString &label, const QString &id, const QString &args)
{
    // For example, cleanStage(2, 5, "Image check", "task3-image-check", kStageArgs) gives the
    // progress line for stage 2 of 5, then "run task3-image-check dry_run=bool:false
    // limit=qlonglong:50".
    return {QStringLiteral("progress %1/%2 Stage %1/%2: ").arg(n).arg(total) + label + u8("…"),
            QStringLiteral("run ") + id + QLatin1Char(' ') + args};
}

// Default stage arguments: dry_run false and limit 50. Generators also get regenerate=true.
const QString kStageArgs = QStringLiteral("dry_run=bool:false limit=qlonglong:50");
const QString kGeneratorArgs = QStringLiteral("dry_run=bool:false limit=qlonglong:50 regenerate=bool:true");

// Ten lines, two per stage; .mid(0, 4) is stages 1 and 2, and .mid(4) is stages 3 to 5.
QStringList fiveStages(int total, const QString &args = kStageArgs)
{
    return cleanStage(1, total, "Brand prefilter", "task1b-brand-prefilter", args) +
           cleanStage(2, total, "Image check", "task3-image-check", args) +
           cleanStage(3, total, "Auto-verify", "task8b-auto-verify", args) +
           cleanStage(4, total, "Translate", "task4-translate", args) +
           cleanStage(5, total, "AE enrich", "task5-ae-enrich", args);
}

QString stageLine(int k, const char *mark, const QString &label, const QString &id, qint64 s, qint64 f,
                  const QString &summary)
{
    // Two-space indent, mark, number, label, id in parentheses, the counts, then the stage
    // summary.
    return QStringLiteral("  ") + u8(mark) + QStringLiteral(" %1. ").arg(k) + label + QStringLiteral(" (") + id +
           QStringLiteral("): %1 succeeded, %2 failed. ").arg(s).arg(f) + summary;
}

QStringList cleanLines(int count)
{
    const QStringList labels = {"Brand prefilter", "Image check", "Auto-verify", "Translate", "AE enrich"};
    QStringList lines;
    for (int k = 1; k <= count; ++k)
        lines << stageLine(k, "✅", labels[k - 1], kAllIds[k - 1], 1, 0, kAllIds[k - 1] + QStringLiteral(" done"));
    return lines;
}

struct Case {
    const char *name;
    QVariantMap args;
    std::map<QString, std::deque<Step>> steps;
    QStringList trace;
    QStringList summary; // its lines
    // Each listed metric is compared as text and by type, where an expected Int must arrive as
    // LongLong.
    QVariantMap metrics; // expected values of these keys; absent keys listed in `absent`
    QStringList absent;
    qint64 succeeded;
    qint64 failed;
};

// An HTTP 401 from the named provider; kUnauthorizedText is how it reads inside abort reasons and
// stage summaries.
const TaskError kUnauthorized = TaskError::externalAPIFailure(QStringLiteral("deepseek"), 401, QStringLiteral("no"));
const QString kUnauthorizedText =
    QStringLiteral("externalAPIFailure(provider: \"deepseek\", status: 401, body: \"no\")");

std::vector<Case> cases()
{
    std::vector<Case> table;

    {
        // No arguments: target aliexpress, so a sixth stage runs the AliExpress generator with
        // regenerate added; six default successes give 6.
        Case c{"NoArgumentsRunsSixStagesWithTheDefaults", {}, {}, {}, {}, {}, {}, 6, 0};
        c.trace = fiveStages(6) + cleanStage(6, 6, "AliExpress xlsx", "aliexpress-excel-gen", kGeneratorArgs);
        c.summary = QStringList{u8("Brand-safe pipeline → aliexpress: 6 stages, 6 attempted, 6 total succeeded, 0 "
                                   "total failed.")} +
                    cleanLines(5) +
                    QStringList{stageLine(6, "✅", "AliExpress xlsx", "aliexpress-excel-gen", 1, 0,
                                          "aliexpress-excel-gen done")};
        c.metrics = {{"stages_total", 6},
                     {"stages_attempted", 6},
                     {"total_succeeded", 6},
                     {"total_failed", 0},
                     {"aborted", false},
                     {"target", "aliexpress"},
                     {"limit_per_stage", 50},
                     {"dry_run", false},
                     {"auto_recover", true},
                     {"stage_1_macro", "task1b-brand-prefilter"},
                     {"stage_6_macro", "aliexpress-excel-gen"},
                     {"stage_6_succeeded", 1},
                     {"stage_6_failed", 0},
                     {"stage_6_summary", "aliexpress-excel-gen done"}};
        c.absent = {"abort_reason", "stage_7_macro"};
        table.push_back(c);
    }
    {
        // The text "+7" reads as 7, "AMAZON" as amazon and "TRUE" as true. The text "no" for
        // auto_recover still leaves the metric true, while "False" in a later case turns it off.
        Case c{"ArgumentVariantsAreReadLikeEveryMacro",
               {{"limit", "+7"}, {"target", "AMAZON"}, {"dry_run", "TRUE"}, {"auto_recover", "no"}},
               {},
               {},
               {},
               {},
               {},
               6,
               0};
        const QString args = QStringLiteral("dry_run=bool:true limit=qlonglong:7");
        c.trace = fiveStages(6, args) + cleanStage(6, 6, "Amazon flat-file", "amazon-excel-gen",
                                                   args + QStringLiteral(" regenerate=bool:true"));
        c.metrics = {{"target", "amazon"}, {"limit_per_stage", 7}, {"dry_run", true}, {"auto_recover", true}};
        table.push_back(c);
    }
    {
        // A negative limit becomes 1 in both the stage arguments and limit_per_stage.
        Case c{"EbayTarget", {{"target", "ebay"}, {"limit", -5}}, {}, {}, {}, {}, {}, 6, 0};
        const QString args = QStringLiteral("dry_run=bool:false limit=qlonglong:1");
        c.trace = fiveStages(6, args) +
                  cleanStage(6, 6, "eBay CSV", "ebay-csv-gen", args + QStringLiteral(" regenerate=bool:true"));
        c.metrics = {{"target", "ebay"}, {"stage_6_macro", "ebay-csv-gen"}, {"limit_per_stage", 1}};
        table.push_back(c);
    }
    {
        // "None" is lowered to none, giving five stages. A fractional limit falls back to 50, and
        // dry_run "yes" reads as false here.
        Case c{
            "NoneRunsFiveStages", {{"target", "None"}, {"limit", 2.5}, {"dry_run", "yes"}}, {}, {}, {}, {}, {}, 5, 0};
        c.trace = fiveStages(5);
        c.summary = QStringList{u8("Brand-safe pipeline → none: 5 stages, 5 attempted, 5 total succeeded, 0 total "
                                   "failed.")} +
                    cleanLines(5);
        c.metrics = {{"stages_total", 5}, {"target", "none"}, {"dry_run", false}, {"limit_per_stage", 50}};
        table.push_back(c);
    }
    {
        // Not text: counts as absent, like an empty text.
        Case c{"NumericTargetRunsTheDefaultGenerator", {{"target", 42}, {"limit", "abc"}}, {}, {}, {}, {}, {}, 6, 0};
        // A non-numeric limit also falls back to 50.
        c.trace = fiveStages(6) + cleanStage(6, 6, "AliExpress xlsx", "aliexpress-excel-gen", kGeneratorArgs);
        table.push_back(c);
    }
    {
        // Empty texts for target and limit behave like absent keys.
        Case c{"EmptyTargetRunsTheDefaultGenerator", {{"target", ""}, {"limit", ""}}, {}, {}, {}, {}, {}, 6, 0};
        c.trace = fiveStages(6) + cleanStage(6, 6, "AliExpress xlsx", "aliexpress-excel-gen", kGeneratorArgs);
        table.push_back(c);
    }
    {
        // An unknown target runs no macro, so the trace stays empty. The message shows the lowered
        // name, and no pipeline metrics are set.
        Case c{"UnknownTargetRunsNothing", {{"target", "Shopify"}}, {}, {}, {}, {}, {}, 0, 0};
        c.summary = {QStringLiteral("Unknown target='shopify'. Use one of: aliexpress, amazon, ebay, none.")};
        c.absent = {"stages_total", "target", "aborted"};
        table.push_back(c);
    }
    {
        // Failures inside a result do not stop the run. Totals add up all stages: succeeded
        // 1+3+1+1+1 = 7, failed 2. The stage line gets the ⚠️ mark.
        Case c{"AStageWithFailuresDoesNotStopTheRun",
               {{"target", "none"}},
               {{"task3-image-check", {returns(3, 2, "Checked 5: 3 passed, 2 failed.")}}},
               {},
               {},
               {},
               {},
               7,
               2};
        c.trace = fiveStages(5);
        c.summary = QStringList{u8("Brand-safe pipeline → none: 5 stages, 5 attempted, 7 total succeeded, 2 total "
                                   "failed.")} +
                    cleanLines(1) +
                    QStringList{stageLine(2, "⚠️", "Image check", "task3-image-check", 3, 2,
                                          "Checked 5: 3 passed, 2 failed.")} +
                    cleanLines(5).mid(2);
        c.metrics = {{"stage_2_succeeded", 3}, {"stage_2_failed", 2}, {"aborted", false}};
        c.absent = {"ignored"}; // a stage's own metrics stay out
        table.push_back(c);
    }
    {
        // The 401 sends stage 2 to credentials-recheck, then a progress line with the same stage
        // number, then one retry. Only the retry's 4/0 counts, so succeeded is 1+4+1+1+1 = 8.
        Case c{"RecoveryThenSuccessKeepsOnlyTheRetry",
               {{"target", "none"}},
               {{"task3-image-check", {throws(kUnauthorized), returns(4, 0, "retry worked")}}},
               {},
               {},
               {},
               {},
               8,
               0};
        c.trace = fiveStages(5).mid(0, 4) +
                  QStringList{"run credentials-recheck {}",
                              u8("progress 2/5 Recovered via 'credentials-recheck' — retrying Image check…"),
                              "run task3-image-check " + kStageArgs} +
                  fiveStages(5).mid(4);
        c.metrics = {{"stage_2_succeeded", 4},
                     {"stage_2_failed", 0},
                     {"stage_2_summary", "retry worked"},
                     {"aborted", false},
                     {"stages_attempted", 5}};
        table.push_back(c);
    }
    {
        // The retry throws again, so the run aborts at stage 2 with attempted 2. The stage shows
        // 0/1, yet total_failed and result.failed stay 0, and only stage 1's success is counted.
        Case c{"RecoveryThenAbortEndsAtTheStage",
               {},
               {{"task3-image-check", {throws(kUnauthorized), throws(kUnauthorized)}}},
               {},
               {},
               {},
               {},
               1,
               0};
        const QString reason = QStringLiteral("stage 'Image check' (task3-image-check) failed: ") + kUnauthorizedText;
        c.trace = fiveStages(6).mid(0, 4) +
                  QStringList{"run credentials-recheck {}",
                              u8("progress 2/6 Recovered via 'credentials-recheck' — retrying Image check…"),
                              "run task3-image-check " + kStageArgs};
        c.summary = QStringList{u8("Brand-safe pipeline → aliexpress: 6 stages, 2 attempted, 1 total succeeded, 0 "
                                   "total failed. ABORTED at: ") +
                                reason + QLatin1Char('.')} +
                    cleanLines(1) +
                    QStringList{stageLine(2, "⚠️", "Image check", "task3-image-check", 0, 1,
                                          QStringLiteral("Aborted: ") + kUnauthorizedText)};
        c.metrics = {{"stages_attempted", 2}, {"stage_2_succeeded", 0},
                     {"stage_2_failed", 1},   {"stage_2_summary", QStringLiteral("Aborted: ") + kUnauthorizedText},
                     {"aborted", true},       {"abort_reason", reason},
                     {"total_failed", 0}};
        c.absent = {"stage_3_macro"};
        table.push_back(c);
    }
    {
        // "stale" selects cache-invalidate, which throws itself. No retry follows, and the abort
        // reason quotes the stage's own error rather than the recovery's. The first two stages
        // give succeeded 2.
        Case c{"AThrowingRecoveryMeansNoRetry",
               {{"target", "none"}},
               {{"task8b-auto-verify", {throws(zd::Error("Cache", 2, "stale terms"))}},
                {"cache-invalidate", {throws(zd::Error("Boom", 1, "recovery broke"))}}},
               {},
               {},
               {},
               {},
               2,
               0};
        c.trace = fiveStages(5).mid(0, 6) + QStringList{"run cache-invalidate {}"};
        c.metrics = {{"aborted", true},
                     {"abort_reason", "stage 'Auto-verify' (task8b-auto-verify) failed: Cache(code: 2): stale terms"}};
        table.push_back(c);
    }
    {
        // With recovery off, the first error aborts at once: one stage attempted, no recovery run.
        Case c{"AutoRecoverOffAbortsAtTheFirstError",
               {{"auto_recover", "False"}, {"target", "none"}},
               {{"task1b-brand-prefilter", {throws(kUnauthorized)}}},
               {},
               {},
               {},
               {},
               0,
               0};
        c.trace = fiveStages(5).mid(0, 2);
        c.metrics = {{"auto_recover", false}, {"aborted", true}, {"stages_attempted", 1}, {"stage_1_failed", 1}};
        table.push_back(c);
    }
    {
        // Group 2 (credentials) comes before group 3 (cache), group 1 (schema) before group 2.
        Case c{"KeywordGroupsAreTriedInOrder",
               {{"target", "none"}},
               {{"task1b-brand-prefilter", {throws(zd::Error("X", 1, "Unauthorized while reading the cache"))}},
                {"task3-image-check", {throws(zd::Error("X", 1, "unknown column 'x'; HTTP 401"))}}},
               {},
               {},
               {},
               {},
               5,
               0};
        // Stage 1's text matches both credentials and cache words, and credentials-recheck wins.
        // Stage 2's text matches schema and credentials words, and db-schema-fix wins. Both
        // retries hit empty queues and succeed, so all five stages count 1 each.
        c.trace = fiveStages(5).mid(0, 2) +
                  QStringList{"run credentials-recheck {}",
                              u8("progress 1/5 Recovered via 'credentials-recheck' — retrying Brand prefilter…"),
                              "run task1b-brand-prefilter " + kStageArgs} +
                  fiveStages(5).mid(2, 2) +
                  QStringList{"run db-schema-fix {}",
                              u8("progress 2/5 Recovered via 'db-schema-fix' — retrying Image check…"),
                              "run task3-image-check " + kStageArgs} +
                  fiveStages(5).mid(4);
        c.metrics = {{"aborted", false}};
        table.push_back(c);
    }
    {
        // Mixed case matches once lowered; the typographic apostrophe is another word.
        Case c{"TheTypographicApostropheMatchesNoKeyword",
               {{"target", "none"}},
               {{"task1b-brand-prefilter", {throws(zd::Error("X", 1, "Table DOESN'T EXIST"))}},
                {"task3-image-check", {throws(zd::Error("X", 1, u8("Table doesn’t exist")))}}},
               {},
               {},
               {},
               {},
               1,
               0};
        // Stage 1 matches after lowering, is recovered and its retry succeeds (succeeded 1). Stage
        // 2 matches nothing and aborts without a recovery run, with attempted 2.
        c.trace = fiveStages(5).mid(0, 2) +
                  QStringList{"run db-schema-fix {}",
                              u8("progress 1/5 Recovered via 'db-schema-fix' — retrying Brand prefilter…"),
                              "run task1b-brand-prefilter " + kStageArgs} +
                  fiveStages(5).mid(2, 2);
        c.metrics = {{"aborted", true}, {"stages_attempted", 2}};
        table.push_back(c);
    }
    {
        // "credentialMissing" selects credentials-recheck and "stale cache" selects
        // cache-invalidate. Each stage is retried once, and the retries' results replace the
        // failures.
        Case c{"TwoStagesMayEachBeRecoveredOnce",
               {{"target", "none"}},
               {{"task3-image-check", {throws(zd::Error("X", 1, "credentialMissing")), returns(1, 0, "ok")}},
                {"task5-ae-enrich", {throws(zd::Error("X", 1, "stale cache")), returns(1, 0, "ok")}}},
               {},
               {},
               {},
               {},
               5,
               0};
        c.trace = fiveStages(5).mid(0, 4) +
                  QStringList{"run credentials-recheck {}",
                              u8("progress 2/5 Recovered via 'credentials-recheck' — retrying Image check…"),
                              "run task3-image-check " + kStageArgs} +
                  fiveStages(5).mid(4) +
                  QStringList{"run cache-invalidate {}",
                              u8("progress 5/5 Recovered via 'cache-invalidate' — retrying AE enrich…"),
                              "run task5-ae-enrich " + kStageArgs};
        c.metrics = {{"aborted", false}, {"stages_attempted", 5}};
        table.push_back(c);
    }
    {
        // A stage that turns a stop into its own error fails like any other: no keyword, abort.
        Case c{"AStagesOwnCancellationIsAFailure",
               {{"target", "none"}},
               {{"task8b-auto-verify", {throws(zd::Cancelled())}}},
               {},
               {},
               {},
               {},
               2,
               0};
        // The trace ends with stage 3's run: Cancelled thrown by a stage matches no recovery
        // keyword.
        c.trace = fiveStages(5).mid(0, 6);
        c.metrics = {{"aborted", true},
                     {"abort_reason", "stage 'Auto-verify' (task8b-auto-verify) failed: Cancelled"},
                     {"stage_3_summary", "Aborted: Cancelled"}};
        table.push_back(c);
    }
    return table;
}

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class PipelineTable : public ::testing::TestWithParam<Case> {};

TEST_P(PipelineTable, Runs)
{
    const Case &c = GetParam();
    const Outcome outcome = runPipeline(c.args, c.steps);
    // Joined traces compare as one string, so a mismatch prints both sequences in full.
    EXPECT_EQ(outcome.trace.join(QLatin1Char('\n')), c.trace.join(QLatin1Char('\n')));
    // An empty expected summary means a case checks only the trace, metrics and counts.
    if (!c.summary.isEmpty()) {
        EXPECT_EQ(outcome.result.summary, c.summary.join(QLatin1Char('\n')));
    }
    for (auto it = c.metrics.cbegin(); it != c.metrics.cend(); ++it) {
        ASSERT_TRUE(outcome.result.metrics.contains(it.key())) << it.key().toStdString();
        EXPECT_EQ(outcome.result.metrics.value(it.key()).toString(), it->toString()) << it.key().toStdString();
        // Integer metrics are expected as qlonglong; bool and string expectations keep their own
        // type.
        EXPECT_EQ(outcome.result.metrics.value(it.key()).typeId(),
                  it->typeId() == QMetaType::Int ? QMetaType::LongLong : it->typeId())
            << it.key().toStdString();
    }
    for (const QString &key : c.absent)
        EXPECT_FALSE(outcome.result.metrics.contains(key)) << key.toStdString();
    EXPECT_EQ(outcome.result.succeeded, c.succeeded);
    EXPECT_EQ(outcome.result.failed, c.failed);
}

INSTANTIATE_TEST_SUITE_P(Cases, PipelineTable, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// `count` characters, each a letter with a combining accent: two UTF-16 units, one character.
QString accented(const char *letter, int count)
{
    // For example, accented("e", 300) is 300 characters but 600 UTF-16 units, so cutting by units
    // would give a different length.
    return u8(letter).append(QChar(0x0301)).repeated(count);
}

// Stage lines cut a summary to 160 characters while the stage_N_summary metric keeps it whole. The
// header's abort reason is cut to 200 characters overall, and the abort_reason metric keeps it
// whole. The failed stage's summary is "Aborted: " plus the error text cut to 200 characters: 22 +
// 178.
TEST(RunBrandSafePipeline, LongTextsAreCutByCharacters)
{
    const QString longSummary = accented("e", 300);
    const QString errorText = QStringLiteral("X(code: 1): unrelated ") + accented("a", 300);
    const Outcome outcome = runPipeline(
        {{"target", "none"}}, {{"task1b-brand-prefilter", {returns(1, 0, longSummary)}},
                               {"task3-image-check", {throws(zd::Error("X", 1, "unrelated " + accented("a", 300)))}}});

    const QStringList lines = outcome.result.summary.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], stageLine(1, "✅", "Brand prefilter", "task1b-brand-prefilter", 1, 0, accented("e", 160)));
    EXPECT_EQ(outcome.result.metrics.value("stage_1_summary").toString(), longSummary);

    const QString reasonHead = QStringLiteral("stage 'Image check' (task3-image-check) failed: X(code: 1): unrelated ");
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" ABORTED at: ") + reasonHead +
                                  accented("a", 200 - int(reasonHead.size())) + QLatin1Char('.')))
        << lines[0].toStdString();
    EXPECT_EQ(outcome.result.metrics.value("stage_2_summary").toString(),
              QStringLiteral("Aborted: X(code: 1): unrelated ") + accented("a", 178));
    // The line shows that summary cut once more, like every stage summary.
    EXPECT_EQ(lines[2], stageLine(2, "⚠️", "Image check", "task3-image-check", 0, 1,
                                  QStringLiteral("Aborted: X(code: 1): unrelated ") + accented("a", 160 - 31)));
    EXPECT_EQ(outcome.result.metrics.value("abort_reason").toString(),
              QStringLiteral("stage 'Image check' (task3-image-check) failed: ") + errorText);
}

// The stop is requested from inside stage 3, which still finishes. The pipeline then throws
// Cancelled before stage 4 instead of returning a result.
TEST(RunBrandSafePipeline, AStopBeforeAStageThrowsAndRunsNoMore)
{
    std::stop_source stop;
    std::vector<QString> ran;
    // The stop arrives while stage 3 runs, which finishes normally: the check before stage 4
    // ends the run.
    EXPECT_THROW(runPipeline({}, {}, &stop,
                             [&](const QString &id) {
                                 ran.push_back(id);
                                 if (id == QLatin1String("task8b-auto-verify"))
                                     stop.request_stop();
                             }),
                 zd::Cancelled);
    EXPECT_EQ(ran, (std::vector<QString>{"task1b-brand-prefilter", "task3-image-check", "task8b-auto-verify"}));
}

// recoveryFor is called directly: text in any case maps to the first matching keyword group, and
// texts with no keyword give no recovery.
TEST(RunBrandSafePipeline, RecoveryIsChosenByKeyword)
{
    const std::vector<std::pair<const char *, std::optional<QString>>> table = {
        {"Unknown column 'x'", "db-schema-fix"},
        {"table doesn't exist", "db-schema-fix"},
        {"Access denied for user", "credentials-recheck"},
        {"HTTP 403", "credentials-recheck"},
        {"credentialMissing(serviceName: \"x\")", "credentials-recheck"},
        {"STALE data", "cache-invalidate"},
        {"/home/u/.cache/x failed", "cache-invalidate"},
        // The store's own messages for a missing column or table match nothing.
        {"ZadodeduvDB(code: 1): no such column: foo", std::nullopt},
        {"ZadodeduvDB(code: 1): no such table: bar", std::nullopt},
        {"Cancelled", std::nullopt},
    };
    for (const auto &[text, expected] : table)
        EXPECT_EQ(RunBrandSafePipelineMacro::recoveryFor(u8(text)), expected) << text;
}

} // namespace
