#pragma once

#include "listings/xlsx/XlsxCodec.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace zd {

// Text surgery on a worksheet part: rows and cells are found by scanning the markup and
// spliced in or out, so everything the surgery does not name keeps its exact bytes. A row
// written self-closed (<row r="4"/>) is a row without cells.
class XlsxSheetXml {
public:
    using CellValue = XlsxCodec::CellValue;
    using Row = XlsxCodec::Row;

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
    // The rows numbered on from the highest, inserted before </sheetData>. Throws
    // CodecError::parseError("worksheet has no </sheetData>").
    static QString appendRows(const QString &xml, const QList<Row> &rows);
    // Every row numbered startRow or above removed, the rows numbered from startRow inserted
    // before </sheetData>, and a dimension A1:Xn moved to the new last row. Throws as appendRows.
    static QString replaceRows(const QString &xml, qint64 startRow, const QList<Row> &rows);
    // One cell replaced, inserted in column order or (empty value) removed; a missing row is
    // inserted in row order. The row's own attributes are dropped. Nothing when a new row is
    // needed and the sheet has no </sheetData>.
    static std::optional<QString> setCell(const QString &xml, qint64 row, int col, const CellValue &value);
};

} // namespace zd
