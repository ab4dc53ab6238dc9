/*
 * Checks the Tesseract-backed text recognizer against rendered product-picture fixtures and a
 * hand-drawn transparent image. Each test builds a TesseractRecognizer, with default settings or
 * with a TesseractSettings whose dataPath points at a chosen folder. It then checks startupProblem
 * and the lines that recognizeLines returns, joined into one string and searched for expected
 * phrases. The tests need the installed English and both Chinese language models. They also assert
 * that a failed start leaves a later complete start unaffected, and that two threads can read
 * through one recognizer at once.
 */
#include "support/RenderedPictures.h"
#include "platform/TesseractRecognizer.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using zd::TesseractRecognizer;
using zd::TesseractSettings;
using zd::test::productPictureFixture;

namespace {

// Joining with single spaces lets a phrase be found by substring however the recognizer split the
// picture into lines.
QString joined(const QStringList &lines)
{
    return lines.join(QLatin1Char(' '));
}

// The folder the distribution installs the language data into.
QString installedDataFolder()
{
    // TESSDATA_PREFIX is tried first; when it is unset it yields an empty string, which the
    // isEmpty check skips.
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    for (const QString &folder : {prefix, QStringLiteral("/usr/share/tesseract-ocr/5/tessdata"),
                                  QStringLiteral("/usr/share/tesseract-ocr/4.00/tessdata")}) {
        // A folder counts only if it holds eng.traineddata; when none does, the empty result makes
        // the caller's assertion fail with the setup hint.
        if (!folder.isEmpty() && QFile::exists(folder + QStringLiteral("/eng.traineddata")))
            return folder;
    }
    return QString();
}

} // namespace

TEST(TesseractRecognizer, ReadsChineseHeadlinesUrlsAndNothingOnACleanPicture)
{
    const TesseractRecognizer recognizer;
    // The assertion stops the test here when language data is missing, so the cases below do not
    // each fail with an empty read.
    ASSERT_EQ(recognizer.startupProblem(), std::nullopt)
        << "install tesseract-ocr-chi-sim, -chi-tra and -eng (scripts/setup)";

    struct Case {
        const char *fixture;
        std::vector<const char *> expected;
    };
    // Every phrase listed for a fixture must appear somewhere in its joined read; extra recognized
    // text is allowed.
    const Case cases[] = {
        {"headline", {"淘宝天猫", "厂家直销"}},
        {"url-watermark", {"www.shop-example.com"}},
        {"chinese-caption", {"纯棉舒适", "透气柔软"}},
        {"dark-banner", {"工厂批发价"}},
    };
    for (const Case &c : cases) {
        const QString read =
            joined(recognizer.recognizeLines(productPictureFixture(QString::fromLatin1(c.fixture)).image));
        for (const char *text : c.expected)
            EXPECT_TRUE(read.contains(QString::fromUtf8(text))) << c.fixture << ": " << read.toStdString();
    }
    // The clean fixture must give exactly no lines, not merely lines that lack the phrases above.
    EXPECT_EQ(recognizer.recognizeLines(productPictureFixture(QStringLiteral("clean")).image), QStringList());
}

TEST(TesseractRecognizer, ReadsDarkTextOnATransparentBackground)
{
    // Transparent pixels are black underneath; read naively, the caption vanishes into them.
    QImage image(360, 120, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(28);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(16, 70), QStringLiteral("www.example.com"));
    }
    const TesseractRecognizer recognizer;
    EXPECT_TRUE(joined(recognizer.recognizeLines(image)).contains(QStringLiteral("www.example.com")));
}

TEST(TesseractRecognizer, DegeneratePicturesGiveNoLines)
{
    const TesseractRecognizer recognizer;
    // A null QImage and a single black pixel must both give an empty list.
    EXPECT_TRUE(recognizer.recognizeLines(QImage()).isEmpty());
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(Qt::black);
    EXPECT_TRUE(recognizer.recognizeLines(dot).isEmpty());
}

TEST(TesseractRecognizer, MissingLanguageDataIsReportedNotReadAsNoText)
{
    QTemporaryDir empty;
    TesseractSettings nothing;
    // An empty temporary folder holds no traineddata files, so startup must fail and the message
    // must name that folder.
    nothing.dataPath = empty.path();
    const TesseractRecognizer none(nothing);
    const std::optional<QString> problem = none.startupProblem();
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->contains(empty.path())) << problem->toStdString();
    // After a failed start recognizeLines still returns an empty list, so only startupProblem
    // tells missing data apart from a picture without text.
    EXPECT_TRUE(none.recognizeLines(productPictureFixture(QStringLiteral("headline")).image).isEmpty());

    // English alone loads, and the engine would start; the Chinese models are still missing.
    const QString installed = installedDataFolder();
    ASSERT_FALSE(installed.isEmpty()) << "no installed eng.traineddata (tesseract-ocr-eng, scripts/setup)";
    QTemporaryDir englishOnly;
    // The English model is linked, not copied; QFile::link returns false when the link cannot be
    // made, which ends the test.
    ASSERT_TRUE(QFile::link(installed + QStringLiteral("/eng.traineddata"),
                            englishOnly.filePath(QStringLiteral("eng.traineddata"))));
    TesseractSettings partial;
    partial.dataPath = englishOnly.path();
    const std::optional<QString> missing = TesseractRecognizer(partial).startupProblem();
    ASSERT_TRUE(missing.has_value());
    // The message must name both missing Chinese models, comma-separated in this order.
    EXPECT_TRUE(missing->contains(QStringLiteral("chi_sim, chi_tra"))) << missing->toStdString();

    // The same thread then starts the complete engine: a failed start is not remembered.
    const TesseractRecognizer complete;
    EXPECT_EQ(complete.startupProblem(), std::nullopt);
    EXPECT_TRUE(joined(complete.recognizeLines(productPictureFixture(QStringLiteral("url-watermark")).image))
                    .contains(QStringLiteral("www.shop-example.com")));
}

TEST(TesseractRecognizer, ThreadsReadAtTheSameTimeWithTheirOwnEngines)
{
    const TesseractRecognizer recognizer;
    const QImage headline = productPictureFixture(QStringLiteral("headline")).image;
    const QImage url = productPictureFixture(QStringLiteral("url-watermark")).image;
    QString first, second;
    // Both threads read through the same const recognizer at once, twice each, so a second call on
    // a thread is exercised too. Each writes only its own string, read after join.
    std::thread a([&] {
        for (int i = 0; i < 2; ++i)
            first = joined(recognizer.recognizeLines(headline));
    });
    std::thread b([&] {
        for (int i = 0; i < 2; ++i)
            second = joined(recognizer.recognizeLines(url));
    });
    a.join();
    b.join();
    EXPECT_TRUE(first.contains(QString::fromUtf8("淘宝天猫"))) << first.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("www.shop-example.com"))) << second.toStdString();
}
