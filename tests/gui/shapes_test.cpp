// Lines, rectangles, colours and clipping through the kit's draw context on cairo.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "canvas_fixture.h"
#include "platform/gui/cairo/cairo_context.h"

namespace {

using gui::CColor;
using gui::CPoint;
using gui::CRect;
using guitest::isBlended;
using guitest::kBlack;
using guitest::kWhite;

constexpr CColor kRed{255, 0, 0, 255};
constexpr CColor kGreen{0, 255, 0, 255};
// Canvas pixels read as 0xAARRGGBB, so opaque red {255, 0, 0, 255} is 0xFFFF0000.
constexpr std::uint32_t kRedPixel = 0xFFFF0000u;
constexpr std::uint32_t kGreenPixel = 0xFF00FF00u;

// Counts over the whole canvas, so a test that wants a figure for one shape has to call it before
// drawing the next.
int blendedCount(const gui::OffscreenCanvas& canvas) {
    int n = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) n += isBlended(canvas.pixel(x, y));
    return n;
}

TEST(Line, EndPointsAreTruncatedAndThePenKeepsItsFractions) {
    gui::OffscreenCanvas canvas(32, 12);
    auto& dc = canvas.context();
    dc.setFrameColor(gui::kWhiteCColor);
    // Truncation gives columns 10 to 20 on row 5. Rounding would give 11 to 21, with the ends on
    // rows 5 and 6.
    dc.moveTo(CPoint{10.9, 5.2});
    dc.lineTo(CPoint{20.7, 5.9});

    for (int x = 0; x < 32; ++x)
        for (int y = 0; y < 12; ++y) {
            // Both end pixels belong to the line: 11 pixels in all, and the other pixels of the
            // canvas must stay black.
            const bool onLine = y == 5 && x >= 10 && x <= 20;
            EXPECT_EQ(canvas.pixel(x, y), onLine ? kWhite : kBlack) << x << "," << y;
        }
    // The pen holds the position as given. Were it stored truncated, a chain of lineTo calls would
    // lose its fractions at each joint.
    EXPECT_DOUBLE_EQ(dc.getPenPosition().x, 20.7);
    EXPECT_DOUBLE_EQ(dc.getPenPosition().y, 5.9);
}

TEST(Line, VerticalAndZeroLengthLinesCoverTheirPixels) {
    gui::OffscreenCanvas canvas(20, 20);
    auto& dc = canvas.context();
    dc.setFrameColor(gui::kWhiteCColor);
    dc.moveTo(CPoint{4, 2});
    dc.lineTo(CPoint{4, 9});
    dc.moveTo(CPoint{15, 15});
    dc.lineTo(CPoint{15.6, 15.3});  // truncates to a single point

    // Rows 2 to 9 inclusive make 8 pixels. The second line has both ends in pixel (15, 15) and
    // still marks that one.
    EXPECT_EQ(guitest::inkCount(canvas), 8 + 1);
    for (int y = 2; y <= 9; ++y) EXPECT_EQ(canvas.pixel(4, y), kWhite) << y;
    EXPECT_EQ(canvas.pixel(15, 15), kWhite);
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

// Every pixel of a rectangle drawn in each style: fill red, outline green.
TEST(Rect, StylesCoverExactlyTheirPixels) {
    // 3 and -1 are not styles: for them the expected colour stays black everywhere, so nothing may
    // be drawn.
    for (int style : {0, 1, 2, 3, -1}) {
        gui::OffscreenCanvas canvas(40, 40);
        auto& dc = canvas.context();
        dc.setFillColor(kRed);
        dc.setFrameColor(kGreen);
        dc.drawRect(CRect{10, 10, 30, 25}, style);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                // The right and bottom edges are exclusive: the fill covers columns 10 to 29 and
                // rows 10 to 24, and the outline runs along the outermost of those pixels.
                const bool inside = x >= 10 && x < 30 && y >= 10 && y < 25;
                const bool outline =
                    ((x == 10 || x == 29) && y >= 10 && y <= 24) ||
                    ((y == 10 || y == 24) && x >= 10 && x <= 29);
                std::uint32_t expected = kBlack;
                if ((style == 1 || style == 2) && inside) expected = kRedPixel;
                // Assigned after the fill so that it wins on the border in style 2, as the outline
                // is expected to lie on top of the fill.
                if ((style == 0 || style == 2) && outline) expected = kGreenPixel;
                // ASSERT rather than EXPECT, so a wrong shape reports its first bad pixel instead
                // of up to 1600 of them.
                ASSERT_EQ(canvas.pixel(x, y), expected)
                    << "style " << style << " at " << x << "," << y;
            }
    }
}

