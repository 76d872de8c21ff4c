// Lines, rectangles, blending and clipping through the GDI+ draw context: the pixel geometry
// every backend gives. Wine's GDI+ does not smooth, so these check coverage, not shading.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "surface.h"

namespace velmora_test {
namespace {

using gui::CColor;
using gui::CPoint;
using gui::CRect;

constexpr CColor kRed{255, 0, 0, 255};
constexpr CColor kGreen{0, 255, 0, 255};
constexpr std::uint32_t kRedRgb = rgbOf(255, 0, 0);
constexpr std::uint32_t kGreenRgb = rgbOf(0, 255, 0);
// The geometry has to be the same with smoothing off and on, so most shapes are drawn in both
// modes.
constexpr int kModes[] = {0, gui::kAntiAliasing};

// Every test below holds on a fresh surface in either draw mode.
template <typename Check>
void inEachMode(SurfaceKind kind, Check check) {
    // A new surface per mode, so that ink from the first pass cannot hide a gap in the second. An
    // ASSERT inside `check` leaves just that call; the other mode is still tried.
    for (int mode : kModes) {
        SCOPED_TRACE("draw mode " + std::to_string(mode));
        Surface s(kind);
        ASSERT_TRUE(s.ready());
        s.context().setDrawMode(mode);
        check(s);
    }
}

// One line to draw and the pixels it should come to. The ends are given as fractions to show how
// they are cut down to whole pixels.
struct LineCase {
    const char* name;
    CPoint from, to;
    // The whole pixels the ends truncate to; the line runs along one row or column.
    int startX, startY, endX, endY;
};

// Adds nothing to SurfaceTest except a suite name, which INSTANTIATE_TEST_SUITE_P below needs in
// order to supply the surface kinds.
class Lines : public SurfaceTest {};

TEST_P(Lines, CoverTheTruncatedPixelsInOneRowOrColumn) {
    // Truncating toward zero takes -0.7 to 0, where rounding down would take it to -1 and off the
    // surface. In the same way 40.99 becomes row 40, not 41.
    const LineCase cases[] = {
        {"fractions truncate", {10.9, 5.2}, {20.7, 5.9}, 10, 5, 20, 5},
        {"vertical, drawn upwards", {30.5, 40.99}, {30.1, 30.0}, 30, 40, 30, 30},
        {"negative fractions truncate toward zero", {-0.7, 2.9}, {6.3, 2.1}, 0, 2, 6, 2},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        inEachMode(GetParam(), [&](Surface& s) {
            s.context().setFrameColor(kRed);
            s.context().moveTo(c.from);
            s.context().lineTo(c.to);
            // Every pixel from the start up to the end is covered; the end pixel itself may
            // be (GDI+ draws it), nothing else is.
            int dx = (c.endX > c.startX) - (c.endX < c.startX);
            int dy = (c.endY > c.startY) - (c.endY < c.startY);
            // Walks pixel by pixel and stops before the end pixel, which may or may not be drawn.
            for (int x = c.startX, y = c.startY; x != c.endX || y != c.endY; x += dx, y += dy)
                EXPECT_NE(s.rgb(x, y), 0u) << "gap at " << x << "," << y;
            Surface::Box ink = s.ink();
            // The smallest box the ink may have, without the end pixel. For the upward line from
            // row 40 to row 30 that is rows 31 to 40: top 31, bottom 41, the latter exclusive.
            Surface::Box required{std::min(c.startX, c.endX + (dx < 0 ? 1 : 0)),
                                  std::min(c.startY, c.endY + (dy < 0 ? 1 : 0)),
                                  std::max(c.startX + 1, c.endX + (dx < 0 ? 1 : 0)),
                                  std::max(c.startY + 1, c.endY + (dy < 0 ? 1 : 0))};
            // The largest box the ink may have, with the end pixel included. The same upward line
            // may reach row 30, so top is 30 and bottom 41.
            Surface::Box allowed{std::min(c.startX, c.endX), std::min(c.startY, c.endY),
                                 std::max(c.startX, c.endX) + 1, std::max(c.startY, c.endY) + 1};
            // Each edge has to lie between the two boxes: far enough out to take in the required
            // pixels, not beyond the allowed ones.
            EXPECT_TRUE(ink.left <= required.left && ink.left >= allowed.left) << ink.left;
            EXPECT_TRUE(ink.top <= required.top && ink.top >= allowed.top) << ink.top;
            EXPECT_TRUE(ink.right >= required.right && ink.right <= allowed.right) << ink.right;
            EXPECT_TRUE(ink.bottom >= required.bottom && ink.bottom <= allowed.bottom)
                << ink.bottom;
        });
    }
}

TEST_P(Lines, FarOffEndPointsStillDrawTheVisiblePart) {
    Surface& s = *surface;
    s.context().setFrameColor(kRed);
    s.context().moveTo({-1e12, 7});
    s.context().lineTo({1e12, 7});
    // 1e300 does not even fit the single-precision numbers GDI+ works with, so the ends must be
    // limited before they get there, without moving the line off column 9.
    s.context().moveTo({9, -1e300});
    s.context().lineTo({9, 1e300});
    for (int x = 0; x < Surface::kWidth; ++x) EXPECT_EQ(s.rgb(x, 7), kRedRgb) << "x " << x;
    for (int y = 0; y < Surface::kHeight; ++y) EXPECT_EQ(s.rgb(9, y), kRedRgb) << "y " << y;
    // These two pixels touch the crossing at (9, 7) diagonally. They stay empty if both lines are
    // one pixel thick.
    EXPECT_EQ(s.rgb(8, 6), 0u);
    EXPECT_EQ(s.rgb(10, 8), 0u);
}

class Rectangles : public SurfaceTest {};

TEST_P(Rectangles, FillCoversExactlyTheHalfOpenArea) {
    inEachMode(GetParam(), [](Surface& s) {
        s.context().setFillColor(kRed);
        s.context().drawRect({10, 10, 20, 20}, gui::kDrawFilled);
        // The right and bottom of the box are exclusive, so 20 means that the last inked column
        // and row are 19.
        Surface::Box ink = s.ink();
        EXPECT_EQ(ink.left, 10);
        EXPECT_EQ(ink.top, 10);
        EXPECT_EQ(ink.right, 20);
        EXPECT_EQ(ink.bottom, 20);
        // The box alone would not notice a hole, so each of the 100 pixels is looked at.
        for (int y = 10; y < 20; ++y)
            for (int x = 10; x < 20; ++x) ASSERT_EQ(s.rgb(x, y), kRedRgb) << x << "," << y;
    });
}

TEST_P(Rectangles, OutlineRunsOnePixelInsideTheRightAndBottomEdges) {
    inEachMode(GetParam(), [](Surface& s) {
        s.context().setFrameColor(kGreen);
        s.context().drawRect({10, 10, 20, 20}, gui::kDrawStroked);
        // One index serves all four sides, from 10 to 19. The far sides lie at 19 because the
        // edges at 20 are exclusive.
        for (int i = 10; i < 20; ++i) {
            EXPECT_EQ(s.rgb(10, i), kGreenRgb) << "left edge, y " << i;
            EXPECT_EQ(s.rgb(19, i), kGreenRgb) << "right edge, y " << i;
            EXPECT_EQ(s.rgb(i, 10), kGreenRgb) << "top edge, x " << i;
            EXPECT_EQ(s.rgb(i, 19), kGreenRgb) << "bottom edge, x " << i;
        }
        // The inside must be untouched; the box below then rules out ink beyond the ring.
        for (int y = 11; y < 19; ++y)
            for (int x = 11; x < 19; ++x) ASSERT_EQ(s.rgb(x, y), 0u) << "inside " << x << "," << y;
        Surface::Box ink = s.ink();
        EXPECT_EQ(ink.left, 10);
        EXPECT_EQ(ink.top, 10);
        EXPECT_EQ(ink.right, 20);
        EXPECT_EQ(ink.bottom, 20);
    });
}

TEST_P(Rectangles, FilledAndStrokedPutsTheOutlineOverTheFill) {
    Surface& s = *surface;
    s.context().setFillColor(kRed);
    s.context().setFrameColor(kGreen);
    s.context().drawRect({10, 10, 20, 20}, gui::kDrawFilledAndStroked);
    EXPECT_EQ(s.rgb(10, 15), kGreenRgb);
    // The outline takes the last row and column, 19, so the fill shows up to 18.
    EXPECT_EQ(s.rgb(19, 19), kGreenRgb);
    EXPECT_EQ(s.rgb(15, 15), kRedRgb);
    EXPECT_EQ(s.rgb(18, 18), kRedRgb);
    EXPECT_EQ(s.rgb(20, 15), 0u);
}

TEST_P(Rectangles, UnknownStylesDrawNothing) {
    Surface& s = *surface;
    s.context().setFillColor(kRed);
    s.context().setFrameColor(kGreen);
    // 3 is not read as a combination of the other styles. Nothing is cleared in between, so a
    // single style that drew would leave ink behind.
    for (int style : {3, 4, -1, 1000}) s.context().drawRect({10, 10, 20, 20}, style);
    EXPECT_TRUE(s.ink().empty());
}

TEST_P(Rectangles, SwappedCornersDrawTheSame) {
    for (int style : {0, 1, 2}) {
        SCOPED_TRACE("style " + std::to_string(style));
        // One surface with ordered corners, one with both axes reversed and one with just the x
        // axis reversed, so that each axis must be put in order independently.
        Surface straight(GetParam()), swapped(GetParam()), swappedX(GetParam());
        for (Surface* s : {&straight, &swapped, &swappedX}) {
            s->context().setFillColor(kRed);
            s->context().setFrameColor(kGreen);
        }
        straight.context().drawRect({10, 10, 50, 30}, style);
        swapped.context().drawRect({50, 30, 10, 10}, style);
        swappedX.context().drawRect({50, 10, 10, 30}, style);
        std::vector<std::uint32_t> expected = straight.snapshot();
        // Without this, three blank surfaces would count as equal.
        EXPECT_FALSE(straight.ink().empty());
        EXPECT_EQ(swapped.snapshot(), expected);
        EXPECT_EQ(swappedX.snapshot(), expected);
    }
}

TEST_P(Rectangles, UndrawableEdgesDrawNothingAndEndlessOnesCoverEverything) {
    Surface& s = *surface;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    s.context().setFillColor(kRed);
    s.context().setFrameColor(kRed);
    for (int style : {0, 1, 2}) {
        // One NaN or infinite edge is enough to drop the whole rectangle, in each of the three
        // styles.
        s.context().drawRect({nan, 0, 20, 20}, style);
        s.context().drawRect({0, 0, inf, 20}, style);
        s.context().drawRect({-inf, nan, inf, nan}, style);
    }
    EXPECT_TRUE(s.ink().empty());

    // Huge but finite edges are a valid rectangle: it is cut to the surface and not rejected.
    s.context().drawRect({-1e12, -1e300, 1e12, 1e300}, gui::kDrawFilled);
    Surface::Box ink = s.ink();
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.top, 0);
    EXPECT_EQ(ink.right, Surface::kWidth);
    EXPECT_EQ(ink.bottom, Surface::kHeight);
}

class Blending : public SurfaceTest {};

TEST_P(Blending, TranslucentColoursBlendOverWhatIsThere) {
    inEachMode(GetParam(), [](Surface& s) {
        s.context().setFillColor(kRed);
        s.context().drawRect({0, 0, 64, 48}, gui::kDrawFilled);
        s.context().setFillColor({0, 0, 255, 128});
        s.context().drawRect({10, 10, 20, 20}, gui::kDrawFilled);
        s.context().setFrameColor({0, 255, 0, 64});
        s.context().moveTo({30, 30});
        s.context().lineTo({40, 30});

        // Compares channel by channel and allows 3 steps of difference, since blending may round
        // differently between surfaces and modes.
        auto near = [](std::uint32_t rgb, int r, int g, int b) {
            int dr = static_cast<int>(rgb >> 16 & 255) - r;
            int dg = static_cast<int>(rgb >> 8 & 255) - g;
            int db = static_cast<int>(rgb & 255) - b;
            return std::abs(dr) <= 3 && std::abs(dg) <= 3 && std::abs(db) <= 3;
        };
        // Alpha 128 is about half: red drops to 255 * 127 / 255 = 127 and blue rises to 128.
        EXPECT_TRUE(near(s.rgb(15, 15), 127, 0, 128)) << std::hex << s.rgb(15, 15);
        // Alpha 64 is about a quarter: red keeps 191 and green gets 64.
        EXPECT_TRUE(near(s.rgb(35, 30), 191, 64, 0)) << std::hex << s.rgb(35, 30);
        EXPECT_EQ(s.rgb(5, 5), kRedRgb);
    });
}

TEST_P(Blending, FullyTransparentColoursLeaveTheSurfaceAlone) {
    Surface& s = *surface;
    // White would show at once on the empty surface if the alpha of 0 were ignored.
    s.context().setFillColor({255, 255, 255, 0});
    s.context().setFrameColor({255, 255, 255, 0});
    s.context().drawRect({0, 0, 64, 48}, gui::kDrawFilledAndStroked);
    s.context().lineTo({60, 40});
    EXPECT_TRUE(s.ink().empty());
}

class Clipping : public SurfaceTest {};

TEST_P(Clipping, TheClipLimitsDrawingAndANewClipReplacesTheOld) {
    Surface& s = *surface;
    s.context().setFillColor(kRed);
    s.context().setFrameColor(kRed);
    s.context().setClip({0, 0, 15, 15});
    s.context().drawRect({10, 10, 20, 20}, gui::kDrawFilled);
    s.context().moveTo({0, 12});
    s.context().lineTo({60, 12});
    // The rectangle is cut to columns and rows 10 to 14, and the line on row 12 runs from column 0
    // to 14. Together they give left 0, top 10, right 15, bottom 15.
    Surface::Box ink = s.ink();
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.top, 10);
    EXPECT_EQ(ink.right, 15);
    EXPECT_EQ(ink.bottom, 15);

