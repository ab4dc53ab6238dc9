/*
 * Holds three per-sheet tables keyed by sheet name, used to fill attribute cells. The first maps
 * lower-case spec phrases to header texts, the second holds required-column defaults and the third
 * optional-column defaults. mapSpecsToAttributes turns a listing's specs into header-to-value
 * pairs for one sheet. getAttributeValue and getOptionalAttributeValue then choose, for each
 * header, between the listing's own value and the table default, returning an empty text when
 * neither gives one. The tables are built on first use into function-local statics and returned by
 * reference.
 */
#include "listings/aliexpress/AliexpressAttributeDefaults.h"

#include "core/text/Text.h"

#include <initializer_list>
#include <utility>

namespace zd {

namespace {

using Pairs = std::initializer_list<std::pair<const char *, const char *>>;
using Table = QMap<QString, AliexpressAttributeDefaults::HeaderValues>;

// Keys and values are decoded as UTF-8, so the non-ASCII texts such as "320°" survive. A key
// repeated within one list keeps its later value, since insert replaces.
AliexpressAttributeDefaults::HeaderValues headerValues(Pairs pairs)
{
    AliexpressAttributeDefaults::HeaderValues map;
    for (const auto &[key, value] : pairs)
        map.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    return map;
}

// Every sheet in the list gets its own copy of the same map. Naming a sheet again in a later call
// replaces its whole map rather than merging into it.
void addSheets(Table &table, std::initializer_list<const char *> sheets, Pairs pairs)
{
    const AliexpressAttributeDefaults::HeaderValues map = headerValues(pairs);
    for (const char *sheet : sheets)
        table.insert(QString::fromUtf8(sheet), map);
}

// Keys are lower-case phrases that mapSpecsToAttributes looks for as substrings of the lower-cased
// spec name, and the longest match wins. Values are exact header texts of the sheet, including
// suffixes such as ".VALUE" or "[g]".
Table makeSpecMaps()
{
    Table t;
    // Example: the spec "Driver impedance" lower-cases to "driver impedance", which contains
    // "driver" (6 characters) and "impedance" (9). The longer key wins, so the value goes under
    // "Impedance Range".
    addSheets(t, {"EarphonesHeadphones"},
              {{"material", "Material"},
               {"connection", "Communication"},
               {"connection method", "Communication"},
               {"connectivity", "Communication"},
               {"wireless", "Communication"},
               {"bluetooth", "Communication"},
               {"bluetooth version", "Bluetooth Version"},
               {"waterproof", "Waterproof"},
               {"noise cancellation", "Active Noise-Cancellation"},
               {"active noise cancellation", "Active Noise-Cancellation"},
               {"anc", "Active Noise-Cancellation"},
               {"battery", "Battery life up to[hours]"},
               {"battery life", "Battery life up to[hours]"},
               {"driver", "Driver Diameter.VALUE"},
               {"driver size", "Driver Diameter.VALUE"},
               {"impedance", "Impedance Range"},
               {"frequency", "Frequency Response Range.VALUE"},
               {"sensitivity", "Sensitivity.VALUE"},
               {"weight", "Weight[g]"},
               {"codec", "Codecs"},
               {"charging", "Charging Method"},
               {"microphone", "With Microphone"},
               {"nfc", "NFC Technology"}});
    // The same phrase can point at different headers on different sheets; here "material" fills
    // "Cabinet Material". This sheet has no plain "bluetooth" key, so a spec named just
    // "Bluetooth" maps to nothing, while "Bluetooth Version 5.3" reaches "Bluetooth Version".
    addSheets(t, {"Speakers"},
              {{"material", "Cabinet Material"},
               {"power", "Input Power(W)"},
               {"bluetooth version", "Bluetooth Version"},
               {"waterproof", "Waterproof"},
               {"battery", "Battery Capacity[mAh]"},
               {"battery capacity", "Battery Capacity[mAh]"},
               {"wireless range", "Maximum wireless range[m]"},
               {"weight", "Weight[g]"},
               {"frequency", "Frequency Range"},
               {"impedance", "Impedance"},
               {"display", "Display Screen"},
               {"remote", "Remote Control"},
               {"microphone", "Built-in Microphone"},
               {"nfc", "NFC Technology"}});
    // "resolution" means "Video Resolution" on this sheet but "DPI" on Mouse, which is why the
    // maps are per sheet.
    addSheets(t, {"SportsActionVideoCameras"},
              {{"sensor", "Image Sensor"},
               {"megapixel", "Effective MegaPixel"},
               {"resolution", "Video Resolution"},
               {"battery", "Battery Capacity(mAh)"},
               {"waterproof", "Waterproof"},
               {"wifi", "WIFI Support"},
               {"bluetooth", "Bluetooth Support"},
               {"memory card", "Memory Card Support"},
               {"weight", "Weight"},
               {"display", "Display Size"},
               {"stabilization", "Image Stabilization"},
               {"wide angle", "Wideangle"},
               {"video format", "Video Format"},
               {"touch screen", "Touch Screen"}});
    // Short keys match inside longer names: a spec "Input Type" contains "type" and lands under
    // "Type".
    addSheets(t, {"WirelessChargers"},
              {{"power", "Max. Output Power"},
               {"wattage", "Max. Output Power"},
               {"type", "Type"},
               {"compatible", "Compatible Brand"}});
    // Example: "Battery Capacity" contains both "capacity" (8) and "battery capacity" (16); the
    // longer key wins, and both lead to the same header anyway.
    addSheets(t, {"PowerBank"},
              {{"capacity", "Battery Capacity(mAh)"},
               {"battery capacity", "Battery Capacity(mAh)"},
               {"quick charge", "Support Quick Charge Technology"},
               {"fast charge", "Support Quick Charge Technology"},
               {"pd", "Support Quick Charge Technology"},
               {"type", "Type"}});
    // Example: "Battery type" contains "battery type" and no other key of this sheet, so it goes
    // under "Power Type". "Power source" contains "power" and goes under "Power Source".
    addSheets(t, {"Mouse"},
              {{"dpi", "DPI"},
               {"resolution", "DPI"},
               {"buttons", "Number of Buttons"},
               {"button", "Number of Buttons"},
               {"interface", "Interface Type"},
               {"connection", "Operation Mode"},
               {"wireless", "Operation Mode"},
               {"bluetooth", "Operation Mode"},
               {"hand", "Hand Orientation"},
               {"ergonomic", "Hand Orientation"},
               {"power", "Power Source"},
               {"battery type", "Power Type"},
               {"style", "Style"}});
    // Example: "RGB Backlight" contains "rgb" (3) and "backlight" (9); the longer wins, and both
    // give "Backlight Type".
    addSheets(t, {"Keyboards"},
              {{"backlight", "Backlight Type"},
               {"rgb", "Backlight Type"},
               {"led", "Backlight Type"},
               {"interface", "Interface Type"},
               {"connection", "Interface Type"},
               {"hot swap", "Switches Hot swap"},
               {"style", "Style"}});
    addSheets(t, {"LavalierMicrophones"},
              {{"range", "Wireless Range"},
               {"transmission", "Wireless Range"},
               {"battery", "Battery Life"},
               {"battery life", "Battery Life"},
               {"frequency", "Frequency Range"}});
    // Here a spec naming "bluetooth" goes under "Bluetooth-compatible Version", and both "screen
    // size" and "display" fill "Display Size".
    addSheets(t, {"SmartWatches"},
              {{"battery", "Battery Capacity(mAh)"},
               {"battery capacity", "Battery Capacity(mAh)"},
               {"screen size", "Display Size"},
               {"display", "Display Size"},
               {"resolution", "Resolution"},
               {"bluetooth", "Bluetooth-compatible Version"},
               {"waterproof", "Waterproof Grade"},
               {"ram", "RAM"},
               {"rom", "ROM"},
               {"gps", "GPS"}});
    addSheets(t, {"IPCamera"},
              {{"megapixel", "Megapixels"},
               {"resolution", "High Definition"},
               {"lens", "Lens (mm)"},
               {"zoom", "Zoom"},
               {"wifi", "Connectivity"},
               {"power", "Power Supply"}});
    // "Band Material" contains "band material" (13) and "material" (8); both name the same header.
    addSheets(t, {"Watchbands"}, {{"band material", "Band Material Type"}, {"material", "Band Material Type"}});
    // Each of these sheets gets only the "material" key.
    addSheets(t,
              {"BagPartsAccessories",
               "EyewearCasesBags",
               "GlassesRepairTools",
               "NosePads",
               "ContactLensCases",
               "EyeMask",
               "ChainsLanyards",
               "ToeRings",
               "Beads",
               "LuggageCover",
               "ShoeCareKit",
               "ShoeHorns",
               "ShoeRepairKit",
               "Insoles",
               "IceGripper",
               "Earmuffs",
               "Bandana",
               "ScarfAccessories",
               "PocketSquares",
               "Handkerchiefs",
               "TieChains",
               "WatchBoxes",
               "HairClaw",
               "RetroHairClips",
               "PunkHairAccessories",
               "BalanceBoard",
               "HandGripperStrengths"},
              {{"material", "Material"}});
    // These sheets are present with empty maps; mapSpecsToAttributes treats an empty map like a
    // missing sheet and returns nothing.
    addSheets(t,
              {"SportsActionVideoCamerasAc", "MobilePhoneChargers", "MobilePhoneCooler", "DockingStationsUSBHubs",
               "Webcams", "SIMRouters", "Routers", "Translator", "Soundbar", "SmartRings", "AllinoneVR",
               "HandheldGimbals", "PowerStation", "SolarCellsSolarPanel", "PortableGPSTracker", "VideoIntercom"},
              {});
    return t;
}

// Keys are exact header texts, matched case-sensitively with no lowering. Most values have the
// form "Option(Option)"; some are plain texts or numbers such as "Universal", "5" or "10000". All
// values are returned as they stand.
Table makeRequiredDefaults()
{
    Table t;
    addSheets(t, {"EarphonesHeadphones"},
              {{"Style", "In-Ear(In-Ear)"},
               {"Vocalism Principle", "Dynamic(Dynamic)"},
               {"Material", "Plastic(Plastic)"},
               {"Communication", "Wireless(Wireless)"},
               {"Volume Control", "Yes(Yes)"},
               {"Category", "Common Headphone(Common Headphone)"}});
    // "Input Power(W)" holds a bare number, while its neighbours hold option texts, so the value
    // form follows each header rather than the sheet.
    addSheets(t, {"Speakers"},
              {{"Power Source", "Battery(Battery)"},
               {"Inbox adaptor", "No(No)"},
               {"Cabinet Material", "Plastic(Plastic)"},
               {"Audio Crossover", "Full-Range(Full-Range)"},
               {"Waterproof", "Yes(Yes)"},
               {"Voltage range", "DC 5V(DC 5V)"},
               {"Communication", "Bluetooth(Bluetooth)"},
               {"Speaker Type", "Portable(Portable)"},
               {"Channels", "1(1)"},
               {"Support APP", "No(No)"},
               {"Battery", "Yes(Yes)"},
               {"Category", "Mini Speaker(Mini Speaker)"},
               {"Use", "Outdoor(Outdoor)"},
               {"Sound Mode", "Mono(Mono)"},
               {"Voice Control", "No(No)"},
               {"Number of Loudspeaker Enclosure", "1(1)"},
               {"Input Power(W)", "5"},
               {"Input/Output", "USB Type-C(USB Type-C)"},
               {"Intelligent Personal Assistant", "None(None)"}});
    addSheets(t, {"SportsActionVideoCamerasAc"},
              {{"Model Number", "Universal"},
               {"Compatible Action Camera Brand", "other(other)"},
               {"Material", "Plastic(Plastic)"}});
    addSheets(t, {"SportsActionVideoCameras"},
              {{"Image Sensor", "CMOS(CMOS)"},
               {"Effective MegaPixel", "20MP(20MP)"},
               {"Supporting Language", "English(English)"},
               {"Expand Microphone", "No(No)"},
               {"Main Processor ( Maximum HD Support)", "4K(4K)"},
               {"Built-in Mic", "Yes(Yes)"}});
    addSheets(t, {"WirelessChargers"},
              {{"Features", "Fast Charging(Fast Charging)"},
               {"Connector Type", "USB Type-C(USB Type-C)"},
               {"Certification", "CE(CE)"},
               {"Compatible Devices", "Universal(Universal)"},
               {"Max. Output Power", "15W(15W)"}});
    addSheets(t, {"PowerBank"},
              {{"Battery Type", "Li-polymer Battery(Li-polymer Battery)"},
               {"Output Interface", "USB Type-C(USB Type-C)"},
               {"Input Interface", "USB Type-C(USB Type-C)"},
               {"Shell Material", "ABS(ABS)"},
               {"Features", "LED Digital Display(LED Digital Display)"},
               {"Battery Capacity(mAh)", "10000"}});
    addSheets(t, {"MobilePhoneChargers"},
              {{"Certification", "CE(CE)"},
               {"Output Interface", "USB Type-C(USB Type-C)"},
               {"Applied Fast Charge Protocols", "PD(PD)"},
               {"GaN", "No(No)"},
               {"Max. Output Power", "20W(20W)"}});
    addSheets(t, {"MobilePhoneCooler"}, {{"Battery", "Built-in(Built-in)"}});
    addSheets(t, {"DockingStationsUSBHubs"}, {{"Funtion", "USB Hub(USB Hub)"}, {"Ports", "4(4)"}});
    addSheets(t, {"Mouse"}, {{"Battery Included", "Yes(Yes)"}, {"Type", "2.4Ghz Wireless(2.4Ghz Wireless)"}});
    addSheets(t, {"Keyboards"},
              {{"Operation Style", "Mechanical(Mechanical)"},
               {"Language", "English(English)"},
               {"Type", "Wireless(Wireless)"},
               {"Application", "Desktop(Desktop)"},
               {"Battery Included", "Yes(Yes)"},
               {"Keyboard Standard", "104 Keys(104 Keys)"}});
    addSheets(t, {"Webcams"}, {{"Max. Resolution", "1920x1080(1920x1080)"}});
    addSheets(t, {"SIMRouters"}, {{"Battery Included", "Yes(Yes)"}});
    addSheets(t, {"Routers"},
              {{"With Modem Function", "None(None)"},
               {"Recommended Uses", "Home(Home)"},
               {"Wireless Communication Standard", "Wi-Fi 6(Wi-Fi 6)"},
               {"Frequency Band Class", "Dual Band (2.4GHz & 5GHz)(Dual Band (2.4GHz & 5GHz))"},
               {"Frequency", "2.4G & 5G(2.4G & 5G)"},
               {"Antenna Type", "Internal Antenna(Internal Antenna)"},
               {"Wireless transmission rate", "1200Mbps(1200Mbps)"},
               {"Type", "Wireless(Wireless)"},
               {"Support Mesh", "No(No)"}});
    addSheets(t, {"Translator"}, {});
    addSheets(t, {"LavalierMicrophones"},
              {{"Style", "Lavalier(Lavalier)"},
               {"Use", "Live Streaming(Live Streaming)"},
               {"Built-in Battery", "Yes(Yes)"},
               {"Transducer", "Condenser(Condenser)"},
               {"Set Type", "1 Receiver + 1 Transmitter(1 Receiver + 1 Transmitter)"},
               {"Communication", "Wireless(Wireless)"}});
    addSheets(t, {"Soundbar"}, {{"Power Source", "DC(DC)"}});
    addSheets(t, {"SmartWatches"},
              {{"Category", "Smart Watch(Smart Watch)"},
               {"System", "Android(Android)"},
               {"Function", "Message Reminder(Message Reminder)"},
               {"Battery Life", "7-14 days(7-14 days)"},
               {"SIM Card Available", "No(No)"},
               {"Type", "On Wrist(On Wrist)"},
               {"Voice assistant built-in", "No(No)"},
               {"Language", "English(English)"},
               {"Display Size", "1.3-1.5\"(1.3-1.5\")"},
               {"Network Mode", "None(None)"},
               {"Metrics measured", "Heart Rate(Heart Rate)"},
               {"RAM", "Less than 128MB(Less than 128MB)"},
               {"Screen Shape", "Square(Square)"},
               {"Battery Capacity(mAh)", "300"},
               {"Resolution", "240*240(240*240)"},
               {"Bluetooth-compatible Version", "Bluetooth 5.0(Bluetooth 5.0)"},
               {"GPS", "No(No)"},
               {"Screen Material", "IPS(IPS)"},
               {"Multiple Dials", "Yes(Yes)"},
               {"Application Age Group", "Adult(Adult)"},
               {"Mechanism", "No(No)"},
               {"Compatibility", "All Compatible(All Compatible)"},
               {"ROM", "64MB(64MB)"},
               {"Rear Camera", "None(None)"},
               {"Activity Tracked", "Steps(Steps)"},
               {"Waterproof Grade", "Life Waterproof(Life Waterproof)"}});
    addSheets(t, {"SmartRings"}, {{"Model Number", "Universal"}, {"Certification", "CE(CE)"}});
    addSheets(t, {"AllinoneVR"}, {{"Battery Included", "Yes(Yes)"}});
    addSheets(t, {"HandheldGimbals"},
              {{"of Axes", "3 Axis(3 Axis)"},
               {"Titling Angle", "320°(320°)"},
               {"Rolling Angle", "320°(320°)"},
               {"Panning Angle", "320°(320°)"},
               {"Communication", "Bluetooth(Bluetooth)"},
               {"Configured For", "Mobile Phone(Mobile Phone)"},
               {"Battery Included", "Yes(Yes)"},
               {"Type", "Handheld Gimbal(Handheld Gimbal)"}});
    addSheets(t, {"PowerStation"},
              {{"Application", "Outdoor Camping(Outdoor Camping)"},
               {"Set Type", "Power Station Only(Power Station Only)"},
               {"Model Number", "Universal"},
               {"Nominal Capacity", "500Wh(500Wh)"},
               {"Type", "Portable Power Station(Portable Power Station)"}});
    addSheets(t, {"SolarCellsSolarPanel"},
              {{"Number of Panels", "1(1)"},
               {"Flexible Solar Panel", "No(No)"},
               {"Foldable Solar Panel", "Yes(Yes)"},
               {"Type", "Monocrystalline Silicon(Monocrystalline Silicon)"}});
    addSheets(t, {"IPCamera"},
              {{"Zoom type", "Digital Zoom(Digital Zoom)"},
               {"Megapixels", "3MP(3MP)"},
               {"Whether or Not 50Vac or 75Vdc or Higher Power Supply", "No(No)"},
               {"Zoom", "4X(4X)"},
               {"High Definition", "1080p(Full-HD)(1080p(Full-HD))"},
               {"Lens Quantity", "1(1)"},
               {"Supported Operating Systems", "Android(Android)"},
               {"Lens (mm)", "3.6mm(3.6mm)"},
               {"Power Supply", "DC 5V(DC 5V)"},
               {"Style", "Dome Camera(Dome Camera)"},
               {"Connectivity", "WiFi(WiFi)"}});
    addSheets(t, {"PortableGPSTracker"}, {{"Range", "10km(10km)"}, {"Waterproof", "Yes(Yes)"}});
    addSheets(t, {"VideoIntercom"},
              {{"Connection Method", "Wireless(Wireless)"},
               {"Camera Sensor type", "CMOS(CMOS)"},
               {"Answering Mode", "Phone APP(Phone APP)"},
               {"Display Screen Size(inch)", "4.3(4.3)"}});

    addSheets(t, {"LowCutSocks"},
              {{"Material", "COTTON(COTTON)"},
               {"Craft of Weaving", "Knit(Knit)"},
               {"Socks Tube Height", "Low Cut(Low Cut)"},
               {"Style", "Casual(Casual)"}});
    addSheets(t, {"Skirts"},
              {{"Style", "Casual(Casual)"},
               {"Material", "COTTON(COTTON)"},
               {"Season", "All Season(All Season)"},
               {"Craft of Weaving", "Tatting(Tatting)"},
               {"Pattern Type", "Solid(Solid)"},
               {"Dresses Length", "Knee-Length(Knee-Length)"},
               {"Waistline", "Natural(Natural)"},
               {"Elasticity", "Slight Strech(Slight Strech)"},
               {"Fabric Type", "Woven(Woven)"},
               {"Fit Type", "Regular Fit(Regular Fit)"},
               {"Silhouette", "A-LINE(A-LINE)"},
               {"Age", "Middle Age(Middle Age)"},
               {"Decoration", "None(None)"}});
    // A measured attribute comes as two headers, one for the number and one for the unit, and each
    // has its own default.
    addSheets(t, {"QuartzWristwatches"},
              {{"Band Material Type", "Leather(Leather)"},
               {"Display Type", "Analog(Analog)"},
               {"Feature", "Water-Resistance(Water-Resistance)"},
               {"Movement origin", "CN (Origin)(CN (Origin))"},
               {"Band Length.VALUE", "23"},
               {"Band Length.UNIT", "cm"},
               {"Style", "Fashion & Casual(Fashion & Casual)"},
               {"Clasp Type", "Pin Buckle(Pin Buckle)"},
               {"Battery Included", "Yes(Yes)"},
               {"Movement", "Quartz(Quartz)"},
               {"Water Resistance Depth", "3Bar(3Bar)"},
               {"Case Material", "Alloy(Alloy)"}});
    // "Material" is free text, so a listing value from the spec map replaces "PU Leather" here.
    addSheets(t, {"BagPartsAccessories"}, {{"Material", "PU Leather"}, {"Type", "Bag Hanger(Bag Hanger)"}});
    addSheets(t, {"HairClaw"},
              {{"Applicable Scene", "CASUAL(CASUAL)"},
               {"Material", "Acetate(Acetate)"},
               {"Applicable Season", "Four Seasons(Four Seasons)"},
               {"Gender", "Unisex(Unisex)"},
               {"Feature", "Decorate (Decorate )"},
               {"Item Type", "headwear(headwear)"},
               {"Product Type", "headwear(headwear)"},
               {"Model Number", "Universal"},
               {"Department Name", "Adult(Adult)"}});

    // Categories known by name whose option texts this program does not hold: their required
    // columns stay empty rather than carry invented values.
    addSheets(t,
              {"DisposableSocks",
               "WomensToeSocks",
               "CustomizedWomensSocks",
               "Shapers",
               "Dresses",
               "WomensTops",
               "HoodiesSweatshirts",
               "PantSets",
               "Jackets",
               "CasualPants",
               "TShirts",
               "Shirts",
               "Jumpsuits",
               "Blazers",
               "Leggings",
               "NightgownsSleepshirts",
               "Cardigan",
               "PoloShirts",
               "Shorts",
               "Suits",
               "CargoPants",
               "DenimJacket",
               "BaseballCaps",
               "BucketHats",
               "CowboyHats",
               "Hats",
               "Scarves",
               "SunProtectiveScarf",
               "DigitalWristwatches",
               "AroPants",
               "EyewearCasesBags",
               "GlassesRepairTools",
               "NosePads",
               "ContactLensCases",
               "EyeMask",
               "ChainsLanyards",
               "ToeRings",
               "Beads",
               "LuggageCover",
               "ShoeCareKit",
               "ShoeHorns",
               "ShoeRepairKit",
               "Insoles",
               "IceGripper",
               "Earmuffs",
               "Bandana",
               "ScarfAccessories",
               "PocketSquares",
               "Handkerchiefs",
               "TieChains",
               "WatchBoxes",
               "Watchbands",
               "RetroHairClips",
               "PunkHairAccessories",
               "HairPin",
               "HairClip",
               "HairTies",
               "Scrunchie",
               "BalanceBoard",
               "HandGripperStrengths",
               "CatchTrainer"},
              {});
    return t;
}

Table makeOptionalDefaults()
{
    Table t;
    // Only used through getOptionalAttributeValue, where any non-empty listing value for a header
    // comes first.
    addSheets(t, {"EarphonesHeadphones"},
              {{"Certification", "CE(CE)"},
               {"Waterproof", "Yes(Yes)"},
               {"Is wireless", "YES(YES)"},
               {"Wireless Type", "Bluetooth(Bluetooth)"},
               {"With Microphone", "Yes(Yes)"},
               {"Features", "With Charging Case(With Charging Case)"}});
    // On Mouse, a spec named "style" fills "Style" in the spec values. The required lookup ignores
    // it, since "Style" is not free text and Mouse has no required "Style", but an optional
    // "Style" column takes it.
    addSheets(t, {"Mouse"},
              {{"Power Source", "Battery(Battery)"},
               {"Hand Orientation", "Both Hands(Both Hands)"},
               {"Interface Type", "USB(USB)"}});
    addSheets(t, {"Keyboards"}, {{"Style", "Standard(Standard)"}, {"Certification", "CE(CE)"}});
    addSheets(t, {"PowerBank"}, {{"Certification", "CE(CE)"}, {"Support Quick Charge Technology", "PD(PD)"}});
    addSheets(t, {"SmartWatches"},
              {{"Touch Screen", "Yes(Yes)"},
               {"Band Material", "Silicone(Silicone)"},
               {"Style", "Fashion(Fashion)"},
               {"Case Material", "Alloy(Alloy)"}});
    addSheets(t, {"IPCamera"},
              {{"Installation", "Indoor/Outdoor(Indoor/Outdoor)"},
               {"Color Night Vision", "Support(Support)"},
               {"Video Compression Format", "H.264(H.264)"},
               {"TF Card", "Support(Support)"},
               {"IP Rating", "IP65(IP65)"}});
    addSheets(t, {"Dresses"},
              {{"Gender", "Women(Women)"},
               {"Pattern Type", "Solid(Solid)"},
               {"Silhouette", "A-Line(A-Line)"},
               {"Fit Type", "Regular fit(Regular fit)"}});
    // These sheets share one gender and pattern pair; each sheet gets its own copy.
    addSheets(t,
              {"Skirts", "Jumpsuits", "Blazers", "Leggings", "NightgownsSleepshirts", "Cardigan", "WomensTops",
               "Jackets", "Scarves"},
              {{"Gender", "Women(Women)"}, {"Pattern Type", "Solid(Solid)"}});
    addSheets(t, {"HoodiesSweatshirts", "CasualPants", "TShirts", "DenimJacket"},
              {{"Gender", "Unisex(Unisex)"}, {"Pattern Type", "Solid(Solid)"}});
    addSheets(t, {"PoloShirts", "Shorts", "Suits", "CargoPants", "Shirts"},
              {{"Gender", "Men(Men)"}, {"Pattern Type", "Solid(Solid)"}});
    addSheets(t, {"PantSets"}, {{"Gender", "Women(Women)"}});
    addSheets(t, {"BaseballCaps", "BucketHats", "CowboyHats", "Hats", "SunProtectiveScarf"},
              {{"Pattern Type", "Solid(Solid)"}});
    addSheets(t, {"DigitalWristwatches", "QuartzWristwatches"}, {{"Gender", "Unisex(Unisex)"}});
    return t;
}

// Gives an empty text when the sheet is absent or has no entry for the header. The same happens
// for the empty maps above.
QString lookup(const Table &table, const QString &sheet, const QString &header)
{
    const auto it = table.constFind(sheet);
    return it == table.constEnd() ? QString() : it->value(header);
}

} // namespace

const QSet<QString> &AliexpressAttributeDefaults::FREETEXT_ATTRIBUTES()
{
    // Only these headers let a listing's own value beat the required default. Example:
    // EarphonesHeadphones with a spec value "Aluminium" under "Material" returns "Aluminium".
    // "Style" on the same sheet returns "In-Ear(In-Ear)" whatever the specs say.
    static const QSet<QString> set{QStringLiteral("Material"), QStringLiteral("Model Number"), QStringLiteral("DPI"),
                                   QStringLiteral("Number of Buttons")};
    return set;
}

const QMap<QString, AliexpressAttributeDefaults::HeaderValues> &AliexpressAttributeDefaults::SPEC_MAPS()
{
    static const Table table = makeSpecMaps();
    return table;
}

const QMap<QString, AliexpressAttributeDefaults::HeaderValues> &AliexpressAttributeDefaults::REQUIRED_DEFAULTS()
{
    static const Table table = makeRequiredDefaults();
    return table;
}

const QMap<QString, AliexpressAttributeDefaults::HeaderValues> &AliexpressAttributeDefaults::OPTIONAL_DEFAULTS()
{
    static const Table table = makeOptionalDefaults();
    return table;
}

AliexpressAttributeDefaults::HeaderValues
AliexpressAttributeDefaults::mapSpecsToAttributes(const std::vector<ListingAttribute> &specs, const QString &sheetName)
{
    HeaderValues result;
    // A missing sheet and an empty map both give an empty result without looking at the specs.
    const auto sheet = SPEC_MAPS().constFind(sheetName);
    if (sheet == SPEC_MAPS().constEnd() || sheet->isEmpty())
        return result;
    for (const ListingAttribute &spec : specs) {
        // The spec name is trimmed of spaces and tabs and lower-cased, so it can be compared with
        // the lower-case keys.
        const QString key = text::lower(text::trimSpacesAndTabs(spec.name));
        const QString *header = nullptr;
        qsizetype longest = -1;
        for (auto it = sheet->begin(); it != sheet->end(); ++it) {
            // The match is a plain substring test, not a word match. The strict > means that among
            // keys of equal length the first one met in the map's iteration order stays.
            if (it.key().size() > longest && key.contains(it.key())) {
                longest = it.key().size();
                header = &it.value();
            }
        }
        // When two specs land on the same header, the later spec in the list replaces the earlier
        // one. A matched spec with an empty value is still stored.
        if (header)
            result.insert(*header, spec.value);
    }
    return result;
}

QString AliexpressAttributeDefaults::getAttributeValue(const QString &header, const QString &sheetName,
                                                       const HeaderValues &specValues)
{
    if (FREETEXT_ATTRIBUTES().contains(header)) {
        // An empty own value falls through to the table default, the same as no value at all.
        if (const QString own = specValues.value(header); !own.isEmpty())
            return own;
    }
    // Without a default this returns an empty text, so the required cell stays empty.
    return lookup(REQUIRED_DEFAULTS(), sheetName, header);
}

QString AliexpressAttributeDefaults::getOptionalAttributeValue(const QString &header, const QString &sheetName,
                                                               const HeaderValues &specValues)
{
    // Unlike the required path, any header's own value wins here, free text or not.
    if (const QString own = specValues.value(header); !own.isEmpty())
        return own;
    return lookup(OPTIONAL_DEFAULTS(), sheetName, header);
}

} // namespace zd
