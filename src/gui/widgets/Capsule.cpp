/*
 * Paints a rounded background tinted with the capsule's colour and lets QLabel draw the text over
 * it; setColor changes text and tint together and repaints.
 */
#include "gui/widgets/Capsule.h"

#include "gui/widgets/Style.h"

#include <QPainter>
#include <QPainterPath>

namespace zd {

Capsule::Capsule(const QString &text, const QColor &color, QWidget *parent) : QLabel(text, parent)
{
    setFont(Style::systemFont(10));
    setContentsMargins(6, 2, 6, 2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setColor(color);
}

void Capsule::setColor(const QColor &color)
{
    color_ = color;
    Style::setTextColor(this, color);
    update();
}

void Capsule::paintEvent(QPaintEvent *event)
{
    {
        // The painter is scoped so it ends before QLabel::paintEvent starts its own on the same
        // widget.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = color_;
        // The tint is the text colour itself at 15 % opacity.
        tint.setAlphaF(0.15);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(path, tint);
    }
    QLabel::paintEvent(event);
}

} // namespace zd
