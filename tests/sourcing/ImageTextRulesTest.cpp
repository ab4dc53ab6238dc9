/*
 * Tests the text rules of the image check: whether recognized text holds Chinese ideographs,
 * whether it holds a watermark keyword, and how Task3ImageCheckMacro::judge turns a list of
 * recognized lines into a verdict. One table drives both predicates on the same text; judge is
 * then checked on short line lists to show how lines are joined and which finding fails a picture.
 */
#include "sourcing/ImageTextRules.h"
#include "sourcing/Task3ImageCheckMacro.h"

#include <gtest/gtest.h>

using namespace zd;

TEST(ImageTextRules, ChineseAndWatermarks)
{
    struct Case {
        const char *text;
        bool chinese;
        bool watermark;
    };
    // Chinese here means ideographs in the basic plane, both U+3400 and U+F900 count, while
    // U+20000, which needs a surrogate pair, CJK punctuation, full-width Latin and katakana do
    // not. Watermark matching ignores case, bare "www" and "com" do not count while the forms with
    // a dot do, and the ©, ® and ™ signs count on their own.
    const Case cases[] = {
        {"", false, false},
        {"Soft cotton, machine washable", false, false},
        {"纯棉 舒适", true, false},
        {"淘宝", true, true},
        {"天猫旗舰", true, true},
        {"阿里", true, true},
        {"Visit WWW.SHOP", false, true}, // any case
        {"SHOP.COM", false, true},
        {"example.CN", false, true},
        {"TaoBao deals", false, true},
        {"TMALL", false, true},
        {"ALIBABA", false, true},
        {"model 916885", false, true}, // "1688" inside a longer number
        {"©", false, true},
        {"Brand®", false, true},
        {"Name™", false, true},
        {"厂家直销", true, true},
        {"批发", true, true},
        {"工厂", true, true},
        {"㐀", true, false},      // U+3400, extension A
        {"豈", true, false},      // U+F900, compatibility ideograph
        {"𠀀", false, false},     // U+20000, beyond the basic plane
        {"。，！", false, false}, // CJK punctuation
        {"ＡＢＣ", false, false}, // full-width forms
        {"カタカナ", false, false},
        {"www", false, false},
        {"com", false, false},
    };
    for (const Case &c : cases) {
        // The literals are UTF-8, so they are read with fromUtf8; the raw bytes are printed on
        // failure.
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(ImageTextRules::containsChinese(text), c.chinese) << c.text;
        EXPECT_EQ(ImageTextRules::containsWatermark(text), c.watermark) << c.text;
    }
    // Pins the length of the keyword list, so adding or removing a keyword must also change this
    // 17.
    EXPECT_EQ(ImageTextRules::watermarkKeywords().size(), 17u);
}

TEST(ImageTextRules, LinesAreJoinedWithOneSpaceAndOnlyWatermarksFail)
{
    // One space joins the lines, so a keyword broken over two lines is not found.
    const auto split = Task3ImageCheckMacro::judge({QStringLiteral("www"), QStringLiteral(".shop")});
    EXPECT_FALSE(split.hasWatermark);
    EXPECT_TRUE(split.passed);

    const auto chinese = Task3ImageCheckMacro::judge({QString::fromUtf8("纯棉"), QStringLiteral("soft")});
    EXPECT_TRUE(chinese.hasChinese);
    EXPECT_FALSE(chinese.hasWatermark);
    EXPECT_TRUE(chinese.passed);

    // "best shop.com" after joining holds a dotted keyword within one line, so it is found.
    const auto marked = Task3ImageCheckMacro::judge({QStringLiteral("best"), QStringLiteral("shop.com")});
    EXPECT_TRUE(marked.hasWatermark);
    EXPECT_FALSE(marked.passed);

    // An empty list passes with no findings: a pass depends only on hasWatermark, not on
    // hasChinese.
    const auto nothing = Task3ImageCheckMacro::judge({});
    EXPECT_FALSE(nothing.hasChinese);
    EXPECT_TRUE(nothing.passed);
}
