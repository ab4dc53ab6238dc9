/*
 * Draws the current entry cut with an ellipsis to the width of the style's edit field, and adds
 * the whole entry to the tooltip when it is cut. shownText measures the same field the style draws
 * into, so paintEvent and the tooltip agree on whether the entry is cut.
 */
#include "gui/widgets/ElidingComboBox.h"

#include <QHelpEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>

namespace zd {

QString ElidingComboBox::shownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The style draws the entry one pixel in from each side of the field.
    return fontMetrics().elidedText(option.currentText, Qt::ElideRight, std::max(0, field.width() - 2));
}

QString ElidingComboBox::toolTipText() const
{
    const QString whole = currentText();
    // An uncut entry shows only the widget's own tooltip, which may be empty.
    if (shownText() == whole)
        return toolTip();
    return toolTip().isEmpty() ? whole : whole + QLatin1Char('\n') + toolTip();
}

bool ElidingComboBox::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const QString text = toolTipText();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text, this);
        // The event is always handled here; an empty text hides any tooltip already showing.
        return true;
    }
    return QComboBox::event(event);
}

void ElidingComboBox::paintEvent(QPaintEvent *)
{
    // As QComboBox draws itself, with the entry cut to the field.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // An editable box shows its text in its line edit, so only a non-editable one gets the cut
    // text.
    if (!isEditable())
        option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace zd
