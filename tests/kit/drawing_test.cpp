// Lines, rectangles, blending and clipping through the kit's draw context: the pixel geometry
// every backend gives, in either draw mode. Where a backend smooths (cairo in mode 3) only
// fractional edges and slanted lines show it; tests/gui checks that part.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "surface.h"

namespace kittest {
namespace {

using gui::CColor;
using gui::CPoint;
using gui::CRect;

constexpr CColor kRed{255, 0, 0, 255};
constexpr CColor kGreen{0, 255, 0, 255};
constexpr std::uint32_t kRedRgb = rgbOf(255, 0, 0), kGreenRgb = rgbOf(0, 255, 0), kWhiteRgb = 0xFFFFFFu;
constexpr int kModes[] = {0, gui::kAntiAliasing};

class Lines : public SurfaceTest {};

// A line covers the whole pixels its ends truncate to (toward zero) and every pixel between,
// in one row or column, and nothing else; the pen keeps the fractions.
TEST_P(Lines, CoverTheirTruncatedEndsAndEveryPixelBetween) {
    struct Case {
        const char* name;
        CPoint from, to;
        int startX, startY, endX, endY;
    };
    const Case cases[] = {
        {"fractions truncate", {10.9, 5.2}, {20.7, 5.9}, 10, 5, 20, 5},
        {"vertical, drawn upwards", {30.5, 40.99}, {30.1, 30.0}, 30, 40, 30, 30},
        {"vertical, drawn downwards", {4, 2}, {4, 9}, 4, 2, 4, 9},
        {"negative fractions truncate toward zero", {-0.7, 2.9}, {6.3, 2.1}, 0, 2, 6, 2},
        {"ends within one pixel", {15, 15}, {15.6, 15.3}, 15, 15, 15, 15},
    };
    for (const Case& c : cases)
        for (int mode : kModes) {
            SCOPED_TRACE(::testing::Message() << c.name << ", draw mode " << mode);
            auto s = another();
            s->context().setDrawMode(mode);
            s->context().setFrameColor(gui::kWhiteCColor);
            s->context().moveTo(c.from);
            s->context().lineTo(c.to);
            const int left = std::min(c.startX, c.endX), right = std::max(c.startX, c.endX);
            const int top = std::min(c.startY, c.endY), bottom = std::max(c.startY, c.endY);
            EXPECT_EQ(wrongPixels(*s, [&](int x, int y) {
                          return x >= left && x <= right && y >= top && y <= bottom ? kWhiteRgb : 0u;
                      }),
                      "");
            EXPECT_DOUBLE_EQ(s->context().getPenPosition().x, c.to.x);
            EXPECT_DOUBLE_EQ(s->context().getPenPosition().y, c.to.y);
        }
}

TEST_P(Lines, FarOffEndsStillDrawTheVisiblePart) {
    draw().setFrameColor(kRed);
    draw().moveTo({-1e12, 7});
    draw().lineTo({1e12, 7});
    draw().moveTo({9, -1e300});
    draw().lineTo({9, 1e300});
    for (int x = 0; x < Surface::kWidth; ++x) EXPECT_EQ(surface->rgb(x, 7), kRedRgb) << "x " << x;
    for (int y = 0; y < Surface::kHeight; ++y) EXPECT_EQ(surface->rgb(9, y), kRedRgb) << "y " << y;
    EXPECT_EQ(surface->inkCount(), Surface::kWidth + Surface::kHeight - 1);
}

class Rectangles : public SurfaceTest {};

// Style 1 fills the half-open area, style 0 outlines it one pixel inside its right and bottom
// edges, style 2 puts the outline over the fill, and every other style draws nothing.
TEST_P(Rectangles, EachStyleCoversExactlyItsPixels) {
    for (int style : {0, 1, 2, 3, 4, -1, 1000})
        for (int mode : kModes) {
            SCOPED_TRACE(::testing::Message() << "style " << style << ", draw mode " << mode);
            auto s = another();
            s->context().setDrawMode(mode);
            s->context().setFillColor(kRed);
            s->context().setFrameColor(kGreen);
            s->context().drawRect(CRect{10, 10, 30, 25}, style);
            EXPECT_EQ(wrongPixels(*s, [style](int x, int y) {
                          const bool inside = x >= 10 && x < 30 && y >= 10 && y < 25;
                          const bool outline = ((x == 10 || x == 29) && y >= 10 && y <= 24) ||
                                               ((y == 10 || y == 24) && x >= 10 && x <= 29);
                          std::uint32_t expected = 0;
                          if ((style == 1 || style == 2) && inside) expected = kRedRgb;
                          if ((style == 0 || style == 2) && outline) expected = kGreenRgb;
                          return expected;
                      }),
                      "");
        }
}

TEST_P(Rectangles, SwappedCornersDrawTheSame) {
    for (int style : {0, 1, 2}) {
        SCOPED_TRACE("style " + std::to_string(style));
        auto straight = another(), swapped = another(), swappedX = another();
        for (Surface* s : {straight.get(), swapped.get(), swappedX.get()}) {
            s->context().setFillColor(kRed);
            s->context().setFrameColor(kGreen);
        }
        straight->context().drawRect({10, 10, 50, 30}, style);
        swapped->context().drawRect({50, 30, 10, 10}, style);
        swappedX->context().drawRect({50, 10, 10, 30}, style);
        const std::vector<std::uint32_t> expected = straight->snapshot();
        EXPECT_FALSE(straight->ink().empty());
        EXPECT_EQ(swapped->snapshot(), expected);
        EXPECT_EQ(swappedX->snapshot(), expected);
    }
}

TEST_P(Rectangles, OutlinesTooThinForAHoleAreSolid) {
    draw().setFrameColor(gui::kWhiteCColor);
    draw().drawRect({2, 2, 3, 8}, gui::kDrawStroked);      // one pixel wide: a column of 6
    draw().drawRect({10, 10, 12, 12}, gui::kDrawStroked);  // two by two: all four
    draw().drawRect({15, 15, 15, 18}, gui::kDrawStroked);  // no width: nothing
    EXPECT_EQ(surface->inkCount(), 6 + 4);
    EXPECT_EQ(surface->rgb(2, 7), kWhiteRgb);
    EXPECT_EQ(surface->rgb(11, 11), kWhiteRgb);
}

// NaN and infinite edges draw nothing; edges far beyond the surface but finite cover all of it.
TEST_P(Rectangles, UndrawableEdgesDrawNothingAndEndlessOnesCoverEverything) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    draw().setFillColor(kRed);
    draw().setFrameColor(kRed);
    for (const CRect& r : {CRect{nan, 0, 20, 20}, CRect{0, 0, inf, 20}, CRect{-inf, nan, inf, nan},
                           CRect{-inf, -inf, inf, inf}, CRect{1e300, 1e300, -1e300, 1e300}})
        for (int style : {0, 1, 2}) draw().drawRect(r, style);
    EXPECT_TRUE(surface->ink().empty());

