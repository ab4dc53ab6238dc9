#pragma once

#include "gui/widgets/Style.h"

#include <QString>

class QLabel;
class QPixmap;
class QPushButton;

namespace zd {
class RunningTask;
}

namespace zd::tasksui {

// The small pieces the Tasks screen and its sheets are drawn with.
// A label in the style, bold.
QLabel *boldLabel(const QString &text, Style::Text style);
// A capsule with the text on the colour at `tint` (0..1) strength.
QLabel *badge(const QString &text, Style::Color color, double tint, Style::Text style = Style::Text::Caption);
// A borderless button of a symbol and a text, drawn in the colour.
QPushButton *plainButton(const QString &symbol, const QString &text, Style::Color color,
                         Style::Text style = Style::Text::Caption);
// A filled button with a symbol and a text on the colour, as wide as its place.
QPushButton *prominentButton(const QString &symbol, const QString &text, Style::Color color);
// The mark of a run: a green dot `dotSize` points wide while it runs; once it ended, `size`
// points wide, a red cross when it failed, else a check mark in `finished`.
QPixmap runMark(const RunningTask &task, Style::Color finished, int size, int dotSize);

} // namespace zd::tasksui
