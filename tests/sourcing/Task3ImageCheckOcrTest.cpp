// The image check with the real engine on rendered product pictures, served over HTTP.
#include "ImageStageRows.h"
#include "support/RenderedPictures.h"
#include "platform/TesseractRecognizer.h"
#include "sourcing/Task3ImageCheckMacro.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using zd::test::FakeHttpServer;
using zd::test::FakeResponse;

// The fixture supplies homeFile(), which places the store in the test's home folder.
class ImageCheckOcrTest : public zd::test::TempHomeTest {};

TEST_F(ImageCheckOcrTest, FindsChineseTextAndWatermarksAndPassesCleanPictures)
{
    zd::ZadodeduvDB db(homeFile(QStringLiteral("store.sqlite")));
    FakeHttpServer server;
    // Each served picture has the raw image id it is stored under, the fixture picture to render,
    // the encoding passed to encodePicture and the Content-Type the server sends with it.
    struct Served {
        qint64 rawId;
        const char *fixture;
        const char *format;
        const char *contentType;
    };
    // Three encodings, so the decoder's plugins are exercised too (WebP is a plugin of its own).
    const Served pictures[] = {
        {11, "headline", "WEBP", "image/webp"}, {12, "url-watermark", "JPEG", "image/jpeg"},
        {13, "clean", "PNG", "image/png"},      {14, "chinese-caption", "PNG", "image/png"},
        {15, "clean", "JPEG", "image/jpeg"},
    };
    // One product in detail_scraped owns all five raw pictures, and the test expects it to move to
    // images_checked.
    zd::test::addProduct(db, 1, QStringLiteral("detail_scraped"), QString::fromUtf8("保温杯"));
    for (const Served &p : pictures) {
        // Each picture gets its own path, /img/11 to /img/15, so each raw row points at a distinct
        // URL on the fake server.
        const QByteArray path = "/img/" + QByteArray::number(p.rawId);
        FakeResponse response;
        response.body =
            zd::test::encodePicture(zd::test::productPictureFixture(QString::fromLatin1(p.fixture)).image, p.format);
        response.contentType = p.contentType;
        server.reply("GET", path, response);
        // The raw row reuses the id as sort_order, so stored order matches id order. The URL goes
        // through escape because it is spliced into the SQL text.
        db.runSQL(QStringLiteral(
                      "INSERT INTO products_images_raw (id, product_id, image_url, image_type, sort_order) VALUES (") +
                  QString::number(p.rawId) + QStringLiteral(", 1, ") +
                  zd::ZadodeduvDB::escape(server.url(QString::fromLatin1(path))) + QStringLiteral(", 'gallery', ") +
                  QString::number(p.rawId) + QStringLiteral(")"));
    }

    // Built with the real recognizer, so the verdicts below come from actual text recognition on
    // the rendered pictures.
    const zd::Task3ImageCheckMacro macro(&db, std::make_shared<const zd::TesseractRecognizer>());
    // Called with empty arguments, an empty progress callback and a default stop token.
    const zd::TaskResult result = macro.run({}, {}, {});

    // Expected outcome: a watermark fails a picture, but Chinese text alone does not, which is why
    // 14 passes while 11 and 12 fail.
    QStringList stored;
    for (const zd::Row &row : db.query(QStringLiteral("SELECT raw_image_id, has_chinese_text, has_watermark, passed "
                                                      "FROM products_images_ok ORDER BY raw_image_id"))) {
        // Each verdict is flattened to id:chinese/watermark/passed. The dereferences assume none
        // of these columns is NULL.
        stored.append(*row.string(QStringLiteral("raw_image_id")) + QLatin1Char(':') +
                      *row.string(QStringLiteral("has_chinese_text")) + QLatin1Char('/') +
                      *row.string(QStringLiteral("has_watermark")) + QLatin1Char('/') +
                      *row.string(QStringLiteral("passed")));
    }
    // chinese/watermark/passed
    EXPECT_EQ(stored, (QStringList{QStringLiteral("11:1/1/0"), QStringLiteral("12:0/1/0"), QStringLiteral("13:0/0/1"),
                                   QStringLiteral("14:1/0/1"), QStringLiteral("15:0/0/1")}));
    EXPECT_EQ(zd::test::productField(db, 1, QStringLiteral("status")), QStringLiteral("images_checked"));
    // The single product counts as one success, even though two of its pictures failed.
    EXPECT_EQ(result.succeeded, 1);
    // Two pictures fail the check, yet unusable_images is expected to stay 0.
    EXPECT_EQ(result.metrics.value(QStringLiteral("unusable_images")).toLongLong(), 0);
}
