#include "app/WindowPlacement.h"

#include <algorithm>

namespace zd {

QRect firstWindowGeometry(QSize wanted, QSize least, const QRect &available, const QMargins &frame)
{
    const QSize size = wanted.boundedTo(available.size().shrunkBy(frame)).expandedTo(least);
    QRect outer(QPoint(0, 0), size.grownBy(frame));
    outer.moveCenter(available.center());
    outer.moveTopLeft(QPoint(std::max(outer.left(), available.left()), std::max(outer.top(), available.top())));
    return outer.marginsRemoved(frame);
}

} // namespace zd
