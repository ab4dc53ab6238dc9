/*
 * Fills the Amazon flat-file cells that depend on what a product is, reading only its title, its
 * attribute name/value pairs and its variant values. Most cells come from keywordRule, which walks
 * an ordered keyword list over lower-cased text, so the earlier entry wins when several keywords
 * appear. Regexes pull screen sizes, focal lengths, megapixels and painting sizes out of the same
 * text. The two wall-art paths share one size pipeline: a size text is cut down to its first two
 * digit runs, read as centimetres and written as inches with an orientation, or replaced by fixed
 * 80x60 cm defaults when nothing parses.
 */
#include "listings/amazon/AmazonAttributes.h"

#include "core/text/Text.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace zd {

namespace {

using Rule = std::initializer_list<std::pair<const char *, const char *>>;

// The result of the first keyword the (lower-cased) text contains, else the default. Every
// keyword is ASCII.
QString keywordRule(const QString &lowered, Rule rule, const char *fallback)
{
    // List order settles ties: a pin titled "gold plated silver" hits "silver" first and becomes
    // "Stainless Steel". Matching is plain substring search, so a keyword also hits inside a
    // longer word.
    for (const auto &[keyword, result] : rule) {
        if (lowered.contains(QLatin1StringView(keyword)))
            return QString::fromUtf8(result);
    }
    // No keyword found, including on empty text, gives the fallback.
    return QString::fromUtf8(fallback);
}

// Shared by the two garment types: the chosen material fills both material_type1 and fabric_type,
// and the style, care and compliance cells are fixed.
void setFashionCells(AmazonRow &row, const QString &material, const char *department, const char *gender)
{
    setAmazonCell(row, "material_type1", material);
    setAmazonCell(row, "fabric_type", material);
    setAmazonCell(row, "department_name", department);
    setAmazonCell(row, "target_gender", gender);
    setAmazonCell(row, "style_name", "Classic");
    setAmazonCell(row, "fit_type", "Regular Fit");
    setAmazonCell(row, "closure_type", "None");
    setAmazonCell(row, "care_instructions", "Hand Wash");
    setAmazonCell(row, "import_designation", "Imported");
    setAmazonCell(row, "lifecycle_supply_type", "Fashion");
    setAmazonCell(row, "supplier_declared_material_regulation", "not_applicable");
    setAmazonCell(row, "cpsia_cautionary_statement", "no_warning_applicable");
}

// Shared by hair clips and earmuffs: each such row is sold as one counted unit that never expires.
void setCountedAccessoryCells(AmazonRow &row, const QString &material, const char *department)
{
    setAmazonCell(row, "material_type1", material);
    setAmazonCell(row, "department_name", department);
    setAmazonCell(row, "is_expiration_dated_product", "false");
    setAmazonCell(row, "unit_count", "1");
    setAmazonCell(row, "unit_count_type", "Count");
}

// Width and height of a painting in centimetres, from the first two digit runs of a match.
struct SizeNumbers {
    qint64 width;
    qint64 height;
};

// The first two maximal runs of digits of a matched size text, as written.
QStringList firstTwoDigitRuns(const QString &matched)
{
    // Stops after the second run, so in "60x40x3" the 3 is ignored; runs keep leading zeros
    // ("060").
    static const QRegularExpression digits = text::icuRegex(QStringLiteral("\\d+"));
    QStringList runs;
    for (auto it = digits.globalMatch(matched); it.hasNext() && runs.size() < 2;)
        runs.append(it.next().captured(0));
    return runs;
}

// Nothing when there are fewer than two runs or a run is no valid integer.
std::optional<SizeNumbers> digitRuns(const QString &matched)
{
    const QStringList runs = firstTwoDigitRuns(matched);
    if (runs.size() < 2)
        return std::nullopt;
    bool okWidth = false;
    bool okHeight = false;
    // toLongLong fails on a run too long for qint64; then no size is returned, which makes the
    // child wall-art path write no size cells and the standalone path fall back to its defaults.
    const SizeNumbers size{runs[0].toLongLong(&okWidth), runs[1].toLongLong(&okHeight)};
    if (!okWidth || !okHeight)
        return std::nullopt;
    return size;
}

// Two decimals: 60 cm gives "23.62", 40 cm gives "15.75".
QString inches(qint64 centimetres)
{
    return QString::number(static_cast<double>(centimetres) / 2.54, 'f', 2);
}

void writeSize(AmazonRow &row, const SizeNumbers &size)
{
    // Only width < height counts as portrait, so a square 50x50 is "Landscape"; the edges are
    // sorted, so 40x60 and 60x40 give the same lengths.
    setAmazonCell(row, "orientation", size.width < size.height ? "Portrait" : "Landscape");
    setAmazonCell(row, "length_longer_edge", inches(std::max(size.width, size.height)));
    setAmazonCell(row, "length_longer_edge_unit_of_measure", "Inches");
    setAmazonCell(row, "width_shorter_edge", inches(std::min(size.width, size.height)));
    setAmazonCell(row, "width_shorter_edge_unit_of_measure", "Inches");
}

// The fixed edges are 80 cm (31.50 in) and 60 cm (23.62 in), matching the "80x60 cm" size name,
// which is written only when the row has none yet.
void writeWallArtDefaults(AmazonRow &row)
{
    setAmazonCell(row, "orientation", "Portrait");
    setAmazonCell(row, "length_longer_edge", "31.50");
    setAmazonCell(row, "length_longer_edge_unit_of_measure", "Inches");
    setAmazonCell(row, "width_shorter_edge", "23.62");
    setAmazonCell(row, "width_shorter_edge_unit_of_measure", "Inches");
    if (amazonCell(row, "size_name").isEmpty())
        setAmazonCell(row, "size_name", "80x60 cm");
}

bool isFramedFamily(const QString &family)
{
    const QString lowered = text::lower(family);
    // Gold and black families mark a framed print; case is ignored.
    return lowered == QLatin1String("gold") || lowered == QLatin1String("black");
}

const AmazonSpec *firstSizeSpec(const AmazonSpecs &specs)
{
    for (const AmazonSpec &spec : specs) {
        // The first attribute whose name contains "size" in any case; the pointer is valid only
        // while the caller's specs live.
        if (text::lower(spec.name).contains(QLatin1String("size")))
            return &spec;
    }
    return nullptr;
}

const QRegularExpression &anySeparatorSize()
{
    // Accepts x, * or × between the numbers with optional blanks, e.g. "40 * 60cm"; built once and
    // shared by both wall-art paths.
    static const QRegularExpression re = text::icuRegex(QStringLiteral(u"(\\d+)\\s*[x*×]\\s*(\\d+)"));
    return re;
}

} // namespace

