/*
 * Keeps the AliExpress sheet layouts: built-in ones made in code by builtIn, and dynamic ones read
 * from a JSON column-definition file by loadClothingColumns. The constructor copies each built-in
 * layout and its template file into hardcoded_ and templateFileForSheet_. Loading adds to dynamic_
 * and templateFileForSheet_ under the unique lock, and flushDynamicColumns removes what loading
 * added while keeping the built-in entries. Readers of those maps take the shared lock; columns
 * and allSheetNames consult hardcoded_ before taking it. The static tables (logistics type per
 * sheet, Chinese-to-English headers, the column field table) are built on first use through
 * function-local statics.
 */
#include "listings/aliexpress/AliexpressSchema.h"

#include "core/Paths.h"
#include "core/json/Json.h"
#include "core/text/Text.h"

#include <QFile>
#include <QJsonObject>

#include <initializer_list>
#include <mutex>

namespace zd {

namespace {

// kBattery and kGeneral are the only two logistics types in this file. kGeneral is also the answer
// of logisticsType for any sheet it does not know.
const QString kBattery = QStringLiteral("内电");
const QString kGeneral = QStringLiteral("普货");

using Prop = std::pair<const char16_t *, int>;

// Turns (header, column) pairs into a map. A repeated header keeps the last column given, and
// iteration follows header order, not column order.
QMap<QString, qint64> propMap(std::initializer_list<Prop> props)
{
    QMap<QString, qint64> map;
    for (const auto &[header, column] : props)
        map.insert(QString::fromUtf16(header), column);
    return map;
}

// One built-in layout. Every built-in sheet shares the SPU, title, image, unit, selling-mode and
// brand columns; the package block (weight, length, width, height, freight and service
// template) runs from `package`, the SKU block (retail and cargo price, stock, original box,
// SKU weight, length, width, height, logistics attribute) from `retail`.
AliexpressSchema::BuiltInSheet builtIn(const char16_t *name, const char16_t *file, int origin, int chemical,
                                       int description, int package, int color, int shipsFrom, int retail,
                                       const QString &logistics, std::initializer_list<Prop> required,
                                       std::initializer_list<Prop> optional = {})
{
    // Columns 2, 4, 5 to 10, 11, 12 and 16 are the same on every built-in sheet; the other columns
    // come from the arguments. Example: EarphonesHeadphones with package 81 gets packageWeight 81
    // up to serviceTemplate 86, and with retail 94 gets retailPrice 94 up to logisticsAttr 102.
    AliexpressSheetColumns c;
    c.spuCode = 2;
    c.productName = 4;
    c.productImage1 = 5;
    c.productImage2 = 6;
    c.productImage3 = 7;
    c.productImage4 = 8;
    c.productImage5 = 9;
    c.productImage6 = 10;
    c.unit = 11;
    c.soldIn = 12;
    c.brandName = 16;
    c.origin = origin;
    c.highConcernedChemical = chemical;
    c.descriptionText1 = description;
    c.packageWeight = package;
    c.packageLength = package + 1;
    c.packageWidth = package + 2;
    c.packageHeight = package + 3;
    c.dailyShippingTemplate = package + 4;
    c.serviceTemplate = package + 5;
    c.color = color;
    // No built-in sheet has a size column, so RowWriter drops any size cell and
    // buildRowsForProduct keys rows by colour family alone.
    c.size = -1;
    c.shipsFrom = shipsFrom;
    c.retailPrice = retail;
    c.cargoPrice = retail + 1;
    c.stock = retail + 2;
    c.isOriginalBox = retail + 3;
    c.skuWeight = retail + 4;
    c.skuLength = retail + 5;
    c.skuWidth = retail + 6;
    c.skuHeight = retail + 7;
    c.logisticsAttr = retail + 8;
    // These -1 fields are never written on built-in sheets, and catIdValue stays unset, so no
    // category cell appears either.
    c.secondLogisticsAttr = -1;
    c.catIdCol = -1;
    c.requiredProps = propMap(required);
    c.optionalProps = propMap(optional);
    return {QString::fromUtf16(name), QString::fromUtf16(file), logistics, std::move(c)};
}

// Example of reading one entry: Speakers has origin 30, chemical 36, description 77, package 88 to
// 93, colour 98, ships from 101 and retail 104 to 112, and uses kBattery. A chemical column of -1
// (SIMRouters, Soundbar) writes no chemical cell. Translator's empty list gives no attribute
// cells. Attribute columns must not collide with the fixed blocks, since the later write in
// writeRow would win.
std::vector<AliexpressSchema::BuiltInSheet> makeBuiltInSheets()
{
    const QString &B = kBattery;
    const QString &G = kGeneral;
    // name, template, origin, chemical, description, package, colour, ships from, retail,
    // logistics, required attributes, optional attributes
    return {
        builtIn(u"EarphonesHeadphones", u"templates.xlsx", 19, 21, 70, 81, 91, 92, 94, B,
                {{u"Style", 17},
                 {u"Vocalism Principle", 18},
                 {u"Material", 20},
                 {u"Communication", 22},
                 {u"Volume Control", 23},
                 {u"Category", 24}},
                {{u"Certification", 25},
                 {u"Active Noise-Cancellation", 30},
                 {u"Waterproof", 32},
                 {u"Wireless Type", 37},
                 {u"Is wireless", 51},
                 {u"Bluetooth Version", 56},
                 {u"Battery life up to[hours]", 57},
                 {u"Charging Method", 60},
                 {u"With Microphone", 68},
                 {u"Features", 69}}),
        builtIn(u"Speakers", u"templates.xlsx", 30, 36, 77, 88, 98, 101, 104, B,
                {{u"Power Source", 17},
                 {u"Inbox adaptor", 18},
                 {u"Cabinet Material", 19},
                 {u"Audio Crossover", 20},
                 {u"Waterproof", 21},
                 {u"Voltage range", 22},
                 {u"Communication", 23},
                 {u"Speaker Type", 24},
                 {u"Channels", 25},
                 {u"Support APP", 26},
                 {u"Battery", 27},
                 {u"Category", 28},
                 {u"Use", 29},
                 {u"Sound Mode", 31},
                 {u"Voice Control", 32},
                 {u"Number of Loudspeaker Enclosure", 34},
                 {u"Input Power(W)", 35},
                 {u"Input/Output", 37},
                 {u"Intelligent Personal Assistant", 38}}),
        builtIn(u"SportsActionVideoCamerasAc", u"templates.xlsx", 21, 17, 24, 35, 45, 47, 49, G,
                {{u"Model Number", 18}, {u"Compatible Action Camera Brand", 19}, {u"Material", 20}}),
        builtIn(u"SportsActionVideoCameras", u"templates.xlsx", 19, 21, 59, 70, 80, 81, 84, B,
                {{u"Image Sensor", 17},
                 {u"Effective MegaPixel", 18},
                 {u"Supporting Language", 20},
                 {u"Expand Microphone", 22},
                 {u"Main Processor ( Maximum HD Support)", 23},
                 {u"Built-in Mic", 24}}),
        builtIn(u"WirelessChargers", u"1st.xlsx", 20, 21, 26, 37, 47, 48, 50, B,
                {{u"Features", 17},
                 {u"Connector Type", 18},
                 {u"Certification", 19},
                 {u"Compatible Devices", 22},
                 {u"Max. Output Power", 23}}),
        builtIn(u"PowerBank", u"1st.xlsx", 23, 20, 29, 40, 50, 52, 54, B,
                {{u"Battery Type", 17},
                 {u"Output Interface", 18},
                 {u"Input Interface", 19},
                 {u"Shell Material", 21},
                 {u"Features", 22},
                 {u"Battery Capacity(mAh)", 51}},
                {{u"Type", 24}, {u"Certification", 25}, {u"Support Quick Charge Technology", 27}}),
        builtIn(u"MobilePhoneChargers", u"1st.xlsx", 18, 20, 32, 43, 54, 55, 57, G,
                {{u"Certification", 17},
                 {u"Output Interface", 19},
                 {u"Applied Fast Charge Protocols", 21},
                 {u"GaN", 22},
                 {u"Max. Output Power", 23}}),
        builtIn(u"MobilePhoneCooler", u"1st.xlsx", 18, 17, 21, 32, 42, 43, 45, B, {{u"Battery", 19}}),
        builtIn(u"DockingStationsUSBHubs", u"1st.xlsx", 20, 19, 32, 43, 53, 54, 56, G,
                {{u"Funtion", 17}, {u"Ports", 18}}),
        builtIn(u"Mouse", u"2nd.xlsx", 20, 19, 40, 51, 61, 62, 64, B, {{u"Battery Included", 17}, {u"Type", 18}},
                {{u"Power Source", 21},
                 {u"Operation Mode", 22},
                 {u"Hand Orientation", 24},
                 {u"DPI", 25},
                 {u"Power Type", 27},
                 {u"Style", 31},
                 {u"Number of Buttons", 38},
                 {u"Interface Type", 39}}),
        builtIn(u"Keyboards", u"2nd.xlsx", 17, 20, 39, 50, 60, 62, 64, B,
                {{u"Operation Style", 18},
                 {u"Language", 19},
                 {u"Type", 21},
                 {u"Application", 22},
                 {u"Battery Included", 23},
                 {u"Keyboard Standard", 24}},
                {{u"Style", 25},
                 {u"Certification", 28},
                 {u"Backlight Type", 32},
                 {u"Interface Type", 33},
                 {u"Switches Hot swap", 37},
                 {u"Full Size keyboard", 38}}),
        builtIn(u"Webcams", u"2nd.xlsx", 17, 18, 26, 37, 47, 48, 50, G, {{u"Max. Resolution", 19}}),
        builtIn(u"SIMRouters", u"2nd.xlsx", 17, -1, 35, 46, 56, 58, 61, B, {{u"Battery Included", 18}}),
        builtIn(u"Routers", u"2nd.xlsx", 20, 25, 45, 56, 66, 68, 71, G,
                {{u"With Modem Function", 17},
                 {u"Recommended Uses", 18},
                 {u"Wireless Communication Standard", 19},
                 {u"Frequency Band Class", 21},
                 {u"Frequency", 22},
                 {u"Antenna Type", 23},
                 {u"Wireless transmission rate", 24},
                 {u"Type", 26},
                 {u"Support Mesh", 27}}),
        builtIn(u"Translator", u"3rd.xlsx", 18, 17, 27, 38, 48, 49, 52, B, {}),
        builtIn(u"LavalierMicrophones", u"3rd.xlsx", 20, 23, 29, 40, 50, 51, 53, B,
                {{u"Style", 17},
                 {u"Use", 18},
                 {u"Built-in Battery", 19},
                 {u"Transducer", 21},
                 {u"Set Type", 22},
                 {u"Communication", 24}}),
        builtIn(u"Soundbar", u"3rd.xlsx", 19, -1, 27, 38, 48, 49, 51, B, {{u"Power Source", 17}}),
        builtIn(u"SmartWatches", u"4th.xlsx", 39, 25, 67, 78, 88, 90, 92, B,
                {{u"Category", 17},
                 {u"System", 18},
                 {u"Function", 19},
                 {u"Battery Life", 20},
                 {u"SIM Card Available", 21},
                 {u"Type", 22},
                 {u"Voice assistant built-in", 23},
                 {u"Language", 24},
                 {u"Display Size", 26},
                 {u"Network Mode", 27},
                 {u"Metrics measured", 28},
                 {u"RAM", 29},
                 {u"Screen Shape", 30},
                 {u"Battery Capacity(mAh)", 31},
                 {u"Resolution", 32},
                 {u"Bluetooth-compatible Version", 33},
                 {u"GPS", 34},
                 {u"Screen Material", 35},
                 {u"Multiple Dials", 36},
                 {u"Application Age Group", 37},
                 {u"Mechanism", 38},
                 {u"Compatibility", 40},
                 {u"ROM", 41},
                 {u"Rear Camera", 42},
                 {u"Activity Tracked", 43},
                 {u"Waterproof Grade", 44}},
                {{u"Dial Window Material Type", 47},
                 {u"Band Material", 48},
                 {u"Touch Screen", 49},
                 {u"Style", 59},
                 {u"Case Material", 63},
                 {u"WIFI", 65}}),
        builtIn(u"SmartRings", u"4th.xlsx", 19, 20, 30, 41, 51, 52, 55, B,
                {{u"Model Number", 17}, {u"Certification", 18}}),
        builtIn(u"AllinoneVR", u"4th.xlsx", 19, 17, 27, 38, 48, 49, 51, B, {{u"Battery Included", 18}}),
        builtIn(u"HandheldGimbals", u"4th.xlsx", 22, 21, 42, 53, 64, 65, 67, B,
                {{u"of Axes", 17},
                 {u"Titling Angle", 18},
                 {u"Rolling Angle", 19},
                 {u"Panning Angle", 20},
                 {u"Communication", 23},
                 {u"Configured For", 24},
                 {u"Battery Included", 25},
                 {u"Type", 26}}),
        builtIn(
            u"PowerStation", u"5th.xlsx", 17, 19, 35, 46, 56, 57, 62, B,
            {{u"Application", 18}, {u"Set Type", 20}, {u"Model Number", 21}, {u"Nominal Capacity", 22}, {u"Type", 23}}),
        builtIn(
            u"SolarCellsSolarPanel", u"5th.xlsx", 17, 21, 33, 44, 54, 55, 57, G,
            {{u"Number of Panels", 18}, {u"Flexible Solar Panel", 19}, {u"Foldable Solar Panel", 20}, {u"Type", 22}}),
        // The colour column 42 sits among the attribute columns, apart from the SKU block.
        builtIn(u"IPCamera", u"5th.xlsx", 21, 23, 67, 78, 42, 93, 95, G,
                {{u"Zoom type", 17},
                 {u"Megapixels", 18},
                 {u"Whether or Not 50Vac or 75Vdc or Higher Power Supply", 19},
                 {u"Zoom", 20},
                 {u"High Definition", 22},
                 {u"Lens Quantity", 24},
                 {u"Supported Operating Systems", 25},
                 {u"Lens (mm)", 26},
                 {u"Power Supply", 27},
                 {u"Style", 28},
                 {u"Connectivity", 29}},
                {{u"Installation", 30},
                 {u"Scene", 32},
                 {u"Color Night Vision", 33},
                 {u"Special Features", 34},
                 {u"Video Compression Format", 36},
                 {u"IP Rating", 51},
                 {u"TF Card", 53}}),
        builtIn(u"PortableGPSTracker", u"5th.xlsx", 18, 19, 25, 36, 46, 47, 49, B,
                {{u"Range", 17}, {u"Waterproof", 20}}),
        builtIn(u"VideoIntercom", u"5th.xlsx", 20, 19, 46, 57, 67, 68, 70, G,
                {{u"Connection Method", 17},
                 {u"Camera Sensor type", 18},
                 {u"Answering Mode", 21},
                 {u"Display Screen Size(inch)", 22}}),
    };
}

// A JSON object whose every member is an integer, as a map; nothing otherwise.
std::optional<QMap<QString, qint64>> integerMap(const QJsonValue &value)
{
    // Anything other than a JSON object gives nothing. An empty object gives an empty map, which
    // counts as valid.
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    QMap<QString, qint64> map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<qint64> number = json::toInteger(it.value());
        // A single member that json::toInteger rejects voids the whole map. For colDef that skips
        // the sheet; for the property maps, loadClothingColumns falls back to an empty map.
        if (!number)
            return std::nullopt;
        map.insert(it.key(), *number);
    }
    return map;
}

} // namespace

