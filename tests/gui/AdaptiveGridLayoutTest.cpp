#include "gui/widgets/AdaptiveGridLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// `count` items of 100 pixels' height in a grid of columns 280..360 wide, 14 apart.
struct Grid {
    explicit Grid(int count)
    {
        layout = new zd::AdaptiveGridLayout(280, 14, &host);
        layout->setMaxColumnWidth(360);
        for (int i = 0; i < count; ++i) {
            auto *item = new QWidget;
            item->setFixedHeight(100);
            items.append(item);
            layout->addWidget(item);
        }
    }
    QWidget host;
    zd::AdaptiveGridLayout *layout;
    QList<QWidget *> items;
};

TEST(AdaptiveGridLayoutTest, ColumnsFollowTheWidthWithinTheirBoundsAndCentre)
{
    Grid grid(7);
    struct Case {
        int width;
        int columns;
        int columnWidth;
    };
    const Case cases[] = {
        {200, 1, 200},  // narrower than one column: the one column takes the width
        {600, 2, 293},  // two share the width: (600 - 14) / 2
        {1000, 3, 324}, // (1000 - 28) / 3
        {1400, 4, 339}, // (1400 - 42) / 4
        {2000, 6, 321}, // (2000 - 70) / 6: seven do not fit
        {2100, 7, 288}, // (2100 - 84) / 7
        {380, 1, 360},  // one column, capped at 360
    };
    for (const Case &c : cases) {
        grid.layout->setGeometry(QRect(0, 0, c.width, 1000));
        EXPECT_EQ(grid.layout->columnsFor(c.width), c.columns) << c.width;
        EXPECT_EQ(grid.items[0]->width(), c.columnWidth) << c.width;
        // What the columns leave (integer division, or the cap) is split on both sides.
        EXPECT_EQ(grid.items[0]->x(), (c.width - c.columns * c.columnWidth - 14 * (c.columns - 1)) / 2) << c.width;
        EXPECT_EQ(grid.layout->heightForWidth(c.width), ((7 + c.columns - 1) / c.columns) * 114 - 14) << c.width;
    }

    // Fewer columns than fit at the maximum width: capped, the block centred.
    Grid narrow(1);
    narrow.layout->setMaxColumnWidth(300);
    narrow.layout->setGeometry(QRect(0, 0, 1000, 300)); // three columns of 324 fit, capped at 300
    EXPECT_EQ(narrow.items[0]->width(), 300);
    EXPECT_EQ(narrow.items[0]->x(), (1000 - (3 * 300 + 2 * 14)) / 2);
}

TEST(AdaptiveGridLayoutTest, TheMinimumHeightIsOneItemNotOneColumnOfAll)
{
    Grid grid(30);
    EXPECT_EQ(grid.layout->minimumSize(), QSize(280, 100));
}

} // namespace