void AmazonAttributes::applyTypeSpecificFields(AmazonRow &row, const AmazonProductTypeInfo &typeInfo,
                                               const QString &title)
{
    // Only the title is read here, not the attributes, and feedProductType must match exactly; a
    // type not listed below leaves the row untouched.
    const QString t = text::lower(title);
    const QString &feed = typeInfo.feedProductType;
    if (feed == QLatin1String("ARM_SLEEVE")) {
        setFashionCells(
            row,
            keywordRule(t, {{"cotton", "Cotton"}, {"ice silk", "Nylon"}, {"nylon", "Nylon"}, {"spandex", "Nylon"}},
                        "Polyester"),
            "unisex-adult", "unisex");
    } else if (feed == QLatin1String("APPAREL")) {
        setFashionCells(
            row,
            keywordRule(
                t, {{"cotton", "Cotton"}, {"linen", "Linen"}, {"flax", "Linen"}, {"silk", "Silk"}, {"satin", "Silk"}},
                "Polyester"),
            "mens", "male");
    } else if (feed == QLatin1String("APPAREL_PIN")) {
        // One metal value fills both material_type1 and metal_type.
        const QString metal = keywordRule(t,
                                          {{"silver", "Stainless Steel"},
                                           {"steel", "Stainless Steel"},
                                           {"stainless", "Stainless Steel"},
                                           {"copper", "Copper"},
                                           {"brass", "Copper"},
                                           {"fabric", "Fabric"},
                                           {"denim", "Fabric"},
                                           {"gold", "Gold Plated"},
                                           {"plated", "Gold Plated"}},
                                          "Alloy");
        setAmazonCell(row, "material_type1", metal);
        setAmazonCell(row, "metal_type", metal);
        setAmazonCell(row, "gem_type", "No Stone");
        setAmazonCell(row, "department_name", "mens");
    } else if (feed == QLatin1String("HAIR_CLIP")) {
        setCountedAccessoryCells(row,
                                 keywordRule(t,
                                             {{"metal", "Metal"},
                                              {"alloy", "Metal"},
                                              {"steel", "Metal"},
                                              {"fabric", "Fabric"},
                                              {"cloth", "Fabric"},
                                              {"velvet", "Fabric"},
                                              {"wood", "Wood"},
                                              {"bamboo", "Wood"},
                                              {"satin", "Silk"},
                                              {"silk", "Silk"},
                                              {"acrylic", "Acrylic"},
                                              {"resin", "Acrylic"}},
                                             "Plastic"),
                                 "womens");
    } else if (feed == QLatin1String("EARMUFF")) {
        // The real-fur phrases come first; "faux fur" contains none of them, so it reaches its own
        // entry.
        setCountedAccessoryCells(row,
                                 keywordRule(t,
                                             {{"fox fur", "Fur"},
                                              {"real fur", "Fur"},
                                              {"genuine fur", "Fur"},
                                              {"faux fur", "Faux Fur"},
                                              {"plush", "Faux Fur"},
                                              {"fuzzy", "Faux Fur"},
                                              {"fleece", "Wool"},
                                              {"wool", "Wool"},
                                              {"knit", "Acrylic"}},
                                             "Polyester"),
                                 "unisex-adult");
    } else if (feed == QLatin1String("NECKLACE")) {
        setAmazonCell(row, "department_name", "womens");
        // " cz " needs a blank on each side, so "cz" inside a word is not read as cubic zirconia.
        setAmazonCell(row, "gem_type",
                      keywordRule(t,
                                  {{"moissanite", "Moissanite"},
                                   {"diamond", "Diamond"},
                                   {"pearl", "Pearl"},
                                   {"zircon", "Cubic Zirconia"},
                                   {" cz ", "Cubic Zirconia"},
                                   {"crystal", "Crystal"},
                                   {"emerald", "Emerald"},
                                   {"sapphire", "Sapphire"},
                                   {"ruby", "Ruby"},
                                   {"opal", "Opal"},
                                   {"turquoise", "Turquoise"}},
                                  "No Stone"));
        setAmazonCell(row, "stone_shape", "Pendant");
        setAmazonCell(row, "metal_type", "Alloy");
        setAmazonCell(row, "clasp_type", "Lobster Claw");
        setAmazonCell(row, "chain_type", "Cable");
        setAmazonCell(row, "necklace_length", "18");
        setAmazonCell(row, "necklace_length_unit_of_measure", "Inches");
        setAmazonCell(row, "item_weight", "15");
        setAmazonCell(row, "item_weight_unit_of_measure", "Grams");
    } else if (feed == QLatin1String("WALL_ART")) {
        // Only theme and shape are set here; frame and size cells come from
        // applyWallArtChildFields or applyWallArtStandaloneFields.
        setAmazonCell(row, "theme", "Abstract");
        setAmazonCell(row, "item_shape", "Rectangular");
    }
}

