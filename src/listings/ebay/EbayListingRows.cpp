/*
 * Turns one loaded product into its rows of the eBay bulk CSV. productRows cleans the title once
 * and works out the price, the SKU and the HTML description. It then chooses between a single row
 * and a parent row followed by child rows. Every row starts from sharedCells, and fillRow adds the
 * cells that differ between rows. For child rows, one RelationBuilder per product turns each SKU's
 * variant values into a relationship cell, caching the kind of each dimension and the listed form
 * of each value across all of that product's SKUs. Column positions are looked up once, in Cols.
 */
#include "listings/ebay/EbayListingRows.h"

#include "core/json/Json.h"
#include "core/text/Text.h"
#include "listings/common/ListingAttributes.h"
#include "listings/common/Utf8Cut.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

using SpecRow = EbayListingRows::SpecRow;
using ExportImage = EbayListingRows::ExportImage;

// Malformed text gives a null document, which is not an object, so parseVariantValuesJSON returns
// no values for it.
QJsonDocument readJson(const QString &text)
{
    return json::tryParse(text.toUtf8()).value_or(QJsonDocument());
}

// The patterns run before trimming, so whitespace left at either end by a removed pattern is
// trimmed too.
QString cleanedText(const QString &text)
{
    return applyEbayTitlePatterns(text).trimmed();
}

// Column positions used on every row, looked up once.
struct Cols {
    // The initialiser in get() is positional, so its headers must stay in the same order as these
    // fields; a column added to one list must be added at the same place in the other.
    int action, customLabel, category, title, relationship, relationshipDetails, conditionId, brand, style, size, color,
        department, pattern, material, countryOfOrigin, mpn, type, picUrl, galleryType, description, format, duration,
        startPrice, quantity, location, country, dispatchTimeMax, shippingProfile, returnProfile, paymentProfile;

    static const Cols &get()
    {
        // A function-local static is initialised once, on first use, and C++ makes that
        // initialisation thread-safe.
        static const Cols cols{
            colIdx(QStringLiteral("*Action(SiteID=US|Country=US|Currency=USD|Version=1193|CC=UTF-8)")),
            colIdx(QStringLiteral("CustomLabel")),
            colIdx(QStringLiteral("*Category")),
            colIdx(QStringLiteral("*Title")),
            colIdx(QStringLiteral("Relationship")),
            colIdx(QStringLiteral("RelationshipDetails")),
            colIdx(QStringLiteral("*ConditionID")),
            colIdx(QStringLiteral("*C:Brand")),
            colIdx(QStringLiteral("*C:Style")),
            colIdx(QStringLiteral("*C:Size")),
            colIdx(QStringLiteral("*C:Color")),
            colIdx(QStringLiteral("*C:Department")),
            colIdx(QStringLiteral("C:Pattern")),
            colIdx(QStringLiteral("C:Material")),
            colIdx(QStringLiteral("C:Country of Origin")),
            colIdx(QStringLiteral("C:MPN")),
            colIdx(QStringLiteral("*C:Type")),
            colIdx(QStringLiteral("PicURL")),
            colIdx(QStringLiteral("GalleryType")),
            colIdx(QStringLiteral("*Description")),
            colIdx(QStringLiteral("*Format")),
            colIdx(QStringLiteral("*Duration")),
            colIdx(QStringLiteral("*StartPrice")),
            colIdx(QStringLiteral("*Quantity")),
            colIdx(QStringLiteral("*Location")),
            colIdx(QStringLiteral("Country")),
            colIdx(QStringLiteral("*DispatchTimeMax")),
            colIdx(QStringLiteral("ShippingProfileName")),
            colIdx(QStringLiteral("ReturnProfileName")),
            colIdx(QStringLiteral("PaymentProfileName")),
        };
        return cols;
    }
};

// "Color=a;b|Size=c;d", each part only for a non-empty list.
QString parentRelationDetails(const QStringList &colors, const QStringList &sizes)
{
    // For colours Red, Blue and sizes M this gives "Color=Red;Blue|Size=M"; with both lists empty
    // it gives an empty string.
    QStringList parts;
    if (!colors.isEmpty())
        parts.append(QStringLiteral("Color=") + colors.join(QLatin1Char(';')));
    if (!sizes.isEmpty())
        parts.append(QStringLiteral("Size=") + sizes.join(QLatin1Char(';')));
    return parts.join(QLatin1Char('|'));
}

