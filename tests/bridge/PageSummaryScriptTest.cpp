// The page-summary script of readPage() run in a real browser (headless Chromium) on a page
// made for it, and the description readPage() builds from its value.
#include "bridge/InChromePageScripts.h"
#include "bridge/RecordJson.h"
#include "support/ChromiumPage.h"
#include "support/TestPrinters.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

// The page-summary script's value on a page with that body, evaluated in headless Chromium.
QJsonObject summaryOf(const QByteArray &body)
{
    // Page load problems and script errors are checked here, so a broken page fails the test
    // instead of yielding an empty object.
    ChromiumPage page("<!doctype html><html><head><meta charset=utf-8><title>Lamp shop</title></head><body>" + body +
                      "</body></html>");
    const QJsonValue summary = page.evaluate(InChromePageScripts::pageSummary());
    EXPECT_EQ(page.problem(), "");
    EXPECT_EQ(page.error(), std::nullopt);
    return summary.toObject();
}

// A non-array gives an empty list, and a non-string item becomes an empty string.
QStringList strings(const QJsonValue &list)
{
    QStringList out;
    for (const QJsonValue &item : list.toArray())
        out << item.toString();
    return out;
}

TEST(PageSummaryScript, DescribesInputsButtonsAndTextAsTheAgentReadsThem)
{
    QByteArray body =
        "<h1>Lamps   for\n every room</h1>"
        "<form><input id=\"q\" type=\"text\"><input name=\"email\" type=\"email\"><textarea></textarea>"
        "<select name=\"sort\"><option>a</option></select><div contenteditable=\"true\">note</div>"
        "<div contenteditable=\"false\">fixed</div></form>"
        "<a id=\"home\" href=\"/\">Home</a>"
        "<a class=\" promo  wide\" href=\"/sale\">An offer that goes on and on and on beyond forty characters</a>"
        "<button class=\"icon big\"></button><span role=\"button\">Go</span><button>  Buy  </button>";
    // The form's five editable fields come first, then extra0 onward. The list is capped at 30, so
    // it ends at extra24, and the contenteditable="false" div is left out.
    for (int i = 0; i < 30; ++i)
        body += "<input name=\"extra" + QByteArray::number(i) + "\">";
    // The 3100-character paragraph pushes the text past the 3000-character cap checked below.
    body += "<p>" + QByteArray(3100, 'z') + "</p>";

    const QJsonObject summary = summaryOf(body);
    EXPECT_EQ(summary.value("title"), "Lamp shop");
    EXPECT_TRUE(summary.value("url").toString().endsWith("/page"));

    const QStringList inputs = strings(summary.value("inputs"));
    ASSERT_EQ(inputs.size(), 30);
    EXPECT_EQ(inputs.mid(0, 6), (QStringList{"#q (text)", "[name=\"email\"] (email)", "textarea (textarea)",
                                             "[name=\"sort\"] (select-one)", "div (DIV)", "[name=\"extra0\"] (text)"}));
    EXPECT_EQ(inputs.last(), "[name=\"extra24\"] (text)");

    // Link and button text is cut to 40 characters, and only the first class is used. " promo
    // wide" gives ".promo", and an empty button is named by its class alone.
    EXPECT_EQ(strings(summary.value("buttons")),
              (QStringList{"Home (#home)", "An offer that goes on and on and on beyo (.promo)", ".icon", "Go (span)",
                           "Buy (button)"}));

    const QString text = summary.value("text").toString();
    EXPECT_EQ(text.size(), 3000);
    // Runs of spaces and line breaks are collapsed, so "Lamps   for\n every room" reads "Lamps for
    // every room".
    EXPECT_TRUE(text.startsWith("Lamps for every room a note fixed HomeAn offer")) << text.left(80).toStdString();
}

// A field of the wrong type is dropped. A numeric url gives an empty URL, and one number in inputs
// makes the whole list "none". A summary that is not an object gives empty fields, and a missing
// tree prints "(snapshot unavailable)".
TEST(PageSummaryScript, TheDescriptionTakesOnlyWhatHasTheRightShape)
{
    const QVariant summary = anyValue(QJsonObject{{"title", "T"},
                                                  {"url", 5},
                                                  {"text", "body text"},
                                                  {"inputs", QJsonArray{"#a (text)", 3}},
                                                  {"buttons", QJsonArray{"OK (#ok)", "Cancel (.c)"}}});
    EXPECT_EQ(InChromePageScripts::describePage(summary, QStringLiteral("- tree")),
              "Title: T\nURL: \n\nInputs (CSS selectors): none\nButtons/links: OK (#ok), Cancel (.c)\n\n"
              "Page text (first 3000 chars):\nbody text\n\nARIA tree:\n- tree");
    EXPECT_EQ(InChromePageScripts::describePage(QVariant(QStringLiteral("a text")), std::nullopt),
              "Title: \nURL: \n\nInputs (CSS selectors): none\nButtons/links: none\n\n"
              "Page text (first 3000 chars):\n\n\nARIA tree:\n(snapshot unavailable)");
}

} // namespace
