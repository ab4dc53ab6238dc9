/*
 * Tests the image-check macro against a real database in a temporary home, a local HTTP server
 * that serves generated pictures, and a fake text recognizer. Every served picture is a white
 * image whose width selects the lines the recognizer returns, so the Picture values act as keys.
 * Each test adds products and raw image rows, runs the macro, and compares product status, skip
 * reason and the rows written to products_images_ok with the result's counts, summary, metrics and
 * progress messages. A product reaches images_checked only with three passed gallery pictures;
 * otherwise it is skipped.
 */
#include "FakeRecognizer.h"
#include "ImageStageRows.h"
#include "support/RenderedPictures.h"
#include "platform/TextRecognizer.h"
#include "sourcing/Task3ImageCheckMacro.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"
#include "tasks/TaskError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using namespace std::chrono_literals;
using zd::Task3ImageCheckMacro;
using zd::TaskProgress;
using zd::test::addProduct;
using zd::test::FakeHttpServer;
using zd::test::FakeRecognizer;
using zd::test::FakeResponse;
using zd::test::productField;

namespace {

// The values are picture widths in pixels, and the constructor registers recognizer lines under
// them. Clean has no lines registered.
enum Picture { Clean = 10, Watermarked = 11, ChineseOnly = 12, UpperCaseUrl = 13 };

// The height is fixed at 4, because only the width matters to the fake recognizer.
QByteArray pictureOfWidth(int width)
{
    QImage image(width, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    return zd::test::encodePicture(image);
}

// This is a PNG response that the server can return for one path.
FakeResponse picture(int width)
{
    FakeResponse r;
    r.body = pictureOfWidth(width);
    r.contentType = "image/png";
    return r;
}

class ImageCheckTest : public zd::test::TempHomeTest {
protected:
    // The tests show these flags (chinese/watermark/passed). Watermarked gives 1/1/0, ChineseOnly
    // gives 1/0/1, so Chinese text alone still passes, and the upper-case address gives 0/1/0.
    ImageCheckTest()
    {
        recognizer->linesByWidth[Watermarked] = {QString::fromUtf8("淘宝 正品"), QStringLiteral("soft")};
        recognizer->linesByWidth[ChineseOnly] = {QString::fromUtf8("纯棉"), QString::fromUtf8("舒适")};
        recognizer->linesByWidth[UpperCaseUrl] = {QStringLiteral("VISIT WWW.SHOP")};
    }

    // Serves a picture of that kind and returns its address.
    QString serve(const QString &path, int kind)
    {
        // Serving a path again replaces its reply; CheckingAgainReplacesTheEarlierRows relies on
        // this to change a picture between runs.
        server.reply("GET", path.toUtf8(), picture(kind));
        return server.url(path);
    }

    void addImage(qint64 productId, qint64 rawId, const std::optional<QString> &url,
                  const std::optional<QString> &type = QStringLiteral("gallery"), std::optional<qint64> sortOrder = 0,
                  const std::optional<QString> &variant = std::nullopt)
    {
        // Optional fields go through ZadodeduvDB::escape, so nullopt is stored as NULL. The raw id
        // is set explicitly so the ok rows sort in a known order.
        db.runSQL(QStringLiteral("INSERT INTO products_images_raw (id, product_id, image_url, image_type, sort_order, "
                                 "variant_value) VALUES (") +
                  QString::number(rawId) + QStringLiteral(", ") + QString::number(productId) + QStringLiteral(", ") +
                  zd::ZadodeduvDB::escape(url) + QStringLiteral(", ") + zd::ZadodeduvDB::escape(type) +
                  QStringLiteral(", ") + zd::ZadodeduvDB::escape(sortOrder) + QStringLiteral(", ") +
                  zd::ZadodeduvDB::escape(variant) + QStringLiteral(")"));
    }

    // Each call builds a new macro that shares the one recognizer, so the recognizer's counters
    // add up across runs. Progress reports are appended to the fixture's list.
    zd::TaskResult run(const QVariantMap &args = {}, std::stop_token stop = {})
    {
        const Task3ImageCheckMacro macro(&db, recognizer);
        return macro.run(
            args, [this](const TaskProgress &p) { progress.push_back(p); }, stop);
    }

    // "raw_image_id:chinese/watermark/passed type sort variant" per stored row, in raw id order.
    QStringList okRows(qint64 productId)
    {
        // Flags print as 0 or 1. A NULL type, sort order or variant prints as NULL, and a NULL
        // flag prints as empty.
        QStringList out;
        for (const zd::Row &row :
             db.query(QStringLiteral("SELECT raw_image_id, has_chinese_text, has_watermark, passed, "
                                     "image_type, sort_order, variant_value, image_url "
                                     "FROM products_images_ok WHERE product_id = ") +
                      QString::number(productId) + QStringLiteral(" ORDER BY raw_image_id"))) {
            out.append(row.string(QStringLiteral("raw_image_id")).value_or(QStringLiteral("NULL")) + QLatin1Char(':') +
                       row.string(QStringLiteral("has_chinese_text")).value_or(QString()) + QLatin1Char('/') +
                       row.string(QStringLiteral("has_watermark")).value_or(QString()) + QLatin1Char('/') +
                       row.string(QStringLiteral("passed")).value_or(QString()) + QLatin1Char(' ') +
                       row.string(QStringLiteral("image_type")).value_or(QStringLiteral("NULL")) + QLatin1Char(' ') +
                       row.string(QStringLiteral("sort_order")).value_or(QStringLiteral("NULL")) + QLatin1Char(' ') +
                       row.string(QStringLiteral("variant_value")).value_or(QStringLiteral("NULL")));
        }
        return out;
    }

    // The database file lives in the temporary home provided by TempHomeTest.
    zd::ZadodeduvDB db{homeFile(QStringLiteral("store.sqlite"))};
    FakeHttpServer server;
    // Tests set problem on the recognizer and read startupChecks and pictures from it.
    std::shared_ptr<FakeRecognizer> recognizer = std::make_shared<FakeRecognizer>();
    std::vector<TaskProgress> progress;
};

const QString kDetailScraped = QStringLiteral("detail_scraped");

} // namespace

TEST_F(ImageCheckTest, NothingToCheckNeedsNoEngine)
{
    // An engine problem does no harm when nothing is selected, because the startup check is never
    // made.
    recognizer->problem = QStringLiteral("no language data");
    const zd::TaskResult result = run();
    EXPECT_EQ(result.succeeded, 0);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.summary, QStringLiteral("No products in `detail_scraped` status to image-check."));
    EXPECT_TRUE(result.metrics.isEmpty());
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].message, QStringLiteral("Found 0 products to image-check."));
    EXPECT_EQ(recognizer->startupChecks, 0);
}