TEST(Rect, OutlineOfTwentyByTwentyRunsAlongTenAndNineteen) {
    gui::OffscreenCanvas canvas(30, 30);
    auto& dc = canvas.context();
    dc.setFrameColor(gui::kWhiteCColor);
    dc.drawRect(CRect{10, 10, 20, 20}, gui::kDrawStroked);
    const guitest::Box box = guitest::inkBox(canvas);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 10);
    // The box's right and bottom are exclusive, hence the subtraction to get the last inked column
    // and row.
    EXPECT_EQ(box.right - 1, 19);
    EXPECT_EQ(box.bottom - 1, 19);
    // A ring of 10 by 10 pixels has four sides of 9 once each corner is counted for one side only:
    // 36 pixels.
    EXPECT_EQ(guitest::inkCount(canvas), 4 * 9);
    EXPECT_EQ(canvas.pixel(15, 15), kBlack);
}

TEST(Rect, SwappedCornersDrawTheSameAsOrderedOnes) {
    for (int style : {0, 1, 2}) {
        gui::OffscreenCanvas ordered(60, 40), swapped(60, 40);
        // Both canvases get the same colours, leaving the order of the corners as the one
        // difference between them.
        for (auto* canvas : {&ordered, &swapped}) {
            canvas->context().setFillColor(kRed);
            canvas->context().setFrameColor(kGreen);
        }
        ordered.context().drawRect(CRect{10, 10, 50, 30}, style);
        swapped.context().drawRect(CRect{50, 30, 10, 10}, style);
        // Two blank canvases would also be equal, so ink is required before comparing.
        ASSERT_FALSE(guitest::inkBox(ordered).empty());
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                ASSERT_EQ(ordered.pixel(x, y), swapped.pixel(x, y)) << style << ": " << x << "," << y;
    }
}

