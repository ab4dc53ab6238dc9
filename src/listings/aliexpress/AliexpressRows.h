#pragma once

#include "listings/aliexpress/AeExportProduct.h"
#include "listings/aliexpress/AliexpressSheetColumns.h"
#include "listings/xlsx/XlsxCodec.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace zd {

// The rows of the AliExpress category sheets: one row per distinct colour family (and size) of
// a product's SKUs, each cell placed at the sheet layout's column, plus the text rules the rows
// share (title, description). Pure functions of their arguments and the constant tables of
// AliexpressSchema, AliexpressColorHelpers and AliexpressAttributeDefaults: no store, no files,
// no state, no errors.
//
// A layout column below 1, or beyond the last worksheet column, is no column: nothing is
// written there. When two fields share a column, the later write wins (the order of buildRow).
class AliexpressRows {
public:
    AliexpressRows() = delete;

    using Row = XlsxCodec::Row;

    // The product's rows in SKU order: one row without SKU when it has no variant dimension or
    // no SKU; otherwise one row per SKU whose (colour family, size) key no earlier SKU had.
    static QList<Row> buildRowsForProduct(const AeExportProduct &prod, const QString &sheetName,
                                          const AliexpressSheetColumns &cols);

    // One row: product cells, the SKU's images, colour (when `colorEn` is given, even empty),
    // size (when `sizeRaw` is not empty), price and stock (999 without a SKU).
    static Row buildRow(const AeExportProduct &prod, const QString &sheetName, const AliexpressSheetColumns &cols,
                        const AeSku *sku, const std::optional<QString> &colorEn, const QString &sizeRaw,
                        const AeVariantDim *colorDim);

    // The product name for the sheet: cut to 128 bytes; a mostly non-ASCII title becomes a
    // generic one named after the sheet; a title of fewer than 3 words or at most 14 characters
    // gets " - Fashionable Accessory" (and is cut to 128 bytes again).
    static QString cleanTitle(const QString &title, const QString &sheetName);

    // The title, an empty line, and, when there are specifications, "Specifications:" with one
    // "- name: value" line for each one whose name and value are both non-empty.
    static QString generateDescription(const QString &title, const std::vector<AeSpec> &specs);

    // Yuan: the SKU's price when above 0, else the product's, times 2.5; without either, the
    // dollar price times 7.2; rounded up to the cent (binary noise below a millionth of a cent
    // adds nothing); never below MIN_RETAIL_PRICE_CNY.
    static double retailPrice(const AeExportProduct &prod, const AeSku *sku);
};

} // namespace zd