// Pairs each JSON key with a pointer to member, so buildSheetColumns can fill every column field
// by name. The key "catId" fills catIdCol. requiredProps, optionalProps, catIdValue and
// actualSheetName are not in this table and are set separately.
std::span<const std::pair<QLatin1String, AliexpressSheetColumns::Field>> AliexpressSheetColumns::columnFields()
{
    using C = AliexpressSheetColumns;
    static const std::pair<QLatin1String, Field> fields[] = {
        {QLatin1String("spuCode"), &C::spuCode},
        {QLatin1String("productName"), &C::productName},
        {QLatin1String("productImage1"), &C::productImage1},
        {QLatin1String("productImage2"), &C::productImage2},
        {QLatin1String("productImage3"), &C::productImage3},
        {QLatin1String("productImage4"), &C::productImage4},
        {QLatin1String("productImage5"), &C::productImage5},
        {QLatin1String("productImage6"), &C::productImage6},
        {QLatin1String("unit"), &C::unit},
        {QLatin1String("soldIn"), &C::soldIn},
        {QLatin1String("brandName"), &C::brandName},
        {QLatin1String("origin"), &C::origin},
        {QLatin1String("highConcernedChemical"), &C::highConcernedChemical},
        {QLatin1String("descriptionText1"), &C::descriptionText1},
        {QLatin1String("packageWeight"), &C::packageWeight},
        {QLatin1String("packageLength"), &C::packageLength},
        {QLatin1String("packageWidth"), &C::packageWidth},
        {QLatin1String("packageHeight"), &C::packageHeight},
        {QLatin1String("dailyShippingTemplate"), &C::dailyShippingTemplate},
        {QLatin1String("serviceTemplate"), &C::serviceTemplate},
        {QLatin1String("color"), &C::color},
        {QLatin1String("size"), &C::size},
        {QLatin1String("shipsFrom"), &C::shipsFrom},
        {QLatin1String("retailPrice"), &C::retailPrice},
        {QLatin1String("cargoPrice"), &C::cargoPrice},
        {QLatin1String("stock"), &C::stock},
        {QLatin1String("isOriginalBox"), &C::isOriginalBox},
        {QLatin1String("skuWeight"), &C::skuWeight},
        {QLatin1String("skuLength"), &C::skuLength},
        {QLatin1String("skuWidth"), &C::skuWidth},
        {QLatin1String("skuHeight"), &C::skuHeight},
        {QLatin1String("logisticsAttr"), &C::logisticsAttr},
        {QLatin1String("secondLogisticsAttr"), &C::secondLogisticsAttr},
        {QLatin1String("catId"), &C::catIdCol},
    };
    return fields;
}

