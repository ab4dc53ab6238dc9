/*
 * Builds the cells of AliExpress sheet rows for one product. productCells works out, once per
 * product, what every row shares: the title, description, gallery, attribute cells and logistics
 * type. writeRow adds each row's SKU images, colour, size, price and stock, placing every cell
 * through RowWriter at the layout's column. buildRowsForProduct picks the first colour-like and
 * first size-like variant dimension, reads each SKU's value under them and writes a row only for a
 * (colour family, size) key not seen before. buildRow takes the same path for a single row but
 * works out the shared cells again on each call.
 */
#include "listings/aliexpress/AliexpressRows.h"

#include "core/text/Text.h"
#include "listings/aliexpress/AliexpressAttributeDefaults.h"
#include "listings/aliexpress/AliexpressColorHelpers.h"
#include "listings/aliexpress/AliexpressSchema.h"
#include "listings/common/Utf8Cut.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace zd {

namespace {

using CellValue = XlsxCodec::CellValue;

// Byte limit for the product name, handed to truncateGraphemesToBytes so a cut never splits a
// grapheme.
constexpr qsizetype kTitleBytes = 128;
// The last column a worksheet has (XFD).
constexpr qint64 kLastColumn = 16384;
// Header that productCells skips in both property maps; the origin has its own column, which
// writeRow fills with "Mainland China".
const QString kPlaceOfOrigin = QStringLiteral("Place Of Origin");

// Collects one row's cells keyed by column. A write to a column outside 1..kLastColumn is dropped,
// which is how a layout's -1 for "no column" falls away. A second write to the same column
// replaces the first.
class RowWriter {
public:
    void put(qint64 column, CellValue value)
    {
        if (column >= 1 && column <= kLastColumn)
            row_.insert(int(column), std::move(value));
    }
    void text(qint64 column, const QString &value) { put(column, CellValue::string(value)); }
    void number(qint64 column, double value) { put(column, CellValue::number(value)); }
    // Moves the cells out, leaving the writer empty; one writer serves one row.
    AliexpressRows::Row take() { return std::move(row_); }

private:
    AliexpressRows::Row row_;
};

// A dimension counts as colour when its English name contains "color" in any case, or when its
// Chinese name contains one of the checked strings. A dimension can pass both this test and
// isSizeDim.
bool isColorDim(const AeVariantDim &dim)
{
    return text::lower(dim.nameEn.value_or(QString())).contains(QLatin1String("color")) ||
           dim.nameZh.contains(QStringLiteral("颜色")) || dim.nameZh.contains(QStringLiteral("色"));
}

// Same test for size, with "size" and three Chinese strings. When one dimension passes both tests,
// it serves as both the colour and the size dimension.
bool isSizeDim(const AeVariantDim &dim)
{
    return text::lower(dim.nameEn.value_or(QString())).contains(QLatin1String("size")) ||
           dim.nameZh.contains(QStringLiteral("尺码")) || dim.nameZh.contains(QStringLiteral("尺寸")) ||
           dim.nameZh.contains(QStringLiteral("码"));
}

// Returns the first match in variantStructure order, or null; later matching dimensions are
// ignored.
const AeVariantDim *firstDim(const std::vector<AeVariantDim> &dims, bool (*matches)(const AeVariantDim &))
{
    for (const AeVariantDim &dim : dims)
        if (matches(dim))
            return &dim;
    return nullptr;
}

// The first value of the dimension with this Chinese name.
const AeVariantValue *valueNamed(const AeVariantDim &dim, const QString &nameZh)
{
    for (const AeVariantValue &value : dim.values)
        if (value.nameZh == nameZh)
            return &value;
    return nullptr;
}

// The SKU's value under the dimension (empty when it has none), in English when the
// dimension's first value of that name has an English name.
QString skuValue(const AeSku &sku, const AeVariantDim &dim)
{
    // vvJson maps the dimension's Chinese name to the SKU's Chinese value. A missing key gives an
    // empty zh, which then matches only a value whose Chinese name is also empty.
    const QString zh = sku.vvJson.value(dim.nameZh);
    const AeVariantValue *value = valueNamed(dim, zh);
    // A present nameEn is used even when it is empty; without a matching value or an English name,
    // the Chinese text is returned as it is.
    return value && value->nameEn ? *value->nameEn : zh;
}

// The picture of the SKU's colour value when it has one, else the SKU's own.
QString skuImage(const AeSku *sku, const AeVariantDim *colorDim)
{
    if (!sku)
        return QString();
    if (colorDim) {
        const auto zh = sku->vvJson.constFind(colorDim->nameZh);
        if (zh != sku->vvJson.constEnd()) {
            const AeVariantValue *value = valueNamed(*colorDim, *zh);
            // A value whose imageUrl is empty falls back to the SKU's own picture, just like a
            // value with no imageUrl at all.
            if (value && value->imageUrl && !value->imageUrl->isEmpty())
                return *value->imageUrl;
        }
    }
    return sku->imageUrl.value_or(QString());
}

// Fills at most six image columns: the SKU's picture first, then the gallery in order, skipping
// the gallery entry equal to it. Example: own B, gallery A, B, C gives image columns 1 to 3 = B,
// A, C.
void writeImages(RowWriter &row, const AliexpressSheetColumns &cols, const std::vector<AeImage> &gallery,
                 const AeSku *sku, const AeVariantDim *colorDim)
{
    const qint64 imageColumns[] = {cols.productImage1, cols.productImage2, cols.productImage3,
                                   cols.productImage4, cols.productImage5, cols.productImage6};
    const QString own = skuImage(sku, colorDim);
    size_t slot = 0;
    if (!own.isEmpty())
        row.text(imageColumns[slot++], own);
    for (const AeImage &image : gallery) {
        // Once all six slots are used, the remaining gallery images are dropped.
        if (slot == std::size(imageColumns))
            break;
        if (!own.isEmpty() && image.imageUrl == own)
            continue;
        row.text(imageColumns[slot++], image.imageUrl);
    }
}

// What every row of one product shares, worked out once per product.
struct ProductCells {
    QString title;
    QString description;
    std::vector<AeImage> gallery;
    std::vector<std::pair<qint64, QString>> attributes; // (column, value), in writing order
    QString logistics;
};

// Required headers found in ZH_TO_EN_PROP are translated before the lookup; others pass through as
// they are. Optional headers are looked up untranslated. An empty value adds no cell.
ProductCells productCells(const AeExportProduct &prod, const QString &sheetName, const AliexpressSheetColumns &cols)
{
    ProductCells cells;
    cells.title = AliexpressRows::cleanTitle(prod.titleEn, sheetName);
    cells.description = AliexpressRows::generateDescription(cells.title, prod.specsEn);
    cells.gallery = galleryImages(prod.images);
    const AliexpressAttributeDefaults::HeaderValues specValues =
        AliexpressAttributeDefaults::mapSpecsToAttributes(prod.specsEn, sheetName);
    // QMap iterates in key order, so attribute cells come in header order, not column order.
    for (auto it = cols.requiredProps.begin(); it != cols.requiredProps.end(); ++it) {
        if (it.key() == kPlaceOfOrigin)
            continue;
        const QString header = AliexpressSchema::ZH_TO_EN_PROP().value(it.key(), it.key());
        const QString value = AliexpressAttributeDefaults::getAttributeValue(header, sheetName, specValues);
        if (!value.isEmpty())
            cells.attributes.emplace_back(it.value(), value);
    }
    for (auto it = cols.optionalProps.begin(); it != cols.optionalProps.end(); ++it) {
        if (it.key() == kPlaceOfOrigin)
            continue;
        const QString value = AliexpressAttributeDefaults::getOptionalAttributeValue(it.key(), sheetName, specValues);
        if (!value.isEmpty())
            cells.attributes.emplace_back(it.value(), value);
    }
    cells.logistics = AliexpressSchema::logisticsType(sheetName);
    return cells;
}

// The static strings are built on the first call and reused by every later row. Package and SKU
// sizes and weights are the same fixed numbers on every row.
AliexpressRows::Row writeRow(const AeExportProduct &prod, const QString &sheetName, const AliexpressSheetColumns &cols,
                             const ProductCells &shared, const AeSku *sku, const std::optional<QString> &colorEn,
                             const QString &sizeRaw, const AeVariantDim *colorDim)
{
    static const QString piece = QStringLiteral("Piece");
    static const QString soldIn = QStringLiteral("按最小计量单位出售");
    static const QString generic = QStringLiteral("Generic");
    static const QString mainland = QStringLiteral("Mainland China");
    static const QString noChemical = QStringLiteral("None of the above(None of the above)");
    static const QString freight = AliexpressSchema::DEFAULT_FREIGHT_TEMPLATE.toString();
    static const QString service = AliexpressSchema::DEFAULT_SERVICE_TEMPLATE.toString();
    static const QString no = QStringLiteral("否");

    RowWriter row;
    row.text(cols.spuCode, prod.id1688);
    if (cols.catIdValue)
        row.text(cols.catIdCol, *cols.catIdValue);
    row.text(cols.productName, shared.title);
    writeImages(row, cols, shared.gallery, sku, colorDim);

    row.text(cols.unit, piece);
    row.text(cols.soldIn, soldIn);
    row.text(cols.brandName, generic);
    row.text(cols.origin, mainland);
    row.text(cols.highConcernedChemical, noChemical);
    row.text(cols.descriptionText1, shared.description);

    row.number(cols.packageWeight, 0.3);
    row.number(cols.packageLength, 20);
    row.number(cols.packageWidth, 15);
    row.number(cols.packageHeight, 8);
    row.text(cols.dailyShippingTemplate, freight);
    row.text(cols.serviceTemplate, service);
    for (const auto &[column, value] : shared.attributes)
        row.text(column, value);

    // A given but empty colour still gets a cell, since findClosestColorFamily turns it into the
    // MULTI family.
    if (colorEn)
        row.text(cols.color, AliexpressColorHelpers::findClosestColorFamily(colorEn, sheetName));
    if (!sizeRaw.isEmpty())
        row.text(cols.size, AliexpressColorHelpers::mapToAESize(sizeRaw, sheetName));

    const double price = AliexpressRows::retailPrice(prod, sku);
    row.number(cols.retailPrice, price);
    row.number(cols.cargoPrice, price);
    // A row without a SKU claims a stock of 999.
    row.number(cols.stock, double(sku ? sku->stock : 999));
    row.text(cols.isOriginalBox, no);
    row.number(cols.skuWeight, 0.3);
    row.number(cols.skuLength, 20);
    row.number(cols.skuWidth, 15);
    row.number(cols.skuHeight, 8);
    row.text(cols.logisticsAttr, shared.logistics);
    // Writes an empty text cell whenever the layout gives a second logistics column.
    row.text(cols.secondLogisticsAttr, QString());
    return row.take();
}

} // namespace