TEST(Rect, OutlinesTooThinForAHoleAreSolid) {
    gui::OffscreenCanvas canvas(20, 20);
    auto& dc = canvas.context();
    dc.setFrameColor(gui::kWhiteCColor);
    dc.drawRect(CRect{2, 2, 3, 8}, gui::kDrawStroked);  // one pixel wide: a column of 6
    dc.drawRect(CRect{10, 10, 12, 12}, gui::kDrawStroked);  // two by two: all four
    dc.drawRect(CRect{15, 15, 15, 18}, gui::kDrawStroked);  // no width: nothing
    // The shapes do not touch, so the counts add up: 6 for the column, 4 for the square, and 0 for
    // the rectangle whose left and right are both 15.
    EXPECT_EQ(guitest::inkCount(canvas), 6 + 4);
    EXPECT_EQ(canvas.pixel(2, 7), kWhite);
    EXPECT_EQ(canvas.pixel(11, 11), kWhite);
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

TEST(Colour, TranslucentColoursBlendOverWhatIsThere) {
    gui::OffscreenCanvas canvas(30, 10);
    auto& dc = canvas.context();
    dc.setFillColor(gui::kWhiteCColor);
    dc.drawRect(CRect{0, 0, 10, 10}, gui::kDrawFilled);
    // Columns 0 to 9 already hold white and columns 10 to 19 black, so this one rectangle tests
    // both backgrounds.
    dc.setFillColor(CColor{255, 0, 0, 128});
    dc.drawRect(CRect{0, 0, 20, 10}, gui::kDrawFilled);
    dc.setFrameColor(CColor{0, 0, 255, 64});
    dc.moveTo(CPoint{0, 5});
    dc.lineTo(CPoint{29, 5});

    // Row 2 is clear of the line on row 5. Over white, green keeps 255 * 127 / 255 = 127; over
    // black, red reaches 128.
    const std::uint32_t overWhite = canvas.pixel(5, 2), overBlack = canvas.pixel(15, 2);
    EXPECT_EQ(guitest::red(overWhite), 255);
    EXPECT_NEAR(guitest::green(overWhite), 127, 1);
    EXPECT_NEAR(guitest::red(overBlack), 128, 1);
    EXPECT_EQ(guitest::green(overBlack), 0);
    EXPECT_NEAR(guitest::blue(canvas.pixel(25, 5)), 64, 1);  // line over black
    // The line's alpha of 64 leaves 191/255 of what was there: 128 * 191 / 255 is about 96. It is
    // the second blend on this pixel, hence the wider margin.
    EXPECT_NEAR(guitest::red(canvas.pixel(15, 5)), 96, 2);  // line over the red
    // Blending onto an opaque canvas must leave it opaque.
    EXPECT_EQ(guitest::alpha(canvas.pixel(15, 5)), 255);
}

TEST(Clip, EachClipReplacesThePreviousOne) {
    gui::OffscreenCanvas canvas(40, 40);
    auto& dc = canvas.context();
    dc.setFillColor(gui::kWhiteCColor);
    dc.setClip(CRect{5, 5, 15, 15});
    // Fills the whole canvas, so the box of the ink is the clip itself.
    dc.drawRect(CRect{0, 0, 40, 40}, gui::kDrawFilled);
    const guitest::Box first = guitest::inkBox(canvas);
    EXPECT_EQ(first.left, 5);
    EXPECT_EQ(first.top, 5);
    EXPECT_EQ(first.right, 15);
    EXPECT_EQ(first.bottom, 15);

    // Put in order, the corners span 20 to 30. If clips were intersected instead of replaced, no
    // area would be left and (25, 25) would stay black.
    dc.setClip(CRect{30, 30, 20, 20});  // reversed corners, disjoint from the first clip
    dc.setFillColor(kRed);
    dc.drawRect(CRect{0, 0, 40, 40}, gui::kDrawFilled);
    EXPECT_EQ(canvas.pixel(25, 25), kRedPixel);
    // Still white from the first fill: the red one did not reach back into the old clip.
    EXPECT_EQ(canvas.pixel(10, 10), kWhite);
    EXPECT_EQ(canvas.pixel(31, 31), kBlack);
}

// Nonsense coordinates draw nothing or something clipped, and never break the paint for the
// calls that follow.
TEST(BadInput, WildCoordinatesLeaveTheContextWorking) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    gui::OffscreenCanvas canvas(40, 20);
    auto& dc = canvas.context();
    dc.setFillColor(kRed);
    dc.setFrameColor(kGreen);
    // What these leave on the canvas is not looked at. Cairo's error state is sticky: once a bad
    // value sets it, later calls on that context do nothing, and the checks below would fail.
    for (const CRect& r : {CRect{nan, 0, 10, 10}, CRect{0, 0, inf, 10}, CRect{-inf, -inf, inf, inf},
                           CRect{1e300, 1e300, -1e300, 1e300}})
        for (int style : {0, 1, 2}) dc.drawRect(r, style);
    dc.moveTo(CPoint{nan, nan});
    dc.lineTo(CPoint{inf, 3});
    // A clip with a NaN edge must not linger either. The next setClip has to replace it for the
    // fill to reach the far corner.
    dc.setClip(CRect{nan, 0, 40, 20});
    dc.setClip(CRect{-1e12, -1e12, 1e12, 1e12});
    dc.drawRect(CRect{0, 0, 40, 20}, gui::kDrawFilled);  // a clip that wide is no clip
    EXPECT_EQ(canvas.pixel(39, 19), kRedPixel);

    // A line between far-away ends still crosses the canvas where it should.
    dc.setFrameColor(gui::kWhiteCColor);
    // Cairo keeps path coordinates in fixed point, which cannot hold 1e12, so such ends have to be
    // brought into range without shifting the row.
    dc.moveTo(CPoint{-1e12, 10});
    dc.lineTo(CPoint{1e12, 10});
    for (int x = 0; x < 40; ++x) EXPECT_EQ(canvas.pixel(x, 10), kWhite) << x;
    // One row above the line is still red, so the line kept its thickness of one pixel.
    EXPECT_EQ(canvas.pixel(0, 9), kRedPixel);
}

TEST(BadInput, AContextWithoutCairoDrawsAndMeasuresNothing) {
    // Every call below has to cope with the null context by itself. The expectations then show
    // that measuring gives 0.
    gui::CairoDrawContext dc(nullptr);
    dc.setClip(CRect{0, 0, 10, 10});
    dc.lineTo(CPoint{10, 10});
    dc.drawRect(CRect{0, 0, 10, 10}, gui::kDrawFilledAndStroked);
    dc.drawString("text", CRect{0, 0, 50, 20}, gui::kCenterText);
    std::uint32_t pixel = 0xFF00FF00u;
    gui::CBitmap bitmap(1, 1, &pixel);
    dc.drawBitmap(bitmap, CRect{0, 0, 1, 1}, CPoint{});
    EXPECT_EQ(dc.getStringWidth("text"), 0);
    // The pen is kept apart from cairo: lineTo moves it although there is nothing to draw on.
    EXPECT_EQ(dc.getPenPosition().x, 10);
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
