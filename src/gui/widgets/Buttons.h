#pragma once

#include <QIcon>
#include <QString>

class QPushButton;

namespace zd {

// The push buttons of the screens: the prominent one (filled with the accent colour) that
// marks a screen's main action, and the ordinary bordered one, in two sizes.
namespace Buttons {

enum class Size { Regular, Small };

QPushButton *prominent(const QString &text, Size size = Size::Regular, const QIcon &icon = QIcon());
QPushButton *bordered(const QString &text, Size size = Size::Regular, const QIcon &icon = QIcon());

} // namespace Buttons
} // namespace zd