QList<AliexpressRows::Row> AliexpressRows::buildRowsForProduct(const AeExportProduct &prod, const QString &sheetName,
                                                               const AliexpressSheetColumns &cols)
{
    const ProductCells shared = productCells(prod, sheetName, cols);
    // Without variant dimensions or SKUs, a single row is written with no SKU, colour or size,
    // priced from the product alone.
    if (prod.variantStructure.empty() || prod.skus.empty())
        return {writeRow(prod, sheetName, cols, shared, nullptr, std::nullopt, QString(), nullptr)};

    const AeVariantDim *colorDim = firstDim(prod.variantStructure, isColorDim);
    const AeVariantDim *sizeDim = firstDim(prod.variantStructure, isSizeDim);
    // Sizes count only when the layout has a size column. Built-in layouts set size to -1, so on
    // them the key is the colour family alone.
    const bool sizes = sizeDim && cols.size >= 1;

    QList<Row> rows;
    QSet<QString> seen;
    for (const AeSku &sku : prod.skus) {
        // Without a colour dimension, color is nullopt, every key starts with the MULTI family and
        // no colour cell is written.
        const std::optional<QString> color = colorDim ? std::optional(skuValue(sku, *colorDim)) : std::nullopt;
        const QString size = sizes ? skuValue(sku, *sizeDim) : QString();
        // Example key "Black__M": a later SKU whose colour text falls in the same family and whose
        // size is also "M" is skipped, so its own price, stock and picture never reach the sheet.
        QString key = AliexpressColorHelpers::findClosestColorFamily(color, sheetName);
        if (sizes)
            key += QStringLiteral("__") + size;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        rows.append(writeRow(prod, sheetName, cols, shared, &sku, color, size, colorDim));
    }
    return rows;
}

