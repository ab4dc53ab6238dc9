/*
 * Factory functions for a sunken horizontal divider and an accent button. The accent button's text
 * uses the palette's highlighted-text colour, and it has a pressed shade but no hover or disabled
 * style of its own.
 */
#include "gui/widgets/Controls.h"

#include "gui/widgets/Style.h"

#include <QFrame>
#include <QPushButton>

namespace zd::Controls {

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton *accentButton(const QString &text)
{
    auto *button = new QPushButton(text);
    const QColor accent = Style::color(Style::Color::Blue);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: palette(highlighted-text); "
                                         "border: none; border-radius: 5px; padding: 5px 14px; }"
                                         "QPushButton:pressed { background: %2; }")
                              .arg(accent.name(), accent.darker(115).name()));
    return button;
}

} // namespace zd::Controls