    draw().drawRect({-1e12, -1e300, 1e12, 1e300}, gui::kDrawFilled);
    EXPECT_EQ(surface->inkCount(), Surface::kWidth * Surface::kHeight);
}

// Nonsense for the pen and the clip never breaks the paint for the calls that follow.
TEST_P(Rectangles, WildPenAndClipLeaveTheContextWorking) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    draw().setFillColor(kRed);
    draw().setFrameColor(kGreen);
    draw().moveTo({nan, nan});
    draw().lineTo({inf, 3});
    draw().setClip({nan, 0, 40, 20});
    draw().setClip({-1e12, -1e12, 1e12, 1e12});  // a clip that wide is no clip
    draw().drawRect({0, 0, 64, 48}, gui::kDrawFilled);
    EXPECT_EQ(surface->inkCount(), Surface::kWidth * Surface::kHeight);
    EXPECT_EQ(surface->rgb(63, 47), kRedRgb);
}

class Blending : public SurfaceTest {};

// A translucent fill and a translucent line over white, black and an opaque colour.
TEST_P(Blending, TranslucentColoursBlendOverWhatIsThere) {
    for (int mode : kModes) {
        SCOPED_TRACE("draw mode " + std::to_string(mode));
        auto s = another();
        gui::CDrawContext& dc = s->context();
        dc.setDrawMode(mode);
        dc.setFillColor(gui::kWhiteCColor);
        dc.drawRect({0, 0, 10, 48}, gui::kDrawFilled);
        dc.setFillColor(kRed);
        dc.drawRect({20, 0, 40, 48}, gui::kDrawFilled);
        dc.setFillColor({0, 0, 255, 128});
        dc.drawRect({0, 0, 64, 20}, gui::kDrawFilled);
        dc.setFrameColor({0, 255, 0, 64});
        dc.moveTo({0, 30});
        dc.lineTo({63, 30});
        struct Expected {
            int x, y, r, g, b;
        };
        for (Expected e : {Expected{5, 5, 127, 127, 255}, {15, 5, 0, 0, 128}, {30, 5, 127, 0, 128},
                           {5, 30, 191, 255, 191}, {15, 30, 0, 64, 0}, {30, 30, 191, 64, 0}})
            EXPECT_TRUE(closeTo(s->rgb(e.x, e.y), e.r, e.g, e.b)) << std::hex << s->rgb(e.x, e.y) << " at " << std::dec
                                                                  << e.x << "," << e.y;
        EXPECT_EQ(s->rgb(30, 40), kRedRgb);
    }
}