QString AmazonAttributes::productText(const QString &title, const AmazonSpecs &specs)
{
    // The title leads, then each attribute as "name value", all joined by single blanks and
    // lower-cased once; with no attributes this is the lower-cased title alone.
    QStringList parts{title};
    for (const AmazonSpec &spec : specs)
        parts.append(spec.name + QLatin1Char(' ') + spec.value);
    return text::lower(parts.join(QLatin1Char(' ')));
}

QString AmazonAttributes::detectHeadphoneFormFactor(const QString &title, const AmazonSpecs &specs)
{
    // Over-ear phrases, "headset" among them, are tried before on-ear ones; anything else, empty
    // text included, is "In Ear".
    return keywordRule(productText(title, specs),
                       {{"over-ear", "Over Ear"},
                        {"over ear", "Over Ear"},
                        {"head-mounted", "Over Ear"},
                        {"headset", "Over Ear"},
                        {"head mounted", "Over Ear"},
                        {"on-ear", "On Ear"},
                        {"on ear", "On Ear"}},
                       "In Ear");
}

void AmazonAttributes::applyCamcorderFields(AmazonRow &row, const QString &title, const AmazonSpecs &specs)
{
    static const QRegularExpression screen =
        text::icuRegex(QStringLiteral("(\\d+\\.?\\d*)\\s*(?:inch|inches|in\\b|\")"));
    static const QRegularExpression focal =
        text::icuRegex(QStringLiteral("focal\\s*(?:length)?\\s*[:=]?\\s*(\\d+\\.?\\d*)\\s*mm"));
    static const QRegularExpression megapixels = text::icuRegex(QStringLiteral("(\\d+)\\s*(?:mp|megapixel)"));

    const QString t = productText(title, specs);
    // Every camera rule reads title and attributes together; the sensor is CMOS unless "ccd"
    // appears.
    setAmazonCell(row, "photo_sensor_technology", keywordRule(t, {{"ccd", "CCD"}}, "CMOS"));
    // This memory answer is reused for media_type1 below, so the two cells always agree.
    const QString memory = keywordRule(
        t, {{"internal", "Internal Solid State Drive"}, {"built-in memory", "Internal Solid State Drive"}}, "Micro SD");
    setAmazonCell(row, "flash_memory_type", memory);
    // "webcam" is tried before "action" and "sport".
    setAmazonCell(row, "camcorder_type",
                  keywordRule(t, {{"webcam", "webcam"}, {"action", "action_camera"}, {"sport", "action_camera"}},
                              "video_camera"));
    // The number group is the first piece of the match once blanks, the letters of "inch" and
    // the double quote are taken as separators, and it always reads as a decimal number.
    const QRegularExpressionMatch size = screen.match(t);
    // With no inch figure the display size defaults to "2".
    setAmazonCell(row, "display_size", size.hasMatch() ? size.captured(1) : QStringLiteral("2"));
    setAmazonCell(row, "display_size_unit_of_measure", "inches");
    setAmazonCell(row, "special_features1",
                  keywordRule(t,
                              {{"waterproof", "submersible"},
                               {"diving", "submersible"},
                               {"night vision", "night-vision"},
                               {"infrared", "night-vision"},
                               {"wifi", "Wireless"},
                               {"wireless", "Wireless"}},
                              "image-stabilization"));
    setAmazonCell(row, "media_type1", memory);
    setAmazonCell(row, "has_self_timer", "No");
    // "5k" is tried first and "2.7k" before "2k"; "uhd" counts as 4K; the default is 1080p.
    setAmazonCell(
        row, "video_capture_resolution",
        keywordRule(t, {{"5k", "5K"}, {"4k", "4K"}, {"uhd", "4K"}, {"2.7k", "2K"}, {"2k", "2K"}, {"720p", "720p"}},
                    "1080p"));
    setAmazonCell(row, "video_capture_format", "MP4");
    // The whole number, decimals included: a lens of 2.8mm is 2.8, not 2.
    const QRegularExpressionMatch focalMatch = focal.match(t);
    // Maximum and minimum focal length both take this one value, 2.8 mm when none is found.
    const QString focalLength = focalMatch.hasMatch() ? focalMatch.captured(1) : QStringLiteral("2.8");
    setAmazonCell(row, "maximum_focal_length", focalLength);
    setAmazonCell(row, "maximum_focal_length_unit_of_measure", "Millimeters");
    setAmazonCell(row, "minimum_focal_length", focalLength);
    setAmazonCell(row, "minimum_focal_length_unit_of_measure", "Millimeters");
    const QRegularExpressionMatch mp = megapixels.match(t);
    // The whole-number count gains ".0": "48mp" gives "48.0"; no count gives "12.0".
    setAmazonCell(row, "photo_sensor_resolution",
                  mp.hasMatch() ? mp.captured(1) + QStringLiteral(".0") : QStringLiteral("12.0"));
    setAmazonCell(row, "photo_sensor_resolution_unit_of_measure", "MP");
}

