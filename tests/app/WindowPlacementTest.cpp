/*
 * Tests zd::firstWindowGeometry, which sizes and places the first main window inside a screen's
 * available area, given the frame that the window system adds around the window. Each case
 * compares the returned content rectangle with an expected one. Where the area can hold the least
 * size plus the frame, the test also checks that the framed window lies wholly inside the area.
 */
#include "app/WindowPlacement.h"

#include "support/TestPrinters.h"

#include <gtest/gtest.h>

namespace {

// The main window asks for 1200 x 800 of content below a 24-pixel menu bar and takes at least
// 900 x 600 below it.
const QSize kWanted(1200, 824);
const QSize kLeast(900, 624);

TEST(WindowPlacementTest, TheFirstWindowFitsTheAvailableArea)
{
    const struct {
        const char *name;
        QRect available;
        QMargins frame;
        QRect expected; // the window without its frame
    } cases[] = {
        {"a large screen: all of it, centred", QRect(0, 0, 1920, 1080), QMargins(0, 30, 0, 0),
         QRect(360, 143, 1200, 824)},
        {"1200 x 800 without a frame", QRect(0, 0, 1200, 800), QMargins(), QRect(0, 0, 1200, 800)},
        {"1200 x 800 with a title bar and borders", QRect(0, 0, 1200, 800), QMargins(4, 30, 4, 4),
         QRect(4, 30, 1192, 766)},
        {"1200 x 800 below a top panel", QRect(0, 27, 1200, 773), QMargins(0, 30, 0, 0), QRect(0, 57, 1200, 743)},
        {"1200 x 800 beside a left dock", QRect(64, 0, 1136, 800), QMargins(0, 30, 0, 0), QRect(64, 30, 1136, 770)},
        {"a second screen to the right", QRect(1920, 0, 1200, 800), QMargins(), QRect(1920, 0, 1200, 800)},
        {"smaller than the least size: at the top-left corner", QRect(0, 0, 800, 600), QMargins(0, 30, 0, 0),
         QRect(0, 30, 900, 624)},
    };
    for (const auto &c : cases) {
        // On the large screen the wanted size fits with its 30-pixel top frame, so the window is
        // centred: x = (1920 - 1200) / 2 = 360 and y = (1080 - 854) / 2 + 30 = 143. The
        // 800-pixel-high screens instead shrink the window to the area minus the frame, for
        // example 800 - 34 = 766.
        const QRect placed = zd::firstWindowGeometry(kWanted, kLeast, c.available, c.frame);
        EXPECT_EQ(placed, c.expected) << c.name;
        const bool roomForLeast = c.available.width() >= kLeast.width() + c.frame.left() + c.frame.right() &&
                                  c.available.height() >= kLeast.height() + c.frame.top() + c.frame.bottom();
        // In the last case 900 > 800, so the window at its least size sticks out of the area, and
        // only its exact rectangle can be checked.
        if (roomForLeast)
            EXPECT_TRUE(c.available.contains(placed.marginsAdded(c.frame))) << c.name;
    }
}

} // namespace
