/*
 * Restyles existing buttons in place, unlike Buttons, which creates new ones: prominent through a
 * style sheet of the accent blue, destructive through Style's text colour alone.
 */
#include "gui/widgets/ButtonStyle.h"

#include "gui/widgets/Style.h"

#include <QPushButton>

namespace zd {

void ButtonStyle::prominent(QPushButton *button)
{
    const QColor blue = Style::color(Style::Color::Blue);
    const QColor pressed = blue.darker(120);
    // The disabled background comes from mixing the blue with the button's window colour through
    // Style::blend at 0.35, so it fits the current palette.
    const QColor disabled = Style::blend(blue, button->palette().color(QPalette::Window), 0.35);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px;"
                                         " padding: 4px 10px; }"
                                         "QPushButton:pressed { background: %2; }"
                                         "QPushButton:disabled { background: %3; color: white; }")
                              .arg(blue.name(), pressed.name(), disabled.name()));
}

void ButtonStyle::destructive(QPushButton *button)
{
    Style::setTextColor(button, Style::color(Style::Color::Red));
}

} // namespace zd
