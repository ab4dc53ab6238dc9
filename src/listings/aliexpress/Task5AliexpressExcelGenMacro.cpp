/*
 * Exports AliExpress-eligible products into copies of category template workbooks. run selects
 * products from product_sources, loads each one's detail, drops titles the banned-brand cache
 * rejects, and groups the rest by template file and by sheet through the schema registry. Each
 * group becomes one output workbook, which writeSheets fills sheet by sheet. Only the products
 * whose rows end up queued into a workbook are marked exported, and a dry run skips that status
 * update but still writes the files.
 */
#include "listings/aliexpress/Task5AliexpressExcelGenMacro.h"

#include "core/Error.h"
#include "core/Paths.h"
#include "core/store/ProductStatus.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"
#include "listings/aliexpress/AeExportProduct.h"
#include "listings/aliexpress/AliexpressRows.h"
#include "listings/aliexpress/AliexpressSchema.h"
#include "listings/common/BannedTermsCache.h"
#include "listings/common/ListingDetail.h"
#include "listings/xlsx/XlsxWorkbook.h"
#include "tasks/FailureCollector.h"
#include "tasks/TaskArgs.h"

#include <QFileInfo>

#include <vector>

namespace zd {

namespace {

const QString kDatabase = QStringLiteral("product_sources");
constexpr qint64 kDefaultLimit = 100;
constexpr int kSkipTexts = 5;
// Passed to replaceDataRows as the first data row of every category sheet.
constexpr qint64 kFirstDataRow = 3;
// The template sheet whose cells (2,2) and (2,8) writeSheets sets after queuing rows.
const QString kGlobalHide = QStringLiteral("global_hide");

QString num(qint64 value)
{
    return QString::number(value);
}

const QString &categoryExpression()
{
    // NULLIF turns an empty ae_category into NULL, so COALESCE falls back to category; for
    // example, ae_category '' with category 'X' yields 'X'.
    static const QString expression = QStringLiteral("COALESCE(NULLIF(p.ae_category, ''), p.category)");
    return expression;
}

QString selectionQuery(const std::optional<QString> &category, bool regenerate, qint64 limit)
{
    // The category filter, the selected column and the non-empty check all use this one
    // expression, so they agree on which category a product has.
    const QString &cat = categoryExpression();
    // A regenerate run accepts a different status list, so products that were already exported can
    // be selected again.
    QStringList conditions{QStringLiteral("p.status IN ") +
                               (regenerate ? ProductStatus::sqlList(ProductStatus::kAliExpressRegenerateInputs)
                                           : ProductStatus::sqlList(ProductStatus::kAliExpressInputs)),
                           QStringLiteral("ap.active = TRUE")};
    // The category text is escaped before it is spliced into the SQL.
    if (category)
        conditions.append(cat + QStringLiteral(" = ") + ZadodeduvDB::escape(*category));
    // The inner joins keep only products that have an English row and an authorization row. The
    // left join leaves the price at 0 when there is no raw row. Ordering by id makes LIMIT take
    // the lowest ids.
    return QStringLiteral("SELECT p.id, p.id_1688 AS id1688,\n       ") + cat +
           QStringLiteral(" AS aeCategory,\n       COALESCE(pr.price_cny, 0) AS priceCny\n"
                          "FROM products p\n"
                          "JOIN products_en pe ON pe.product_id = p.id\n"
                          "JOIN authorized_products ap ON ap.product_id = p.id\n"
                          "LEFT JOIN products_raw pr ON pr.product_id = p.id\n"
                          "WHERE ") +
           conditions.join(QStringLiteral(" AND ")) + QStringLiteral("\n  AND ") + cat +
           QStringLiteral(" IS NOT NULL\n  AND ") + cat + QStringLiteral(" != ''\nORDER BY p.id ASC\nLIMIT ") +
           num(limit);
}

// Reads one selected product with its texts, images, dimensions and SKUs; nothing when it has
// no English row or no passed image (such products are dropped without a word).
std::optional<AeExportProduct> loadProduct(ZadodeduvDB &db, const Row &selected)
{
    const std::optional<qint64> id = selected.intValue(QStringLiteral("id"));
    const std::optional<QString> id1688 = selected.string(QStringLiteral("id1688"));
    // A row missing its id or 1688 id is dropped, just like a product that has no detail.
    if (!id || !id1688)
        return std::nullopt;
    AeExportProduct prod;
    prod.id = *id;
    prod.id1688 = *id1688;
    prod.aeCategory = selected.string(QStringLiteral("aeCategory")).value_or(QString());
    prod.priceCny = listingPrice(selected, QStringLiteral("priceCny"));
    const std::optional<ListingDetail> detail = ListingDetail::load(db, prod.id, kDatabase);
    if (!detail)
        return std::nullopt;
    detail->fill(prod);
    return prod;
}

// A template file name from column-defs.json is used only as a relative path inside its
// templates folder.
bool isSafeTemplateName(const QString &name)
{
    // Rejects empty names, absolute paths and names containing NUL.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(u'\0')))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    // Only a whole ".." segment is rejected: "a/../b" fails while "a..b" passes.
    return !parts.contains(QStringLiteral(".."));
}

// The template's location: the application data folder's copy when it has one, else the one in
// the template folder.
QString templatePath(const QString &templateDir, const QString &name)
{
    // A copy in the application data folder wins over the template folder's copy.
    const QString own = Paths::appDataDir() + QStringLiteral("/aliexpress/templates/") + name;
    if (QFileInfo(own).isFile())
        return own;
    return templateDir + QLatin1Char('/') + name;
}

// What one workbook sheet received: the rows queued last for it replace earlier ones, so only
// the products behind them count as written.
struct QueuedSheet {
    QStringList ids;
    qint64 rows = 0;
};

// One output workbook. writtenIds feeds the status update, and rowCount feeds the summary.
struct GeneratedFile {
    QString filePath;
    QString templateFile;
    qint64 productCount = 0;
    qint64 rowCount = 0;
    QStringList sheets;
    QStringList writtenIds;
};

using Products = std::vector<const AeExportProduct *>;

// Queues the rows of every sheet of one group into the open workbook and switches its
// "global_hide" sheet to import.
void writeSheets(XlsxCodec::Workbook &workbook, const AliexpressSchema &schema, const QString &templateName,
                 const QMap<QString, Products> &sheets, const TaskProgressFn &progress, GeneratedFile &file)
{
    // Keyed by the workbook sheet name, so when two registry sheets share an actualSheetName, the
    // one later in name order replaces the earlier entry and only its products count.
    QMap<QString, QueuedSheet> queued;
    for (auto it = sheets.begin(); it != sheets.end(); ++it) {
        const QString &sheetName = it.key();
        const std::optional<AliexpressSheetColumns> cols = schema.columns(sheetName);
        if (!cols) {
            reportProgress(progress, 0, 0,
                           QStringLiteral(u"No column mapping for ") + sheetName + QStringLiteral(u" — skipping"));
            continue;
        }
        // The template may name the sheet differently from the registry.
        const QString workbookSheet = cols->actualSheetName.value_or(sheetName);
        if (!workbook.sheetNames().contains(workbookSheet)) {
            reportProgress(progress, 0, 0,
                           QStringLiteral("Sheet ") + workbookSheet + QStringLiteral(" not in ") + templateName);
            continue;
        }
        file.sheets.append(sheetName);
        const qint64 k = qint64(it->size());
        reportProgress(progress, 0, k,
                       QStringLiteral(u"Writing ") + num(k) + QStringLiteral(u" products to sheet ") + sheetName +
                           QStringLiteral(u"…"));
        QList<XlsxCodec::Row> rows;
        QueuedSheet sheet;
        for (const AeExportProduct *prod : *it) {
            // Each product may yield several rows, so sheet.rows counts rows while ids counts
            // products.
            rows += AliexpressRows::buildRowsForProduct(*prod, sheetName, *cols);
            sheet.ids.append(num(prod->id));
        }
        sheet.rows = rows.size();
        // A sheet that is listed but has no path stays in file.sheets, yet adds no rows or ids.
        if (workbook.sheetPaths().contains(workbookSheet)) {
            workbook.replaceDataRows(workbookSheet, kFirstDataRow, rows);
            queued.insert(workbookSheet, std::move(sheet));
        }
    }
    // Cell (2,2) gets "IMPORT" and cell (2,8) is cleared, but only when the sheet is both named
    // and has a path.
    if (workbook.sheetNames().contains(kGlobalHide) && workbook.sheetPaths().contains(kGlobalHide)) {
        workbook.setCell(kGlobalHide, 2, 2, XlsxCodec::CellValue::string(QStringLiteral("IMPORT")));
        workbook.setCell(kGlobalHide, 2, 8, XlsxCodec::CellValue::empty());
    }
    // The totals come only from queued sheets, so products on skipped sheets are never marked
    // exported.
    for (const QueuedSheet &sheet : queued) {
        file.productCount += sheet.ids.size();
        file.rowCount += sheet.rows;
        file.writtenIds += sheet.ids;
    }
}

} // namespace

// Function-local static, created on first call; run uses it whenever no cache is injected.
BannedTermsCache &aliexpressBannedBrandCache()
{
    static BannedTermsCache cache;
    return cache;
}

void invalidateAliexpressBannedBrandCache()
{
    aliexpressBannedBrandCache().invalidate();
}

// With index 1 the name is aliexpress-export-<ISO date>-1.xlsx; with no index there is no suffix.
QString Task5AliexpressExcelGenMacro::fileName(const QDate &utcDate, std::optional<qint64> index)
{
    return QStringLiteral("aliexpress-export-") + utcDate.toString(Qt::ISODate) +
           (index ? QLatin1Char('-') + num(*index) : QString()) + QStringLiteral(".xlsx");
}

QString Task5AliexpressExcelGenMacro::resolveTemplateDir(const QStringList &resourceDirs)
{
    // The bundled template folder takes precedence over every folder found under the home
    // directory.
    if (const QString bundled = Paths::findResource(QStringLiteral("aliexpress-templates"), resourceDirs);
        !bundled.isEmpty())
        return bundled;
    const QString home = Paths::home();
    const QStringList candidates{home + QStringLiteral("/projects/zadodeduv/aliexpress/templates"),
                                 home + QStringLiteral("/Documents/zadodeduv/aliexpress/templates"),
                                 Paths::appDataDir() + QStringLiteral("/aliexpress/templates")};
    for (const QString &candidate : candidates)
        if (QFileInfo::exists(candidate))
            return candidate;
    // When no candidate exists, the first one is returned, so each template later fails its isFile
    // check there and is reported as missing.
    return candidates.first();
}

TaskResult Task5AliexpressExcelGenMacro::run(const QVariantMap &args, const TaskProgressFn &progress,
                                             std::stop_token stop) const
{
    // 1. Arguments and layouts.
    const qint64 limit = args::count(args, QStringLiteral("limit"), kDefaultLimit, 1);
    const std::optional<QString> category = args::text(args, QStringLiteral("category"));
    const bool dryRun = args::flagOffByDefault(args, QStringLiteral("dry_run"));
    const bool regenerate = args::flagOffByDefault(args, QStringLiteral("regenerate"));
    // Injected dependencies are used when they are set; otherwise the shared instances are.
    ZadodeduvDB &db = db_ ? *db_ : ZadodeduvDB::shared();
    BannedTermsCache &banned = bannedCache_ ? *bannedCache_ : aliexpressBannedBrandCache();
    AliexpressSchema &schema = schema_ ? *schema_ : AliexpressSchema::shared();

    // Reloaded on every run so that newly synced definitions appear. Sheets that are already
    // registered keep their first definition.
    const AliexpressSchema::LoadResult loaded = schema.loadClothingColumns();
    reportProgress(progress, 0, 0,
                   QStringLiteral("Loaded ") + num(loaded.loaded) + QStringLiteral(" dynamic clothing sheet defs (") +
                       num(loaded.skipped) + QStringLiteral(" skipped)."));

    // 2-3. Selection.
    const Rows selected = db.query(selectionQuery(category, regenerate, limit), kDatabase);
    if (selected.empty())
        return TaskResult{0, 0, QStringLiteral("No AliExpress-eligible products in "), {}};

    // 4. Loading.
    const qint64 n = qint64(selected.size());
    reportProgress(progress, 0, n, QStringLiteral(u"Loading detail for ") + num(n) + QStringLiteral(u" products…"));
    std::vector<AeExportProduct> products;
    // Products that fail to load vanish here and are not counted in failed.
    for (const Row &row : selected)
        if (std::optional<AeExportProduct> prod = loadProduct(db, row))
            products.push_back(std::move(*prod));

    // 5. Brand filter.
    FailureCollector brandSkips(kSkipTexts);
    // Pointers into products stay valid because that vector is not resized after this point.
    Products cleared;
    for (const AeExportProduct &prod : products) {
        if (banned.isBanned(prod.titleEn, db)) {
            brandSkips.note(QStringLiteral("pid=") + num(prod.id) + QStringLiteral(" id_1688=") + prod.id1688 +
                            QStringLiteral(" title='") + text::graphemePrefix(prod.titleEn, 40) + QLatin1Char('\''));
            continue;
        }
        cleared.push_back(&prod);
    }
    if (cleared.empty()) {
        return TaskResult{
            0, brandSkips.totalSeen(),
            QStringLiteral("All ") + num(qint64(products.size())) +
                QStringLiteral(" products blocked by brand filter.") + brandSkips.summarySuffix(),
            QVariantMap{{QStringLiteral("first_brand_skips"), brandSkips.joined(QStringLiteral(" || "))}}};
    }

    // 6. Grouping by template file and sheet, both in name order.
    const QMap<QString, QString> templates = schema.templateFileForSheet();
    FailureCollector templateSkips(kSkipTexts);
    QMap<QString, QMap<QString, Products>> groups;
    for (const AeExportProduct *prod : cleared) {
        const QString pid = QStringLiteral("pid=") + num(prod->id);
        if (prod->aeCategory.startsWith(QLatin1String("TODO_"))) {
            templateSkips.note(pid + QStringLiteral(" category='") + prod->aeCategory +
                               QStringLiteral("' is a TODO placeholder"));
        } else if (const auto file = templates.constFind(prod->aeCategory); file != templates.constEnd()) {
            // Nested QMaps make the workbooks come out in template-name order and the sheets
            // within each workbook in sheet-name order.
            groups[*file][prod->aeCategory].push_back(prod);
        } else {
            templateSkips.note(pid + QStringLiteral(" sheet='") + prod->aeCategory +
                               QStringLiteral("' not in column-defs.json (add it via TS playground)"));
        }
    }
    // Only brand and template skips count as failures; load drops do not.
    const qint64 failed = brandSkips.totalSeen() + templateSkips.totalSeen();
    if (groups.isEmpty()) {
        return TaskResult{
            0, failed,
            QStringLiteral("No products grouped to a known template (") + num(templateSkips.totalSeen()) +
                QStringLiteral(" without mapping).") + templateSkips.summarySuffix(),
            QVariantMap{{QStringLiteral("first_template_skips"), templateSkips.joined(QStringLiteral(" || "))}}};
    }

    // 7. Folders and date.
    const QString templateDir = resolveTemplateDir(schema.resourceDirs());
    const QString outputDir = Paths::downloadsDir();
    Paths::requireDir(outputDir);
    // The clock can be injected; the date is always taken in UTC.
    const QDate date = (clock_ ? clock_() : QDateTime::currentDateTimeUtc()).toUTC().date();

    // 8-9. Workbooks.
    std::vector<GeneratedFile> files;
    qint64 index = 0;
    for (auto group = groups.begin(); group != groups.end(); ++group) {
        throwIfCancelled(stop);
        const QString &name = group.key();
        // An unsafe name is never resolved through templatePath; its path serves only for the skip
        // message.
        const QString path =
            isSafeTemplateName(name) ? templatePath(templateDir, name) : templateDir + QLatin1Char('/') + name;
        if (!isSafeTemplateName(name) || !QFileInfo(path).isFile()) {
            reportProgress(progress, 0, 0,
                           QStringLiteral(u"Template not found: ") + path + QStringLiteral(u" — skipping ") + name);
            continue;
        }
        GeneratedFile file;
        file.templateFile = name;
        // The index suffix appears only when there are two or more groups. Skipped templates do
        // not advance index: with groups A, B and C where B is missing, A gets -0 and C gets -1.
        file.filePath = outputDir + QLatin1Char('/') +
                        fileName(date, groups.size() >= 2 ? std::optional<qint64>(index) : std::nullopt);
        // file is captured by reference, so writeSheets fills its sheets, counts and ids before it
        // is stored.
        XlsxCodec::modify(
            path, file.filePath,
            [&](XlsxCodec::Workbook &workbook) { writeSheets(workbook, schema, name, *group, progress, file); },
            TemporarySweep::OwnFolder);
        files.push_back(std::move(file));
        ++index;
    }

    // 10. No file.
    if (files.empty()) {
        return TaskResult{0,
                          failed,
                          QStringLiteral("No xlsx files generated (template files not found at ") + templateDir +
                              QStringLiteral(")."),
                          {}};
    }

    // 11. Status update: the products written into a workbook.
    QStringList writtenIds;
    QStringList items;
    qint64 totalRows = 0;
    for (const GeneratedFile &file : files) {
        writtenIds += file.writtenIds;
        items.append(file.templateFile + QStringLiteral(" (") + num(file.rowCount) + QStringLiteral(" rows)"));
        totalRows += file.rowCount;
    }
    // The ids are formatted integers, so joining them into the IN list needs no escaping.
    if (!dryRun && !writtenIds.isEmpty()) {
        db.runSQL(QStringLiteral("UPDATE products SET status = ") +
                      ProductStatus::sqlValue(ProductStatus::kAeExported) + QStringLiteral("\nWHERE id IN (") +
                      writtenIds.join(QLatin1Char(',')) + QLatin1Char(')'),
                  kDatabase);
    }

    // 12. Result.
    const qint64 fileCount = qint64(files.size());
    // Each product belongs to a single category, so writtenIds.size() counts each written product
    // once.
    return TaskResult{writtenIds.size(), failed,
                      QStringLiteral("Generated ") + num(fileCount) + QStringLiteral(" xlsx file(s): ") +
                          items.join(QStringLiteral(", ")) + QStringLiteral(". Total ") + num(totalRows) +
                          QStringLiteral(" rows. Output: ") + outputDir,
                      QVariantMap{{QStringLiteral("files_generated"), fileCount},
                                  {QStringLiteral("total_rows"), totalRows},
                                  {QStringLiteral("skipped_brand"), brandSkips.totalSeen()},
                                  {QStringLiteral("skipped_no_template"), templateSkips.totalSeen()},
                                  {QStringLiteral("dry_run"), dryRun}}};
}

} // namespace zd
