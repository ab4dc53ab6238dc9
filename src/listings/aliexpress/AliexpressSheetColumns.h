#pragma once

#include <QLatin1String>
#include <QMap>
#include <QString>

#include <optional>
#include <span>
#include <utility>

namespace zd {

// Where one AliExpress category sheet keeps each field: 1-based worksheet column numbers. A
// number below 1 (the registry stores -1) means the sheet has no such column, and nothing is
// written there.
struct AliexpressSheetColumns {
    qint64 spuCode = -1;
    qint64 productName = -1;
    qint64 productImage1 = -1;
    qint64 productImage2 = -1;
    qint64 productImage3 = -1;
    qint64 productImage4 = -1;
    qint64 productImage5 = -1;
    qint64 productImage6 = -1;
    qint64 unit = -1;
    qint64 soldIn = -1;
    qint64 brandName = -1;
    qint64 origin = -1;
    qint64 highConcernedChemical = -1;
    qint64 descriptionText1 = -1;
    qint64 packageWeight = -1;
    qint64 packageLength = -1;
    qint64 packageWidth = -1;
    qint64 packageHeight = -1;
    qint64 dailyShippingTemplate = -1;
    qint64 serviceTemplate = -1;
    qint64 color = -1;
    qint64 size = -1;
    qint64 shipsFrom = -1;
    qint64 retailPrice = -1;
    qint64 cargoPrice = -1;
    qint64 stock = -1;
    qint64 isOriginalBox = -1;
    qint64 skuWeight = -1;
    qint64 skuLength = -1;
    qint64 skuWidth = -1;
    qint64 skuHeight = -1;
    qint64 logisticsAttr = -1;
    qint64 secondLogisticsAttr = -1;
    qint64 catIdCol = -1;
    // The category id written into catIdCol.
    std::optional<QString> catIdValue;
    // The sheet's attribute columns by the template's header text.
    QMap<QString, qint64> requiredProps;
    QMap<QString, qint64> optionalProps;
    // The sheet's name inside its template workbook, when it differs from the registry's name.
    std::optional<QString> actualSheetName;

    bool operator==(const AliexpressSheetColumns &) const = default;

    using Field = qint64 AliexpressSheetColumns::*;
    // The 34 column fields with their key in column-defs.json, in field order; the key of
    // catIdCol is "catId".
    static std::span<const std::pair<QLatin1String, Field>> columnFields();
};

} // namespace zd
