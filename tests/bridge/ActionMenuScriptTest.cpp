// The action-menu script run in a real browser (headless Chromium) on pages made
// for it, and the menu text the agent reads from its value.
#include "bridge/InChromePageScripts.h"
#include "bridge/RecordJson.h"
#include "support/ChromiumPage.h"
#include "support/TestPrinters.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

// The .at class places an element 300 px from the left, so that a test can set its top to put it
// above or below the viewport. The .box class gives a label-less element a visible 20 x 20 size.
const QByteArray kPageHead =
    "<!doctype html><html><head><meta charset=utf-8><title>Seller page</title><style>"
    "body{margin:0} .at{position:absolute;left:300px} .box{display:inline-block;width:20px;height:20px}"
    "</style></head><body>";

// The script's value on a page with that body.
QJsonObject menuOf(const QByteArray &body)
{
    // Loads the page in headless Chromium and evaluates the action-menu script there. A load
    // problem or a thrown script error fails the test through the two expectations below, and the
    // value is still returned, as an empty object if it was not an object.
    ChromiumPage page(kPageHead + body + "</body></html>");
    const QJsonValue menu = page.evaluate(InChromePageScripts::actionMenu());
    EXPECT_EQ(page.problem(), "");
    EXPECT_EQ(page.error(), std::nullopt);
    return menu.toObject();
}

// An expected entry of the buttons list. The href is null where the script gives no address, as it
// does for the relative link and the script link below.
QJsonObject button(const char *label, const char *tag, const QJsonValue &href = QJsonValue::Null)
{
    return {{"label", label}, {"tag", tag}, {"href", href}};
}

// An expected entry of the inputs list. The name is null for a field that has only an id or a
// placeholder.
QJsonObject field(const char *tag, const char *label, const QJsonValue &name = QJsonValue::Null)
{
    return {{"tag", tag}, {"label", label}, {"name", name}};
}

TEST(ActionMenuScript, ListsWhatIsVisibleOnceWithItsLabel)
{
    // A button carrying this 81-character label is absent from the expected list, so a label this
    // long drops the whole entry.
    const QByteArray longLabel(81, 'x');
    // This address is longer than 60 characters, so the menu text shows only its first 60.
    const QByteArray longAddress = "https://shop.example/orders/awaiting-shipment?page=1&sort=newest&view=compact";
    const QJsonObject menu =
        menuOf("<a href=\"https://shop.example/orders\">Orders</a>"
               "<a href=\"/relative\">Relative</a><a href=\"javascript:void(0)\">Script link</a>"
               "<a href=\"" +
               longAddress +
               "\">Long address</a>"
               "<button>  Save\n   draft </button>"
               "<button style=\"display:none\">Hidden</button>"
               "<button style=\"width:3px;height:30px;padding:0;border:0;overflow:hidden\">Thin</button>"
               "<button class=at style=\"top:-60px;height:20px\">Above</button>"
               "<button class=at style=\"top:calc(100vh + 180px)\">Just below</button>"
               "<button class=at style=\"top:calc(100vh + 220px)\">Too far</button>"
               "<span role=button class=box aria-label=\"Close dialog\"></span>"
               "<button>Orders</button>"
               "<a href=\"https://shop.example/again\">Orders</a>"
               "<button>" +
               longLabel +
               "</button>"
               "<div role=tab>Tab one</div><input type=submit value=Send aria-label=\"Send form\">"
               "<kat-button>Kat action</kat-button><a>No address</a>"
               "<input id=q placeholder=\"Search products\"><input type=hidden name=token>"
               "<input type=email name=email aria-label=\" Email address \">"
               "<select name=sort><option>new</option></select><textarea id=note></textarea>"
               "<input name=gone style=\"display:none\"><input type=checkbox>"
               "<input class=at style=\"top:calc(100vh + 300px)\" name=far>");

    // The hidden, 3-pixel-wide, above-the-page and 220-px-below buttons are dropped, while the one
    // at 180 px below stays. Whitespace inside a label is collapsed and trimmed, and aria-label
    // wins over text and value. The second link labelled Orders is dropped, but the button with
    // that label is kept, and an a without href is no action.
    EXPECT_EQ(menu.value("buttons").toArray(),
              (QJsonArray{button("Orders", "a", "https://shop.example/orders"), button("Relative", "a"),
                          button("Script link", "a"), button("Long address", "a", QString::fromLatin1(longAddress)),
                          button("Save draft", "button"), button("Just below", "button"),
                          button("Close dialog", "span"), button("Orders", "button"), button("Tab one", "div"),
                          button("Send form", "input"), button("Kat action", "kat-button")}));
    // The hidden, type=hidden and far-below fields are dropped. The label comes from the
    // aria-label (trimmed) or the placeholder, otherwise from the id or the name. The tag shows
    // the type in brackets, and the checkbox has none of these, so its label is empty.
    EXPECT_EQ(menu.value("inputs").toArray(),
              (QJsonArray{field("input[text]", "Search products"), field("input[email]", "Email address", "email"),
                          field("select[select-one]", "sort", "sort"), field("textarea[textarea]", "note"),
                          field("input[checkbox]", "")}));

    // The text the agent reads: arrows only for web addresses, cut to 60 characters.
    const QString text = InChromePageScripts::describeActionMenu(anyValue(menu));
    // The text opens with two blank lines and a heading. Entries are numbered from 1, and the
    // arrow with the address follows only the links whose href the script kept, so Relative and
    // Script link get none.
    EXPECT_TRUE(text.startsWith("\n\n📋 Page Actions (use browser_click_by_text with the label):\n  Clickable:\n"
                                "    [1] a \"Orders\" → https://shop.example/orders\n"
                                "    [2] a \"Relative\"\n    [3] a \"Script link\"\n"
                                "    [4] a \"Long address\" → " +
                                QString::fromLatin1(longAddress.left(60)) + "\n    [5] button \"Save draft\"\n"))
        << text.toStdString();
    // The last of the 11 buttons ends the numbered list. Fields follow under their own heading,
    // unnumbered, each shown as its tag and quoted label, with no newline after the last one.
    EXPECT_TRUE(text.endsWith("    [11] kat-button \"Kat action\"\n  Form fields (use browser_type):\n"
                              "    input[text] \"Search products\"\n    input[email] \"Email address\"\n"
                              "    select[select-one] \"sort\"\n    textarea[textarea] \"note\"\n"
                              "    input[checkbox] \"\""))
        << text.toStdString();
}

