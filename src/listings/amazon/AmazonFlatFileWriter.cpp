/*
 * Turns export products into rows of the Amazon flat file and writes them as tab-separated text,
 * either as lines held in memory (buildLines) or streamed into a file in the downloads folder
 * (Stream). Each product goes through rowsOf, which resolves its category to a product type and
 * needs at least one gallery image, and then productRows, which builds one standalone row or a
 * parent row followed by deduplicated child rows. Rows are flattened by writeJoined, which turns
 * tabs and line breaks inside cells into spaces. A Stream opens its file only when the first
 * product with rows arrives, buffers bytes, and commits the file in finish.
 */
#include "listings/amazon/AmazonFlatFileWriter.h"

#include "core/Error.h"
#include "core/Paths.h"
#include "core/files/AtomicFile.h"
#include "listings/amazon/AmazonAttributes.h"
#include "listings/amazon/AmazonContent.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// Price inputs for price(): a product at 100 yuan gives 100 × 2.5 / 7.2 = 34.72 dollars, with a
// list price of 34.72 × 1.3 = 45.14; at 20 yuan the 6.94 result is raised to the 15.99 floor.
constexpr double kYuanToDollarRate = 7.2;
constexpr double kMarkup = 2.5;
constexpr double kFloorPrice = 15.99;
constexpr double kListPriceFactor = 1.3;
// Bytes gathered before they are handed to the file.
constexpr qsizetype kWriteBytes = qsizetype(1) << 19;

// Rounds to whole cents so that the list price is computed from the same standard price that is
// printed, e.g. 34.7222 becomes 34.72.
double toCents(double value)
{
    return std::round(value * 100.0) / 100.0; // std::round takes halves away from zero
}

QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

// Only these two feed types get the "One Size" default.
bool isFashion(const QString &feedProductType)
{
    return feedProductType == QLatin1String("APPAREL") || feedProductType == QLatin1String("ARM_SLEEVE");
}

// Fills size_name only when it is still empty, so a size from the specifications or a variant is
// kept.
void setOneSizeWhenEmpty(AmazonRow &row, const QString &feedProductType)
{
    if (isFashion(feedProductType) && amazonCell(row, "size_name").isEmpty())
        setAmazonCell(row, "size_name", QStringLiteral("One Size"));
}

// Every row that carries an offer gets a quantity of 999; price() decides between the row's yuan
// price and the product's dollar price.
void setPrice(AmazonRow &row, double rowPriceCny, double priceUsd)
{
    const AmazonFlatFileWriter::Price p = AmazonFlatFileWriter::price(rowPriceCny, priceUsd);
    setAmazonCell(row, "standard_price", p.standard);
    setAmazonCell(row, "list_price", p.list);
    setAmazonCell(row, "quantity", QStringLiteral("999"));
}

