/*
 * Paints a circle filling the fixed-size widget, without an outline; setColor repaints only when
 * the colour actually changes.
 */
#include "gui/widgets/ColorDot.h"

#include <QPainter>

namespace zd {

ColorDot::ColorDot(int diameter, QColor color, QWidget *parent) : QWidget(parent), color_(color)
{
    setFixedSize(diameter, diameter);
}

void ColorDot::setColor(const QColor &color)
{
    if (color_ == color)
        return;
    color_ = color;
    update();
}

void ColorDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(rect());
}

} // namespace zd
