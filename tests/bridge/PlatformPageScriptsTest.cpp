// The scripts the back-office shortcuts run in marketplace pages, run in headless Chromium on
// pages made for them: the nine data scripts and the main-text fallback, the page snapshot,
// and the two upload scripts.
#include "bridge/PlatformExtractor.h"
#include "bridge/PlatformPageScripts.h"
#include "support/ChromiumPage.h"
#include "support/TestPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

// Replaces the page's body (declarative shadow roots included) and waits for its frames.
QString setBody(const QByteArray &html)
{
    // The HTML goes in as an escaped JavaScript string literal, so quotes, backslashes and
    // newlines in it cannot end the script early. setHTMLUnsafe is used because it turns templates
    // with shadowrootmode into real shadow roots. The expression's value is a promise that settles
    // once every iframe in the new body has fired load. With no iframes, Promise.all of an empty
    // array settles at once.
    return "(async () => {\n  document.body.setHTMLUnsafe(" +
           PlatformPageScripts::jsStringLiteral(QString::fromUtf8(html)) +
           ");\n  await Promise.all(Array.from(document.querySelectorAll('iframe'), (f) => new Promise((r) => "
           "f.addEventListener('load', r, { once: true }))));\n})()";
}

// The values of the expressions, evaluated in turn in one page; any problem or throw fails.
QList<QJsonValue> evaluateAll(const QStringList &expressions)
{
    // All expressions share this one page, so the body and any window fields a script sets stay in
    // place for the expressions after it. The title set here is the one the snapshot test expects
    // back.
    ChromiumPage page("<!doctype html><html><head><meta charset=utf-8><title>Seller Hub</title></head><body></body>"
                      "</html>");
    const std::optional<QList<ChromiumPage::Result>> results = page.evaluate(expressions);
    // No results at all means the whole run failed; the page's problem text is recorded as the
    // failure.
    if (!results) {
        ADD_FAILURE() << page.problem().toStdString();
        // Null values, one per expression, keep callers' size checks and fixed indices in range
        // once the failure is recorded.
        return QList<QJsonValue>(expressions.size());
    }
    QList<QJsonValue> values;
    for (qsizetype i = 0; i < results->size(); ++i) {
        // Each expression must finish without an error. The message shows only its first 200
        // characters, as scripts run long.
        EXPECT_EQ(results->at(i).error, std::nullopt) << expressions.at(i).left(200).toStdString();
        // The value is kept even when its expression failed, so position i always matches
        // expression i.
        values << results->at(i).value;
    }
    return values;
}

// Each body with its script: the scripts' values, in order.
QList<QJsonValue> onPages(const QList<std::pair<QByteArray, QString>> &pages)
{
    // Every page becomes two expressions, the body setter and then its script, run in order in the
    // one page.
    QStringList expressions;
    for (const auto &[body, script] : pages)
        expressions << setBody(body) << script;
    const QList<QJsonValue> all = evaluateAll(expressions);
    QList<QJsonValue> values;
    // Only odd positions hold the scripts' values. For two pages the expressions are setBody,
    // script, setBody, script, and positions 1 and 3 are kept.
    for (qsizetype i = 1; i < all.size(); i += 2)
        values << all.at(i);
    return values;
}

QJsonObject json(const char *text)
{
    // Text that is not a JSON object gives an empty object, so a mistyped expected value fails the
    // comparison.
    return QJsonDocument::fromJson(text).object();
}

QByteArray repeated(const QByteArray &part, int times)
{
    // Each copy replaces every '#' with its 1-based number, so ("r#", 3) gives "r1r2r3". The part
    // is copied before replace because replace changes the array it is called on.
    QByteArray out;
    for (int i = 1; i <= times; ++i)
        out += QByteArray(part).replace("#", QByteArray::number(i));
    return out;
}

// The script run while querySelectorAll throws.
QString throwing(const QString &script)
{
    // The script is placed after return, so it must be an expression. The finally block puts the
    // real querySelectorAll back whether the script returns or throws, so later expressions on the
    // shared page are unaffected. Only document's own querySelectorAll is replaced; calls on
    // elements still work.
    return "(() => { const saved = document.querySelectorAll; document.querySelectorAll = () => { throw new "
           "Error('boom'); }; try { return " +
           script + "; } finally { document.querySelectorAll = saved; } })()";
}

