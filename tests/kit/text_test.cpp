// Text as every backend draws it: faces by name in pixel sizes, measured, aligned, cut at its
// rectangle, in the font colour, one style rendered. "Courier New" resolves on every system,
// to the module's own face where the system has none.
#include <algorithm>
#include <string>
#include <vector>

#include "surface.h"

namespace kittest {
namespace {

using gui::CRect;

constexpr double kSize = 16;

class Text : public SurfaceTest {};

TEST_P(Text, FacesThatResolveToNothingNeitherDrawNorMeasure) {
    struct Case {
        const char* name;
        double size;
    };
    for (Case c : {Case{"No Such Face Velmora", kSize}, Case{"Courier New", 0}, Case{"Courier New", 0.5}}) {
        SCOPED_TRACE(::testing::Message() << c.name << " at " << c.size);
        auto s = another();
        selectFont(s->context(), c.name, c.size);
        EXPECT_EQ(s->context().getStringWidth("Velmora"), 0);
        s->context().drawString("Velmora", {0, 0, 64, 48}, gui::kLeftText);
        EXPECT_TRUE(s->ink().empty());
    }
}

// A fixed-pitch face: every letter advances the same, about 0.6 em, and sizes are pixels.
TEST_P(Text, CourierNewMeasuresAsAFixedPitchFaceInPixels) {
    selectFont(draw(), "Courier New", kSize);
    const double one = draw().getStringWidth("M"), ten = draw().getStringWidth("MMMMMMMMMM");
    EXPECT_GT(one, 0);
    EXPECT_DOUBLE_EQ(draw().getStringWidth("iiii"), draw().getStringWidth("MMMM"));
    EXPECT_NEAR((ten - one) / 9, kSize * 0.6, 1.0);
    EXPECT_EQ(draw().getStringWidth(""), 0);
    draw().drawString("Velmora", {0, 0, 64, 24}, gui::kLeftText);
    EXPECT_GT(surface->inkCount(), 20);

    selectFont(draw(), "Courier New", kSize * 2);
    const double big = draw().getStringWidth("MMMMMMMMMM") - draw().getStringWidth("M");
    EXPECT_NEAR(big / 9, kSize * 1.2, 1.5);
}

TEST_P(Text, AlignmentPlacesTheInkInTheRectangle) {
    const CRect rect{0, 0, 64, 24};
    auto drawn = [&](int align) {
        auto s = another();
        selectFont(s->context(), "Courier New", kSize);
        s->context().drawString("HH", rect, align);
        return s->ink();
    };
    const Surface::Box left = drawn(gui::kLeftText), centred = drawn(gui::kCenterText), right = drawn(gui::kRightText);
    for (const Surface::Box& b : {left, centred, right}) {
        ASSERT_FALSE(b.empty());
        EXPECT_GE(b.top, 0);
        EXPECT_LE(b.bottom, 24);
        EXPECT_GE(b.bottom - b.top, 9) << "about the cap height of a 16 pixel face";
    }
    EXPECT_LE(left.left, 4);
    EXPECT_NEAR(centred.centreX(), 32, 2.0);
    EXPECT_LE(right.right, 64);
    EXPECT_GE(right.right, 60);
    // The same text is as wide wherever it goes.
    EXPECT_EQ(left.right - left.left, right.right - right.left);
    EXPECT_EQ(left.right - left.left, centred.right - centred.left);
}

// Text wider than its rectangle runs on to the rectangle's edges and stops there, whatever the
// alignment; the cut is not left behind for what is drawn next.
TEST_P(Text, TextWiderThanItsRectangleIsCutAtItsEdges) {
    const char* text = "WWWWWWWWWWWW";  // ink across every column it covers
    for (int align : {gui::kLeftText, gui::kCenterText}) {
        SCOPED_TRACE(align == gui::kLeftText ? "left aligned" : "centred");
        auto s = another();
        selectFont(s->context(), "Courier New", kSize);
        s->context().drawString(text, {10, 5, 40, 25}, align);
        const Surface::Box cut = s->ink();
        ASSERT_FALSE(cut.empty());
        EXPECT_GE(cut.left, 10);
        EXPECT_LE(cut.left, align == gui::kLeftText ? 13 : 10);
        EXPECT_EQ(cut.right, 40) << "runs on to the edge rather than stopping at a glyph";
        EXPECT_GE(cut.top, 5);
        EXPECT_LE(cut.bottom, 25);

        s->context().setFillColor({255, 0, 0, 255});
        s->context().drawRect({50, 30, 60, 40}, gui::kDrawFilled);
        EXPECT_EQ(s->rgb(55, 35), rgbOf(255, 0, 0));
    }
}

// Only the font colour draws text, whatever the fill and the draw mode, and it reaches its full
// strength where the strokes are solid.
TEST_P(Text, IsInTheFontColourOnly) {
    for (int mode : {0, gui::kAntiAliasing}) {
        SCOPED_TRACE("draw mode " + std::to_string(mode));
        auto s = another();
        s->context().setDrawMode(mode);
        selectFont(s->context(), "Courier New", kSize);
        s->context().setFontColor({0, 255, 0, 255});
        s->context().setFillColor({255, 0, 0, 255});  // not for text
        s->context().drawString("WMW", {0, 0, 64, 30}, gui::kLeftText);
        int lit = 0, strongest = 0;
        for (std::uint32_t p : s->snapshot()) {
            EXPECT_EQ(p & 0xFF00FFu, 0u) << std::hex << p;
            lit += greenOf(p) > 128;
            strongest = std::max(strongest, greenOf(p));
        }
        EXPECT_GT(lit, 10);
        EXPECT_EQ(strongest, 255);
    }
}

// One style is rendered: underline before italic before bold.
TEST_P(Text, RendersOnlyTheStrongestStyle) {
    {
        gui::CFontDesc courier("Courier New", kSize, 0);
        if (GetParam().isBundledFace(courier))
            GTEST_SKIP() << "the module's own face has one style (its own tests cover it)";
    }
    auto render = [&](int style) {
        auto s = another();
        selectFont(s->context(), "Courier New", kSize, style);
        s->context().drawString("Ag_", {0, 0, 64, 30}, gui::kLeftText);
        return s->snapshot();
    };
    const auto regular = render(0), bold = render(1), italic = render(2), underline = render(4);
    // Wine's GDI+ draws no underline (it renders glyph outlines only), so underlined text may
    // look regular; it must still differ from bold and italic for the cases to tell.
    EXPECT_NE(bold, regular);
    EXPECT_NE(italic, regular);
    EXPECT_NE(italic, bold);
    EXPECT_NE(underline, bold);
    EXPECT_NE(underline, italic);
    struct Case {
        int style;
        const std::vector<std::uint32_t>& shows;
        const char* as;
    } cases[] = {
        {3, italic, "bold italic shows italic"},
        {5, underline, "bold underline shows underline"},
        {6, underline, "italic underline shows underline"},
        {7, underline, "all three show underline"},
    };
    for (const Case& c : cases) EXPECT_EQ(render(c.style), c.shows) << c.as;
}

KIT_CASES_ON_EVERY_BACKEND(Text);

}  // namespace
}  // namespace kittest
