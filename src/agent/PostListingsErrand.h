#pragma once

#include "agent/DirectCounts.h"
#include "agent/IntentRouter.h"
#include "bridge/PlatformKnowledge.h"
#include "tasks/LocalTaskDef.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <optional>
#include <stop_token>

namespace zd {

class InChromeClient;
class TaskRunner;

// The stage of the sourcing pipeline the diagnosis starts when a generator found nothing to list.
struct PipelineResumeStage {
    QString taskName;            // a built-in task script
    QMap<QString, QString> args; // its options
    QString argsLabel;           // how the report shows them, with a leading space
    QString reason;              // one Chinese sentence
};

// Product status to count.
using StatusHistogram = QHash<QString, qint64>;

// The "status<TAB>n" lines of a batch output; the header, lines without a tab, empty statuses
// and counts that do not read are passed over, and a later line of a status replaces an earlier.
StatusHistogram parseStatusHistogram(const QString &raw);
// "  • <status>: <n>" lines, largest count first (equal counts by status); a fixed line for none.
QString formatStatusHistogram(const StatusHistogram &counts);
// The first of translated, authorized, images_checked, detail_scraped and discovered with
// products waiting decides the stage; with none, discovery starts again.
PipelineResumeStage pickPipelineResumeStage(const StatusHistogram &counts);
// Whether a generator's log says it had nothing to list ("0 products", "wrote 0 rows",
// "暂无可上架的产品", ...; case ignored, whole words).
bool generatorListedNothing(const QString &log);

// What the errand works with.
struct PostListingsServices {
    TaskRunner *runner = nullptr; // its thread must run an event loop
    InChromeClient *chrome = nullptr;
    PlatformKnowledge::Options pageOptions;
    ResearchQuery query;
    QList<LocalTaskDef> localTasks; // where task scripts are looked up by name
    std::chrono::milliseconds generatorWait{30000};
    std::chrono::milliseconds resumeWait{15000};

    static PostListingsServices standard();
};

// Posting new listings without a model: runs the generator script and waits for it; when its log
// says nothing could be listed, diagnoses the pipeline from the research database's status
// histogram and starts the first blocked stage; otherwise opens the platform's upload page in
// the seller's browser (in `tabId`, the conversation's tab, which is not stored). Answers one
// Chinese report for the summariser, or "Error: ..." when the generator is unknown. The scripts
// it starts go on after it returns. Blocking, on a worker thread; throws zd::Cancelled when
// `stop` comes while it waits.
QString runPostListingsMacro(const ZadodeduvMacroMatch::PostListings &post, std::optional<qint64> tabId,
                             const PostListingsServices &services, std::stop_token stop);

} // namespace zd
