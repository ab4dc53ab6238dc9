/*
 * Checks the helpers that fill export-row cells from a product title and its spec pairs. These
 * cover type-specific keyword rules, headphone form factor, camcorder fields, variant colour and
 * size, colour taken from specs, and wall-art frame, orientation and edge lengths. Most tests
 * start from emptyAmazonRow, call one helper and read single columns back through cell, so a
 * failing case names the column it concerns.
 */
#include "AmazonFixture.h"

#include "listings/amazon/AmazonAttributes.h"

using namespace zd;
using zd::test::cell;
using zd::test::u8;

namespace {

AmazonRow typeRow(const char *category, const char *title)
{
    // Each category passed in must be one amazonProductType returns a value for, since the result
    // is dereferenced directly.
    AmazonRow row = emptyAmazonRow();
    AmazonAttributes::applyTypeSpecificFields(row, *amazonProductType(QString::fromLatin1(category)),
                                              QString::fromUtf8(title));
    return row;
}

} // namespace

// Keyword rules: the first keyword in table order wins, substring tests on the lower-cased title.
TEST(AmazonAttributes, MaterialsAndStonesByType)
{
    struct Case {
        const char *category;
        const char *title;
        const char *column;
        const char *expected;
    };
    // "Silver-tone Copper" gives metal_type Stainless Steel while plain "Brass" gives Copper as
    // material, and "Satin Metal" yields Metal. These show which keyword the table meets first.
    // "CZ Pendant Necklace" lower-cases to a title starting with "cz", which has no blank in
    // front, so it falls to No Stone. Titles with no keyword get the type's default, such as
    // Polyester, Plastic or No Stone.
    const Case cases[] = {
        {"oversleeves", "Ice Silk Spandex Sleeves", "material_type1", "Nylon"},
        {"oversleeves", "Cotton Spandex Sleeves", "fabric_type", "Cotton"},
        {"oversleeves", "Plain Sleeves", "material_type1", "Polyester"},
        {"oversleeves", "Plain Sleeves", "department_name", "unisex-adult"},
        {"pocket squares", "Satin Square", "material_type1", "Silk"},
        {"handkerchiefs", "Flax Handkerchief", "target_gender", "male"},
        {"tie chains", "Silver-tone Copper Tie Chain", "metal_type", "Stainless Steel"},
        {"tie chains", "Brass Tie Chain", "material_type1", "Copper"},
        {"tie chains", "Tie Chain", "gem_type", "No Stone"},
        {"hair claws", "Satin Metal Hair Claw", "material_type1", "Metal"},
        {"headbands", "Headband", "material_type1", "Plastic"},
        {"headbands", "Headband", "unit_count_type", "Count"},
        {"earmuffs", "Faux Fur Earmuffs", "material_type1", "Faux Fur"},
        {"earmuffs", "Knit Fleece Earmuffs", "material_type1", "Wool"},
        {"necklaces", "CZ Pendant Necklace", "gem_type", "No Stone"}, // "cz" needs a blank on each side
        {"necklaces", "Pendant cz necklace", "gem_type", "Cubic Zirconia"},
        {"body chains", "Pearl Body Chain", "gem_type", "Pearl"},
        {"necklaces", "Necklace", "necklace_length", "18"},
        {"oil paintings", "Painting", "theme", "Abstract"},
        {"oil paintings", "Painting", "item_shape", "Rectangular"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cell(typeRow(c.category, c.title), c.column), QString::fromUtf8(c.expected)) << c.title;
    // Types without rules get nothing.
    const AmazonRow phone = typeRow("custom phone cases", "Cotton Case");
    EXPECT_TRUE(std::all_of(phone.begin(), phone.end(), [](const QString &c) { return c.isEmpty(); }));
}

TEST(AmazonAttributes, HeadphoneFormFactor)
{
    // Headset gives Over Ear from the title alone. A Style spec of "On-Ear" is written with a
    // blank instead of the hyphen, and Earbuds give In Ear.
    EXPECT_EQ(AmazonAttributes::detectHeadphoneFormFactor(QStringLiteral("Gaming Headset RGB"), {}),
              QStringLiteral("Over Ear"));
    EXPECT_EQ(AmazonAttributes::detectHeadphoneFormFactor(QStringLiteral("Wireless Headphones"),
                                                          {{QStringLiteral("Style"), QStringLiteral("On-Ear")}}),
              QStringLiteral("On Ear"));
    EXPECT_EQ(AmazonAttributes::detectHeadphoneFormFactor(QStringLiteral("Bluetooth Earbuds"), {}),
              QStringLiteral("In Ear"));
}

TEST(AmazonAttributes, CamcorderCells)
{
    struct Case {
        const char *title;
        AmazonSpecs specs;
        const char *column;
        const char *expected;
    };
    // 4K wins over 1080P in the same title, 2.7K is written as 2K and the default is 1080p.
    // Display size comes from "2.4 inch" in the title or from the number in a Screen spec, else 2.
    // Focal length comes from a spec or "focal:" in the title, else 2.8. Megapixels get one
    // decimal (20MP gives "20.0", default "12.0").
    const Case cases[] = {
        {"Action Camera 4K 1080P", {}, "video_capture_resolution", "4K"},
        {"Camera 2.7K", {}, "video_capture_resolution", "2K"},
        {"Camera", {}, "video_capture_resolution", "1080p"},
        {"Camera with 2.4 inch screen", {}, "display_size", "2.4"},
        {"Camera", {{"Screen", "2\" IPS"}}, "display_size", "2"},
        {"Camera", {{"Screen", "1.69in"}}, "display_size", "1.69"},
        {"Camera", {}, "display_size", "2"},
        {"Camera", {{"Focal Length", "2.8mm"}}, "maximum_focal_length", "2.8"},
        {"Camera focal: 3.6 mm", {}, "minimum_focal_length", "3.6"},
        {"Camera", {}, "maximum_focal_length", "2.8"},
        {"20MP Camera", {}, "photo_sensor_resolution", "20.0"},
        {"Camera", {}, "photo_sensor_resolution", "12.0"},
        {"CCD Camera", {}, "photo_sensor_technology", "CCD"},
        {"Webcam for sport", {}, "camcorder_type", "webcam"},
        {"Sport Camera", {}, "camcorder_type", "action_camera"},
        {"Camera", {{"Storage", "Built-in memory"}}, "media_type1", "Internal Solid State Drive"},
        {"Camera", {}, "flash_memory_type", "Micro SD"},
        {"Waterproof WiFi Camera", {}, "special_features1", "submersible"},
        {"Infrared Camera", {}, "special_features1", "night-vision"},
        {"Camera", {}, "special_features1", "image-stabilization"},
        {"Camera", {}, "has_self_timer", "No"},
    };
    for (const Case &c : cases) {
        // A fresh row per case keeps a cell written by one case from satisfying a later one.
        AmazonRow row = emptyAmazonRow();
        AmazonAttributes::applyCamcorderFields(row, QString::fromUtf8(c.title), c.specs);
        EXPECT_EQ(cell(row, c.column), QString::fromUtf8(c.expected)) << c.title << " / " << c.column;
    }
}

TEST(AmazonAttributes, VariantColourAndSize)
{
    AmazonExportProduct prod;
    // " Red " is trimmed to Red, and a blank English name falls back to the Chinese one.
    prod.variantStructure = {
        {u8("颜色"), std::nullopt, {{u8("红色"), QStringLiteral(" Red ")}, {u8("蓝色"), QStringLiteral("  ")}}},
        {u8("尺寸"), std::nullopt, {{u8("大号"), QStringLiteral("Large")}}},
        {u8("款式"), std::nullopt, {{u8("星星"), QStringLiteral("Star Pattern")}}},
    };
    const AmazonAttributes::VariantMap map = AmazonAttributes::buildVariantMap(prod);
    EXPECT_EQ(map[u8("颜色")][u8("红色")], QStringLiteral("Red"));
    EXPECT_EQ(map[u8("颜色")][u8("蓝色")], u8("蓝色")); // blank English name: the Chinese one

    using Attrs = AmazonAttributes::VariantAttrs;
    // A size alone fills only the third value. A style alone still fills the first two, with Star
    // Pattern and the fallback Multicolor. An unmapped Navy keeps its text and is grouped as Blue.
    // An empty variant gives an all-empty result.
    const std::pair<QMap<QString, QString>, Attrs> cases[] = {
        {{{u8("颜色"), u8("红色")}, {u8("尺寸"), u8("大号")}},
         {QStringLiteral("Red"), QStringLiteral("Red"), QStringLiteral("Large")}},
        {{{u8("尺寸"), u8("大号")}}, {QString(), QString(), QStringLiteral("Large")}},
        {{{u8("款式"), u8("星星")}}, {QStringLiteral("Star Pattern"), QStringLiteral("Multicolor"), QString()}},
        // The colour dimension decides even when another one sorts before it.
        {{{u8("款式"), u8("星星")}, {u8("颜色"), u8("红色")}},
         {QStringLiteral("Red"), QStringLiteral("Red"), QString()}},
        // A value the map does not know is taken as stored.
        {{{QStringLiteral("Color"), QStringLiteral("Navy")}},
         {QStringLiteral("Navy"), QStringLiteral("Blue"), QString()}},
        {{}, {}},
    };
    for (const auto &[vv, expected] : cases)
        EXPECT_EQ(AmazonAttributes::extractVariantAttrs(vv, map), expected) << vv.keys().join(',').toStdString();
}

TEST(AmazonAttributes, ColourFromAttributes)
{
    // The first non-empty colour-like key wins and only its first piece before a comma or slash is
    // kept. So "red, blue" gives red, and the empty Colour is passed over for "Black/White", which
    // gives Black. "Type A red" and "Model X1" are dropped, yet "Typewriter grey" survives.
    const std::pair<AmazonSpecs, QString> cases[] = {
        {{{"Material", "Steel"}, {"Color", "red, blue"}}, QStringLiteral("red")},
        {{{"Colour", ""}, {"Main Color", "Black/White"}}, QStringLiteral("Black")},
        {{{"Color", "Type A red"}}, QString()},
        {{{"Color", "Model X1"}}, QString()},
        {{{"Color", "Model 3"}}, QStringLiteral("Model 3")}, // a digit after the word: kept
        {{{"Color", "Free size"}}, QString()},
        {{{"Color", "Typewriter grey"}}, QStringLiteral("Typewriter grey")},
        {{{"Color", "As shown in the picture please note"}}, QString()}, // 31+ characters, no colour word
        {{{"Color", "As shown in the black picture ok"}}, QStringLiteral("As shown in the black picture ok")},
        {{{"Material", "Steel"}}, QString()},
    };
    for (const auto &[specs, expected] : cases)
        EXPECT_EQ(AmazonAttributes::extractColorFromSpecs(specs), expected) << specs.back().value.toStdString();
}

// Wall art: frame, orientation, edges in inches and size name, for child and standalone rows.
struct WallArtCells {
    const char *frame;
    const char *orientation;
    const char *longer;
    const char *shorter;
    const char *sizeName;

    QStringList texts() const { return {u8(frame), u8(orientation), u8(longer), u8(shorter), u8(sizeName)}; }
    static QStringList of(const AmazonRow &row)
    {
        return {cell(row, "frame_type"), cell(row, "orientation"), cell(row, "length_longer_edge"),
                cell(row, "width_shorter_edge"), cell(row, "size_name")};
    }
};

TEST(AmazonAttributes, WallArtChildRows)
{
    struct Case {
        const char *colorMap;
        const char *sizeName;
        AmazonSpecs specs;
        WallArtCells expected;
    };
    // Edges are centimetres over 2.54 with the longer edge first: 80 gives 31.50 and 60 gives
    // 23.62. 60x80 is Portrait, 80x60 is Landscape and the square 50x50 counts as Landscape. Gold
    // or a Frame spec naming Framed gives Framed even over an Unframed spec. A size with no
    // numbers, such as M or large, falls back to the 80x60 edges.
    const Case cases[] = {
        {"Red", "60x80cm", {}, {"Wrapped Canvas", "Portrait", "31.50", "23.62", "60x80cm"}},
        {"Gold", "80x60", {{"Framing", "Unframed"}}, {"Framed", "Landscape", "31.50", "23.62", "80x60"}},
        {"Red", "50x50", {{"Frame", "Framed in oak"}}, {"Framed", "Landscape", "19.69", "19.69", "50x50"}},
        {"Red", "M", {{"Framing", "unframed"}}, {"Unframed", "Portrait", "31.50", "23.62", "M"}},
        {"Red", "", {{"Size", u8("40*50cm")}}, {"Wrapped Canvas", "Portrait", "19.69", "15.75", "40x50"}},
        {"Red", "", {{"Size", "large"}}, {"Wrapped Canvas", "Portrait", "31.50", "23.62", "80x60 cm"}},
        {"Red", "", {}, {"Wrapped Canvas", "Portrait", "31.50", "23.62", "80x60 cm"}},
        // A size too large for an integer: the frame is written, nothing more.
        {"Red", "99999999999999999999x5", {}, {"Wrapped Canvas", "", "", "", "99999999999999999999x5"}},
    };
    for (const Case &c : cases) {
        AmazonRow row = emptyAmazonRow();
        // Presetting size_name shows whether the helper keeps or rewrites it. The preset is kept,
        // except that an empty one is filled from the Size spec, as 40*50cm becomes 40x50.
        setAmazonCell(row, QStringLiteral("size_name"), QString::fromUtf8(c.sizeName));
        AmazonAttributes::applyWallArtChildFields(row, QString::fromUtf8(c.colorMap), QString::fromUtf8(c.sizeName),
                                                  c.specs);
        EXPECT_EQ(WallArtCells::of(row), c.expected.texts()) << c.sizeName;
    }
}

TEST(AmazonAttributes, WallArtStandaloneRows)
{
    struct Case {
        const char *rawColor;
        AmazonSpecs specs;
        WallArtCells expected;
    };
    // 50×70 is written with the longer edge first as "70x50 cm" and is Portrait. A black or Gold
    // colour gives Framed despite an Unframed spec. "90 x 60 cm" gives Landscape with 35.43
    // inches.
    const Case cases[] = {
        {"", {{"Size", u8("50×70")}}, {"Wrapped Canvas", "Portrait", "27.56", "19.69", "70x50 cm"}},
        {"black", {{"Framing", "Unframed"}}, {"Framed", "Portrait", "31.50", "23.62", "80x60 cm"}},
        {"Gold", {{"Painting Size", "90 x 60 cm"}}, {"Framed", "Landscape", "35.43", "23.62", "90x60 cm"}},
        {"Red", {{"Size", "M"}}, {"Wrapped Canvas", "Portrait", "31.50", "23.62", "80x60 cm"}},
    };
    for (const Case &c : cases) {
        AmazonRow row = emptyAmazonRow();
        AmazonAttributes::applyWallArtStandaloneFields(row, QString::fromUtf8(c.rawColor), c.specs);
        EXPECT_EQ(WallArtCells::of(row), c.expected.texts()) << c.rawColor;
        EXPECT_EQ(cell(row, "length_longer_edge_unit_of_measure"), QStringLiteral("Inches"));
    }
    // A size cell already filled is kept.
    AmazonRow row = emptyAmazonRow();
    setAmazonCell(row, QStringLiteral("size_name"), QStringLiteral("Custom"));
    // Without the preset, this Size spec would produce "70x50 cm".
    AmazonAttributes::applyWallArtStandaloneFields(row, QString(), {{QStringLiteral("Size"), QStringLiteral("50x70")}});
    EXPECT_EQ(cell(row, "size_name"), QStringLiteral("Custom"));
}