// Variation listings leave the varying attributes to the relationship cells.
void clearVaryingCells(EbayRow &row, const EbayCategoryInfo &catInfo)
{
    // Only the dimensions the category lets vary are cleared; the others keep the "Multicolor" or
    // "One Size" default from sharedCells.
    const Cols &c = Cols::get();
    if (catInfo.variationDimensions.contains(QStringLiteral("Color")))
        row[c.color].clear();
    if (catInfo.variationDimensions.contains(QStringLiteral("Size")))
        row[c.size].clear();
}

} // namespace

EbayListingRows::VariantValues EbayListingRows::parseVariantValuesJSON(const QString &json)
{
    VariantValues values;
    // The plain-text form is tried first; when it reads, the values come in the QMap's key order
    // and JSON is not tried.
    if (const std::optional<QMap<QString, QString>> plain = plainTextMap(json)) {
        values.reserve(std::size_t(plain->size()));
        for (auto it = plain->constBegin(); it != plain->constEnd(); ++it)
            values.emplace_back(it.key(), it.value());
        return values;
    }
    // JSON that is an array, a scalar or malformed yields no values, so the SKU gets an empty
    // relationship cell and is dropped by buildChildRows.
    const QJsonDocument doc = readJson(json);
    if (!doc.isObject())
        return values;
    const QJsonObject object = doc.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        values.emplace_back(it.key(), json::valueText(it.value()));
    return values;
}

std::vector<ExportImage> EbayListingRows::galleryList(const std::vector<ExportImage> &images)
{
    std::vector<ExportImage> gallery = galleryImages(images);
    moveCleanImageFirst(gallery);
    return gallery;
}

QString EbayListingRows::rowTitle(const QString &titleEn)
{
    // This is the same path productRows takes for its title cell.
    return truncateToBytes(cleanedText(titleEn), kTitleBytes);
}

double EbayListingRows::price(double yuanPrice, double priceUsd)
{
    // 999 cents is the 9.99 floor, kept when neither price is above 0.
    double cents = 999;
    if (yuanPrice > 0 || priceUsd > 0) {
        // A positive yuan price wins even when a dollar price is also given. Yuan 50 gives 150 ÷
        // 7.2 = 20.833…; yuan 1 gives 0.4166…, which is raised to 9.99; dollars 2 give 6, which is
        // also raised to 9.99.
        const double value = yuanPrice > 0 ? yuanPrice * 3.0 / 7.2 : priceUsd * 3.0;
        cents = std::max(value, 9.99) * 100;
    }
    // Rounding is done on cents, so 2083.33 becomes 2083 and the result is 20.83.
    return std::round(cents) / 100; // std::round: halves away from zero
}

QString EbayListingRows::priceText(double price)
{
    return text::formatDouble(price);
}

QString EbayListingRows::skuText(const QString &id1688)
{
    // Child rows add "-" and the SKU id to this, e.g. "1688-123-45".
    return QStringLiteral("1688-") + id1688;
}

namespace {

// buildDescription with the title already through cleanedText.
QString descriptionHtml(const QString &cleanedTitle, const std::vector<SpecRow> &specs)
{
    // The caller has already applied the title patterns; only HTML escaping happens here.
    QString html = QStringLiteral("<h2>") + cleanedTitle.toHtmlEscaped() + QStringLiteral("</h2>");

    // Names are compared lower-cased, so "Brand" and "BRAND" are both left out; a spec with an
    // empty name or value never qualifies.
    auto qualifies = [](const SpecRow &spec) {
        if (spec.name.isEmpty() || spec.value.isEmpty())
            return false;
        const QString name = text::lower(spec.name);
        return name != QLatin1String("brand") && name != QLatin1String("product category") &&
               name != QLatin1String("product catalog");
    };
    // The heading is written only when some spec qualifies on its raw texts; the cleaned texts are
    // tested again below, and a spec that cleans to empty is dropped there.
    if (std::any_of(specs.begin(), specs.end(), qualifies)) {
        html += QStringLiteral("<h3>Specifications</h3><ul>");
        for (const SpecRow &spec : specs) {
            if (!qualifies(spec))
                continue;
            const QString name = cleanedText(spec.name);
            const QString value = cleanedText(spec.value);
            if (!name.isEmpty() && !value.isEmpty())
                html += QStringLiteral("<li><strong>") + name.toHtmlEscaped() + QStringLiteral("</strong>: ") +
                        value.toHtmlEscaped() + QStringLiteral("</li>");
        }
        html += QStringLiteral("</ul>");
    }

    // The notes section is written for every description, whatever the specs are.
    html += QStringLiteral("<h3>Notes</h3><ul>"
                           "<li>Brand new, high quality</li>"
                           "<li>Ships from China via economy international shipping</li>"
                           "<li>Estimated delivery: 15-30 business days</li>"
                           "<li>30-day return policy</li>"
                           "</ul>");
    return html;
}

} // namespace

