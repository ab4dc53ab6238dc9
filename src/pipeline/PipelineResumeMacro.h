#pragma once

#include "tasks/TaskMacro.h"

#include <QMap>

#include <vector>

namespace zd {

class ZadodeduvDB;

// "pipeline-resume": answers where the sourcing pipeline was left off. It counts the products by
// status, walks the stages from the most upstream one and names the first with products waiting:
// the task to run next and how many products it would take. It only advises: nothing is run or
// written.
//
// "images_checked" products that already hold an active authorisation wait for translation
// (which takes exactly those; auto-verification skips every authorised product), so they are
// counted as "authorized". Without that split the advice would name auto-verification for ever.
//
// Argument: all_stages (true or "true" in any case): the histogram lists every status found,
// not only the stage statuses. A store failure is thrown unchanged.
class PipelineResumeMacro : public TaskMacroBase<PipelineResumeMacro> {
public:
    static constexpr const char *kId = "pipeline-resume";
    static constexpr const char *kDescription = "Inspect products.status histogram + recommend which pipeline macro "
                                                "to run next. Recovery for 'where did we leave off' moments.";

    // The status histogram, as asked of the store.
    static constexpr const char *kHistogramSQL = "SELECT status, COUNT(*) AS cnt\n"
                                                 "FROM products\n"
                                                 "GROUP BY status\n"
                                                 "ORDER BY cnt DESC";
    // How many "images_checked" products hold an active authorisation.
    static const QString &authorizedWaitingSQL();

    struct Stage {
        const char *status;
        const char *nextMacro;
        const char *label;
    };
    // The stages in pipeline order, most upstream first.
    static const std::vector<Stage> &stages();

    // `db`: the store to read; the program's shared store when none.
    explicit PipelineResumeMacro(ZadodeduvDB *db = nullptr) : db_(db) {}

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

    // "status=count" joined by ", ", largest count first, equal counts by status.
    static QString histogramText(const QMap<QString, qint64> &counts);

private:
    ZadodeduvDB *db_;
};

} // namespace zd