    // Does not overlap the first clip, so intersecting the two would leave nothing to draw and the
    // pixel at (30, 30) would stay empty.
    s.context().setClip({30, 30, 40, 40});
    s.context().drawRect({0, 0, 64, 48}, gui::kDrawFilled);
    EXPECT_EQ(s.rgb(30, 30), kRedRgb);
    EXPECT_EQ(s.rgb(39, 39), kRedRgb);
    EXPECT_EQ(s.rgb(40, 40), 0u);
    EXPECT_EQ(s.rgb(20, 20), 0u);  // the old clip is gone, not added to

    // Left and right are equal. An empty clip must shut everything out and not be taken for no
    // clip at all.
    s.context().setClip({20, 20, 20, 40});  // empty: nothing at all
    s.context().drawRect({0, 0, 64, 48}, gui::kDrawFilled);
    EXPECT_EQ(s.rgb(20, 20), 0u);
}

// Runs the suite's tests once per surface kind. A new TEST_P suite needs its own instantiation, or
// its tests have no parameter to run with.
INSTANTIATE_TEST_SUITE_P(Surfaces, Lines,
                         ::testing::Values(SurfaceKind::bitmap, SurfaceKind::memoryDC));
INSTANTIATE_TEST_SUITE_P(Surfaces, Rectangles,
                         ::testing::Values(SurfaceKind::bitmap, SurfaceKind::memoryDC));
