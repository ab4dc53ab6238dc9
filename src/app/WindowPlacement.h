#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace zd {

// The first place of a top-level window in a screen's available area (the screen less its
// panels). `wanted` is the size the window asks for and `least` the smallest it may take, both
// without the window manager's `frame` around them. The window gets `wanted`, cut to what fits
// in the area together with its frame but never below `least`, centred in the area; a window
// larger than the area stands at its top-left corner, so its title bar and menu bar stay on the
// screen. Returns the window's geometry without the frame.
QRect firstWindowGeometry(QSize wanted, QSize least, const QRect &available, const QMargins &frame);

} // namespace zd