QString EbayListingRows::buildDescription(const QString &title, const std::vector<SpecRow> &specs)
{
    // productRows calls descriptionHtml directly, because its title is already cleaned and must
    // not go through the patterns twice.
    return descriptionHtml(cleanedText(title), specs);
}

EbayListingRows::VariantMap EbayListingRows::buildVariantMap(const ExportProduct &product)
{
    VariantMap map;
    // Each dimension's value table is stored under the Chinese name and, when present, also under
    // the English name, so SKU values keyed by either name resolve. A later dimension with the
    // same name replaces an earlier one.
    for (const VariantDimension &dimension : product.variantStructure) {
        QHash<QString, QString> values;
        for (const VariantValueRow &value : dimension.values) {
            // An English name that is missing or blank after trimming falls back to the Chinese
            // value name.
            const QString english = value.valueNameEn ? value.valueNameEn->trimmed() : QString();
            values.insert(value.valueNameZh, english.isEmpty() ? value.valueNameZh : english);
        }
        map.insert(dimension.variantNameZh, values);
        if (dimension.variantNameEn)
            map.insert(*dimension.variantNameEn, values);
    }
    return map;
}

namespace {

// The relationship cell of a SKU, with the colour and size values it names.
struct Relation {
    QString cell;
    std::optional<QString> color, size;
};

// What the SKUs of one product share while their relationship cells are built: the kind of
// each dimension name and the listed form of each value, each worked out once.
class RelationBuilder {
public:
    // The test for "size" ignores case. Colour is never checked against the allowed dimensions.
    RelationBuilder(const EbayListingRows::VariantMap &variantMap, const QStringList &allowedDimensions)
        : variantMap_(variantMap),
          sizeAllowed_(std::any_of(allowedDimensions.begin(), allowedDimensions.end(),
                                   [](const QString &d) { return text::lower(d) == QLatin1String("size"); }))
    {
    }

    Relation build(const EbayListingRows::VariantValues &variantValues)
    {
        // For each kind, the first usable value in the SKU's order wins.
        std::optional<QString> color, size, fallback;
        for (const auto &[dimension, valueName] : variantValues) {
            const QString &value = listed(dimension, valueName);
            // Values that list as empty or as "Other" are skipped, so they never fill colour, size
            // or fallback.
            if (value.isEmpty() || value == QLatin1String("Other"))
                continue;
            switch (kind(dimension)) {
            case Kind::Size:
                if (sizeAllowed_ && !size)
                    size = value;
                break;
            case Kind::Color:
                if (!color)
                    color = value;
                break;
            case Kind::Other:
                if (!fallback)
                    fallback = value;
                break;
            }
        }
        Relation relation;
        // The colour falls back to the first value of a dimension that is neither a size nor a
        // colour key. With size allowed, {Style: Slim, Size: M} gives "Color=Slim|Size=M". A size
        // value whose size is not allowed is dropped and is never used as the fallback.
        relation.color = color ? color : fallback;
        relation.size = size;
        // A SKU with only a size gives "Size=M" with no leading bar.
        if (relation.color)
            relation.cell = QStringLiteral("Color=") + *relation.color;
        if (relation.size)
            relation.cell +=
                (relation.cell.isEmpty() ? QStringLiteral("Size=") : QStringLiteral("|Size=")) + *relation.size;
        return relation;
    }

private:
    enum class Kind { Size, Color, Other };

    // Classification is cached per dimension name, so isEbaySizeKey and isEbayColorKey run once
    // per name for all SKUs of the product.
    Kind kind(const QString &dimension)
    {
        auto it = kinds_.constFind(dimension);
        if (it == kinds_.constEnd())
            it = kinds_.insert(dimension, isEbaySizeKey(dimension)    ? Kind::Size
                                          : isEbayColorKey(dimension) ? Kind::Color
                                                                      : Kind::Other);
        return it.value();
    }

