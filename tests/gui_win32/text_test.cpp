// Fonts and text through GDI+: faces by name in pixel sizes, one rendered style, text placed by
// its layout box and clipped. "Courier New" comes from the system where it has one (the wine
// scripts register a substitute) and from the module's own face elsewhere; the scripts run these
// tests both ways.
#include <algorithm>
#include <string>

#include "surface.h"

namespace velmora_test {
namespace {

using gui::CFontDesc;
using gui::CRect;

constexpr double kSize = 16;

class Text : public SurfaceTest {
protected:
    // Selects a fresh description of the face; the context keeps it for the paint.
    void select(const char* name, double size, int style) {
        auto* desc = new CFontDesc(name);
        draw().setFont(desc, size, style);
        desc->forget();
    }
    CFontDesc& current() { return *draw().getFont(); }
    double lineHeight() { return surface->context().lineHeight(current()); }

    void selectCourier(int style = 0) {
        select("Courier New", kSize, style);
        ASSERT_GT(lineHeight(), 0) << "\"Courier New\" resolves on every system";
    }
};

TEST_P(Text, AFaceTheSystemLacksDrawsAndMeasuresNothing) {
    select("No Such Face Velmora", kSize, 0);
    EXPECT_EQ(draw().getStringWidth("Hello"), 0);
    EXPECT_EQ(lineHeight(), 0);
    draw().drawString("Hello", {0, 0, 64, 48}, gui::kLeftText);
    EXPECT_TRUE(surface->ink().empty());
}

TEST_P(Text, SizesBelowOnePixelDrawAndMeasureNothing) {
    // The description's own size (0) stays when a size below 1 is asked for.
    select("Courier New", 0.5, 0);
    EXPECT_EQ(lineHeight(), 0);
    EXPECT_EQ(draw().getStringWidth("Hello"), 0);
    draw().drawString("Hello", {0, 0, 64, 48}, gui::kLeftText);
    EXPECT_TRUE(surface->ink().empty());
}

TEST_P(Text, MeasuresInPixelsOfTheEmSize) {
    ASSERT_NO_FATAL_FAILURE(selectCourier());
    double height = lineHeight();
    EXPECT_GE(height, kSize);
    EXPECT_LE(height, kSize * 1.5);
    // A fixed-pitch face: each further letter adds the same advance, about 0.6 em.
    double one = draw().getStringWidth("M"), ten = draw().getStringWidth("MMMMMMMMMM");
    EXPECT_GT(one, 0);
    EXPECT_NEAR((ten - one) / 9, kSize * 0.6, 1.0);
    EXPECT_EQ(draw().getStringWidth(""), 0);

    // Twice the size, twice the advance: sizes are pixels, not points.
    select("Courier New", kSize * 2, 0);
    double big = draw().getStringWidth("MMMMMMMMMM") - draw().getStringWidth("M");
    EXPECT_NEAR(big / 9, kSize * 1.2, 1.5);
}

TEST_P(Text, TheLayoutBoxSitsOnTheKitsReferenceLine) {
    ASSERT_NO_FATAL_FAILURE(selectCourier());
    CRect box{0, 0, 64, 30};
    draw().drawString("H", box, gui::kLeftText);
    Surface::Box ink = surface->ink();
    ASSERT_FALSE(ink.empty());
    // Layout box top = reference line + 1 - line height; "H" stands on the baseline, which is
    // about three quarters of the line height below that top for this face.
    double reference = box.bottom - (box.height() * 0.5 - kSize * 0.5 + 1);
    double top = reference + 1 - lineHeight();
    double baseline = top + lineHeight() * 0.75;
    EXPECT_NEAR(ink.bottom, baseline, 2.5);
    EXPECT_GT(ink.top, top);
    EXPECT_LE(ink.left, 6) << "left aligned text starts at the rectangle's left edge";
}

TEST_P(Text, AlignmentPlacesTheMeasuredBox) {
    ASSERT_NO_FATAL_FAILURE(selectCourier());
    {
        Surface centred(GetParam());
        auto* desc = new CFontDesc("Courier New");
        centred.context().setFont(desc, kSize, 0);
        desc->forget();
        centred.context().drawString("II", {0, 0, 64, 24}, gui::kCenterText);
        Surface::Box ink = centred.ink();
        ASSERT_FALSE(ink.empty());
        EXPECT_NEAR((ink.left + ink.right) * 0.5, 32, 2.0);
    }
    draw().drawString("II", {0, 0, 64, 24}, gui::kRightText);
    Surface::Box ink = surface->ink();
    ASSERT_FALSE(ink.empty());
    EXPECT_LE(ink.right, 64);
    EXPECT_GT(ink.left, 32);
}

TEST_P(Text, IsClippedToItsRectangleAndTheClipComesBack) {
    ASSERT_NO_FATAL_FAILURE(selectCourier());
    CRect box{10, 5, 40, 25};
    draw().drawString("WWWWWWWWWW", box, gui::kLeftText);
    Surface::Box ink = surface->ink();
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.left, 10);
    EXPECT_GE(ink.top, 5);
    EXPECT_EQ(ink.right, 40) << "text wider than the rectangle runs to its edge and stops";
    EXPECT_LE(ink.bottom, 25);

