/*
 * Creates the screens' push buttons: make sets font, icon size and a pointing-hand cursor by size,
 * bordered returns that button unchanged, and prominent adds a style sheet filling it with the
 * accent blue.
 */
#include "gui/widgets/Buttons.h"

#include "gui/widgets/Style.h"

#include <QPushButton>

namespace zd::Buttons {

namespace {

QPushButton *make(const QString &text, Size size, const QIcon &icon)
{
    auto *button = new QPushButton(icon, text);
    button->setFont(size == Size::Small ? Style::font(Style::Text::Caption) : Style::font(Style::Text::Body));
    button->setIconSize(size == Size::Small ? QSize(12, 12) : QSize(14, 14));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

QPushButton *prominent(const QString &text, Size size, const QIcon &icon)
{
    QPushButton *button = make(text, size, icon);
    const QColor accent = Style::color(Style::Color::Blue);
    // Small buttons get less padding to match their smaller caption font.
    const QString padding = size == Size::Small ? QStringLiteral("3px 9px") : QStringLiteral("5px 14px");
    // Placeholders: %1 accent, %2 padding, %3 hover (10 % lighter), %4 pressed (15 % darker), %5
    // and %6 the disabled grey background and dimmed white text, %7 the white text. A
    // multi-argument arg fills %1 to %7 in argument order.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %7; border: none; border-radius: 5px;"
                                         " padding: %2; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:pressed { background: %4; }"
                                         "QPushButton:disabled { background: %5; color: %6; }")
                              .arg(accent.name(), padding, accent.lighter(110).name(), accent.darker(115).name(),
                                   Style::color(Style::Color::Gray).lighter(150).name(),
                                   Style::color(Style::Color::White).darker(105).name(),
                                   Style::color(Style::Color::White).name()));
    return button;
}

QPushButton *bordered(const QString &text, Size size, const QIcon &icon)
{
    return make(text, size, icon);
}

} // namespace zd::Buttons
