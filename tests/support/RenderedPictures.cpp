/*
 * Draws made-up product pictures with Qt, and encodes images into bytes. Each picture has a fixed
 * blue rounded box and an orange disc on a background, with the captions drawn on top. A fixture
 * pairs a name with its image and the caption texts joined by spaces, the text a test compares
 * against. productPictureFixtures builds the whole set on every call.
 */
#include "support/RenderedPictures.h"

#include "support/Utf8.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QStringList>

#include <stdexcept>

namespace zd::test {

QImage renderProductPicture(QSize size, const std::vector<Caption> &captions, QColor background)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 130, 180));
    // A centred box half the picture's size, e.g. 100,75 to 300,225 for 400×300; the disc's radius
    // is a tenth of the width, 40 there.
    const QRect box(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2);
    painter.drawRoundedRect(box, 16, 16);
    painter.setBrush(QColor(230, 160, 60));
    painter.drawEllipse(box.center(), size.width() / 10, size.width() / 10);

    for (const Caption &caption : captions) {
        QFont font(caption.family);
        font.setPixelSize(caption.pixelSize);
        font.setBold(caption.bold);
        painter.save();
        painter.setFont(font);
        painter.setPen(caption.color);
        // Translating before rotating turns the text about its baseline point. save/restore keeps
        // one caption's transform, font and pen from reaching the next.
        painter.translate(caption.baseline);
        painter.rotate(caption.angle);
        // Drawn at the origin, which the translation made the start of the caption's baseline.
        painter.drawText(QPoint(0, 0), caption.text);
        painter.restore();
    }
    painter.end();
    return image;
}

QByteArray encodePicture(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A format Qt cannot write makes save fail, and this throws.
    if (!image.save(&buffer, format))
        throw std::runtime_error("cannot encode picture");
    return bytes;
}

namespace {

PictureFixture fixture(const char *name, QSize size, std::vector<Caption> captions,
                       QColor background = QColor(248, 246, 240))
{
    QStringList texts;
    for (const Caption &caption : captions)
        texts.append(caption.text);
    // Texts joined by single spaces in caption order; no captions give an empty text.
    return {QString::fromLatin1(name), renderProductPicture(size, captions, background), texts.join(QLatin1Char(' '))};
}

PictureFixture darkBanner()
{
    // Made with no captions, so the banner drawn over it afterwards supplies the whole text.
    PictureFixture f = fixture("dark-banner", {400, 300}, {});
    QPainter painter(&f.image);
    // A dark strip over the top 60 pixels, with white bold text on it at baseline 42.
    painter.fillRect(0, 0, 400, 60, QColor(30, 30, 80));
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(28);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    f.truth = u8("工厂批发价 一件代发");
    painter.drawText(QPoint(16, 42), f.truth);
    return f;
}

} // namespace

std::vector<PictureFixture> productPictureFixtures()
{
    const QColor grey(90, 90, 90);
    std::vector<PictureFixture> all;
    // Caption fields in order: text, baseline, pixel size, colour, then optionally family, bold
    // and angle, as tilted-watermark shows.
    all.push_back(fixture("headline", {400, 300}, {{u8("淘宝天猫 厂家直销"), {16, 44}, 32, Qt::red}}));
    all.push_back(fixture("url-watermark", {400, 300}, {{u8("www.shop-example.com"), {180, 285}, 18, grey}}));
    all.push_back(fixture("clean", {400, 300}, {}));
    all.push_back(fixture("chinese-caption", {400, 300}, {{u8("纯棉舒适 透气柔软"), {24, 280}, 28}}));
    all.push_back(fixture("scattered", {400, 400},
                          {{u8("厂家直销"), {8, 28}, 20},
                           {u8("正品保证"), {300, 28}, 20},
                           {u8("包邮"), {8, 388}, 20},
                           {u8("www.abc-store.cn"), {250, 388}, 16}}));
    all.push_back(darkBanner());
    all.push_back(fixture("small-print", {400, 300},
                          {{u8("品名：加厚保温杯"), {16, 36}, 15},
                           {u8("材质：304不锈钢"), {16, 62}, 15},
                           {u8("产地：浙江义乌"), {16, 88}, 15},
                           {u8("阿里巴巴 1688 供货"), {16, 114}, 15}},
                          Qt::white));
    all.push_back(
        fixture("traditional", {400, 300},
                {{u8("SuperBrand®"), {24, 40}, 22},
                 {u8("臺灣製造 品質優良"), {24, 285}, 26, QColor(20, 20, 20), QStringLiteral("Noto Sans CJK TC")}}));
    // Half-transparent black, bold, and turned -8 degrees; Qt's y axis points down, so this tilts
    // it counter-clockwise on screen.
    all.push_back(fixture("tilted-watermark", {400, 300},
                          {{u8("天猫旗舰店 tmall.com"),
                            {60, 200},
                            26,
                            QColor(0, 0, 0, 120),
                            QStringLiteral("Noto Sans CJK SC"),
                            true,
                            -8}},
                          Qt::white));
    return all;
}

PictureFixture productPictureFixture(const QString &name)
{
    // Renders every fixture to find one; the first with that name is returned.
    for (PictureFixture &f : productPictureFixtures()) {
        if (f.name == name)
            return f;
    }
    throw std::runtime_error("no such picture fixture");
}

} // namespace zd::test