    // The value's English name where the product's dimensions give one, cleaned for listing.
    const QString &listed(const QString &dimension, const QString &valueName)
    {
        // operator[] creates the inner hash on first use. The returned reference points into that
        // hash and may dangle after a later insert, so build copies the value before the next
        // call.
        QHash<QString, QString> &values = listed_[dimension];
        auto it = values.constFind(valueName);
        if (it == values.constEnd()) {
            QString name = valueName;
            // The name is resolved through the variant map under either the Chinese or the English
            // dimension name; a value that is not found keeps its raw name before cleaning.
            if (const auto dim = variantMap_.constFind(dimension); dim != variantMap_.constEnd())
                if (const auto v = dim->constFind(valueName); v != dim->constEnd())
                    name = v.value();
            it = values.insert(valueName, cleanEbayVariantValue(name));
        }
        return it.value();
    }

    const EbayListingRows::VariantMap &variantMap_;
    const bool sizeAllowed_;
    QHash<QString, Kind> kinds_;
    QHash<QString, QHash<QString, QString>> listed_;
};

} // namespace

QString EbayListingRows::buildRelationDetails(const VariantValues &variantValues, const VariantMap &variantMap,
                                              const QStringList &allowedDimensions)
{
    // A fresh builder is made per call, so nothing is cached between calls; buildChildRows keeps
    // one builder for all SKUs of a product.
    return RelationBuilder(variantMap, allowedDimensions).build(variantValues).cell;
}

QHash<QString, QString> EbayListingRows::parseRelationDetails(const QString &cell)
{
    QHash<QString, QString> values;
    // "Color=Red|Size=M" gives {Color: Red, Size: M}. Pieces without '=' are dropped, a value is
    // split at its first '=', and a repeated key keeps its last value. "Color=A|B" gives only
    // {Color: A}.
    for (const QString &piece : cell.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        values.insert(piece.left(eq), piece.mid(eq + 1));
    }
    return values;
}