TEST(PlatformDataScripts, EbayOrdersAndListings)
{
    const QString orders = PlatformExtractor::extractor(Platform::ebay, PlatformTask::orders);
    const QString listings = PlatformExtractor::extractor(Platform::ebay, PlatformTask::listings);
    // One full row marked by class, then 24 rows marked only by data-orderid that carry just an
    // id. That makes 25 rows in all, so the count below is 25 while the orders array stops at 20.
    const QByteArray orderRows = "<div class=\"order-row\"><span class=\"order-id\"> 11-1 </span><span "
                                 "class=\"buyer\">ann</span><time>2 Jan</time>"
                                 "<span class=\"total\">$5.00</span><span class=\"status\">Paid</span><span "
                                 "class=\"item-title\">Lamp</span></div>" +
                                 repeated("<div data-orderid=\"#\"><b class=\"order-id\">11-#</b></div>", 24);
    // 31 listing rows, each numbered in its id, link, title and price.
    const QByteArray listingRows = repeated(
        "<div data-listingid=\"#\"><span class=\"item-id\">#</span><a href=\"/itm/#\">Lamp #</a><span "
        "class=\"price\">$#"
        "</span><span class=\"qty\">3</span><span class=\"views\">9</span><span class=\"status\">Active</span></div>",
        31);
    // 2999 units, then a character of two units across the 3000-unit cut.
    const QByteArray grid = "<div role=\"grid\">" + QByteArray(2999, 'a') + "\xF0\x9F\x98\x80 tail</div>";

    // Seven page and script pairs; values[i] is the i-th pair's result.
    const QList<QJsonValue> values = onPages({
        {orderRows, orders},
        {"<table><tbody><tr><td>A order</td></tr><tr><td> </td></tr><tr><td>B</td></tr></tbody></table>", orders},
        {"<p>nothing</p>", orders},
        {"<p>x</p>", throwing(orders)},
        {listingRows, listings},
        {grid, listings},
        {"<p>no grid</p>", listings},
    });
    ASSERT_EQ(values.size(), 7);
    QJsonObject rows = values[0].toObject();
    EXPECT_EQ(rows.value("format"), "rows");
    // The count covers every matched row; the array holds only the first 20.
    EXPECT_EQ(rows.value("count"), 25);
    ASSERT_EQ(rows.value("orders").toArray().size(), 20);
    // The spaces around the id are trimmed, and the first row keeps all six fields.
    EXPECT_EQ(rows.value("orders")[0],
              json(R"({"id":"11-1","buyer":"ann","date":"2 Jan","total":"$5.00","status":"Paid","item":"Lamp"})"));
    EXPECT_EQ(rows.value("orders")[1], json(R"({"id":"11-1"})")); // absent fields are left out
    // With no order rows the table cells are read as text instead. The blank cell is dropped,
    // leaving two.
    EXPECT_EQ(values[1], json(R"({"format":"text","count":2,"orders":["A order","B"]})"));
    // No rows and no table give an empty text result, not an error.
    EXPECT_EQ(values[2], json(R"({"format":"text","count":0,"orders":[]})"));
    // The thrown error's message comes back as the value instead of failing the evaluation.
    EXPECT_EQ(values[3], json(R"({"error":"boom"})"));

    rows = values[4].toObject();
    // As with orders, the count holds all 31 rows while the array is capped at 30.
    EXPECT_EQ(rows.value("count"), 31);
    ASSERT_EQ(rows.value("listings").toArray().size(), 30);
    EXPECT_EQ(rows.value("listings")[0],
              json(R"({"id":"1","title":"Lamp 1","price":"$1","quantity":"3","views":"9","status":"Active"})"));
    // With no listing rows but a grid present, the grid's text is returned in text format.
    EXPECT_EQ(values[5].toObject().value("format"), "text");
    EXPECT_EQ(values[5].toObject().value("text"), QString(2999, 'a')); // no half character
    // Neither rows nor a grid give an empty text, not an error.
    EXPECT_EQ(values[6], json(R"({"format":"text","text":""})"));
}