INSTANTIATE_TEST_SUITE_P(Surfaces, Blending,
                         ::testing::Values(SurfaceKind::bitmap, SurfaceKind::memoryDC));
INSTANTIATE_TEST_SUITE_P(Surfaces, Clipping,
                         ::testing::Values(SurfaceKind::bitmap, SurfaceKind::memoryDC));

// Without a graphics object a context is inert, not a crash.
TEST(DrawContextWithoutGraphics, DrawsNothingAndMeasuresZero) {
    // The null is the missing graphics object. Measuring has to give 0, and the calls in between
    // must simply return.
    ProbeContext context(nullptr);
    EXPECT_FALSE(context.usable());
    context.setDrawMode(gui::kAntiAliasing);
    context.lineTo({10, 10});
    context.drawRect({0, 0, 10, 10}, gui::kDrawFilledAndStroked);
    context.setClip({0, 0, 5, 5});
    gui::CFontDesc font("Arial", 12);
    EXPECT_EQ(context.textWidth(font, "text"), 0);
    EXPECT_EQ(context.lineHeight(font), 0);
    context.drawString("text", {0, 0, 100, 20}, gui::kCenterText);
    std::uint32_t pixel = 0xFF00FF00u;
    gui::CBitmap image(1, 1, &pixel);
    context.drawBitmap(image, {0, 0, 1, 1}, {0, 0});
    EXPECT_FALSE(font.platformFont) << "nothing is resolved without GDI+ graphics";
}