TEST_F(ImageCheckTest, AnEngineThatCannotStartStopsTheRunBeforeTheFirstProduct)
{
    addProduct(db, 1, kDetailScraped);
    addImage(1, 11, serve(QStringLiteral("/a.png"), Clean));
    // This time the startup check fails before the first product. TaskError DataMissing carries
    // the problem as its reason, no picture is requested and nothing is written.
    recognizer->problem = QStringLiteral("no language data for chi_sim");
    try {
        run();
        FAIL() << "no error";
    } catch (const zd::TaskError &e) {
        EXPECT_EQ(e.taskCase(), zd::TaskError::DataMissing);
        EXPECT_EQ(e.value(QStringLiteral("reason")), QStringLiteral("no language data for chi_sim"));
    }
    EXPECT_EQ(productField(db, 1, QStringLiteral("status")), kDetailScraped);
    EXPECT_TRUE(okRows(1).isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ImageCheckTest, DecisionTable)
{
    // The title has 60 characters, but the progress message shows only the first 50.
    const QString longTitle = QString::fromUtf8("长").repeated(60);
    // Exactly three passed gallery pictures; the fourth carries "WWW." in capitals.
    addProduct(db, 1, kDetailScraped, longTitle);
    // Sort order and variant are copied into the ok row. Row 12's missing sort order comes back as
    // 0.
    addImage(1, 11, serve(QStringLiteral("/1a.png"), Clean), QStringLiteral("gallery"), 2, QString::fromUtf8("红色"));
    addImage(1, 12, serve(QStringLiteral("/1b.png"), Clean), QStringLiteral("gallery"), std::nullopt);
    addImage(1, 13, serve(QStringLiteral("/1c.png"), Clean), QStringLiteral("gallery"), 1);
    addImage(1, 14, serve(QStringLiteral("/1d.png"), UpperCaseUrl), QStringLiteral("gallery"), 3);
    // Two passed, one watermarked.
    addProduct(db, 2, kDetailScraped);
    addImage(2, 21, serve(QStringLiteral("/2a.png"), Clean));
    addImage(2, 22, serve(QStringLiteral("/2b.png"), ChineseOnly));
    // One Chinese-only pass and one clean pass, plus a watermarked failure, give 2 passed.
    addImage(2, 23, serve(QStringLiteral("/2c.png"), Watermarked));
    // No image type: gallery. Chinese text alone passes.
    addProduct(db, 3, kDetailScraped);
    // A NULL image type is stored as gallery and counts as gallery.
    for (int i = 0; i < 3; ++i)
        addImage(3, 31 + i, serve(QStringLiteral("/3-%1.png").arg(i), ChineseOnly), std::nullopt, i);
    // Clean pictures of another type never count.
    addProduct(db, 4, kDetailScraped);
    addImage(4, 41, serve(QStringLiteral("/4a.png"), Clean));
    addImage(4, 42, serve(QStringLiteral("/4b.png"), Clean));
    // These pictures pass but are not gallery, so the product has only 2 gallery passes. All four
    // ok rows are still written.
    addImage(4, 43, serve(QStringLiteral("/4c.png"), Clean), QStringLiteral("detail"));
    addImage(4, 44, serve(QStringLiteral("/4d.png"), Clean), QStringLiteral("sku"));
    // Rows without an address are ignored: not "No images", but nothing passed.
    addProduct(db, 5, kDetailScraped);
    // Rows without an address give no ok rows and are not counted as analyzed, yet the skip reason
    // is Only 0, not No images.
    addImage(5, 51, std::nullopt);
    addImage(5, 52, std::nullopt);
    // No picture rows at all.
    addProduct(db, 6, kDetailScraped);
    // Not selected.
    addProduct(db, 7, QStringLiteral("images_checked"));
    // This product's status is images_checked, so it is not selected and gets no ok rows.
    addImage(7, 71, serve(QStringLiteral("/7.png"), Clean));

    const zd::TaskResult result = run();

    EXPECT_EQ(productField(db, 1, QStringLiteral("status")), QStringLiteral("images_checked"));
    EXPECT_EQ(okRows(1),
              (QStringList{QString::fromUtf8("11:0/0/1 gallery 2 红色"), QStringLiteral("12:0/0/1 gallery 0 NULL"),
                           QStringLiteral("13:0/0/1 gallery 1 NULL"), QStringLiteral("14:0/1/0 gallery 3 NULL")}));
    EXPECT_EQ(productField(db, 2, QStringLiteral("status")), QStringLiteral("skipped"));
    EXPECT_EQ(productField(db, 2, QStringLiteral("skip_reason")),
              QStringLiteral("Only 2 gallery images passed (need 3)"));
    EXPECT_EQ(okRows(2),
              (QStringList{QStringLiteral("21:0/0/1 gallery 0 NULL"), QStringLiteral("22:1/0/1 gallery 0 NULL"),
                           QStringLiteral("23:1/1/0 gallery 0 NULL")}));
    EXPECT_EQ(productField(db, 3, QStringLiteral("status")), QStringLiteral("images_checked"));
    EXPECT_EQ(okRows(3),
              (QStringList{QStringLiteral("31:1/0/1 gallery 0 NULL"), QStringLiteral("32:1/0/1 gallery 1 NULL"),
                           QStringLiteral("33:1/0/1 gallery 2 NULL")}));
    EXPECT_EQ(productField(db, 4, QStringLiteral("skip_reason")),
              QStringLiteral("Only 2 gallery images passed (need 3)"));
    EXPECT_EQ(okRows(4).size(), 4);
    EXPECT_EQ(productField(db, 5, QStringLiteral("skip_reason")),
              QStringLiteral("Only 0 gallery images passed (need 3)"));
    EXPECT_TRUE(okRows(5).isEmpty());
    EXPECT_EQ(productField(db, 6, QStringLiteral("status")), QStringLiteral("skipped"));
    EXPECT_EQ(productField(db, 6, QStringLiteral("skip_reason")), QStringLiteral("No images"));
    EXPECT_EQ(productField(db, 7, QStringLiteral("status")), QStringLiteral("images_checked"));
    EXPECT_TRUE(okRows(7).isEmpty());

    // The second number in each note counts every image row of the product, of any type and with
    // or without an address: 3 for product 2, 4 for product 4, 2 for product 5.
    const QString note2 =
        QStringLiteral("pid=2 only 2 of 3 gallery images passed (need 3; OCR likely found Chinese/watermark)");
    const QString note4 =
        QStringLiteral("pid=4 only 2 of 4 gallery images passed (need 3; OCR likely found Chinese/watermark)");
    const QString note5 =
        QStringLiteral("pid=5 only 0 of 2 gallery images passed (need 3; OCR likely found Chinese/watermark)");
    // A product with no raw rows at all gets this different note.
    const QString note6 = QStringLiteral("pid=6 no products_images_raw rows");
    // Products 1 and 3 passed, and the other four were skipped.
    EXPECT_EQ(result.succeeded, 2);
    EXPECT_EQ(result.failed, 4);
    // Four skips noted and kept: three shown, nothing "more" (the rest are kept, not lost).
    EXPECT_EQ(result.summary,
              QStringLiteral("Checked 6 products: 2 passed, 4 skipped. 14 images OCR'd via Vision. First failures: ") +
                  note2 + QStringLiteral(" | ") + note4 + QStringLiteral(" | ") + note5);
    EXPECT_EQ(result.metrics.value(QStringLiteral("passed")).toLongLong(), 2);
    EXPECT_EQ(result.metrics.value(QStringLiteral("skipped")).toLongLong(), 4);
    // 14 = 4 + 3 + 3 + 4 pictures with an address from products 1 to 4. Product 5's NULL addresses
    // are not counted.
    EXPECT_EQ(result.metrics.value(QStringLiteral("total_images_analyzed")).toLongLong(), 14);
    EXPECT_EQ(result.metrics.value(QStringLiteral("first_skip_reasons")).toString(),
              QStringList({note2, note4, note5, note6}).join(QStringLiteral(" || ")));
    EXPECT_EQ(result.metrics.value(QStringLiteral("unusable_images")).toLongLong(), 0);
    EXPECT_EQ(result.metrics.value(QStringLiteral("first_unusable_images")).toString(), QString());

    // There is one Found line, then one Checking line per product. Product 6 has an empty title,
    // so its line ends after the colon.
    ASSERT_EQ(progress.size(), 7u);
    EXPECT_EQ(progress[0].message, QStringLiteral("Found 6 products to image-check."));
    EXPECT_EQ(progress[0].total, 6);
    EXPECT_EQ(progress[1].current, 1);
    EXPECT_EQ(progress[1].message, QStringLiteral("Checking 1/6: ") + QString::fromUtf8("长").repeated(50));
    EXPECT_EQ(progress[6].message, QStringLiteral("Checking 6/6: "));
    // The engine is checked once per run, not once per product.
    EXPECT_EQ(recognizer->startupChecks, 1);
}

TEST_F(ImageCheckTest, UnusablePicturesAreRecordedAsNotPassedAndNotedApart)
{
    addProduct(db, 1, kDetailScraped);
    // This reply is a page, not a picture.
    server.reply("GET", "/page.html", FakeResponse::text("<html><body>Not found</body></html>"));
    FakeResponse header; // a grey-map header announcing 64 megapixels, followed by almost nothing
    // 8000 × 8000 = 64,000,000 pixels, above the 40,000,000 limit shown in the note. The picture
    // is refused for its size even though the body holds only 64 bytes of pixels.
    header.body = QByteArray("P5\n8000 8000\n255\n") + QByteArray(64, '\x80');
    header.contentType = "image/x-portable-graymap";
    server.reply("GET", "/huge.pgm", header);
    // No reply is set for this path, and the note shows the server answering 404.
    addImage(1, 11, server.url(QStringLiteral("/missing.png")), QStringLiteral("gallery"), 0);
    addImage(1, 12, server.url(QStringLiteral("/page.html")), QStringLiteral("gallery"), 1);
    // The macro does not download this scheme, so it is recorded as a download failure.
    addImage(1, 13, QStringLiteral("ftp://example.com/a.png"), QStringLiteral("gallery"), 2);
    addImage(1, 14, server.url(QStringLiteral("/huge.pgm")), QStringLiteral("gallery"), 3);
    addImage(1, 15, serve(QStringLiteral("/ok1.png"), Clean), QStringLiteral("gallery"), 4);
    addImage(1, 16, serve(QStringLiteral("/ok2.png"), Clean), QStringLiteral("gallery"), 5);
    addImage(1, 17, QStringLiteral("not an address"), QStringLiteral("gallery"), 6);

    const zd::TaskResult result = run();

    // Unusable pictures still get ok rows, with all three flags 0.
    EXPECT_EQ(okRows(1),
              (QStringList{QStringLiteral("11:0/0/0 gallery 0 NULL"), QStringLiteral("12:0/0/0 gallery 1 NULL"),
                           QStringLiteral("13:0/0/0 gallery 2 NULL"), QStringLiteral("14:0/0/0 gallery 3 NULL"),
                           QStringLiteral("15:0/0/1 gallery 4 NULL"), QStringLiteral("16:0/0/1 gallery 5 NULL"),
                           QStringLiteral("17:0/0/0 gallery 6 NULL")}));
    EXPECT_EQ(productField(db, 1, QStringLiteral("skip_reason")),
              QStringLiteral("Only 2 gallery images passed (need 3)"));
    // Only the two decodable pictures reach the recognizer.
    EXPECT_EQ(recognizer->pictures, 2);

    // Images 11, 12, 13, 14 and 17 make the five unusable ones.
    EXPECT_EQ(result.metrics.value(QStringLiteral("unusable_images")).toLongLong(), 5);
    // The product is skipped once; unusable pictures are not skipped products.
    EXPECT_EQ(result.metrics.value(QStringLiteral("skipped")).toLongLong(), 1);
    const QStringList notes =
        result.metrics.value(QStringLiteral("first_unusable_images")).toString().split(QStringLiteral(" || "));
    ASSERT_EQ(notes.size(), 5);
    EXPECT_EQ(notes[0], QStringLiteral("pid=1 image 11 unusable: HTTP status 404"));
    EXPECT_TRUE(notes[1].startsWith(QStringLiteral("pid=1 image 12 unusable: not a readable picture")))
        << notes[1].toStdString();
    EXPECT_TRUE(notes[2].startsWith(QStringLiteral("pid=1 image 13 unusable: download failed: ")))
        << notes[2].toStdString();
    EXPECT_EQ(notes[3],
              QStringLiteral("pid=1 image 14 unusable: picture too large: 8000x8000 pixels (limit 40000000)"));
    EXPECT_TRUE(notes[4].startsWith(QStringLiteral("pid=1 image 17 unusable: download failed: ")))
        << notes[4].toStdString();
    EXPECT_TRUE(
        result.summary.endsWith(QStringLiteral(" Unusable images (download or decoding failed, not passed): 5.")))
        << result.summary.toStdString();
}

TEST_F(ImageCheckTest, CheckingAgainReplacesTheEarlierRows)
{
    addProduct(db, 1, kDetailScraped);
    for (int i = 0; i < 3; ++i)
        addImage(1, 11 + i, serve(QStringLiteral("/%1.png").arg(i), Clean), QStringLiteral("gallery"), i);
    run();
    ASSERT_EQ(productField(db, 1, QStringLiteral("status")), QStringLiteral("images_checked"));
    ASSERT_EQ(okRows(1).size(), 3);

    // The pictures changed (the seller added a watermark) and the product is sent back.
    for (int i = 0; i < 3; ++i)
        serve(QStringLiteral("/%1.png").arg(i), Watermarked);
    // Setting the status back to detail_scraped makes the product selectable again. The rerun
    // replaces the three ok rows instead of adding three more.
    db.runSQL(QStringLiteral("UPDATE products SET status = 'detail_scraped' WHERE id = 1"));
    run();

    EXPECT_EQ(okRows(1),
              (QStringList{QStringLiteral("11:1/1/0 gallery 0 NULL"), QStringLiteral("12:1/1/0 gallery 1 NULL"),
                           QStringLiteral("13:1/1/0 gallery 2 NULL")}));
    EXPECT_EQ(productField(db, 1, QStringLiteral("skip_reason")),
              QStringLiteral("Only 0 gallery images passed (need 3)"));
}

TEST_F(ImageCheckTest, CategoryAndLimitChooseTheProducts)
{
    addProduct(db, 1, kDetailScraped, QString(), QStringLiteral("A"));
    addProduct(db, 2, kDetailScraped, QString(), QStringLiteral("B"));
    addProduct(db, 3, kDetailScraped, QString(), QStringLiteral("A"));
    addProduct(db, 4, kDetailScraped, QString(), QStringLiteral("A'); DROP TABLE products; --"));

    // Category A with limit 0 checks only product 1, not product 3, so a limit below 1 still
    // allows one product. With no image rows, the product is skipped.
    run({{QStringLiteral("category"), QStringLiteral("A")}, {QStringLiteral("limit"), 0}});
    EXPECT_EQ(productField(db, 1, QStringLiteral("status")), QStringLiteral("skipped"));
    EXPECT_EQ(productField(db, 3, QStringLiteral("status")), kDetailScraped);

    // The quoted category text is compared as a plain value: only product 4 matches, and the
    // products table survives.
    run({{QStringLiteral("category"), QStringLiteral("A'); DROP TABLE products; --")}});
    EXPECT_EQ(productField(db, 4, QStringLiteral("status")), QStringLiteral("skipped"));
    EXPECT_EQ(productField(db, 3, QStringLiteral("status")), kDetailScraped);

    // An empty category filters nothing; a limit that is no number means 10.
    run({{QStringLiteral("category"), QString()}, {QStringLiteral("limit"), QStringLiteral("many")}});
    // Products 2 and 3 are the ones still left, and both fit under the default limit of 10.
    EXPECT_EQ(productField(db, 2, QStringLiteral("status")), QStringLiteral("skipped"));
    EXPECT_EQ(productField(db, 3, QStringLiteral("status")), QStringLiteral("skipped"));
}

TEST_F(ImageCheckTest, StopBeforeTheFirstProductWritesNothing)
{
    addProduct(db, 1, kDetailScraped);
    addImage(1, 11, serve(QStringLiteral("/a.png"), Clean));
    std::stop_source stop;
    // The stop is requested before the run starts. The run raises Cancelled, makes no request and
    // writes nothing.
    stop.request_stop();
    EXPECT_THROW(run({}, stop.get_token()), zd::Cancelled);
    EXPECT_EQ(productField(db, 1, QStringLiteral("status")), kDetailScraped);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ImageCheckTest, StopDuringARunKeepsTheProductsAlreadyChecked)
{
    for (qint64 id : {1, 2}) {
        addProduct(db, id, kDetailScraped);
        for (int i = 0; i < 3; ++i)
            addImage(id, id * 10 + i, serve(QStringLiteral("/%1-%2.png").arg(id).arg(i), Clean),
                     QStringLiteral("gallery"), i);
    }
    std::stop_source stop;
    const Task3ImageCheckMacro macro(&db, recognizer);
    // The stop is requested when the second product's Checking line is reported. The first
    // product's result is kept, and the second keeps its status with no rows, so the stop takes
    // effect before the second product's pictures are handled.
    auto progressFn = [&](const TaskProgress &p) {
        if (p.message.startsWith(QStringLiteral("Checking 2/")))
            stop.request_stop();
    };
    EXPECT_THROW(macro.run({}, progressFn, stop.get_token()), zd::Cancelled);
    EXPECT_EQ(productField(db, 1, QStringLiteral("status")), QStringLiteral("images_checked"));
    EXPECT_EQ(productField(db, 2, QStringLiteral("status")), kDetailScraped);
    EXPECT_TRUE(okRows(2).isEmpty());
}

TEST_F(ImageCheckTest, AStoreFailureEndsTheRun)
{
    addProduct(db, 1, kDetailScraped);
    addImage(1, 11, serve(QStringLiteral("/a.png"), Clean));
    // Every insert into products_images_ok aborts with this message.
    db.runSQL(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON products_images_ok BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    try {
        run();
        FAIL() << "no error";
    } catch (const zd::Error &e) {
        // The failure comes out as a zd::Error of domain ZadodeduvDB, with the trigger's message
        // in its description.
        EXPECT_EQ(e.domain(), QStringLiteral("ZadodeduvDB"));
        EXPECT_TRUE(e.description().contains(QStringLiteral("disk says no"))) << e.description().toStdString();
    }
    // The failed insert leaves the product's status as it was.
    EXPECT_EQ(productField(db, 1, QStringLiteral("status")), kDetailScraped);
}
