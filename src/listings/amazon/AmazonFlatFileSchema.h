#pragma once

#include "listings/common/ListingAttributes.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// Everything constant about the Amazon US flat file (a custom tab-separated template: row 1
// metadata, row 2 display labels, row 3 attribute names, products from row 4), and the text
// operations every Amazon builder shares. Tables are built once, on first use (function-local
// statics, safe against concurrent first use), and only read afterwards.
//
// "Characters" are user-perceived characters (grapheme clusters); byte limits count UTF-8.

namespace zd {

inline constexpr int kAmazonColumnCount = 112;

struct AmazonColumnSpec {
    const char *name;
    const char *label;
};

// The template's columns in file order: attribute name (row 3) and display label (row 2).
inline constexpr AmazonColumnSpec kAmazonColumns[kAmazonColumnCount] = {
    {"feed_product_type", "Product Type"},
    {"item_sku", "Seller SKU"},
    {"update_delete", "Update Delete"},
    {"item_name", "Title"},
    {"brand_name", "Brand"},
    {"manufacturer", "Manufacturer"},
    {"part_number", "Mfr Part Number"},
    {"model_name", "Model Name"},
    {"model", "Model Number"},
    {"external_product_id", "Product ID"},
    {"external_product_id_type", "Product ID Type"},
    {"gtin_exemption_reason", "GTIN Exemption Reason"},
    {"product_description", "Description"},
    {"bullet_point1", "Bullet Point 1"},
    {"bullet_point2", "Bullet Point 2"},
    {"bullet_point3", "Bullet Point 3"},
    {"bullet_point4", "Bullet Point 4"},
    {"bullet_point5", "Bullet Point 5"},
    {"included_components1", "Built-In Media"},
    {"generic_keywords", "Generic Keyword"},
    {"standard_price", "Your Price"},
    {"list_price", "List Price"},
    {"minimum_seller_allowed_price", "Minimum Seller Allowed Price"},
    {"maximum_seller_allowed_price", "Maximum Seller Allowed Price"},
    {"quantity", "Quantity"},
    {"fulfillment_channel", "Fulfillment Channel"},
    {"fulfillment_latency", "Handling Time"},
    {"condition_type", "Item Condition"},
    {"age_range_description", "Age Range Description"},
    {"country_of_origin", "Country of Origin"},
    {"warranty_description", "Warranty Description"},
    {"connectivity_technology", "Connectivity Technology"},
    {"wireless_communication_technology", "Wireless Technology"},
    {"item_type", "Item Type"},
    {"main_image_url", "Main Image URL"},
    {"other_image_url1", "Other Image URL1"},
    {"other_image_url2", "Other Image URL2"},
    {"other_image_url3", "Other Image URL3"},
    {"other_image_url4", "Other Image URL4"},
    {"other_image_url5", "Other Image URL5"},
    {"other_image_url6", "Other Image URL6"},
    {"other_image_url7", "Other Image URL7"},
    {"other_image_url8", "Other Image URL8"},
    {"parent_child", "Parentage"},
    {"parent_sku", "Parent SKU"},
    {"relationship_type", "Relationship Type"},
    {"variation_theme", "Variation Theme"},
    {"color_name", "Colour"},
    {"color_map", "Colour Map"},
    {"size_name", "Size Name"},
    {"size_map", "Size Map"},
    {"material_type1", "Enclosure Material"},
    {"frame_type", "Frame Type"},
    {"theme", "Theme"},
    {"orientation", "Orientation"},
    {"item_shape", "Item Shape"},
    {"length_longer_edge", "Length Longer Edge"},
    {"length_longer_edge_unit_of_measure", "Length Longer Edge Unit"},
    {"width_shorter_edge", "Width Shorter Edge"},
    {"width_shorter_edge_unit_of_measure", "Width Shorter Edge Unit"},
    {"department_name", "Department"},
    {"gem_type", "Gem Type"},
    {"stone_shape", "Stone Shape"},
    {"metal_type", "Metal Type"},
    {"clasp_type", "Clasp Type"},
    {"chain_type", "Chain Type"},
    {"necklace_length", "necklace length"},
    {"necklace_length_unit_of_measure", "necklace length unit"},
    {"item_weight", "Item Weight"},
    {"item_weight_unit_of_measure", "Item Weight Unit Of Measure"},
    {"style_name", "Style Name"},
    {"target_audience_base", "Target Audience"},
    {"unit_count", "Unit Count"},
    {"unit_count_type", "Unit Count Type"},
    {"depth_front_to_back", "Depth (Front to Back)"},
    {"depth_front_to_back_unit_of_measure", "Depth Unit"},
    {"depth_width_side_to_side", "Width (Side to Side)"},
    {"depth_width_side_to_side_unit_of_measure", "Width Unit"},
    {"depth_height_floor_to_top", "Height (Floor to Top)"},
    {"depth_height_floor_to_top_unit_of_measure", "Height Unit"},
    {"occasion_type", "Occasion Type"},
    {"product_type", "Sub Product Type"},
    {"headphones_form_factor", "Headphone Folding Features"},
    {"photo_sensor_technology", "Sensor Type"},
    {"flash_memory_type", "Flash Memory Type"},
    {"camcorder_type", "Camcorder Type"},
    {"display_size", "Screen Size"},
    {"display_size_unit_of_measure", "Display Size Unit Of Measure"},
    {"special_features1", "Features"},
    {"number_of_items", "Number of Items"},
    {"media_type1", "Media Type"},
    {"has_self_timer", "Has Self Timer"},
    {"video_capture_resolution", "Video Capture Resolution"},
    {"video_capture_format", "Video Capture Format"},
    {"maximum_focal_length", "Maximum Focal Length"},
    {"maximum_focal_length_unit_of_measure", "Maximum Focal Length Unit"},
    {"minimum_focal_length", "Minimum Focal Length"},
    {"minimum_focal_length_unit_of_measure", "Minimum Focal Length Unit"},
    {"photo_sensor_resolution", "Photo Sensor Resolution"},
    {"photo_sensor_resolution_unit_of_measure", "Photo Sensor Resolution Unit"},
    {"dangerous_goods_regulations1", "Dangerous Goods Regulations"},
    {"is_expiration_dated_product", "Is Expiration Dated Product"},
    {"supplier_declared_material_regulation", "Supplier Declared Material Regulation"},
    {"closure_type", "Closure Type"},
    {"care_instructions", "Care Instructions"},
    {"target_gender", "Target Gender"},
    {"fit_type", "Fit Type"},
    {"lifecycle_supply_type", "Lifecycle Supply Type"},
    {"fabric_type", "Fabric Type"},
    {"import_designation", "Import Designation"},
    {"cpsia_cautionary_statement", "CPSIA Cautionary Statement"},
    {"recommended_browse_nodes", "Recommended Browse Nodes"},
};

// One row of the file: 112 cells in the column order of AMAZON_FLAT_FILE_COLUMNS().
using AmazonRow = QStringList;

// One English attribute of a product, as parsed from specifications_en.
using AmazonSpec = ListingAttribute;
using AmazonSpecs = std::vector<AmazonSpec>;

// What follows from a product type. An empty text means the type has no such value.
struct AmazonProductTypeInfo {
    QString feedProductType;        // feed_product_type, and the file grouping key
    QString itemTypeKeyword;        // item_type
    QString variationTheme;         // variation_theme of products with variants
    QString connectivityTechnology; // connectivity_technology
    QString wirelessTechnology;     // wireless_communication_technology
    QString includedComponents;     // included_components1, comma-separated
    bool operator==(const AmazonProductTypeInfo &) const = default;
};

// The two 1688 products that R&D mode never lists, whatever their title.
inline constexpr const char *kAmazonPermanentlyExcluded1688IDs[] = {"620413585571", "652078340219"};

// Columns: the 112 attribute names in file order, their 0-based index, and the row-2 labels.
const QStringList &AMAZON_FLAT_FILE_COLUMNS();
const QHash<QString, int> &AMAZON_COL_IDX();
const QHash<QString, QString> &AMAZON_DISPLAY_NAMES();

// The 0-based column of an attribute name; -1 for a name that is no column (callers pass
// fixed literals, and the tests check every one of them).
int amazonCol(const QString &name);

// A column named by its attribute name. A name written in the code is looked up while compiling
// (a name that is no column does not compile); a name made while running is looked up then.
class AmazonColumn {
public:
    consteval AmazonColumn(const char *name) : index_(find(name)) {}
    AmazonColumn(const QString &name);
    // The column `offset` places after `first` (the numbered columns are next to each other).
    static constexpr AmazonColumn after(AmazonColumn first, int offset) { return AmazonColumn(first.index_ + offset); }
    constexpr int index() const { return index_; }

private:
    constexpr explicit AmazonColumn(int index) : index_(index) {}
    static consteval int find(std::string_view name)
    {
        for (int i = 0; i < kAmazonColumnCount; ++i) {
            if (name == kAmazonColumns[i].name)
                return i;
        }
        throw "no such column";
    }
    int index_;
};

// A row of 112 empty cells, and cell access by column.
AmazonRow emptyAmazonRow();
void setAmazonCell(AmazonRow &row, AmazonColumn column, const QString &value);
QString amazonCell(const AmazonRow &row, AmazonColumn column);

// Row 1: the template's metadata cells, the signature being the Base64 of the feed product type.
QStringList buildAmazonMetadataRow(const QString &feedProductType);

// The 31 category keys in their table order, with their type values, and the 20 further
// category texts (Chinese phrases and one-word English names) that map to a key.
const std::vector<std::pair<QString, AmazonProductTypeInfo>> &AMAZON_PRODUCT_TYPES();
const std::vector<std::pair<QString, QString>> &AMAZON_CATEGORY_ALIASES();
// Exact, case-sensitive lookup of a category key.
std::optional<AmazonProductTypeInfo> amazonProductType(const QString &categoryKey);

// The category key for a category text: the key itself, an alias's target, the target of the
// first alias (table order) that contains the text or that the text contains, else the text
// unchanged (which then names no product type).
QString resolveAmazonCategory(const QString &category);

// The 45 colour words (lower case, table order) with their colour family.
const std::vector<std::pair<QString, QString>> &amazonColorMap();
const QStringList &amazonColorKeyWords();
const QStringList &amazonSizeKeyWords();

// The colour family for color_map: an exact key, else the longest key the text contains
// (equal lengths in table order, so "rose gold" is Gold, not Pink), else "Multicolor".
QString toAmazonColorMap(const QString &color);
// The text for color_name, at most 50 characters: a bracketed head "[Red - Blue] 2 pcs" gives
// "Red Blue"; of "中文丨Red" the part after the bar is taken.
QString cleanAmazonColorName(const QString &raw);
// Substring tests of the lower-cased name against the key words ("col" also hits "collar").
bool amazonIsColorKey(const QString &name);
bool amazonIsSizeKey(const QString &name);

// Chinese text: code points of U+4E00–U+9FFF, U+3400–U+4DBF, U+3000–U+303F, U+FF00–U+FFEF.
// A text counts as Chinese from three such code points on.
bool amazonContainsChinese(const QString &text);
// Removes them, collapses runs of white space to one blank and trims.
QString amazonStripChinese(const QString &text);
// Replaces each run of two or more whitespace characters with one space.
QString &amazonCollapseSpaces(QString &text);

// Filter tables. Patterns are case-insensitive ICU expressions matched anywhere.
const QSet<QString> &amazonBlockedSpecNames();
const std::vector<QRegularExpression> &amazonBlockedValuePatterns();
// Whether one of amazonBlockedValuePatterns() matches the value (an ASCII value is searched for
// the patterns' words without them).
bool amazonIsBlockedValue(const QString &value);
const std::vector<QRegularExpression> &amazonBannedPromoPhrases();
const std::vector<QRegularExpression> &amazonEarphonePatterns();
const QSet<QString> &amazonPermanentlyExcluded1688IDs();

// The stored specifications_en JSON, read as parseListingAttributes reads it.
inline AmazonSpecs parseAmazonSpecs(const QString &json)
{
    return parseListingAttributes(json);
}

} // namespace zd
