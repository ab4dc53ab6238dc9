// The attribute tables of the AliExpress sheets and their three rules.
#include "listings/aliexpress/AliexpressAttributeDefaults.h"
#include "listings/aliexpress/AliexpressSchema.h"
#include "support/TestPrinters.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

using zd::AliexpressAttributeDefaults;
using zd::AliexpressSchema;
using HeaderValues = zd::AliexpressAttributeDefaults::HeaderValues;
using zd::test::u8;

namespace {

// Sums entries over all sheets rather than counting sheets.
qsizetype pairCount(const QMap<QString, HeaderValues> &table)
{
    qsizetype n = 0;
    for (const HeaderValues &map : table)
        n += map.size();
    return n;
}

TEST(AliexpressAttributeTables, Counts)
{
    // Four free-text attributes, 54 spec maps and 92 sheets with required defaults.
    EXPECT_EQ(AliexpressAttributeDefaults::FREETEXT_ATTRIBUTES().size(), 4);
    EXPECT_EQ(AliexpressAttributeDefaults::SPEC_MAPS().size(), 54);
    EXPECT_EQ(AliexpressAttributeDefaults::REQUIRED_DEFAULTS().size(), 92);
    EXPECT_EQ(AliexpressAttributeDefaults::OPTIONAL_DEFAULTS().size(), 33);
    // 33 sheets carry optional defaults, 70 header/value pairs in all.
    EXPECT_EQ(pairCount(AliexpressAttributeDefaults::OPTIONAL_DEFAULTS()), 70);

    // Counts only sheets with at least one required default; an empty map counts as none.
    qsizetype withDefaults = 0;
    for (const HeaderValues &map : AliexpressAttributeDefaults::REQUIRED_DEFAULTS())
        withDefaults += map.isEmpty() ? 0 : 1;
    EXPECT_EQ(withDefaults, 30); // 31 given in full, one of them ("Translator") empty
    // Each sheet with a spec map or optional defaults also has a key in REQUIRED_DEFAULTS.
    for (const QString &sheet :
         AliexpressAttributeDefaults::SPEC_MAPS().keys() + AliexpressAttributeDefaults::OPTIONAL_DEFAULTS().keys())
        EXPECT_TRUE(AliexpressAttributeDefaults::REQUIRED_DEFAULTS().contains(sheet)) << sheet.toStdString();
}

// The number of defaults of every sheet given in full.
TEST(AliexpressAttributeTables, RequiredDefaultsPerSheet)
{
    // Sheets with defaults and their pair counts. Translator is listed with 0 to pin its empty
    // map.
    const std::pair<const char *, int> counts[] = {
        {"EarphonesHeadphones", 6},
        {"Speakers", 19},
        {"SportsActionVideoCamerasAc", 3},
        {"SportsActionVideoCameras", 6},
        {"WirelessChargers", 5},
        {"PowerBank", 6},
        {"MobilePhoneChargers", 5},
        {"MobilePhoneCooler", 1},
        {"DockingStationsUSBHubs", 2},
        {"Mouse", 2},
        {"Keyboards", 6},
        {"Webcams", 1},
        {"SIMRouters", 1},
        {"Routers", 9},
        {"Translator", 0},
        {"LavalierMicrophones", 6},
        {"Soundbar", 1},
        {"SmartWatches", 26},
        {"SmartRings", 2},
        {"AllinoneVR", 1},
        {"HandheldGimbals", 8},
        {"PowerStation", 5},
        {"SolarCellsSolarPanel", 4},
        {"IPCamera", 11},
        {"PortableGPSTracker", 2},
        {"VideoIntercom", 4},
        {"LowCutSocks", 4},
        {"Skirts", 13},
        {"QuartzWristwatches", 12},
        {"BagPartsAccessories", 2},
        {"HairClaw", 9},
    };
    int total = 0;
    for (const auto &[sheet, count] : counts) {
        EXPECT_EQ(AliexpressAttributeDefaults::REQUIRED_DEFAULTS().value(QString::fromLatin1(sheet)).size(), count)
            << sheet;
        total += count;
    }
    // Since the listed counts add up to the table's total, every unlisted sheet's map is empty.
    EXPECT_EQ(pairCount(AliexpressAttributeDefaults::REQUIRED_DEFAULTS()), total);

    // The built-in layouts' required columns are exactly the headers with defaults.
    for (const auto &sheet : AliexpressSchema::builtInSheets())
        EXPECT_EQ(AliexpressAttributeDefaults::REQUIRED_DEFAULTS().value(sheet.name).keys(),
                  sheet.columns.requiredProps.keys())
            << sheet.name.toStdString();
}

// Spec keys are trimmed, including tabs, and matched against each sheet's keywords without regard
// to case, while values pass through unchanged, like " 6". A keyword matches anywhere inside a
// key: "ram" in Frame and "rom" in Chrome. Where keywords overlap, the longest decides. When two
// specs map to one header, the later value wins.
TEST(AliexpressAttributeRules, MapSpecsToAttributes)
{
    struct Case {
        const char *name;
        const char *sheet;
        std::vector<zd::ListingAttribute> specs;
        HeaderValues expected;
    };
    const Case cases[] = {
        {"sheet without a map", "Dresses", {{"Material", "Cotton"}}, {}},
        {"empty list", "Mouse", {}, {}},
        {"key trimmed and lower-cased, value kept",
         "Mouse",
         {{"DPI", "1600"}, {"Buttons ", " 6"}},
         {{"DPI", "1600"}, {"Number of Buttons", " 6"}}},
        {"material sheets", "HairClaw", {{"Main Material", "Zinc Alloy"}}, {{"Material", "Zinc Alloy"}}},
        {"later value wins",
         "PowerBank",
         {{"Capacity", "5000mAh"}, {"Battery Capacity", "10000mAh"}},
         {{"Battery Capacity(mAh)", "10000mAh"}}},
        {"keyword inside a word",
         "SmartWatches",
         {{"Frame Material", "Steel"}, {"Chrome Finish", "yes"}},
         {{"RAM", "Steel"}, {"ROM", "yes"}}},
        {"longest keyword decides",
         "EarphonesHeadphones",
         {{"Bluetooth Version", "5.3"}},
         {{"Bluetooth Version", "5.3"}}},
        {"longest keyword decides (2)", "Mouse", {{"Connection Interface", "USB"}}, {{"Operation Mode", "USB"}}},
        {"no keyword", "Mouse", {{"Colour", "Black"}}, {}},
        {"tabs trimmed", "Watchbands", {{"\tBand Material ", "Silicone"}}, {{"Band Material Type", "Silicone"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AliexpressAttributeDefaults::mapSpecsToAttributes(c.specs, QString::fromLatin1(c.sheet)), c.expected);
    }
}

// Required cases: the HairClaw Material spec is taken, while the Skirts Style and
// EarphonesHeadphones Communication specs give way to the defaults. An empty spec value falls back
// to the default. Sheets without defaults, unknown sheets and Translator give an empty string.
// Optional cases: a given Gender is taken, and an empty one falls back to Men(Men).
TEST(AliexpressAttributeRules, RequiredAndOptionalValues)
{
    struct Case {
        bool required;
        const char *header;
        const char *sheet;
        HeaderValues specs;
        QString value;
    };
    const Case cases[] = {
        {true, "Style", "Skirts", {{"Style", "Boho"}}, QStringLiteral("Casual(Casual)")},
        {true, "Material", "HairClaw", {{"Material", "Zinc Alloy"}}, QStringLiteral("Zinc Alloy")},
        {true, "Material", "HairClaw", {}, QStringLiteral("Acetate(Acetate)")},
        {true, "Model Number", "HairClaw", {{"Model Number", ""}}, QStringLiteral("Universal")},
        {true, "Communication", "EarphonesHeadphones", {{"Communication", "BT"}}, QStringLiteral("Wireless(Wireless)")},
        {true, "Style", "Dresses", {}, QString()},
        {true, "Style", "NoSuchSheet", {}, QString()},
        {true, "Anything", "Translator", {}, QString()},
        {true,
         "Frequency Band Class",
         "Routers",
         {},
         QStringLiteral("Dual Band (2.4GHz & 5GHz)(Dual Band (2.4GHz & 5GHz))")},
        {true, "Feature", "HairClaw", {}, QStringLiteral("Decorate (Decorate )")},
        {true, "Display Size", "SmartWatches", {}, QStringLiteral("1.3-1.5\"(1.3-1.5\")")},
        {true, "Titling Angle", "HandheldGimbals", {}, u8("320°(320°)")},
        {false, "Gender", "Shorts", {}, QStringLiteral("Men(Men)")},
        {false, "Gender", "Shorts", {{"Gender", "Women"}}, QStringLiteral("Women")},
        {false, "Gender", "Shorts", {{"Gender", ""}}, QStringLiteral("Men(Men)")},
        {false, "Scene", "IPCamera", {}, QString()},
        {false, "Gender", "NoSuchSheet", {}, QString()},
    };
    for (const Case &c : cases) {
        // The trace names header and sheet, since several cases share either one.
        SCOPED_TRACE(std::string(c.header) + " / " + c.sheet);
        const QString header = QString::fromLatin1(c.header);
        const QString sheet = QString::fromLatin1(c.sheet);
        EXPECT_EQ(c.required ? AliexpressAttributeDefaults::getAttributeValue(header, sheet, c.specs)
                             : AliexpressAttributeDefaults::getOptionalAttributeValue(header, sheet, c.specs),
                  c.value);
    }
}

} // namespace