AmazonAttributes::VariantMap AmazonAttributes::buildVariantMap(const AmazonExportProduct &prod)
{
    VariantMap map;
    // Keyed by the Chinese names the SKU values use; a later dimension, or value, with the same
    // Chinese name replaces the earlier one.
    for (const AmazonVariantDim &dim : prod.variantStructure) {
        QHash<QString, QString> values;
        for (const AmazonVariantValue &value : dim.values) {
            // An English name that is absent or blank after trimming falls back to the Chinese
            // name.
            const QString en = value.nameEn ? value.nameEn->trimmed() : QString();
            values.insert(value.nameZh, en.isEmpty() ? value.nameZh : en);
        }
        map.insert(dim.nameZh, values);
    }
    return map;
}

AmazonAttributes::VariantAttrs AmazonAttributes::extractVariantAttrs(const QMap<QString, QString> &vv,
                                                                     const VariantMap &variantMap)
{
    // The QMap yields dimensions in key order; stable_partition moves colour keys to the front and
    // keeps that order within each group.
    std::vector<std::pair<QString, QString>> pairs(vv.keyValueBegin(), vv.keyValueEnd());
    std::stable_partition(pairs.begin(), pairs.end(), [](const auto &p) { return amazonIsColorKey(p.first); });

    VariantAttrs attrs;
    for (const auto &[dimension, value] : pairs) {
        // A dimension or value missing from the map is used untranslated.
        QString translated = value;
        if (const auto dim = variantMap.constFind(dimension); dim != variantMap.constEnd()) {
            if (const auto en = dim->constFind(value); en != dim->constEnd())
                translated = *en;
        }
        // Once a colour is set, a second colour dimension is dropped. A dimension that takes
        // neither of the first two branches (a style dimension, or a second size dimension)
        // becomes the colour only while none is set: with one size and one style dimension, the
        // size fills sizeName and the style fills colorName.
        if (amazonIsColorKey(dimension) && attrs.colorName.isEmpty())
            attrs.colorName = cleanAmazonColorName(translated);
        else if (amazonIsSizeKey(dimension) && attrs.sizeName.isEmpty())
            attrs.sizeName = translated;
        else if (attrs.colorName.isEmpty())
            attrs.colorName = cleanAmazonColorName(translated);
    }
    // colorMap is derived once, from the final colour name.
    attrs.colorMap = attrs.colorName.isEmpty() ? QString() : toAmazonColorMap(attrs.colorName);
    return attrs;
}