TEST(PlatformDataScripts, EbayUploadResultsAndMessages)
{
    const QString results = PlatformExtractor::extractor(Platform::ebay, PlatformTask::reports);
    const QString messages = PlatformExtractor::extractor(Platform::ebay, PlatformTask::messages);
    const QByteArray titles = "<div class=\"card__conversation-title is-active-row\">Where is my lamp?</div>"
                              "<div class=\"card__conversation-title\"> </div>"
                              "<div class=\"card__conversation-title\">Other</div>";
    // Three pairs: an upload-results table, a conversation with its message frame, and the same
    // titles with no frame.
    const QList<QJsonValue> values = onPages({
        {"<div class=\"upload-summary\">Processed 3 rows</div><table><tbody><tr><td>row 1 Success</td></tr>"
         "<tr><td>row 2 ERROR: bad SKU</td></tr><tr><td>row 3 failure: price</td></tr></tbody></table>",
         results},
        {titles + "<iframe id=\"app__email-iframe\" srcdoc=\"<body><p>Hello, where is it?</p></body>\"></iframe>",
         messages},
        {titles, messages},
    });
    ASSERT_EQ(values.size(), 3);
    const QJsonObject report = values[0].toObject();
    // The row with "Success" counts as one success. The rows with "ERROR:" and "failure:" both
    // count as failures and are kept whole as text.
    EXPECT_EQ(report.value("successCount"), 1);
    EXPECT_EQ(report.value("failureCount"), 2);
    EXPECT_EQ(report.value("failures"), (QJsonArray{"row 2 ERROR: bad SKU", "row 3 failure: price"}));
    // The banner is the upload-summary text, and the page text starts with the same words.
    EXPECT_EQ(report.value("banner"), "Processed 3 rows");
    EXPECT_TRUE(report.value("pageText").toString().startsWith("Processed 3 rows"));
    // With the message frame present, the active title is the subject and the frame's body text is
    // the body. setBody waited for the frame's load, so the frame's document is filled.
    EXPECT_EQ(values[1], json(R"({"format":"message","subject":"Where is my lamp?","body":"Hello, where is it?"})"));
    // Without the frame the titles are listed instead, and the blank one is skipped.
    EXPECT_EQ(values[2], json(R"({"format":"inbox_list","messages":["Where is my lamp?","Other"]})"));
}