namespace {

// The cells every row of a product shares: the fixed cells, the category's item specifics, the
// material and pattern from the attributes, the business policies and the defaults. The cells
// that differ between a product's rows (SKU, description, price, quantity, pictures) are left
// to fillRow.
EbayRow sharedCells(const EbayListingRows::ExportProduct &product, const EbayCategoryInfo &catInfo,
                    const QString &title)
{
    // The order of steps matters: the category's values (2 and 3) come before the attributes (4),
    // so a category Material wins. The defaults (9) come last, so they fill only cells the earlier
    // steps left empty.
    const Cols &c = Cols::get();
    EbayRow row;

    // 1. Fixed and given cells.
    row[c.action] = QStringLiteral("Add");
    row[c.category] = QString::number(catInfo.ebayCategoryId);
    row[c.title] = title;
    row[c.conditionId] = QString::number(catInfo.conditionId);
    row[c.format] = QStringLiteral("FixedPrice");
    row[c.duration] = QStringLiteral("GTC");
    row[c.location] = QStringLiteral("Shenzhen, Guangdong");
    row[c.country] = QStringLiteral("CN");
    row[c.dispatchTimeMax] = QStringLiteral("3");
    row[c.brand] = QStringLiteral("Unbranded");
    row[c.mpn] = QStringLiteral("Does Not Apply");
    row[c.countryOfOrigin] = QStringLiteral("China");

    // 2. Department, type, style, material from the category.
    row[c.department] = catInfo.specific(QStringLiteral("Department")).value_or(QStringLiteral("Unisex"));
    if (const auto type = catInfo.specific(QStringLiteral("Type")))
        row[c.type] = *type;
    if (const auto style = catInfo.specific(QStringLiteral("Style")))
        row[c.style] = *style;
    if (const auto material = catInfo.specific(QStringLiteral("Material")))
        row[c.material] = *material;

    // 3. Every other item specific that has a column of its own.
    static const QStringList handled{QStringLiteral("Department"), QStringLiteral("Type"), QStringLiteral("Style"),
                                     QStringLiteral("Material"), QStringLiteral("Country/Region of Manufacture")};
    // A specific is written only when "C:" plus its name is a header. A category Brand or MPN
    // therefore overwrites the fixed value from step 1.
    const auto &index = EBAY_COL_IDX();
    for (const auto &[name, value] : catInfo.itemSpecifics) {
        if (handled.contains(name) || value.isEmpty())
            continue;
        if (const auto it = index.constFind(QStringLiteral("C:") + name); it != index.constEnd())
            row[it.value()] = value;
    }

    // 4. Material and pattern from the first fitting attribute.
    for (const EbayListingRows::SpecRow &spec : product.specificationsEn) {
        // Names are matched lower-cased and by substring, so "Fabric Type" fills Material. The
        // first fitting attribute wins, and the value is cut to 65 characters.
        const QString name = text::lower(spec.name);
        if (row[c.material].isEmpty() &&
            (name.contains(QLatin1String("material")) || name.contains(QLatin1String("fabric"))))
            row[c.material] = text::graphemePrefix(spec.value, EbayListingRows::kSpecCellCharacters);
        if (row[c.pattern].isEmpty() && name.contains(QLatin1String("pattern")))
            row[c.pattern] = text::graphemePrefix(spec.value, EbayListingRows::kSpecCellCharacters);
    }

    // 5. Business policies.
    row[c.shippingProfile] = QStringLiteral("SpeedPAK Free Shipping");
    row[c.returnProfile] = QStringLiteral("Returns Accepted");
    row[c.paymentProfile] = QStringLiteral("eBay Managed Payments");

    // 9. Defaults (no cell of a row's own is one of these).
    if (row[c.color].isEmpty())
        row[c.color] = QStringLiteral("Multicolor");
    if (row[c.size].isEmpty())
        row[c.size] = QStringLiteral("One Size");
    // When the category gives a Style at all, even an empty one, no default is written.
    if (row[c.style].isEmpty() && !catInfo.specific(QStringLiteral("Style")))
        row[c.style] = QStringLiteral("Fashion");
    return row;
}

// A row's own cells on a copy of the shared ones.
EbayRow fillRow(EbayRow row, const QString &sku, const QString &description, double price,
                const std::vector<EbayListingRows::ExportImage> &galleryImages, bool isParent)
{
    // The row is taken by value, so buildChildRows can pass its one shared row for every child
    // without changing it.
    const Cols &c = Cols::get();
    row[c.customLabel] = sku;

    // 6-7. Description, price and quantity.
    if (!description.isEmpty())
        row[c.description] = description;
    // A parent row carries no price or quantity, so the price argument is ignored for it. Every
    // priced row gets quantity 5.
    if (!isParent) {
        row[c.startPrice] = EbayListingRows::priceText(price);
        row[c.quantity] = QStringLiteral("5");
    }

    // 8. Pictures.
    if (!galleryImages.empty()) {
        QStringList urls;
        // At most 12 URLs are joined with '|'; a gallery of 15 pictures lists its first 12.
        for (qsizetype i = 0; i < qsizetype(galleryImages.size()) && i < EbayListingRows::kMaxPictures; ++i)
            urls.append(galleryImages[size_t(i)].imageUrl);
        row[c.picUrl] = urls.join(QLatin1Char('|'));
        row[c.galleryType] = QStringLiteral("Gallery");
    }
    return row;
}

} // namespace

EbayRow EbayListingRows::buildRow(const ExportProduct &product, const EbayCategoryInfo &catInfo, const QString &sku,
                                  const QString &title, const QString &description, double price,
                                  const std::vector<ExportImage> &galleryImages, bool isParent)
{
    // Shared cells are rebuilt on each call; buildChildRows builds them once per product instead.
    return fillRow(sharedCells(product, catInfo, title), sku, description, price, galleryImages, isParent);
}

