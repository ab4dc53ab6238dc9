/*
 * Turns an arc around a faint ring while the widget is visible. A 50 ms timer advances the angle
 * and repaints, and it runs only between the show and hide events.
 */
#include "gui/widgets/Spinner.h"

#include "gui/widgets/Style.h"

#include <QPainter>

namespace zd {

Spinner::Spinner(int diameter, QWidget *parent) : QWidget(parent), diameter_(diameter)
{
    setFixedSize(diameter, diameter);
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Each tick moves 30 degrees, so twelve ticks make a full turn every 600 ms.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    timer_.start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = qMax<qreal>(1.5, diameter_ / 8.0);
    // Inset by the pen width so the stroke stays inside the widget's square.
    const QRectF rect = QRectF(QPointF(0, 0), QSizeF(diameter_, diameter_)).adjusted(width, width, -width, -width);
    QPen track(Style::color(Style::Color::Tertiary), width);
    painter.setPen(track);
    painter.drawEllipse(rect);
    QPen arc(Style::color(Style::Color::Secondary), width, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // Qt arcs are measured in sixteenths of a degree. Drawing from -angle_ moves the 100-degree
    // arc clockwise as angle_ grows.
    painter.drawArc(rect, -angle_ * 16, 100 * 16);
}

} // namespace zd
