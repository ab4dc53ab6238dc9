#pragma once

#include "tasks/TaskMacro.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

// "run-brand-safe-pipeline": the five sourcing stages in their fixed order (brand prefilter,
// image check, auto-verify, translate, AE enrich) and then one listing generator chosen by the
// target, in one call, so the chat needs one tool call where it would need six. It does no
// product work itself: each stage reads and writes the store through its own macro; the pipeline
// orders them, hands each the same limit and dry_run (and regenerate to the generator), and
// collects their results into one summary with a line per stage.
//
// A stage's result never stops the run, whatever its failures. A stage that throws may get one
// recovery: the error's descriptive text picks a recovery task by keyword (missing column or
// table: db-schema-fix; refused access or a missing credential: credentials-recheck; stale data
// or a cache: cache-invalidate); when that task returns, the stage runs once more. Otherwise,
// or when the retry throws as well, the run stops there and its summary says why. Stage and
// recovery macros are made by the pipeline's own factories, not taken from the task registry.
//
// Arguments: limit (default 50, at least 1), target ("aliexpress" default, "amazon", "ebay" or
// "none", in any case; another text answers with a result that names the accepted ones and runs
// nothing), dry_run, auto_recover (on unless false). A stop seen before a stage throws
// zd::Cancelled; a stage that turns a stop into its own error ends the run like any failure.
class RunBrandSafePipelineMacro : public TaskMacroBase<RunBrandSafePipelineMacro> {
public:
    static constexpr const char *kId = "run-brand-safe-pipeline";
    static constexpr const char *kDescription =
        "Composite: chain the 5 brand-safe pipeline macros (prefilter → image-check → auto-verify → translate → "
        "ae-enrich → export) in one call. Replaces a 6-call LLM chain.";

    // Makes a new macro of one type.
    using MacroFactory = std::function<std::unique_ptr<const TaskMacro>()>;
    // Macro id to factory: the five stages, the three generators and the three recovery tasks.
    using Factories = std::map<QString, MacroFactory>;
    // The program's macros, each on the shared store and services.
    static Factories defaultFactories();

    struct Stage {
        QString label;       // in progress messages, summary lines and the abort reason
        QString inputStatus; // the products.status the stage consumes (documentation only)
        QString macroId;     // the stage's macro, made by the factory of this id
    };
    // The stages of a target: the five sourcing stages, then the target's generator (none for
    // "none"). Nothing for a target that is not one of the four.
    static std::optional<std::vector<Stage>> stagesFor(const QString &target);

    // The recovery task chosen for an error's descriptive text, nothing when no keyword occurs.
    static std::optional<QString> recoveryFor(const QString &errorText);

    RunBrandSafePipelineMacro() : factories_(defaultFactories()) {}
    // Tests pass scripted stages and recovery tasks.
    explicit RunBrandSafePipelineMacro(Factories factories) : factories_(std::move(factories)) {}

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

private:
    std::unique_ptr<const TaskMacro> make(const QString &macroId) const;
    // Runs the recovery task the error text calls for; its id when it returned, nothing when no
    // keyword matched or it threw.
    std::optional<QString> tryRecover(const QString &errorText, std::stop_token stop) const;

    Factories factories_;
};

} // namespace zd
