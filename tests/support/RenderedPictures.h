#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

#include <vector>

// Product pictures drawn with QPainter and the Noto CJK fonts, for the text-recognition tests
// and benchmark. Drawing text needs a QGuiApplication.
namespace zd::test {

struct Caption {
    QString text;
    QPoint baseline; // left end of the baseline
    int pixelSize = 28;
    QColor color = Qt::black;
    QString family = QStringLiteral("Noto Sans CJK SC");
    bool bold = false;
    qreal angle = 0; // degrees, clockwise, around the baseline start
};

// A plain background, a simple product (a rounded box and a disc), then the captions.
QImage renderProductPicture(QSize size, const std::vector<Caption> &captions,
                            QColor background = QColor(248, 246, 240));
QByteArray encodePicture(const QImage &image, const char *format = "PNG");

struct PictureFixture {
    QString name;
    QImage image;
    QString truth; // every caption's text, joined with one space
};

// The measured set: a headline, a URL watermark, a clean picture, Chinese without keywords,
// scattered corner captions, a light-on-dark banner, a small-print table, traditional Chinese
// with a registered mark, and a tilted faint watermark. Small pictures, to keep OCR quick.
std::vector<PictureFixture> productPictureFixtures();
PictureFixture productPictureFixture(const QString &name);

} // namespace zd::test