const std::vector<AliexpressSchema::BuiltInSheet> &AliexpressSchema::builtInSheets()
{
    // The function-local static is built once, on the first call; the C++ rules for static locals
    // make concurrent first calls wait for that one build.
    static const std::vector<BuiltInSheet> sheets = makeBuiltInSheets();
    return sheets;
}

const QMap<QString, QString> &AliexpressSchema::ZH_TO_EN_PROP()
{
    // Used by productCells to translate required headers. A Chinese header missing from this table
    // is looked up untranslated.
    static const QMap<QString, QString> map{
        {QStringLiteral("材质"), QStringLiteral("Material")},
        {QStringLiteral("类型"), QStringLiteral("Type")},
        {QStringLiteral("性别"), QStringLiteral("Gender")},
        {QStringLiteral("适用人群"), QStringLiteral("Department Name")},
        {QStringLiteral("产品类型"), QStringLiteral("Product Type")},
        {QStringLiteral("编织工艺"), QStringLiteral("Craft of Weaving")},
        {QStringLiteral("型号"), QStringLiteral("Model Number")},
        {QStringLiteral("适用季节"), QStringLiteral("Applicable Season")},
        {QStringLiteral("适用场景"), QStringLiteral("Applicable Scene")},
        {QStringLiteral("功能"), QStringLiteral("Feature")},
        {QStringLiteral("运动场景"), QStringLiteral("Sports scenario")},
        {QStringLiteral("训练部位"), QStringLiteral("Training area")},
        {QStringLiteral("金属类型"), QStringLiteral("Metals Type")},
        {QStringLiteral("金属种类"), QStringLiteral("Metal Type")},
        {QStringLiteral("是否带自动清洗功能"), QStringLiteral("Self-cleaning Contact Lens Cases")},
        {QStringLiteral("鞋垫类型"), QStringLiteral("Item Type")},
        {QStringLiteral("主要材质"), QStringLiteral("Main Material")},
        {QStringLiteral("风格"), QStringLiteral("Style")},
        {QStringLiteral("表带材质"), QStringLiteral("Band Material Type")},
    };
    return map;
}