TEST(ActionMenuScript, KeepsThirtyAndFifteenAndTheMenuShowsTwentyAndTen)
{
    // There are 35 buttons and 17 fields. The script keeps the first 30 and 15, and the menu text
    // shows only 20 and 10 of those.
    QByteArray body;
    for (int i = 1; i <= 35; ++i)
        body += "<button>B" + QByteArray::number(i) + "</button>";
    for (int i = 1; i <= 17; ++i)
        body += "<input name=f" + QByteArray::number(i) + ">";
    const QJsonObject menu = menuOf(body);
    ASSERT_EQ(menu.value("buttons").toArray().size(), 30);
    ASSERT_EQ(menu.value("inputs").toArray().size(), 15);

    const QString text = InChromePageScripts::describeActionMenu(anyValue(menu));
    // The 20th button is the last entry before the fields heading.
    EXPECT_TRUE(text.contains("\n    [20] button \"B20\"\n  Form fields")) << text.toStdString();
    EXPECT_FALSE(text.contains("[21]"));
    // f10, the tenth field, ends the text.
    EXPECT_TRUE(text.endsWith("\n    input[text] \"f10\"")) << text.toStdString();
}

TEST(ActionMenuScript, GivesNoMenuWithoutVisibleActionsAndAnErrorInsteadOfThrowing)
{
    // Nothing here counts as an action: plain text, a hidden button, a hidden input and a link
    // without href. So both lists come back present but empty.
    const QJsonObject empty = menuOf("<p>Just text</p><button style=\"display:none\">Hidden</button>"
                                     "<input type=hidden name=t><a>No address</a>");
    EXPECT_EQ(empty, (QJsonObject{{"buttons", QJsonArray{}}, {"inputs", QJsonArray{}}}));
    // Empty lists give no text at all, not a lone heading.
    EXPECT_EQ(InChromePageScripts::describeActionMenu(anyValue(empty)), "");

    ChromiumPage page(kPageHead + "<button>Go</button></body></html>");
    // The first script makes querySelectorAll throw. The action-menu script, run second in the
    // same page, must catch this and return an error object in place of the menu.
    const auto results = page.evaluate(QStringList{"document.querySelectorAll = () => { throw new Error('boom'); }; 1",
                                                   InChromePageScripts::actionMenu()});
    ASSERT_TRUE(results) << page.problem().toStdString();
    // The second result is the action-menu script's value, and its error text is the thrown
    // error's name and message.
    EXPECT_EQ(results->at(1).value, (QJsonObject{{"error", "Error: boom"}}));
    // An error object holds no lists, so it gives no text.
    EXPECT_EQ(InChromePageScripts::describeActionMenu(anyValue(results->at(1).value)), "");
}

TEST(ActionMenuText, TakesOnlyWhatHasTheRightShape)
{
    // These are hand-made values. Anything that is not an object, or a list that is not all
    // objects, gives no text. A missing or non-string tag shows as ?, a missing or non-string
    // button label shows as (no label), a missing field label shows as empty, and an empty or
    // non-string href gives no arrow.
    const struct {
        QJsonValue menu;
        QString expected;
    } cases[] = {
        {QJsonValue("a text"), ""},
        {QJsonObject{{"buttons", QJsonArray{}}, {"inputs", 3}}, ""},
        // A list with a member that is no object counts as no list.
        {QJsonObject{{"buttons", QJsonArray{QJsonObject{{"label", "A"}}, "B"}}}, ""},
        {QJsonObject{{"buttons", QJsonArray{QJsonObject{{"label", 5}, {"href", ""}},
                                            QJsonObject{{"label", "Buy"}, {"tag", "a"}, {"href", 7}}}}},
         "\n\n📋 Page Actions (use browser_click_by_text with the label):\n  Clickable:\n"
         "    [1] ? \"(no label)\"\n    [2] a \"Buy\""},
        {QJsonObject{{"buttons", QJsonArray{}}, {"inputs", QJsonArray{QJsonObject{{"name", "q"}}}}},
         "\n\n📋 Page Actions (use browser_click_by_text with the label):\n  Form fields (use browser_type):\n"
         "    ? \"\""},
        // Addresses are cut in characters: a flag is one.
        {QJsonObject{{"buttons", QJsonArray{QJsonObject{{"label", "Flag"},
                                                        {"tag", "a"},
                                                        {"href", "https://x.example/" + QString(41, 'p') + "🇨🇳🇨🇳"}}}}},
         "\n\n📋 Page Actions (use browser_click_by_text with the label):\n  Clickable:\n"
         "    [1] a \"Flag\" → https://x.example/" +
             QString(41, 'p') + "🇨🇳"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InChromePageScripts::describeActionMenu(anyValue(c.menu)), c.expected) << c.expected.toStdString();
}

} // namespace
