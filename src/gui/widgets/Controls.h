#pragma once

#include <QString>

class QFrame;
class QPushButton;

namespace zd::Controls {

// A horizontal line between blocks of a column.
QFrame *divider();
// The main action of a form or section: its text on the accent colour (Style's blue), a shade
// darker while pressed.
QPushButton *accentButton(const QString &text = QString());

} // namespace zd::Controls
