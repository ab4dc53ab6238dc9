#pragma once

#include "listings/aliexpress/AeSellerCenter.h"
#include "tasks/TaskMacro.h"

#include <QStringList>

#include <chrono>
#include <optional>

namespace zd {

class InChromeClient;
class ZadodeduvDB;

// "ae-bulk-upload-publish": uploads a generated AliExpress bulk-listing workbook (the "file"
// argument, else the newest "aliexpress-export-*.xlsx" in Downloads/Zadodeduv) into the
// seller's store through their logged-in seller-center tab, follows the import to its end,
// reads the import report and records the listing.
//
// The workbook must open as an xlsx workbook and hold at most 5 MiB; its first data sheet gives
// the SPU code and freight template of the first row. In the seller-center tab the run opens the
// product-management page, checks the freight template against the store's, notes the import
// tasks that already exist, opens the bulk-upload drawer, hands the workbook to its file input
// once, and polls the import history for the new task until it finishes or the deadline
// passes. The report's platform product ids and failure reasons go into the summary; the first
// id is recorded in platform_listings for the product whose id_1688 is the SPU code.
//
// It never signs in for the seller and never retries an import: every stop is a result whose
// Chinese summary says what to do by hand. It throws only when opening the page fails (the
// bridge's error) and zd::Cancelled when stopped. Runs are serialised: a second run waits
// for the first.
class AeBulkUploadPublishMacro : public TaskMacroBase<AeBulkUploadPublishMacro> {
public:
    static constexpr const char *kId = "ae-bulk-upload-publish";
    static constexpr const char *kDescription =
        "Upload a generated AliExpress bulk-listing xlsx into your store's bulk-upload drawer via your logged-in "
        "Chrome, poll the import result, and record the listing mapping.";

    // The largest workbook the marketplace takes.
    static constexpr qint64 kMaxWorkbookBytes = 5LL * 1024 * 1024;

    struct Options {
        // Between two listings of the open tabs (at most 10).
        std::chrono::milliseconds tabRetryWait{2000};
        // After opening the product-management page.
        std::chrono::milliseconds pageSettle{8000};
        // Between two tries of a failed look-up of the import tasks that exist (at most 4).
        std::chrono::milliseconds knownTasksRetryWait{1000};
        // Before each look for the drawer's file input (at most 10).
        std::chrono::milliseconds inputCheckWait{1000};
        // Between two polls of the import history, and how long after the upload to give up.
        std::chrono::milliseconds pollInterval{15000};
        std::chrono::milliseconds pollDeadline{300000};
        ae_seller_center::DownloadLimits download;
    };

    AeBulkUploadPublishMacro();
    // The bridge client and store to use (the program's shared ones when none).
    explicit AeBulkUploadPublishMacro(Options options, InChromeClient *chrome = nullptr, ZadodeduvDB *db = nullptr);

    TaskResult run(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const override;

    // What an import report workbook says.
    struct ImportReport {
        QStringList productIds; // "ProductID is <digits>" of "ProcessResult" rows 2 to 60, one a row
        QStringList reasons;    // column A of the data sheet from row 3, at most 10 rows
    };
    // Reads the report with the workbook editor (the copy it writes is `probePath`, removed
    // after): product ids up to the first row without text, failure reasons only when
    // `failedRows` is above 0 and the data sheet is in the report, one row per failed row.
    // Never fails: what cannot be read stays out.
    static ImportReport readImportReport(const QString &reportPath, const QString &probePath,
                                         const std::optional<QString> &dataSheet, qint64 failedRows);

private:
    TaskResult publish(const QVariantMap &args, const TaskProgressFn &progress, std::stop_token stop) const;

    Options options_;
    InChromeClient *chrome_;
    ZadodeduvDB *db_;
};

} // namespace zd