    // The text's limit is not left behind for later drawing.
    draw().setFillColor({255, 0, 0, 255});
    draw().drawRect({50, 30, 60, 40}, gui::kDrawFilled);
    EXPECT_EQ(surface->rgb(55, 35), rgbOf(255, 0, 0));
}

TEST_P(Text, UsesTheFontColourOnly) {
    ASSERT_NO_FATAL_FAILURE(selectCourier());
    draw().setFontColor({0, 255, 0, 255});
    draw().setFillColor({255, 0, 0, 255});  // not for text
    draw().drawString("WMW", {0, 0, 64, 30}, gui::kLeftText);
    int lit = 0;
    for (std::uint32_t p : surface->snapshot()) {
        EXPECT_EQ(p & 0xFF00FFu, 0u) << std::hex << p;
        if ((p >> 8 & 255) > 128) ++lit;
    }
    EXPECT_GT(lit, 10);
}

// One style is rendered: underline before italic before bold.
TEST_P(Text, RendersOnlyTheStrongestStyle) {
    ASSERT_NO_FATAL_FAILURE(selectCourier());
    if (gui::gdiplusFontIsBundled(current()))
        GTEST_SKIP() << "the module's own face has one style (BundledFont covers it)";
    auto render = [&](int style) {
        Surface s(GetParam());
        auto* desc = new CFontDesc("Courier New");
        s.context().setFont(desc, kSize, style);
        desc->forget();
        s.context().drawString("Ag_", {0, 0, 64, 30}, gui::kLeftText);
        return s.snapshot();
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

INSTANTIATE_TEST_SUITE_P(Surfaces, Text,
                         ::testing::Values(SurfaceKind::bitmap, SurfaceKind::memoryDC));

// The module's face stands in for "Courier New" exactly where the system has no such family,
// in every style, and for no other name.
TEST(BundledFont, StandsInForCourierNewAloneWhereTheSystemLacksIt) {
    gui::gdiplus::Session session;
    ASSERT_TRUE(session.ok());
    const bool standIn = !systemHasFamily(L"Courier New");
    struct Case {
        const char* name;
        double size;
        int style;
        bool resolves;
    };
    for (Case c : {Case{"Courier New", kSize, 0, true}, Case{"COURIER new", kSize, 0, true},
                   Case{"Courier New", kSize, 1, true}, Case{"Courier New", kSize, 3, true},
                   Case{"Courier New", kSize, 4, true}, Case{"Courier New", 0, 0, false},
                   Case{"Courier", kSize, 0, systemHasFamily(L"Courier")},
                   Case{"No Such Face Velmora", kSize, 0, false}}) {
        CFontDesc desc(c.name, c.size, c.style);
        const std::string family = gui::gdiplusFontFamily(desc);
        EXPECT_EQ(!family.empty(), c.resolves) << c.name << " style " << c.style;
        const bool courier = gui::bundledFontStandsInFor(c.name) && c.resolves;
        EXPECT_EQ(gui::gdiplusFontIsBundled(desc), courier && standIn) << c.name;
        if (courier && standIn) {
            EXPECT_EQ(family, gui::kBundledFontFamily);
        }
    }
}

// Bold and italic fall back to the one regular face; it measures as Courier New does.
TEST(BundledFont, EveryStyleDrawsTheRegularFixedPitchFace) {
    gui::gdiplus::Session session;
    ASSERT_TRUE(session.ok());
    if (systemHasFamily(L"Courier New")) GTEST_SKIP() << "the system's Courier New is in use here";
    auto render = [](int style) {
        Surface s(SurfaceKind::bitmap);
        auto* desc = new CFontDesc("Courier New");
        s.context().setFont(desc, kSize, style);
        desc->forget();
        const double advance =
            (s.context().getStringWidth("MMMMMMMMMM") - s.context().getStringWidth("M")) / 9;
        EXPECT_NEAR(advance, kSize * 0.6, 1.0);
        s.context().drawString("Ag_", {0, 0, 64, 30}, gui::kLeftText);
        return s.snapshot();
    };
    const auto regular = render(0);
    EXPECT_GT(std::count_if(regular.begin(), regular.end(), [](std::uint32_t p) { return p != 0; }),
              20);
    EXPECT_EQ(render(1), regular) << "bold";
    EXPECT_EQ(render(2), regular) << "italic";
    EXPECT_EQ(render(3), regular) << "bold italic";
}

}  // namespace
}  // namespace velmora_test
