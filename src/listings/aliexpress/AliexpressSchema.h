#pragma once

#include "listings/aliexpress/AliexpressSheetColumns.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <shared_mutex>
#include <vector>

namespace zd {

// The registry of AliExpress category-sheet layouts: which column of which sheet holds which
// field, and which template workbook holds the sheet. Two sources:
//  - 26 built-in layouts of electronics sheets, registered at construction (never replaced);
//  - layouts read from column-defs.json (written by the template synchronisation), added by
//    loadClothingColumns() and forgotten by flushDynamicColumns().
// A sheet name is registered at most once: a loaded definition for a name already known is
// skipped, so the built-in layouts win and a sheet keeps its first loaded definition until a
// flush.
//
// Thread-safe: template synchronisation and cache invalidation reload the registry while a
// generator run reads it. One shared mutex guards the loaded layouts and the template map;
// every lookup returns a copy.
class AliexpressSchema {
public:
    struct LoadResult {
        qint64 loaded = 0;                 // definitions added
        qint64 skipped = 0;                // definitions for sheets already registered
        std::optional<QString> sourcePath; // the file read; none when no candidate was usable
        bool operator==(const LoadResult &) const = default;
    };

    // The lowest retail price, in yuan, that a row may carry.
    static constexpr double MIN_RETAIL_PRICE_CNY = 73.0;
    // The freight and service template names written into every row.
    static constexpr QStringView DEFAULT_FREIGHT_TEMPLATE = u"General Goods Shipping (Location: CN)";
    static constexpr QStringView DEFAULT_SERVICE_TEMPLATE = u"新手服务模板";

    // `resourceDirs`: the folders searched for the bundled "aliexpress-column-defs.json" (and,
    // by the generator, "aliexpress-templates"); empty means Paths::resourceDirs().
    explicit AliexpressSchema(QStringList resourceDirs = {});
    AliexpressSchema(const AliexpressSchema &) = delete;
    AliexpressSchema &operator=(const AliexpressSchema &) = delete;

    // The program's registry, created on first use.
    static AliexpressSchema &shared();

    // The built-in layout of the sheet, else its loaded one, else nothing.
    std::optional<AliexpressSheetColumns> columns(const QString &sheetName) const;
    // The template workbook's file name for a registered sheet.
    std::optional<QString> templateFile(const QString &sheetName) const;
    // Sheet name to template file name, for every registered sheet.
    QMap<QString, QString> templateFileForSheet() const;
    // The built-in names, then the loaded names, each group in name order.
    QStringList allSheetNames() const;

    // Reads the first usable column-defs.json among columnDefsCandidates() and registers the
    // definitions of sheets not yet known. A candidate is passed over when it is missing,
    // unreadable, not JSON, or not an object whose every member is an object; a definition
    // without a string "templateFile" or an object "colDef" of integers is dropped uncounted.
    // Never fails.
    LoadResult loadClothingColumns();
    // Forgets every loaded layout; the built-in ones stay.
    void flushDynamicColumns();

    // Where column-defs.json is looked for, in order: the application data folder's
    // aliexpress/column-defs.json, the bundled resource (when there is one), then
    // fresh-download/column-defs.json under ~/projects/zadodeduv/aliexpress/templates and
    // under ~/Documents/zadodeduv/aliexpress/templates. Follows HOME at each call.
    QStringList columnDefsCandidates() const;
    // The bundled "aliexpress-column-defs.json" in the resource folders; empty when none ships.
    QString bundledColumnDefsPath() const;
    // The application data folder's column-defs.json, the file the template synchronisation
    // writes.
    static QString appDataColumnDefsPath();
    // The definitions of one column-defs.json: nothing when the file is missing, unreadable, not
    // JSON, or not an object whose every member is an object (a candidate that is passed over).
    static std::optional<QJsonObject> readColumnDefs(const QString &path);
    // The resource folders this registry searches.
    QStringList resourceDirs() const;

    // The sheet's logistics attribute value: "内电" (built-in battery) or "普货" (general goods,
    // also for every sheet not in SHEET_LOGISTICS_TYPE).
    static QString logisticsType(const QString &sheetName);

    // Chinese attribute header -> English header (19 rows).
    static const QMap<QString, QString> &ZH_TO_EN_PROP();
    // Sheet name -> logistics attribute value (58 rows).
    static const QMap<QString, QString> &SHEET_LOGISTICS_TYPE();

    struct BuiltInSheet {
        QString name;
        QString templateFile;
        QString logisticsType;
        AliexpressSheetColumns columns;
    };
    // The 26 built-in layouts in registration order.
    static const std::vector<BuiltInSheet> &builtInSheets();

    // One layout from a column-defs.json definition: the fields of `colDef` by key (-1 when
    // missing); secondLogisticsAttr defaults to logisticsAttr + 1 when that is a column; a
    // missing colour column is taken from the first required header naming a colour ("颜色",
    // or "color" in any case). catIdValue stays empty.
    static AliexpressSheetColumns buildSheetColumns(const QMap<QString, qint64> &colDef,
                                                    const QMap<QString, qint64> &requiredProps,
                                                    const QMap<QString, qint64> &optionalProps,
                                                    const std::optional<QString> &sheetNameInXlsx);

private:
    QStringList resourceDirs_;
    // Immutable after construction: read without the lock.
    QMap<QString, AliexpressSheetColumns> hardcoded_;
    mutable std::shared_mutex mutex_;
    QMap<QString, AliexpressSheetColumns> dynamic_;
    QMap<QString, QString> templateFileForSheet_;
};

} // namespace zd