TEST_P(Blending, FullyTransparentColoursLeaveTheSurfaceAlone) {
    draw().setFillColor({255, 255, 255, 0});
    draw().setFrameColor({255, 255, 255, 0});
    draw().drawRect({0, 0, 64, 48}, gui::kDrawFilledAndStroked);
    draw().lineTo({60, 40});
    EXPECT_TRUE(surface->ink().empty());
}

class Clipping : public SurfaceTest {};

// The clip limits every kind of drawing, and each clip replaces the one before: it is neither
// added to nor intersected with it.
TEST_P(Clipping, EachClipReplacesThePreviousOne) {
    draw().setFillColor(kRed);
    draw().setFrameColor(kRed);
    draw().setClip({0, 0, 15, 15});
    draw().drawRect({10, 10, 20, 20}, gui::kDrawFilled);
    draw().moveTo({0, 12});
    draw().lineTo({60, 12});
    Surface::Box ink = surface->ink();
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.top, 10);
    EXPECT_EQ(ink.right, 15);
    EXPECT_EQ(ink.bottom, 15);

    draw().setClip({40, 40, 30, 30});  // reversed corners, apart from the first clip
    draw().drawRect({0, 0, 64, 48}, gui::kDrawFilled);
    EXPECT_EQ(surface->rgb(30, 30), kRedRgb);
    EXPECT_EQ(surface->rgb(39, 39), kRedRgb);
    EXPECT_EQ(surface->rgb(40, 40), 0u);
    EXPECT_EQ(surface->rgb(20, 20), 0u);
    // The first square, the line's 15 pixels but the 5 inside that square, the second square.
    const int drawn = 5 * 5 + 10 + 10 * 10;
    EXPECT_EQ(surface->inkCount(), drawn);

    draw().setClip({20, 20, 20, 40});  // empty: nothing at all
    draw().drawRect({0, 0, 64, 48}, gui::kDrawFilled);
    EXPECT_EQ(surface->inkCount(), drawn);
}

KIT_CASES_ON_EVERY_BACKEND(Lines);
KIT_CASES_ON_EVERY_BACKEND(Rectangles);
KIT_CASES_ON_EVERY_BACKEND(Blending);
KIT_CASES_ON_EVERY_BACKEND(Clipping);

// Without anything to draw on a context is inert, not a crash: it draws and measures nothing,
// and its pen still follows.
TEST(WithoutSurface, AContextDrawsAndMeasuresNothing) {
    for (const Backend& backend : backends()) {
        SCOPED_TRACE(backend.name);
        std::unique_ptr<gui::CDrawContext> dc = backend.withoutSurface();
        dc->setDrawMode(gui::kAntiAliasing);
        dc->setClip({0, 0, 10, 10});
        dc->lineTo({10, 10});
        dc->drawRect({0, 0, 10, 10}, gui::kDrawFilledAndStroked);
        selectFont(*dc, "Courier New", 12);
        dc->drawString("text", {0, 0, 50, 20}, gui::kCenterText);
        std::uint32_t pixel = 0xFF00FF00u;
        gui::CBitmap bitmap(1, 1, &pixel);
        dc->drawBitmap(bitmap, {0, 0, 1, 1}, {});
        EXPECT_EQ(dc->getStringWidth("text"), 0);
        EXPECT_EQ(dc->getPenPosition().x, 10);
    }
}

}  // namespace
}  // namespace kittest
