#pragma once

#include <QString>

#include <memory>

class QMessageBox;

namespace zd {

class L10n;

// A start that ends before its window shows (no instance lock can be held) says why on the
// console; started from the desktop, nobody reads that. With a display the same line also
// stands in a message box, which the start waits on before it ends.

// The box: the heading in the user's language, the console's line below it.
std::unique_ptr<QMessageBox> startRefusalBox(const QString &line, const L10n &l10n);
// Whether windows reach a screen (not the offscreen or minimal platform of tests and scripts).
bool showsWindows();
// With windows on a screen, shows the box until the user closes it; else nothing.
void showStartRefusal(const QString &line);

} // namespace zd
