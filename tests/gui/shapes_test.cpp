// What only cairo shows of lines and rectangles: smoothing in draw mode 3, and canvases of no
// size. The geometry every backend gives: tests/kit/drawing_test.cpp.
#include <gtest/gtest.h>

#include "canvas_fixture.h"

namespace {

using gui::CPoint;
using gui::CRect;
using guitest::isBlended;
using guitest::kWhite;

// Counts over the whole canvas, so a test that wants a figure for one shape has to call it before
// drawing the next.
int blendedCount(const gui::OffscreenCanvas& canvas) {
    int n = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) n += isBlended(canvas.pixel(x, y));
    return n;
}

// Only mode 3 smooths. Horizontal lines stay crisp even then, because they run along pixel
// centres; a diagonal is where smoothing shows.
TEST(Line, OnlyModeThreeIsAntiAliased) {
    struct Case {
        int mode;
        bool smooth;
    };
    for (Case c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, true}}) {
        gui::OffscreenCanvas canvas(60, 40);
        auto& dc = canvas.context();
        dc.setDrawMode(c.mode);
        dc.setFrameColor(gui::kWhiteCColor);
        dc.moveTo(CPoint{5, 30});
        dc.lineTo(CPoint{55, 30});
        int crispRow = 0;
        // Columns 5 to 55 inclusive are 51 pixels, each of them at full white.
        for (int x = 5; x <= 55; ++x) crispRow += canvas.pixel(x, 30) == kWhite;
        EXPECT_EQ(crispRow, 51) << "mode " << c.mode;
        // Taken before the diagonal is drawn, so a blended pixel here could come from the
        // horizontal line alone.
        EXPECT_EQ(blendedCount(canvas), 0) << "mode " << c.mode;

        dc.moveTo(CPoint{5, 5});
        // Falls 15 rows over 45 columns, so it keeps crossing between pixel rows, which is where
        // coverage becomes partial.
        dc.lineTo(CPoint{50, 20});
        EXPECT_EQ(blendedCount(canvas) > 0, c.smooth) << "mode " << c.mode;
        // Looks at rows 0 to 24 only, leaving out the line on row 30. Without this, a diagonal
        // that was not drawn would pass as unsmoothed in modes 0 to 2.
        EXPECT_FALSE(guitest::inkBox(canvas, 0, 0, 60, 25).empty()) << "mode " << c.mode;
    }
}

TEST(Rect, FractionalEdgesBlendOnlyWhenAntiAliased) {
    for (int mode : {0, 3}) {
        gui::OffscreenCanvas canvas(40, 20);
        auto& dc = canvas.context();
        dc.setDrawMode(mode);
        dc.setFillColor(gui::kWhiteCColor);
        // The edges cut pixels 10 and 20 in half. Smoothed, each gets about half of white;
        // unsmoothed, each is wholly in or wholly out.
        dc.drawRect(CRect{10.5, 5, 20.5, 15}, gui::kDrawFilled);
        EXPECT_EQ(blendedCount(canvas) > 0, mode == 3) << "mode " << mode;
        // Well inside the rectangle, so full white is due in both modes.
        EXPECT_EQ(canvas.pixel(15, 10), kWhite);
        if (mode == 3) {
            // Half coverage of white over black is 255 / 2, about 128. The margin of 2 allows for
            // rounding in the rasteriser.
            EXPECT_NEAR(guitest::red(canvas.pixel(10, 10)), 128, 2);
        }
    }
}

TEST(BadInput, EmptyCanvasesHaveNoPixels) {
    // The negative height is taken as 0, as the height expectation shows, so no negative size is
    // reported to callers.
    gui::OffscreenCanvas empty(0, -5);
    EXPECT_EQ(empty.width(), 0);
    EXPECT_EQ(empty.height(), 0);
    empty.context().drawRect(CRect{0, 0, 10, 10}, gui::kDrawFilled);
    // No pixel has these coordinates, and the lookup answers 0 instead of reading outside the
    // canvas.
    EXPECT_EQ(empty.pixel(0, 0), 0u);
    EXPECT_FALSE(empty.savePng("unused.png"));
}

}  // namespace
