/*
 * Holds the fixed data of the eBay bulk CSV template and the text cleaning that goes with it: the
 * column list and its name-to-index lookup, a table of category keys, the title patterns that
 * strip unwanted phrases, a Chinese-to-English value map, and CSV cell escaping. Each table is
 * built once, on first use, in a function-local static, while the regular expressions used for
 * matching are compiled once per thread. Title cleaning applies the patterns in table order.
 * Variant-value cleaning extracts a label, chooses a piece, translates, removes characters and
 * cuts the length, in that order. CSV cells are measured first and then written into a buffer of
 * exactly that length.
 */
#include "listings/ebay/EbayCSVSchema.h"

#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"

#include <algorithm>
#include <cassert>
#include <string_view>
#include <initializer_list>

namespace zd {

std::optional<QString> EbayCategoryInfo::specific(const QString &name) const
{
    // This is a linear search in insertion order, so with a repeated name the first entry wins.
    for (const auto &[key, value] : itemSpecifics)
        if (key == name)
            return value;
    return std::nullopt;
}

const std::array<QString, kEbayColumnCount> &EBAY_COLUMNS()
{
    // The array order is the CSV column order; EBAY_COL_IDX and colIdx derive positions from it,
    // so inserting a column shifts every later index. The numbered comments mark the positions.
    static const std::array<QString, kEbayColumnCount> columns = {
        // 0-5
        QStringLiteral("*Action(SiteID=US|Country=US|Currency=USD|Version=1193|CC=UTF-8)"),
        QStringLiteral("CustomLabel"),
        QStringLiteral("*Category"),
        QStringLiteral("StoreCategory"),
        QStringLiteral("*Title"),
        QStringLiteral("Subtitle"),
        // 6-11
        QStringLiteral("Relationship"),
        QStringLiteral("RelationshipDetails"),
        QStringLiteral("ScheduleTime"),
        QStringLiteral("*ConditionID"),
        QStringLiteral("*C:Brand"),
        QStringLiteral("*C:Style"),
        // 12-17
        QStringLiteral("*C:Size"),
        QStringLiteral("*C:Color"),
        QStringLiteral("*C:Department"),
        QStringLiteral("C:Theme"),
        QStringLiteral("C:Features"),
        QStringLiteral("C:Pattern"),
        // 18-23
        QStringLiteral("C:Material"),
        QStringLiteral("C:Country of Origin"),
        QStringLiteral("C:Fabric Type"),
        QStringLiteral("C:Character"),
        QStringLiteral("C:Occasion"),
        QStringLiteral("C:Vintage"),
        // 24-29
        QStringLiteral("C:Season"),
        QStringLiteral("C:Handmade"),
        QStringLiteral("C:Personalize"),
        QStringLiteral("C:Signed"),
        QStringLiteral("C:Model"),
        QStringLiteral("C:California Prop 65 Warning"),
        // 30-35
        QStringLiteral("C:MPN"),
        QStringLiteral("C:Personalization Instructions"),
        QStringLiteral("C:Unit Quantity"),
        QStringLiteral("C:Unit Type"),
        QStringLiteral("*C:Type"),
        QStringLiteral("C:Item Width"),
        // 36-41
        QStringLiteral("C:Accents"),
        QStringLiteral("C:Item Length"),
        QStringLiteral("C:Attachment Type"),
        QStringLiteral("C:Number of Pieces"),
        QStringLiteral("C:Year Manufactured"),
        QStringLiteral("PicURL"),
        // 42-47
        QStringLiteral("GalleryType"),
        QStringLiteral("VideoID"),
        QStringLiteral("*Description"),
        QStringLiteral("*Format"),
        QStringLiteral("*Duration"),
        QStringLiteral("*StartPrice"),
        // 48-53
        QStringLiteral("BuyItNowPrice"),
        QStringLiteral("BestOfferEnabled"),
        QStringLiteral("BestOfferAutoAcceptPrice"),
        QStringLiteral("MinimumBestOfferPrice"),
        QStringLiteral("*Quantity"),
        QStringLiteral("ImmediatePayRequired"),
        // 54-59
        QStringLiteral("*Location"),
        QStringLiteral("Country"),
        QStringLiteral("ShippingType"),
        QStringLiteral("ShippingService-1:Option"),
        QStringLiteral("ShippingService-1:Cost"),
        QStringLiteral("ShippingService-2:Option"),
        // 60-65
        QStringLiteral("ShippingService-2:Cost"),
        QStringLiteral("*DispatchTimeMax"),
        QStringLiteral("PromotionalShippingDiscount"),
        QStringLiteral("ShippingDiscountProfileID"),
        QStringLiteral("*ReturnsAcceptedOption"),
        QStringLiteral("ReturnsWithinOption"),
        // 66-71
        QStringLiteral("RefundOption"),
        QStringLiteral("ShippingCostPaidByOption"),
        QStringLiteral("AdditionalDetails"),
        QStringLiteral("ShippingProfileName"),
        QStringLiteral("ReturnProfileName"),
        QStringLiteral("PaymentProfileName"),
        // 72-77
        QStringLiteral("Product Safety Pictograms"),
        QStringLiteral("Product Safety Statements"),
        QStringLiteral("Product Safety Component"),
        QStringLiteral("Regulatory Document Ids"),
        QStringLiteral("Manufacturer Name"),
        QStringLiteral("Manufacturer AddressLine1"),
        // 78-83
        QStringLiteral("Manufacturer AddressLine2"),
        QStringLiteral("Manufacturer City"),
        QStringLiteral("Manufacturer Country"),
        QStringLiteral("Manufacturer PostalCode"),
        QStringLiteral("Manufacturer StateOrProvince"),
        QStringLiteral("Manufacturer Phone"),
        // 84-89
        QStringLiteral("Manufacturer Email"),
        QStringLiteral("Manufacturer ContactURL"),
        QStringLiteral("Responsible Person 1"),
        QStringLiteral("Responsible Person 1 Type"),
        QStringLiteral("Responsible Person 1 AddressLine1"),
        QStringLiteral("Responsible Person 1 AddressLine2"),
        // 90-95
        QStringLiteral("Responsible Person 1 City"),
        QStringLiteral("Responsible Person 1 Country"),
        QStringLiteral("Responsible Person 1 PostalCode"),
        QStringLiteral("Responsible Person 1 StateOrProvince"),
        QStringLiteral("Responsible Person 1 Phone"),
        QStringLiteral("Responsible Person 1 Email"),
        // 96-101
        QStringLiteral("Responsible Person 1 ContactURL"),
        QStringLiteral("C:Frame Color"),
        QStringLiteral("C:Lens Technology"),
        QStringLiteral("C:Frame Material"),
        QStringLiteral("C:Protection"),
        QStringLiteral("C:US Shoe Size"),
        // 102-107
        QStringLiteral("C:Base Metal"),
        QStringLiteral("C:Main Stone"),
        QStringLiteral("C:Movement"),
        QStringLiteral("C:Display"),
        QStringLiteral("C:Lens Strength"),
        QStringLiteral("C:Ring Size"),
        // 108
        QStringLiteral("C:Upper Material"),
    };
    return columns;
}

const QHash<QString, int> &EBAY_COL_IDX()
{
    // The lambda runs once, even if several threads make the first call together, by the language
    // rule for local statics.
    static const QHash<QString, int> index = [] {
        QHash<QString, int> map;
        const auto &columns = EBAY_COLUMNS();
        // QHash::insert replaces, so a repeated column name would keep its later position.
        for (int i = 0; i < kEbayColumnCount; ++i)
            map.insert(columns[i], i);
        return map;
    }();
    return index;
}

int colIdx(const QString &column)
{
    const auto &index = EBAY_COL_IDX();
    const auto it = index.constFind(column);
    // An unknown name aborts the process through qFatal instead of returning a sentinel. Callers
    // therefore need no check, but they must pass the exact template text, including any leading
    // '*'.
    if (it == index.constEnd())
        qFatal("colIdx: \"%s\" is not a column of the eBay template", qUtf8Printable(column));
    return it.value();
}

namespace {

// This builds the category lookup: each add call makes one info record and stores it under every
// alias, and keys records the aliases in the order they were added.
struct CategoryTable {
    QHash<QString, EbayCategoryInfo> map;
    QStringList keys;