QString AmazonAttributes::extractColorFromSpecs(const AmazonSpecs &specs)
{
    // Only the text before the first comma, semicolon or slash is kept: "Red/Blue" is judged as
    // "Red".
    static const QRegularExpression separators(QStringLiteral("[,;/]"));
    static const QRegularExpression notAColor = text::icuRegex(QStringLiteral("^(type|section|model)\\s+[a-z]"), true);
    static const QRegularExpression freeSize = text::icuRegex(QStringLiteral("^free\\s"), true);
    // Only the first colour attribute with a value is judged; every branch below returns, so a
    // later colour attribute is never tried.
    for (const AmazonSpec &spec : specs) {
        if (!amazonIsColorKey(spec.name) || spec.value.isEmpty())
            continue;
        const QString cleaned = cleanAmazonColorName(spec.value.split(separators).first().trimmed());
        // Values like "Type A" or "Free size" name a model or a size, so they give "".
        if (notAColor.match(cleaned).hasMatch() || freeSize.match(cleaned).hasMatch())
            return QString();
        // A text of 31 or more characters that can only be mapped to Multicolor is taken for a
        // description, not a colour.
        if (toAmazonColorMap(cleaned) == QLatin1String("Multicolor") && text::graphemeCount(cleaned) >= 31)
            return QString();
        return cleaned;
    }
    return QString();
}