const QMap<QString, QString> &AliexpressSchema::SHEET_LOGISTICS_TYPE()
{
    // Built-in sheets put in their own logistics type. The listed names, which have no built-in
    // layout, get kGeneral. That matches the default of logisticsType, so their entries only make
    // the names present as keys of this map.
    static const QMap<QString, QString> map = [] {
        QMap<QString, QString> m;
        for (const BuiltInSheet &sheet : builtInSheets())
            m.insert(sheet.name, sheet.logisticsType);
        for (const char *name : {"BagPartsAccessories",
                                 "BalanceBoard",
                                 "Bandana",
                                 "Beads",
                                 "ChainsLanyards",
                                 "ContactLensCases",
                                 "Earmuffs",
                                 "EyeMask",
                                 "EyewearCasesBags",
                                 "GlassesRepairTools",
                                 "HairClaw",
                                 "HairClips",
                                 "HandGripperStrengths",
                                 "Handkerchiefs",
                                 "IceGripper",
                                 "Insoles",
                                 "LuggageCover",
                                 "NosePads",
                                 "PocketSquares",
                                 "ScarfAccessories",
                                 "ShoeCareKit",
                                 "ShoeHorns",
                                 "ShoeRepairKit",
                                 "TieChains",
                                 "ToeRings",
                                 "WatchBoxes",
                                 "Watchbands",
                                 "StorageOrganizers",
                                 "KitchenGadgets",
                                 "CleaningTools",
                                 "GardenHandTools",
                                 "AdhesiveHooks"})
            m.insert(QString::fromLatin1(name), kGeneral);
        return m;
    }();
    return map;
}

