/*
 * Lays out items in equal columns whose count follows the width: columnsFor fits as many
 * minimum-width columns with their gaps as the width allows, and layoutItems places the items row
 * by row. heightForWidth and setGeometry share layoutItems, the first only measuring and the
 * second also moving items, so the height Qt reserves matches the placement. The layout owns its
 * items and deletes each one when it is destroyed.
 */
#include "gui/widgets/AdaptiveGridLayout.h"

#include <QWidget>

#include <algorithm>

namespace zd {

AdaptiveGridLayout::AdaptiveGridLayout(int minColumnWidth, int spacing, QWidget *parent)
    : QLayout(parent), minColumnWidth_(minColumnWidth)
{
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void AdaptiveGridLayout::addItem(QLayoutItem *item)
{
    items_.append(item);
}

QLayoutItem *AdaptiveGridLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem *AdaptiveGridLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int AdaptiveGridLayout::columnsFor(int width) const
{
    const int gap = spacing();
    // Every column but the last needs its gap, hence the extra gap added to the width. With
    // minimum 200 and gap 10, a width of 620 gives 630 / 210 = 3 columns; a width of 100 still
    // gives 1.
    return std::max(1, (width + gap) / (minColumnWidth_ + gap));
}

void AdaptiveGridLayout::setMaxColumnWidth(int width)
{
    // A negative width is treated as 0, no limit; invalidate makes Qt lay the items out again.
    maxColumnWidth_ = std::max(0, width);
    invalidate();
}

QSize AdaptiveGridLayout::sizeHint() const
{
    return minimumSize();
}

QSize AdaptiveGridLayout::minimumSize() const
{
    // One column wide and one item high: the height at a given width is heightForWidth's, so
    // a container (a scroll area) can give the grid exactly what its columns need.
    const QMargins m = contentsMargins();
    int height = 0;
    for (const QLayoutItem *item : items_)
        height = std::max(height, item->minimumSize().height());
    return QSize(minColumnWidth_ + m.left() + m.right(), height + m.top() + m.bottom());
}

int AdaptiveGridLayout::heightForWidth(int width) const
{
    return layoutItems(QRect(0, 0, width, 0), false);
}

void AdaptiveGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    layoutItems(rect, true);
}

int AdaptiveGridLayout::layoutItems(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    const int gap = spacing();
    const int columns = columnsFor(area.width());
    // An equal share after the gaps: 620 px with 3 columns and gap 10 gives (620 - 20) / 3 = 200.
    int columnWidth = std::max(1, (area.width() - gap * (columns - 1)) / columns);
    if (maxColumnWidth_ > 0)
        columnWidth = std::min(columnWidth, std::max(minColumnWidth_, maxColumnWidth_));
    const int usedWidth = columns * columnWidth + gap * (columns - 1);
    // Width left over by the cap or by integer division is split evenly on both sides, which
    // centres the columns.
    const int left = area.left() + std::max(0, (area.width() - usedWidth) / 2);

    int y = area.top();
    for (qsizetype start = 0; start < items_.size(); start += columns) {
        const qsizetype end = std::min<qsizetype>(items_.size(), start + columns);
        int rowHeight = 0;
        for (qsizetype i = start; i < end; ++i) {
            const QLayoutItem *item = items_.at(i);
            // Items that have a height for width are measured at the column width, so wrapping
            // text gets the height it needs.
            const int h = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            rowHeight = std::max(rowHeight, h);
        }
        if (apply) {
            for (qsizetype i = start; i < end; ++i) {
                const int column = static_cast<int>(i - start);
                items_.at(i)->setGeometry(QRect(left + column * (columnWidth + gap), y, columnWidth, rowHeight));
            }
        }
        y += rowHeight + gap;
    }
    // Removes the gap added after the last row; with no items the height is only the margins.
    const int contentHeight = items_.isEmpty() ? 0 : y - gap - area.top();
    return contentHeight + m.top() + m.bottom();
}

} // namespace zd
