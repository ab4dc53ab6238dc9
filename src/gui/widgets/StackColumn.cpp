/*
 * Places children by hand instead of through a layout. addWidget, resizes and posted LayoutRequest
 * events call place, which gives each visible child the full width and its hinted height. sizeHint
 * adds up the same heights and spacing, so parents size the column to fit.
 */
#include "gui/widgets/StackColumn.h"

#include <QEvent>

#include <algorithm>

namespace zd {

StackColumn::StackColumn(int spacing, QWidget *parent) : QWidget(parent), spacing_(spacing)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void StackColumn::addWidget(QWidget *widget)
{
    widget->setParent(this);
    children_.push_back(widget);
    // A widget given a new parent stays hidden until shown, so it is shown here for the column to
    // count and place it.
    widget->show();
    updateGeometry();
    place();
}

void StackColumn::clear()
{
    for (QWidget *child : children_) {
        child->hide();
        child->deleteLater();
    }
    children_.clear();
    // children_ is emptied at once, so place and sizeHint never touch the widgets that are waiting
    // for deletion.
    updateGeometry();
}

QSize StackColumn::sizeHint() const
{
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QWidget *child : children_) {
        if (child->isHidden())
            continue;
        const QSize hint = child->sizeHint();
        width = std::max(width, hint.width());
        height += hint.height();
        ++shown;
    }
    // Example: three shown children 20, 30 and 40 tall with spacing 8 give 90 + 2 × 8 = 106.
    return QSize(width, height + spacing_ * std::max(shown - 1, 0));
}

QSize StackColumn::minimumSizeHint() const
{
    // The minimum height equals the preferred height, matching the Fixed vertical policy; only the
    // width may shrink, down to zero.
    return QSize(0, sizeHint().height());
}

bool StackColumn::event(QEvent *event)
{
    // A child was shown, hidden or changed its size hint.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void StackColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void StackColumn::place()
{
    int y = 0;
    for (QWidget *child : children_) {
        if (child->isHidden())
            continue;
        const int height = child->sizeHint().height();
        child->setGeometry(0, y, width(), height);
        y += height + spacing_;
    }
}

} // namespace zd