TEST(PlatformDataScripts, AmazonOrdersListingsAndSuppressed)
{
    const QString orders = PlatformExtractor::extractor(Platform::amazon, PlatformTask::orders);
    const QString listings = PlatformExtractor::extractor(Platform::amazon, PlatformTask::listings);
    const QString suppressed = PlatformExtractor::extractor(Platform::amazon, PlatformTask::suppressed);
    // 130 characters, ten more than the 120 the listings script keeps.
    const QByteArray longTitle = QByteArray(130, 'T');
    // Five pairs: an order table, a page with only an orders list, SKU link blocks, a page of bare
    // ASINs, and a suppressed table.
    const QList<QJsonValue> values = onPages({
        {"<table><tbody><tr id=\"order-1\"><td class=\"order-id\">111-2</td><td class=\"order-date\">Jan 3</td>"
         "<td class=\"buyer-name\">Bo</td><td class=\"total\">$9</td><td "
         "class=\"status\">Shipped</td></tr></tbody></table>",
         orders},
        {"<div id=\"orders-list\">No orders</div>", orders},
        {"<div><div><div><a href=\"#\">1688-1234567890</a></div></div><span>B0ABCDEFGH</span>"
         "<a href=\"#\">Brass desk lamp with a long enough title</a></div>"
         "<div><p><a href=\"#\">1688-2222222222-3</a></p><span> B0ZZZZZZZZ </span><a href=\"#\">" +
             longTitle +
             "</a></div>"
             "<div><p><a href=\"#\">1688-3333333333</a></p><span>B0ABCDEFGH</span></div>"
             "<div><a href=\"#\">1688-123</a></div>",
         listings},
        {"<p>Showing 1 - 25 of 300 B0AAAAAAAA B0AAAAAAAA B0BBBBBBBB</p>", listings},
        {"<div class=\"suppressed-count\">2 Search Suppressed</div><table><tbody>"
         "<tr class=\"data-row\"><td><span data-asin=\"B0AAAAAAA1\"></span>Search Suppressed</td>"
         "<td class=\"sku-cell\">1688-5555555555</td><td><a href=\"/fix/1\">Fix</a></td></tr>"
         "<tr class=\"data-row\"><td>B0BBBBBBB2 Search Suppressed 1688-6666666666-1</td></tr>"
         "<tr class=\"data-row\"><td>B0CCCCCCC3 Active</td></tr></tbody></table>",
         suppressed},
    });
    ASSERT_EQ(values.size(), 5);
    EXPECT_EQ(values[0],
              json(R"({"format":"rows","count":1,"orders":[{"id":"111-2","date":"Jan 3","buyer":"Bo","total":"$9",)"
                   R"("status":"Shipped"}]})"));
    // With no order rows, the text of #orders-list comes back.
    EXPECT_EQ(values[1], json(R"({"format":"text","text":"No orders"})"));
    // Of the four SKU blocks only the first two become listings. The third repeats an ASIN already
    // seen, and the fourth's short SKU has no ASIN beside it.
    const QJsonObject found = values[2].toObject();
    EXPECT_EQ(found.value("format"), "rows");
    EXPECT_EQ(found.value("count"), 2); // the third SKU's ASIN was seen before
    EXPECT_EQ(
        found.value("listings")[0],
        json(R"({"asin":"B0ABCDEFGH","title":"Brass desk lamp with a long enough title","sku":"1688-1234567890"})"));
    // The ASIN's surrounding spaces are trimmed, and the title is cut from 130 to 120 characters.
    EXPECT_EQ(found.value("listings")[1].toObject(),
              (QJsonObject{{"asin", "B0ZZZZZZZZ"}, {"title", QString(120, 'T')}, {"sku", "1688-2222222222-3"}}));
    // With no SKU links the page text is read instead. The "1 - 25 of 300" range becomes the
    // count, and each distinct ASIN is kept once, so the repeated one adds nothing.
    EXPECT_EQ(values[3],
              json(R"({"format":"text","count":"1 - 25 of 300","asinCount":2,"asins":["B0AAAAAAAA","B0BBBBBBBB"]})"));
    // The Active row is left out. The first row's ASIN comes from its data-asin attribute and the
    // second's from its text, and only the first has a Fix link.
    EXPECT_EQ(values[4], json(R"({"count":2,"countText":"2 Search Suppressed","suppressed":[)"
                              R"({"asin":"B0AAAAAAA1","sku":"1688-5555555555","hasFixButton":true},)"
                              R"({"asin":"B0BBBBBBB2","sku":"1688-6666666666-1","hasFixButton":false}]})"));
}

TEST(PlatformDataScripts, EtsyAndAliExpressOrdersAndTheMainText)
{
    const QString etsy = PlatformExtractor::extractor(Platform::etsy, PlatformTask::orders);
    const QString aliexpress = PlatformExtractor::extractor(Platform::aliexpress, PlatformTask::orders);
    // The 1688 order pair gets the main-text fallback, as the table test's groups also show.
    const QString mainText = PlatformExtractor::extractor(Platform::p1688, PlatformTask::orders);
    // Seven pairs: three for Etsy, two for AliExpress and two for the fallback.
    const QList<QJsonValue> values = onPages({
        {"<div data-order-id=\"9\"><span class=\"order-id\">9</span><span class=\"buyer-name\">Cy</span>"
         "<time>Mar 1</time><span class=\"price\">$3</span><span class=\"status\">Completed</span><h3>Mug</h3></div>",
         etsy},
        {"<main>Nothing yet</main>", etsy},
        {"<p>Only the body</p>", etsy},
        {"<div class=\"order-card\"><span class=\"order-id\">8</span><span class=\"date\">Apr 2</span>"
         "<span class=\"amount\">$4</span><span class=\"status\">Await</span><span "
         "class=\"product-name\">Cup</span></div>",
         aliexpress},
        {"<div id=\"root\">Empty list</div>", aliexpress},
        {"<main> </main><div id=\"content\"> Hello there </div>", mainText},
        {"<article>" + QByteArray(5000, 'w') + "</article>", mainText},
    });
    ASSERT_EQ(values.size(), 7);
    EXPECT_EQ(values[0], json(R"({"format":"rows","count":1,"orders":[{"id":"9","buyer":"Cy","date":"Mar 1",)"
                              R"("total":"$3","status":"Completed","item":"Mug"}]})"));
    // Etsy with no order rows returns the text of main, or of the whole body when the page has no
    // main.
    EXPECT_EQ(values[1], json(R"({"format":"text","text":"Nothing yet"})"));
    EXPECT_EQ(values[2], json(R"({"format":"text","text":"Only the body"})"));
    // The AliExpress row has no buyer field, so buyer is left out of its order.
    EXPECT_EQ(values[3], json(R"({"format":"rows","count":1,"orders":[{"id":"8","date":"Apr 2","total":"$4",)"
                              R"("status":"Await","item":"Cup"}]})"));
    // AliExpress falls back to the text of #root.
    EXPECT_EQ(values[4], json(R"({"format":"text","text":"Empty list"})"));
    // The fallback passes over a main that holds only spaces and takes the #content text, trimmed.
    // Its result has no format key.
    EXPECT_EQ(values[5], json(R"({"text":"Hello there"})"));
    // Long main text is cut to 4000 characters.
    EXPECT_EQ(values[6].toObject().value("text"), QString(4000, 'w'));
}