QString AliexpressSchema::logisticsType(const QString &sheetName)
{
    return SHEET_LOGISTICS_TYPE().value(sheetName, kGeneral);
}

// An empty resourceDirs is kept empty; resourceDirs() then falls back to Paths::resourceDirs() on
// each call.
AliexpressSchema::AliexpressSchema(QStringList resourceDirs) : resourceDirs_(std::move(resourceDirs))
{
    for (const BuiltInSheet &sheet : builtInSheets()) {
        hardcoded_.insert(sheet.name, sheet.columns);
        templateFileForSheet_.insert(sheet.name, sheet.templateFile);
    }
}

AliexpressSchema &AliexpressSchema::shared()
{
    // Default-constructed on the first call and shared by every later caller.
    static AliexpressSchema schema;
    return schema;
}

std::optional<AliexpressSheetColumns> AliexpressSchema::columns(const QString &sheetName) const
{
    // Built-in layouts are searched first and win. Loading skips any name already in
    // templateFileForSheet_, so a dynamic layout never shares a name with a built-in one.
    if (const auto it = hardcoded_.constFind(sheetName); it != hardcoded_.constEnd())
        return *it;
    std::shared_lock lock(mutex_);
    if (const auto it = dynamic_.constFind(sheetName); it != dynamic_.constEnd())
        return *it;
    return std::nullopt;
}