AliexpressRows::Row AliexpressRows::buildRow(const AeExportProduct &prod, const QString &sheetName,
                                             const AliexpressSheetColumns &cols, const AeSku *sku,
                                             const std::optional<QString> &colorEn, const QString &sizeRaw,
                                             const AeVariantDim *colorDim)
{
    return writeRow(prod, sheetName, cols, productCells(prod, sheetName, cols), sku, colorEn, sizeRaw, colorDim);
}

// Example: SKU price 0 and product price 12.34 give 30.85. With both at 0 and a dollar price of
// 10, the result is 72. A zero, negative or non-finite result falls to the minimum.
double AliexpressRows::retailPrice(const AeExportProduct &prod, const AeSku *sku)
{
    const double base = sku && sku->priceCny > 0 ? sku->priceCny : prod.priceCny;
    const double price = base > 0 ? base * 2.5 : prod.priceUsd * 7.2;
    // The product of a decimal price and 2.5 or 7.2 is rarely exact in binary (30.16 x 2.5 x
    // 100 gives 7540.000000000001): a millionth of a cent is forgiven before rounding up.
    const double cents = std::ceil(price * 100 - 1e-6) / 100;
    // A NaN or infinite price fails isfinite and is replaced by the minimum rather than written.
    if (!std::isfinite(cents) || cents < AliexpressSchema::MIN_RETAIL_PRICE_CNY)
        return AliexpressSchema::MIN_RETAIL_PRICE_CNY;
    return cents;
}