EbayListingRows::ChildRows EbayListingRows::buildChildRows(const ExportProduct &product,
                                                           const EbayCategoryInfo &catInfo, const QString &baseSku,
                                                           const QString &title, const QString & /*description*/)
{
    const Cols &c = Cols::get();
    // One variant map and one builder serve all SKUs, so the caches hold across the product.
    const VariantMap variantMap = buildVariantMap(product);
    RelationBuilder relations(variantMap, catInfo.variationDimensions);
    const EbayRow shared = sharedCells(product, catInfo, title);
    QSet<QString> usedCells;
    ChildRows out;
    out.rows.reserve(product.skus.size());
    for (const ExportSku &sku : product.skus) {
        const QString childSku = baseSku + QLatin1Char('-') + QString::number(sku.id);
        // The SKU's own yuan price is used when positive, else the product's; the dollar price
        // counts only when both yuan prices are 0.
        const double skuPrice = price(sku.priceCny > 0 ? sku.priceCny : product.priceCny, product.priceUsd);

        Relation relation = relations.build(sku.variantValuesJson);
        const QString &cell = relation.cell;
        // A SKU whose cell is empty, or repeats an earlier SKU's cell, is dropped; the first SKU
        // with a given cell keeps it.
        if (cell.isEmpty() || usedCells.contains(cell))
            continue;
        usedCells.insert(cell);

        // The values as the cell reads back: a value holding a bar reads as its pieces.
        if ((relation.color && relation.color->contains(QLatin1Char('|'))) ||
            (relation.size && relation.size->contains(QLatin1Char('|')))) {
            const QHash<QString, QString> parsed = parseRelationDetails(cell);
            relation.color = parsed.contains(QStringLiteral("Color"))
                                 ? std::optional(parsed.value(QStringLiteral("Color")))
                                 : std::nullopt;
            relation.size = parsed.contains(QStringLiteral("Size"))
                                ? std::optional(parsed.value(QStringLiteral("Size")))
                                : std::nullopt;
        }
        // Both limits are tested before either list grows, so a SKU left out at the limit of
        // one dimension leaves no value of the other behind in the parent row.
        const bool newColor = relation.color && !out.colors.contains(*relation.color);
        const bool newSize = relation.size && !out.sizes.contains(*relation.size);
        // Each dimension allows at most 30 distinct values; a SKU that would bring a 31st value in
        // either dimension is dropped.
        if ((newColor && out.colors.size() >= kMaxVariationValues) ||
            (newSize && out.sizes.size() >= kMaxVariationValues))
            continue;
        if (newColor)
            out.colors.append(*relation.color);
        if (newSize)
            out.sizes.append(*relation.size);

        // Child rows get no description and no gallery; their only picture is the SKU's own image,
        // when it has one.
        EbayRow row = fillRow(shared, childSku, QString(), skuPrice, {}, false);
        row[c.relationship] = QStringLiteral("Variation");
        row[c.relationshipDetails] = cell;
        clearVaryingCells(row, catInfo);
        if (sku.imageUrl && !sku.imageUrl->isEmpty())
            row[c.picUrl] = *sku.imageUrl;
        out.rows.push_back(std::move(row));
    }
    return out;
}

std::vector<EbayRow> EbayListingRows::productRows(const ExportProduct &product, const EbayCategoryInfo &catInfo,
                                                  const std::vector<ExportImage> &gallery)
{
    // The title's patterns are applied once for the title cell and the description.
    const QString cleanedTitle = cleanedText(product.titleEn);
    // Only the title cell is cut to 80 bytes; the description uses the whole cleaned title.
    const QString title = truncateToBytes(cleanedTitle, kTitleBytes);
    const double productPrice = price(product.priceCny, product.priceUsd);
    const QString sku = skuText(product.id1688);
    const QString description = descriptionHtml(cleanedTitle, product.specificationsEn);

    // A product with zero or one SKU, or with no dimensions, gets a single row at the product
    // price.
    if (product.skus.size() <= 1 || product.variantStructure.empty())
        return {buildRow(product, catInfo, sku, title, description, productPrice, gallery, false)};

    ChildRows children = buildChildRows(product, catInfo, sku, title, description);
    // When every SKU was dropped, the product gets no rows at all, not even a single row.
    if (children.rows.empty())
        return {};
    std::vector<EbayRow> rows;
    rows.reserve(children.rows.size() + 1);
    // The price 0 has no effect, because fillRow writes no price for a parent.
    EbayRow parent = buildRow(product, catInfo, sku, title, description, 0, gallery, true);
    // Only the parent gets the lists, e.g. "Color=Red;Blue". Its Relationship cell stays empty,
    // while the children's read "Variation".
    parent[Cols::get().relationshipDetails] = parentRelationDetails(children.colors, children.sizes);
    clearVaryingCells(parent, catInfo);
    rows.push_back(std::move(parent));
    for (EbayRow &row : children.rows)
        rows.push_back(std::move(row));
    return rows;
}

} // namespace zd
