/*
 * Publishes one xlsx workbook to the seller center through a signed-in browser tab. run takes a
 * process-wide gate; then publish reads and probes the workbook, finds the tab, opens product
 * management, checks the freight template, notes the import tasks already listed, opens the
 * bulk-upload drawer, injects the file, and polls the import history for a new task until it
 * finishes. From that task's report it takes platform product ids and failure reasons, records the
 * listing when the task is surely this run's, and returns counts with a summary. Page scripts run
 * through evaluate, where any failure but cancellation becomes an empty answer.
 */
#include "listings/aliexpress/AeBulkUploadPublishMacro.h"

#include "bridge/InChromeClient.h"
#include "bridge/PlatformHosts.h"
#include "core/Error.h"
#include "core/Paths.h"
#include "core/files/AtomicFile.h"
#include "core/json/Json.h"
#include "core/net/HttpClient.h"
#include "core/store/ProductStatus.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"
#include "listings/aliexpress/AeSellerCenterScripts.h"
#include "listings/xlsx/XlsxCodec.h"
#include "listings/xlsx/XlsxWorkbook.h"
#include "tasks/TaskArgs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace zd {

namespace {

using ae_seller_center::RunFolder;
using Clock = std::chrono::steady_clock;

// Try counts for finding a tab, checking for the file input and reading the known tasks. Combined
// with the waits in Options, they bound how long each stage keeps trying.
constexpr int kTabAttempts = 10;
constexpr int kInputChecks = 10;
constexpr int kKnownTasksAttempts = 4;
// The history status code taken as finished; the poll loop keeps waiting until the new task
// reports it.
constexpr qint64 kFinishedStatus = 3;
// Workbook rows are 1-based: headers are on row 2 and data starts on row 3. The report's
// ProcessResult sheet is scanned up to row 60, at most 10 failure reasons are read, and 3 of them
// reach the summary.
constexpr qint64 kHeaderRow = 2;
constexpr qint64 kFirstDataRow = 3;
constexpr qint64 kLastReportRow = 60;
constexpr qint64 kReasonRows = 10;
constexpr qsizetype kReasonsShown = 3;
const QString kExportPrefix = QStringLiteral("aliexpress-export-");
const QString kPagePath = QStringLiteral("/m_apps/productManage/list-manage");
const QString kProcessResult = QStringLiteral("ProcessResult");

QString num(qint64 value)
{
    return QString::number(value);
}

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

TaskResult failure(const QString &summary)
{
    // No successes and one failure, with no extra data.
    return TaskResult{0, 1, summary, {}};
}

// ---- The workbook ----

// The newest "aliexpress-export-*.xlsx" of Downloads/Zadodeduv (by modification time; equal
// times keep the listing's order); nothing when there is none.
std::optional<QString> newestExport()
{
    QFileInfoList entries =
        QDir(Paths::downloadsDir())
            .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // Keeps only entries whose name starts with the export prefix and whose suffix is xlsx.
    entries.removeIf([](const QFileInfo &entry) {
        return !entry.fileName().startsWith(kExportPrefix) || entry.suffix() != QLatin1String("xlsx");
    });
    const auto modified = [](const QFileInfo &entry) {
        const QDateTime time = entry.lastModified();
        // An invalid modification time sorts as the oldest.
        return time.isValid() ? time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    // Newest first; stable_sort keeps the unsorted listing order among equal times.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const QFileInfo &a, const QFileInfo &b) { return modified(a) > modified(b); });
    if (entries.isEmpty())
        return std::nullopt;
    return entries.first().filePath();
}

std::optional<QString> chosenWorkbook(const QVariantMap &args)
{
    std::optional<QString> given = args::text(args, QStringLiteral("file"));
    if (!given)
        return newestExport();
    // A lone "~" or a leading "~/" becomes the home directory. Any other path, "~user" included,
    // passes through unchanged.
    if (*given == QLatin1String("~") || given->startsWith(QLatin1String("~/")))
        given->replace(0, 1, Paths::home());
    return given;
}

// What the first data row of the workbook says, each value absent when not found.
struct Probe {
    std::optional<QString> dataSheet;
    std::optional<QString> spuCode;
    std::optional<QString> freightTemplate;
};

// Opens the workbook's bytes with the editor and reads the first data sheet's header row and
// first data row; nothing when they do not open as an xlsx workbook. Failures after the
// workbook opened leave what was found so far.
std::optional<Probe> probeWorkbook(const QByteArray &bytes, const RunFolder &folder)
{
    // The bytes go to a scratch copy in the run folder, and both the input and output of modify
    // name that copy, so the user's own file is never opened by the editor. The copy is removed on
    // every path.
    const QString path = folder.file(QStringLiteral("ae-publish-probe.xlsx"));
    Probe probe;
    bool opened = false;
    try {
        writeFileAtomically(path, bytes, 0600);
        XlsxCodec::modify(path, path, [&](XlsxCodec::Workbook &workbook) {
            // Set once the callback runs, which tells a failure inside an opened workbook apart
            // from bytes that are not a workbook.
            opened = true;
            for (const QString &name : workbook.sheetNames())
                if (ae_seller_center::isDataSheet(name)) {
                    probe.dataSheet = name;
                    break;
                }
            // With no data sheet the probe still counts as opened, with every field absent, and
            // publish goes on showing "?".
            if (!probe.dataSheet)
                return;
            XlsxCodec::RowText headers;
            XlsxCodec::RowText first;
            try {
                headers = workbook.readRow(*probe.dataSheet, kHeaderRow);
                first = workbook.readRow(*probe.dataSheet, kFirstDataRow);
            } catch (const Error &) {
                return;
            }
            // Left to right: of two cells naming one field the rightmost counts.
            for (auto cell = headers.begin(); cell != headers.end(); ++cell) {
                // Asterisks are stripped and the header is trimmed and lowercased before
                // comparing, so "*SPU Code" and "spu code" name the same field.
                const QString header = text::lower(text::trimHorizontalSpace(cell.value()).remove(QLatin1Char('*')));
                const QString value = first.value(cell.key());
                // An empty cell counts as absent. Because later headers overwrite earlier ones, an
                // empty rightmost cell clears a value found further left.
                const std::optional<QString> found = value.isEmpty() ? std::nullopt : std::optional(value);
                if (header == QLatin1String("spu code"))
                    probe.spuCode = found;
                else if (header == QLatin1String("daily shipping template"))
                    probe.freightTemplate = found;
            }
        });
    } catch (const Error &) {
        // A failure before the workbook opened means the bytes are not a workbook. A failure after
        // that keeps the partial probe.
        if (!opened) {
            QFile::remove(path);
            return std::nullopt;
        }
    }
    QFile::remove(path);
    return probe;
}

// ---- Page answers ----

// The evaluated value; nothing when the call failed.
std::optional<QVariant> evaluate(InChromeClient &chrome, qint64 tabId, const QString &script, std::stop_token stop)
{
    try {
        return chrome.eval(tabId, script, stop);
    } catch (const Cancelled &) {
        throw;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The evaluated value when it is a text.
std::optional<QString> evaluateText(InChromeClient &chrome, qint64 tabId, const QString &script, std::stop_token stop)
{
    const std::optional<QVariant> value = evaluate(chrome, tabId, script, stop);
    // A non-text result, such as a boolean or null, counts as no answer.
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

// A count or id as the page reports it: an integral JSON number or a text of digits.
std::optional<qint64> lenientInteger(const QJsonValue &value)
{
    // A text must parse strictly as an integer. Any other JSON value goes through json::toInteger.
    if (value.isString())
        return text::parseStrictInt(value.toString());
    return json::toInteger(value);
}

// The ids of the import tasks listed before the upload; nothing when the answer is no JSON list
// of ids.
std::optional<QSet<qint64>> decodeTaskIds(const QString &answer)
{
    const std::optional<QJsonDocument> doc = json::tryParse(answer.toUtf8());
    if (!doc || !doc->isArray())
        return std::nullopt;
    QSet<qint64> ids;
    for (const QJsonValue &item : doc->array()) {
        const std::optional<qint64> id = lenientInteger(item);
        // One unreadable id rejects the whole list, so the known set is never built from a partial
        // list.
        if (!id)
            return std::nullopt;
        ids.insert(*id);
    }
    return ids;
}

// One row of the import history.
struct TaskRow {
    qint64 id = 0;
    std::optional<qint64> statusCode;
    std::optional<QString> statusDesc;
    std::optional<qint64> ok;
    std::optional<qint64> fail;
    std::optional<QString> report;
};

// A missing member and null give nothing; a member of a type the field cannot take makes the
// whole list unreadable (`bad`).
std::optional<qint64> countMember(const QJsonObject &object, const QString &key, bool &bad)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const std::optional<qint64> count = lenientInteger(value);
    // bad can only change from false to true, so it collects the result over every member of a
    // row.
    bad = bad || !count;
    return count;
}

std::optional<QString> textMember(const QJsonObject &object, const QString &key, bool &bad)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    bad = bad || !value.isString();
    // On a wrong type the converted value is still returned, but bad is set, and decodeTaskRows
    // then discards the whole answer.
    return value.toString();
}

// The import history as its script reports it; nothing when it is not a list of rows with an id. The
// creation time is a text or a number and never used.
std::optional<QList<TaskRow>> decodeTaskRows(const QString &answer)
{
    const std::optional<QJsonDocument> doc = json::tryParse(answer.toUtf8());
    if (!doc || !doc->isArray())
        return std::nullopt;
    QList<TaskRow> rows;
    for (const QJsonValue &item : doc->array()) {
        if (!item.isObject())
            return std::nullopt;
        const QJsonObject object = item.toObject();
        bool bad = false;
        TaskRow row;
        const std::optional<qint64> id = countMember(object, QStringLiteral("id"), bad);
        const QJsonValue created = object.value(QStringLiteral("created"));
        // created is checked only for its type and is not stored.
        bad = bad || !(created.isUndefined() || created.isNull() || created.isString() || created.isDouble());
        row.statusCode = countMember(object, QStringLiteral("statusCode"), bad);
        row.statusDesc = textMember(object, QStringLiteral("statusDesc"), bad);
        row.ok = countMember(object, QStringLiteral("ok"), bad);
        row.fail = countMember(object, QStringLiteral("fail"), bad);
        row.report = textMember(object, QStringLiteral("report"), bad);
        // A row with no id, or with any member of the wrong type, makes the whole answer
        // unreadable. The poll loop then simply tries again.
        if (bad || !id)
            return std::nullopt;
        row.id = *id;
        rows.append(row);
    }
    return rows;
}

// ---- After the import ----

// The import report of a finished task, downloaded and read; best effort: what cannot be had
// stays out.
AeBulkUploadPublishMacro::ImportReport downloadReport(const TaskRow &task, const std::optional<QString> &dataSheet,
                                                      const RunFolder &folder,
                                                      const ae_seller_center::DownloadLimits &limits,
                                                      std::stop_token stop)
{
    // A missing or empty report address, or one that is invalid in strict mode, gives an empty
    // report without a download.
    if (!task.report || task.report->isEmpty() || !QUrl(*task.report, QUrl::StrictMode).isValid())
        return {};
    HttpResponse reply;
    try {
        reply = ae_seller_center::download(*task.report, limits, stop);
    } catch (const Cancelled &) {
        throw;
    } catch (const std::exception &) {
        return {};
    }
    const QString path = folder.file(QStringLiteral("ae-import-report.xlsx"));
    AeBulkUploadPublishMacro::ImportReport report;
    try {
        writeFileAtomically(path, reply.body, 0600);
        // The task's failed-row count, zero when absent, bounds how many reasons are read.
        report = AeBulkUploadPublishMacro::readImportReport(
            path, folder.file(QStringLiteral("ae-import-report-probe.xlsx")), dataSheet, task.fail.value_or(0));
    } catch (const Error &) {
    }
    QFile::remove(path);
    return report;
}

// Records the upload for the product whose id_1688 is the SPU code; failures are ignored.
void recordListing(ZadodeduvDB &db, const QString &spuCode, const QString &platformProductId)
{
    try {
        // Looks up the product whose id_1688 equals the SPU code; when there is none, nothing is
        // recorded.
        const std::optional<Row> product = db.queryFirst(QStringLiteral("SELECT id FROM products WHERE id_1688 = ") +
                                                         ZadodeduvDB::escape(spuCode) + QStringLiteral(" LIMIT 1"));
        const std::optional<qint64> productId = product ? product->intValue(QStringLiteral("id")) : std::nullopt;
        if (!productId)
            return;
        // Upsert: an existing listing of the product on this platform gets the new platform id and
        // the uploaded status instead of a second row.
        db.runSQL(QStringLiteral("INSERT INTO platform_listings (product_id, platform, platform_product_id, status, "
                                 "listed_at)\nVALUES (") +
                  num(*productId) + QStringLiteral(", ") + ZadodeduvDB::escape(QString(ListingPlatform::kAliExpress)) +
                  QStringLiteral(", ") + ZadodeduvDB::escape(platformProductId) + QStringLiteral(", ") +
                  ZadodeduvDB::escape(QString(ListingStatus::kUploaded)) +
                  QStringLiteral(", datetime('now'))\n"
                                 "ON CONFLICT(product_id, platform) DO UPDATE SET\n"
                                 "  platform_product_id = excluded.platform_product_id,\n"
                                 "  status = ") +
                  ZadodeduvDB::escape(QString(ListingStatus::kUploaded)) +
                  QStringLiteral(", updated_at = datetime('now')"));
    } catch (const Error &) {
    }
}

// One publisher run at a time: two would upload side by side and could both take the same new
// import task for their own.
class RunGate {
public:
    // Waits until no other run holds the gate; zd::Cancelled when stopped while waiting.
    explicit RunGate(std::stop_token stop)
    {
        std::unique_lock lock(mutex());
        // The wait returns false only when a stop is requested while the gate is still busy. In
        // that case the flag is left as it is and Cancelled is thrown.
        if (!free().wait(lock, stop, [] { return !busy(); }))
            throw Cancelled();
        busy() = true;
    }
    ~RunGate()
    {
        {
            std::lock_guard lock(mutex());
            busy() = false;
        }
        // Notified after the lock is released; notify_all lets every waiter recheck busy, and one
        // of them takes the gate.
        free().notify_all();
    }
    RunGate(const RunGate &) = delete;
    RunGate &operator=(const RunGate &) = delete;

private:
    static std::mutex &mutex()
    {
        // Function-local statics give one gate shared by every instance, built on first use.
        static std::mutex m;
        return m;
    }
    static std::condition_variable_any &free()
    {
        static std::condition_variable_any c;
        return c;
    }
    static bool &busy()
    {
        static bool b = false;
        return b;
    }
};

} // namespace

AeBulkUploadPublishMacro::ImportReport
AeBulkUploadPublishMacro::readImportReport(const QString &reportPath, const QString &probePath,
                                           const std::optional<QString> &dataSheet, qint64 failedRows)
{
    // A product id is read from text such as "ProductID is 123" anywhere in a row of the
    // ProcessResult sheet.
    static const QRegularExpression productId(QStringLiteral("ProductID is (\\d+)"));
    ImportReport report;
    try {
        XlsxCodec::modify(reportPath, probePath, [&](XlsxCodec::Workbook &workbook) {
            if (workbook.sheetNames().contains(kProcessResult))
                for (qint64 r = 2; r <= kLastReportRow; ++r) {
                    XlsxCodec::RowText row;
                    try {
                        row = workbook.readRow(kProcessResult, r);
                    } catch (const Error &) {
                        break;
                    }
                    QStringList texts;
                    for (const QString &cell : row)
                        if (!cell.isEmpty())
                            texts << cell;
                    if (texts.isEmpty())
                        break;
                    // Non-empty cells are joined with spaces before matching. Only the first match
                    // in a row is kept.
                    const QRegularExpressionMatch match = productId.match(texts.join(QLatin1Char(' ')));
                    if (match.hasMatch())
                        report.productIds << match.captured(1);
                }
            if (failedRows > 0 && dataSheet && workbook.sheetNames().contains(*dataSheet))
                for (qint64 r = kFirstDataRow; r < kFirstDataRow + std::min(failedRows, kReasonRows); ++r) {
                    try {
                        const QString reason = workbook.readRow(*dataSheet, r).value(1);
                        if (!reason.isEmpty())
                            report.reasons << reason;
                    } catch (const Error &) {
                    }
                }
        });
    } catch (const Error &) {
    }
    // The probe copy is removed whatever happened; reportPath is left to the caller, which removes
    // it.
    QFile::remove(probePath);
    return report;
}

AeBulkUploadPublishMacro::AeBulkUploadPublishMacro() : AeBulkUploadPublishMacro(Options{}) {}

AeBulkUploadPublishMacro::AeBulkUploadPublishMacro(Options options, InChromeClient *chrome, ZadodeduvDB *db)
    : options_(options), chrome_(chrome), db_(db)
{
}

TaskResult AeBulkUploadPublishMacro::run(const QVariantMap &args, const TaskProgressFn &progress,
                                         std::stop_token stop) const
{
    // The gate is held for the whole publish and released on return or exception, cancellation
    // included.
    const RunGate gate(stop);
    return publish(args, progress, stop);
}

TaskResult AeBulkUploadPublishMacro::publish(const QVariantMap &args, const TaskProgressFn &progress,
                                             std::stop_token stop) const
{
    constexpr qint64 kSteps = 6;
    const auto step = [&](qint64 current, const QString &message) {
        reportProgress(progress, current, kSteps, message);
    };

    // The workbook.
    const std::optional<QString> path = chosenWorkbook(args);
    if (!path)
        return failure(u("未找到可上传的表格。请先运行「生成速卖通表格」生成 xlsx（输出在 下载/Zadodeduv 文件夹）。"));
    const QFileInfo info(*path);
    const QString fileName = info.fileName();
    const auto tooLarge = [&](qint64 size) {
        // The size is shown in whole MiB, rounded down; 5.9 MiB shows as 5.
        return failure(u("文件超过速卖通 5MB 上传限制（") + num(size / (1024 * 1024)) + u("MB）：") + fileName);
    };
    if (!info.exists() || info.isDir())
        return failure(u("文件不存在：") + *path);
    if (info.size() > kMaxWorkbookBytes)
        return tooLarge(info.size());
    QByteArray bytes;
    try {
        bytes = readWholeFile(*path);
    } catch (const Error &) {
        return failure(u("文件不存在：") + *path);
    }
    // Checked again on the bytes actually read, since the file may have changed between the size
    // check and the read.
    if (bytes.size() > kMaxWorkbookBytes)
        return tooLarge(bytes.size());

    const RunFolder folder(QStringLiteral("ae-publish"));
    // Nothing comes back only when the bytes do not open as a workbook. A workbook without a data
    // sheet or without the fields still proceeds.
    const std::optional<Probe> probe = probeWorkbook(bytes, folder);
    if (!probe)
        return failure(u("不是有效的 xlsx 工作簿：") + *path);
    step(1, u("文件就绪：") + fileName + u("（SPU ") + probe->spuCode.value_or(QStringLiteral("?")) +
                u("，运费模板「") + probe->freightTemplate.value_or(QStringLiteral("?")) + u("」）"));

    // The seller-center tab.
    InChromeClient &chrome = chrome_ ? *chrome_ : InChromeClient::shared();
    std::optional<inchrome::Tab> chosen;
    // At most kTabAttempts tries. Health is refreshed only after the first empty result, and a
    // wait follows every failed try, including the last one before giving up.
    for (int attempts = 0; !chosen;) {
        QList<inchrome::Tab> tabs;
        try {
            tabs = ae_seller_center::sellerCenterTabs(chrome, stop);
        } catch (const Cancelled &) {
            throw;
        } catch (const std::exception &) {
        }
        if (!tabs.isEmpty()) {
            chosen = tabs.first();
            break;
        }
        if (attempts == 0)
            chrome.refreshHealth(stop);
        ae_seller_center::wait(options_.tabRetryWait, stop);
        if (++attempts == kTabAttempts)
            return failure(u("未找到已登录的速卖通卖家中心标签页。请在 Chrome 打开 ") + ae_seller_center::host() +
                           u(" 并登录后重试。"));
    }

    // The product-management page.
    const QString channelId = ae_seller_center::channelIdOf(*chosen);
    const QString address = PlatformHosts::https(
        PlatformHosts::kAliExpressSellerCenter,
        kPagePath + (channelId.isEmpty()
                         ? QString()
                         : QStringLiteral("?channelId=") + QString::fromLatin1(QUrl::toPercentEncoding(channelId))));
    // If, after opening, the chosen tab id is not among the seller-center tabs, the first tab
    // listed is used instead. When the listing itself fails, the chosen id is kept.
    const inchrome::OpenUrlResult opened = chrome.openUrl(address, chosen->tabId, stop);
    qint64 tabId = chosen->tabId;
    try {
        const QList<inchrome::Tab> tabs = ae_seller_center::sellerCenterTabs(chrome, stop);
        const bool chosenListed =
            std::any_of(tabs.begin(), tabs.end(), [&](const inchrome::Tab &tab) { return tab.tabId == chosen->tabId; });
        if (!chosenListed && !tabs.isEmpty())
            tabId = tabs.first().tabId;
    } catch (const Cancelled &) {
        throw;
    } catch (const std::exception &) {
    }
    // A final address on the login host means the session has expired; the run stops instead of
    // signing in.
    if (opened.url && opened.url->contains(QLatin1String(PlatformHosts::kAliExpressLogin)))
        return failure(u("速卖通卖家登录已过期。请在 Chrome 重新登录卖家中心后重试（不会自动代登录）。"));
    ae_seller_center::wait(options_.pageSettle, stop);
    step(2, u("已打开商品管理页（channelId=") + channelId + u("）"));

    // The freight template the rows name must exist in the store.
    if (probe->freightTemplate && !probe->freightTemplate->isEmpty()) {
        const QString &freight = *probe->freightTemplate;
        if (const std::optional<QString> answer =
                evaluateText(chrome, tabId, AeSellerCenterScripts::freightTemplates(), stop)) {
            if (!answer->startsWith(QLatin1String("LIST ")))
                step(3, u("⚠️ "
                          "无法核对运费模板（接口不可用，已跳过预检查）。若上传被驳回，请确认店铺存在运费模板「") +
                            freight + u("」。"));
            else if (answer->contains(freight))
                step(3, u("运费模板「") + freight + u("」已确认存在 ✓"));
            else
                return failure(u("上传前检查失败：你的店铺没有名为「") + freight +
                               u("」的运费模板。请先在卖家中心创建该运费模板（或修改表格中的 Daily Shipping Template "
                                 "列），否则所有行都会被驳回。本次未上传任何内容。"));
        }
    }

    // The import tasks that exist before the upload. When they cannot be had, the first task
    // listed later is taken as ours without proof, and no listing is recorded for it.
    std::optional<QSet<qint64>> known;
    // Up to four tries with a wait between them. If none reads, taskMatchVerified stays false and
    // knownIds is empty, so the first task listed later is taken.
    for (int attempt = 0; attempt < kKnownTasksAttempts && !known; ++attempt) {
        if (attempt > 0)
            ae_seller_center::wait(options_.knownTasksRetryWait, stop);
        if (const std::optional<QString> answer =
                evaluateText(chrome, tabId, AeSellerCenterScripts::importTaskIds(), stop))
            known = decodeTaskIds(*answer);
    }
    const bool taskMatchVerified = known.has_value();
    const QSet<qint64> knownIds = known.value_or(QSet<qint64>());

    // The bulk-upload drawer and its file input.
    if (evaluateText(chrome, tabId, AeSellerCenterScripts::openBulkUpload(), stop) != QStringLiteral("ok"))
        return failure(u("未能打开批量上传抽屉（找不到 Bulk Upload 按钮）。页面可能未加载完成，请重试。"));
    // Waits before each check, up to kInputChecks times. Only a boolean true counts as the input
    // being present.
    for (int checks = 0;;) {
        ae_seller_center::wait(options_.inputCheckWait, stop);
        const std::optional<QVariant> present =
            evaluate(chrome, tabId, AeSellerCenterScripts::fileInputPresent(), stop);
        if (present && present->typeId() == QMetaType::Bool && present->toBool())
            break;
        if (++checks == kInputChecks)
            return failure(u("批量上传抽屉未出现文件选择框。请重试。"));
    }

    // The upload.
    const std::optional<QString> injected =
        evaluateText(chrome, tabId, AeSellerCenterScripts::injection(bytes.toBase64(), fileName), stop);
    // Success is an answer starting with "INJECTED". Anything else, or no answer, fails the run
    // before any polling.
    if (!injected || !injected->startsWith(QLatin1String("INJECTED")))
        return failure(u("文件注入失败。请重试或联系支持。"));
    step(4, u("文件已提交（") + num(bytes.size() / 1024) + u("KB），等待速卖通处理…"));
    // The deadline starts after injection and covers the whole wait for the new task to appear and
    // finish.
    const Clock::time_point deadline = Clock::now() + options_.pollDeadline;

    // The new import task, until it has finished.
    std::optional<TaskRow> task;
    // Each pass waits, reads the history and takes the first row whose id was not known before.
    // Progress is reported for that row on every pass, but the loop ends only once its status is
    // finished. An unreadable answer, or no new row, just leads to the next pass.
    while (!task) {
        if (Clock::now() >= deadline)
            return failure(u("上传已发送到速卖通（文件接收成功），但 5 "
                             "分钟内没有出现新的导入任务。这可能是已知问题：速卖通接受了文件"
                             "但未登记导入任务（uploadfile 返回 ignore）。请稍后在 商品管理 → 批量上传 → 导入历史 "
                             "查看是否出现新任务；如果没有，请将此情况反馈给支持（无需重复上传）。"));
        throwIfCancelled(stop);
        ae_seller_center::wait(options_.pollInterval, stop);
        const std::optional<QString> answer = evaluateText(chrome, tabId, AeSellerCenterScripts::importTasks(), stop);
        const std::optional<QList<TaskRow>> rows = answer ? decodeTaskRows(*answer) : std::nullopt;
        if (!rows)
            continue;
        const auto found =
            std::find_if(rows->begin(), rows->end(), [&](const TaskRow &row) { return !knownIds.contains(row.id); });
        if (found == rows->end())
            continue;
        step(5, u("导入任务 ") + num(found->id) + u(" 已创建，状态：") + found->statusDesc.value_or(u("处理中")));
        // An absent status compares unequal, so the loop keeps polling.
        if (found->statusCode == kFinishedStatus)
            task = *found;
    }

    const ImportReport report = downloadReport(*task, probe->dataSheet, folder, options_.download, stop);
    // Only the first product id is recorded, and only when this run's task was told apart from the
    // known ones and the workbook gave an SPU code.
    if (!report.productIds.isEmpty() && probe->spuCode && taskMatchVerified)
        recordListing(db_ ? *db_ : ZadodeduvDB::shared(), *probe->spuCode, report.productIds.first());

    step(6, u("导入任务 ") + num(task->id) + u(" 完成"));
    // At most three reasons, joined into one text for the summary.
    const QString reasons = report.reasons.mid(0, kReasonsShown).join(u("；"));
    const qint64 fail = task->fail.value_or(0);
    // Any row imported counts as success, even when other rows failed. When ok is absent or zero,
    // the import is reported as rejected.
    if (task->ok.value_or(0) > 0) {
        QString summary = u("✅ 上传成功：") + num(*task->ok) + u(" 个商品已导入（任务 ") + num(task->id) +
                          u("）。平台商品ID：") +
                          (report.productIds.isEmpty() ? u("（平台稍后分配，见导入历史结果文件）")
                                                       : report.productIds.join(QStringLiteral(", "))) +
                          u("。");
        if (fail > 0)
            summary += u(" 另有 ") + num(fail) + u(" 行失败：") + reasons;
        summary += u(" 商品在 商品管理 → 草稿箱/审核中，请按平台提示补充供货价与物流信息。");
        return TaskResult{*task->ok,
                          fail,
                          summary,
                          {{QStringLiteral("taskId"), QVariant::fromValue<qlonglong>(task->id)},
                           {QStringLiteral("productIds"), report.productIds}}};
    }
    // The failure count is at least 1, so a rejection always reports a failure, even when fail is
    // 0 or absent.
    return TaskResult{0,
                      fail > 1 ? fail : 1,
                      u("❌ 速卖通驳回了本次导入（任务 ") + num(task->id) + u("，成功 0 行 / 失败 ") + num(fail) +
                          u(" 行）。原因：") +
                          (reasons.isEmpty() ? u("请在 导入历史 下载结果文件查看明细。") : reasons) +
                          u(" 已按规范停止，不会自动重试。"),
                      {{QStringLiteral("taskId"), QVariant::fromValue<qlonglong>(task->id)}}};
}

} // namespace zd