QJsonObject snapshotOf(const QJsonValue &value)
{
    // The snapshot script returns JSON as a string, not an object. EXPECT lets the test go on, and
    // a non-string becomes an empty string and so an empty object.
    EXPECT_TRUE(value.isString()) << "the snapshot is a JSON text";
    return QJsonDocument::fromJson(value.toString().toUtf8()).object();
}

TEST(PlatformSnapshotScript, FindsRowsThroughNestedShadowRoots)
{
    // Five count-like paragraphs after the heading, a table with one filled and one empty row, and
    // a role="row" inside an open shadow root. A kat-table-row sits in a second shadow root nested
    // inside the first.
    const QByteArray page =
        "<h1>  Orders  </h1><p>All orders (42)</p><p>Results: 7</p><p>1 - 25 of 300</p><p>12 items</p><p>Showing 5</p>"
        "<table><tbody><tr><td>row   one</td></tr><tr><td></td></tr></tbody></table>"
        "<div><template shadowrootmode=\"open\"><div role=\"row\">shadow\n row</div>"
        "<div><template shadowrootmode=\"open\"><kat-table-row>deep row</kat-table-row></template></div>"
        "</template></div>";
    // Twelve rows, the first 500 characters long, to reach both the sample cap and the sample
    // length cap.
    const QByteArray many = "<table><tbody><tr><td>" + QByteArray(500, 'L') + "</td></tr>" +
                            repeated("<tr><td>r#</td></tr>", 11) + "</tbody></table>";
    const QList<QJsonValue> values =
        onPages({{page, PlatformPageScripts::snapshot()}, {many, PlatformPageScripts::snapshot()}});
    ASSERT_EQ(values.size(), 2);

    const QJsonObject snapshot = snapshotOf(values[0]);
    EXPECT_EQ(snapshot.value("title"), "Seller Hub");
    // The page is served from the loopback address on a varying port, so only the prefix is
    // checked.
    EXPECT_TRUE(snapshot.value("url").toString().startsWith("http://127.0.0.1:"));
    // Spaces around the heading are trimmed.
    EXPECT_EQ(snapshot.value("h1"), "Orders");
    // Four rows: two table rows, the shadow row and the deep row. The empty row is counted but
    // gives no sample, and runs of whitespace in a sample collapse to one space.
    EXPECT_EQ(snapshot.value("rowCount"), 4);
    EXPECT_EQ(snapshot.value("rowSamples"), (QJsonArray{"row one", "shadow row", "deep row"}));
    EXPECT_EQ(snapshot.value("countHints"),
              (QJsonArray{"All orders (42)", "Results: 7", "1 - 25 of 300", "12 items", "Showing 5"}));
    const QJsonArray selectors = snapshot.value("matchedSelectors").toArray();
    // All ten selectors are listed in a fixed order, including those that matched nothing.
    ASSERT_EQ(selectors.size(), 10);
    EXPECT_EQ(selectors[0], json(R"({"sel":"table tbody tr","count":2})"));
    EXPECT_EQ(selectors[1], json(R"({"sel":"[role=\"row\"]","count":1})"));
    EXPECT_EQ(selectors[2], json(R"({"sel":"kat-table-row","count":1})"));
    EXPECT_EQ(selectors[3].toObject().value("count"), 0);
    EXPECT_TRUE(snapshot.value("pageText").toString().startsWith("Orders All orders (42) Results: 7"));

    const QJsonObject full = snapshotOf(values[1]);
    // Without an h1 the field is JSON null.
    EXPECT_EQ(full.value("h1"), QJsonValue::Null);
    EXPECT_EQ(full.value("rowCount"), 12);
    const QJsonArray samples = full.value("rowSamples").toArray();
    ASSERT_EQ(samples.size(), 8);
    // Samples are cut to 400 characters and at most eight are kept, so after the long row the last
    // sample is r7.
    EXPECT_EQ(samples[0], QString(400, 'L'));
    EXPECT_EQ(samples[7], "r7");
}

// A page of `before` plain elements, then a host whose shadow root holds a row, then one row in
// a chain of `depth` nested shadow roots at every level.
QString buildPage(int before, int depth)
{
    // The filler and the late host are appended to the body before the shadow chain, so the late
    // row comes after all the filler spans in a search. Each level's host is appended into the
    // previous level's shadow root, so level n sits n roots deep. arg fills in %1 and %2.
    return QStringLiteral(R"JS((() => {
  document.body.replaceChildren();
  const filler = document.createElement('section');
  for (let i = 0; i < %1; i++) filler.appendChild(document.createElement('span'));
  document.body.appendChild(filler);
  const late = document.createElement('div');
  late.attachShadow({ mode: 'open' }).innerHTML = '<div role="row">late</div>';
  document.body.appendChild(late);
  let parent = document.body;
  for (let level = 1; level <= %2; level++) {
    const host = document.createElement('div');
    parent.appendChild(host);
    const root = host.attachShadow({ mode: 'open' });
    root.innerHTML = '<div role="row">depth ' + level + '</div>';
    parent = root;
  }
})())JS")
        .arg(before)
        .arg(depth);
}