std::optional<QString> AliexpressSchema::templateFile(const QString &sheetName) const
{
    std::shared_lock lock(mutex_);
    if (const auto it = templateFileForSheet_.constFind(sheetName); it != templateFileForSheet_.constEnd())
        return *it;
    return std::nullopt;
}

QMap<QString, QString> AliexpressSchema::templateFileForSheet() const
{
    std::shared_lock lock(mutex_);
    // Returns a copy taken under the lock, so callers can iterate it without holding the lock.
    return templateFileForSheet_;
}

QStringList AliexpressSchema::allSheetNames() const
{
    // Built-in names come first, then dynamic ones, each group in key order. The two groups never
    // overlap, because loading skips known names.
    QStringList names = hardcoded_.keys();
    std::shared_lock lock(mutex_);
    names += dynamic_.keys();
    return names;
}

QStringList AliexpressSchema::resourceDirs() const
{
    return resourceDirs_.isEmpty() ? Paths::resourceDirs() : resourceDirs_;
}

// Gives the object only when the file opens, parses as a JSON object, and every member is itself
// an object. Any failure gives nothing, and loadClothingColumns moves on to the next candidate.
std::optional<QJsonObject> AliexpressSchema::readColumnDefs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<QJsonDocument> doc = json::tryParse(file.readAll());
    if (!doc || !doc->isObject())
        return std::nullopt;
    const QJsonObject object = doc->object();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!it.value().isObject())
            return std::nullopt;
    return object;
}

QString AliexpressSchema::bundledColumnDefsPath() const
{
    // May be empty when no resource directory holds the file; columnDefsCandidates leaves it out
    // then.
    return Paths::findResource(QStringLiteral("aliexpress-column-defs.json"), resourceDirs());
}

QString AliexpressSchema::appDataColumnDefsPath()
{
    return Paths::appDataDir() + QStringLiteral("/aliexpress/column-defs.json");
}

// Order of precedence: the app-data file first, then the bundled file when found, then two fixed
// paths under the home directory.
QStringList AliexpressSchema::columnDefsCandidates() const
{
    const QString home = Paths::home();
    QStringList candidates{appDataColumnDefsPath()};
    if (const QString bundled = bundledColumnDefsPath(); !bundled.isEmpty())
        candidates.append(bundled);
    candidates.append(home +
                      QStringLiteral("/projects/zadodeduv/aliexpress/templates/fresh-download/column-defs.json"));
    candidates.append(home +
                      QStringLiteral("/Documents/zadodeduv/aliexpress/templates/fresh-download/column-defs.json"));
    return candidates;
}