    void add(std::initializer_list<const char *> names, qint64 categoryId, QStringList dimensions,
             std::initializer_list<std::pair<const char *, const char *>> specifics)
    {
        EbayCategoryInfo info;
        info.ebayCategoryId = categoryId;
        // Every category in the table gets condition id 1500.
        info.conditionId = 1500;
        info.variationDimensions = std::move(dimensions);
        for (const auto &[name, value] : specifics)
            info.itemSpecifics.emplace_back(QString::fromUtf8(name), QString::fromUtf8(value));
        // This is appended after the category's own specifics, so it is the last item specific of
        // every entry.
        info.itemSpecifics.emplace_back(QStringLiteral("Country/Region of Manufacture"), QStringLiteral("China"));
        for (const char *name : names) {
            const QString key = QString::fromUtf8(name);
            // An alias may appear only once in the whole table; this is checked only in builds
            // with assertions.
            assert(!map.contains(key));
            map.insert(key, info);
            keys.append(key);
        }
    }
};

const CategoryTable &categoryTable()
{
    static const CategoryTable table = [] {
        const QStringList color{QStringLiteral("Color")};
        CategoryTable t;
        // Every name in the first list maps to the same id, dimensions and specifics, e.g. "quartz
        // watches", "fashion watches" and "couple watches" all give 31387 with Color as the only
        // variation dimension.
        t.add({"quartz watches", "fashion watches", "couple watches"}, 31387, color,
              {{"Type", "Wristwatch"}, {"Department", "Unisex Adult"}, {"Movement", "Quartz"}, {"Display", "Analog"}});
        t.add(
            {"digital watches"}, 31387, color,
            {{"Type", "Wristwatch"}, {"Department", "Unisex Adult"}, {"Movement", "Digital"}, {"Display", "Digital"}});
        t.add({"fashion earrings", "DangleEarrings"}, 50647, color,
              {{"Type", "Drop/Dangle"}, {"Main Stone", "No Stone"}, {"Base Metal", "Alloy"}});
        t.add({"fashion bracelets"}, 50637, color,
              {{"Type", "Bangle"}, {"Main Stone", "No Stone"}, {"Base Metal", "Alloy"}});
        t.add({"fashion necklaces", "Necklace"}, 155101, color,
              {{"Type", "Pendant"}, {"Main Stone", "No Stone"}, {"Base Metal", "Alloy"}});
        // Rings, reading glasses and belts are the only entries with a second variation dimension;
        // every other entry has Color alone.
        t.add({"fashion rings"}, 67681, {QStringLiteral("Color"), QStringLiteral("Ring Size")},
              {{"Type", "Ring"}, {"Main Stone", "No Stone"}, {"Base Metal", "Alloy"}});
        t.add({"fashion anklets", "Anklets", "BohoAnklets"}, 50637, color,
              {{"Type", "Anklet"}, {"Main Stone", "No Stone"}, {"Base Metal", "Alloy"}});
        // Keys may be Chinese or CamelCase as well as lowercase phrases, and lookups compare the
        // key text exactly, so case and spelling must match.
        t.add({"polarized sunglasses", "偏光太阳镜", "墨镜", "Sunglasses"}, 155189, color,
              {{"Type", "Sunglasses"},
               {"Department", "Unisex Adults"},
               {"Frame Color", "Assorted"},
               {"Lens Technology", "Polarized"},
               {"Frame Material", "Plastic"},
               {"Protection", "100% UV"}});
        t.add({"sports sunglasses"}, 155189, color,
              {{"Type", "Sunglasses"},
               {"Department", "Unisex Adults"},
               {"Frame Color", "Assorted"},
               {"Lens Technology", "Polarized"},
               {"Frame Material", "Plastic"},
               {"Protection", "100% UV"},
               {"Style", "Sport"}});
        t.add({"blue light glasses"}, 180957, color,
              {{"Type", "Eyeglasses"},
               {"Department", "Unisex Adults"},
               {"Frame Color", "Assorted"},
               {"Style", "Fashion"},
               {"Frame Material", "Plastic"},
               {"Lens Technology", "Blue Light Filter"}});
        t.add({"reading glasses"}, 180957, {QStringLiteral("Color"), QStringLiteral("Lens Strength")},
              {{"Type", "Reading Glasses"},
               {"Department", "Unisex Adults"},
               {"Frame Color", "Assorted"},
               {"Style", "Fashion"},
               {"Frame Material", "Plastic"}});
        t.add({"optical frames"}, 180957, color,
              {{"Type", "Eyeglasses"},
               {"Department", "Unisex Adults"},
               {"Frame Color", "Assorted"},
               {"Style", "Fashion"},
               {"Frame Material", "Metal"},
               {"Lens Technology", "Standard"}});
        t.add({"bucket hats"}, 163543, color,
              {{"Type", "Hat"}, {"Style", "Bucket Hat"}, {"Department", "Unisex Adults"}, {"Material", "Cotton"}});
        t.add({"baseball caps"}, 163543, color,
              {{"Type", "Hat"}, {"Style", "Baseball Cap"}, {"Department", "Unisex Adults"}, {"Material", "Cotton"}});
        t.add({"beanies"}, 163543, color,
              {{"Type", "Hat"}, {"Style", "Beanie"}, {"Department", "Unisex Adults"}, {"Material", "Acrylic"}});
        t.add({"cowboy hats"}, 163543, color,
              {{"Type", "Hat"}, {"Style", "Cowboy Hat"}, {"Department", "Unisex Adults"}});
        t.add({"waist packs"}, 163537, color, {{"Type", "Waist Bag/Fanny Pack"}, {"Material", "Nylon"}});
        t.add({"coin purses"}, 163537, color, {{"Type", "Coin Purse"}, {"Material", "Faux Leather"}});
        t.add({"fashion backpacks"}, 163537, color, {{"Type", "Backpack"}, {"Material", "Nylon"}});
        t.add({"fashion wallets"}, 169283, color, {{"Type", "Wallet"}, {"Material", "Faux Leather"}});
        t.add({"hair claws", "HairClaw"}, 45220, color, {{"Type", "Hair Claw"}, {"Material", "Plastic"}});
        t.add({"hair pins", "HairPin"}, 45220, color, {{"Type", "Hair Pin"}, {"Material", "Metal"}});
        t.add({"hair accessories set", "HairAccessoriesSet"}, 45220, color, {{"Type", "Set"}, {"Material", "Mixed"}});
        t.add({"HairClip"}, 45220, color, {{"Type", "Hair Clip/Barrette"}, {"Material", "Metal"}});
        t.add({"Headband"}, 45220, color, {{"Type", "Headband"}, {"Material", "Fabric"}});
        t.add({"Scrunchie"}, 45220, color, {{"Type", "Scrunchie"}, {"Material", "Velvet"}});
        t.add({"StudEarrings"}, 50647, color, {{"Type", "Stud"}, {"Main Stone", "Crystal"}, {"Base Metal", "Alloy"}});
        t.add({"HoopEarrings"}, 50647, color, {{"Type", "Hoop"}, {"Main Stone", "No Stone"}, {"Base Metal", "Alloy"}});
        t.add({"ClipEarrings"}, 50647, color,
              {{"Type", "Clip-On"}, {"Main Stone", "No Stone"}, {"Base Metal", "Alloy"}});
        t.add({"EarringJackets"}, 50647, color,
              {{"Type", "Jacket"}, {"Main Stone", "No Stone"}, {"Base Metal", "Alloy"}});
        t.add({"BodyChain"}, 261986, color, {{"Type", "Body Chain"}, {"Base Metal", "Alloy"}});
        t.add({"womens fashion shoes"}, 45333, color,
              {{"Type", "Flats"}, {"Department", "Women"}, {"US Shoe Size", "7"}, {"Upper Material", "Synthetic"}});
        t.add({"mens casual shoes"}, 24087, color,
              {{"Type", "Casual Shoes"},
               {"Department", "Men"},
               {"Style", "Casual Shoes"},
               {"US Shoe Size", "9"},
               {"Upper Material", "Synthetic"}});
        t.add({"sneakers"}, 15709, color,
              {{"Type", "Athletic"},
               {"Department", "Unisex"},
               {"Style", "Sneakers"},
               {"US Shoe Size", "9"},
               {"Upper Material", "Synthetic"}});
        t.add({"silk scarves"}, 45238, color, {{"Type", "Scarf"}, {"Material", "Silk"}});
        t.add({"winter scarves"}, 45238, color, {{"Type", "Scarf"}, {"Material", "Acrylic"}});
        t.add({"sun scarves"}, 45238, color, {{"Type", "Scarf"}, {"Material", "Polyester"}});
        t.add({"fashion belts"}, 155187, {QStringLiteral("Color"), QStringLiteral("Size")},
              {{"Type", "Belt"}, {"Material", "Faux Leather"}});
        t.add({"Sashes"}, 155187, color, {{"Type", "Sash"}, {"Material", "Polyester"}});
        t.add({"fashion gloves"}, 105559, color, {{"Type", "Gloves"}, {"Material", "Polyester"}});
        t.add({"SuspendersBracesPostureCor"}, 105387, color,
              {{"Type", "Suspenders"}, {"Department", "Unisex Adults"}, {"Material", "Elastic"}});
        t.add({"Ties"}, 15662, color, {{"Type", "Necktie"}, {"Material", "Polyester"}});
        t.add({"TieSet"}, 15662, color, {{"Type", "Set"}, {"Material", "Polyester"}});
        t.add({"TieChains"}, 10298, color, {{"Type", "Tie Chain"}, {"Base Metal", "Alloy"}});
        t.add({"TieClip"}, 10298, color, {{"Type", "Tie Clip"}, {"Base Metal", "Alloy"}});
        t.add({"TieBucklesCufflinks", "TieClipsCufflinks"}, 137843, color,
              {{"Type", "Cufflinks"}, {"Base Metal", "Alloy"}});
        t.add({"Handkerchiefs"}, 167902, color, {{"Type", "Handkerchief"}, {"Material", "Polyester"}});
        t.add({"PocketSquares"}, 167902, color, {{"Type", "Pocket Square"}, {"Material", "Polyester"}});
        t.add({"Cummerbunds"}, 105509, color, {{"Type", "Cummerbund"}, {"Material", "Polyester"}});
        t.add({"CollarStays"}, 184594, color, {{"Type", "Collar Stay"}, {"Material", "Metal"}});
        t.add({"KneeSleeveLegWarmer"}, 163587, color, {{"Type", "Leg Warmer"}, {"Material", "Acrylic"}});
        t.add({"Earmuffs"}, 45230, color, {{"Type", "Earmuffs"}, {"Department", "Women"}, {"Material", "Mixed"}});
        return t;
    }();
    return table;
}

} // namespace

const QHash<QString, EbayCategoryInfo> &EBAY_CATEGORY_MAP()
{
    return categoryTable().map;
}

// The keys keep the order of the add calls, which the hash map's iteration order does not.
const QStringList &ebayCategoryKeys()
{
    return categoryTable().keys;
}

QStringList ebayCategoriesFor(const std::optional<QString> &category)
{
    // No category means every known key; an unknown category gives an empty list, which
    // ebayUnknownCategoryText can report.
    if (!category)
        return ebayCategoryKeys();
    if (EBAY_CATEGORY_MAP().contains(*category))
        return {*category};
    return {};
}

QString ebaySqlCategoryList(const QStringList &categories)
{
    QStringList quoted;
    quoted.reserve(categories.size());
    for (const QString &key : categories)
        quoted.append(ZadodeduvDB::escape(key));
    return quoted.join(QStringLiteral(", "));
}

QString ebayUnknownCategoryText(const std::optional<QString> &category)
{
    // A missing category shows as empty quotes in the message.
    return QStringLiteral("Category '") + category.value_or(QString()) +
           QStringLiteral("' is not in the EBAY_CATEGORY_MAP. No-op.");
}

const std::vector<EbayTitlePattern> &EBAY_PROHIBITED_TITLE_PATTERNS()
{
    static const std::vector<EbayTitlePattern> patterns = [] {
        // ICU semantics: \b, \s and \d see Unicode, as in the marketplace's own checks.
        const auto base = QRegularExpression::UseUnicodePropertiesOption;
        // Sources marked ignoreCase get case-insensitive matching on top of the Unicode option.
        const auto nocase = base | QRegularExpression::CaseInsensitiveOption;
        struct Source {
            const char *pattern;
            const char *replacement;
            bool ignoreCase;
        };
        // The order matters, because later entries tidy what earlier ones leave behind. For
        // example, removing "wholesale" from "Bag, wholesale, new" leaves "Bag, , new", which
        // ",\s*," then turns into "Bag, new". The positions must also line up with the word table
        // in asciiTitlePatternMayMatch.
        static const Source sources[] = {
            {R"(\bmyopia\b)", "", true},
            {R"(\bshort[\s-]?sighted(?:ness)?\b)", "", true},
            {R"(\bnear[\s-]?sighted(?:ness)?\b)", "", true},
            {R"(\bpresbyopi[ac]\b)", "", true},
            {R"(\bastigmat(?:ism|ic)\b)", "", true},
            {R"(\bhyperopi[ac]\b)", "", true},
            {R"(\bfarsighted(?:ness)?\b)", "", true},
            {R"(\blongsighted(?:ness)?\b)", "", true},
            {R"(\b(?:for|treat(?:ing)?|correct(?:ing)?)\s+(?:vision|eyesight)\b)", "", true},
            {R"(\banti[\s-]?radiation\b)", "", true},
            {R"(\banti[\s-]?blue[\s-]?light\b)", "blue light", true},
            {R"(\b(?:hot|best|top|number[\s-]?one)[\s-]?sell(?:ing)?\b)", "", true},
            {R"(\bcross[\s-]?border\b)", "", true},
            {R"(\banti[\s-]?theft\b)", "", true},
            {R"(\bwholesale\b)", "", true},
            {R"(\bdrop[\s-]?ship(?:ping)?\b)", "", true},
            {R"(\bfactory[\s-]?direct\b)", "", true},
            {R"(\bmanufacturer'?s?\s+(?:direct|new|ready[\s-]?made|supply)\b)", "", true},
            {R"(\bnew\s+arrival\b)", "", true},
            {R"(\bforeign\s+trade\b)", "", true},
            {R"(\bfor\s+export\b)", "", true},
            {R"(\badvertising\b)", "", true},
            {R"(\bcustomize[d]?\b)", "", true},
            {R"(^Find Similar(?:\s+Items?)?\s*)", "", true},
            {R"(Find Similar(?:\s+Items?)?\s*)", "", true},
            {R"(¥\s*[\d.]+[~×\-]?[\d.]*\s*(?:[\d~×\-]+\s*¥\s*[\d.]+\s*)*)", "", false},
            {R"([【】\[\]])", "", false},
            {R"(\bred[\s-]sol(?:e|ed)\b)", "", true},
            {R"(\bamazon\b)", "", true},
            {R"(\byeezy\b)", "", true},
            {R"(\bair\s*jordan\b)", "", true},
            {R"(\baj\s*\d{1,3}\b)", "", true},
            {R"(\btiktok\b)", "", true},
            {R"(\bxinjiang\b)", "", true},
            {R"(,\s*,)", ",", false},
            {R"(^[,\s]+|[,\s]+$)", "", false},
            {R"(\s{2,})", " ", false},
        };
        std::vector<EbayTitlePattern> list;
        for (const Source &s : sources) {
            EbayTitlePattern p{QRegularExpression(QString::fromUtf8(s.pattern), s.ignoreCase ? nocase : base),
                               QString::fromUtf8(s.replacement)};
            // Every source must compile; this is checked only in builds with assertions.
            assert(p.pattern.isValid());
            // optimize() compiles the pattern at once rather than on its first match.
            p.pattern.optimize();
            list.push_back(std::move(p));
        }
        return list;
    }();
    return patterns;
}

const QHash<QString, QString> &EBAY_CHINESE_VALUE_MAP()
{
    static const QHash<QString, QString> map = [] {
        struct Group {
            const char *english;
            // A group holds up to four aliases, and the loop below stops at its first null slot.
            std::array<const char *, 4> keys; // unused slots stay null
        };
        static const Group groups[] = {
            {"Red", {"红色", "红"}},
            {"Blue", {"蓝色", "蓝"}},
            {"Green", {"绿色", "绿"}},
            {"Yellow", {"黄色", "黄"}},
            {"White", {"白色", "白"}},
            {"Black", {"黑色", "黑"}},
            {"Purple", {"紫色", "紫"}},
            {"Pink", {"粉色", "粉", "粉红"}},
            {"Orange", {"橙色", "橙", "橘色"}},
            {"Orange Red", {"橘红"}},
            {"Gray", {"灰色", "灰"}},
            {"Brown", {"棕色", "棕"}},
            {"Gold", {"金色", "金"}},
            {"Golden Yellow", {"金黄"}},
            {"Silver", {"银色", "银"}},
            {"Light Blue", {"浅蓝", "淡蓝"}},
            {"Sky Blue", {"天蓝", "天蓝色"}},
            {"Dark Blue", {"深蓝"}},
            {"Navy Blue", {"藏青色", "藏青"}},
            {"Dark Green", {"深绿", "墨绿"}},
            {"Coffee Brown", {"咖啡", "咖啡色"}},
            {"Fluorescent Green", {"荧光绿"}},
            {"Emerald Green", {"翠绿"}},
            {"Pea Green", {"豆绿"}},
            {"Olive Green", {"军绿"}},
            {"Maroon", {"枣红"}},
            {"Rose Red", {"玫红", "玫瑰红"}},
            {"Burgundy", {"红咖啡"}},
            {"Wine Red", {"酒红", "酒红色"}},
            {"Khaki", {"卡其", "卡其色"}},
            {"Off White", {"米白"}},
            {"Beige", {"米色"}},
            {"Cream", {"奶白", "奶黄"}},
            {"Clear", {"透明"}},
            {"Multicolor", {"彩色", "多色"}},
            {"Rose Gold", {"玫瑰金"}},
            {"Champagne", {"香槟", "香槟色"}},
            {"Royal Blue", {"宝蓝"}},
            {"Lake Blue", {"湖蓝"}},
            {"Peacock Blue", {"孔雀蓝"}},
            {"Olive", {"橄榄绿"}},
            {"Grass Green", {"草绿"}},
            {"Dark Red", {"深红", "暗红"}},
            {"Light Gray", {"浅灰"}},
            {"Dark Gray", {"深灰"}},
            {"Silver Gray", {"银灰"}},
            {"Cream Yellow", {"米黄"}},
            {"Nude", {"裸色"}},
            {"Skin Color", {"肤色"}},
            {"One Size", {"均码", "免费尺寸", "通用", "均一码"}},
            {"S", {"小号"}},
            {"M", {"中号"}},
            {"L", {"大号"}},
            {"XL", {"加大", "加大号"}},
            {"XXL", {"超大号", "特大号"}},
        };
        QHash<QString, QString> m;
        for (const Group &group : groups)
            for (const char *key : group.keys) {
                if (!key)
                    break;
                // A Chinese key may belong to one group only, so each key has a single English
                // value.
                assert(!m.contains(QString::fromUtf8(key)));
                m.insert(QString::fromUtf8(key), QString::fromUtf8(group.english));
            }
        return m;
    }();
    return map;
}

const QRegularExpression &EBAY_VARIANT_ILLEGAL_CHARS()
{
    // One per thread: matching on a shared QRegularExpression takes its lock every time, which
    // serialises the generator's worker threads.
    static thread_local const QRegularExpression re = [] {
        // These are the characters that cleanEbayVariantValue turns into spaces; isVariantIllegal
        // tests the same set without a regex.
        QRegularExpression r(QStringLiteral(R"([/\\()+*#@!%^&=<>{}\[\]])"));
        r.optimize();
        return r;
    }();
    return re;
}

namespace {

bool containsAnyWord(const QString &name, std::initializer_list<const char16_t *> words)
{
    // The name is lower-cased first, so English words match in any case. The words are searched as
    // substrings, so e.g. "Main Colour" counts as a colour key.
    const QString lowered = text::lower(name);
    for (const char16_t *word : words)
        if (lowered.contains(QStringView(word)))
            return true;
    return false;
}

const QRegularExpression &bracketLabel()
{
    // Captures the text of a leading bracketed label, e.g. "[Red-Blue] 2pcs" captures "Red-Blue"
    // and the rest is dropped.
    static thread_local const QRegularExpression re(QStringLiteral(R"(^\[([^\]]+)\])"));
    return re;
}

const QRegularExpression &dashWithBlanks()
{
    static thread_local const QRegularExpression re(QStringLiteral(R"(\s*-\s*)"),
                                                    QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression &pieceBars()
{
    static thread_local const QRegularExpression re(QStringLiteral("[丨|]"));
    return re;
}

const QRegularExpression &blankRuns()
{
    static thread_local const QRegularExpression re(QStringLiteral(R"(\s{2,})"),
                                                    QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// The characters EBAY_VARIANT_ILLEGAL_CHARS matches.
bool isVariantIllegal(char16_t unit)
{
    // The unit < 0x80 test keeps char() from folding a wider unit onto an ASCII byte. The length
    // of 19 covers exactly the listed characters, so the string's terminating zero is never
    // matched.
    return unit < 0x80 && std::char_traits<char>::find("/\\()+*#@!%^&=<>{}[]", 19, char(unit)) != nullptr;
}

// Whether two characters that may be white space (as blankRuns() sees it) stand together: in
// ASCII only the six blanks are; beyond ASCII every character is taken as possible.
bool mayHoldBlankRun(const QString &text)
{
    bool previous = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Space and tab through carriage return (9 to 13) are the ASCII blanks; any non-ASCII unit
        // is counted as a possible blank because the regex's Unicode \s might match it.
        const bool possible = u >= 0x80 || u == u' ' || (u >= u'\t' && u <= u'\r');
        if (possible && previous)
            return true;
        previous = possible;
    }
    return false;
}

bool isHan(char16_t unit)
{
    // This is only the main CJK Unified Ideographs block; extension blocks and compatibility
    // ideographs are not counted.
    return unit >= 0x4E00 && unit <= 0x9FFF;
}

} // namespace

bool isEbayColorKey(const QString &dimension)
{
    return containsAnyWord(dimension, {u"color", u"colour", u"颜色", u"clr"});
}

bool isEbaySizeKey(const QString &dimension)
{
    // For example, "Shoe Size" and "SZ" both count as size keys, since the test lower-cases the
    // name and looks for substrings.
    return containsAnyWord(dimension, {u"size", u"尺寸", u"大小", u"型号", u"sz"});
}

bool containsChineseText(const QString &text)
{
    // The range lies inside the Basic Multilingual Plane, so UTF-16 units are code points here
    // and surrogate halves never fall into it.
    for (QChar c : text)
        if (isHan(c.unicode()))
            return true;
    return false;
}

namespace {

bool isAscii(const QString &text)
{
    // An empty text counts as ASCII.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// An ASCII text in lower case, as bytes.
QByteArray asciiLower(const QString &text)
{
    // Each UTF-16 unit becomes one byte, so the bytes line up with the text position by position;
    // applyEbayTitlePatterns uses it only after isAscii.
    QByteArray lowered(text.size(), Qt::Uninitialized);
    std::transform(text.begin(), text.end(), lowered.begin(), [](QChar c) {
        const char u = char(c.unicode());
        // 32 is the ASCII distance from 'A' to 'a'.
        return u >= 'A' && u <= 'Z' ? char(u + 32) : u;
    });
    return lowered;
}

bool isAsciiBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// Whether title pattern `index` can match an ASCII text at all (`lowered` is the text in lower
// case): each caseless pattern needs one of its words, the others the characters they are made
// of. A pattern that passes may still not match; one that fails cannot.
bool asciiTitlePatternMayMatch(std::size_t index, const QString &text, const QByteArray &lowered)
{
    // Index for index the table of EBAY_PROHIBITED_TITLE_PATTERNS; nullptr ends a list.
    static const std::array<std::array<const char *, 3>, 34> words{{
        {"myopia"},
        {"sighted"},
        {"sighted"},
        {"presbyopi"},
        {"astigmat"},
        {"hyperopi"},
        {"farsighted"},
        {"longsighted"},
        {"vision", "eyesight"},
        {"radiation"},
        {"light"},
        {"sell"},
        {"border"},
        {"theft"},
        {"wholesale"},
        {"drop"},
        {"factory"},
        {"manufacturer"},
        {"arrival"},
        {"foreign"},
        {"export"},
        {"advertising"},
        {"customize"},
        {"find similar"},
        {"find similar"},
        {nullptr} /* ¥: never in ASCII */,
        {"[", "]"},
        {"sol"},
        {"amazon"},
        {"yeezy"},
        {"jordan"},
        {"aj"},
        {"tiktok"},
        {"xinjiang"},
    }};
    // Patterns 0 to 33 are judged by their words; e.g. pattern 11 (hot, best or top selling) needs
    // "sell" somewhere in the lower-cased text.
    if (index < words.size()) {
        // If none of a pattern's words is present, the pattern is ruled out. The ¥ entry has no
        // words, so it is always skipped for an ASCII text.
        for (const char *word : words[index])
            if (word &&
                std::string_view(lowered.constData(), size_t(lowered.size())).find(word) != std::string_view::npos)
                return true;
        return false;
    }
    switch (index - words.size()) {
    case 0: // ",\s*,"
        // ",\s*," needs at least two commas, so a text with fewer cannot match.
        return text.count(QLatin1Char(',')) >= 2;
    case 1: // "^[,\s]+|[,\s]+$"
        // Only a comma or an ASCII blank at either end gives the trim pattern anything to remove.
        return !text.isEmpty() && (text.front() == QLatin1Char(',') || isAsciiBlank(text.front()) ||
                                   text.back() == QLatin1Char(',') || isAsciiBlank(text.back()));
    case 2: // "\s{2,}"
        for (qsizetype i = 1; i < text.size(); ++i)
            if (isAsciiBlank(text[i]) && isAsciiBlank(text[i - 1]))
                return true;
        return false;
    default:
        // This is reached for any index beyond the 37 patterns handled above; without assertions
        // the pattern is then tried rather than skipped.
        assert(false && "a title pattern without its words");
        return true;
    }
}

} // namespace

QString applyEbayTitlePatterns(const QString &text)
{
    // Each pattern is applied in turn, as each may match only after the ones before it. Most
    // texts (attribute names and values above all) match none, and most of the rest one or
    // two, so the work goes into telling which can match: for an ASCII text (the replacements
    // keep it ASCII) the words each pattern needs; for any other text, one search for all the
    // patterns at once, after which a text without a match comes back as it is.
    // Per thread, like the patterns themselves (see EBAY_VARIANT_ILLEGAL_CHARS).
    static thread_local const std::vector<QRegularExpression> patterns = [] {
        std::vector<QRegularExpression> own;
        for (const EbayTitlePattern &p : EBAY_PROHIBITED_TITLE_PATTERNS())
            own.emplace_back(p.pattern.pattern(), p.pattern.patternOptions());
        return own;
    }();
    const auto &table = EBAY_PROHIBITED_TITLE_PATTERNS();
    QString out = text;
    if (isAscii(text)) {
        // lowered follows out: it is recomputed after each replacement that changed the text, so
        // later checks see the current text.
        QByteArray lowered = asciiLower(out);
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            if (!asciiTitlePatternMayMatch(i, out, lowered))
                continue;
            const QString before = out; // shared, not copied
            out.replace(patterns[i], table[i].replacement);
            // When the text is unchanged, lowered is still current and is not rebuilt.
            if (out != before)
                lowered = asciiLower(out);
        }
        return out;
    }
    // All 37 patterns are joined into one alternation, each in its own group, with (?i:...) for
    // the caseless ones. One search then tells whether any pattern could match at all.
    static thread_local const QRegularExpression anyPattern = [] {
        QStringList alternatives;
        for (const EbayTitlePattern &p : EBAY_PROHIBITED_TITLE_PATTERNS()) {
            const bool ignoreCase = p.pattern.patternOptions() & QRegularExpression::CaseInsensitiveOption;
            alternatives.append((ignoreCase ? QStringLiteral("(?i:") : QStringLiteral("(?:")) + p.pattern.pattern() +
                                QLatin1Char(')'));
        }
        QRegularExpression any(alternatives.join(QLatin1Char('|')), QRegularExpression::UseUnicodePropertiesOption);
        assert(any.isValid());
        any.optimize();
        return any;
    }();
    // A single hit sends the text through every pattern in order, as in the ASCII path but without
    // the per-pattern prechecks.
    if (!anyPattern.match(text).hasMatch())
        return text;
    for (std::size_t i = 0; i < patterns.size(); ++i)
        out.replace(patterns[i], table[i].replacement);
    return out;
}

QString cleanEbayVariantValue(const QString &raw)
{
    // Every path that leaves the value empty returns "Other".
    const QString other = QStringLiteral("Other");
    QString value = raw.trimmed();
    if (value.isEmpty())
        return other;

    // The patterns run only where they can match: most values are short plain words.
    const QRegularExpressionMatch m =
        value.startsWith(QLatin1Char('[')) ? bracketLabel().match(value) : QRegularExpressionMatch();
    if (m.hasMatch()) {
        // The dashes inside a label become spaces, e.g. "[Red - Blue] 2pcs" gives "Red Blue".
        value = m.captured(1).replace(dashWithBlanks(), QStringLiteral(" ")).trimmed();
    } else if (value.contains(QLatin1Char('|')) || value.contains(QChar(u'丨'))) {
        QStringList pieces;
        // The text is split on the ASCII bar and the full-width bar, and empty pieces are dropped.
        for (const QString &piece : value.split(pieceBars())) {
            const QString trimmed = piece.trimmed();
            if (!trimmed.isEmpty())
                pieces.append(trimmed);
        }
        // With two or more pieces, the first piece without Han characters wins, and the second
        // piece is used when every piece has them; e.g. a Chinese piece, then "Red", gives "Red".
        // A single piece leaves the value as it was.
        if (pieces.size() >= 2) {
            value = pieces.at(1);
            for (const QString &piece : pieces)
                if (!containsChineseText(piece)) {
                    value = piece;
                    break;
                }
        }
    }

    if (containsChineseText(value)) {
        const auto &translations = EBAY_CHINESE_VALUE_MAP();
        // Only an exact match of the whole value is translated. Otherwise every Han character is
        // removed and the rest is kept, e.g. a Chinese word followed by " 2pcs" leaves "2pcs".
        if (const auto it = translations.constFind(value); it != translations.constEnd()) {
            value = it.value();
        } else {
            QString kept;
            kept.reserve(value.size());
            for (QChar c : value)
                if (!isHan(c.unicode()))
                    kept.append(c);
            value = kept.trimmed();
            if (value.isEmpty())
                return other;
        }
    }

    // The regex replacement runs only when a scan finds one of the characters, so most values skip
    // it.
    if (std::any_of(value.begin(), value.end(), [](QChar c) { return isVariantIllegal(c.unicode()); }))
        value.replace(EBAY_VARIANT_ILLEGAL_CHARS(), QStringLiteral(" "));
    // The run-collapsing regex runs only when mayHoldBlankRun finds two possible blanks side by
    // side.
    if (mayHoldBlankRun(value))
        value.replace(blankRuns(), QStringLiteral(" "));
    value = value.trimmed();

    // A text of at most 65 UTF-16 units cannot hold more than 65 characters.
    if (value.size() > 65 && text::graphemeCount(value) > 65)
        value = text::graphemePrefix(value, 65).trimmed();
    return value.isEmpty() ? other : value;
}

namespace {
std::u16string_view units(const QString &text)
{
    // The view points at the string's own UTF-16 units without copying, so it holds only while the
    // string lives and does not change.
    return {reinterpret_cast<const char16_t *>(text.constData()), size_t(text.size())};
}
} // namespace

qsizetype ebayCsvCellLength(const QString &cell)
{
    // No early exit: the compiler turns this loop into vector code; the rare cell that needs
    // quoting is read again for its quotes.
    const std::u16string_view in = units(cell);
    unsigned special = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const char16_t c = in[i];
        // Bitwise ORs instead of || keep the loop free of branches.
        special |= unsigned(c == u',') | unsigned(c == u'"') | unsigned(c == u'\n') | unsigned(c == u'\r');
    }
    if (!special)
        return cell.size();
    // In the quoted length each '"' is doubled and two enclosing quotes are added; e.g. a"b,c (5
    // units, one quote) gives 5 + 1 + 2 = 8, written as "a""b,c".
    return cell.size() + qsizetype(std::count(in.begin(), in.end(), u'"')) + 2;
}

char16_t *writeEbayCsvCell(char16_t *out, const QString &cell, qsizetype escapedLength)
{
    const std::u16string_view in = units(cell);
    // escapedLength must come from ebayCsvCellLength, and out needs room for that many units. A
    // length equal to the cell's size means no quoting, so the units are copied as they are. The
    // result points just past the written cell.
    if (escapedLength == cell.size())
        return std::copy(in.begin(), in.end(), out);
    *out++ = u'"';
    for (const char16_t c : in) {
        if (c == u'"')
            *out++ = u'"';
        *out++ = c;
    }
    *out++ = u'"';
    return out;
}

QString escapeEbayCSV(const QString &cell)
{
    const qsizetype length = ebayCsvCellLength(cell);
    if (length == cell.size())
        return cell;
    // Leaving the string uninitialized is enough because writeEbayCsvCell writes every one of the
    // length units.
    QString escaped(length, Qt::Uninitialized);
    writeEbayCsvCell(reinterpret_cast<char16_t *>(escaped.data()), cell, length);
    return escaped;
}

} // namespace zd
