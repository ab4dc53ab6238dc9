#pragma once

#include "listings/xlsx/XlsxCodec.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace zd {

// One unpacked workbook: its sheet index, the sheet parts' files, the shared-string table, and
// the whole-row edits queued until flush(). Lives inside XlsxCodec::modify().
class XlsxCodec::Workbook {
public:
    struct PendingReplace {
        qint64 startRow = 0;
        QList<Row> rows;
    };

    // Opens the package unpacked in `workDir`: xl/workbook.xml, xl/_rels/workbook.xml.rels and,
    // when present, xl/sharedStrings.xml. A sheet whose relationship is missing, or whose target
    // resolves outside the folder, stays in sheetNames() without a path. Throws file errors for
    // unreadable parts and CodecError::parseError for malformed ones.
    explicit Workbook(const QString &workDir);

    const QString &workDir() const { return workDir_; }
    // Sheet names in workbook order.
    const QStringList &sheetNames() const { return sheetNames_; }
    // Sheet name to the sheet part's file.
    const QMap<QString, QString> &sheetPaths() const { return sheetPaths_; }
    const QStringList &sharedStrings() const { return sharedStrings_; }
    const QMap<QString, QList<Row>> &pendingAppends() const { return pendingAppends_; }
    const QMap<QString, PendingReplace> &pendingReplaces() const { return pendingReplaces_; }

    // The cells of one row as stored (shared strings resolved, numbers as their text, formula
    // cells as their cached value); empty when the row does not exist. Throws
    // CodecError::missingFile for a sheet without a path, CodecError::parseError when the part is
    // malformed before the row ends. The part is parsed once, only as far as the rows read, and
    // its rows kept until setCell() or flush() changes it.
    RowText readRow(const QString &sheetName, qint64 rowNumber) const;

    // Queue rows after the sheet's highest row; accumulates. Unknown sheets are ignored.
    void appendRows(const QString &sheetName, const QList<Row> &rows);
    // Queue the replacement of every row from startRow on, dropping appends queued before it.
    void replaceDataRows(const QString &sheetName, qint64 startRow, const QList<Row> &rows);
    // Writes one cell into the sheet part at once; never fails (errors are dropped).
    void setCell(const QString &sheetName, qint64 row, int col, const CellValue &value);
    // Applies the queued replacements, then the queued appends, and empties the queues.
    void flush();

    // Writes one cell into the sheet part at `sheetPath` at once. Throws
    // CodecError::parseError("could not read sheet XML at <path>") and file errors.
    static void setCellInSheet(const QString &sheetPath, qint64 row, int col, const CellValue &value);

private:
    struct SheetRows;

    QString workDir_;
    QStringList sheetNames_;
    QMap<QString, QString> sheetPaths_;
    QStringList sharedStrings_;
    QMap<QString, QList<Row>> pendingAppends_;
    QMap<QString, PendingReplace> pendingReplaces_;
    mutable QHash<QString, std::shared_ptr<SheetRows>> rowCache_; // sheet name -> its rows as read
};

} // namespace zd