// A field whose key is missing from colDef gets -1, meaning no column. Without an explicit
// secondLogisticsAttr, the column right after logisticsAttr is used (logisticsAttr 40 gives 41).
// Without a colour column, the first required property, in key order, whose header contains the
// Chinese colour word or "color" in any case supplies it.
AliexpressSheetColumns AliexpressSchema::buildSheetColumns(const QMap<QString, qint64> &colDef,
                                                           const QMap<QString, qint64> &requiredProps,
                                                           const QMap<QString, qint64> &optionalProps,
                                                           const std::optional<QString> &sheetNameInXlsx)
{
    AliexpressSheetColumns c;
    for (const auto &[key, field] : AliexpressSheetColumns::columnFields())
        c.*field = colDef.value(key, -1);
    if (!colDef.contains(QStringLiteral("secondLogisticsAttr")))
        c.secondLogisticsAttr = c.logisticsAttr >= 1 ? c.logisticsAttr + 1 : -1;
    if (c.color < 1) {
        for (auto it = requiredProps.begin(); it != requiredProps.end(); ++it) {
            if (it.key().contains(QStringLiteral("颜色")) || text::lower(it.key()).contains(QLatin1String("color"))) {
                c.color = it.value();
                break;
            }
        }
    }
    c.requiredProps = requiredProps;
    c.optionalProps = optionalProps;
    c.actualSheetName = sheetNameInXlsx;
    return c;
}

// The first candidate that readColumnDefs accepts is used, even if none of its sheets turns out
// valid; later candidates are not read. Without any candidate, an empty LoadResult comes back and
// nothing changes.
AliexpressSchema::LoadResult AliexpressSchema::loadClothingColumns()
{
    // The files are read without the lock; only the merge takes it.
    QString sourcePath;
    QJsonObject definitions;
    for (const QString &candidate : columnDefsCandidates()) {
        if (std::optional<QJsonObject> object = readColumnDefs(candidate)) {
            sourcePath = candidate;
            definitions = std::move(*object);
            break;
        }
    }
    if (sourcePath.isEmpty())
        return {};

    LoadResult result;
    result.sourcePath = sourcePath;
    std::unique_lock lock(mutex_);
    for (auto it = definitions.begin(); it != definitions.end(); ++it) {
        const QString &sheet = it.key();
        // Names already known, whether built in or loaded by an earlier call, are counted as
        // skipped and left as they are. A second load without flushDynamicColumns in between
        // therefore changes none of them.
        if (templateFileForSheet_.contains(sheet)) {
            ++result.skipped;
            continue;
        }
        // readColumnDefs has already checked that every member is an object.
        const QJsonObject def = it.value().toObject();
        const std::optional<QString> templateFile = json::string(def, QStringLiteral("templateFile"));
        const std::optional<QMap<QString, qint64>> colDef = integerMap(def.value(QStringLiteral("colDef")));
        // A sheet without a templateFile string, or with a missing or non-integer colDef, is
        // dropped silently; it counts neither as loaded nor as skipped.
        if (!templateFile || !colDef)
            continue;
        const QMap<QString, qint64> required =
            integerMap(def.value(QStringLiteral("requiredProps"))).value_or(QMap<QString, qint64>());
        const QMap<QString, qint64> optional =
            integerMap(def.value(QStringLiteral("optionalProps"))).value_or(QMap<QString, qint64>());
        const std::optional<QString> sheetName = json::string(def, QStringLiteral("sheetName"));
        std::optional<QString> catId = json::string(def, QStringLiteral("catId"));
        // catId may be written as a string or as an integer; the integer 12345 becomes the text
        // "12345".
        if (!catId) {
            if (const std::optional<qint64> number = json::integer(def, QStringLiteral("catId")))
                catId = QString::number(*number);
        }
        AliexpressSheetColumns columns = buildSheetColumns(*colDef, required, optional, sheetName);
        columns.catIdValue = catId;
        dynamic_.insert(sheet, std::move(columns));
        // Recording the template file also marks the name as known, which is what later loads
        // check before skipping it.
        templateFileForSheet_.insert(sheet, *templateFile);
        ++result.loaded;
    }
    return result;
}

// Clears every dynamic layout and drops the template entries not backed by hardcoded_, so a later
// loadClothingColumns can load those same names again.
void AliexpressSchema::flushDynamicColumns()
{
    std::unique_lock lock(mutex_);
    dynamic_.clear();
    for (auto it = templateFileForSheet_.begin(); it != templateFileForSheet_.end();) {
        if (hardcoded_.contains(it.key()))
            ++it;
        else
            it = templateFileForSheet_.erase(it);
    }
}

} // namespace zd