// The rows of one product: one standalone row, or a parent row and its child rows.
std::vector<AmazonRow> productRows(const AmazonExportProduct &prod, const AmazonProductTypeInfo &typeInfo,
                                   const std::vector<AmazonExportImage> &gallery)
{
    const QString &feed = typeInfo.feedProductType;
    const AmazonContent::Texts texts = AmazonContent::generateTexts(prod.titleEn, prod.specsEn);
    const QStringList &bullets = texts.bullets;
    const QString &description = texts.description;
    const QString &searchTerms = texts.searchTerms;
    const QString modelName = AmazonContent::deriveModelName(prod.titleEn);
    const QString parentSku = QStringLiteral("1688-") + prod.id1688;
    auto common = [&](const QString &sku, const QStringList &rowBullets, const std::vector<AmazonExportImage> &images) {
        return AmazonContent::buildCommonFields(emptyAmazonRow(), prod, typeInfo, sku, prod.titleEn, description,
                                                rowBullets, searchTerms, modelName, images);
    };

    std::vector<AmazonRow> rows;
    // A product with fewer than two SKUs, or with no variant structure, becomes a single
    // standalone row that carries the price and the full gallery.
    if (prod.skus.size() < 2 || prod.variantStructure.empty()) {
        AmazonRow row = common(parentSku, bullets, gallery);
        setPrice(row, prod.priceCny, prod.priceUsd);
        const QString specColor = AmazonAttributes::extractColorFromSpecs(prod.specsEn);
        // A colour is set only when the variation theme uses colour: the colour from the
        // specifications, else Multicolor for wall art, else Black.
        if (typeInfo.variationTheme.contains(QLatin1String("Color"))) {
            const QString color = !specColor.isEmpty()                ? specColor
                                  : feed == QLatin1String("WALL_ART") ? QStringLiteral("Multicolor")
                                                                      : QStringLiteral("Black");
            setAmazonCell(row, "color_name", color);
            setAmazonCell(row, "color_map", toAmazonColorMap(color));
        }
        if (feed == QLatin1String("WALL_ART"))
            AmazonAttributes::applyWallArtStandaloneFields(row, specColor, prod.specsEn);
        setOneSizeWhenEmpty(row, feed);
        rows.push_back(std::move(row));
        return rows;
    }

    AmazonRow parent = common(parentSku, bullets, gallery);
    // Child rows share the parent's common cells but for the SKU, the bullets after the first
    // and the pictures: build them once from the parent's.
    AmazonRow childCommon = parent;
    for (int i = 2; i <= AmazonContent::kBulletCount; ++i)
        setAmazonCell(childCommon, AmazonColumn::after("bullet_point1", i - 1), QString());
    setAmazonCell(childCommon, "main_image_url", QString());
    for (int i = 1; i <= AmazonContent::kOtherImages; ++i)
        setAmazonCell(childCommon, AmazonColumn::after("other_image_url1", i - 1), QString());
    // The parent row carries no offer, so its relationship, fulfillment, price and quantity cells
    // are cleared after the common fields have filled them.
    setAmazonCell(parent, "parent_child", QStringLiteral("Parent"));
    setAmazonCell(parent, "variation_theme", typeInfo.variationTheme);
    for (const AmazonColumn cell :
         {AmazonColumn("relationship_type"), AmazonColumn("fulfillment_latency"), AmazonColumn("fulfillment_channel"),
          AmazonColumn("standard_price"), AmazonColumn("list_price"), AmazonColumn("quantity")})
        setAmazonCell(parent, cell, QString());
    rows.push_back(std::move(parent));

    // Children are keyed by colour and size, with the colour family preferred over the colour
    // name. Two SKUs that both give "Red||M" produce one child row, from the first SKU in order.
    const AmazonAttributes::VariantMap variantMap = AmazonAttributes::buildVariantMap(prod);
    QSet<QString> seen;
    for (const AmazonExportSku &sku : prod.skus) {
        const AmazonAttributes::VariantAttrs attrs = AmazonAttributes::extractVariantAttrs(sku.vvJson, variantMap);
        const QString colorValue = attrs.colorMap.isEmpty() ? attrs.colorName : attrs.colorMap;
        const QString key = colorValue + QStringLiteral("||") + attrs.sizeName;
        if (seen.contains(key))
            continue;
        seen.insert(key);

        AmazonRow row = childCommon;
        setAmazonCell(row, "item_sku", parentSku + QLatin1Char('-') + QString::number(sku.id));
        // A SKU's own yuan price is used when it is positive; otherwise the product's price is
        // used.
        setPrice(row, sku.priceCny > 0 ? sku.priceCny : prod.priceCny, prod.priceUsd);
        setAmazonCell(row, "parent_child", QStringLiteral("Child"));
        setAmazonCell(row, "parent_sku", parentSku);
        setAmazonCell(row, "relationship_type", QStringLiteral("Variation"));
        setAmazonCell(row, "variation_theme", typeInfo.variationTheme);
        setAmazonCell(row, "color_name", AmazonContent::cellClean(colorValue));
        setAmazonCell(row, "color_map", AmazonContent::cellClean(attrs.colorMap));
        setAmazonCell(row, "size_name", AmazonContent::cellClean(attrs.sizeName));
        if (feed == QLatin1String("WALL_ART"))
            AmazonAttributes::applyWallArtChildFields(row, attrs.colorMap, attrs.sizeName, prod.specsEn);
        setOneSizeWhenEmpty(row, feed);
        // An empty main image makes the row unusable, so an empty SKU image counts as none.
        const bool ownImage = sku.imageUrl && !sku.imageUrl->isEmpty();
        // gallery.front() cannot be empty here because rowsOf returns no rows for a product
        // without gallery images.
        setAmazonCell(row, "main_image_url", ownImage ? *sku.imageUrl : gallery.front().imageUrl);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Cells are written unquoted: a tab, carriage return or line feed would shift the columns or
// split the row, whatever cell it came from.
qsizetype joinedLength(const QStringList &cells)
{
    // The length in UTF-16 units is the sum of the cells plus one tab between each pair; cells
    // "a", "bc" and "" give 3 + 2 = 5. writeJoined writes exactly one unit for each unit it reads,
    // so the two functions stay in step.
    qsizetype length = cells.isEmpty() ? 0 : cells.size() - 1;
    for (const QString &cell : cells)
        length += cell.size();
    return length;
}

// The caller must provide at least joinedLength(cells) units. The returned pointer is just past
// the last unit written, which lets productLines chain several rows into one buffer.
char16_t *writeJoined(char16_t *out, const QStringList &cells)
{
    bool first = true;
    for (const QString &cell : cells) {
        if (!first)
            *out++ = u'\t';
        first = false;
        for (const QChar c : cell) {
            const char16_t u = c.unicode();
            *out++ = (u == u'\t' || u == u'\r' || u == u'\n') ? u' ' : u;
        }
    }
    return out;
}

QString joinCells(const QStringList &cells)
{
    // The uninitialized buffer is safe to return because writeJoined overwrites every unit of it.
    QString line(joinedLength(cells), Qt::Uninitialized);
    writeJoined(reinterpret_cast<char16_t *>(line.data()), cells);
    return line;
}

// The three header rows: the template's metadata, the display names, the column names.
QStringList headerLines(const QString &feedProductType)
{
    // Labels follow the column order; a name with no display name would yield an empty label.
    QStringList labels;
    for (const QString &name : AMAZON_FLAT_FILE_COLUMNS())
        labels.append(AMAZON_DISPLAY_NAMES().value(name));
    return {buildAmazonMetadataRow(feedProductType).join(QLatin1Char('\t')), labels.join(QLatin1Char('\t')),
            AMAZON_FLAT_FILE_COLUMNS().join(QLatin1Char('\t'))};
}

// The rows of a product; none when its category names no type or it has no gallery image.
std::vector<AmazonRow> rowsOf(const AmazonExportProduct &prod)
{
    // The category text is first resolved to a key; a text that resolves to no product type
    // produces no rows.
    const std::optional<AmazonProductTypeInfo> typeInfo = amazonProductType(resolveAmazonCategory(prod.category));
    if (!typeInfo)
        return {};
    const std::vector<AmazonExportImage> gallery = galleryImages(prod.images);
    if (gallery.empty())
        return {};
    return productRows(prod, *typeInfo, gallery);
}

} // namespace

AmazonFlatFileWriter::Price AmazonFlatFileWriter::price(double rowPriceCny, double priceUsd)
{
    // When neither price is positive, the floor applies: 15.99 with a list price of 20.79.
    double value = kFloorPrice;
    if (rowPriceCny > 0)
        value = std::max(rowPriceCny * kMarkup / kYuanToDollarRate, kFloorPrice);
    else if (priceUsd > 0)
        value = std::max(priceUsd * kMarkup, kFloorPrice);
    const double standard = toCents(value);
    return {twoDecimals(standard), twoDecimals(toCents(standard * kListPriceFactor))};
}

QString AmazonFlatFileWriter::fileName(const QString &feedProductType, const QDateTime &now)
{
    // The feed type is lower-cased and every character other than a–z and 0–9 becomes a hyphen, so
    // "WALL_ART" gives "amazon-export-<UTC date>-wall-art.txt".
    QString part = feedProductType.toLower();
    for (QChar &c : part) {
        const bool keep =
            (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!keep)
            c = QLatin1Char('-');
    }
    return QStringLiteral("amazon-export-") + now.toUTC().date().toString(Qt::ISODate) + QLatin1Char('-') + part +
           QStringLiteral(".txt");
}

// Header lines are always present. rowCount adds up every row, while writtenIds records only the
// products that produced at least one row.
AmazonFlatFileWriter::Lines AmazonFlatFileWriter::buildLines(const QString &feedProductType,
                                                             const std::vector<AmazonExportProduct> &products)
{
    Lines out;
    out.lines = headerLines(feedProductType);
    for (const AmazonExportProduct &prod : products) {
        const std::vector<AmazonRow> rows = rowsOf(prod);
        for (const AmazonRow &row : rows)
            out.lines.append(joinCells(row));
        out.rowCount += qint64(rows.size());
        if (!rows.empty())
            out.writtenIds.append(prod.id);
    }
    return out;
}

AmazonFlatFileWriter::ProductLines AmazonFlatFileWriter::productLines(const AmazonExportProduct &prod)
{
    // The rows are joined into one text first: one allocation and one encoding a product.
    const std::vector<AmazonRow> rows = rowsOf(prod);
    // Each row needs one extra unit for its line feed; the whole product is then encoded to UTF-8
    // in a single toUtf8 call.
    qsizetype length = 0;
    for (const AmazonRow &row : rows)
        length += joinedLength(row) + 1;
    QString text(length, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (const AmazonRow &row : rows) {
        out = writeJoined(out, row);
        *out++ = u'\n';
    }
    return {text.toUtf8(), qint64(rows.size())};
}

AmazonFlatFileWriter::Stream::Stream(QString feedProductType, QDateTime now)
    : feedProductType_(std::move(feedProductType)), now_(std::move(now))
{
}

AmazonFlatFileWriter::Stream::~Stream() = default;

void AmazonFlatFileWriter::Stream::add(const AmazonExportProduct &prod)
{
    add(prod.id, productLines(prod));
}

void AmazonFlatFileWriter::Stream::add(qint64 productId, const ProductLines &lines)
{
    // Every product is counted, including those that yield no rows. The file and its three header
    // lines are created only on the first product that has rows, so an export with no rows never
    // creates a file.
    ++productCount_;
    if (lines.rowCount == 0)
        return;
    if (!file_) {
        const QString folder = Paths::downloadsDir();
        Paths::requireDir(folder);
        path_ = folder + QLatin1Char('/') + fileName(feedProductType_, now_);
        file_ = std::make_unique<AtomicFileWriter>(path_, 0644, TemporarySweep::OwnFolder);
        // Keeps a quarter of headroom above the flush threshold, so the last append before a flush
        // rarely needs to grow the buffer.
        pending_.reserve(kWriteBytes + kWriteBytes / 4);
        for (const QString &line : headerLines(feedProductType_)) {
            write(line.toUtf8());
            write("\n");
        }
    }
    write(lines.utf8);
    rowCount_ += lines.rowCount;
    writtenIds_.append(productId);
}

void AmazonFlatFileWriter::Stream::write(QByteArrayView bytes)
{
    pending_.append(bytes);
    // Bytes are passed to the file in chunks once at least 512 KiB (1 << 19) has gathered; the
    // buffer is then emptied.
    if (pending_.size() >= kWriteBytes) {
        file_->write(pending_);
        pending_.resize(0);
    }
}

std::optional<AmazonFlatFileWriter::Result> AmazonFlatFileWriter::Stream::finish()
{
    // With no rows written, no file was ever opened and there is nothing to commit. Otherwise the
    // remaining buffered bytes are written first and the file is committed, so that it appears
    // complete in a single step.
    if (rowCount_ == 0)
        return std::nullopt;
    file_->write(pending_);
    pending_.clear();
    file_->commit();
    file_.reset();
    return Result{path_, productCount_, rowCount_, feedProductType_, std::move(writtenIds_)};
}

std::optional<AmazonFlatFileWriter::Result>
AmazonFlatFileWriter::generateFlatFile(const QString &feedProductType, const std::vector<AmazonExportProduct> &products,
                                       const QDateTime &now)
{
    // Same result as feeding each product to a Stream by hand and then calling finish once.
    Stream stream(feedProductType, now);
    for (const AmazonExportProduct &prod : products)
        stream.add(prod);
    return stream.finish();
}

} // namespace zd