void AmazonAttributes::applyWallArtChildFields(AmazonRow &row, const QString &colorMap, const QString &sizeName,
                                               const AmazonSpecs &specs)
{
    static const QRegularExpression plainX = text::icuRegex(QStringLiteral("(\\d+)\\s*x\\s*(\\d+)"));

    // A gold or black colour family wins; otherwise the first framing attribute decides, and
    // without one the frame stays "Wrapped Canvas".
    QString frame = QStringLiteral("Wrapped Canvas");
    if (isFramedFamily(colorMap)) {
        frame = QStringLiteral("Framed");
    } else {
        for (const AmazonSpec &spec : specs) {
            const QString name = text::lower(spec.name);
            // Framing attributes are those whose lower-cased name contains "framing" or is exactly
            // "frame".
            if (!name.contains(QLatin1String("framing")) && name != QLatin1String("frame"))
                continue;
            const QString value = text::lower(spec.value);
            // "unframed" is tested first because it contains "framed".
            if (value.contains(QLatin1String("unframed")))
                frame = QStringLiteral("Unframed");
            else if (value.contains(QLatin1String("framed")))
                frame = QStringLiteral("Framed");
            // Only the first framing attribute is read, even when its value names neither.
            break;
        }
    }
    setAmazonCell(row, "frame_type", frame);

    // A size name from the SKU is used as is and is not written here; only when it is empty is one
    // built from the first size attribute and written to size_name.
    QString sizeText = sizeName;
    if (sizeText.isEmpty()) {
        const AmazonSpec *spec = firstSizeSpec(specs);
        if (!spec) {
            writeWallArtDefaults(row);
            return;
        }
        if (const QRegularExpressionMatch m = anySeparatorSize().match(spec->value); m.hasMatch()) {
            if (const QStringList runs = firstTwoDigitRuns(m.captured(0)); runs.size() >= 2) {
                // Normalised to "<w>x<h>" with the runs as written: "40 × 60cm" becomes "40x60",
                // which the x-only pattern below accepts.
                sizeText = runs[0] + QLatin1Char('x') + runs[1];
                setAmazonCell(row, "size_name", sizeText);
            }
        }
    }
    // Only "x" is accepted as separator here: an SKU size name like "40*60" gets the 80x60 cm
    // defaults, as does a size attribute with no number pair.
    const QRegularExpressionMatch m = plainX.match(sizeText);
    if (!m.hasMatch()) {
        writeWallArtDefaults(row);
        return;
    }
    // "40x60" gives Portrait with edges 23.62 and 15.75 inches; a run too large for qint64 writes
    // no size cells at all.
    if (const std::optional<SizeNumbers> size = digitRuns(m.captured(0)))
        writeSize(row, *size);
}

void AmazonAttributes::applyWallArtStandaloneFields(AmazonRow &row, const QString &rawColor, const AmazonSpecs &specs)
{
    // An empty colour is mapped as "Multicolor".
    const QString family = toAmazonColorMap(rawColor.isEmpty() ? QStringLiteral("Multicolor") : rawColor);
    setAmazonCell(row, "frame_type", isFramedFamily(family) ? "Framed" : "Wrapped Canvas");

    // Unlike the child path, no framing attribute is consulted, and the size comes only from the
    // first size attribute.
    if (const AmazonSpec *spec = firstSizeSpec(specs)) {
        if (const QRegularExpressionMatch m = anySeparatorSize().match(spec->value); m.hasMatch()) {
            if (const std::optional<SizeNumbers> size = digitRuns(m.captured(0))) {
                writeSize(row, *size);
                if (amazonCell(row, "size_name").isEmpty()) {
                    // Longer edge first, in whole centimetres: "40*60" gives "60x40 cm", and
                    // leading zeros drop because the numbers are reprinted. A size name already in
                    // the row is kept.
                    setAmazonCell(row, "size_name",
                                  QString::number(std::max(size->width, size->height)) + QLatin1Char('x') +
                                      QString::number(std::min(size->width, size->height)) + QStringLiteral(" cm"));
                }
                return;
            }
        }
    }
    // Reached when there is no size attribute, no number pair or an oversized run.
    writeWallArtDefaults(row);
}

} // namespace zd
