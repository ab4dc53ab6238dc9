#pragma once

#include "listings/xlsx/XlsxCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <map>
#include <optional>
#include <utility>

namespace zd {

// Text surgery on a worksheet part: rows and cells are found by scanning the markup and
// spliced in or out, so everything the surgery does not name keeps its exact bytes. A row
// written self-closed (<row r="4"/>) is a row without cells. The work is done on the part's
// UTF-8 bytes; the forms taking and giving QString convert around it.
//
// A sheet's <dimension ref="A1:Xn"> (or "A1") is kept covering what the surgery writes: after
// appended rows or set cells it reaches at least their last row and column (readers that trust
// it would otherwise miss the rows); after a replacement its last row is the new last row.
// A dimension not starting in row 1 is left alone.
class XlsxSheetXml {
public:
    using CellValue = XlsxCodec::CellValue;
    using Row = XlsxCodec::Row;
    // The cell edits of one sheet by row number, each row's (column, value) in the order made.
    using CellEdits = std::map<qint64, QList<std::pair<int, CellValue>>>;

    // Text escaped for element content: the five markup characters as entities; tab, line feed
    // and carriage return kept; other control characters dropped.
    static QString escapeContent(QStringView text);
    // A number as a cell value: integral values below 10^15 in integer form ("3", "-7", -0.0
    // as "0"), others in the shortest form that reads back exactly ("2.5", "0.6666666666666666").
    static QString formatNumber(double value);
    // <c r="B3" t="inlineStr"><is><t xml:space="preserve">text</t></is></c>, <c r="B3"><v>2.5</v></c>,
    // or nothing for an empty value.
    static QString cellXml(const QString &reference, const CellValue &value);
    // <row r="N"> with the cells in ascending column order, then </row>.
    static QString rowXml(qint64 rowNumber, const Row &row);

    // The largest row number of the sheet, 0 when it has none.
    static qint64 highestRowNumber(QStringView xml);
    static qint64 highestRowNumber(QByteArrayView xml);
    // The rows numbered on from the highest, inserted before </sheetData>. Throws
    // CodecError::parseError("worksheet has no </sheetData>").
    static QString appendRows(const QString &xml, const QList<Row> &rows);
    static QByteArray appendRows(QByteArrayView xml, const QList<Row> &rows);
    // Every row numbered startRow or above removed, the rows numbered from startRow inserted
    // before </sheetData>. Throws as appendRows.
    static QString replaceRows(const QString &xml, qint64 startRow, const QList<Row> &rows);
    static QByteArray replaceRows(QByteArrayView xml, qint64 startRow, const QList<Row> &rows);
    // One cell replaced, inserted in column order or (empty value) removed; a missing row is
    // inserted in row order. The row's own attributes are dropped. Nothing when a new row is
    // needed and the sheet has no </sheetData>.
    static std::optional<QString> setCell(const QString &xml, qint64 row, int col, const CellValue &value);
    // Many cell edits in one pass over the sheet, with the result of making them one after the
    // other as setCell does (an edit that needs a new row in a sheet without </sheetData> is
    // left out). Nothing when no edit could be made.
    static std::optional<QByteArray> setCells(QByteArrayView xml, const CellEdits &edits);
};

} // namespace zd