// Both pages are built and snapshotted in the one shared page, each build clearing the body first.
TEST(PlatformSnapshotScript, StopsAtTheNodeCapAndTheDepthCap)
{
    const QList<QJsonValue> values = evaluateAll({
        buildPage(100, 10),
        PlatformPageScripts::snapshot(),
        buildPage(20500, 0),
        PlatformPageScripts::snapshot(),
    });
    ASSERT_EQ(values.size(), 4);
    // Rows at shadow depths 1 to 8 (depths 9 and 10 are not searched) and the late row.
    const QJsonObject deep = snapshotOf(values[1]);
    EXPECT_EQ(deep.value("rowCount"), 9);
    // Past 20,000 visited elements the search ends: the late row is never reached.
    EXPECT_EQ(snapshotOf(values[3]).value("rowCount"), 0);
}

TEST(PlatformUploadScripts, EbaySetsTheFileAndPressesUploadReport)
{
    // The name carries a single quote, a double quote, a backslash and U+2028, each of which must
    // be escaped to survive inside the script's string literal.
    const QString name = QStringLiteral("it's a \"quote\" \\ back\u2028.csv");
    const QByteArray content = "sku,title\n1,Lamp\n";
    // The content goes in as base64 and must come out as the same text in the injected file.
    const QString upload = PlatformPageScripts::ebayUpload(name, content.toBase64(), QStringLiteral("text/csv"));
    // The button appears only after the first search, inside a shadow root.
    const QString lateButton = QStringLiteral(R"JS(setTimeout(() => {
  const root = document.getElementById('late').attachShadow({ mode: 'open' });
  root.innerHTML = '<button class="btn inactive" disabled aria-disabled="true">Upload  Report</button>';
  root.querySelector('button').addEventListener('click', () => { window.clicked = (window.clicked || 0) + 1; });
}, 2000))JS");
    // The late button arrives two seconds in, disabled in three ways and with two spaces in its
    // label. The upload must wait for it, find it inside the shadow root, enable it and click it
    // once. The probe then reads back the file, the counters and the button's state.
    const QString probe = QStringLiteral(R"JS((async () => {
  const file = document.getElementById('f').files[0];
  const button = document.getElementById('late').shadowRoot.querySelector('button');
  return { name: file.name, type: file.type, text: await file.text(), clicked: window.clicked, changes: window.changes,
           inputs: window.inputs, disabled: button.disabled, className: button.className,
           ariaDisabled: button.hasAttribute('aria-disabled') };
})())JS");
    // Eight expressions on one page: the input with the late button, then a page with no file
    // input, then one whose only button is labelled Upload.
    const QList<QJsonValue> values = evaluateAll({
        setBody("<input type=\"file\" id=\"f\" onchange=\"window.changes = (window.changes || 0) + 1\" "
                "oninput=\"window.inputs = (window.inputs || 0) + 1\"><div id=\"late\"></div>"),
        lateButton,
        upload,
        probe,
        setBody("<p>no input</p>"),
        upload,
        setBody("<input type=\"file\"><button>Upload</button>"),
        upload,
    });
    ASSERT_EQ(values.size(), 8);
    // The result echoes the file count and the name unchanged.
    EXPECT_EQ(values[2], "ok: file=1 filename=" + name);
    // change and input each fired once and the click landed once. All three disabled markers are
    // gone: disabled is false, inactive became active, and aria-disabled was removed.
    EXPECT_EQ(values[3].toObject(), (QJsonObject{{"name", name},
                                                 {"type", "text/csv"},
                                                 {"text", "sku,title\n1,Lamp\n"},
                                                 {"clicked", 1},
                                                 {"changes", 1},
                                                 {"inputs", 1},
                                                 {"disabled", false},
                                                 {"className", "btn active"},
                                                 {"ariaDisabled", false}}));
    // Without a file input the script returns an error string instead of throwing.
    EXPECT_EQ(values[5], "ERROR: file input not found — page may not be loaded");
    // A file input with no button labelled like Upload Report gives the second error.
    EXPECT_EQ(values[7], "ERROR: Upload report button not found after file injection");
}

