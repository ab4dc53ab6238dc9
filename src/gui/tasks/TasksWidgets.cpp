/*
 * Factory functions for the Tasks screen's small widgets. Each returns a new widget without a
 * parent, which the caller's layout or parent then owns. Colours are taken from Style and the
 * application palette at the moment of creation, so widgets already built are not restyled
 * afterwards.
 */
#include "gui/tasks/TasksWidgets.h"

#include "gui/widgets/Icons.h"
#include "tasks/RunningTask.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace zd::tasksui {

QLabel *boldLabel(const QString &text, Style::Text style)
{
    // Copies the label's font, sets it bold and puts it back, so the size from the text style is
    // kept.
    QLabel *label = Style::label(text, style);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel *badge(const QString &text, Style::Color color, double tint, Style::Text style)
{
    QLabel *label = Style::label(text, style);
    // The capsule background is Style::blend of the colour and the window colour with `tint`,
    // written into a style sheet as a colour name.
    const QColor back = Style::blend(Style::color(color), QApplication::palette().color(QPalette::Window), tint);
    label->setStyleSheet(QStringLiteral("QLabel { background: ") + back.name() +
                         QStringLiteral("; border-radius: 7px; padding: 1px 5px; }"));
    // Maximum width keeps the capsule no wider than its text.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return label;
}

QPushButton *plainButton(const QString &symbol, const QString &text, Style::Color color, Style::Text style)
{
    // The icon and the text take the same colour, set through setTextColor after the style sheet.
    auto *button = new QPushButton(Icons::symbol(symbol, Style::color(color)), text);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Style::font(style));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px; text-align: left; }"));
    Style::setTextColor(button, Style::color(color));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// Disabled buttons use the fill blended 0.55 toward the window colour and keep the same ink.
QPushButton *prominentButton(const QString &symbol, const QString &text, Style::Color color)
{
    const QColor fill = Style::color(color);
    const QColor faded = Style::blend(fill, QApplication::palette().color(QPalette::Window), 0.55);
    // The label in the colour of the page under it, light on the filled button.
    const QColor ink = QApplication::palette().color(QPalette::Base);
    auto *button = new QPushButton(Icons::symbol(symbol, ink), text);
    button->setMinimumHeight(32);
    button->setFont(Style::font(Style::Text::Body));
    // arg() fills %1, %2 and %3 in order with the fill, faded and ink colour names.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %3; border: none; "
                                         "border-radius: 6px; padding: 6px; }"
                                         "QPushButton:disabled { background: %2; color: %3; }")
                              .arg(fill.name(), faded.name(), ink.name()));
    return button;
}

QPixmap runMark(const RunningTask &task, Style::Color finished, int size, int dotSize)
{
    // Succeeded and Stopped both break out of the switch to the check mark in `finished`. Only a
    // running task uses `dotSize`; every other outcome uses `size`.
    switch (task.outcome()) {
    case RunningTask::Outcome::Running:
        return Icons::symbol(QStringLiteral("circle.fill"), Style::color(Style::Color::Green)).pixmap(dotSize, dotSize);
    case RunningTask::Outcome::Failed:
        return Icons::symbol(QStringLiteral("xmark.circle.fill"), Style::color(Style::Color::Red)).pixmap(size, size);
    case RunningTask::Outcome::Succeeded:
    case RunningTask::Outcome::Stopped:
        break;
    }
    return Icons::symbol(QStringLiteral("checkmark.circle.fill"), Style::color(finished)).pixmap(size, size);
}

} // namespace zd::tasksui