// GDI+ runs exactly while something holds it: a cached font or picture outlives the paint that
// made it, so it keeps GDI+ alive until it goes.
TEST(GdiplusSession, CachedFontsAndPicturesHoldGdiplusUntilTheyGo) {
    // Compared as a difference, because something else in the process may already hold GDI+.
    const int before = gui::gdiplus::users();
    // On the heap, unlike the font above, because the test ends its life with forget() at a chosen
    // moment.
    auto* font = new gui::CFontDesc("Arial", 14);
    std::uint32_t pixel = 0xFFFF0000u;
    auto* image = new gui::CBitmap(1, 1, &pixel);
    {
        // Limited to the inner block: the surface gives up its own hold on GDI+ at the closing
        // brace, leaving those of the font and the picture.
        Surface s(SurfaceKind::bitmap);
        ASSERT_TRUE(s.ready());
        EXPECT_GT(gui::gdiplus::users(), before);
        // Measuring and drawing are what create the GDI+ font and picture, which the two objects
        // then keep.
        s.context().textWidth(*font, "x");
        s.context().drawBitmap(*image, {0, 0, 1, 1}, {0, 0});
        EXPECT_EQ(s.rgb(0, 0), kRedRgb);
    }
    // One hold for the font and one for the picture. Each forget() below takes away exactly one.
    EXPECT_EQ(gui::gdiplus::users(), before + 2);
    font->forget();
    EXPECT_EQ(gui::gdiplus::users(), before + 1);
    image->forget();
    EXPECT_EQ(gui::gdiplus::users(), before);

    // Starting again after a full stop works.
    Surface again(SurfaceKind::memoryDC);
    // A second surface, of the other kind, has to be able to bring up GDI+ again after the holds
    // counted above are gone.
    ASSERT_TRUE(again.ready());
    again.context().setFillColor(kRed);
    again.context().drawRect({0, 0, 2, 2}, gui::kDrawFilled);
    EXPECT_EQ(again.rgb(1, 1), kRedRgb);
}

}  // namespace
}  // namespace velmora_test