TEST(PlatformUploadScripts, AmazonFindsTheInputInTheComponentsShadowRoot)
{
    // Tab-separated content, passed as base64 with its type.
    const QString upload = PlatformPageScripts::amazonUpload(
        QStringLiteral("bulk.txt"), QByteArray("a\tb\n").toBase64(), QStringLiteral("text/tab-separated-values"));
    // The component's _onFilesAttached is replaced to record whether it gets an event with a
    // preventDefault function. The shadow input gets a change listener.
    const QString watch = QStringLiteral(R"JS((() => {
  const component = document.querySelector('kat-file-upload');
  component._onFilesAttached = (event) => { window.attached = typeof event.preventDefault; event.preventDefault(); };
  component.shadowRoot.querySelector('input').addEventListener('change', () => { window.changed = true; });
})())JS");
    const QString probe = QStringLiteral(R"JS((async () => {
  const file = document.querySelector('kat-file-upload').shadowRoot.querySelector('input').files[0];
  return { name: file.name, type: file.type, text: await file.text(), attached: window.attached,
           changed: window.changed };
})())JS");
    // Three setups: the component with an input in its shadow root, a plain input with no
    // component, and the component with no input.
    const QList<QJsonValue> values = evaluateAll({
        setBody(
            "<kat-file-upload><template shadowrootmode=\"open\"><input type=\"file\"></template></kat-file-upload>"),
        watch,
        upload,
        probe,
        setBody("<input type=\"file\">"),
        upload,
        setBody("<kat-file-upload><template shadowrootmode=\"open\"><p>none</p></template></kat-file-upload>"),
        upload,
    });
    ASSERT_EQ(values.size(), 8);
    EXPECT_EQ(values[2],
              "ok: file=1 filename=bulk.txt — review and click Upload manually if Amazon does not auto-submit");
    // The file reached the shadow input, the component's handler received an event, and change
    // fired.
    EXPECT_EQ(values[3].toObject(), (QJsonObject{{"name", "bulk.txt"},
                                                 {"type", "text/tab-separated-values"},
                                                 {"text", "a\tb\n"},
                                                 {"attached", "function"},
                                                 {"changed", true}}));
    // A plain file input outside the component is not used; the script requires the component
    // first.
    EXPECT_EQ(values[5], "ERROR: kat-file-upload component not found — wrong page or not loaded");
    EXPECT_EQ(values[7], "ERROR: shadow file input not found inside kat-file-upload");
}

} // namespace
