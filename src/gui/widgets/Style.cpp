/*
 * Maps the named colours and text styles to concrete QColor and QFont values. Fixed colours are
 * constants. Secondary, Tertiary and every font are derived from the application palette and font
 * at call time, so they follow a theme change only when asked for again. label and setTextColor
 * apply these values to widgets.
 */
#include "gui/widgets/Style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>

namespace zd {

namespace {

// The text colour faded towards the window colour: secondary and tertiary text.
QColor fadedText(double strength)
{
    const QPalette palette = QApplication::palette();
    // strength is the share of the text colour. For Secondary, 0.55 of WindowText is mixed with
    // 0.45 of Window.
    return Style::blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), strength);
}

} // namespace

QColor Style::color(Color color)
{
    switch (color) {
    case Color::Blue:
        return QColor(0x00, 0x7A, 0xFF);
    case Color::Cyan:
        return QColor(0x32, 0xAD, 0xE6);
    case Color::Purple:
        return QColor(0xAF, 0x52, 0xDE);
    case Color::Orange:
        return QColor(0xFF, 0x95, 0x00);
    case Color::Indigo:
        return QColor(0x58, 0x56, 0xD6);
    case Color::Green:
        return QColor(0x34, 0xC7, 0x59);
    case Color::Gray:
        return QColor(0x8E, 0x8E, 0x93);
    case Color::Red:
        return QColor(0xFF, 0x3B, 0x30);
    case Color::Yellow:
        return QColor(0xE6, 0xB8, 0x00); // a shade that stays readable on light backgrounds
    case Color::White:
        return QColor(0xFF, 0xFF, 0xFF); // text on the accent colour
    case Color::Secondary:
        return fadedText(0.55);
    case Color::Tertiary:
        return fadedText(0.35);
    }
    // Reached only when color holds a value that none of the cases names; falls back to the
    // palette's plain text colour.
    return QApplication::palette().color(QPalette::WindowText);
}

QColor Style::color(Color color, double opacity)
{
    QColor c = Style::color(color);
    // Replaces the alpha instead of scaling it. The fixed colours and the blended ones are opaque,
    // so the result has exactly `opacity`.
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

QString Style::css(const QColor &color)
{
    // Alpha is written as its 0..255 integer, as in the example in the header.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(QString::number(color.red()), QString::number(color.green()), QString::number(color.blue()),
             QString::number(color.alpha()));
}

QColor Style::blend(const QColor &a, const QColor &b, double weightOfA)
{
    const auto mix = [weightOfA](int x, int y) {
        // Adding 0.5 before truncating rounds to the nearest value. Weight 0.55 of 0 against 255
        // gives 114.75 + 0.5 = 115.25, so 115. Alpha is not mixed; the result is opaque.
        return static_cast<int>(x * weightOfA + y * (1.0 - weightOfA) + 0.5);
    };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

QFont Style::systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont Style::font(Text text)
{
    switch (text) {
    case Text::Title:
        return systemFont(22, QFont::Bold);
    case Text::Title2:
        return systemFont(17);
    case Text::Headline:
        return systemFont(13, QFont::DemiBold);
    case Text::Body:
        return systemFont(13);
    case Text::Subheadline:
    case Text::Callout:
        return systemFont(12);
    case Text::Caption:
        return systemFont(11);
    case Text::Caption2:
        return systemFont(10);
    case Text::CaptionMono:
    case Text::Caption2Mono: {
        // The monospaced styles start from the system fixed-width font instead of the application
        // font; only the pixel size is set, and the weight stays as that font has it.
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(text == Text::CaptionMono ? 11 : 10);
        return font;
    }
    }
    return QApplication::font();
}

QLabel *Style::label(const QString &text, Text style, std::optional<Color> color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font(style));
    // Without a colour the label keeps the palette it inherits.
    if (color)
        setTextColor(label, Style::color(*color));
    return label;
}

void Style::setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    // Three roles are set so that plain labels, text-entry widgets and buttons each draw their
    // text in the colour.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

} // namespace zd