// Example for the generic title: sheet "PowerBank" becomes "Power Bank" through the capital regex
// and the trim, giving "Fashion Power Bank Accessory - Stylish Design for Daily Wear".
QString AliexpressRows::cleanTitle(const QString &title, const QString &sheetName)
{
    static const QRegularExpression capital(QStringLiteral("([A-Z])"));
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);

    QString t = truncateGraphemesToBytes(title, kTitleBytes);
    if (!t.isEmpty()) {
        qsizetype nonAscii = 0;
        for (const char32_t scalar : t.toUcs4())
            if (scalar > 127)
                ++nonAscii;
        // The ratio is non-ASCII code points over graphemes of the already cut title. t is
        // non-empty here, so the divisor is at least 1.
        if (double(nonAscii) / double(text::graphemeCount(t)) > 0.3) {
            const QString name = text::trimSpacesAndTabs(QString(sheetName).replace(capital, QStringLiteral(" \\1")));
            t = truncateGraphemesToBytes(QStringLiteral("Fashion ") + name +
                                             QStringLiteral(" Accessory - Stylish Design for Daily Wear"),
                                         kTitleBytes);
        }
    }
    const QString trimmed = text::trimSpacesAndTabs(t);
    // Words are counted on Unicode whitespace, length on the trimmed graphemes. A passing title is
    // returned untrimmed. Example: "USB Cable" has 2 words and becomes "USB Cable - Fashionable
    // Accessory".
    if (t.split(whitespace, Qt::SkipEmptyParts).size() >= 3 && text::graphemeCount(trimmed) > 14)
        return t;
    return truncateGraphemesToBytes(trimmed + QStringLiteral(" - Fashionable Accessory"), kTitleBytes);
}

QString AliexpressRows::generateDescription(const QString &title, const std::vector<AeSpec> &specs)
{
    // With no specifications, the joined text is the title followed by a single newline.
    QStringList lines{title, QString()};
    // If every specification has an empty name or value, the "Specifications:" line still appears,
    // with nothing under it.
    if (!specs.empty()) {
        lines.append(QStringLiteral("Specifications:"));
        for (const AeSpec &spec : specs)
            if (!spec.name.isEmpty() && !spec.value.isEmpty())
                lines.append(QStringLiteral("- ") + spec.name + QStringLiteral(": ") + spec.value);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace zd
