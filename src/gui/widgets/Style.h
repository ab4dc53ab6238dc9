#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace zd {

// The named colours and text styles the screens are drawn with, in one place. Sizes are in
// device-independent pixels, the unit the screens' measures are given in.
class Style {
public:
    Style() = delete;

    enum class Color { Blue, Cyan, Purple, Orange, Indigo, Green, Gray, Red, Yellow, White, Secondary, Tertiary };
    enum class Text {
        Title,       // page titles (22, bold)
        Title2,      // second-level titles (17)
        Headline,    // card titles (13, semibold)
        Body,        // ordinary text (13)
        Subheadline, // lines under a headline (12)
        Callout,     // short texts set apart, such as suggestions (12)
        Caption,     // small print (11)
        Caption2,    // the smallest print (10)
        CaptionMono, // small print in a monospaced face (11)
        Caption2Mono // the smallest print, monospaced digits (10)
    };

    // The colour as drawn now; Secondary and Tertiary follow the palette's text colour.
    static QColor color(Color color);
    // The colour at `opacity` (0..1), for tints and outlines drawn over the background.
    static QColor color(Color color, double opacity);
    // A colour as a style sheet writes it: "rgba(255, 149, 0, 217)".
    static QString css(const QColor &color);
    // `a` mixed with `b`, `weightOfA` (0..1) of it, opaque.
    static QColor blend(const QColor &a, const QColor &b, double weightOfA);
    static QFont font(Text text);
    // The application font at `pixelSize`, with `weight`.
    static QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

    // A label in the given style and colour (the palette's text colour when none is given).
    static QLabel *label(const QString &text, Text style, std::optional<Color> color = std::nullopt,
                         QWidget *parent = nullptr);
    // Gives a label (or any widget drawing text) the foreground colour.
    static void setTextColor(QWidget *widget, const QColor &color);
};

} // namespace zd
