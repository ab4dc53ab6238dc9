// The page-summary script of readPage() run in a real browser (headless Chromium) on a page
// made for it, and the description readPage() builds from its value.
#include "bridge/InChromePageScripts.h"
#include "bridge/RecordJson.h"
#include "support/FakeHttpServer.h"
#include "support/TestPrinters.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

// Loads the page in headless Chromium, runs the script when the page has loaded, and returns
// the value it built.
QJsonObject summaryOf(const QByteArray &body)
{
    const QString chromium = QStringLiteral("/usr/bin/chromium");
    if (!QFile::exists(chromium)) {
        ADD_FAILURE() << "chromium is missing: scripts/setup installs it";
        return {};
    }
    // The value goes out base64-encoded, so the dumped page holds it unescaped.
    const QByteArray page =
        "<!doctype html><html><head><meta charset=utf-8><title>Lamp shop</title></head><body>" + body +
        "<script>\nconst summary = " + InChromePageScripts::pageSummary().toUtf8() +
        ";\nconst out = document.createElement('output');\n"
        "out.hidden = true;\n"
        "out.textContent = 'SUMMARY:' + btoa(unescape(encodeURIComponent(JSON.stringify(summary)))) "
        "+ ':END';\n"
        "document.documentElement.appendChild(out);\n</script></body></html>";
    FakeHttpServer site;
    FakeResponse response = FakeResponse::text(page);
    response.contentType = "text/html; charset=utf-8";
    site.reply("GET", "/lamps", response);

    QTemporaryDir profile;
    QProcess browser;
    browser.start(chromium,
                  {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                   "--user-data-dir=" + profile.path(), "--dump-dom", site.url("/lamps")});
    if (!browser.waitForFinished(90000)) {
        ADD_FAILURE() << "chromium did not finish";
        return {};
    }
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    static const QRegularExpression marker(QStringLiteral("SUMMARY:([A-Za-z0-9+/=]*):END"));
    const QRegularExpressionMatch match = marker.match(dom);
    if (!match.hasMatch()) {
        ADD_FAILURE() << "no summary in the page: " << dom.toStdString()
                      << QString::fromUtf8(browser.readAllStandardError()).toStdString();
        return {};
    }
    return QJsonDocument::fromJson(QByteArray::fromBase64(match.captured(1).toLatin1())).object();
}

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
    for (int i = 0; i < 30; ++i)
        body += "<input name=\"extra" + QByteArray::number(i) + "\">";
    body += "<p>" + QByteArray(3100, 'z') + "</p>";

    const QJsonObject summary = summaryOf(body);
    EXPECT_EQ(summary.value("title"), "Lamp shop");
    EXPECT_TRUE(summary.value("url").toString().endsWith("/lamps"));

    const QStringList inputs = strings(summary.value("inputs"));
    ASSERT_EQ(inputs.size(), 30);
    EXPECT_EQ(inputs.mid(0, 6), (QStringList{"#q (text)", "[name=\"email\"] (email)", "textarea (textarea)",
                                             "[name=\"sort\"] (select-one)", "div (DIV)", "[name=\"extra0\"] (text)"}));
    EXPECT_EQ(inputs.last(), "[name=\"extra24\"] (text)");

    EXPECT_EQ(strings(summary.value("buttons")),
              (QStringList{"Home (#home)", "An offer that goes on and on and on beyo (.promo)", ".icon", "Go (span)",
                           "Buy (button)"}));

    const QString text = summary.value("text").toString();
    EXPECT_EQ(text.size(), 3000);
    EXPECT_TRUE(text.startsWith("Lamps for every room a note fixed HomeAn offer")) << text.left(80).toStdString();
}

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
